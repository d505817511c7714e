/*
 * Runs the main window's archive-folder flows: the mandatory choice on first show, moving the
 * archive to a newly picked folder, and opening the stored folder in the system's file browser.
 * Each flow is a chain of QFuture continuations tied to this object. After every wait, each step
 * checks the QPointer to the window and ends early once the window is gone. prepareArchive takes
 * the stored path or asks through PickArchiveDialog, saves a new choice and then runs the start-up
 * checks. changeArchivePath validates the pick, asks ArchiveService to move the files, puts the
 * index back or flags it for rebuild as the result requires, and ends in adopt. adopt saves the
 * path, reopens the index and reruns the checks. Index work goes through ArchiveDb::run, and most
 * failures are logged or shown instead of being passed to the caller.
 */
#include "core_archive/ui/archive_folder_choice.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include "core/public.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_tasks.h"
#include "core_archive/ui/archive_message_dialog.h"
#include "core_archive/ui/archive_startup_dialogs.h"
#include "platform/folder_picker.h"
#include "platform/one_shot_answer.h"
#include "platform/platform.h"
#include "platform/url_opener.h"

namespace velunor {

namespace {

// Shared by the advice line and the error box of PickArchiveDialog; the error box's translucent
// background repeats the same 211, 47, 47 components at a low alpha.
constexpr QRgb kRed = 0xFFD32F2F;

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// A preference read that throws is logged and turned into an empty path. Callers then treat it
// like "no folder stored": isPathValid rejects it, and openArchiveFolder returns early on it.
QString storedArchivePath(const SharedPreferencesManager &prefs)
{
    try {
        return prefs.getArchivePath();
    } catch (const std::exception &e) {
        qWarning().noquote() << "archive_path cannot be read:" << errorText(e);
        return {};
    }
}

// Closes the interface's index and opens it on `root`; failures are left silent.
QFuture<void> reopenIndex(const QString &root)
{
    // Close and initialize sit in separate try blocks. A failing close is swallowed so that
    // opening on `root` is still attempted. The returned future completes whether or not either
    // step succeeded.
    return ArchiveDb::run([root](ArchiveDatabase &db) {
        try {
            db.close();
        } catch (...) {
        }
        try {
            db.initialize(root);
        } catch (const std::exception &e) {
            qWarning().noquote() << "archive index not reopened:" << errorText(e);
        }
    });
}

// Builds the failure text when moveArchive's future throws, so that case reaches the same failure
// branch as a reported failure.
QString archiveError(const std::exception &e) { return errorText(e); }

} // namespace

ArchiveFolderChoice::ArchiveFolderChoice(QWidget *window, SharedPreferencesManager &prefs,
                                         std::function<void()> reloadArchivePages)
    : QObject(window)
    , m_window(window)
    , m_prefs(prefs)
    , m_reloadArchivePages(std::move(reloadArchivePages))
{
}

// Static so PickArchiveDialog::choose can show the same text as changeArchivePath for the same
// rejection.
QString ArchiveFolderChoice::driveRootError()
{
    return QStringLiteral("انتخاب ریشه درایو مجاز نیست. لطفاً یک فولدر داخل درایو بسازید یا انتخاب کنید.");
}

QString ArchiveFolderChoice::unacceptableError()
{
    return QStringLiteral("فولدر انتخابی باید خالی باشد یا یک بایگانی موجود باشد.");
}

QString ArchiveFolderChoice::insideCurrentError()
{
    return QStringLiteral("مسیر جدید نمی‌تواند داخل مسیر قبلی باشد");
}

// Both counts and the joining words pass through enToFa as one string. For example, moved 12 and
// skipped 3 yield a single sentence containing 12 and then 3.
QString ArchiveFolderChoice::movedText(qint64 moved, qint64 skipped)
{
    return enToFa(QString::number(moved) + QStringLiteral(" فایل منتقل شد، ") + QString::number(skipped)
                  + QStringLiteral(" فایل تکراری بود"));
}

// Does nothing once the window is gone. The box opens without blocking, has only one button (the
// first label is left empty), and deletes itself when closed.
void ArchiveFolderChoice::showError(const QString &title, const QString &text)
{
    if (!windowOpen())
        return;
    auto *box = new ArchiveMessageDialog(m_window, title);
    box->setObjectName(QStringLiteral("archiveFolderError"));
    box->addLine(text);
    box->addButtons(QString(), QStringLiteral("باشه"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ArchiveFolderChoice::showSuccess(const QString &text)
{
    if (windowOpen())
        SnackBar::show(m_window, text, QColor::fromRgba(AppTheme::Success));
}

// No window means no dialog: the future is ready at once and holds no folder.
QFuture<std::optional<QString>> ArchiveFolderChoice::showPickArchiveDialog()
{
    if (!windowOpen())
        return QtFuture::makeReadyFuture(std::optional<QString>());
    const OneShotAnswer<std::optional<QString>> oneShot;
    QFuture<std::optional<QString>> future = oneShot.future();
    const auto answer = oneShot.answerer();
    auto *dialog = new PickArchiveDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // On finish the answer is the accepted folder, which stays empty unless choose accepted one.
    connect(dialog, &QDialog::finished, dialog, [dialog, answer](int) { answer(dialog->acceptedFolder()); });
    // The window closing takes the dialog with it: no folder then.
    connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    // open() returns at once; the caller gets the folder only through the returned future.
    dialog->open();
    return future;
}

QFuture<bool> ArchiveFolderChoice::prepareArchive()
{
    // The promise lives in a shared_ptr so every copied lambda below can finish the same future,
    // however late its continuation runs.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    const auto answer = [promise](bool load) {
        promise->addResult(load);
        promise->finish();
    };
    // Runs the start-up checks on `folder`, then answers whether the window is still open. So true
    // means the pages should load, and false means the window went away during the checks.
    const auto check = [this, answer](const QString &folder) {
        if (!windowOpen())
            return answer(false);
        runStartupChecks(folder).then(this, [this, answer](QFuture<void>) { answer(windowOpen()); });
    };

    const QString stored = storedArchivePath(m_prefs);
    // A stored path that is still a valid archive skips the dialog entirely.
    if (ArchiveCollector::isPathValid(stored)) {
        check(stored);
        return future;
    }
    showPickArchiveDialog().then(this, [this, answer, check](std::optional<QString> folder) {
        // No folder (the window closed under the dialog) means no load.
        if (!folder || folder->isEmpty())
            return answer(false);
        const QString chosen = *folder;
        // The choice is saved before the checks run. A failed save is only logged, and the checks
        // still run on `chosen`, so this session uses the folder even if the next start asks
        // again.
        m_prefs.setArchivePath(chosen).then(this, [check, chosen](QFuture<void> saved) {
            try {
                saved.waitForFinished();
            } catch (const std::exception &e) {
                qWarning().noquote() << "archive_path not saved:" << errorText(e);
            }
            check(chosen);
        });
    });
    return future;
}

// Wraps ArchiveStartup::run so that its exceptions are logged here and the returned future always
// completes normally.
QFuture<void> ArchiveFolderChoice::runStartupChecks(const QString &folder)
{
    QPointer<QWidget> window = m_window;
    // The reload goes through a QPointer copy, so a check that reports a change after the window
    // is gone reloads nothing.
    const auto onChanged = [this, window] {
        if (window && m_reloadArchivePages)
            m_reloadArchivePages();
    };
    const auto snack = [this](const QString &text) { showSuccess(text); };
    // Success messages from the checks reach the user through showSuccess, which stays silent once
    // the window is gone.
    return ArchiveStartup::run(std::make_shared<WidgetStartupSurface>(m_window, snack), folder, onChanged, m_prefs)
        .then(this, [](QFuture<void> checks) {
            try {
                checks.waitForFinished();
            } catch (const std::exception &e) {
                qWarning().noquote() << "archive start-up checks failed:" << errorText(e);
            }
        });
}

// Steps in order: pick a folder, reject drive roots and unacceptable folders, ignore the current
// folder, adopt directly when nothing valid is stored, refuse a folder inside the current one,
// then move and adopt. Every branch calls `done`, so the returned future finishes on each path.
QFuture<void> ArchiveFolderChoice::changeArchivePath()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    const auto done = [promise] { promise->finish(); };

    FolderPicker::instance()
        .pickFolder(m_window, QStringLiteral("انتخاب محل بایگانی جدید"))
        .then(this, [this, done](std::optional<QString> picked) {
            // A cancelled picker ends the flow silently.
            if (!picked || picked->isEmpty())
                return done();
            const QString folder = *picked;
            if (ArchiveCollector::isDriveRoot(folder)) {
                showError(QStringLiteral("خطا"), driveRootError());
                return done();
            }
            if (!ArchiveCollector::isFolderAcceptable(folder)) {
                showError(QStringLiteral("خطا"), unacceptableError());
                return done();
            }
            const QString current = storedArchivePath(m_prefs);
            // Picking the folder already in use changes nothing, and no message is shown.
            if (ArchivePaths::isSameFolder(folder, current) || !windowOpen())
                return done();

            // Shared ending for every path that takes the new folder: adopt, then finish once
            // adopt's own chain is over.
            const auto adoptFolder = [this, folder, done] {
                adopt(folder).then(this, [done](QFuture<void>) { done(); });
            };
            // When no valid archive is stored there is nothing to move, so the new folder is taken
            // as it is.
            if (current.isEmpty() || !ArchiveCollector::isPathValid(current))
                return adoptFolder();
            // Refused before any task runs, so no stray index appears inside the archive.
            if (ArchivePaths::isInsideFolder(current, folder)) {
                showError(QStringLiteral("خطا"), insideCurrentError());
                return done();
            }

            ArchiveService::instance()
                .moveArchive(m_window, current, folder)
                .then(this, [this, folder, current, done, adoptFolder](QFuture<ArchiveService::Result> task) {
                    // An exception from the task becomes an ordinary failure result, so it reaches
                    // the reopen-and-report branch below.
                    ArchiveService::Result result;
                    try {
                        result = task.result();
                    } catch (const std::exception &e) {
                        result = TaskResult::failure(archiveError(e));
                    }
                    // A real failure, as opposed to a user cancel, puts the index back on the old
                    // folder before the error is shown. An empty or missing error text falls back
                    // to a fixed message.
                    if (result && !result->success && !result->cancelled) {
                        // The task left the index open on the destination; the
                        // archive stays where it was, so the index goes back there.
                        const QString message = result->error.value_or(QString()).isEmpty()
                            ? QStringLiteral("انتقال فایل‌ها ناموفق بود")
                            : *result->error;
                        reopenIndex(current).then(this, [this, message, done](QFuture<void>) {
                            showError(QStringLiteral("خطا در انتقال"), message);
                            done();
                        });
                        return;
                    }
                    // A missing result or a cancelled move still ends in adopting the new folder.
                    if (!result || !result->success)
                        return adoptFolder();
                    if (!windowOpen())
                        return done();

                    // The counts are read from the keys the move task reports; the success snack
                    // is built from them.
                    const QString text = movedText(result->count(QStringLiteral("moved")),
                                                   result->count(QStringLiteral("skipped")));
                    // Announcing waits until any index rebuild request has been written, and
                    // checks the window again because that wait can outlast it.
                    const auto announce = [this, text, adoptFolder, done] {
                        if (!windowOpen())
                            return done();
                        showSuccess(text);
                        adoptFolder();
                    };
                    // Without a conflicting index at the destination, the flow goes straight to
                    // the success message and adoption.
                    if (!result->flag(QStringLiteral("conflictDb")))
                        return announce();
                    // The destination had an index of its own: the moved one was
                    // set aside, so this one is rebuilt from the files on the next checks.
                    ArchiveDb::run([folder](ArchiveDatabase &db) {
                        // The flag is set on the index opened at the new folder; a failure here is
                        // logged and the flow still announces and adopts.
                        try {
                            db.close();
                            db.initialize(folder);
                            db.setMeta(QStringLiteral("needs_rebuild"), QStringLiteral("true"));
                        } catch (const std::exception &e) {
                            qWarning().noquote() << "rebuild of the moved archive not requested:" << errorText(e);
                        }
                    }).then(this, [announce](QFuture<void>) { announce(); });
                });
        });
    return future;
}

// Order matters: the path is saved first, then the index is reopened on `folder`, then
// ArchiveStartup's has-run state is cleared and the checks run. The pages reload last, so they
// read the new folder only after the checks are done. A failed save is only logged.
QFuture<void> ArchiveFolderChoice::adopt(const QString &folder)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    m_prefs.setArchivePath(folder).then(this, [this, folder, promise](QFuture<void> saved) {
        try {
            saved.waitForFinished();
        } catch (const std::exception &e) {
            qWarning().noquote() << "archive_path not saved:" << errorText(e);
        }
        reopenIndex(folder).then(this, [this, folder, promise](QFuture<void>) {
            ArchiveStartup::setHasRun(false);
            if (!windowOpen())
                return promise->finish();
            // The pages still show the old folder unless the checks reloaded them; as on
            // the first show, they load once more when the checks are over.
            runStartupChecks(folder).then(this, [this, promise](QFuture<void>) {
                if (windowOpen() && m_reloadArchivePages)
                    m_reloadArchivePages();
                promise->finish();
            });
        });
    });
    return future;
}

// Nothing happens when no path is stored.
void ArchiveFolderChoice::openArchiveFolder()
{
    const QString path = storedArchivePath(m_prefs);
    if (path.isEmpty())
        return;
    // Only a folder goes to the shell: a file under that name would be run.
    if (!QFileInfo(path).isDir()) {
        qWarning().noquote() << QStringLiteral("خطا در باز کردن پوشه: ") + path;
        return;
    }
    // A failed open is only logged, with the same message as a missing folder.
    if (!Platform::urlOpener().openUrl(QUrl::fromLocalFile(path)))
        qWarning().noquote() << QStringLiteral("خطا در باز کردن پوشه: ") + path;
}

// Builds the card top to bottom: a bold title, the intro, the advice line in red, an error box
// hidden until needed, and a right-aligned filled button that starts choose. The card width is
// fixed at 480.
PickArchiveDialog::PickArchiveDialog(QWidget *parent)
    : ModalOverlayHost(parent, 14, Fixed)
{
    setObjectName(QStringLiteral("pickArchiveDialog"));
    setLayoutDirection(Qt::RightToLeft);

    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(0);

    auto *title = new QLabel(titleText(), panel());
    title->setObjectName(QStringLiteral("pickArchiveTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addSpacing(16);

    auto *intro = new QLabel(introText(), panel());
    intro->setObjectName(QStringLiteral("pickArchiveIntro"));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    QFont introFont = intro->font();
    introFont.setPixelSize(14);
    intro->setFont(introFont);
    column->addWidget(intro);
    column->addSpacing(10);

    auto *advice = new QLabel(adviceText(), panel());
    advice->setObjectName(QStringLiteral("pickArchiveAdvice"));
    advice->setTextFormat(Qt::PlainText);
    advice->setWordWrap(true);
    QFont smallFont = advice->font();
    smallFont.setPixelSize(12);
    advice->setFont(smallFont);
    advice->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(kRed).name()));
    column->addWidget(advice);

    // Hidden at first; setError shows it only while its text is non-empty.
    m_errorBox = new QLabel(panel());
    m_errorBox->setObjectName(QStringLiteral("pickArchiveError"));
    m_errorBox->setTextFormat(Qt::PlainText);
    m_errorBox->setWordWrap(true);
    m_errorBox->setFont(smallFont);
    m_errorBox->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(211, 47, 47, 20);"
                                             " border: 1px solid %1; border-radius: 8px; padding: 8px; }")
                                  .arg(QColor::fromRgba(kRed).name()));
    m_errorBox->hide();
    column->addSpacing(10);
    column->addWidget(m_errorBox);
    column->addSpacing(16);

    // The theme's filled button (the height of the other buttons), its folder icon
    // drawn in the button's white text colour so it stands out from the fill.
    QPixmap folderIcon = style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(18, 18);
    {
        // SourceIn keeps the icon's alpha and replaces its colour with white. The braces end the
        // painter before the pixmap is handed to QIcon.
        QPainter painter(&folderIcon);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(folderIcon.rect(), Qt::white);
    }
    auto *button = new QPushButton(QIcon(folderIcon), buttonText(), panel());
    button->setObjectName(QStringLiteral("pickArchiveButton"));
    button->setProperty("variant", QStringLiteral("filled"));
    button->setIconSize(QSize(18, 18));
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(button);
    column->addLayout(actions);
    connect(button, &QPushButton::clicked, this, &PickArchiveDialog::choose);
    panel()->setFixedWidth(480);
}

