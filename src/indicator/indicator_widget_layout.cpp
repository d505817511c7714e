// The register page's parts: the floating toolbar, the filters row, the pager and a letter's card.

#include "indicator/indicator_widget.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/clickable.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/flow_layout.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_tasks.h"
#include "core_archive/ui/archive_manager_menu.h"
#include "core_archive/ui/archive_page_frame.h"
#include "core_archive/ui/date_range_filter.h"
#include "indicator/app_toast.h"
#include "indicator/confirm_alert.h"
#include "indicator/letter_badges.h"
#include "indicator/letter_form_dialog.h"
#include "indicator/letter_input_filters.h"
#include "indicator/letter_printer.h"
#include "indicator/letter_view_dialog.h"
#include "indicator/letterhead_dialogs.h"
#include "indicator/register_icons.h"
#include "platform/platform.h"
#include "platform/url_opener.h"
#include <QtConcurrent/QtConcurrentRun>
#include <QUrl>

namespace velunor {

namespace {

// Sets the palette's WindowText role, which a QLabel paints its text with, so no stylesheet is
// needed for the colour.
void setTextColor(QWidget *widget, QRgb color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    widget->setPalette(palette);
}

// A white floating card with a soft shadow, painted in its own margin: a blur
// effect would be redrawn on every frame of the list scrolling beneath it.
class FloatingCard : public QWidget {
public:
    // Pixels kept free around the card for the painted shadow. setContentLayout and paintEvent
    // both inset by it, so the two must change together.
    static constexpr int Shadow = 6;

    explicit FloatingCard(int radius)
        : m_radius(radius)
    {
        setObjectName(QStringLiteral("floatingCard"));
    }
    void setContentLayout(QLayout *layout, const QMargins &padding)
    {
        // The padding is added on top of the shadow margin. The top gets 2 px less and the bottom
        // 2 px more, matching the card rectangle painted below. For the toolbar, padding
        // (12,10,12,10) becomes margins (18,14,18,18).
        layout->setContentsMargins(padding + QMargins(Shadow, Shadow - 2, Shadow, Shadow + 2));
        setLayout(layout);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The card sits 6 px in from the sides, 4 px from the top and 8 px from the bottom. The
        // larger bottom gap leaves room for the downward shadow.
        const QRectF card = QRectF(rect()).adjusted(Shadow, Shadow - 2, -Shadow, -Shadow - 2);
        // Six rounded rectangles of alpha 5 are drawn, each one pixel wider than the last and
        // shifted 3 px down. Where they overlap the shadow darkens, so it is darkest next to the
        // card and fades outward. The radius grows with i so the corners stay concentric.
        for (int i = Shadow; i > 0; --i) {
            p.setBrush(QColor(0, 0, 0, 5));
            p.drawRoundedRect(card.adjusted(-i, -i + 3, i, i + 3), m_radius + i, m_radius + i);
        }
        // The white card is drawn last so it covers the inner part of the shadow layers.
        p.setBrush(Qt::white);
        p.drawRoundedRect(card, m_radius, m_radius);
    }

private:
    int m_radius;
};

// A square icon button tinted with its colour at alpha 25.
QToolButton *tintedButton(RegisterIcon icon, const QString &tip, QRgb color, const QString &name, QWidget *parent)
{
    // Stores the colour in the tint property as well as painting the icon with it. The stylesheet
    // fills %1 to %3 with the colour's channels: alpha 25 at rest, 45 on hover, and a grey of
    // alpha 12 when disabled.
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(38, 38);
    b->setProperty("tint", QColor::fromRgba(color));
    b->setIcon(registerIcon(icon, QColor::fromRgba(color)));
    const QColor c = QColor::fromRgba(color);
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(%1,%2,%3,25); border: none; border-radius: 10px; }"
                                    "QToolButton:hover { background: rgba(%1,%2,%3,45); }"
                                    "QToolButton:disabled { background: rgba(0,0,0,12); }")
                         .arg(c.red())
                         .arg(c.green())
                         .arg(c.blue()));
    return b;
}

