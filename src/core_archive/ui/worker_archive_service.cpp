/*
 * Runs each archive operation as a worker task behind a progress dialog, through three
 * asynchronous steps on the application's thread. It first holds the database for the task, then
 * runs the task while the dialog follows its progress, then releases the database with the
 * request's reopen root and answers. needsMigration alone skips this and runs a query on the
 * database thread.
 */
#include "core_archive/ui/worker_archive_service.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_task_runner.h"
#include "core_archive/ui/archive_progress_dialog.h"

namespace velunor {

namespace {

// A QPointer clears itself when its dialog is deleted, so currentDialog returns null once that
// dialog has closed.
QPointer<ArchiveProgressDialog> g_current;

} // namespace

ArchiveProgressDialog *WorkerArchiveService::currentDialog() { return g_current.data(); }

QFuture<ArchiveService::Result> WorkerArchiveService::runWithDialog(QWidget *context, const TaskRequest &request)
{
    // The promise is shared because every nested continuation keeps a copy. It is started at once,
    // so the returned future is already running while the hold is pending.
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> answer = promise->future();
    QPointer<QWidget> owner(context);
    // Tells "no context given" apart from "context deleted while waiting". In the first case a
    // parentless dialog is shown; in the second no dialog is shown, but the task still runs.
    const bool hadContext = context != nullptr;

    ArchiveDb::holdForTask().then(QCoreApplication::instance(), [promise, owner, hadContext, request](QFuture<void>) {
        std::shared_ptr<TaskHandle> handle = ArchiveTasks::run(request.action, request.params);
        QPointer<ArchiveProgressDialog> dialog;
        if (!hadContext || owner) {
            dialog = new ArchiveProgressDialog(owner.data(), request.title, request.cancellable);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(handle.get(), &TaskHandle::progress, dialog, &ArchiveProgressDialog::showProgress);
            QObject::connect(dialog, &ArchiveProgressDialog::cancelRequested, handle.get(), &TaskHandle::cancel);
            // Each new dialog replaces the previous one here.
            g_current = dialog;
            dialog->open();
        }
        // The handle stays alive until the worker has answered or was killed,
        // even when the dialog is gone; only then may the interface reopen the index.
        handle->result().then(QCoreApplication::instance(), [promise, handle, dialog, request](TaskResult result) {
            // Stays a default-constructed Result when no dialog is left to show the outcome.
            Result shown;
            if (dialog) {
                dialog->finishWith(result);
                shown = result;
            }
            // The reopen root depends on whether the task succeeded.
            ArchiveDb::releaseAfterTask(request.reopenRoot(result.success))
                .then(QCoreApplication::instance(), [promise, shown](QFuture<void>) {
                    // The answer comes only after the release has finished, so the caller sees the
                    // index already reopened.
                    promise->addResult(shown);
                    promise->finish();
                });
        });
    });
    return answer;
}

QFuture<bool> WorkerArchiveService::needsMigration(const QString &root)
{
    return ArchiveDb::run([root](ArchiveDatabase &db) { return rootNeedsMigration(db, root); });
}

QFuture<ArchiveService::Result> WorkerArchiveService::migrate(QWidget *context, const QString &root)
{
    return runWithDialog(context, ArchiveRequests::migrate(root));
}

QFuture<ArchiveService::Result> WorkerArchiveService::repairDates(QWidget *context, const QString &root)
{
    return runWithDialog(context, ArchiveRequests::repairDates(root));
}

QFuture<ArchiveService::Result> WorkerArchiveService::reconcile(QWidget *context, const QString &root, bool full)
{
    return runWithDialog(context, ArchiveRequests::reconcile(root, full));
}

QFuture<ArchiveService::Result> WorkerArchiveService::moveArchive(QWidget *context, const QString &fromRoot,
                                                                  const QString &toFolder)
{
    return runWithDialog(context, ArchiveRequests::moveArchive(fromRoot, toFolder));
}

QFuture<ArchiveService::Result> WorkerArchiveService::deleteMonth(QWidget *context, const QString &root, int monthKey,
                                                                  const std::optional<QStringList> &kinds)
{
    return runWithDialog(context, ArchiveRequests::deleteMonth(root, monthKey, kinds));
}

QFuture<ArchiveService::Result> WorkerArchiveService::importBackup(QWidget *context, const QString &root,
                                                                   const QString &backupPath)
{
    return runWithDialog(context, ArchiveRequests::importBackup(root, backupPath));
}

QFuture<ArchiveService::Result> WorkerArchiveService::backup(QWidget *context, const QString &root,
                                                             const QString &outputPath, const QString &mode,
                                                             const std::optional<JalaliRange> &range)
{
    return runWithDialog(context, ArchiveRequests::backup(root, outputPath, mode, range));
}

} // namespace velunor
