/*
 * Turns a command request into a program and arguments for QProcess and runs it on a pool thread,
 * filling a CommandResult with whether it started, its exit code, its output and whether it timed
 * out. Cmd and elevated requests are wrapped by nativeCommand; the other modes pass through
 * unchanged.
 */
#include "platform/process_command_runner.h"

#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/command_requests.h"

namespace velunor {

QStringList ProcessCommandRunner::nativeCommand(const CommandRequest &request)
{
    switch (request.mode) {
    case RunMode::Cmd:
        return QStringList{QStringLiteral("cmd"), QStringLiteral("/c"), request.commandLine()};
    case RunMode::Elevated:
    case RunMode::ElevatedStart: {
        QStringList quoted;
        for (const QString &a : request.arguments)
            quoted << CommandRequests::psQuoteLiteral(a);
        // Elevated adds -Wait, so the runner waits for the elevated program; ElevatedStart returns
        // once it is launched. Each argument is quoted as a PowerShell literal and joined into one
        // array.
        QString script = QStringLiteral("Start-Process -FilePath %1 -Verb RunAs")
                             .arg(CommandRequests::psQuoteLiteral(request.program));
        if (request.mode == RunMode::Elevated)
            script += QStringLiteral(" -Wait");
        if (!quoted.isEmpty())
            script += QStringLiteral(" -ArgumentList @(%1)").arg(quoted.join(QLatin1Char(',')));
        return QStringList{QStringLiteral("powershell"),       QStringLiteral("-NoProfile"),
                           QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                           QStringLiteral("-Command"),         script};
    }
    case RunMode::Direct:
    case RunMode::Interactive:
    case RunMode::Detached:
        break;
    }
    return QStringList{request.program} + request.arguments;
}

QFuture<CommandResult> ProcessCommandRunner::run(const CommandRequest &request)
{
    return QtConcurrent::run([request]() {
        const QStringList command = nativeCommand(request);
        CommandResult result;
        if (request.mode == RunMode::Detached) {
            // A detached process is not awaited: no output is collected, and the exit code only
            // tells started (0) from not started (-1).
            result.started = QProcess::startDetached(command.first(), command.mid(1), request.workingDirectory);
            result.exitCode = result.started ? 0 : -1;
            return result;
        }
        QProcess process;
        if (!request.workingDirectory.isEmpty())
            process.setWorkingDirectory(request.workingDirectory);
        process.start(command.first(), command.mid(1));
        if (!process.waitForStarted())
            return result;
        result.started = true;
        if (!request.standardInput.isEmpty())
            process.write(request.standardInput);
        // Closing stdin even when nothing was written lets a child that reads input see its end
        // instead of waiting.
        process.closeWriteChannel();
        // A timeout of zero or less waits without limit; on expiry the process is killed and
        // reaped before its output is read.
        if (!process.waitForFinished(request.timeoutMs > 0 ? request.timeoutMs : -1)) {
            process.kill();
            process.waitForFinished();
            result.timedOut = true;
        }
        // A crashed or killed process reports -1 instead of an exit code.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.standardOutput = process.readAllStandardOutput();
        result.standardError = process.readAllStandardError();
        return result;
    });
}

} // namespace velunor
