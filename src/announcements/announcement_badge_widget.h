#pragma once

#include <functional>
#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/api_client.h"
#include "core/shared_preferences.h"
#include "core/value_notifier.h"

class QLabel;

namespace velunor {

// The bell of the main window's header with the number of unread announcements
// and a drop-down of the recent unread ones.
class AnnouncementBadgeWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb OpenBlue = 0xFF1976D2;

    explicit AnnouncementBadgeWidget(const SharedPreferencesManager &prefs, QWidget *parent = nullptr);
    ~AnnouncementBadgeWidget() override;

    // The process-wide unread count that the bell and the side menu show; only
    // fetchUnreadCount writes it.
    static IntNotifier &unreadNotifier();
    // Asks the server for the unread count and stores it; never fails (errors go to
    // the console). `done` runs when the request has ended.
    static void fetchUnreadCount(const SharedPreferencesManager &prefs, std::function<void()> done = {});
    // The count as the badges show it: empty below 1, "+99" from 100, in Persian digits.
    static QString badgeText(int count);

    QString bubbleText() const;

    // The drop-down: a click on the bell opens it (and reloads its list) or closes it.
    void _toggleDropdown();
    void _loadRecentUnread();
    void _onAnnouncementUpdate();
    bool isDropdownOpen() const { return m_open; }
    bool isLoadingRecent() const { return m_loading; }
    QList<QJsonObject> recentUnread() const { return m_recent; }
    QFrame *dropdownPanel() const { return m_panel; }
    QWidget *dropdownLayer() const { return m_layer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onUnreadChanged(int count);
    void _showOverlay();
    void _removeOverlay();
    void rebuildPanel();
    void placePanel();

    const SharedPreferencesManager &m_prefs;
    ApiClient m_api;
    QWidget *m_bell = nullptr;
    QLabel *m_bubble = nullptr;
    bool m_loading = false;
    bool m_open = false;
    QList<QJsonObject> m_recent;
    QPointer<QWidget> m_layer;
    QPointer<QFrame> m_panel;
};

} // namespace velunor
