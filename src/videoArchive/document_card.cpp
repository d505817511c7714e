#include "videoArchive/document_card.h"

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

// A round 30 px icon button: filled (dark, or red for deletions) on an
// incomplete document, plain black on a complete one.
QToolButton *circleButton(ArchiveIcon icon, const QString &tip, const QString &name, bool filled, bool danger,
                          QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setFixedSize(30, 30);
    b->setIconSize(QSize(17, 17));
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(archiveIcon(icon, filled ? QColor(Qt::white) : QColor(Qt::black), 17));
    b->setProperty("circle",
                   !filled      ? QStringLiteral("plain")
                       : danger ? QStringLiteral("danger")
                                : QStringLiteral("filled"));
    return b;
}

QToolButton *plainButton(ArchiveIcon icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setIcon(archiveIcon(icon, QColor(0x42, 0x42, 0x42), 17));
    b->setIconSize(QSize(17, 17));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *smallText(const QString &text, const QString &name, bool bold, QColor color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(AppTheme::IranSans, 12, bold ? QFont::Bold : QFont::Normal));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A rounded strip behind the card's header.
class HeaderStrip : public QWidget {
public:
    HeaderStrip(QColor color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        setObjectName(QStringLiteral("headerStrip"));
    }
    QColor color() const { return m_color; }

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

std::shared_ptr<QPromise<void>> started()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

} // namespace

DocumentCard::DocumentCard(DocumentRecord document, Actions actions, SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_document(std::move(document))
    , m_actions(std::move(actions))
    , m_prefs(prefs)
    , m_complete(m_document.isCompleted())
{
    setObjectName(QStringLiteral("documentCard"));
    setProperty("complete", m_complete);
    // One style sheet for all the card's controls: parsing one per control
    // made a card cost milliseconds.
    static const QString style = QStringLiteral(
        "QToolButton[circle=\"filled\"] { background: #37474F; border: none; border-radius: 15px; }"
        "QToolButton[circle=\"danger\"] { background: #E53935; border: none; border-radius: 15px; }"
        "QToolButton[circle=\"plain\"] { background: transparent; border: 1px solid #BDBDBD; border-radius: 15px; }"
        "QToolButton#docIdButton { background: white; color: black; border: none; border-radius: 8px;"
        " padding: 4px 10px; }"
        "QLabel#pendingBadge { background: #FB8C00; color: white; border-radius: 10px; padding: 3px 10px; }"
        "QFrame#personChip { background: transparent; border: 2px solid #ECEFF1; border-radius: 18px; }"
        "QFrame#personChip[fill=\"recorded\"] { background: #E8F5E9; }"
        "QFrame#personChip[fill=\"waiting\"] { background: #FFF3E0; }"
        "QToolButton#playVideo { background: #1E88E5; border: none; border-radius: 14px; }"
        "QToolButton#playVideo:disabled { background: #B0BEC5; }"
        "QToolButton#record { background: #3976DF; color: white; border: none; border-radius: 12px; padding: 3px 10px; }");
    setStyleSheet(style);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 10);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    column->addWidget(buildDates());
    auto *chips = new QWidget(this);
    chips->setObjectName(QStringLiteral("personChips"));
    auto *flow = new FlowLayout(chips, 0, 8, 8);
    for (const PersonRecord &person : std::as_const(m_document.people))
        flow->addWidget(buildChip(person));
    auto *chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(10, 0, 10, 0);
    chipRow->addWidget(chips);
    column->addLayout(chipRow);
}

QString DocumentCard::root() const { return m_prefs.getArchivePath(); }

QString DocumentCard::countText(const DocumentRecord &document)
{
    qsizetype recorded = 0;
    for (const PersonRecord &p : document.people)
        recorded += p.recorded ? 1 : 0;
    return enToFa(QStringLiteral("%1 از %2 نفر").arg(recorded).arg(document.people.size()));
}

QString DocumentCard::removeQuestion(const QString &fullName)
{
    return QStringLiteral("آیا از حذف \"") + fullName + QStringLiteral("\" مطمئنید؟");
}

std::optional<QString> DocumentCard::videoPath(const QString &root, const QString &relPath)
{
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(
        QStringLiteral("video/(\\d{4})/(\\d{4})-(\\d{2})/([^/\\\\:]+)/([^/\\\\:]+)")));
    const QRegularExpressionMatch m = shape.match(relPath);
    if (!m.hasMatch() || m.captured(1) != m.captured(2))
        return std::nullopt;
    if (!ArchivePaths::isSafeFileName(m.captured(4)) || !ArchivePaths::isSafeFileName(m.captured(5))
        || !m.captured(5).endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive))
        return std::nullopt;
    return ArchivePaths::absoluteInside(root, relPath);
}

void DocumentCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor border = m_complete ? QColor(0, 0, 0, 20) : QColor::fromRgba(PendingColor);
    p.setPen(QPen(border, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
}

QWidget *DocumentCard::buildHeader()
{
    auto *strip = new HeaderStrip(m_complete ? QColor(0, 0, 0, 15) : QColor::fromRgba(PendingColor), this);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);

    m_docButton = new QToolButton(strip);
    m_docButton->setObjectName(QStringLiteral("docIdButton"));
    m_docButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_docButton->setIcon(archiveIcon(ArchiveIcon::Pdf, Qt::black, 18));
    m_docButton->setText(enToFa(m_document.docId));
    m_docButton->setToolTip(QStringLiteral("مشاهده PDF سند"));
    m_docButton->setFont(AppTheme::font(AppTheme::IranSans, 17, QFont::Bold));
    m_docButton->setCursor(Qt::PointingHandCursor);
    m_docButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_docButton->setMinimumWidth(60);
    connect(m_docButton, &QToolButton::clicked, this, &DocumentCard::openPdfForDoc);
    row->addWidget(m_docButton, 1);

    QToolButton *edit = plainButton(ArchiveIcon::Edit, QStringLiteral("ویرایش شناسه سند"), QStringLiteral("editDocId"),
                                    strip);
    connect(edit, &QToolButton::clicked, this, [this] { editDocId(); });
    row->addWidget(edit);

    if (!m_complete) {
        row->addStretch(1);
        auto *badge = new QLabel(QStringLiteral("منتظر ضبط"), strip);
        badge->setObjectName(QStringLiteral("pendingBadge"));
        badge->setFont(AppTheme::font(AppTheme::IranSans, 12, QFont::Bold));
        row->addWidget(badge);
    }
    QToolButton *add = circleButton(ArchiveIcon::PersonAdd, QStringLiteral("افزودن شخص جدید"),
                                    QStringLiteral("addPerson"), !m_complete, false, strip);
    connect(add, &QToolButton::clicked, this, [this] { addPerson(); });
    row->addWidget(add);
    QToolButton *remove = circleButton(ArchiveIcon::Delete, QStringLiteral("حذف کامل این آیتم"),
                                       QStringLiteral("deleteDocument"), !m_complete, true, strip);
    connect(remove, &QToolButton::clicked, this, [this] {
        if (m_actions.onDelete)
            m_actions.onDelete();
    });
    row->addWidget(remove);
    return strip;
}

