/*
 * Holds the VPN page's model: it fetches the server list over HTTP, pings the servers to recommend
 * one, and, after a cleanup, dials the chosen server through the platform RAS dialer, then adds
 * routes and hosts-file entries before it watches the link. Each step is asynchronous and chained
 * with QFuture continuations bound to this object, and each ends by updating the status and error
 * texts and emitting changed(). A connect or redial takes a new attempt number, and its
 * continuations pass that number to superseded and stop once it returns true. A repeating status
 * timer polls rasdial while connected and starts a redial when the entry disappears from its
 * output.
 */
#include "vpn/vpn_widget_state.h"

#include <algorithm>
#include <memory>

#include <QDateTime>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSet>
#include <QUrl>

#include "core/clock.h"
#include "core/public.h"
#include "core/shared_preferences.h"
#include "platform/command_requests.h"
#include "platform/platform.h"
#include "platform/ras_dialer.h"
#include "platform/system_paths.h"
#include "vpn/vpn_cleanup.h"
#include "vpn/vpn_errors.h"
#include "vpn/vpn_system.h"

namespace velunor {

namespace {

// The cap on the server-list body, 1024 × 1024 = 1,048,576 bytes; the downloadProgress handler
// aborts the reply once more than this has arrived.
constexpr qint64 MaxServerListBytes = 1024 * 1024;

// The AtStart texts are set by the first status check; the others are set by the connect, redial,
// cancel and disconnect flows.
const QString StatusDisconnectedAtStart = QStringLiteral("قطع شده");
const QString StatusConnectedAtStart = QStringLiteral("متصل");
const QString StatusConnecting = QStringLiteral("در حال اتصال...");
const QString StatusConnected = QStringLiteral("متصل شد");
const QString StatusDialFailed = QStringLiteral("اتصال ناموفق");
const QString StatusFailed = QStringLiteral("خطا");
const QString StatusRedialling = QStringLiteral("در حال اتصال مجدد...");
const QString StatusDisconnected = QStringLiteral("قطع شد");
const QString StatusCancelling = QStringLiteral("در حال لغو...");
const QString StatusCancelled = QStringLiteral("لغو شد");
const QString StatusDisconnecting = QStringLiteral("در حال قطع اتصال...");

// Texts placed in m_errorText; ErrorConnectPrefix is followed by a description of the failure.
const QString ErrorNoServer = QStringLiteral("لطفا ابتدا یک سرور انتخاب کنید");
const QString ErrorNoCredentials = QStringLiteral("لطفا نام کاربری و گذرواژه را وارد کنید");
const QString ErrorStatusCheck = QStringLiteral("خطا در بررسی وضعیت");
const QString ErrorConnectPrefix = QStringLiteral("خطا در اتصال: ");
const QString ErrorNoInterface = QStringLiteral("نتوانستیم IP Interface VPN را پیدا کنیم");
const QString ErrorTimeLimit = QStringLiteral("زمان اتصال به پایان رسید: یک سرور دیگر را امتحان کنید");
const QString ErrorRedialFailed = QStringLiteral("اتصال مجدد ناموفق بود");
const QString ErrorInRedial = QStringLiteral("خطا در اتصال مجدد");
const QString ErrorDisconnect = QStringLiteral("خطا در قطع اتصال");

// The snack shown when the power button is tapped while a ping sweep is running.
const QString SnackWaitForSweep = QStringLiteral("صبر کنید بررسی سرورها تمام بشه");

// Rethrows the stored exception in order to sort it: a VpnCleanupError gives its own message, any
// other std::exception gives what() decoded as UTF-8, and anything else gives a fixed text.
QString failureOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VpnCleanupError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// The value of a finished future, or the description of its failure.
template<typename T>
std::optional<T> valueOf(QFuture<T> future, QString *failure)
{
    // result() rethrows an exception stored in the future, so a failed step lands in the catch and
    // fills *failure; failure must not be null.
    try {
        return future.result();
    } catch (...) {
        *failure = failureOf(std::current_exception());
        return std::nullopt;
    }
}

// For a void future, waitForFinished rethrows any stored exception, so true means that the step
// finished without one.
bool succeeded(QFuture<void> future, QString *failure)
{
    try {
        future.waitForFinished();
        return true;
    } catch (...) {
        *failure = failureOf(std::current_exception());
        return false;
    }
}

void toast(const QString &title, const QString &body) { showNotification(title, body); }

} // namespace

// The status starts out as the at-start disconnected text, and m_connectionName is the phone-book
// entry name that every rasdial and dial call uses.
VPNWidgetState::VPNWidgetState(SharedPreferencesManager &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_statusText(StatusDisconnectedAtStart)
    , m_connectionName(VpnEntryName)
{
    // The connect timer is a single deadline for each dial; the status timer stays repeating and
    // calls monitorTick on each interval.
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &VPNWidgetState::onConnectTimer);
    connect(&m_statusTimer, &QTimer::timeout, this, &VPNWidgetState::monitorTick);
}

VPNWidgetState::~VPNWidgetState()
{
    m_statusTimer.stop();
    m_connectTimer.stop();
}

BoolNotifier &VPNWidgetState::connectedNotifier()
{
    // A function-local static: it is built on the first call, shared by every instance, and starts
    // as false.
    static BoolNotifier notifier(false);
    return notifier;
}

const QList<QPair<QString, QString>> &VPNWidgetState::quickLinks()
{
    // Label and target pairs, built once on the first call.
    static const QList<QPair<QString, QString>> links{
        {QStringLiteral("ssaa.ir"), QStringLiteral("https://ssaa.ir")},
        {QStringLiteral("my.ssaa.ir"), QStringLiteral("https://my.ssaa.ir")},
        {QStringLiteral("sabt.ssaa.ir"), QStringLiteral("http://sabt.ssaa.ir")},
        {QStringLiteral("notary.ssaa.ir"), QStringLiteral("https://notary.ssaa.ir")},
        {QStringLiteral("estelam.ssaa.ir"), QStringLiteral("https://estelam.ssaa.ir")},
    };
    return links;
}

// This is the only place m_isConnected is written, so the shared notifier always agrees with the
// state.
void VPNWidgetState::setConnected(bool connected)
{
    m_isConnected = connected;
    connectedNotifier().setValue(connected);
}

QNetworkAccessManager *VPNWidgetState::network()
{
    // Created on first use and parented to this object, so it is deleted along with it.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

QFuture<CommandResult> VPNWidgetState::listConnections() const
{
    // Runs rasdial with no arguments; callers look for m_connectionName in its output.
    return Platform::commandRunner().run(QStringLiteral("rasdial"), {});
}

// --- Page start and credentials ------------------------------------------------

void VPNWidgetState::_checkConnectionStatus()
{
    listConnections().then(this, [this](const CommandResult &result) {
        // started is false when the command could not be launched; then only the error is shown,
        // and the connected flag keeps its value.
        if (!result.started) {
            m_errorText = ErrorStatusCheck;
            emit changed();
            return;
        }
        // A plain substring test: any output that contains the entry name counts as connected.
        setConnected(result.outputText().contains(m_connectionName));
        m_statusText = m_isConnected ? StatusConnectedAtStart : StatusDisconnectedAtStart;
        emit changed();
    });
}

void VPNWidgetState::_loadCredentials()
{
    // Only non-empty stored values replace the current fields; a read failure is logged and leaves
    // the fields as they were, and changed() is emitted either way.
    try {
        const QString user = m_prefs.getUsername();
        if (!user.isEmpty())
            m_userName = user;
        const QString pass = m_prefs.getPassword();
        if (!pass.isEmpty())
            m_password = pass;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("VPN credentials cannot be read: ") + QString::fromUtf8(e.what());
    }
    emit changed();
}

void VPNWidgetState::setUserNameText(const QString &text)
{
    // Identical text returns early, so no store write happens for it; no changed() is emitted
    // here.
    if (text == m_userName)
        return;
    m_userName = text;
    saveCredentials();
}

void VPNWidgetState::setPasswordText(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    saveCredentials();
}

// Both values are written on every change, even when only one of them differs.
void VPNWidgetState::saveCredentials()
{
    // Not awaited: the store finishes writing in the background.
    m_prefs.setUsername(m_userName);
    m_prefs.setPassword(m_password);
}

void VPNWidgetState::toggleObscurePassword()
{
    m_obscurePassword = !m_obscurePassword;
    emit changed();
}

// --- Servers ---------------------------------------------------------------------

void VPNWidgetState::_fetchServers()
{
    // Stops overlapping fetches: a call made while a fetch is running is ignored.
    if (m_isLoadingServers)
        return;
    m_isLoadingServers = true;
    m_serversFailed = false;
    emit changed();

    // The millisecond timestamp makes every URL distinct, and AlwaysNetwork skips the cache;
    // because redirects are not followed, a reply such as 302 fails the status test below with its
    // code.
    QNetworkRequest request(QUrl(API_URL() + QStringLiteral("/vpn_data?cache=")
                                 + QString::number(Clock::currentLocal().toMSecsSinceEpoch())));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network()->get(request);

    // The flags are shared pointers because the lambdas outlive this scope; abort() also ends in
    // finished, so the flags record why it ended.
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    // Parented to the reply, so the timer is deleted together with it.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    deadline->start(m_timings.serverListTimeoutMs);
    // Only the received count is checked, because the total may be unknown (-1) for an unsized
    // reply.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64) {
        if (received > MaxServerListBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    // The time-out and size flags are tested first, because an aborted reply also carries an error
    // that would otherwise hide the real cause; a status of 0 means there was no HTTP status, so
    // the transport error is used instead.
    connect(reply, &QNetworkReply::finished, this, [this, reply, timedOut, tooLarge] {
        // deleteLater, because the reply is still emitting finished when this handler runs.
        reply->deleteLater();
        QString failure;
        QList<VpnServer> servers;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*timedOut) {
            failure = QStringLiteral("time-out");
        } else if (*tooLarge) {
            failure = QStringLiteral("the reply is larger than %1 bytes").arg(MaxServerListBytes);
        } else if (status != 0 && status != 200) {
            failure = QStringLiteral("کد خطا: ") + QString::number(status);
        } else if (reply->error() != QNetworkReply::NoError) {
            failure = reply->errorString();
        } else {
            try {
                servers = parseVpnServerList(reply->readAll());
            } catch (const VpnServerListError &e) {
                failure = e.description();
            }
        }
        m_isLoadingServers = false;
        if (!failure.isEmpty()) {
            m_serversFailed = true;
            // A time-out still marks the list as failed, but it is not logged.
            if (!*timedOut)
                qWarning().noquote() << QStringLiteral("خطا در دریافت لیست سرورها: ") + failure;
            emit changed();
            return;
        }
        m_serversFailed = false;
        applyServerList(servers);
    });
}

void VPNWidgetState::applyServerList(const QList<VpnServer> &servers)
{
    // The first server becomes the selection until the sweep picks a recommended one; an empty
    // list keeps the previous selection.
    m_servers = servers;
    if (!m_servers.isEmpty())
        m_selectedServer = m_servers.first();
    emit changed();
    _pingServers();
}

QFuture<PingResult> VPNWidgetState::_pingHost(const QString &host)
{
    // A host that fails isPingableHost is reported as unreachable at 9999 ms without running any
    // command.
    if (!isPingableHost(host))
        return QtFuture::makeReadyFuture(PingResult{host, 9999, false});
    // One echo request (-n 1) with a 1500 ms wait (-w 1500).
    const CommandRequest request = CommandRequests::direct(
        QStringLiteral("ping"),
        {QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-w"), QStringLiteral("1500"), host});
    return Platform::commandRunner().run(request).then([host](const CommandResult &result) {
        if (!result.started)
            return PingResult{host, 9999, false};
        return parsePingOutput(host, result.outputText());
    });
}

QFuture<void> VPNWidgetState::_pingServers()
{
    // While a sweep is running, callers get that sweep's future, so they all wait for the same
    // sweep.
    if (m_isPinging)
        return m_sweep;
    // With no servers, a ready future is returned and m_isPinging stays false.
    if (m_servers.isEmpty())
        return QtFuture::makeReadyFuture();
    m_isPinging = true;
    QStringList hosts;
    for (const VpnServer &server : std::as_const(m_servers)) {
        // Internal servers are never pinged, and a host shared by several servers is pinged only
        // once; for example, two servers that share one host cost a single ping.
        m_serverStatus.insert(server.name, server.internal ? QStringLiteral("internal") : QStringLiteral("loading"));
        if (!server.internal && !hosts.contains(server.pingHost))
            hosts.append(server.pingHost);
    }
    emit changed();

    // Held in a shared pointer so that the final continuation keeps it alive; m_sweep hands its
    // future to later callers.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_sweep = promise->future();

    QList<QFuture<PingResult>> pings;
    for (const QString &host : std::as_const(hosts))
        pings.append(_pingHost(host));
    // whenAll is used only on a non-empty list; when every server is internal, an empty ready
    // result stands in.
    QFuture<QList<PingResult>> all = pings.isEmpty()
        ? QtFuture::makeReadyFuture(QList<PingResult>())
        : QtFuture::whenAll(pings.begin(), pings.end()).then([](const QList<QFuture<PingResult>> &done) {
              QList<PingResult> results;
              for (const QFuture<PingResult> &ping : done)
                  results.append(ping.result());
              return results;
          });

    all.then(this, [this, promise](const QList<PingResult> &results) {
        QList<PingResult> reachable;
        for (const PingResult &r : results) {
            if (r.reachable)
                reachable.append(r);
        }
        // The sort is stable, so hosts with equal times keep the order of m_servers; for example,
        // A at 40 ms listed before B at 40 ms makes A the best.
        std::stable_sort(reachable.begin(), reachable.end(),
                         [](const PingResult &a, const PingResult &b) { return a.ms < b.ms; });
        const QString best = reachable.isEmpty() ? QString() : reachable.first().host;
        QString recommended;
        if (!reachable.isEmpty()) {
            // The first non-internal server in list order whose host is the best one becomes the
            // only recommended server, even when several servers share that host.
            for (const VpnServer &server : std::as_const(m_servers)) {
                if (!server.internal && server.pingHost == best) {
                    recommended = server.name;
                    break;
                }
            }
        }
        QMap<QString, QString> statuses;
        for (const VpnServer &server : std::as_const(m_servers)) {
            QString status;
            if (server.internal) {
                status = QStringLiteral("internal");
            } else {
                const auto it = std::find_if(results.begin(), results.end(),
                                             [&server](const PingResult &r) { return r.host == server.pingHost; });
                // A host that is missing from the results or unreachable marks the server
                // disconnected; other servers on the recommended host show as connected.
                if (it == results.end() || !it->reachable)
                    status = QStringLiteral("disconnected");
                else if (server.name == recommended)
                    status = QStringLiteral("recommended");
                else
                    status = QStringLiteral("connected");
            }
            statuses.insert(server.name, status);
        }
        m_serverStatus = statuses;
        m_isPinging = false;
        // Auto-selection happens only while idle and disconnected, so the server in use is never
        // swapped.
        if (!recommended.isEmpty() && !m_isConnected && !m_isBusy) {
            for (const VpnServer &server : std::as_const(m_servers)) {
                if (server.name == recommended) {
                    m_selectedServer = server;
                    break;
                }
            }
        }
        emit changed();
        // Finished after changed(), so anyone waiting on the sweep sees the final statuses.
        promise->finish();
    });
    return m_sweep;
}

void VPNWidgetState::selectServer(const VpnServer &server)
{
    m_selectedServer = server;
    emit changed();
}

// --- Connect -----------------------------------------------------------------------

void VPNWidgetState::_onPowerTap()
{
    // A tap during a sweep only shows the snack (4000 is passed with it), and a tap while busy is
    // ignored.
    if (m_isPinging) {
        emit snackRequested(SnackWaitForSweep, 4000);
        return;
    }
    if (m_isBusy)
        return;
    if (m_isConnected)
        disconnectVPN();
    else
        _connectVPN();
}

void VPNWidgetState::_connectVPN()
{
    // A missing server or missing credentials only sets the error text; the state never becomes
    // busy.
    if (!m_selectedServer) {
        m_errorText = ErrorNoServer;
        emit changed();
        return;
    }
    if (m_userName.isEmpty() || m_password.isEmpty()) {
        m_errorText = ErrorNoCredentials;
        emit changed();
        return;
    }
    // A fresh attempt number for this connect, which its continuations check through superseded.
    const int attempt = ++m_attempt;
    m_isBusy = true;
    m_errorText.reset();
    m_statusText = StatusConnecting;
    m_isCancelling = false;
    emit changed();

    // The continuation takes the QFuture, so it still runs when the cleanup failed and can read
    // the failure through succeeded.
    cleanupVPN(m_prefs).then(this, [this, attempt](QFuture<void> cleanup) {
        QString failure;
        if (!succeeded(cleanup, &failure)) {
            failConnect(attempt, failure);
            return;
        }
        afterCleanup(attempt);
    });
}

void VPNWidgetState::failConnect(int attempt, const QString &description)
{
    // The timer is stopped in every case; during a cancel or after a newer attempt, the cancel
    // flow owns the displayed state, so nothing is shown here.
    m_connectTimer.stop();
    if (m_isCancelling || superseded(attempt))
        return;
    m_isBusy = false;
    m_errorText = ErrorConnectPrefix + description;
    m_statusText = StatusFailed;
    emit changed();
}

void VPNWidgetState::afterCleanup(int attempt)
{
    // Checked again after the asynchronous cleanup, because the attempt or the selection may have
    // changed meanwhile.
    if (superseded(attempt) || !m_selectedServer)
        return;
    try {
        // An exception from writing the phone-book entry becomes a connect failure.
        writePhoneBookEntry(SystemPaths::rasPhoneBook(), m_connectionName, m_selectedServer->data);
    } catch (const std::exception &e) {
        failConnect(attempt, QString::fromUtf8(e.what()));
        return;
    }
    qInfo().noquote() << "SplitTunneling True";
    // The result of this PowerShell command is ignored: dialing goes ahead whatever it reports.
    const CommandRequest request = CommandRequests::powershell(
        QStringLiteral("Set-VpnConnection -Name '") + m_connectionName
        + QStringLiteral("' -SplitTunneling $True -IdleDisconnectSeconds 0"));
    Platform::commandRunner().run(request).then(this, [this, attempt](const CommandResult &) { dial(attempt); });
}

void VPNWidgetState::dial(int attempt)
{
    if (superseded(attempt))
        return;
    qInfo().noquote() << "create connection timer";
    // Armed before dialing; if it fires first, onConnectTimer cancels the connect.
    m_connectTimer.start(m_timings.dialLimitMs);
    qInfo().noquote() << "try to connect";
    const DialRequest request{m_connectionName, m_userName, m_password, SystemPaths::rasPhoneBook()};
    Platform::rasDialer().dial(request).then(this, [this, attempt](QFuture<DialResult> done) {
        // Stopped on every outcome of the dial.
        m_connectTimer.stop();
        if (m_isCancelling || superseded(attempt))
            return;
        QString failure;
        const std::optional<DialResult> result = valueOf(done, &failure);
        if (!result) {
            failConnect(attempt, failure);
            return;
        }
        if (!result->connected) {
            qInfo().noquote() << "connect error" << result->text;
            // The code taken from the dialer's text picks the row whose title is used in both the
            // error text and the toast.
            const QString code = extractVpnErrorCode(result->text);
            showErrorWithButton(code);
            m_isBusy = false;
            m_statusText = StatusDialFailed;
            emit changed();
            toast(QStringLiteral("خطا در اتصال VPN"), vpnErrorRow(code).title);
            return;
        }
        qInfo().noquote() << "connected";
        // On success, failures during finalizing are routed to failConnect for this attempt.
        _finalizeConnection(attempt,
                            [this, attempt](const QString &description) { failConnect(attempt, description); });
    });
}

void VPNWidgetState::showErrorWithButton(const QString &code)
{
    // Formed as the prefix, the code, " : " and the row title.
    m_errorText = QStringLiteral("خطا ") + code + QStringLiteral(" : ") + vpnErrorRow(code).title;
    emit changed();
}

// Chains three steps: find the interface IP, add routes, then configure the hosts file; the
// boolean results of the last two are ignored, and superseded is checked after each wait.
void VPNWidgetState::_finalizeConnection(int attempt, std::function<void(const QString &)> onFailure)
{
    qInfo().noquote() << "getVpnInterfaceIP";
    getVpnInterfaceIP().then(this, [this, attempt, onFailure](const std::optional<QString> &address) {
        if (superseded(attempt))
            return;
        if (!address) {
            onFailure(ErrorNoInterface);
            return;
        }
        qInfo().noquote() << QStringLiteral("VPN Interface IP: ") + *address;
        addRoutes(*address, m_prefs).then(this, [this, attempt](bool) {
            if (superseded(attempt))
                return;
            configureHostsFile(m_prefs).then(this, [this, attempt](bool) {
                if (superseded(attempt))
                    return;
                // Monitoring starts before the flag becomes true; monitorTick checks m_isConnected
                // only when it fires, not now.
                _startStatusMonitoring();
                m_isBusy = false;
                setConnected(true);
                m_statusText = StatusConnected;
                m_errorText.reset();
                emit changed();
                toast(QStringLiteral("VPN متصل شد"), QStringLiteral("اتصال VPN با موفقیت برقرار شد"));
            });
        });
    });
}

// --- Link monitor and redial -----------------------------------------------------------

void VPNWidgetState::_startStatusMonitoring()
{
    // Stop then start restarts the interval, even when the timer was already running.
    m_statusTimer.stop();
    m_statusTimer.start(m_timings.monitorMs);
}

void VPNWidgetState::stopStatusMonitoring() { m_statusTimer.stop(); }

void VPNWidgetState::monitorTick()
{
    // A tick while disconnected stops the polling.
    if (!m_isConnected) {
        m_statusTimer.stop();
        return;
    }
    listConnections().then(this, [this](const CommandResult &result) {
        if (!result.started) {
            qWarning().noquote() << QStringLiteral("خطا در بررسی وضعیت: ")
                    + QStringLiteral("rasdial could not be started");
            return;
        }
        // m_isConnected is checked again because it may have changed while rasdial ran; if the
        // entry is still listed, nothing happens.
        if (!m_isConnected || result.outputText().contains(m_connectionName))
            return;
        setConnected(false);
        m_statusText = StatusRedialling;
        m_isBusy = true;
        // Polling pauses during the redial; _finalizeConnection restarts it on success.
        m_statusTimer.stop();
        emit changed();
        toast(QStringLiteral("VPN قطع شد"), QStringLiteral("در حال تلاش برای اتصال مجدد..."));
        _reconnectVPN();
    });
}

void VPNWidgetState::_reconnectVPN()
{
    // A new attempt number supersedes any older flow; the redial skips cleanup, the phone-book
    // write and the connect timer, and reuses the existing entry.
    const int attempt = ++m_attempt;
    // The failure description is dropped; only the generic redial error is shown.
    auto failedInRedial = [this](const QString &) {
        m_isBusy = false;
        m_statusText = StatusDisconnected;
        m_errorText = ErrorInRedial;
        emit changed();
    };
    const DialRequest request{m_connectionName, m_userName, m_password, SystemPaths::rasPhoneBook()};
    Platform::rasDialer().dial(request).then(this, [this, attempt, failedInRedial](QFuture<DialResult> done) {
        QString failure;
        const std::optional<DialResult> result = valueOf(done, &failure);
        if (!result) {
            failedInRedial(failure);
            return;
        }
        if (!result->connected) {
            m_isBusy = false;
            m_statusText = StatusDisconnected;
            m_errorText = ErrorRedialFailed;
            emit changed();
            toast(QStringLiteral("خطا در اتصال مجدد"), QStringLiteral("لطفا دستی اتصال را برقرار کنید"));
            return;
        }
        _finalizeConnection(attempt, failedInRedial);
    });
}

// --- Cancel and disconnect ---------------------------------------------------------------

void VPNWidgetState::onConnectTimer()
{
    // Acts only while busy and not already cancelling; the time-limit error is set after the
    // cancel, which would otherwise have cleared it.
    if (!m_isBusy || m_isCancelling)
        return;
    _cancelConnection().then(this, [this] {
        m_errorText = ErrorTimeLimit;
        emit changed();
    });
}

QFuture<void> VPNWidgetState::_cancelConnection()
{
    // A second cancel returns at once, without waiting for the first to finish.
    if (m_isCancelling)
        return QtFuture::makeReadyFuture();
    stopStatusMonitoring();
    // Records the attempt that was current when the cancel began.
    m_cancelledThrough = m_attempt;
    m_isCancelling = true;
    m_statusText = StatusCancelling;
    m_connectTimer.stop();
    emit changed();

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Whatever the cleanup result, busy and cancelling are cleared and the link is marked
    // disconnected.
    cleanupVPN(m_prefs).then(this, [this, promise](QFuture<void> cleanup) {
        QString failure;
        const bool cleaned = succeeded(cleanup, &failure);
        m_isBusy = false;
        m_isCancelling = false;
        setConnected(false);
        if (cleaned) {
            m_statusText = StatusCancelled;
            m_errorText.reset();
        } else {
            qWarning().noquote() << QStringLiteral("VPN cancel: the clean-up could not run: ") + failure;
            m_statusText = StatusFailed;
            m_errorText = ErrorDisconnect;
        }
        emit changed();
        // The toast appears only after a successful cleanup.
        if (cleaned)
            toast(QStringLiteral("VPN لغو شد"), QStringLiteral("عملیات اتصال لغو شد"));
        promise->finish();
    });
    return promise->future();
}

void VPNWidgetState::disconnectVPN()
{
    // No new attempt number is taken here, and polling stays stopped even if the cleanup fails.
    stopStatusMonitoring();
    m_isBusy = true;
    m_isDisconnecting = true;
    m_errorText.reset();
    m_statusText = StatusDisconnecting;
    emit changed();

    cleanupVPN(m_prefs).then(this, [this](QFuture<void> cleanup) {
        QString failure;
        m_isBusy = false;
        m_isDisconnecting = false;
        // On failure only the error text is set, and m_isConnected keeps its value.
        if (!succeeded(cleanup, &failure)) {
            qWarning().noquote() << QStringLiteral("VPN disconnect: ") + failure;
            m_errorText = ErrorDisconnect;
            emit changed();
            return;
        }
        setConnected(false);
        m_statusText = StatusDisconnected;
        emit changed();
        toast(QStringLiteral("VPN قطع شد"), QStringLiteral("اتصال VPN با موفقیت قطع شد"));
    });
}

} // namespace velunor
