#pragma once

#include "platform/command_runner.h"

namespace velunor {

// Starts real processes with QProcess, each awaited on a pool thread.
// This is the runner of Windows builds; other systems use the simulated workstation.
class ProcessCommandRunner : public CommandRunner {
public:
    using CommandRunner::run;
    QFuture<CommandResult> run(const CommandRequest &request) override;

    // The program and arguments QProcess is given for a request (pure, tested).
    static QStringList nativeCommand(const CommandRequest &request);
};

} // namespace velunor
