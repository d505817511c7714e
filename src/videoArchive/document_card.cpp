/*
 * Builds the widget for one video-archive document: a header strip with the id pill and its
 * buttons, a row of dates and the recorded count, and one chip per party, all painted by small
 * local widget classes rather than style sheets. The card copies its DocumentRecord and decides
 * once, from isCompleted(), whether it uses the complete or the pending colours. Recording,
 * deleting the document and playing go out through the Actions callbacks. Editing the id and
 * adding, renaming or removing parties show a dialog, write to the index through ArchiveDb::run
 * and then call the reload callback. Each of those edits holds a promise from begin() that every
 * path finishes, so isBusy() reports the card busy until the edit ends, and each continuation
 * checks a QPointer first because the card may be deleted while it waits.
 */
#include "videoArchive/document_card.h"

#include <algorithm>

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/flow_layout.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_paths.h"
#include "core_archive/ui/archive_confirm_dialog.h"
#include "core_archive/ui/archive_icons.h"
#include "core_archive/ui/archive_page_frame.h"
#include "platform/platform.h"
#include "platform/url_opener.h"
#include "videoArchive/document_dialogs.h"

namespace velunor {

namespace {

// A card button that paints itself, so that no card needs a style sheet of its
// own: a bare icon, a circle (outlined, dark or red), the blue play circle, the
// "ضبط" pill in the theme's primary colour, or the white document-id pill.
class CardButton : public QToolButton {
public:
    // Each look sets the button's fixed size in the constructor and its background in paintEvent.
    enum class Look { Icon, Outlined, Filled, Danger, Play, Record, DocId };

    CardButton(Look look, const QString &name, QWidget *parent)
        : QToolButton(parent)
        , m_look(look)
    {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // The icon and circle looks get a fixed square. The Record and DocId pills get no fixed
        // size and are sized from their text by sizeHint().
        switch (look) {
        case Look::Icon:
            setFixedSize(26, 26);
            break;
        case Look::Outlined:
        case Look::Filled:
        case Look::Danger:
            setFixedSize(30, 30);
            break;
        case Look::Play:
            setFixedSize(28, 28);
            break;
        case Look::Record:
        case Look::DocId:
            break;
        }
    }

