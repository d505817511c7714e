#pragma once

#include <optional>
#include <QtGlobal>

namespace velunor::LocalZone {

// Reads the system's time zone again, so that a change made while the program
// runs is seen by the offsets asked for after it.
void refresh();

// The local zone's offset from UTC in seconds at `utcSeconds`, as of the last
// refresh() (or Qt's last local-time conversion). nullopt where this platform
// has no cheap lookup: the caller converts through QDateTime instead.
std::optional<int> offsetAt(qint64 utcSeconds);

} // namespace velunor::LocalZone
