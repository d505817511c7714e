/*
 * Runs one archive task in a worker process and turns its output lines into progress signals and a
 * single TaskResult. The constructor sends the action and params as one envelope line, and onLine
 * forwards progress and takes the done answer. Every ending path (answer, start failure, exit,
 * cancel or destruction) checks m_ended, so the promise finishes once.
 */
#include "core_archive/archive_task_runner.h"

#include <QDebug>

#include "platform/worker_process.h"

namespace velunor {

// Lets ArchiveTasks::run reach the private constructor, so handles are made only behind a
// shared_ptr.
struct ArchiveTasksAccess {
    static TaskHandle *make(const QString &action, const OrderedJson &params) { return new TaskHandle(action, params); }
};

TaskHandle::TaskHandle(const QString &action, const OrderedJson &params)
    : m_worker(new WorkerProcess(this))
{
    m_promise.start();
    connect(m_worker, &WorkerProcess::lineReceived, this, &TaskHandle::onLine);
    connect(m_worker, &WorkerProcess::failedToStart, this,
            [this](const QString &reason) { finish(TaskResult::failure(reason)); });
    connect(m_worker, &WorkerProcess::exited, this, [this](bool crashed, int exitCode) {
        if (!m_ended)
            qWarning().noquote() << "velunor-worker ended without an answer:" << (crashed ? "crashed" : "exit code")
                                 << exitCode;
        // After a done answer or a cancel this call changes nothing; it matters only when the
        // worker exits first.
        finish(TaskResult::failure(noAnswerMessage()));
    });

    OrderedJson envelope = OrderedJson::object();
    envelope["action"] = ArchiveJson::text(action);
    envelope["params"] = params.is_object() ? params : OrderedJson::object();
    m_worker->start({QStringLiteral("archive-task"), action}, TaskMessages::line(envelope));
}

TaskHandle::~TaskHandle()
{
    if (!m_ended) {
        m_worker->kill();
        m_ended = true;
        // The destructor emits no ended signal; only the future receives the cancelled result.
        m_promise.addResult(TaskResult::cancelledResult());
        m_promise.finish();
    }
}

QString TaskHandle::noAnswerMessage()
{
    return QStringLiteral(
        "کار بایگانی بی‌پاسخ متوقف شد: برنامه‌ی پس‌زمینه پیش از پایان کار بسته شد.");
}

bool TaskHandle::isWorkerRunning() const { return m_worker->isRunning(); }

void TaskHandle::cancel()
{
    if (m_ended)
        return;
    m_worker->kill();
    finish(TaskResult::cancelledResult());
}

void TaskHandle::onLine(const QByteArray &line)
{
    if (m_ended)
        return;
    const auto message = TaskMessages::parseLine(line);
    if (!message)
        return;
    const QString type = TaskParams::text(*message, "type");
    if (type == QLatin1String("progress")) {
        emit progress(TaskProgress::fromMap(*message));
    } else if (type == QLatin1String("done")) {
        // The later exit signal finds m_ended set and changes nothing.
        m_worker->kill();
        finish(TaskMessages::resultOf(*message));
    }
}

void TaskHandle::finish(const TaskResult &result)
{
    if (m_ended)
        return;
    m_ended = true;
    m_promise.addResult(result);
    m_promise.finish();
    emit ended(result);
}

namespace ArchiveTasks {

std::shared_ptr<TaskHandle> run(const QString &action, const OrderedJson &params)
{
    // The deleter defers deletion to the event loop, so dropping the last reference inside a slot
    // connected to the handle's own signals does not delete it mid-emit.
    return std::shared_ptr<TaskHandle>(ArchiveTasksAccess::make(action, params),
                                       [](TaskHandle *handle) { handle->deleteLater(); });
}

} // namespace ArchiveTasks

} // namespace velunor
