/*
 * Implements RecorderTimers on Qt. nowMs counts from when system() first builds its one shared
 * SystemTimers, and start wraps each request in a QtTimer that owns a QTimer. The callback's
 * context is that QTimer, so cancelling or destroying the QtTimer ends its callbacks.
 */
#include "camera_section/recorder_timers.h"

#include <QElapsedTimer>
#include <QTimer>

namespace velunor {

namespace {

class QtTimer final : public RecorderTimers::Timer {
public:
    QtTimer(int ms, bool repeating, std::function<void()> callback)
    {
        m_timer.setSingleShot(!repeating);
        m_timer.setInterval(ms);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(callback));
        m_timer.start();
    }
    void cancel() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

class SystemTimers final : public RecorderTimers {
public:
    SystemTimers() { m_clock.start(); }
    qint64 nowMs() const override { return m_clock.elapsed(); }
    std::unique_ptr<Timer> start(int ms, bool repeating, std::function<void()> callback) override
    {
        return std::make_unique<QtTimer>(ms, repeating, std::move(callback));
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

std::shared_ptr<RecorderTimers> RecorderTimers::system()
{
    static const auto timers = std::make_shared<SystemTimers>();
    return timers;
}

} // namespace velunor
