#pragma once

#include <exception>
#include <memory>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <type_traits>
#include <utility>

#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/local_time.h"

namespace velunor {

// The program's database thread: one long-lived thread that owns the
// interface's index connection (an ArchiveDatabase made on that thread and
// ended with it), so the connection and its uid state never change thread.
// Pages post work here, receive the connection, and continue with .then(this, ...).
class ArchiveDb final {
public:
    ArchiveDb() = delete;

    // One thread that never expires; owned by the application object.
    static QThreadPool &pool();

    // While an archive task's worker owns the index, the interface's connection
    // stays closed and work posted here waits until the task is over (page loads
    // wait instead of opening the index beside the worker). `holdForTask` closes
    // the connection after the work already queued; `releaseAfterTask` lets the
    // waiting work go on and reopens the index on `root` (when not empty),
    // ignoring a failure. Both futures finish on the database thread.
    static QFuture<void> holdForTask();
    static QFuture<void> releaseAfterTask(const QString &root);
    static bool isHeldForTask();

    // Runs `work(ArchiveDatabase &)` on the database thread. Exceptions reach
    // the future as ArchiveError (others are wrapped into one). The future is
    // fed by a promise, not by QtConcurrent, so a thread that waits on it can
    // never steal the work and run it against a connection of its own.
    template<typename Work>
    static auto run(Work work) -> QFuture<std::invoke_result_t<Work &, ArchiveDatabase &>>
    {
        using Result = std::invoke_result_t<Work &, ArchiveDatabase &>;
        auto promise = std::make_shared<QPromise<Result>>();
        auto task = std::make_shared<Work>(std::move(work));
        QFuture<Result> future = promise->future();
        promise->start();
        pool().start([promise, task]() {
            waitWhileHeld();
            try {
                if constexpr (std::is_void_v<Result>)
                    (*task)(database());
                else
                    promise->addResult((*task)(database()));
            } catch (const QException &e) {
                promise->setException(e);
            } catch (const std::exception &e) {
                promise->setException(ArchiveError(ArchiveError::Kind::Database, QString::fromUtf8(e.what())));
            } catch (...) {
                promise->setException(ArchiveError(ArchiveError::Kind::Database, QStringLiteral("unknown failure")));
            }
            promise->finish();
        });
        return future;
    }

private:
    static void waitWhileHeld();
    // The database thread's connection; only work running on that thread reaches it.
    static ArchiveDatabase &database();
};

} // namespace velunor
