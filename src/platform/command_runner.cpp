/*
 * Gives the request and result types their text and factory helpers. Callers can also run a
 * command from separate parameters, which are packed into a CommandRequest for the virtual run().
 */
#include "platform/command_runner.h"

#include <QStringDecoder>

namespace velunor {

QString CommandRequest::commandLine() const
{
    QStringList parts{program};
    parts += arguments;
    // Parts are joined with single spaces and no quoting, so "a b" as one argument reads the same
    // as two arguments.
    return parts.join(QLatin1Char(' '));
}

QString CommandResult::outputText() const { return QString::fromUtf8(standardOutput); }

QString CommandResult::errorText() const { return QString::fromUtf8(standardError); }

CommandResult CommandResult::ok(const QByteArray &out)
{
    CommandResult r;
    r.started = true;
    r.exitCode = 0;
    r.standardOutput = out;
    return r;
}

CommandResult CommandResult::failed(int exitCode, const QByteArray &err)
{
    CommandResult r;
    r.started = true;
    r.exitCode = exitCode;
    r.standardError = err;
    return r;
}

// A default result: not started, with exit code -1, so succeeded() is false.
CommandResult CommandResult::notStarted() { return {}; }

QFuture<CommandResult> CommandRunner::run(const QString &program, const QStringList &arguments, RunMode mode,
                                          int timeoutMs)
{
    CommandRequest request;
    request.program = program;
    request.arguments = arguments;
    request.mode = mode;
    request.timeoutMs = timeoutMs;
    // workingDirectory and standardInput stay empty on this path.
    return run(request);
}

} // namespace velunor