QString PickArchiveDialog::titleText() { return QStringLiteral("انتخاب محل بایگانی"); }

QString PickArchiveDialog::introText()
{
    return QStringLiteral(
        "برای ادامه کار، باید محل بایگانی اسناد و ویدیوها را انتخاب کنید.\n"
        "از این پس فایل‌های PDF و ویدیوها در این مسیر ذخیره خواهند شد.");
}

QString PickArchiveDialog::adviceText()
{
    return QStringLiteral(
        "پیشنهاد می‌کنم در مسیری خارج از درایو C محلی را مشخص کنید که در صورت عوض کردن ویندوز "
        "فایل هاتون از بین نره.");
}

QString PickArchiveDialog::buttonText() { return QStringLiteral("انتخاب فولدر"); }

// With reject empty, only choose can end the dialog, through done(Accepted).
void PickArchiveDialog::reject() { }

// Passing an empty text hides the box again; errorText() returns the last text set.
void PickArchiveDialog::setError(const QString &text)
{
    m_error = text;
    m_errorBox->setText(text);
    m_errorBox->setVisible(!text.isEmpty());
}

// m_picking ignores extra clicks while a picker is already open. It is reset when the answer
// arrives, so a cancelled pick allows another try and leaves any earlier error in place.
void PickArchiveDialog::choose()
{
    if (m_picking)
        return;
    m_picking = true;
    FolderPicker::instance().pickFolder(this, titleText()).then(this, [this](std::optional<QString> picked) {
        m_picking = false;
        if (!picked || picked->isEmpty())
            return;
        // These checks are the same ones changeArchivePath applies, with the same messages; a
        // rejected folder keeps the dialog open.
        if (ArchiveCollector::isDriveRoot(*picked))
            return setError(ArchiveFolderChoice::driveRootError());
        if (!ArchiveCollector::isFolderAcceptable(*picked))
            return setError(ArchiveFolderChoice::unacceptableError());
        m_accepted = *picked;
        done(QDialog::Accepted);
    });
}

} // namespace velunor