    // The fixed looks return the size from setFixedSize(). A pill is icon + gap + text + 20 px,
    // which is 10 px of padding on each side to match the start offset in paintEvent. For example,
    // a 16 px icon, a 4 px gap and 30 px of text give a width of 70.
    QSize sizeHint() const override
    {
        if (m_look != Look::Record && m_look != Look::DocId)
            return minimumSize();
        const QFontMetrics fm(font());
        const int content = iconSize().width() + gap() + fm.horizontalAdvance(text());
        return m_look == Look::Record ? QSize(content + 20, qMax(24, fm.height() + 6))
                                      : QSize(content + 20, qMax(30, fm.height() + 8));
    }
    // Only the id pill may shrink, down to 60 px, and paintEvent elides its text to fit. The
    // record pill never gets narrower than its text.
    QSize minimumSizeHint() const override
    {
        return m_look == Look::DocId ? QSize(60, sizeHint().height()) : sizeHint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps a 1 px outline from being clipped at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The id pill has corners of 8, the record pill 12, and every other look is fully round: a
        // 30 px circle gets r with height 29 and a radius of 14.5.
        const qreal radius = m_look == Look::DocId ? 8 : m_look == Look::Record ? 12 : r.height() / 2;
        QColor fill;
        switch (m_look) {
        case Look::Icon:
            break;
        case Look::Outlined:
            p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
            break;
        case Look::Filled:
            fill = QColor(0x37, 0x47, 0x4F);
            break;
        case Look::Danger:
            fill = QColor(0xE5, 0x39, 0x35);
            break;
        case Look::Play:
            fill = isEnabled() ? QColor(0x1E, 0x88, 0xE5) : QColor(0xB0, 0xBE, 0xC5);
            break;
        case Look::Record:
            fill = QColor::fromRgba(AppTheme::Primary);
            break;
        case Look::DocId:
            fill = Qt::white;
            break;
        }
        // Outlined is the only look that draws a border with no fill. Icon has neither, so only
        // its icon is drawn. For the filled looks the pen is cleared so no default outline
        // appears.
        if (m_look == Look::Outlined || fill.isValid()) {
            if (m_look != Look::Outlined)
                p.setPen(Qt::NoPen);
            p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
            p.drawRoundedRect(r, radius, radius);
        }
        // Hover and press darken the button with a translucent black of the same shape, stronger
        // while pressed. Disabled buttons get no feedback.
        if (isEnabled() && (underMouse() || isDown())) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, isDown() ? 40 : 20));
            p.drawRoundedRect(r, radius, radius);
        }
        // The Disabled icon mode greys the icon, for example on a play button whose party has no
        // video file.
        const QPixmap pixmap = icon().pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // Icon-only looks centre the icon and stop here.
        if (m_look != Look::Record && m_look != Look::DocId) {
            QRect target(QPoint(), iconSize());
            target.moveCenter(rect().center());
            p.drawPixmap(target, pixmap);
            return;
        }
        // The icon, then the text, from the start edge (the record pill centres both).
        const QFontMetrics fm(font());
        const int iconWidth = iconSize().width();
        // Only the id is elided, to the width left after both 10 px paddings, the icon and the
        // gap. The record text is drawn whole.
        const QString shown = m_look == Look::DocId
            ? fm.elidedText(text(), Qt::ElideRight, width() - 20 - iconWidth - gap())
            : text();
        const int textWidth = fm.horizontalAdvance(shown);
        // The record pill centres the icon-and-text group. The id pill starts 10 px from its edge.
        // With a width of 70, a 16 px icon, a 4 px gap and 30 px of text, both give a start of 10.
        const int start = m_look == Look::Record ? (width() - iconWidth - gap() - textWidth) / 2 : 10;
        QRect iconRect(start, (height() - iconSize().height()) / 2, iconWidth, iconSize().height());
        QRect textRect(start + iconWidth + gap(), 0, textWidth, height());
        // In right-to-left layout both rects are mirrored. An icon at x 10..25 in a 100 px button
        // moves to 100 - 25 - 1 = 74, so it covers 74..89.
        if (layoutDirection() == Qt::RightToLeft) {
            iconRect.moveLeft(width() - iconRect.right() - 1);
            textRect.moveLeft(width() - textRect.right() - 1);
        }
        p.drawPixmap(iconRect, pixmap);
        // The text is white on the primary-coloured record pill and black on the white id pill.
        p.setPen(m_look == Look::Record ? QColor(Qt::white) : QColor(Qt::black));
        p.setFont(font());
        p.drawText(textRect, Qt::AlignCenter, shown);
    }

private:
    // The id pill uses a 6 px gap between icon and text. Every other look uses 4 px, which only
    // the record pill shows.
    int gap() const { return m_look == Look::DocId ? 6 : 4; }

    Look m_look;
};

// A round 30 px icon button: filled (dark, or red for deletions) on an
// incomplete document, outlined with a black icon on a complete one.
CardButton *circleButton(ArchiveIcon icon, const QString &tip, const QString &name, bool filled, bool danger,
                         QWidget *parent)
{
    using Look = CardButton::Look;
    // When filled is false the button is Outlined whatever danger says. danger only picks the red
    // fill over the dark one.
    auto *b = new CardButton(!filled ? Look::Outlined : danger ? Look::Danger : Look::Filled, name, parent);
    b->setToolTip(tip);
    b->setIconSize(QSize(17, 17));
    // The icon is white on a filled circle and black on an outlined one, so it stays readable on
    // either.
    b->setIcon(archiveIcon(icon, filled ? QColor(Qt::white) : QColor(Qt::black), 17));
    return b;
}

CardButton *plainButton(ArchiveIcon icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *b = new CardButton(CardButton::Look::Icon, name, parent);
    b->setToolTip(tip);
    b->setIcon(archiveIcon(icon, QColor(0x42, 0x42, 0x42), 17));
    b->setIconSize(QSize(17, 17));
    return b;
}

