#pragma once

#include <functional>
#include <QWidget>

#include "core/shared_preferences.h"
#include "core/value_notifier.h"

class QLabel;

namespace velunor {

// The bell of the main window's header with the number of unread announcements.
class AnnouncementBadgeWidget : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementBadgeWidget(const SharedPreferencesManager &prefs, QWidget *parent = nullptr);

    // The process-wide unread count that the bell and the side menu show; only
    // fetchUnreadCount writes it.
    static IntNotifier &unreadNotifier();
    // Asks the server for the unread count and stores it; never fails (errors go to
    // the console). `done` runs when the request has ended.
    static void fetchUnreadCount(const SharedPreferencesManager &prefs, std::function<void()> done = {});
    // The count as the badges show it: empty below 1, "+99" from 100, in Persian digits.
    static QString badgeText(int count);

    QString bubbleText() const;

private:
    void onUnreadChanged(int count);

    QLabel *m_bubble = nullptr;
};

} // namespace velunor