QWidget *DocumentCard::buildDates()
{
    auto *box = new QWidget(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    const QColor grey(0x75, 0x75, 0x75);
    QLabel *registered = smallText(QStringLiteral("ثبت: ") + enToFa(m_document.jalaliDisplay()),
                                   QStringLiteral("registeredDate"), false, grey, box);
    registered->setToolTip(QStringLiteral("تاریخ ثبت سند"));
    row->addWidget(registered);
    if (m_complete) {
        if (const std::optional<QDateTime> at = m_document.latestRecordedAt()) {
            row->addSpacing(10);
            QLabel *completed = smallText(QStringLiteral("تکمیل: ") + enToFa(formatDate(*at)),
                                          QStringLiteral("completedDate"), true, QColor(0x2E, 0x7D, 0x32), box);
            completed->setToolTip(QStringLiteral("زمان ضبط آخرین نفر، یعنی لحظه تکمیل شدن سند"));
            row->addWidget(completed);
        }
    }
    row->addStretch(1);
    row->addWidget(smallText(countText(m_document), QStringLiteral("countText"), true,
                             QColor::fromRgba(m_complete ? CompleteCountColor : PendingCountColor), box));
    return box;
}

QWidget *DocumentCard::buildChip(const PersonRecord &person)
{
    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("personChip"));
    chip->setProperty("recorded", person.recorded);
    chip->setProperty("fill",
                      m_complete            ? QStringLiteral("none")
                          : person.recorded ? QStringLiteral("recorded")
                                            : QStringLiteral("waiting"));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(4);

    auto *status = new QLabel(chip);
    status->setObjectName(QStringLiteral("statusIcon"));
    QPixmap mark(16, 16);
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        p.setRenderHint(QPainter::Antialiasing);
        if (person.recorded) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x43, 0xA0, 0x47));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QList<QPointF>{{4.5, 8.2}, {7, 10.6}, {11.5, 5.6}});
        } else {
            p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1.5));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        }
    }
    status->setPixmap(mark);
    row->addWidget(status);
    auto *name = new QLabel(person.fullName, chip);
    name->setObjectName(QStringLiteral("personName"));
    name->setTextFormat(Qt::PlainText);
    name->setFont(AppTheme::font(AppTheme::IranSans, 13));
    row->addWidget(name);

    QToolButton *rename = plainButton(ArchiveIcon::Edit, QStringLiteral("ویرایش نام شخص"), QStringLiteral("editPerson"),
                                      chip);
    connect(rename, &QToolButton::clicked, this, [this, person] { editPersonName(person); });
    row->addWidget(rename);

    if (person.recorded) {
        auto *play = new QToolButton(chip);
        play->setObjectName(QStringLiteral("playVideo"));
        play->setToolTip(QStringLiteral("پخش ویدیو"));
        play->setFixedSize(28, 28);
        play->setIcon(archiveIcon(ArchiveIcon::Play, Qt::white, 15));
        play->setCursor(Qt::PointingHandCursor);
        play->setEnabled(person.videoFileName.has_value());
        connect(play, &QToolButton::clicked, this, [this, person] {
            if (person.videoFileName && m_actions.playVideo)
                m_actions.playVideo(*person.videoFileName);
        });
        row->addWidget(play);
        QToolButton *again = circleButton(ArchiveIcon::Video, QStringLiteral("ضبط مجدد ویدیو"),
                                          QStringLiteral("recordAgain"), !m_complete, false, chip);
        connect(again, &QToolButton::clicked, this, [this, person] {
            if (m_actions.onRecord)
                m_actions.onRecord(person);
        });
        row->addWidget(again);
    } else {
        auto *record = new QToolButton(chip);
        record->setObjectName(QStringLiteral("record"));
        record->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        record->setIcon(archiveIcon(ArchiveIcon::Video, Qt::white, 16));
        record->setText(QStringLiteral("ضبط"));
        record->setCursor(Qt::PointingHandCursor);
        connect(record, &QToolButton::clicked, this, [this, person] {
            if (m_actions.onRecord)
                m_actions.onRecord(person);
        });
        row->addWidget(record);
    }
    QToolButton *remove = circleButton(ArchiveIcon::Delete, QStringLiteral("حذف این شخص"),
                                       QStringLiteral("removePerson"), !m_complete, true, chip);
    connect(remove, &QToolButton::clicked, this, [this, person] { removePerson(person); });
    row->addWidget(remove);
    return chip;
}

