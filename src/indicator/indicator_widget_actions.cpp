// The register page's actions on letters and on the archive: the form, the view, printing,
// deleting, the letterhead, the manager and the sync with the disk.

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
#include "core/ui/custom_scaffold.h"
#include "core/ui/floating_toolbar_host.h"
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

// Sets the loading state and renders before the change starts, then runs the injected change; a
// ready future stands in when none was given, so the continuation still runs at once. On success
// and on failure alike the page goes back to initAndLoad. The QPointer makes a continuation that
// arrives after the widget is gone do nothing.
void IndicatorWidget::changeArchivePath()
{
    m_loading = true;
    render();
    QPointer<IndicatorWidget> self(this);
    QFuture<void> change = m_onChangeArchivePath ? m_onChangeArchivePath() : QtFuture::makeReadyFuture();
    change
        .then(this,
              [self] {
                  if (self)
                      self->initAndLoad();
              })
        .onFailed(this, [self] {
            if (self)
                self->initAndLoad();
        });
}

// Reads the saved path on every call instead of caching a result, so a folder removed since the
// last load is still caught. Most actions below call this first and return early on false; the red
// snack is then the user's only feedback.
bool IndicatorWidget::ensureArchive()
{
    if (ArchiveCollector::isPathValid(m_prefs.getArchivePath()))
        return true;
    showSnack(ArchivePageFrame::archiveMissingText(), QColor::fromRgba(Red));
    return false;
}

// Digits in the message are converted by enToFa before display, and seconds become milliseconds
// for the snack bar: the default 3 gives 3000. With no colour given, the theme's snack background
// is used.
void IndicatorWidget::showSnack(const QString &message, std::optional<QColor> color, int seconds)
{
    SnackBar::show(this, enToFa(message), color.value_or(QColor::fromRgba(AppTheme::SnackBackground)), seconds * 1000);
}

void IndicatorWidget::showWarnings(const QStringList &warnings)
{
    // queue, not show, so the orange snack waits behind the success snack shown just before it.
    // The warnings become one message joined by newlines, e.g. two warnings give two lines in one
    // 6000 ms snack.
    if (!warnings.isEmpty())
        SnackBar::queue(this, enToFa(warnings.join(QLatin1Char('\n'))), QColor::fromRgba(AppTheme::Warning), 6000);
}

// With no id the form opens empty for a new letter. With an id the record is first fetched on the
// archive database thread, and the form opens only if the record still exists.
void IndicatorWidget::openForm(std::optional<qint64> letterId)
{
    if (!ensureArchive())
        return;
    const QString root = m_prefs.getArchivePath();
    QPointer<IndicatorWidget> self(this);
    // Captures a QPointer and the root, not this, because it runs later: after the database fetch,
    // and again inside the form's own callback. isNew is derived from whether a record was passed
    // in, and it picks the wording of the success snack.
    const auto showForm = [self, root](const std::optional<LetterRecord> &record) {
        if (!self)
            return;
        const bool isNew = !record;
        // The callback gets a save result, or nullopt when the form closed without saving. The
        // page reloads in both cases.
        LetterFormDialog::ask(self, root, record, [self, isNew](std::optional<LetterSaveResult> saved) {
            if (!self)
                return;
            if (saved) {
                const LetterRecord &r = saved->record;
                self->showSnack(isNew ? QStringLiteral("نامه ") + r.kindLabel() + QStringLiteral(" شماره ") + r.number
                                        + QStringLiteral(" ثبت شد")
                                      : QStringLiteral("تغییرات نامه شماره ") + r.number + QStringLiteral(" ذخیره شد"),
                                QColor::fromRgba(AppTheme::Success));
                // Warnings are queued after the success snack, so they appear once it ends.
                self->showWarnings(saved->warnings);
            }
            self->reload();
        });
    };
    if (!letterId) {
        showForm(std::nullopt);
        return;
    }
    const qint64 id = *letterId;
    // The lookup runs on the database thread. The context object makes the continuation run on
    // this widget's thread, and drops it if the widget is destroyed first.
    ArchiveDb::run([root, id](ArchiveDatabase &db) { return db.letters().getById(root, id); })
        .then(this,
              [this, showForm](const std::optional<LetterRecord> &record) {
                  // The letter is gone from the index: the row the user clicked is stale, so the
                  // page reloads after the red snack.
                  if (!record) {
                      showSnack(QStringLiteral("نامه مورد نظر پیدا نشد"), QColor::fromRgba(Red));
                      reload();
                      return;
                  }
                  showForm(record);
              })
        .onFailed(this, [this](const LetterException &e) { showSnack(e.message(), QColor::fromRgba(Red)); })
        .onFailed(this, [this] { showSnack(QStringLiteral("خطا در باز کردن فرم نامه"), QColor::fromRgba(Red)); });
}