// Plain text painted in its own colour (the theme's text colour would win over
// a palette), on a rounded fill when given one: the dates, the count, the badge.
class CardText : public QLabel {
public:
    // The default fill is an invalid QColor, which means no background.
    CardText(const QString &text, const QString &name, QColor color, QWidget *parent, QColor fill = {})
        : QLabel(text, parent)
        , m_color(color)
        , m_fill(fill)
    {
        setObjectName(name);
        setTextFormat(Qt::PlainText);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color);
        setPalette(palette);
        // Only a filled label, the pending badge, gets padding and centred text.
        if (fill.isValid()) {
            setContentsMargins(10, 3, 10, 3);
            setAlignment(Qt::AlignCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (m_fill.isValid()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(m_fill);
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        p.setPen(m_color);
        p.setFont(font());
        // Drawing into contentsRect() keeps the badge's margins as padding inside its fill.
        p.drawText(contentsRect(), int(alignment()), text());
    }

private:
    QColor m_color;
    QColor m_fill;
};

// A 12 pt label with no fill, used for the dates and the count.
CardText *smallText(const QString &text, const QString &name, bool bold, QColor color, QWidget *parent)
{
    auto *label = new CardText(text, name, color, parent);
    label->setFont(AppTheme::font(AppTheme::IranSans, 12, bold ? QFont::Bold : QFont::Normal));
    return label;
}

// A party's status mark (a green check circle when recorded, an empty grey
// circle otherwise) and name, painted as one piece of the chip.
class ChipName : public QWidget {
public:
    ChipName(const QString &name, bool recorded, QWidget *parent)
        : QWidget(parent)
        , m_name(name)
        , m_recorded(recorded)
    {
        setObjectName(QStringLiteral("personName"));
        setFont(AppTheme::font(AppTheme::IranSans, 13));
    }
    const QString &name() const { return m_name; }

    // The width is the mark, the gap and the name's width. The height is the larger of the 16 px
    // mark and one line of text.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {MarkSize + Gap + fm.horizontalAdvance(m_name), qMax(MarkSize, fm.height())};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The mark sits at the start edge: on the right in right-to-left layout, on the left
        // otherwise.
        const qreal x = rtl ? width() - MarkSize : 0;
        const qreal y = (height() - MarkSize) / 2.0;
        if (m_recorded) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x43, 0xA0, 0x47));
            // A 14 px disc inset 1 px in the 16 px square, with the check's three points given
            // relative to that square.
            p.drawEllipse(QRectF(x + 1, y + 1, 14, 14));
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QList<QPointF>{{x + 4.5, y + 8.2}, {x + 7, y + 10.6}, {x + 11.5, y + 5.6}});
        } else {
            p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1.5));
            p.setBrush(Qt::NoBrush);
            // The empty circle is 13 px inset by 1.5 so its 1.5 px pen stays inside the square.
            p.drawEllipse(QRectF(x + 1.5, y + 1.5, 13, 13));
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        // The name gets the width left over after the mark and the gap, on the side opposite the
        // mark.
        const QRect text = rtl ? QRect(0, 0, width() - MarkSize - Gap, height())
                               : QRect(MarkSize + Gap, 0, width() - MarkSize - Gap, height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeading, m_name);
    }

private:
    static constexpr int MarkSize = 16;
    static constexpr int Gap = 6;
    QString m_name;
    bool m_recorded;
};

