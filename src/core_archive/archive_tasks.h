#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QString>
#include <QVariantMap>

class QWidget;

namespace velunor {

class ArchiveDatabase;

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
};

// The long archive operations. Each task shows its own modal progress dialog
// over `context`, closes the interface's index connection while it runs and
// reopens it on the task's `archivePath` afterwards (for a move: the
// destination), whatever the outcome. A task's future holds its result, or
// nothing when the dialog closed without one.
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

    // The process-wide service; the default until the task runner is installed
    // is an UnavailableArchiveService. Tests install a fake.
    static ArchiveService &instance();
    static void setInstance(std::shared_ptr<ArchiveService> service); // nullptr: back to the default
};

// The service of this build: the migration test is real, while every task
// answers at once with a failed result saying that it is not available yet.
class UnavailableArchiveService : public ArchiveService {
public:
    static QString unavailableMessage();

    QFuture<bool> needsMigration(const QString &root) override;
    QFuture<Result> migrate(QWidget *context, const QString &root) override;
    QFuture<Result> repairDates(QWidget *context, const QString &root) override;
    QFuture<Result> reconcile(QWidget *context, const QString &root, bool full) override;
    QFuture<Result> moveArchive(QWidget *context, const QString &fromRoot, const QString &toFolder) override;
};

// The older flat layout test, for the database thread's index: false for an
// empty root, an index already migrated or any failure; otherwise whether the
// root directly holds a .pdf or .mp4 file or an old index file.
bool rootNeedsMigration(ArchiveDatabase &db, const QString &root);

} // namespace velunor
