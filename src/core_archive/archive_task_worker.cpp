/*
 * Runs inside velunor-worker. It reads one envelope line from standard input, looks up the action
 * in a mutex-guarded table of task bodies, runs it, and writes progress lines and one done line to
 * standard output. A LineWriter thread does all the writing, so a full pipe never blocks the task,
 * and a watcher thread ends the process when standard input closes. Any exception from a body
 * becomes a failed done message with its description and a one-line trace.
 */
#include "core_archive/archive_task_worker.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <QMutex>
#include <QMutexLocker>

#include "core_archive/archive_backup.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_import.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_maintenance.h"
#include "core_archive/archive_reconcile.h"

namespace velunor::ArchiveTaskWorker {

namespace {

// Guards every access to table(), both from registerTask and from runTask.
QMutex g_tableMutex;

// The maintenance tasks; tests add their own actions beside them.
std::map<QString, TaskBody> &table()
{
    static std::map<QString, TaskBody> tasks{
        {QStringLiteral("migrate"), ArchiveMaintenance::migrate},
        {QStringLiteral("reconcile"), ArchiveReconcile::run},
        {QStringLiteral("repairDates"), ArchiveMaintenance::repairDates},
        {QStringLiteral("deleteMonth"), ArchiveMaintenance::deleteMonth},
        {QStringLiteral("backup"), ArchiveBackup::run},
        {QStringLiteral("import"), ArchiveImport::run},
        {QStringLiteral("move"), ArchiveMaintenance::move},
    };
    return tasks;
}

QString describe(const std::exception &e)
{
    if (const auto *refusal = dynamic_cast<const TaskRefusal *>(&e))
        return QStringLiteral("Bad state: ") + refusal->message();
    if (const auto *archive = dynamic_cast<const ArchiveError *>(&e))
        return archive->message();
    return QString::fromUtf8(e.what());
}

QString trace(const QString &action) { return QStringLiteral("#0 velunor-worker archive-task ") + action; }

// Writes the worker's lines on its own thread, so a task never waits for the
// program to read them: while the pipe is full, ordinary reports are dropped
// (the throttle drops them anyway); forced ones and the answer are kept.
class LineWriter {
public:
    static constexpr size_t kMaxQueued = 64;

    LineWriter()
        : m_thread([this] { loop(); })
    {
    }

    void post(const QByteArray &line, bool keep)
    {
        std::lock_guard lock(m_mutex);
        // Only ordinary reports are dropped once 64 lines wait; kept lines grow the queue without
        // limit.
        if (!keep && m_queue.size() >= kMaxQueued)
            return;
        m_queue.emplace_back(line.constData(), size_t(line.size()));
        m_wake.notify_one();
    }

    // Waits until every queued line is written.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        // Also waits on m_writing, because a line already popped may still be inside fwrite while
        // the queue is empty.
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_writing; });
    }

private:
    void loop()
    {
        for (;;) {
            std::string line;
            {
                std::unique_lock lock(m_mutex);
                // This thread is never joined; it lives until the process leaves through _Exit.
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                line = std::move(m_queue.front());
                m_queue.pop_front();
                m_writing = true;
            }
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
            {
                std::lock_guard lock(m_mutex);
                m_writing = false;
                if (m_queue.empty())
                    m_idle.notify_all();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::string> m_queue;
    bool m_writing = false;
    std::thread m_thread;
};

} // namespace

void registerTask(const QString &action, TaskBody body)
{
    QMutexLocker lock(&g_tableMutex);
    // A later registration replaces the body for that action, built-in ones included.
    table()[action] = std::move(body);
}

OrderedJson runTask(const QString &action, const OrderedJson &params, TaskReporter &reporter)
{
    TaskBody body;
    {
        QMutexLocker lock(&g_tableMutex);
        const auto it = table().find(action);
        if (it != table().end())
            body = it->second;
    }
    try {
        if (!body)
            throw TaskRefusal(QStringLiteral("Unknown action: ") + action);
        return TaskMessages::doneSuccess(body(params, reporter));
    } catch (const std::exception &e) {
        // For a refusal in move, the error text is "Bad state: " plus the message, a newline, then
        // "#0 velunor-worker archive-task move".
        return TaskMessages::doneFailure(describe(e) + QLatin1Char('\n') + trace(action));
    } catch (...) {
        return TaskMessages::doneFailure(QStringLiteral("unknown failure\n") + trace(action));
    }
}

void runFromStandardIo(const QString &action)
{
    std::ios::sync_with_stdio(true);
    std::string envelopeText;
    if (!std::getline(std::cin, envelopeText)) {
        std::fputs("velunor-worker: no task envelope on standard input\n", stderr);
        std::_Exit(2);
    }

    // The program keeps our standard input open while it lives; its end means
    // nobody waits for this task any more.
    std::thread([] {
        // Any further input is read and ignored; end of input exits with code 3, even in the
        // middle of a task.
        while (std::cin.get() != std::char_traits<char>::eof()) { }
        std::_Exit(3);
    }).detach();

    // Static, so the reporter's lambda can use it without a capture; the process ends through
    // _Exit, so its running thread is never destroyed.
    static LineWriter writer;
    TaskReporter reporter(
        [](const OrderedJson &message, bool forced) { writer.post(TaskMessages::line(message), forced); });

    OrderedJson done;
    const auto envelope = TaskMessages::parseLine(QByteArray::fromStdString(envelopeText));
    if (!envelope) {
        done = TaskMessages::doneFailure(QStringLiteral("Bad state: the task envelope is not a JSON object\n")
                                         + trace(action));
    } else if (TaskParams::text(*envelope, "action") != action) {
        done = TaskMessages::doneFailure(QStringLiteral("Bad state: the envelope names another action\n")
                                         + trace(action));
    } else {
        const auto params = envelope->find("params");
        done = runTask(action, params != envelope->end() ? *params : OrderedJson::object(), reporter);
    }
    // The answer is posted as kept so it is never dropped, and drain waits until it is flushed
    // before the exit.
    writer.post(TaskMessages::line(done), true);
    writer.drain();
    // Threads blocked on standard input cannot be joined; nothing is left to
    // write or commit, so the process ends here.
    std::_Exit(0);
}

} // namespace velunor::ArchiveTaskWorker