// A rounded strip behind the card's header.
class HeaderStrip : public QWidget {
public:
    HeaderStrip(QColor color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        setObjectName(QStringLiteral("headerStrip"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    QColor m_color;
};

// A party's pill: a 2 px light border, filled by the party's state on an
// incomplete document.
class PersonChip : public QFrame {
public:
    PersonChip(QColor fill, QWidget *parent = nullptr)
        : QFrame(parent)
        , m_fill(fill)
    {
        setObjectName(QStringLiteral("personChip"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xEC, 0xEF, 0xF1), 2));
        // An invalid fill, which is what complete documents pass, leaves only the border.
        p.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
        // The 1 px inset keeps the 2 px pen unclipped. A radius of half the height makes the ends
        // round.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

private:
    QColor m_fill;
};

// A started promise's future reads as not finished until finish() is called, and isBusy() relies
// on that.
std::shared_ptr<QPromise<void>> started()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

} // namespace

// m_complete is read once here, and every colour and fill choice below depends on it for the
// card's life.
DocumentCard::DocumentCard(DocumentRecord document, Actions actions, SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_document(std::move(document))
    , m_actions(std::move(actions))
    , m_prefs(prefs)
    , m_complete(m_document.isCompleted())
{
    setObjectName(QStringLiteral("documentCard"));
    // Exposes the completeness as a dynamic property that style sheets and property lookups can
    // read.
    setProperty("complete", m_complete);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 10);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    column->addLayout(buildDates());
    // The chips wrap over as many lines as the width needs.
    auto *flow = new FlowLayout(nullptr, 0, 8, 8);
    // One chip per party, in the order the record lists them.
    for (const PersonRecord &person : std::as_const(m_document.people))
        flow->addWidget(buildChip(person));
    auto *chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(10, 0, 10, 0);
    chipRow->addLayout(flow);
    column->addLayout(chipRow);
}

// The archive root is read from the preferences on every call, so each action uses the current
// setting.
QString DocumentCard::root() const { return m_prefs.getArchivePath(); }

// Finished futures are pruned before the new one is added, so m_running holds only edits that are
// still running or that finished since the last call.
std::shared_ptr<QPromise<void>> DocumentCard::begin()
{
    auto done = started();
    m_running.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    m_running.append(done->future());
    return done;
}

// openPdfForDoc does not use begin(), so its lookup is counted separately through m_isOpening.
bool DocumentCard::isBusy() const
{
    return m_isOpening
        || std::any_of(m_running.cbegin(), m_running.cend(), [](const QFuture<void> &f) { return !f.isFinished(); });
}

// Counts the recorded parties against all of them. Three parties with two recorded give "2 از 3
// نفر" before the digits are converted.
QString DocumentCard::countText(const DocumentRecord &document)
{
    qsizetype recorded = 0;
    for (const PersonRecord &p : document.people)
        recorded += p.recorded ? 1 : 0;
    return enToFa(QStringLiteral("%1 از %2 نفر").arg(recorded).arg(document.people.size()));
}

// The name is inserted as it is, between quotes.
QString DocumentCard::removeQuestion(const QString &fullName)
{
    return QStringLiteral("آیا از حذف \"") + fullName + QStringLiteral("\" مطمئنید؟");
}

std::optional<QString> DocumentCard::videoPath(const QString &root, const QString &relPath)
{
    // The pattern is static so it is compiled once. Being anchored, the whole relative path must
    // match, and the last two segments exclude slashes, backslashes and colons, so each is a
    // single path segment.
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(
        QStringLiteral("video/(\\d{4})/(\\d{4})-(\\d{2})/([^/\\\\:]+)/([^/\\\\:]+)")));
    const QRegularExpressionMatch m = shape.match(relPath);
    // The year folder must match the year part of the month folder: 0001/0001-05 passes, while
    // 0001/0002-05 is rejected.
    if (!m.hasMatch() || m.captured(1) != m.captured(2))
        return std::nullopt;
    // Both the record folder and the file name must pass isSafeFileName, and the file must end in
    // .mp4 in any letter case.
    if (!ArchivePaths::isSafeFileName(m.captured(4)) || !ArchivePaths::isSafeFileName(m.captured(5))
        || !m.captured(5).endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive))
        return std::nullopt;
    // The result is whatever absoluteInside gives for the root and the relative path.
    return ArchivePaths::absoluteInside(root, relPath);
}

// Complete cards get a faint translucent border, pending ones the PendingColor border.
void DocumentCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor border = m_complete ? QColor(0, 0, 0, 20) : QColor::fromRgba(PendingColor);
    p.setPen(QPen(border, 1.5));
    p.setBrush(Qt::white);
    // The 0.75 inset is half of the 1.5 px pen, so the whole border is drawn inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
}

