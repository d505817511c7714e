#pragma once

#include <QDateTime>

namespace velunor {

// Every "today" and "now" of the program comes from here, so tests can fix time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0; // local time

    static QDateTime currentLocal(); // the installed clock's now()
    static const Clock &instance();
    static void install(const Clock *clock); // nullptr: back to the system clock
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that stays where it is set; installs itself for its lifetime when asked.
class FixedClock : public Clock {
public:
    explicit FixedClock(const QDateTime &at, bool installGlobally = false);
    ~FixedClock() override;
    QDateTime now() const override { return m_at; }
    void set(const QDateTime &at) { m_at = at; }
    void advanceMs(qint64 ms) { m_at = m_at.addMSecs(ms); }

private:
    QDateTime m_at;
    bool m_installed;
};

} // namespace velunor
