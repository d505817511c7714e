/*
 * Holds the installed clock in an atomic pointer, defaulting to a static SystemClock that
 * install(nullptr) restores. An installing FixedClock registers itself on construction and, when
 * destroyed, uninstalls only if it is still the one installed.
 */
#include "core/clock.h"

#include <atomic>

namespace velunor {

namespace {
const SystemClock g_systemClock;
std::atomic<const Clock *> g_clock{&g_systemClock};
} // namespace

QDateTime Clock::currentLocal() { return instance().now(); }

const Clock &Clock::instance() { return *g_clock.load(); }

void Clock::install(const Clock *clock) { g_clock.store(clock ? clock : &g_systemClock); }

FixedClock::FixedClock(const QDateTime &at, bool installGlobally)
    : m_at(at)
    , m_installed(installGlobally)
{
    if (m_installed)
        Clock::install(this);
}

FixedClock::~FixedClock()
{
    if (m_installed && &Clock::instance() == this)
        Clock::install(nullptr);
}

} // namespace velunor