QWidget *DocumentCard::buildHeader()
{
    // The header strip uses the same completeness colour choice as the border.
    auto *strip = new HeaderStrip(m_complete ? QColor(0, 0, 0, 15) : QColor::fromRgba(PendingColor), this);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);

    auto *docButton = new CardButton(CardButton::Look::DocId, QStringLiteral("docIdButton"), strip);
    // Kept in a member so openPdfForDoc can disable it during a lookup.
    m_docButton = docButton;
    m_docButton->setIconSize(QSize(18, 18));
    m_docButton->setIcon(archiveIcon(ArchiveIcon::Pdf, Qt::black, 18));
    m_docButton->setText(enToFa(m_document.docId));
    m_docButton->setToolTip(QStringLiteral("مشاهده PDF سند"));
    m_docButton->setFont(AppTheme::font(AppTheme::IranSans, 17, QFont::Bold));
    // Expanding, with a stretch of 1, lets the id take the spare width. minimumSizeHint lets it
    // shrink to 60 px, and the text is then elided.
    m_docButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_docButton, &QToolButton::clicked, this, &DocumentCard::openPdfForDoc);
    row->addWidget(m_docButton, 1);

    QToolButton *edit = plainButton(ArchiveIcon::Edit, QStringLiteral("ویرایش شناسه سند"), QStringLiteral("editDocId"),
                                    strip);
    // The returned future is discarded here. The edit still counts for isBusy() through begin().
    connect(edit, &QToolButton::clicked, this, [this] { editDocId(); });
    row->addWidget(edit);

    // On a pending card this stretch shares the spare width with the id pill, which pushes the
    // badge over next to the action buttons.
    if (!m_complete) {
        row->addStretch(1);
        auto *badge = new CardText(QStringLiteral("منتظر ضبط"), QStringLiteral("pendingBadge"), Qt::white, strip,
                                   QColor(0xFB, 0x8C, 0x00));
        badge->setFont(AppTheme::font(AppTheme::IranSans, 12, QFont::Bold));
        row->addWidget(badge);
    }
    QToolButton *add = circleButton(ArchiveIcon::PersonAdd, QStringLiteral("افزودن شخص جدید"),
                                    QStringLiteral("addPerson"), !m_complete, false, strip);
    connect(add, &QToolButton::clicked, this, [this] { addPerson(); });
    row->addWidget(add);
    QToolButton *remove = circleButton(ArchiveIcon::Delete, QStringLiteral("حذف کامل این آیتم"),
                                       QStringLiteral("deleteDocument"), !m_complete, true, strip);
    // Deleting the whole document is left to the page. Nothing happens when no callback is set.
    connect(remove, &QToolButton::clicked, this, [this] {
        if (m_actions.onDelete)
            m_actions.onDelete();
    });
    row->addWidget(remove);
    return strip;
}

QLayout *DocumentCard::buildDates()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    const QColor grey(0x75, 0x75, 0x75);
    // The registration date appears on every card.
    QLabel *registered = smallText(QStringLiteral("ثبت: ") + enToFa(m_document.jalaliDisplay()),
                                   QStringLiteral("registeredDate"), false, grey, this);
    registered->setToolTip(QStringLiteral("تاریخ ثبت سند"));
    row->addWidget(registered);
    // The completion date appears only on complete cards that have a latest recorded time.
    // Otherwise it is left out.
    if (m_complete) {
        if (const std::optional<QDateTime> at = m_document.latestRecordedAt()) {
            row->addSpacing(10);
            QLabel *completed = smallText(QStringLiteral("تکمیل: ") + enToFa(formatDate(*at)),
                                          QStringLiteral("completedDate"), true, QColor(0x2E, 0x7D, 0x32), this);
            completed->setToolTip(QStringLiteral("زمان ضبط آخرین نفر، یعنی لحظه تکمیل شدن سند"));
            row->addWidget(completed);
        }
    }
    row->addStretch(1);
    // The stretch pushes the count to the end edge, coloured by completeness.
    row->addWidget(smallText(countText(m_document), QStringLiteral("countText"), true,
                             QColor::fromRgba(m_complete ? CompleteCountColor : PendingCountColor), this));
    return row;
}