QToolButton *rowButton(RegisterIcon icon, const QString &tip, QRgb color, const QString &name, QWidget *parent)
{
    // Unlike tintedButton there is no background: auto-raise shows a frame only under the pointer,
    // and the colour lives in the icon alone.
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setIcon(registerIcon(icon, QColor::fromRgba(color), 20));
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QWidget *iconFact(RegisterIcon icon, const QString &text, QWidget *parent)
{
    // A 14 px icon in the muted theme colour beside a plain-text 12-point label, with no margins,
    // so facts sit tightly side by side.
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *pic = new QLabel(w);
    pic->setPixmap(registerIcon(icon, QColor::fromRgba(AppTheme::OnSurfaceVariant), 14).pixmap(14, 14));
    auto *label = new QLabel(text, w);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(AppTheme::Vazir, 12));
    setTextColor(label, AppTheme::OnSurfaceVariant);
    row->addWidget(pic);
    row->addWidget(label);
    return w;
}

// A label whose one line ends in an ellipsis when it does not fit.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(const QString &text, QWidget *parent)
        : QLabel(parent)
        , m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(20);
        // The Ignored horizontal policy lets the layout shrink the label below its text width; the
        // eliding then fills whatever width is left. The tooltip is set only for texts over 60
        // characters.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text.size() > 60 ? text : QString());
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Elides from the stored full text each time, not from text(). Otherwise a narrowing
        // resize would cut characters off for good, and widening would never bring them back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

} // namespace

// Builds the floating card with two lines. The first holds the add button, the search box with
// stretch 1, the range button and five tinted buttons; the second is the filters row. The member
// pointers assigned here are the ones the rest of the page reads.
QWidget *IndicatorWidget::buildToolbar()
{
    auto *card = new FloatingCard(16);
    auto *column = new QVBoxLayout;
    card->setContentLayout(column, QMargins(12, 10, 12, 10));
    column->setSpacing(8);

    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    m_addButton = new QPushButton(registerIcon(RegisterIcon::Add, Qt::white), QStringLiteral("ثبت نامه"), card);
    m_addButton->setObjectName(QStringLiteral("addLetter"));
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::Bold));
    m_addButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #448AFF; color: white; border: none; border-radius: 10px; padding: 8px 16px; }"
        "QPushButton:disabled { background: #B0C4E8; }"));
    // Called with no id, so the form opens for a new letter.
    connect(m_addButton, &QPushButton::clicked, this, [this] { openForm(); });
    first->addWidget(m_addButton);

    m_search = new QLineEdit(card);
    m_search->setObjectName(QStringLiteral("searchBox"));
    m_search->setPlaceholderText(QStringLiteral("شماره / موضوع / گیرنده / فرستنده"));
    m_search->addAction(registerIcon(RegisterIcon::Search, QColor::fromRgba(AppTheme::OnSurfaceVariant)),
                        QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(38);
    installLetterFilter(m_search, &LetterFilters::search);
    connect(m_search, &QLineEdit::textChanged, this, &IndicatorWidget::onSearchChanged);
    first->addWidget(m_search, 1);

    // The button starts from the current range, and a choice goes through setRangeFilter like the
    // other filters.
    m_rangeButton = new DateRangeFilterButton(
        m_range, [this](std::optional<JalaliRange> range) { setRangeFilter(range); }, card);
    first->addWidget(m_rangeButton);

    m_letterheadButton = tintedButton(RegisterIcon::Letterhead, QStringLiteral("تنظیمات سربرگ"), AppTheme::Primary,
                                      QStringLiteral("letterheadButton"), card);
    connect(m_letterheadButton, &QToolButton::clicked, this, &IndicatorWidget::openLetterhead);
    first->addWidget(m_letterheadButton);
    m_refreshButton = tintedButton(RegisterIcon::Refresh, QStringLiteral("بروزرسانی"), AppTheme::Primary,
                                   QStringLiteral("refreshButton"), card);
    // Goes through the same path as opening the page from the menu.
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { onPageOpened(); });
    first->addWidget(m_refreshButton);
    auto *open = tintedButton(RegisterIcon::Folder, QStringLiteral("باز کردن پوشه"), AppTheme::Primary,
                              QStringLiteral("openFolderButton"), card);
    connect(open, &QToolButton::clicked, this, [this] {
        // The folder button does nothing when no callback was given.
        if (m_onOpenArchiveFolder)
            m_onOpenArchiveFolder();
    });
    first->addWidget(open);
    auto *change = tintedButton(RegisterIcon::SwapFolder, QStringLiteral("تغییر محل بایگانی"), AppTheme::Primary,
                                QStringLiteral("changeArchiveButton"), card);
    connect(change, &QToolButton::clicked, this, &IndicatorWidget::changeArchivePath);
    first->addWidget(change);
    m_managerButton = tintedButton(RegisterIcon::Manager, QStringLiteral("مدیریت بایگانی"), AppTheme::Primary,
                                   QStringLiteral("managerButton"), card);
    connect(m_managerButton, &QToolButton::clicked, this, &IndicatorWidget::openManager);
    first->addWidget(m_managerButton);
    column->addLayout(first);
    column->addWidget(buildFiltersRow());
    return card;
}

