/*
 * Counts down once per timer tick, and after 1 the next tick stops the timer and emits elapsed, so
 * start(3) shows 3, 2, 1 and then fires.
 */
#include "app/retry_countdown.h"

namespace velunor {

RetryCountdown::RetryCountdown(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &RetryCountdown::tick);
}

void RetryCountdown::start(int seconds)
{
    m_remaining = seconds;
    m_active = true;
    m_timer.start();
    emit remainingChanged(m_remaining);
}

void RetryCountdown::stop()
{
    m_active = false;
    m_timer.stop();
}

void RetryCountdown::tick()
{
    // Ticks that arrive after stop(), such as direct calls, do nothing.
    if (!m_active)
        return;
    if (m_remaining > 1) {
        --m_remaining;
        emit remainingChanged(m_remaining);
        return;
    }
    stop();
    emit elapsed();
}

} // namespace velunor
