/*
 * Stands in for ArchiveService in dialog tests. Each public task method records a Call with its
 * arguments. task() then looks up the action's outcome in `outcomes`, using Success when none is
 * set, and runs a job through ArchiveDb::run that closes and reopens the index before answering.
 * Tests read `calls` or actions() afterwards to see what a dialog asked for and in which order.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "core_archive/archive_database.h"
#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_tasks.h"

namespace velunor::test {

// Answers as the task runner would, without a worker: each task closes the
// interface's index, answers its scripted result and reopens the index on the
// task's archivePath (for a move: the destination), whatever the outcome.
// Header only, so a test that uses it links velunor_core_archive itself.
class FakeArchiveService : public ArchiveService {
public:
    // One recorded request. Fields that an action doesn't use keep their defaults.
    struct Call {
        QString action; // "migrate", "repairDates", "reconcile", "move", "deleteMonth", "import", "backup"
        QString root; // archivePath of the task
        bool full = false;
        QString fromRoot;
        int monthKey = 0;
        std::optional<QStringList> kinds;
        QString path; // backupPath of an import, outputPath of a backup
        QString mode;
        std::optional<JalaliRange> range;
    };

    // Nothing leaves the Result default-constructed. Throws makes the job throw an ArchiveError
    // after reopening the index.
    enum class Outcome { Success, Failure, Nothing, Throws };

    // needsMigration returns this value as it is, for any root.
    bool migrationNeeded = false;
    QList<Call> calls;
    QStringList needsMigrationAsked;
    // Per action; a missing one answers success with `data`.
    QHash<QString, Outcome> outcomes;
    QHash<QString, QVariantMap> data;
    QString error = QStringLiteral("خطای آزمایشی");

    // "reconcile:full", "reconcile", "migrate"...
    QStringList actions() const
    {
        QStringList out;
        for (const Call &call : calls)
            out.append(call.action == QLatin1String("reconcile") && call.full ? QStringLiteral("reconcile:full")
                                                                              : call.action);
        return out;
    }

    // Records each root asked about and answers at once with a ready future.
    QFuture<bool> needsMigration(const QString &root) override
    {
        needsMigrationAsked.append(root);
        return QtFuture::makeReadyFuture(migrationNeeded);
    }
    QFuture<Result> migrate(QWidget *, const QString &root) override
    {
        return task(make(QStringLiteral("migrate"), root));
    }
    QFuture<Result> repairDates(QWidget *, const QString &root) override
    {
        return task(make(QStringLiteral("repairDates"), root));
    }
    QFuture<Result> reconcile(QWidget *, const QString &root, bool full) override
    {
        Call call = make(QStringLiteral("reconcile"), root);
        call.full = full;
        return task(call);
    }
    QFuture<Result> moveArchive(QWidget *, const QString &fromRoot, const QString &toFolder) override
    {
        // A move's root is the destination folder, so the index is reopened there.
        Call call = make(QStringLiteral("move"), toFolder);
        call.fromRoot = fromRoot;
        return task(call);
    }
    QFuture<Result> deleteMonth(QWidget *, const QString &root, int monthKey,
                                const std::optional<QStringList> &kinds) override
    {
        Call call = make(QStringLiteral("deleteMonth"), root);
        call.monthKey = monthKey;
        call.kinds = kinds;
        return task(call);
    }
    QFuture<Result> importBackup(QWidget *, const QString &root, const QString &backupPath) override
    {
        Call call = make(QStringLiteral("import"), root);
        call.path = backupPath;
        return task(call);
    }
    QFuture<Result> backup(QWidget *, const QString &root, const QString &outputPath, const QString &mode,
                           const std::optional<JalaliRange> &range) override
    {
        Call call = make(QStringLiteral("backup"), root);
        call.path = outputPath;
        call.mode = mode;
        call.range = range;
        return task(call);
    }

private:
    static Call make(const QString &action, const QString &root)
    {
        Call call;
        call.action = action;
        call.root = root;
        return call;
    }

    // The result is built before the job runs, and it is captured by value together with the root
    // and the message. Later changes to `outcomes` or `error` therefore don't change a task that
    // is already queued.
    QFuture<Result> task(const Call &call)
    {
        calls.append(call);
        const Outcome outcome = outcomes.value(call.action, Outcome::Success);
        Result result;
        if (outcome == Outcome::Success) {
            TaskResult ok;
            ok.success = true;
            ok.data = data.value(call.action);
            result = ok;
        } else if (outcome == Outcome::Failure) {
            result = TaskResult::failure(error);
        }
        const QString reopenOn = call.root;
        const QString message = error;
        return ArchiveDb::run([outcome, result, reopenOn, message](ArchiveDatabase &db) -> Result {
            db.close();
            // Reopening errors are swallowed, so the future carries the scripted outcome. An empty
            // root leaves the index closed.
            try {
                if (!reopenOn.isEmpty())
                    db.initialize(reopenOn);
            } catch (...) {
            }
            // Thrown after the reopen, so the index is reopened even for a task that throws.
            if (outcome == Outcome::Throws)
                throw ArchiveError(ArchiveError::Kind::File, message);
            return result;
        });
    }
};

} // namespace velunor::test
