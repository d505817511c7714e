#pragma once

#include <memory>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include "core_archive/archive_task_protocol.h"
#include "core_archive/archive_tasks.h"

namespace velunor {

class WorkerProcess;

// One run of an archive task in velunor-worker, seen from the program: progress
// reports as they arrive (nothing is kept for late listeners), one result that
// completes exactly once and never with an error, and cancel, which kills the
// worker at once. A worker that ends without answering gives a failed result.
class TaskHandle : public QObject {
    Q_OBJECT
public:
    ~TaskHandle() override;

    QFuture<TaskResult> result() const { return m_promise.future(); }
    bool hasEnded() const { return m_ended; }
    // Whether the worker process is still there (a kill takes effect a moment later).
    bool isWorkerRunning() const;
    // Kills the worker without notice; the result is the cancelled one unless
    // the run ended before. Later calls change nothing.
    void cancel();

    static QString noAnswerMessage();

signals:
    void progress(const velunor::TaskProgress &report);
    void ended(const velunor::TaskResult &result);

private:
    friend struct ArchiveTasksAccess;
    TaskHandle(const QString &action, const OrderedJson &params);

    void onLine(const QByteArray &line);
    void finish(const TaskResult &result);

    WorkerProcess *m_worker;
    mutable QPromise<TaskResult> m_promise;
    bool m_ended = false;
};

namespace ArchiveTasks {

// Starts the action in a worker of its own and returns at once; the worker starts
// asynchronously. The handle lives on the calling thread; destroying it kills a
// worker still running.
std::shared_ptr<TaskHandle> run(const QString &action, const OrderedJson &params);

} // namespace ArchiveTasks

} // namespace velunor