QWidget *DocumentCard::buildChip(const PersonRecord &person)
{
    // Complete cards give chips no fill. Pending cards use one fill for recorded parties and
    // another for those not yet recorded.
    auto *chip = new PersonChip(m_complete            ? QColor()
                                    : person.recorded ? QColor(0xE8, 0xF5, 0xE9)
                                                      : QColor(0xFF, 0xF3, 0xE0),
                                this);
    chip->setProperty("recorded", person.recorded);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(4);
    row->addWidget(new ChipName(person.fullName, person.recorded, chip));

    QToolButton *rename = plainButton(ArchiveIcon::Edit, QStringLiteral("ویرایش نام شخص"), QStringLiteral("editPerson"),
                                      chip);
    // Each lambda captures its own copy of the person as it was when the card was built.
    connect(rename, &QToolButton::clicked, this, [this, person] { editPersonName(person); });
    row->addWidget(rename);

    // Recorded parties get play and record-again buttons. Everyone else gets the record pill.
    if (person.recorded) {
        auto *play = new CardButton(CardButton::Look::Play, QStringLiteral("playVideo"), chip);
        play->setToolTip(QStringLiteral("پخش ویدیو"));
        play->setIconSize(QSize(15, 15));
        play->setIcon(archiveIcon(ArchiveIcon::Play, Qt::white, 15));
        // With no video file name the button is disabled and painted greyed. The click handler
        // checks for the file name as well.
        play->setEnabled(person.videoFileName.has_value());
        connect(play, &QToolButton::clicked, this, [this, person] {
            if (person.videoFileName && m_actions.playVideo)
                m_actions.playVideo(*person.videoFileName);
        });
        row->addWidget(play);
        // Record again is a circle like the other actions, filled only on a pending card.
        QToolButton *again = circleButton(ArchiveIcon::Video, QStringLiteral("ضبط مجدد ویدیو"),
                                          QStringLiteral("recordAgain"), !m_complete, false, chip);
        connect(again, &QToolButton::clicked, this, [this, person] {
            if (m_actions.onRecord)
                m_actions.onRecord(person);
        });
        row->addWidget(again);
    } else {
        // The record pill sizes itself from its icon and text through sizeHint().
        auto *record = new CardButton(CardButton::Look::Record, QStringLiteral("record"), chip);
        record->setIconSize(QSize(16, 16));
        record->setIcon(archiveIcon(ArchiveIcon::Video, Qt::white, 16));
        record->setText(QStringLiteral("ضبط"));
        connect(record, &QToolButton::clicked, this, [this, person] {
            if (m_actions.onRecord)
                m_actions.onRecord(person);
        });
        row->addWidget(record);
    }
    QToolButton *remove = circleButton(ArchiveIcon::Delete, QStringLiteral("حذف این شخص"),
                                       QStringLiteral("removePerson"), !m_complete, true, chip);
    // Removing a party goes through a confirmation in removePerson.
    connect(remove, &QToolButton::clicked, this, [this, person] { removePerson(person); });
    row->addWidget(remove);
    return chip;
}

// Every path finishes done. Success calls reload first, failure finishes without a message, and
// both clear the card's busy state.
void DocumentCard::writeThenReload(std::function<void(ArchiveDatabase &)> write, std::shared_ptr<QPromise<void>> done)
{
    // A failed index write ends the action without a message and without a reload.
    QPointer<DocumentCard> self(this);
    // The write job receives a copy of the callable and never touches the card.
    ArchiveDb::run([write](ArchiveDatabase &db) { write(db); })
        .then(this,
              [self, done] {
                  // The reload is skipped when the card was deleted while the write ran. done is
                  // still finished.
                  if (self && self->m_actions.reload)
                      self->m_actions.reload();
                  done->finish();
              })
        .onFailed(this, [done](const QException &) { done->finish(); });
}

void DocumentCard::openPdfForDoc()
{
    // A second click during a lookup is ignored, and the button stays disabled until the lookup
    // returns.
    if (m_isOpening)
        return;
    m_isOpening = true;
    m_docButton->setEnabled(false);
    QPointer<DocumentCard> self(this);
    ArchiveCollector::findPdfForDocument(root(), m_document.docId)
        .then(this, [self](const std::optional<QString> &path) {
            if (!self)
                return;
            // Reset before the checks, so a missing file also re-enables the button.
            self->m_isOpening = false;
            self->m_docButton->setEnabled(true);
            // The found path must also pass isArchiveFile with the "pdf" kind. Otherwise an error
            // snack shows for 3000 ms and nothing is opened.
            if (!path || !ArchivePageFrame::isArchiveFile(self->root(), *path, QStringLiteral("pdf"))) {
                SnackBar::show(self, QStringLiteral("فایل PDF این سند در آرشیو موجود نیست"),
                               QColor::fromRgba(AppTheme::Error), 3000);
                return;
            }
            // The file is handed to the platform's URL opener as a local-file URL.
            Platform::urlOpener().openUrl(QUrl::fromLocalFile(*path));
        });
}

