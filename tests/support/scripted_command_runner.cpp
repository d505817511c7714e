/*
 * Each request is recorded, then answered from the most recently added pattern that matches the
 * start of its command line, or else from the fallback result. All state sits behind one mutex.
 * The handler is copied out under the lock and called after the lock is released, so a handler may
 * itself call answer() or calls() without deadlocking on the non-recursive mutex. The result comes
 * back as an already finished future.
 */
#include "scripted_command_runner.h"

#include <QMutexLocker>

namespace velunor::test {

QFuture<CommandResult> ScriptedCommandRunner::run(const CommandRequest &request)
{
    Handler handler;
    CommandResult fallback;
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(request);
        const QString line = request.commandLine();
        // Walking the list backwards makes later entries win. After answer("net", A) and
        // answer("net use", B), "net use x" gets B and "net view" gets A.
        for (auto it = m_answers.crbegin(); it != m_answers.crend(); ++it) {
            if (line.startsWith(it->first, Qt::CaseInsensitive)) {
                handler = it->second;
                break;
            }
        }
        fallback = m_fallback;
    }
    // The handler runs outside the lock.
    return QtFuture::makeReadyFuture(handler ? handler(request) : fallback);
}

void ScriptedCommandRunner::answer(const QString &pattern, const CommandResult &result)
{
    // The result is captured by value, so every matching call gets the same copy.
    answer(pattern, [result](const CommandRequest &) { return result; });
}

void ScriptedCommandRunner::answer(const QString &pattern, Handler handler)
{
    QMutexLocker lock(&m_mutex);
    m_answers.append({pattern, std::move(handler)});
}

void ScriptedCommandRunner::setFallback(const CommandResult &result)
{
    QMutexLocker lock(&m_mutex);
    m_fallback = result;
}

QList<CommandRequest> ScriptedCommandRunner::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QStringList ScriptedCommandRunner::commandLines() const
{
    QStringList lines;
    // calls() hands back a snapshot, so the lock is not held while the strings are built.
    for (const CommandRequest &r : calls())
        lines << r.commandLine();
    return lines;
}

int ScriptedCommandRunner::count(const QString &pattern) const
{
    int n = 0;
    // This uses the same case-insensitive prefix rule as the matching in run().
    for (const QString &line : commandLines())
        n += line.startsWith(pattern, Qt::CaseInsensitive) ? 1 : 0;
    return n;
}

void ScriptedCommandRunner::clear()
{
    QMutexLocker lock(&m_mutex);
    // Only the record of calls is emptied. Answers and the fallback stay in place.
    m_calls.clear();
}

} // namespace velunor::test