QWidget *IndicatorWidget::buildFiltersRow()
{
    // Two parts share the row: the filter groups in a flow layout taking all spare width, and a
    // fixed-width statistics column aligned to the top.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("filtersRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The filters wrap onto a second line rather than squeeze a label when the
    // page is narrow or the range button beside the search box has grown.
    auto *filters = new QWidget(row);
    filters->setObjectName(QStringLiteral("filters"));
    auto *flow = new FlowLayout(filters, 0, 10, 6);
    layout->addWidget(filters, 1);
    // Each caption and its combo box go into one group widget, so the flow wraps them together.
    // The caption's fixed size policy keeps it from being squeezed. Each box has its own fixed
    // width and a height of 36.
    auto addBox = [&](const QString &label, int width, const QString &name) {
        auto *group = new QWidget(filters);
        auto *pair = new QHBoxLayout(group);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(6);
        auto *caption = new QLabel(label, group);
        caption->setTextFormat(Qt::PlainText);
        caption->setStyleSheet(QStringLiteral("color: #5E6A82;"));
        caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto *box = new QComboBox(group);
        box->setObjectName(name);
        box->setFixedWidth(width);
        box->setFixedHeight(36);
        pair->addWidget(caption);
        pair->addWidget(box);
        flow->addWidget(group);
        return box;
    };
    m_kindBox = addBox(QStringLiteral("نوع"), 110, QStringLiteral("kindFilter"));
    // An empty string as item data means no filter; the handler passes the item data, not the
    // label.
    m_kindBox->addItem(QStringLiteral("همه"), QString());
    m_kindBox->addItem(QStringLiteral("صادره"), LetterKind::Out);
    m_kindBox->addItem(QStringLiteral("وارده"), LetterKind::In);
    // activated fires only on a user's choice, so setting the index from code does not apply the
    // filter again.
    connect(m_kindBox, &QComboBox::activated, this,
            [this](int i) { setKindFilter(m_kindBox->itemData(i).toString()); });

    m_statusBox = addBox(QStringLiteral("وضعیت"), 140, QStringLiteral("statusFilter"));
    m_statusBox->addItem(QStringLiteral("همه"), QString());
    // Each status's label is what is shown, while its code is the item data handed to
    // setStatusFilter.
    for (const QString &status : letterStatuses())
        m_statusBox->addItem(letterStatusLabel(status), status);
    connect(m_statusBox, &QComboBox::activated, this,
            [this](int i) { setStatusFilter(m_statusBox->itemData(i).toString()); });

    // The party box starts with no items.
    m_partyBox = addBox(QStringLiteral("گیرنده/فرستنده"), 170, QStringLiteral("partyFilter"));
    connect(m_partyBox, &QComboBox::activated, this,
            [this](int i) { setPartyFilter(m_partyBox->itemData(i).toString()); });

    m_clearButton = new QPushButton(registerIcon(RegisterIcon::FilterOff, QColor::fromRgba(AppTheme::Primary), 18),
                                    QStringLiteral("پاک کردن جستجو"), filters);
    m_clearButton->setObjectName(QStringLiteral("clearFilters"));
    m_clearButton->setProperty("variant", QStringLiteral("text"));
    m_clearButton->setCursor(Qt::PointingHandCursor);
    connect(m_clearButton, &QPushButton::clicked, this, &IndicatorWidget::clearFilters);
    // Placed in the flow with the boxes, so it wraps with them on a narrow page.
    flow->addWidget(m_clearButton);

    m_stats = new QWidget(row);
    m_stats->setObjectName(QStringLiteral("statistics"));
    auto *stats = new QVBoxLayout(m_stats);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSpacing(0);
    m_nextNumberLabel = new QLabel(m_stats);
    m_nextNumberLabel->setObjectName(QStringLiteral("nextNumber"));
    // The next-number label takes rich text; the total label stays plain text.
    m_nextNumberLabel->setTextFormat(Qt::RichText);
    m_totalAllLabel = new QLabel(m_stats);
    m_totalAllLabel->setObjectName(QStringLiteral("totalAll"));
    m_totalAllLabel->setTextFormat(Qt::PlainText);
    m_totalAllLabel->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    stats->addWidget(m_nextNumberLabel);
    stats->addWidget(m_totalAllLabel);
    m_stats->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(m_stats, 0, Qt::AlignTop);
    return row;
}

