#pragma once

#include <functional>
#include <QDateTime>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/api_client.h"
#include "core/shared_preferences.h"

class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velunor {

class DashboardVpnCard;
class DashboardClockCard;

// Page 0 of the main window: the office VPN link with its connection clock, the
// time and Jalali date, the latest announcements, the maker's contact card and the
// useful links the server offers.
class DashboardWidget : public QWidget {
    Q_OBJECT
public:
    DashboardWidget(SharedPreferencesManager &prefs, std::function<void()> onOpenVpn,
                    std::function<void()> onOpenAnnouncements, QWidget *parent = nullptr);
    ~DashboardWidget() override;

    // The opening hook: reloads the two server lists.
    void refresh();

    // Text formats, Persian digits throughout.
    static QString _formatConnectionTime(qint64 seconds);
    static QString _formatTime(const QDateTime &at);
    static QString _formatDate(const QDateTime &at);
    // Opens only http and https addresses that have a host; refuses the rest.
    static bool _openSafeUrl(const QVariant &value);

    void _checkVPNStatus();
    void _loadRecentAnnouncements();
    void _loadUsefulLinks();
    void _showUsefulLinksDialog();
    void _openAnnouncement(const QJsonObject &item);

    bool vpnConnected() const { return m_vpnConnected; }
    qint64 connectionSeconds() const { return m_connectionSeconds; }
    bool announcementsLoading() const { return m_announcementsLoading; }
    QList<QJsonObject> recentAnnouncements() const { return m_recentAnnouncements; }
    bool linksLoading() const { return m_linksLoading; }
    QString linksError() const { return m_linksError; }
    QList<QJsonObject> usefulLinks() const { return m_usefulLinks; }
    QDialog *usefulLinksDialog() const { return m_linksDialog; }
    DashboardClockCard *clockCard() const { return m_clockCard; }
    DashboardVpnCard *vpnCard() const { return m_vpnCard; }
    // The links the dialog shows for the current search.
    QList<QJsonObject> visibleLinks() const;

    static bool isRead(const QJsonObject &item);

signals:
    void vpnStatusChecked();
    void announcementsFinished();
    void usefulLinksFinished();

private:
    void startVPNMonitoring();
    void startConnectionTimer();
    void showAnnouncements();
    void showLinksBar();
    void fillLinksDialog();
    QWidget *buildAnnouncementsCard();
    QWidget *buildContactCard();
    QWidget *buildLinksBar();

    SharedPreferencesManager &m_prefs;
    ApiClient m_api;
    std::function<void()> m_onOpenVpn;
    std::function<void()> m_onOpenAnnouncements;

    bool m_vpnConnected = false;
    bool m_vpnCheckRunning = false;
    qint64 m_connectionSeconds = 0;
    QTimer m_vpnTimer;
    QTimer m_connectionTimer;
    QList<QJsonObject> m_recentAnnouncements;
    bool m_announcementsLoading = true;
    QList<QJsonObject> m_usefulLinks;
    bool m_linksLoading = true;
    QString m_linksError;
    QString m_linkSearch;

    DashboardVpnCard *m_vpnCard = nullptr;
    DashboardClockCard *m_clockCard = nullptr;
    QStackedWidget *m_announcementsBody = nullptr;
    QVBoxLayout *m_announcementsList = nullptr;
    QLabel *m_linksStatus = nullptr;
    QStackedWidget *m_linksControl = nullptr;
    QPointer<QDialog> m_linksDialog;
    QListWidget *m_linksChips = nullptr;
    QStackedWidget *m_linksDialogBody = nullptr;
};

} // namespace velunor