QFuture<void> DocumentCard::editDocId()
{
    auto done = begin();
    QPointer<DocumentCard> self(this);
    // The id and row id are copied now, so the continuations never read m_document.
    const QString current = m_document.docId;
    const qint64 id = m_document.id;
    showEditDocIdDialog(this, current).then(this, [self, done, current, id](const std::optional<QString> &answer) {
        // A cancelled, empty or unchanged answer ends the edit without a write.
        if (!self || !answer || answer->isEmpty() || *answer == current) {
            done->finish();
            return;
        }
        const QString newId = *answer;
        // The check and the update run in one job. An id already used by another document returns
        // false and writes nothing.
        ArchiveDb::run([id, newId](ArchiveDatabase &db) {
            if (db.documents().documentExists(newId))
                return false;
            db.documents().updateDocId(id, newId);
            return true;
        })
            .then(self.data(),
                  [self, done, newId](bool changed) {
                      // A rejected id shows a snack and does not reload. A change triggers reload.
                      if (!changed)
                          SnackBar::show(self, QStringLiteral("شناسه ") + newId + QStringLiteral(" قبلاً ثبت شده است"),
                                         QColor::fromRgba(AppTheme::SnackBackground));
                      else if (self->m_actions.reload)
                          self->m_actions.reload();
                      done->finish();
                  })
            .onFailed(self.data(), [done](const QException &) { done->finish(); });
    });
    return done->future();
}

QFuture<void> DocumentCard::addPerson()
{
    auto done = begin();
    QPointer<DocumentCard> self(this);
    const qint64 id = m_document.id;
    showAddPersonDialog(this).then(this, [self, done, id](const std::optional<QString> &answer) {
        // The answer is trimmed, so a name of only spaces counts as cancelled.
        const QString name = answer ? answer->trimmed() : QString();
        if (!self || name.isEmpty()) {
            done->finish();
            return;
        }
        // Adds the named party to the document's row and then reloads.
        self->writeThenReload([id, name](ArchiveDatabase &db) { db.documents().insertPersonToDocument(id, name); },
                              done);
    });
    return done->future();
}

QFuture<void> DocumentCard::editPersonName(const PersonRecord &person)
{
    auto done = begin();
    QPointer<DocumentCard> self(this);
    // The dialog opens prefilled with the party's current name.
    showEditPersonNameDialog(this, person.fullName)
        .then(this, [self, done, person](const std::optional<QString> &answer) {
            // A cancelled, empty or unchanged name ends the edit without a write.
            if (!self || !answer || answer->isEmpty() || *answer == person.fullName) {
                done->finish();
                return;
            }
            const QString name = *answer;
            // The write is keyed by the party's row id, not by its name.
            const qint64 id = person.id;
            self->writeThenReload([id, name](ArchiveDatabase &db) { db.documents().updatePersonName(id, name); }, done);
        });
    return done->future();
}

QFuture<void> DocumentCard::removePerson(const PersonRecord &person)
{
    auto done = begin();
    QPointer<DocumentCard> self(this);
    ArchiveConfirmDialog::ask(this, QStringLiteral("حذف شخص"), removeQuestion(person.fullName), QStringLiteral("حذف"),
                              [self, done, person](std::optional<bool> answer) {
                                  // A closed dialog, whose answer is nullopt, counts as a no.
                                  if (!self || !answer.value_or(false)) {
                                      done->finish();
                                      return;
                                  }
                                  // The root is read here, so the write job carries a plain string
                                  // instead of reading through the card.
                                  const QString archive = self->root();
                                  self->writeThenReload(
                                      [archive, person](ArchiveDatabase &db) {
                                          // The video first, then the row.
                                          if (person.videoFileName) {
                                              // The file is removed only when videoPath accepts
                                              // the stored name. Either way the row is deleted
                                              // next.
                                              if (const auto path = videoPath(archive, *person.videoFileName))
                                                  QFile::remove(*path);
                                          }
                                          db.documents().deletePerson(person.id);
                                      },
                                      done);
                              });
    // The future ends when the dialog is declined or when the delete and reload are done.
    return done->future();
}

} // namespace velunor