QWidget *IndicatorWidget::buildPager()
{
    auto *pager = new FloatingCard(22);
    // m_pager is assigned before pageButton runs, because that lambda uses it as the buttons'
    // parent.
    m_pager = pager;
    auto *row = new QHBoxLayout;
    pager->setContentLayout(row, QMargins(10, 6, 10, 6));
    row->setSpacing(10);
    const auto pageButton = [this](RegisterIcon icon, const QString &tip, const QString &name) {
        auto *b = new QToolButton(m_pager);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setIcon(registerIcon(icon, QColor::fromRgba(AppTheme::Primary)));
        // 34 px buttons with a 17 px radius, half the size, so they are drawn as circles.
        b->setFixedSize(34, 34);
        b->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 17px; background: rgba(57,118,223,25); }"
                           "QToolButton:disabled { background: rgba(0,0,0,10); }"));
        return b;
    };
    // In a right-to-left row the previous page sits on the right, pointing right.
    m_previousButton = pageButton(RegisterIcon::ChevronRight, QStringLiteral("صفحه قبل"),
                                  QStringLiteral("previousPage"));
    connect(m_previousButton, &QToolButton::clicked, this, &IndicatorWidget::previousPage);
    m_pageLabel = new QLabel(m_pager);
    m_pageLabel->setObjectName(QStringLiteral("pageText"));
    m_pageLabel->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::Bold));
    m_countLabel = new QLabel(m_pager);
    m_countLabel->setObjectName(QStringLiteral("countPill"));
    m_countLabel->setStyleSheet(QStringLiteral(
        "QLabel { color: #3976DF; background: rgba(57,118,223,25); border-radius: 11px; padding: 2px 10px; }"));
    m_nextButton = pageButton(RegisterIcon::ChevronLeft, QStringLiteral("صفحه بعد"), QStringLiteral("nextPage"));
    connect(m_nextButton, &QToolButton::clicked, this, &IndicatorWidget::nextPage);
    row->addWidget(m_previousButton);
    row->addWidget(m_pageLabel);
    row->addWidget(m_countLabel);
    row->addWidget(m_nextButton);
    // The pager starts hidden.
    m_pager->hide();
    return m_pager;
}