void IndicatorWidget::openView(qint64 letterId)
{
    if (!ensureArchive())
        return;
    QPointer<IndicatorWidget> self(this);
    // The dialog gets four callbacks: edit, delete, print, and opening another letter by id. Each
    // goes back through this widget's own action method behind the QPointer, so any of them
    // arriving after the widget is gone does nothing.
    auto *dialog = new LetterViewDialog(
        this, m_prefs.getArchivePath(), letterId,
        [self](const LetterRecord &r) {
            if (self)
                self->openForm(r.id);
        },
        [self](const LetterRecord &r) {
            if (self)
                self->deleteLetter(r);
        },
        [self](const LetterRecord &r) {
            if (self)
                self->print(r);
        },
        [self](qint64 id) {
            if (self)
                self->openView(id);
        });
    // WA_DeleteOnClose frees the dialog when it closes. open() shows it window-modal without
    // blocking this call.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Fetches the record and the letterhead in one database call. Incoming letters print straight away
// with default options. Outgoing ones need a saved letterhead and then the options dialog. Either
// way buildAndOpen makes the PDF and hands it to the platform opener.
void IndicatorWidget::print(const LetterRecord &letter)
{
    if (!ensureArchive())
        return;
    const QString root = m_prefs.getArchivePath();
    const qint64 id = letter.id;
    QPointer<IndicatorWidget> self(this);
    // Every print failure ends here as a 5-second error toast. The toast is shown only while the
    // widget still exists.
    const auto failed = [self](const QString &message) {
        if (self)
            showAppToast(self, message, QColor::fromRgba(ToastColor::Error), 5);
    };
    const auto buildAndOpen = [self, failed](const LetterRecord &record, const std::optional<Letterhead> &letterhead,
                                             const PrintOptions &options) {
        // The file is built on the Qt thread pool so the UI thread stays free. The continuations
        // use the widget as context, so they run back on its thread.
        QtConcurrent::run(
            [record, letterhead, options] { return LetterPrinter::buildFile(record, letterhead, options); })
            .then(self.data(),
                  [failed](const QString &path) {
                      // A false return means nothing could open the file: the PDF was built, but
                      // the user gets an error toast.
                      if (!Platform::urlOpener().openUrl(QUrl::fromLocalFile(path)))
                          failed(QStringLiteral("خطا در ساخت PDF نامه: ")
                                 + QStringLiteral("برنامه‌ای برای باز کردن PDF پیدا نشد"));
                  })
            .onFailed(self.data(), [failed](const LetterException &e) { failed(e.message()); })
            .onFailed(self.data(),
                      [failed](const QException &e) {
                          failed(QStringLiteral("خطا در ساخت PDF نامه: ") + QString::fromUtf8(e.what()));
                      })
            .onFailed(self.data(), [failed] {
                failed(QStringLiteral("خطا در ساخت PDF نامه: ") + QStringLiteral("unknown failure"));
            });
    };
    using Loaded = std::pair<std::optional<LetterRecord>, std::optional<Letterhead>>;
    // Loaded pairs the two lookups; either may be empty, and each case is handled below.
    ArchiveDb::run([root, id](ArchiveDatabase &db) {
        return Loaded{db.letters().getById(root, id), db.letters().loadLetterhead(root)};
    })
        .then(this,
              [this, self, buildAndOpen](const Loaded &loaded) {
                  const auto &[record, letterhead] = loaded;
                  if (!record) {
                      showSnack(QStringLiteral("نامه مورد نظر پیدا نشد"), QColor::fromRgba(Red));
                      return;
                  }
                  // Only outgoing letters depend on the letterhead, so the checks after this
                  // branch are skipped for the rest.
                  if (!record->isOut()) {
                      buildAndOpen(*record, letterhead, PrintOptions{});
                      return;
                  }
                  // An outgoing letter without a letterhead gets a warning toast and is not
                  // printed.
                  if (!letterhead) {
                      showAppToast(this, QStringLiteral("برای چاپ نامه صادره ابتدا «تنظیمات سربرگ» را کامل کنید"),
                                   QColor::fromRgba(ToastColor::Warning));
                      return;
                  }
                  // Copies are taken so the options dialog's callback owns the data after this
                  // continuation has returned.
                  const LetterRecord r = *record;
                  const Letterhead lh = *letterhead;
                  // The two flags tell the dialog whether the letter has a subject and related
                  // letters to offer.
                  PrintOptionsDialog::ask(this, !r.subject.isEmpty(), !r.related.isEmpty(),
                                          [self, buildAndOpen, r, lh](std::optional<PrintOptions> options) {
                                              // A nullopt means the dialog was cancelled: nothing
                                              // is built.
                                              if (self && options)
                                                  buildAndOpen(r, lh, *options);
                                          });
              })
        .onFailed(this, [failed](const LetterException &e) { failed(e.message()); })
        .onFailed(this, [failed](const QException &e) {
            failed(QStringLiteral("خطا در ساخت PDF نامه: ") + QString::fromUtf8(e.what()));
        });
}

void IndicatorWidget::deleteLetter(const LetterRecord &letter)
{
    // The whole confirmation text goes through enToFa, so the letter number shows Persian digits.
    const QString text = enToFa(
        QStringLiteral("نامه ") + letterKindLabel(letter.kind) + QStringLiteral(" شماره ") + letter.number
        + QStringLiteral(
            " و همه پیوست‌های آن برای همیشه حذف می‌شود. این کار قابل بازگشت نیست. ادامه می‌دهید؟"));
    QPointer<IndicatorWidget> self(this);
    ConfirmAlert::ask(
        this, QStringLiteral("حذف نامه"), text, QStringLiteral("حذف"), [self, letter](std::optional<bool> yes) {
            // A dismissed dialog gives nullopt, which value_or treats as a no.
            if (!self || !yes.value_or(false))
                return;
            // The root is read when the user confirms, not when the dialog opened.
            const QString root = self->m_prefs.getArchivePath();
            const qint64 id = letter.id;
            const QString number = letter.number;
            // The store returns the warnings of a deletion that succeeded. They are queued behind
            // the success snack, and the page then reloads.
            ArchiveDb::run([root, id](ArchiveDatabase &db) { return db.letters().deleteLetter(root, id); })
                .then(self.data(),
                      [self, number](const QStringList &warnings) {
                          self->showSnack(QStringLiteral("نامه شماره ") + number + QStringLiteral(" حذف شد"),
                                          QColor::fromRgba(AppTheme::Success));
                          self->showWarnings(warnings);
                          self->reload();
                      })
                .onFailed(self.data(),
                          [self](const LetterException &e) {
                              // The page reloads after a failure too, so it matches what the index
                              // now holds.
                              self->showSnack(e.message(), QColor::fromRgba(Red));
                              self->reload();
                          })
                .onFailed(self.data(), [self](const QException &e) {
                    self->showSnack(QStringLiteral("خطا در حذف نامه: ") + QString::fromUtf8(e.what()),
                                    QColor::fromRgba(Red));
                    self->reload();
                });
        });
}

void IndicatorWidget::openLetterhead()
{
    if (!ensureArchive())
        return;
    QPointer<IndicatorWidget> self(this);
    // The callback gets the save's warnings, or nullopt on cancel. A save clears the
    // missing-letterhead flag and renders before the snack appears.
    LetterheadDialog::ask(this, m_prefs.getArchivePath(), [self](std::optional<QStringList> warnings) {
        if (!self || !warnings)
            return;
        self->m_letterheadMissing = false;
        self->render();
        self->showSnack(QStringLiteral("تنظیمات سربرگ ذخیره شد"), QColor::fromRgba(AppTheme::Success));
        self->showWarnings(*warnings);
    });
}

void IndicatorWidget::openManager()
{
    if (!ensureArchive())
        return;
    QPointer<IndicatorWidget> self(this);
    // The menu resolves to the chosen action, or nullopt when dismissed. The root is read once
    // here and passed to whichever dialog the action opens.
    ArchiveManagerUi::instance().showMenu(this).then(this, [self](std::optional<ArchiveMenuAction> action) {
        if (!self || !action)
            return;
        const QString root = self->m_prefs.getArchivePath();
        switch (*action) {
        case ArchiveMenuAction::sync:
            // Sync and rebuild both go through syncWithDisk, which reloads the page when done.
            self->syncWithDisk(false);
            break;
        case ArchiveMenuAction::rebuild:
            self->syncWithDisk(true);
            break;
        case ArchiveMenuAction::backup:
            ArchiveManagerUi::instance().showBackup(self, root);
            break;
        case ArchiveMenuAction::importBackup:
            // Imported letters join the register.
            ArchiveManagerUi::instance().showImport(self, root).then(self, [self] {
                if (self)
                    self->reload();
            });
            break;
        case ArchiveMenuAction::deleteMonth:
            // The month's letters are gone: the register starts again from its first page.
            ArchiveManagerUi::instance().showMonthDelete(self, root).then(self, [self](bool deleted) {
                if (self && deleted) {
                    self->m_page = 1;
                    self->reload();
                }
            });
            break;
        }
    });
}

// An invalid path returns an already finished future, with no snack. Otherwise the returned future
// is driven by a shared QPromise that finishes only after the reload that follows the reconcile. A
// caller awaiting it therefore sees the refreshed page, not just the end of the disk scan.
QFuture<void> IndicatorWidget::syncWithDisk(bool full)
{
    const QString root = m_prefs.getArchivePath();
    if (!ArchiveCollector::isPathValid(root))
        return QtFuture::makeReadyFuture();
    QPointer<IndicatorWidget> self(this);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // finish serves both success and failure; a failure passes nullopt. The shared_ptr keeps the
    // promise alive inside every lambda holding it. If the widget is gone, the promise is finished
    // at once, so the returned future still completes.
    const auto finish = [self, promise](const ArchiveService::Result &result) {
        if (self) {
            // The counts snack appears only for a present, successful result. Both numbers are
            // shown with Persian digits, e.g. counts of 3 restored and 1 removed fill the two
            // places in the text.
            if (result && result->success)
                self->showSnack(enToFa(QString::number(result->count(QStringLiteral("restoredLetters"))))
                                + QStringLiteral(" نامه بازیابی و ")
                                + enToFa(QString::number(result->count(QStringLiteral("removed"))))
                                + QStringLiteral(" مورد پاک‌سازی شد"));
            // The promise finishes after the reload's future completes, not when the reconcile
            // does.
            self->reload().then([promise] { promise->finish(); });
        } else {
            promise->finish();
        }
    };
    ArchiveService::instance().reconcile(this, root, full).then(this, finish).onFailed(this, [finish] {
        finish(std::nullopt);
    });
    return done;
}

} // namespace velunor
