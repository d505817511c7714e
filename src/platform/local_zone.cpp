#include "platform/local_zone.h"

#include <ctime>

namespace velunor::LocalZone {

#ifdef Q_OS_WIN

void refresh() { }

std::optional<int> offsetAt(qint64) { return std::nullopt; }

#else

void refresh() { ::tzset(); }

// localtime_r uses the zone as last read and, unlike mktime and tzset, does
// not look at /etc/localtime again on every call.
std::optional<int> offsetAt(qint64 utcSeconds)
{
    const std::time_t t = std::time_t(utcSeconds);
    std::tm parts{};
    if (!::localtime_r(&t, &parts))
        return std::nullopt;
    return int(parts.tm_gmtoff);
}

#endif

} // namespace velunor::LocalZone
