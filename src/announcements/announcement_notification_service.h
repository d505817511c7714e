#pragma once

#include <QObject>
#include <QTimer>

#include "core/shared_preferences.h"

namespace velunor {

// The process-wide poller of the unread count: checks at once and every 10 s,
// and when the count has grown since the last check shows a desktop notification
// and tells AnnouncementManager. The first successful check only remembers.
class AnnouncementNotificationService : public QObject {
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 10000;

    static AnnouncementNotificationService &instance();

    void start(const SharedPreferencesManager &prefs);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    int lastUnreadCount() const { return m_lastCount; }

    // One check; `done` (tests) runs when it has been applied.
    void checkForNewAnnouncements(std::function<void()> done = {});

    static QString notificationBody(int newCount);

private:
    AnnouncementNotificationService() = default;
    void showNotification(int newCount);

    QTimer m_timer;
    int m_lastCount = 0;
    bool m_firstCheck = true;
    const SharedPreferencesManager *m_prefs = nullptr;
};

} // namespace velunor
