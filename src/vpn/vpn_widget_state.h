#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "core/value_notifier.h"
#include "platform/command_runner.h"
#include "vpn/vpn_server.h"

class QNetworkAccessManager;

namespace velunor {

class SharedPreferencesManager;

// The VPN page's state and every action of it, without widgets: the server list,
// the ping sweep, connect, the link monitor with its redial, cancel, disconnect and
// the saved credentials. The page draws it after each `changed()`.
class VPNWidgetState : public QObject {
    Q_OBJECT
public:
    struct Timings {
        int dialLimitMs = 40000;
        int monitorMs = 2000;
        int serverListTimeoutMs = 10000;
    };

    explicit VPNWidgetState(SharedPreferencesManager &prefs, QObject *parent = nullptr);
    ~VPNWidgetState() override;

    // True exactly while the page counts the link as up; one for the process.
    static BoolNotifier &connectedNotifier();

    void setTimings(const Timings &timings) { m_timings = timings; }

    // --- When the page is first shown -------------------------------------------
    void _checkConnectionStatus();
    void _loadCredentials();

    // --- Credentials: every edit stores both texts as they stand --------------------
    QString userName() const { return m_userName; }
    QString password() const { return m_password; }
    void setUserNameText(const QString &text);
    void setPasswordText(const QString &text);
    bool obscurePassword() const { return m_obscurePassword; }
    void toggleObscurePassword();

    // --- Servers ---------------------------------------------------------------------
    void _fetchServers();
    // What a fetched list does: replaces the list, selects its first server and
    // starts a sweep.
    void applyServerList(const QList<VpnServer> &servers);
    // Finishes when the sweep has ended (at once when one is already running).
    QFuture<void> _pingServers();
    static QFuture<PingResult> _pingHost(const QString &host);
    void selectServer(const VpnServer &server);

    // --- The link ----------------------------------------------------------------------
    void _onPowerTap();
    void _connectVPN();
    QFuture<void> _cancelConnection();
    void disconnectVPN();
    void _startStatusMonitoring();
    void stopStatusMonitoring();

    // --- State ---------------------------------------------------------------------------
    bool isBusy() const { return m_isBusy; }
    bool isConnected() const { return m_isConnected; }
    bool isCancelling() const { return m_isCancelling; }
    bool isDisconnecting() const { return m_isDisconnecting; }
    bool isPinging() const { return m_isPinging; }
    bool isLoadingServers() const { return m_isLoadingServers; }
    bool serversFailed() const { return m_serversFailed; }
    bool isMonitoring() const { return m_statusTimer.isActive(); }
    QString statusText() const { return m_statusText; }
    std::optional<QString> errorText() const { return m_errorText; }
    std::optional<VpnServer> selectedServer() const { return m_selectedServer; }
    QList<VpnServer> servers() const { return m_servers; }
    QMap<QString, QString> serverStatus() const { return m_serverStatus; }
    QString connectionName() const { return m_connectionName; }
    static const QList<QPair<QString, QString>> &quickLinks();

signals:
    void changed();
    void snackRequested(const QString &text, int durationMs);

private:
    void setConnected(bool connected);
    void saveCredentials();
    void showErrorWithButton(const QString &code);
    bool superseded(int attempt) const { return attempt <= m_cancelledThrough; }
    void failConnect(int attempt, const QString &description);
    void afterCleanup(int attempt);
    void dial(int attempt);
    // Interface address, routes, hosts block, monitor. `onFailure` gets the description.
    void _finalizeConnection(int attempt, std::function<void(const QString &)> onFailure);
    void monitorTick();
    void _reconnectVPN();
    void onConnectTimer();
    QFuture<CommandResult> listConnections() const;
    QNetworkAccessManager *network();

    SharedPreferencesManager &m_prefs;
    Timings m_timings;
    QNetworkAccessManager *m_network = nullptr;

    QString m_userName;
    QString m_password;
    bool m_obscurePassword = true;

    bool m_isBusy = false;
    bool m_isConnected = false;
    QString m_statusText;
    std::optional<QString> m_errorText;
    const QString m_connectionName;
    QTimer m_connectTimer;
    bool m_isCancelling = false;
    bool m_isDisconnecting = false;
    QTimer m_statusTimer;

    std::optional<VpnServer> m_selectedServer;
    QMap<QString, QString> m_serverStatus;
    bool m_isPinging = false;
    QFuture<void> m_sweep;
    QList<VpnServer> m_servers;
    bool m_isLoadingServers = false;
    bool m_serversFailed = false;

    // Every connect and redial takes the next number; a cancel marks every number
    // up to the current one as superseded, so a late step of it changes nothing.
    int m_attempt = 0;
    int m_cancelledThrough = 0;
};

} // namespace velunor
