#pragma once

#include <QObject>
#include <QTimer>

namespace velunor {

// The seconds-until-retry counter of the start-up screen: it shows n, n-1, ..., 1 and
// fires `elapsed` one tick after showing 1, so the retry comes n ticks after `start`.
class RetryCountdown : public QObject {
    Q_OBJECT
public:
    explicit RetryCountdown(QObject *parent = nullptr);

    void start(int seconds);
    void stop();
    bool isActive() const { return m_active; }
    int remaining() const { return m_remaining; }
    // One second in production; tests set a long interval and call tick() themselves.
    void setTickInterval(int ms) { m_timer.setInterval(ms); }

public slots:
    void tick();

signals:
    void remainingChanged(int seconds);
    void elapsed();

private:
    QTimer m_timer;
    int m_remaining = 0;
    bool m_active = false;
};

} // namespace velunor
