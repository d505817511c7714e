#pragma once

#include "core_archive/archive_tasks.h"

namespace velunor {

class ArchiveProgressDialog;

// The program's ArchiveService: each operation runs its task in velunor-worker
// behind the modal progress dialog. While the task runs the interface's index is
// closed and the database thread holds other work back (ArchiveDb::holdForTask);
// when it ends the index is reopened on the request's reopen root.
class WorkerArchiveService : public ArchiveService {
public:
    QFuture<bool> needsMigration(const QString &root) override;
    QFuture<Result> migrate(QWidget *context, const QString &root) override;
    QFuture<Result> repairDates(QWidget *context, const QString &root) override;
    QFuture<Result> reconcile(QWidget *context, const QString &root, bool full) override;
    QFuture<Result> moveArchive(QWidget *context, const QString &fromRoot, const QString &toFolder) override;
    QFuture<Result> deleteMonth(QWidget *context, const QString &root, int monthKey,
                                const std::optional<QStringList> &kinds) override;
    QFuture<Result> importBackup(QWidget *context, const QString &root, const QString &backupPath) override;
    QFuture<Result> backup(QWidget *context, const QString &root, const QString &outputPath, const QString &mode,
                           const std::optional<JalaliRange> &range) override;

    // Frees the index, starts the task, shows the dialog over `context` until the
    // task ends, reopens the index and answers the result; nothing when the
    // dialog went away before the result (the index is still reopened only once
    // the worker has ended).
    static QFuture<Result> runWithDialog(QWidget *context, const TaskRequest &request);

    // The dialog of the task now running, if any (tests drive it).
    static ArchiveProgressDialog *currentDialog();
};

} // namespace velunor
