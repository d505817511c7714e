/*
 * Lets the video page pick one of the archive's newest PDFs and add a document from it.
 * openPdfPicker checks the archive path, shows a LoadingVeil and waits WaitMs. It then runs one
 * database job that collects the PDFs and stamps at most MaxFiles of them, and lists those in a
 * PdfPickerDialog as PickerRow cards filtered by the search text. A tap goes through pick, which
 * closes the picker and hands the file to addBaPDF. addBaPDF reads the PDF's text, opens
 * ManualAddDialog prefilled from it, inserts the result with the source "pdf" and calls the page's
 * reload. Both async entry points return the future of a promise from started(), which the
 * continuations that end the chain finish.
 */
#include "videoArchive/pdf_picker_dialog.h"

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_paths.h"
#include "core_archive/pdf_text.h"
#include "core_archive/ui/archive_icons.h"
#include "pdfArchive/downloads_widget.h"
#include "videoArchive/manual_add_dialog.h"
#include "videoArchive/pdf_document_text.h"
#include "videoArchive/video_archive.h"

namespace velunor {

namespace {

using Reload = std::function<QFuture<void>()>;

// The veil over the page while PDFs are collected or read: a white spinner in
// the middle of the dimmed window; neither a click nor Escape closes it.
class LoadingVeil : public ModalOverlayHost {
public:
    // The panel is hidden, so only the dimmed backdrop and the 44 px spinner show; the spinner is
    // added straight to the host's own layout. WA_DeleteOnClose makes close() free the veil.
    explicit LoadingVeil(QWidget *parent)
        : ModalOverlayHost(parent, 0, Fixed)
    {
        setObjectName(QStringLiteral("pdfLoadingVeil"));
        setAttribute(Qt::WA_DeleteOnClose);
        panel()->hide();
        qobject_cast<QBoxLayout *>(layout())->addWidget(new BusySpinner(Qt::white, 44, this), 0, Qt::AlignCenter);
    }

    // Opens a new veil over parent and returns a guarded pointer, so a later close() does nothing
    // once the veil has been destroyed.
    static QPointer<LoadingVeil> show(QWidget *parent)
    {
        auto *veil = new LoadingVeil(parent);
        veil->open();
        return veil;
    }
    static void close(const QPointer<LoadingVeil> &veil)
    {
        if (veil)
            veil->done(0);
    }
};

// A picker row: a tap anywhere on it picks the file.
class PickerRow : public QFrame {
public:
    PickerRow(std::function<void()> onTap, QWidget *parent = nullptr)
        : QFrame(parent)
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("pdfPickerRow"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The base handler runs first. The tap runs only for a left-button release that lands inside
    // the row, so pressing and then dragging off the row cancels it.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Returns a promise that is already started and shared, so every continuation in a chain can hold
// it; its future keeps running until one of them calls finish().
std::shared_ptr<QPromise<void>> started()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// Runs next after WaitMs (500 ms). The timer is bound to context, so Qt does not fire it once
// context is destroyed.
void afterWait(QObject *context, std::function<void()> next)
{
    QTimer::singleShot(PdfPickerDialog::WaitMs, context, std::move(next));
}

} // namespace

// A file that does not exist passes no modification time, so stampFromPdfName has only the name to
// work from.
PdfPickerFile PdfPickerFile::read(const QString &path)
{
    const QFileInfo info(path);
    std::optional<QDateTime> modified;
    if (info.exists())
        modified = info.lastModified();
    return PdfPickerFile{path, ArchivePaths::stampFromPdfName(info.fileName(), modified)};
}

PdfPickerDialog::PdfPickerDialog(QWidget *parent, QList<PdfPickerFile> files, Reload reload)
    : ModalOverlayHost(parent, 16)
    , m_files(std::move(files))
    , m_reload(std::move(reload))
{
    setObjectName(QStringLiteral("pdfPickerDialog"));
    panel()->setFixedWidth(500);
    panel()->setMaximumHeight(600);
    auto *outer = new QVBoxLayout(panel());
    outer->setContentsMargins(16, 16, 16, 12);
    outer->setSpacing(12);

    auto *heading = new QLabel(QStringLiteral("انتخاب فایل PDF از بین ۵۰ سند آخر"), panel());
    heading->setObjectName(QStringLiteral("pickerTitle"));
    heading->setFont(AppTheme::font(AppTheme::IranSans, 18, QFont::Bold));
    outer->addWidget(heading);

    m_search = new QLineEdit(panel());
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    m_search->setPlaceholderText(QStringLiteral("جستجو بر اساس نام فایل یا شناسه سند"));
    m_search->addAction(archiveIcon(ArchiveIcon::Search, QColor::fromRgba(AppTheme::OnSurfaceVariant), 20),
                        QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(44);
    m_search->setFont(AppTheme::font(AppTheme::IranSans, 14, QFont::Bold));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #C7CFDB; border-radius: 10px;"
                                           " padding: 0 10px; }"
                                           "QLineEdit:focus { border-color: #3976DF; }"));
    // Each keystroke stores the query and rebuilds the rows from the whole file list.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        showRows();
    });
    outer->addWidget(m_search);

