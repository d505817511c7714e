/*
 * A test clock for the recorder that moves only inside advance(). Each started timer becomes an
 * entry with a due time that is shared with the handle given back to the caller. Cancelling a
 * handle, or destroying it, only marks the entry inactive. advance() later drops inactive entries
 * and fires the due ones one at a time, earliest first, setting the clock to each one's due time.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <list>
#include <memory>

#include "camera_section/recorder_timers.h"

namespace velunor::test {

// Recorder time that moves only when a test advances it: due timers fire in
// order of their time, inside advance().
class ManualRecorderTimers : public RecorderTimers {
public:
    qint64 nowMs() const override { return m_now; }

    std::unique_ptr<Timer> start(int ms, bool repeating, std::function<void()> callback) override
    {
        // Example: a repeating 50 ms timer started at time 100 is due at 150, then 200, and so on.
        // A period of 0 marks a one-shot timer.
        auto entry = std::make_shared<Entry>(Entry{m_now + ms, repeating ? ms : 0, std::move(callback), true});
        m_entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves time forward by `ms`, firing every timer that falls due on the way.
    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        for (;;) {
            // Entries are pruned before each choice, so a callback that cancels another timer
            // stops it from firing later in the same advance.
            std::erase_if(m_entries, [](const auto &e) { return !e->active; });
            auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                         [](const auto &a, const auto &b) { return a->due < b->due; });
            // When due times are equal, min_element picks the earliest entry in the list, which is
            // the timer started first.
            if (next == m_entries.end() || (*next)->due > end)
                break;
            const std::shared_ptr<Entry> entry = *next;
            m_now = entry->due;
            // A repeating timer is rescheduled before its callback runs, so a callback that
            // cancels its own handle stops it from firing again.
            if (entry->period > 0)
                entry->due += entry->period;
            else
                entry->active = false;
            entry->callback();
        }
        // The clock ends at `end` even when nothing fired. From time 0, a repeating 50 ms timer
        // and advance(120) fire at 50 and 100, then the clock stands at 120.
        m_now = end;
    }

    int activeTimers() const
    {
        return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto &e) { return e->active; }));
    }

private:
    struct Entry {
        qint64 due;
        qint64 period;
        std::function<void()> callback;
        bool active;
    };
    class Handle : public Timer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry)
            : m_entry(std::move(entry))
        {
        }
        // Destroying a handle cancels its timer. The entry is shared, so the handle may outlive
        // the entry's removal from the list.
        ~Handle() override { cancel(); }
        void cancel() override { m_entry->active = false; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    qint64 m_now = 0;
    std::list<std::shared_ptr<Entry>> m_entries;
};

} // namespace velunor::test
