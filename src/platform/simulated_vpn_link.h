#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include "platform/ras_dialer.h"

namespace velunor {

class SimulatedWorkstation;

// The VPN side of the simulated workstation: one link state shared by the
// simulated dialler and the simulated commands, so that `rasdial`, `netsh`,
// `route` and the clean-up scripts agree with each other.
//   - a dial succeeds when the phone book holds the entry's section and a user
//     name is given; the link is then up with the interface address below;
//   - `rasdial` lists the entry while the link is up;
//   - `netsh interface ip show addresses` shows a section for the entry while up;
//   - `route add|delete` edit a route table;
//   - the clean-up's hang-up script takes the link down, its Clear-Content
//     empties the phone book;
//   - `ping` answers the sample hosts below with a time, all others time out.
class SimulatedVpnLink {
public:
    static SimulatedVpnLink &instance();

    static constexpr const char *InterfaceAddress = "172.16.50.14";

    bool isUp() const;
    QString entry() const;
    QStringList routes() const; // "ip gateway", in the order they were added
    // Takes the link down as a lost connection would (for trying the link monitor).
    void dropLink();
    void reset();

    // Adds the answers above to a simulated workstation.
    void install(SimulatedWorkstation &workstation);

    DialResult dial(const DialRequest &request);

private:
    mutable QMutex m_mutex;
    bool m_up = false;
    QString m_entry;
    QStringList m_routes;
};

// The dialler of the simulated workstation.
class SimulatedRasDialer : public RasDialer {
public:
    QFuture<DialResult> dial(const DialRequest &request) override;
};

} // namespace velunor
