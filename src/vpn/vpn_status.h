#pragma once

#include <optional>

#include <QFuture>
#include <QString>

namespace velunor {

// The office's VPN connection as the workstation lists it; the dashboard's card
// and the VPN page read it from here.
namespace VpnStatus {

// The name of the dial-up entry the program makes and watches.
QString entryName();

// Whether the entry is connected; nullopt when the state could not be read.
// The future finishes off the interface thread; continue with .then(context, ...).
QFuture<std::optional<bool>> check();

} // namespace VpnStatus

} // namespace velunor
