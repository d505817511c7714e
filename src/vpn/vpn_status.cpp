/*
 * Asks SystemActions whether the RAS entry that entryName names is connected and passes its future
 * through.
 */
#include "vpn/vpn_status.h"

#include "platform/system_actions.h"

namespace velunor::VpnStatus {

QString entryName() { return QStringLiteral("VELUNOR"); }

QFuture<std::optional<bool>> check() { return SystemActions::isRasEntryConnected(entryName()); }

} // namespace velunor::VpnStatus
