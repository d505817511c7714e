#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

namespace velunor {

// How a command is started. The real runner maps these onto the Windows ways of
// starting a program; the simulated and scripted runners only record them.
enum class RunMode {
    Direct, // the program itself, output captured
    Cmd, // through "cmd /c"
    Interactive, // with a visible console for the user
    Elevated, // through an elevation prompt, waiting for the program to end
    ElevatedStart, // through an elevation prompt, answering once the program has started
    Detached, // started and left running; no exit code is awaited
};

struct CommandRequest {
    QString program;
    QStringList arguments;
    RunMode mode = RunMode::Direct;
    int timeoutMs = 0; // 0: no limit
    QString workingDirectory;
    QByteArray standardInput;

    // "program arg1 arg2", for matching in tests and for console lines.
    QString commandLine() const;
};

struct CommandResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
    QString outputText() const;
    QString errorText() const;

    static CommandResult ok(const QByteArray &out = {});
    static CommandResult failed(int exitCode, const QByteArray &err = {});
    static CommandResult notStarted();
};

// Runs external commands. Nothing outside src/platform starts a process itself.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // The future finishes on the runner's own thread; continue with .then(context, ...).
    virtual QFuture<CommandResult> run(const CommandRequest &request) = 0;

    QFuture<CommandResult> run(const QString &program, const QStringList &arguments, RunMode mode = RunMode::Direct,
                               int timeoutMs = 0);
};

} // namespace velunor
