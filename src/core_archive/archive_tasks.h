#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "core_archive/ordered_json.h"

class QWidget;

namespace velunor {

class ArchiveDatabase;
struct JalaliRange;

// The answer of a background archive task. Counters in `data` may be missing;
// a missing counter reads as 0.
struct TaskResult {
    bool success = false;
    bool cancelled = false;
    std::optional<QString> error;
    QVariantMap data;

    qint64 count(const QString &key) const;
    bool flag(const QString &key) const;

    static TaskResult failure(const QString &error);
    // Always the same: not a success, cancelled, no error, no data.
    static TaskResult cancelledResult();
};

// What runs one archive task: the worker's action and params, and what its
// progress dialog says and offers.
struct TaskRequest {
    QString action;
    OrderedJson params;
    QString title;
    bool cancellable = false;

    // The root the interface's index goes back to once the task is over: the
    // task's archivePath, except after a move that did not succeed, where the
    // archive is still at the old root.
    QString reopenRoot(bool succeeded) const;
};

// The requests of the maintenance operations (params keys in the order the worker expects).
namespace ArchiveRequests {
TaskRequest reconcile(const QString &root, bool full);
TaskRequest migrate(const QString &root);
TaskRequest repairDates(const QString &root);
TaskRequest moveArchive(const QString &fromRoot, const QString &toRoot);
// No kinds: the task's default (PDFs and videos).
TaskRequest deleteMonth(const QString &root, int monthKey, const std::optional<QStringList> &kinds);
TaskRequest importBackup(const QString &root, const QString &backupPath);
// mode "full" or "range"; the range's ends go as day keys (yyyymmdd), null without one.
TaskRequest backup(const QString &root, const QString &outputPath, const QString &mode,
                   const std::optional<JalaliRange> &range);
} // namespace ArchiveRequests

// The long archive operations. Each task shows its own modal progress dialog
// over `context`, closes the interface's index connection while it runs and
// reopens it afterwards (TaskRequest::reopenRoot). A task's future holds its
// result, or nothing when the dialog closed without one; a failed task is a
// result with success false, never an exception.
class ArchiveService {
public:
    using Result = std::optional<TaskResult>;

    virtual ~ArchiveService() = default;

    // Whether the root still has the older flat layout; opens the index on the
    // database thread and shows nothing. False on any failure.
    virtual QFuture<bool> needsMigration(const QString &root) = 0;
    virtual QFuture<Result> migrate(QWidget *context, const QString &root) = 0;
    virtual QFuture<Result> repairDates(QWidget *context, const QString &root) = 0;
    virtual QFuture<Result> reconcile(QWidget *context, const QString &root, bool full) = 0;
    virtual QFuture<Result> moveArchive(QWidget *context, const QString &fromRoot, const QString &toFolder) = 0;
    virtual QFuture<Result> deleteMonth(QWidget *context, const QString &root, int monthKey,
                                        const std::optional<QStringList> &kinds)
        = 0;
    virtual QFuture<Result> importBackup(QWidget *context, const QString &root, const QString &backupPath) = 0;
    virtual QFuture<Result> backup(QWidget *context, const QString &root, const QString &outputPath,
                                   const QString &mode, const std::optional<JalaliRange> &range)
        = 0;

    // The process-wide service. The program installs the one that runs tasks in
    // velunor-worker behind the progress dialog; without it (a program part with
    // no interface) every task answers UnavailableArchiveService's failure. Tests
    // install a fake.
    static ArchiveService &instance();
    static void setInstance(std::shared_ptr<ArchiveService> service); // nullptr: back to the default
};

// The service where no task can run: the migration test is real, while every
// task answers at once with a failed result saying that it is not available.
class UnavailableArchiveService : public ArchiveService {
public:
    static QString unavailableMessage();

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
};

// The older flat layout test, for the database thread's index: false for an
// empty root, an index already migrated or any failure; otherwise whether the
// root directly holds a .pdf or .mp4 file or an old index file (links not followed).
bool rootNeedsMigration(ArchiveDatabase &db, const QString &root);
bool hasLegacyContent(const QString &root);

} // namespace velunor