QWidget *IndicatorWidget::recordCard(const LetterRecord &letter)
{
    const qint64 id = letter.id;
    // The whole row opens the view for this id when clicked. The action buttons further on get
    // their own handlers.
    auto *row = new Clickable([this, id] { openView(id); }, nullptr);
    row->setObjectName(QStringLiteral("letterRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);

    layout->addWidget(new KindBadge(letter.kind, row), 0, Qt::AlignVCenter);
    auto *number = new QLabel(row);
    number->setObjectName(QStringLiteral("letterNumber"));
    number->setTextFormat(Qt::PlainText);
    number->setFont(AppTheme::font(AppTheme::Vazir, 15, QFont::Bold));
    // Left-to-right direction keeps the parts of a letter number in order on a right-to-left page.
    // The text is elided once to 160 px, the same width set as its maximum, so it fits without a
    // resize handler.
    number->setLayoutDirection(Qt::LeftToRight);
    number->setText(number->fontMetrics().elidedText(enToFa(letter.number), Qt::ElideRight, 160));
    number->setMaximumWidth(160);
    layout->addWidget(number, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *party = new ElidingLabel(letter.party, row);
    party->setObjectName(QStringLiteral("party"));
    party->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::DemiBold));
    column->addWidget(party);
    // Subject and body lines are added only when non-empty, so a letter with neither shows the
    // party line and the facts alone.
    if (!letter.subject.isEmpty()) {
        auto *subject = new ElidingLabel(QStringLiteral("موضوع: ") + letter.subject, row);
        subject->setObjectName(QStringLiteral("subject"));
        column->addWidget(subject);
    }
    if (!letter.body.isEmpty()) {
        QString oneLine = letter.body;
        // Newlines become spaces so the whole body fits the single elided line.
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        auto *body = new ElidingLabel(oneLine, row);
        body->setObjectName(QStringLiteral("bodyLine"));
        setTextColor(body, AppTheme::OnSurfaceVariant);
        column->addWidget(body);
    }
    auto *facts = new QHBoxLayout;
    facts->setSpacing(14);
    facts->addWidget(iconFact(RegisterIcon::Calendar,
                              enToFa(letter.jalaliDisplay() + QStringLiteral(" - ") + letter.timeDisplay()), row));
    facts->addWidget(
        iconFact(RegisterIcon::Clip, enToFa(QString::number(letter.attCount)) + QStringLiteral(" پیوست"), row));
    // The attachment count is always shown, even at 0; the related-letters fact appears only for a
    // count above 0.
    if (letter.relCount > 0) {
        QWidget *rel = iconFact(RegisterIcon::Link,
                                enToFa(QString::number(letter.relCount)) + QStringLiteral(" نامه مرتبط"), row);
        rel->setObjectName(QStringLiteral("relatedFact"));
        facts->addWidget(rel);
    }
    // The stretch keeps the facts packed at the start of the line instead of spread across it.
    facts->addStretch(1);
    column->addLayout(facts);
    layout->addLayout(column, 1);

    layout->addWidget(new StatusChip(letter.status, row), 0, Qt::AlignVCenter);
    QToolButton *printButton = rowButton(RegisterIcon::Print, QStringLiteral("چاپ PDF"), 0xFF1976D2,
                                         QStringLiteral("printLetter"), row);
    QToolButton *editButton = rowButton(RegisterIcon::Edit, QStringLiteral("ویرایش"), AppTheme::OnSurfaceVariant,
                                        QStringLiteral("editLetter"), row);
    QToolButton *deleteButton = rowButton(RegisterIcon::Delete, QStringLiteral("حذف"), Red700,
                                          QStringLiteral("deleteLetter"), row);
    // Print and delete capture a copy of the whole record. Edit needs only the id, because
    // openForm fetches the letter again from the database.
    connect(printButton, &QToolButton::clicked, this, [this, letter] { print(letter); });
    connect(editButton, &QToolButton::clicked, this, [this, id] { openForm(id); });
    connect(deleteButton, &QToolButton::clicked, this, [this, letter] { deleteLetter(letter); });
    layout->addWidget(printButton);
    layout->addWidget(editButton);
    layout->addWidget(deleteButton);
    auto *card = new LVCard2(row);
    card->setObjectName(QStringLiteral("letterCard"));
    return card;
}

} // namespace velunor
