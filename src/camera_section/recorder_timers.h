#pragma once

#include <functional>
#include <memory>

#include <QtGlobal>

namespace velunor {

// The recorder's time: a monotonic count of milliseconds and timers on it. The
// program uses the event loop's timers; tests drive a manual source instead.
class RecorderTimers {
public:
    // A started timer; destroying or cancelling it stops it for good.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void cancel() = 0;
    };

    virtual ~RecorderTimers() = default;
    virtual qint64 nowMs() const = 0;
    // Runs `callback` on the event loop after `ms`, and every `ms` when `repeating`.
    virtual std::unique_ptr<Timer> start(int ms, bool repeating, std::function<void()> callback) = 0;

    // The event loop's timers and a steady clock.
    static std::shared_ptr<RecorderTimers> system();
};

// A stopwatch on a RecorderTimers.
class RecorderStopwatch {
public:
    explicit RecorderStopwatch(const RecorderTimers &timers)
        : m_timers(&timers)
    {
    }
    void reset()
    {
        m_doneMs = 0;
        m_startMs = m_timers->nowMs();
    }
    void start()
    {
        if (!m_running)
            m_startMs = m_timers->nowMs();
        m_running = true;
    }
    void stop()
    {
        if (m_running)
            m_doneMs += m_timers->nowMs() - m_startMs;
        m_running = false;
    }
    bool isRunning() const { return m_running; }
    qint64 elapsedMs() const { return m_doneMs + (m_running ? m_timers->nowMs() - m_startMs : 0); }

private:
    const RecorderTimers *m_timers;
    bool m_running = false;
    qint64 m_startMs = 0;
    qint64 m_doneMs = 0;
};

} // namespace velunor