    auto *scroll = new QScrollArea(panel());
    scroll->setObjectName(QStringLiteral("pickerList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(7);
    column->addLayout(m_rows);
    column->addStretch(1);
    scroll->setWidget(body);
    // As tall as the rows need, up to the panel's limit.
    scroll->setMinimumHeight(qMin(int(m_files.size()), 6) * 70 + 10);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton *close = actionButton(QStringLiteral("pickerClose"), QStringLiteral("بستن"), QStringLiteral("text"));
    // Closing rejects the dialog, so nothing is added.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(close);
    outer->addLayout(actions);
    // The first fill uses the empty query, so every file shows.
    showRows();
}

QString PdfPickerDialog::readFailedText() { return QStringLiteral("خواندن فایل PDF ناموفق بود"); }

QString PdfPickerDialog::noPdfText() { return QStringLiteral("هیچ فایل PDF در مسیر آرشیو یافت نشد"); }

// Returns indices into files, not paths. It compares lower-cased file names without their folders:
// the query "sale" matches "/a/Sale_2.pdf" but not a file that merely sits in a folder named
// "sale".
QList<int> PdfPickerDialog::matching(const QList<PdfPickerFile> &files, const QString &query)
{
    const QString needle = query.toLower();
    QList<int> shown;
    for (int i = 0; i < files.size(); ++i) {
        if (needle.isEmpty() || QFileInfo(files.at(i).path).fileName().toLower().contains(needle))
            shown.append(i);
    }
    return shown;
}

QString PdfPickerDialog::dateText(const JalaliStamp &stamp)
{
    // The same text as the PDF archive page's entries.
    PdfRecord record;
    // Only the date and time fields are filled; the rest of the record keeps its defaults.
    record.jy = stamp.jy;
    record.jm = stamp.jm;
    record.jd = stamp.jd;
    record.timeHm = stamp.timeHm;
    return DownloadsWidget::dateText(record);
}

QStringList PdfPickerDialog::shownFiles() const
{
    QStringList paths;
    for (int i : m_shown)
        paths.append(m_files.at(i).path);
    return paths;
}

// Deletes every row widget and layout item before rebuilding, and recomputes m_shown so it always
// matches the rows on screen. When nothing matches, a single centred label takes the list's place.
void PdfPickerDialog::showRows()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_shown = matching(m_files, m_query);
    if (m_shown.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("موردی یافت نشد"));
        none->setObjectName(QStringLiteral("pickerEmpty"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(24, 24, 24, 24);
        m_rows->addWidget(none);
        return;
    }
    for (int shownIndex = 0; shownIndex < m_shown.size(); ++shownIndex) {
        const PdfPickerFile &file = m_files.at(m_shown.at(shownIndex));
        // The row keeps its position in m_shown, not in m_files, and pick maps it back. This holds
        // because every change of m_shown goes through this rebuild.
        auto *row = new PickerRow([this, shownIndex] { pick(shownIndex); });
        // Lays the row out left to right whatever the surrounding direction, so the icon leads and
        // the file name reads in its own order.
        row->setLayoutDirection(Qt::LeftToRight);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(12);
        auto *icon = new QLabel(row);
        icon->setPixmap(archiveIcon(ArchiveIcon::Pdf, QColor(0x60, 0x7D, 0x8B), 30).pixmap(30, 30));
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString name = QFileInfo(file.path).fileName();
        auto *title = new QLabel(row);
        title->setObjectName(QStringLiteral("pickerFileName"));
        title->setTextFormat(Qt::PlainText);
        title->setFont(AppTheme::font(AppTheme::IranSans, 15, QFont::Bold));
        // One line, cut with an ellipsis within the panel's width.
        title->setText(leftToRight(QFontMetrics(title->font()).elidedText(name, Qt::ElideRight, 360)));
        // The tooltip keeps the full name that the elided title may cut.
        title->setToolTip(name);
        texts->addWidget(title);
        auto *date = new QLabel(dateText(file.stamp), row);
        date->setObjectName(QStringLiteral("pickerFileDate"));
        date->setFont(AppTheme::font(AppTheme::IranSans, 13));
        texts->addWidget(date);
        line->addLayout(texts, 1);
        m_rows->addWidget(new LVCard2(row));
    }
}

// Out-of-range indices are ignored. The path, the parent page and reload are copied before
// accept() closes the picker, so addBaPDF works over the page rather than over the picker.
void PdfPickerDialog::pick(int index)
{
    if (index < 0 || index >= m_shown.size())
        return;
    const QString file = m_files.at(m_shown.at(index)).path;
    QWidget *page = parentWidget();
    const Reload reload = m_reload;
    accept();
    if (page)
        addBaPDF(page, file, reload);
}

// Searches everything under parent's top-level window and returns the first picker that is
// visible. Returns nullptr when parent is null or no picker is shown.
PdfPickerDialog *PdfPickerDialog::current(QWidget *parent)
{
    if (!parent)
        return nullptr;
    const auto dialogs = parent->window()->findChildren<PdfPickerDialog *>();
    for (PdfPickerDialog *dialog : dialogs)
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// The veil shows at once and the text is read after WaitMs. host guards each step, because the
// page can be destroyed while the PDF is read or the form is open.
QFuture<void> PdfPickerDialog::addBaPDF(QWidget *context, const QString &file, Reload reload)
{
    auto done = started();
    QPointer<QWidget> host(context);
    QPointer<LoadingVeil> veil = LoadingVeil::show(context);
    afterWait(context, [host, veil, file, reload, done] {
        PdfText::read(file)
            .then(host.data(),
                  [host, veil, reload, done](const QString &text) {
                      // The veil closes before the review form opens, so the form is not beneath
                      // it. The text is normalised before reviewFromText picks the id and names.
                      LoadingVeil::close(veil);
                      const PdfReview review = reviewFromText(normalizePdfText(text));
                      ManualAddDialog::ask(host, QStringLiteral("بررسی اطلاعات"), review.docId, review.names)
                          .then(host.data(), [host, reload, done](const std::optional<ManualAddResult> &result) {
                              // A destroyed page or a cancelled form ends the flow without saving
                              // anything.
                              if (!host || !result) {
                                  done->finish();
                                  return;
                              }
                              result->insert(QStringLiteral("pdf"))
                                  .then(host.data(),
                                        [reload, done] {
                                            // reload is only called, not awaited: done finishes
                                            // right after it starts.
                                            if (reload)
                                                reload();
                                            done->finish();
                                        })
                                  .onFailed(host.data(), [host, done](const QException &e) {
                                      // A failed insert is logged and shown in a snack bar with
                                      // the exception's message.
                                      const QString error = QString::fromUtf8(e.what());
                                      qWarning().noquote() << "adding a document from a PDF failed:" << error;
                                      if (host)
                                          SnackBar::show(host, QStringLiteral("خطا در ذخیره سند: ") + error,
                                                         QColor::fromRgba(AppTheme::Error));
                                      done->finish();
                                  });
                          });
                  })
            .onFailed(host.data(), [host, veil, file, done](const PdfTextFailure &e) {
                LoadingVeil::close(veil);
                qWarning().noquote() << "reading the PDF" << file << "failed:" << e.detail();
                if (host)
                    SnackBar::show(host, readFailedText(), QColor::fromRgba(AppTheme::Error));
                done->finish();
            });
    });
    return done->future();
}

// A missing or invalid archive path shows a 2-second snack bar and returns a finished future
// without showing a veil.
QFuture<void> openPdfPicker(videoArchive *page)
{
    const QString root = page->archivePath();
    if (!ArchiveCollector::isPathValid(root)) {
        SnackBar::show(page, ArchivePageFrame::archiveMissingText(), QColor::fromRgba(AppTheme::Error), 2000);
        return QtFuture::makeReadyFuture();
    }
    auto done = started();
    QPointer<videoArchive> self(page);
    QPointer<LoadingVeil> veil = LoadingVeil::show(page);
    afterWait(page, [self, veil, root, done] {
        // Collection, listing and the files' dates, one job on the index's thread.
        ArchiveDb::run([root](ArchiveDatabase &db) {
            ArchiveCollector::collectPdfs(db, root);
            const QStringList paths = ArchiveCollector::getPdfFiles(db, root);
            QList<PdfPickerFile> files;
            // Only the first MaxFiles paths get a stamp, in getPdfFiles' order: 120 paths give 50
            // rows, and 7 paths give 7.
            for (const QString &path : paths.first(qMin(paths.size(), qsizetype(PdfPickerDialog::MaxFiles))))
                files.append(PdfPickerFile::read(path));
            return files;
        })
            .then(self.data(),
                  [self, veil, done](const QList<PdfPickerFile> &files) {
                      // If the page is gone, the flow just ends and no picker is built.
                      if (!self) {
                          done->finish();
                          return;
                      }
                      LoadingVeil::close(veil);
                      // An archive with no PDFs shows noPdfText for 4 seconds instead of an empty
                      // picker.
                      if (files.isEmpty()) {
                          SnackBar::show(self, PdfPickerDialog::noPdfText(),
                                         QColor::fromRgba(AppTheme::SnackBackground), 4000);
                      } else {
                          QPointer<videoArchive> archivePage = self;
                          // The picker's reload goes through a guarded pointer and returns a
                          // finished future once the page is gone.
                          auto *picker = new PdfPickerDialog(self, files, [archivePage] {
                              return archivePage ? archivePage->reload() : QtFuture::makeReadyFuture();
                          });
                          picker->setAttribute(Qt::WA_DeleteOnClose);
                          picker->open();
                      }
                      done->finish();
                  })
            .onFailed(self.data(), [veil, done] {
                LoadingVeil::close(veil);
                done->finish();
            });
    });
    return done->future();
}

} // namespace velunor
