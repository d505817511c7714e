/*
 * Keeps the rule table of the simulated workstation and answers every command from it. The
 * constructor adds a default rasdial rule, then the setup rules, then the VPN rules. That order
 * decides precedence, because run() searches from the newest rule. Each run is also recorded in a
 * history that history() returns as a copy.
 */
#include "platform/simulated_workstation.h"

#include <QFileInfo>
#include <QMutexLocker>

#include "platform/simulated_vpn_link.h"
#include "platform/simulated_workstation_setup.h"

namespace velunor {

SimulatedWorkstation::SimulatedWorkstation()
{
    // "rasdial" without arguments lists the active connections: none.
    addRule(command(QStringLiteral("rasdial")), [](const CommandRequest &r) {
        if (r.arguments.isEmpty())
            return CommandResult::ok("No connections\r\nCommand completed successfully.\r\n");
        return CommandResult::ok("Command completed successfully.\r\n");
    });
    SimulatedWorkstationSetup::addRules(*this);
    SimulatedVpnLink::instance().install(*this);
}

QFuture<CommandResult> SimulatedWorkstation::run(const CommandRequest &request)
{
    // The handler is copied out and called only after the lock is released, so a handler may call
    // addRule or history() without deadlocking on the non-recursive mutex. The request is logged
    // even when no rule matches.
    Handler handler;
    {
        QMutexLocker lock(&m_mutex);
        m_history.append(request);
        for (auto it = m_rules.crbegin(); it != m_rules.crend(); ++it) {
            if (it->first(request)) {
                handler = it->second;
                break;
            }
        }
    }
    return QtFuture::makeReadyFuture(handler ? handler(request) : CommandResult::ok());
}

void SimulatedWorkstation::addRule(Matcher matcher, Handler handler)
{
    QMutexLocker lock(&m_mutex);
    m_rules.append({std::move(matcher), std::move(handler)});
}

SimulatedWorkstation::Matcher SimulatedWorkstation::command(const QString &program, const QStringList &leadingArguments)
{
    return [program, leadingArguments](const CommandRequest &r) {
        // Only the file name counts, and a trailing ".exe" in any case is dropped, so "REG.EXE"
        // matches command("reg"). Arguments after the leading ones are allowed.
        QString name = QFileInfo(r.program).fileName();
        if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
            name.chop(4);
        if (name.compare(program, Qt::CaseInsensitive) != 0)
            return false;
        if (r.arguments.size() < leadingArguments.size())
            return false;
        for (int i = 0; i < leadingArguments.size(); ++i) {
            if (r.arguments.at(i).compare(leadingArguments.at(i), Qt::CaseInsensitive) != 0)
                return false;
        }
        return true;
    };
}

QList<CommandRequest> SimulatedWorkstation::history() const
{
    QMutexLocker lock(&m_mutex);
    return m_history;
}

} // namespace velunor
