/*
 * Implements the PDF archive page on top of ArchivePageFrame, which is configured by
 * pdfPageSettings. initAndLoad first runs the collector on the archive root and then hands over to
 * the frame's own load. query turns the collector's paginated result into the frame's page answer.
 * showItems keeps the records and builds one clickable entry per record, with open and delete
 * buttons. deletePdf asks for confirmation, removes the file and its row in an ArchiveDb job, then
 * reloads the current page. Each QFuture it returns is finished by a shared QPromise on every
 * branch shown.
 */
#include "pdfArchive/downloads_widget.h"

#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_paths.h"
#include "core_archive/ui/archive_confirm_dialog.h"
#include "core_archive/ui/archive_icons.h"
#include "platform/platform.h"
#include "platform/url_opener.h"

namespace velunor {

namespace {

// These fixed settings go to the frame in the constructor: there is no add button, the search runs
// on every change of the text, and the manager root check is off.
ArchivePageSettings pdfPageSettings()
{
    ArchivePageSettings s;
    s.hasAddButton = false;
    s.searchHint = QStringLiteral("جستجو با اسم فایل، شناسه سند");
    s.searchTrigger = ArchivePageSettings::SearchTrigger::AnyChange;
    s.countNoun = QStringLiteral(" فایل");
    s.syncFirstKey = QStringLiteral("added");
    s.syncMiddle = QStringLiteral(" مورد اضافه و ");
    s.managerRootCheck = ArchivePageSettings::ManagerRootCheck::None;
    return s;
}

// An entry that answers a click anywhere on it, with a light blue hover.
class PdfEntry : public QFrame {
public:
    PdfEntry(std::function<void()> onTap, QWidget *parent = nullptr)
        : QFrame(parent)
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("pdfEntry"));
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The tap fires only when the left button is released inside the entry, so pressing and
        // then dragging off it does nothing. The base handler still runs in every case.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// Makes a raised-on-hover tool button with a 22 px icon tinted `color`. The object name lets style
// sheets pick each kind of button out.
QToolButton *entryButton(ArchiveIcon icon, QRgb color, const QString &tip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(archiveIcon(icon, QColor::fromRgba(color), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

DownloadsWidget::DownloadsWidget(SharedPreferencesManager &prefs, std::function<QFuture<void>()> changeArchivePath,
                                 std::function<void()> openArchiveFolder, QWidget *parent)
    : ArchivePageFrame(prefs, pdfPageSettings(), std::move(changeArchivePath), std::move(openArchiveFolder), parent)
{
    setObjectName(QStringLiteral("downloadsWidget"));
    buildFrame();
    // One style sheet for every entry; one per entry made a page slow to build.
    listBody()->setStyleSheet(QStringLiteral("QFrame#pdfEntry { background: transparent; }"
                                             "QFrame#pdfEntry:hover { background: #E3F2FD; }"));
}

QString DownloadsWidget::dateText(const PdfRecord &record)
{
    QString text = record.jalaliDisplay();
    // timeHm is read as four characters HHMM. For example, "0930" adds "  09:30" after the date.
    // Any other length leaves only the date, and enToFa then turns the digits into Persian ones.
    if (record.timeHm && record.timeHm->size() == 4)
        text += QStringLiteral("  ") + record.timeHm->left(2) + QLatin1Char(':') + record.timeHm->mid(2, 2);
    return enToFa(text);
}

QString DownloadsWidget::deleteQuestion(const QString &fileName)
{
    // The file name goes through leftToRight before it is placed inside the right-to-left
    // question.
    return QStringLiteral("آیا مطمئنید که می‌خواید \"") + leftToRight(fileName)
        + QStringLiteral("\" را حذف کنید؟");
}

std::optional<QString> DownloadsWidget::deletablePdfPath(const QString &root, const QString &relPath)
{
    // The pattern is anchored, so the whole relative path must match. The captures are the year
    // folder, the year of the month folder, the month, and a name with no slash, backslash or
    // colon. For example, "pdf/1402/1402-07/a.pdf" passes, while "pdf/1402/1403-07/a.pdf" fails
    // because 1402 is not 1403. The month is only checked to be two digits.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("pdf/(\\d{4})/(\\d{4})-(\\d{2})/([^/\\\\:]+)")));
    const QRegularExpressionMatch m = shape.match(relPath);
    if (!m.hasMatch() || m.captured(1) != m.captured(2))
        return std::nullopt;
    const QString name = m.captured(4);
    // The extension test ignores case, so "A.PDF" passes it, but the name must also pass
    // isSafeFileName.
    if (!ArchivePaths::isSafeFileName(name) || !name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return std::nullopt;
    return ArchivePaths::absoluteInside(root, relPath);
}

QFuture<void> DownloadsWidget::initAndLoad()
{
    // A disposed page answers with a ready future, so a caller waiting on it is not left hanging.
    if (isDisposed())
        return QtFuture::makeReadyFuture();
    setLoading(true);
    const QString root = archivePath();
    // Without a valid root the load shows the empty list and collects nothing.
    if (!ArchiveCollector::isPathValid(root))
        return loadCurrentPage();
    // The promise is shared with the continuation, so it outlives this call; load finishes it on
    // every path.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<DownloadsWidget> self(this);
    // The same load runs after success, failure or cancellation of the collection, so the page is
    // loaded whatever the collection's outcome. self is checked because the page may be gone or
    // disposed by then.
    auto load = [self, done] {
        if (!self || self->isDisposed()) {
            done->finish();
            return;
        }
        self->ArchivePageFrame::initAndLoad().then([done] { done->finish(); });
    };
    ArchiveCollector::collectPdfs(root).then(this, load).onFailed(this, load).onCanceled(this, load);
    return done->future();
}

QFuture<ArchivePageAnswer> DownloadsWidget::query(int page, const std::optional<JalaliRange> &range,
                                                  const QString &search, const QString &root)
{
    return ArchiveCollector::getPdfFilesPaginated(page, range, search, root).then([](const PdfPageResult &result) {
        // The collector's items are wrapped with their count on this page and the collector's
        // total; the last member is left empty.
        return ArchivePageAnswer{result.items, result.items.size(), result.total, std::nullopt};
    });
}

QString DownloadsWidget::emptyText() const
{
    // An active search or date range means the filter found nothing, not that the archive is
    // empty.
    if (!searchText().isEmpty() || range())
        return QStringLiteral("نتیجه‌ای یافت نشد");
    return QStringLiteral("فایل PDF یافت نشد");
}

QWidget *DownloadsWidget::makeLoadingView()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    auto *spinner = new QProgressBar(view);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    // A 0..0 range makes QProgressBar show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addSpacing(16);
    auto *text = new QLabel(QStringLiteral("در حال بارگذاری..."), view);
    text->setObjectName(QStringLiteral("loadingText"));
    text->setFont(AppTheme::font(AppTheme::IranSans, 16));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch(1);
    return view;
}

void DownloadsWidget::showItems(const std::any &items, QVBoxLayout *list)
{
    // std::any_cast throws std::bad_any_cast unless items holds a QList<PdfRecord>. The list is
    // kept for items().
    m_records = std::any_cast<QList<PdfRecord>>(items);
    const QString root = archivePath();
    for (const PdfRecord &record : std::as_const(m_records))
        list->addWidget(entry(record, root));
}

QWidget *DownloadsWidget::entry(const PdfRecord &record, const QString &root)
{
    // The absolute path is worked out once and captured by both the entry's tap and its open
    // button.
    const QString path = ArchivePaths::absolute(root, record.relPath);
    QPointer<DownloadsWidget> self(this);
    // A QPointer guard makes a click after the page is destroyed do nothing.
    auto *body = new PdfEntry([self, path] {
        if (self)
            self->openPdf(path);
    });
    // The row is laid out left to right whatever the surrounding direction.
    body->setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(14);

    auto *icon = new QLabel(body);
    icon->setPixmap(archiveIcon(ArchiveIcon::Pdf, QColor(0x60, 0x7D, 0x8B), 36).pixmap(36, 36));
    row->addWidget(icon);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(record.fileName, body);
    title->setObjectName(QStringLiteral("pdfTitle"));
    // Plain text makes a file name that looks like markup show as written.
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppTheme::font(AppTheme::IranSans, 15, QFont::Bold));
    texts->addWidget(title);
    auto *subtitle = new QHBoxLayout;
    subtitle->setSpacing(12);
    auto *date = new QLabel(dateText(record), body);
    date->setObjectName(QStringLiteral("pdfDate"));
    date->setFont(AppTheme::font(AppTheme::IranSans, 13));
    subtitle->addWidget(date);
    auto *size = new QLabel(formatFileSize(record.fileSize), body);
    size->setObjectName(QStringLiteral("pdfSize"));
    QPalette grey = size->palette();
    grey.setColor(QPalette::WindowText, QColor(0x75, 0x75, 0x75));
    size->setPalette(grey);
    subtitle->addWidget(size);
    // Any date source other than "filename" counts as a guessed date and gets the orange question
    // mark with its tooltip.
    if (record.dateSource != QLatin1String("filename")) {
        auto *mark = new QLabel(body);
        mark->setObjectName(QStringLiteral("guessedDateMark"));
        mark->setPixmap(archiveIcon(ArchiveIcon::Question, QColor(0xFB, 0x8C, 0x00), 18).pixmap(18, 18));
        mark->setToolTip(guessedDateTip());
        subtitle->addWidget(mark);
    }
    subtitle->addStretch(1);
    texts->addLayout(subtitle);
    row->addLayout(texts, 1);

    QToolButton *open = entryButton(ArchiveIcon::OpenInNew, 0xFF1E88E5, QStringLiteral("باز کردن"),
                                    QStringLiteral("openPdf"), body);
    connect(open, &QToolButton::clicked, this, [self, path] {
        if (self)
            self->openPdf(path);
    });
    row->addWidget(open);
    QToolButton *remove = entryButton(ArchiveIcon::Delete, 0xFFE53935, QStringLiteral("حذف"),
                                      QStringLiteral("deletePdf"), body);
    // The record is captured by value, so a click deletes the record as it was shown even after
    // m_records has been replaced by a reload.
    connect(remove, &QToolButton::clicked, this, [self, record] {
        if (self)
            self->deletePdf(record);
    });
    row->addWidget(remove);

    // The entry is wrapped in the card, and the card is what goes into the list.
    auto *card = new LVCard2(body);
    card->setObjectName(QStringLiteral("pdfCard"));
    return card;
}

void DownloadsWidget::openPdf(const QString &absolutePath)
{
    const QString root = archivePath();
    // Only an existing PDF inside the current root is opened. Otherwise a snackbar is shown for
    // four seconds, unless the page is disposed.
    if (!isArchiveFile(root, absolutePath, QStringLiteral("pdf"))) {
        if (!isDisposed())
            SnackBar::show(this, missingFileText(), QColor::fromRgba(AppTheme::Error), 4000);
        return;
    }
    // If the system cannot open the file, it is only logged.
    if (!Platform::urlOpener().openUrl(QUrl::fromLocalFile(absolutePath)))
        qWarning().noquote() << QStringLiteral("خطا در باز کردن PDF: ") + absolutePath;
}

QFuture<void> DownloadsWidget::deletePdf(const PdfRecord &record)
{
    // The promise is finished on every branch: a refused or dismissed dialog, a page that is gone,
    // after the reload, or on failure.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<DownloadsWidget> self(this);
    ArchiveConfirmDialog::ask(this, QStringLiteral("حذف فایل"), deleteQuestion(record.fileName), QStringLiteral("حذف"),
                              [self, record, done](std::optional<bool> answer) {
                                  // A dismissed dialog gives nullopt, which value_or(false) treats
                                  // as a no.
                                  if (!answer.value_or(false) || !self || self->isDisposed()) {
                                      done->finish();
                                      return;
                                  }
                                  const QString root = self->archivePath();
                                  const QString fileName = record.fileName;
                                  // When the relative path fails deletablePdfPath, the file is
                                  // left in place but the database row is still deleted.
                                  const std::optional<QString> path = deletablePdfPath(root, record.relPath);
                                  // The job captures only copies of the path and the name, never
                                  // the widget.
                                  ArchiveDb::run([path, fileName](ArchiveDatabase &db) {
                                      if (path && QFile::exists(*path))
                                          QFile::remove(*path);
                                      db.pdfs().deletePdfByFileName(fileName);
                                  })
                                      .then(self.data(),
                                            [self, done] {
                                                if (!self || self->isDisposed()) {
                                                    done->finish();
                                                    return;
                                                }
                                                // The promise finishes only after the current page
                                                // has been reloaded, so a caller sees the updated
                                                // list.
                                                self->loadCurrentPage().then([done] { done->finish(); });
                                            })
                                      .onFailed(self.data(), [done](const QException &) { done->finish(); });
                              });
    return done->future();
}

} // namespace velunor