void DocumentCard::writeThenReload(std::function<void(ArchiveDatabase &)> write, std::shared_ptr<QPromise<void>> done)
{
    // A failed index write ends the action without a message and without a reload.
    QPointer<DocumentCard> self(this);
    ArchiveDb::run([write](ArchiveDatabase &db) { write(db); })
        .then(this,
              [self, done] {
                  if (self && self->m_actions.reload)
                      self->m_actions.reload();
                  done->finish();
              })
        .onFailed(this, [done](const QException &) { done->finish(); });
}

void DocumentCard::openPdfForDoc()
{
    if (m_isOpening)
        return;
    m_isOpening = true;
    m_docButton->setEnabled(false);
    QPointer<DocumentCard> self(this);
    ArchiveCollector::findPdfForDocument(root(), m_document.docId)
        .then(this, [self](const std::optional<QString> &path) {
            if (!self)
                return;
            self->m_isOpening = false;
            self->m_docButton->setEnabled(true);
            if (!path || !ArchivePageFrame::isArchiveFile(self->root(), *path, QStringLiteral("pdf"))) {
                SnackBar::show(self, QStringLiteral("فایل PDF این سند در آرشیو موجود نیست"),
                               QColor::fromRgba(AppTheme::Error), 3000);
                return;
            }
            Platform::urlOpener().openUrl(QUrl::fromLocalFile(*path));
        });
}

QFuture<void> DocumentCard::editDocId()
{
    auto done = started();
    QPointer<DocumentCard> self(this);
    const QString current = m_document.docId;
    const qint64 id = m_document.id;
    showEditDocIdDialog(this, current).then(this, [self, done, current, id](const std::optional<QString> &answer) {
        if (!self || !answer || answer->isEmpty() || *answer == current) {
            done->finish();
            return;
        }
        const QString newId = *answer;
        ArchiveDb::run([id, newId](ArchiveDatabase &db) {
            if (db.documentExists(newId))
                return false;
            db.updateDocId(id, newId);
            return true;
        })
            .then(self.data(),
                  [self, done, newId](bool changed) {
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
    auto done = started();
    QPointer<DocumentCard> self(this);
    const qint64 id = m_document.id;
    showAddPersonDialog(this).then(this, [self, done, id](const std::optional<QString> &answer) {
        const QString name = answer ? answer->trimmed() : QString();
        if (!self || name.isEmpty()) {
            done->finish();
            return;
        }
        self->writeThenReload([id, name](ArchiveDatabase &db) { db.insertPersonToDocument(id, name); }, done);
    });
    return done->future();
}

QFuture<void> DocumentCard::editPersonName(const PersonRecord &person)
{
    auto done = started();
    QPointer<DocumentCard> self(this);
    showEditPersonNameDialog(this, person.fullName)
        .then(this, [self, done, person](const std::optional<QString> &answer) {
            if (!self || !answer || answer->isEmpty() || *answer == person.fullName) {
                done->finish();
                return;
            }
            const QString name = *answer;
            const qint64 id = person.id;
            self->writeThenReload([id, name](ArchiveDatabase &db) { db.updatePersonName(id, name); }, done);
        });
    return done->future();
}

QFuture<void> DocumentCard::removePerson(const PersonRecord &person)
{
    auto done = started();
    QPointer<DocumentCard> self(this);
    ArchiveConfirmDialog::ask(this, QStringLiteral("حذف شخص"), removeQuestion(person.fullName), QStringLiteral("حذف"),
                              [self, done, person](std::optional<bool> answer) {
                                  if (!self || !answer.value_or(false)) {
                                      done->finish();
                                      return;
                                  }
                                  const QString archive = self->root();
                                  self->writeThenReload(
                                      [archive, person](ArchiveDatabase &db) {
                                          // The video first, then the row.
                                          if (person.videoFileName) {
                                              if (const auto path = videoPath(archive, *person.videoFileName))
                                                  QFile::remove(*path);
                                          }
                                          db.deletePerson(person.id);
                                      },
                                      done);
                              });
    return done->future();
}

} // namespace velunor
