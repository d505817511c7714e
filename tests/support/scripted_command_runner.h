#pragma once

#include <functional>
#include <QList>
#include <QMutex>

#include "platform/command_runner.h"

namespace velunor::test {

// A command runner for tests: answers canned results for matching commands and
// records every call. Unmatched commands get the fallback result (success).
class ScriptedCommandRunner : public CommandRunner {
public:
    using Handler = std::function<CommandResult(const CommandRequest &)>;

    using CommandRunner::run;
    QFuture<CommandResult> run(const CommandRequest &request) override;

    // `pattern` is matched against CommandRequest::commandLine(): a prefix match,
    // case-insensitive. Later entries win.
    void answer(const QString &pattern, const CommandResult &result);
    void answer(const QString &pattern, Handler handler);
    void setFallback(const CommandResult &result);

    QList<CommandRequest> calls() const;
    QStringList commandLines() const;
    int count(const QString &pattern) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<QPair<QString, Handler>> m_answers;
    CommandResult m_fallback = CommandResult::ok();
    QList<CommandRequest> m_calls;
};

} // namespace velunor::test
