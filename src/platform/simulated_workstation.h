#pragma once

#include <functional>
#include <QList>
#include <QMutex>

#include "platform/command_runner.h"

namespace velunor {

// A stand-in for a Windows workstation on other systems. It never starts a
// process: every command is answered from rules, and a command without a rule
// succeeds with no output, as on a healthy, elevated workstation with nothing
// installed. Areas add the answers they need with addRule.
class SimulatedWorkstation : public CommandRunner {
public:
    using Handler = std::function<CommandResult(const CommandRequest &)>;
    using Matcher = std::function<bool(const CommandRequest &)>;

    SimulatedWorkstation();

    using CommandRunner::run;
    QFuture<CommandResult> run(const CommandRequest &request) override;

    // Rules added later win over earlier ones.
    void addRule(Matcher matcher, Handler handler);
    // Matches when the program (case-insensitively, with or without ".exe") is
    // `program` and the arguments begin with `leadingArguments`.
    static Matcher command(const QString &program, const QStringList &leadingArguments = {});

    QList<CommandRequest> history() const;

private:
    mutable QMutex m_mutex;
    QList<QPair<Matcher, Handler>> m_rules;
    QList<CommandRequest> m_history;
};

} // namespace velunor
