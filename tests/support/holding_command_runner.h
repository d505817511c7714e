#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QPromise>

#include "scripted_command_runner.h"

namespace velunor::test {

// Passes commands to a scripted runner, except those `hold` picks: they stay
// running until the test releases them, as a slow command would.
class HoldingCommandRunner : public CommandRunner {
public:
    explicit HoldingCommandRunner(std::shared_ptr<ScriptedCommandRunner> inner)
        : m_inner(std::move(inner))
    {
    }

    using CommandRunner::run;
    QFuture<CommandResult> run(const CommandRequest &request) override
    {
        if (!hold || !hold(request))
            return m_inner->run(request);
        auto promise = std::make_shared<QPromise<CommandResult>>();
        promise->start();
        m_held.append({request, promise});
        return promise->future();
    }

    // Ends every held command with `result`, in the order they were started.
    void release(const CommandResult &result = CommandResult::ok())
    {
        const auto held = m_held;
        m_held.clear();
        for (const auto &entry : held) {
            entry.second->addResult(result);
            entry.second->finish();
        }
    }
    int heldCount() const { return int(m_held.size()); }

    std::function<bool(const CommandRequest &)> hold;

private:
    std::shared_ptr<ScriptedCommandRunner> m_inner;
    QList<QPair<CommandRequest, std::shared_ptr<QPromise<CommandResult>>>> m_held;
};

} // namespace velunor::test
