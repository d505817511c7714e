/*
 * Drives VPNWidgetState through its server sweep, connect, cancel, redial, disconnect, status
 * check, credential and server-list paths, using scripted platform fakes. Before each test, init
 * builds a fresh temporary root, preferences holding two VPN routes, a hosts file, a scripted
 * command runner wrapped in a holding runner, a scripted dialer and a recording notifier, and
 * installs them through Platform. After each test, cleanup removes them again. The fakes share two
 * flags. m_linkUp is read by the rasdial answer and set by the dialer hook, so a successful dial
 * makes later polls report the link as up, and clearing the flag in a test simulates a dropped
 * link. m_interfaceListed decides whether netsh reports the VPN interface address.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "devserver_process.h"
#include "fakes.h"
#include "holding_command_runner.h"
#include "platform/platform.h"
#include "platform/simulated_vpn_link.h"
#include "platform/system_paths.h"
#include "scripted_command_runner.h"
#include "scripted_ras_dialer.h"
#include "vpn/vpn_widget_state.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Builds a VpnServer whose phone-book text carries the host as PhoneNumber; connectRunsInOrder
// checks that this exact text reaches the phone book file. The fourth field marks a server as
// internal, and sweepRecommendsFastest shows that such servers are never pinged.
VpnServer server(const QString &name, const QString &host, bool internal = false)
{
    return VpnServer{name, host, u"[VELUNOR]\r\nMEDIA=rastapi\r\nPhoneNumber="_s + host + u"\r\n"_s, internal};
}

// Produces one line of ping output with the given round-trip time. The sweep ranks servers by this
// time, so the h2 answer at 12 ms beats the h1 answer at 40 ms.
QByteArray pingReply(int ms)
{
    return "Reply from 10.0.0.1: bytes=32 time=" + QByteArray::number(ms) + "ms TTL=57\r\n";
}

} // namespace

class TestVpnState : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before and cleanup after every test function, so each test starts with new
    // fakes, zeroed flags and an empty root.
    void init();
    void cleanup();

    void sweepRecommendsFastest();
    void sweepTieKeepsEarlier();
    void sweepWithNothingReachableKeepsSelection();
    void powerTapDuringSweepOnlyWarns();
    void connectRunsInOrder();
    void connectChecksServerAndCredentials();
    void dialFailureShowsRasError();
    void missingInterfaceAddressFails();
    void cleanupThatCannotStartEndsConnect();
    void dialTimeLimitCancels();
    void cancelDuringDialWinsOverLateDial();
    void cancelWhoseCleanupCannotStart();
    void simulatedWorkstationAgrees();
    void lostLinkRedials();
    void lostLinkRedialFails();
    void failureInsideRedial();
    void disconnect();
    void disconnectWhoseCleanupFails();
    void pageStartReadsRasdial();
    void credentialsStoredOnEveryEdit();
    void serverListFromLocalServer();
    void emptyServerList();
    void serverListFailure_data();
    void serverListFailure();

private:
    // Takes a state all the way to the connected status through server h1, with a password that
    // contains "secret" so leaks can be searched for.
    void connectOnce(VPNWidgetState &state);
    // Creates a state with short timings, so monitoring polls and the dial limit elapse well
    // inside the QTRY wait.
    std::unique_ptr<VPNWidgetState> makeState();

    // Serves as the SystemPaths root for every test; cleanup empties and recreates it instead of
    // replacing it, so the path stays the same.
    QTemporaryDir m_root;
    std::shared_ptr<SharedPreferencesManager> m_prefs;
    // Answers commands by key; a key such as "powershell -NoProfile" also covers longer clean-up
    // command lines, and a later answer for the same key takes over from the earlier one.
    std::shared_ptr<test::ScriptedCommandRunner> m_runner;
    // This is the runner Platform actually sees; its hold predicate keeps matching commands
    // pending until release, which lets a test observe a sweep while it is still running.
    std::shared_ptr<test::HoldingCommandRunner> m_holding;
    std::shared_ptr<test::ScriptedRasDialer> m_dialer;
    std::shared_ptr<test::RecordingNotifier> m_notifier;
    // Flipped to true by the dialer hook on a successful, unheld dial; the rasdial answer reports
    // the link from its value at call time.
    bool m_linkUp = false;
    // When false, the netsh answer omits the VPN interface, so the address lookup after dialing
    // fails.
    bool m_interfaceListed = true;
};

void TestVpnState::init()
{
    QVERIFY(m_root.isValid());
    // Points the hosts file and the RAS phone book into the temporary root, so tests never touch
    // real system files.
    SystemPaths::setRoot(m_root.path());
    m_prefs = std::make_shared<SharedPreferencesManager>(
        std::make_shared<SettingsStore>(m_root.filePath(u"settings.json"_s)));
    // Stores two routes and waits for the write to finish, so every state built later reads them;
    // connectRunsInOrder expects one route add per entry, in this order.
    m_prefs
        ->setVpnRoutes({{{u"ip"_s, u"10.20.30.40"_s}, {u"domain"_s, u"svc.test"_s}},
                        {{u"ip"_s, u"10.20.30.41"_s}, {u"domain"_s, u"svc2.test"_s}}})
        .waitForFinished();
    // Seeds the hosts file with one line, so the connect test can check that route entries and
    // their end marker are appended after it.
    QFile hosts(SystemPaths::hostsFile());
    QVERIFY(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hosts.write("127.0.0.1 localhost\n");
    hosts.close();

    // The test object outlives each test, so both flags must be reset here, not only at
    // construction.
    m_linkUp = false;
    m_interfaceListed = true;
    m_runner = std::make_shared<test::ScriptedCommandRunner>();
    // The lambda reads m_linkUp when it is called rather than when it is registered, so later
    // changes to the flag alter what each status poll sees.
    m_runner->answer(u"rasdial"_s, [this](const CommandRequest &) {
        return CommandResult::ok(m_linkUp ? "Connected to\r\nVELUNOR\r\nCommand completed successfully.\r\n"
                                          : "No connections\r\nCommand completed successfully.\r\n");
    });
    m_runner->answer(u"netsh interface ip show addresses"_s, [this](const CommandRequest &) {
        QByteArray out = "Configuration for interface \"Ethernet\"\r\n    IP Address:  192.168.1.2\r\n\r\n";
        if (m_interfaceListed)
            out += "Configuration for interface \"VELUNOR\"\r\n    IP Address:  172.16.50.14\r\n\r\n";
        return CommandResult::ok(out);
    });
    // h1 replies in 40 ms, h2 in 12 ms, and dead fails with exit code 1, which gives the sweep a
    // clear fastest host and an unreachable one.
    m_runner->answer(u"ping -n 1 -w 1500 h1"_s, CommandResult::ok(pingReply(40)));
    m_runner->answer(u"ping -n 1 -w 1500 h2"_s, CommandResult::ok(pingReply(12)));
    m_runner->answer(u"ping -n 1 -w 1500 dead"_s, CommandResult::failed(1, {}));
    // With no hold predicate set, the holding runner passes every command straight through to
    // m_runner.
    m_holding = std::make_shared<test::HoldingCommandRunner>(m_runner);
    Platform::setCommandRunner(m_holding);

    m_dialer = std::make_shared<test::ScriptedRasDialer>();
    // A held or failing dial leaves the link down; only a dial that is scripted to connect and not
    // held raises m_linkUp for later polls.
    m_dialer->onDial = [this](const DialRequest &) {
        if (m_dialer->next.connected && !m_dialer->hold)
            m_linkUp = true;
    };
    Platform::setRasDialer(m_dialer);
    m_notifier = std::make_shared<test::RecordingNotifier>();
    Platform::setNotifier(m_notifier);
    // connectedNotifier is reached through the class rather than an instance, so its value
    // survives across tests and must be cleared here.
    VPNWidgetState::connectedNotifier().setValue(false);
}

void TestVpnState::cleanup()
{
    // Clearing the fakes leaves Platform with no runner or dialer; simulatedWorkstationAgrees
    // relies on this, because the simulated link then answers instead.
    Platform::setCommandRunner(nullptr);
    Platform::setRasDialer(nullptr);
    Platform::setNotifier(nullptr);
    // The preferences are released before the directory is wiped, and the root is recreated so the
    // next init can open settings.json inside it.
    m_prefs.reset();
    QDir(m_root.path()).removeRecursively();
    QDir().mkpath(m_root.path());
}

std::unique_ptr<VPNWidgetState> TestVpnState::makeState()
{
    // The state keeps a reference to the preferences, so m_prefs must outlive it; each test's
    // state is a local that is destroyed before cleanup runs.
    auto state = std::make_unique<VPNWidgetState>(*m_prefs);
    // A 10 ms monitor poll and a 60 ms dial limit let monitoring and time-outs happen within
    // QTRY's default wait; the server list keeps a 3000 ms limit.
    VPNWidgetState::Timings timings;
    timings.monitorMs = 10;
    timings.dialLimitMs = 60;
    timings.serverListTimeoutMs = 3000;
    state->setTimings(timings);
    return state;
}

void TestVpnState::connectOnce(VPNWidgetState &state)
{
    state.setUserNameText(u"user"_s);
    state.setPasswordText(u"secret pass"_s);
    // Applying a list starts a ping sweep; waiting for it to finish keeps the sweep from
    // overlapping the connect.
    state.applyServerList({server(u"S1"_s, u"h1"_s)});
    QTRY_VERIFY(!state.isPinging());
    state._connectVPN();
    QTRY_COMPARE(state.statusText(), u"متصل شد"_s);
}

// h2 answers in 12 ms and h1 in 40 ms, so B is recommended and selected. C shares host h2 but
// stays merely reachable, because a tie goes to the earlier entry.
void TestVpnState::sweepRecommendsFastest()
{
    auto state = makeState();
    state->applyServerList(
        {server(u"A"_s, u"h1"_s), server(u"B"_s, u"h2"_s), server(u"C"_s, u"h2"_s), server(u"I"_s, u"h9"_s, true)});
    QTRY_VERIFY(!state->isPinging());
    const QMap<QString, QString> expected{
        {u"A"_s, u"connected"_s}, {u"B"_s, u"recommended"_s}, {u"C"_s, u"connected"_s}, {u"I"_s, u"internal"_s}};
    QCOMPARE(state->serverStatus(), expected);
    QCOMPARE(state->selectedServer()->name, u"B"_s);
    // B and C share host h2, yet the host is pinged only once.
    QCOMPARE(m_runner->count(u"ping -n 1 -w 1500 h2"_s), 1); // one ping per host
    QCOMPARE(m_runner->count(u"ping -n 1 -w 1500 h9"_s), 0); // internal servers are not pinged
}

void TestVpnState::sweepTieKeepsEarlier()
{
    // Re-answers h1 at 12 ms so A and B tie; the earlier entry, A, must win.
    m_runner->answer(u"ping -n 1 -w 1500 h1"_s, CommandResult::ok(pingReply(12)));
    auto state = makeState();
    state->applyServerList({server(u"A"_s, u"h1"_s), server(u"B"_s, u"h2"_s)});
    QTRY_VERIFY(!state->isPinging());
    QCOMPARE(state->serverStatus().value(u"A"_s), u"recommended"_s);
    QCOMPARE(state->selectedServer()->name, u"A"_s);
}

void TestVpnState::sweepWithNothingReachableKeepsSelection()
{
    auto state = makeState();
    // dead fails its ping and "bad host" has no scripted answer; both count as unreachable, and
    // the first entry stays selected.
    state->applyServerList({server(u"A"_s, u"dead"_s), server(u"B"_s, u"bad host"_s)});
    QTRY_VERIFY(!state->isPinging());
    QCOMPARE(state->serverStatus().value(u"A"_s), u"disconnected"_s);
    QCOMPARE(state->serverStatus().value(u"B"_s), u"disconnected"_s);
    QCOMPARE(state->selectedServer()->name, u"A"_s);
}

void TestVpnState::powerTapDuringSweepOnlyWarns()
{
    // Holds every ping, so the sweep stays running and A shows loading until the single held ping
    // is released.
    m_holding->hold = [](const CommandRequest &r) { return r.program == u"ping"_s; };
    auto state = makeState();
    QSignalSpy snacks(state.get(), &VPNWidgetState::snackRequested);
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->applyServerList({server(u"A"_s, u"h1"_s)});
    QVERIFY(state->isPinging());
    QCOMPARE(state->serverStatus().value(u"A"_s), u"loading"_s);
    // A power tap during the sweep only shows a snack with a 4000 ms duration; it neither enters
    // the busy state nor dials.
    state->_onPowerTap();
    QCOMPARE(snacks.size(), 1);
    QCOMPARE(snacks.first().at(0).toString(), u"صبر کنید بررسی سرورها تمام بشه"_s);
    QCOMPARE(snacks.first().at(1).toInt(), 4000);
    QVERIFY(!state->isBusy());
    QVERIFY(m_dialer->requests.isEmpty());
    QFuture<void> sweep = state->_pingServers(); // a running sweep is shared, not doubled
    // A held count of one proves that the second _pingServers call issued no new ping and returned
    // the running sweep.
    QCOMPARE(m_holding->heldCount(), 1);
    m_holding->release(CommandResult::ok(pingReply(5)));
    QTRY_VERIFY(sweep.isFinished());
    QVERIFY(!state->isPinging());
}

void TestVpnState::connectRunsInOrder()
{
    int callsAtDial = -1;
    // Records how many commands have run at the moment of the dial, to place the dial within the
    // command sequence.
    m_dialer->onDial = [this, &callsAtDial](const DialRequest &) {
        callsAtDial = int(m_runner->calls().size());
        m_linkUp = true;
    };
    auto state = makeState();
    connectOnce(*state);

    const QStringList lines = m_runner->commandLines();
    // The expected order is: the last RasMan clean-up, then Set-VpnConnection, then the dial, then
    // netsh, then both route adds using the netsh address.
    const int setVpn = int(
        lines.indexOf(QRegularExpression(u"^powershell.exe -NoProfile -Command Set-VpnConnection -Name 'VELUNOR' "
                                         u"-SplitTunneling \\$True -IdleDisconnectSeconds 0$"_s)));
    const int lastCleanup = int(lines.lastIndexOf(
        QRegularExpression(u"^powershell -NoProfile -NonInteractive -Command Stop-Service RasMan.*"_s)));
    const int netsh = int(lines.indexOf(u"netsh interface ip show addresses"_s));
    QVERIFY(lastCleanup >= 0);
    QVERIFY(setVpn > lastCleanup);
    // A count of setVpn + 1 at dial time means Set-VpnConnection was the last command before the
    // dial.
    QCOMPARE(callsAtDial, setVpn + 1);
    QCOMPARE(netsh, setVpn + 1);
    QCOMPARE(lines.mid(netsh + 1, 2),
             QStringList({u"route add 10.20.30.40 mask 255.255.255.255 172.16.50.14"_s,
                          u"route add 10.20.30.41 mask 255.255.255.255 172.16.50.14"_s}));
    // The password goes only to the dialer request; no command line may contain any part of it.
    for (const QString &line : lines)
        QVERIFY2(!line.contains(u"secret"_s), qPrintable(line));

    QCOMPARE(m_dialer->requests.size(), 1);
    QCOMPARE(m_dialer->requests.first().entry, u"VELUNOR"_s);
    QCOMPARE(m_dialer->requests.first().userName, u"user"_s);
    QCOMPARE(m_dialer->requests.first().password, u"secret pass"_s);
    QCOMPARE(m_dialer->requests.first().phoneBook, SystemPaths::rasPhoneBook());

    QFile book(SystemPaths::rasPhoneBook());
    QVERIFY(book.open(QIODevice::ReadOnly));
    // The phone book holds exactly the chosen server's data text and nothing else.
    QCOMPARE(book.readAll(), QByteArray("[VELUNOR]\r\nMEDIA=rastapi\r\nPhoneNumber=h1\r\n"));
    QFile hosts(SystemPaths::hostsFile());
    QVERIFY(hosts.open(QIODevice::ReadOnly));
    QVERIFY(
        hosts.readAll().endsWith("10.20.30.40    svc.test\n10.20.30.41    svc2.test\n# END VPN ROUTES - VELUNOR\n"));

    QVERIFY(state->isConnected());
    QVERIFY(!state->isBusy());
    QVERIFY(!state->errorText());
    QVERIFY(VPNWidgetState::connectedNotifier().value());
    QVERIFY(state->isMonitoring());
    QCOMPARE(m_notifier->shown.last(), qMakePair(u"VPN متصل شد"_s, u"اتصال VPN با موفقیت برقرار شد"_s));
    // Stopping the monitor leaves the link up; only polling stops.
    state->stopStatusMonitoring();
    QVERIFY(!state->isMonitoring());
    QVERIFY(state->isConnected()); // the link is left alone
}

// The server is checked before the credentials, and a rejected attempt runs no powershell command.
// A password made only of spaces still passes the check.
void TestVpnState::connectChecksServerAndCredentials()
{
    auto state = makeState();
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->_onPowerTap();
    QCOMPARE(state->errorText().value_or(QString()), u"لطفا ابتدا یک سرور انتخاب کنید"_s);
    state->applyServerList({server(u"A"_s, u"h1"_s)});
    QTRY_VERIFY(!state->isPinging());
    state->setPasswordText(QString());
    state->_onPowerTap();
    QCOMPARE(state->errorText().value_or(QString()), u"لطفا نام کاربری و گذرواژه را وارد کنید"_s);
    QVERIFY(!state->isBusy());
    QVERIFY(m_runner->count(u"powershell"_s) == 0);
    state->setPasswordText(u"   "_s); // spaces count as filled in
    state->_onPowerTap();
    QTRY_COMPARE(state->statusText(), u"متصل شد"_s);
}

void TestVpnState::dialFailureShowsRasError()
{
    // The dialer reports error 691. The state turns it into its own message and toast and stops
    // before the interface lookup, so netsh never runs.
    m_dialer->next = {false, u"Remote Access error 691"_s};
    auto state = makeState();
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->applyServerList({server(u"A"_s, u"h1"_s)});
    QTRY_VERIFY(!state->isPinging());
    state->_connectVPN();
    QTRY_COMPARE(state->statusText(), u"اتصال ناموفق"_s);
    QCOMPARE(state->errorText().value_or(QString()), u"خطا 691 : نام کاربری یا رمز عبور اشتباه"_s);
    QVERIFY(!state->isBusy());
    QVERIFY(!state->isConnected());
    QCOMPARE(m_notifier->shown.last(), qMakePair(u"خطا در اتصال VPN"_s, u"نام کاربری یا رمز عبور اشتباه"_s));
    QCOMPARE(m_runner->count(u"netsh interface ip show"_s), 0);
}

void TestVpnState::missingInterfaceAddressFails()
{
    // The dial succeeds, but netsh lists no VPN interface. Connect then ends with the prefixed
    // error, no monitoring, the notifier left false, and no routes added.
    m_interfaceListed = false;
    auto state = makeState();
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->applyServerList({server(u"A"_s, u"h1"_s)});
    QTRY_VERIFY(!state->isPinging());
    state->_connectVPN();
    QTRY_COMPARE(state->statusText(), u"خطا"_s);
    const QString error = state->errorText().value_or(QString());
    QVERIFY(error.startsWith(u"خطا در اتصال: "_s));
    QVERIFY(error.contains(u"نتوانستیم IP Interface VPN را پیدا کنیم"_s));
    QVERIFY(!state->isBusy());
    QVERIFY(!state->isMonitoring());
    QVERIFY(!VPNWidgetState::connectedNotifier().value());
    QCOMPARE(m_runner->count(u"route add"_s), 0);
}

void TestVpnState::cleanupThatCannotStartEndsConnect()
{
    // The clean-up powershell command cannot start. Connect ends in error before the dial, which
    // shows that clean-up must succeed before any dial is attempted.
    m_runner->answer(u"powershell -NoProfile"_s, CommandResult::notStarted());
    auto state = makeState();
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->applyServerList({server(u"A"_s, u"h1"_s)});
    QTRY_VERIFY(!state->isPinging());
    state->_connectVPN();
    QTRY_COMPARE(state->statusText(), u"خطا"_s);
    QVERIFY(state->errorText().value_or(QString()).startsWith(u"خطا در اتصال: "_s));
    QVERIFY(!state->isBusy());
    QVERIFY(m_dialer->requests.isEmpty());
}

void TestVpnState::dialTimeLimitCancels()
{
    // The dial is held, so the 60 ms dial limit expires and cancels the connect with the
    // time-limit message, leaving neither the busy nor the cancelling state set.
    m_dialer->hold = true;
    auto state = makeState();
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->applyServerList({server(u"A"_s, u"h1"_s)});
    QTRY_VERIFY(!state->isPinging());
    state->_connectVPN();
    QTRY_COMPARE(m_dialer->heldCount(), 1);
    QTRY_COMPARE(state->statusText(), u"لغو شد"_s);
    QTRY_COMPARE(state->errorText().value_or(QString()), u"زمان اتصال به پایان رسید: یک سرور دیگر را امتحان کنید"_s);
    QVERIFY(!state->isBusy());
    QVERIFY(!state->isCancelling());
    QCOMPARE(m_notifier->shown.last(), qMakePair(u"VPN لغو شد"_s, u"عملیات اتصال لغو شد"_s));
}

void TestVpnState::cancelDuringDialWinsOverLateDial()
{
    m_dialer->hold = true;
    auto state = makeState();
    // The third value matches the default server-list limit. The cancel here comes from
    // _cancelConnection, while the dial stays held.
    state->setTimings({40000, 10, 3000});
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->applyServerList({server(u"A"_s, u"h1"_s)});
    QTRY_VERIFY(!state->isPinging());
    state->_connectVPN();
    QTRY_COMPARE(m_dialer->heldCount(), 1);
    QFuture<void> cancel = state->_cancelConnection();
    QTRY_VERIFY(cancel.isFinished());
    QCOMPARE(state->statusText(), u"لغو شد"_s);
    // A dial that finishes after the cancel, even as connected, must not change the cancelled
    // state or trigger the interface lookup; the 50 ms wait gives any late handling time to run.
    m_dialer->release({true, {}}); // the dial ends late, as if it had connected
    QTest::qWait(50);
    QCOMPARE(state->statusText(), u"لغو شد"_s);
    QVERIFY(!state->isConnected());
    QVERIFY(!state->isBusy());
    QVERIFY(!state->isMonitoring());
    QCOMPARE(m_runner->count(u"netsh interface ip show"_s), 0);
}

void TestVpnState::cancelWhoseCleanupCannotStart()
{
    m_dialer->hold = true;
    auto state = makeState();
    state->setTimings({40000, 10, 3000});
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->applyServerList({server(u"A"_s, u"h1"_s)});
    QTRY_VERIFY(!state->isPinging());
    state->_connectVPN();
    QTRY_COMPARE(m_dialer->heldCount(), 1);
    // Only the clean-up command is made unstartable, and only after the dial is already held. The
    // cancel then logs a warning and ends in the disconnect-error message.
    m_runner->answer(u"powershell -NoProfile"_s, CommandResult::notStarted());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"VPN cancel"_s));
    QFuture<void> cancel = state->_cancelConnection();
    QTRY_VERIFY(cancel.isFinished());
    QVERIFY(!state->isBusy());
    QVERIFY(!state->isCancelling());
    QCOMPARE(state->statusText(), u"خطا"_s);
    QCOMPARE(state->errorText().value_or(QString()), u"خطا در قطع اتصال"_s);
    // A failed dial released after the cancel has ended must not overwrite the error status.
    m_dialer->release({false, u"631"_s});
    QTest::qWait(20);
    QCOMPARE(state->statusText(), u"خطا"_s);
}

void TestVpnState::simulatedWorkstationAgrees()
{
    Platform::setCommandRunner(nullptr);
    Platform::setRasDialer(nullptr);
    // The simulated link is a singleton that persists between tests, so it is reset before use. It
    // treats the first host as reachable and the second as not.
    SimulatedVpnLink::instance().reset();
    auto state = makeState();
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->applyServerList({server(u"A"_s, u"vpn2.velunor.test"_s), server(u"B"_s, u"nowhere.test"_s)});
    QTRY_VERIFY(!state->isPinging());
    QCOMPARE(state->serverStatus().value(u"A"_s), u"recommended"_s);
    QCOMPARE(state->serverStatus().value(u"B"_s), u"disconnected"_s);
    state->_connectVPN();
    QTRY_COMPARE(state->statusText(), u"متصل شد"_s);
    QVERIFY(SimulatedVpnLink::instance().isUp());
    // The simulated link records each route as the destination followed by the interface address.
    QCOMPARE(SimulatedVpnLink::instance().routes(),
             QStringList({u"10.20.30.40 172.16.50.14"_s, u"10.20.30.41 172.16.50.14"_s}));
    SimulatedVpnLink::instance().dropLink(); // the redial brings it back
    QTRY_VERIFY(m_notifier->shown.contains(qMakePair(u"VPN قطع شد"_s, u"در حال تلاش برای اتصال مجدد..."_s)));
    QTRY_COMPARE(state->statusText(), u"متصل شد"_s);
    QVERIFY(SimulatedVpnLink::instance().isUp());
    state->disconnectVPN();
    QTRY_COMPARE(state->statusText(), u"قطع شد"_s);
    QVERIFY(!SimulatedVpnLink::instance().isUp());
    QVERIFY(SimulatedVpnLink::instance().routes().isEmpty());
    QFile book(SystemPaths::rasPhoneBook());
    QVERIFY(book.open(QIODevice::ReadOnly));
    QCOMPARE(book.size(), 0); // emptied by the clean-up
}

void TestVpnState::lostLinkRedials()
{
    auto state = makeState();
    // Clearing m_linkUp makes the next 10 ms poll see no link. The state redials once, the dialer
    // hook raises the link again, and the toasts run from the dropped notice to the connected
    // notice.
    connectOnce(*state);
    const int toasts = int(m_notifier->shown.size());
    m_linkUp = false;
    QTRY_COMPARE(m_dialer->requests.size(), 2);
    QTRY_COMPARE(state->statusText(), u"متصل شد"_s);
    QVERIFY(state->isConnected());
    QVERIFY(state->isMonitoring());
    QCOMPARE(m_notifier->shown.at(toasts), qMakePair(u"VPN قطع شد"_s, u"در حال تلاش برای اتصال مجدد..."_s));
    QCOMPARE(m_notifier->shown.last(), qMakePair(u"VPN متصل شد"_s, u"اتصال VPN با موفقیت برقرار شد"_s));
}

void TestVpnState::lostLinkRedialFails()
{
    auto state = makeState();
    connectOnce(*state);
    // The redial fails, so the connected notifier changes only once (true to false), and the state
    // gives up with its own message.
    m_dialer->next = {false, u"Remote Access error 868"_s};
    QSignalSpy notifier(&VPNWidgetState::connectedNotifier(), &BoolNotifier::changed);
    m_linkUp = false;
    QTRY_COMPARE(state->statusText(), u"قطع شد"_s);
    QCOMPARE(state->errorText().value_or(QString()), u"اتصال مجدد ناموفق بود"_s);
    QVERIFY(!state->isBusy());
    QVERIFY(!state->isConnected());
    QCOMPARE(notifier.size(), 1);
    QCOMPARE(m_dialer->requests.size(), 2);
    QCOMPARE(m_notifier->shown.last(), qMakePair(u"خطا در اتصال مجدد"_s, u"لطفا دستی اتصال را برقرار کنید"_s));
    // Waits four monitor periods to show that no second redial follows the failed one.
    QTest::qWait(40);
    QCOMPARE(m_dialer->requests.size(), 2); // one redial only
}

void TestVpnState::failureInsideRedial()
{
    auto state = makeState();
    connectOnce(*state);
    // The redial dial succeeds, but the interface lookup fails inside it. The last toast is still
    // the reconnect notice, so this failure adds no toast of its own.
    m_interfaceListed = false;
    m_linkUp = false;
    QTRY_COMPARE(state->statusText(), u"قطع شد"_s);
    QCOMPARE(state->errorText().value_or(QString()), u"خطا در اتصال مجدد"_s);
    QVERIFY(!state->isBusy());
    QCOMPARE(m_notifier->shown.last(), qMakePair(u"VPN قطع شد"_s, u"در حال تلاش برای اتصال مجدد..."_s));
}

void TestVpnState::disconnect()
{
    auto state = makeState();
    connectOnce(*state);
    // A power tap while connected disconnects, ends monitoring and clears the shared notifier.
    state->_onPowerTap();
    QTRY_COMPARE(state->statusText(), u"قطع شد"_s);
    QVERIFY(!state->isConnected());
    QVERIFY(!state->isBusy());
    QVERIFY(!state->isDisconnecting());
    QVERIFY(!state->isMonitoring());
    QVERIFY(!VPNWidgetState::connectedNotifier().value());
    QCOMPARE(m_notifier->shown.last(), qMakePair(u"VPN قطع شد"_s, u"اتصال VPN با موفقیت قطع شد"_s));
}

void TestVpnState::disconnectWhoseCleanupFails()
{
    auto state = makeState();
    connectOnce(*state);
    // The clean-up command cannot start, so the disconnect fails. The state stays connected with
    // the in-progress status text, yet monitoring has already stopped.
    m_runner->answer(u"powershell -NoProfile"_s, CommandResult::notStarted());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"VPN disconnect"_s));
    state->disconnectVPN();
    QTRY_COMPARE(state->errorText().value_or(QString()), u"خطا در قطع اتصال"_s);
    QVERIFY(state->isConnected());
    QVERIFY(!state->isBusy());
    QVERIFY(!state->isDisconnecting());
    QCOMPARE(state->statusText(), u"در حال قطع اتصال..."_s);
    QVERIFY(!state->isMonitoring());
}

void TestVpnState::pageStartReadsRasdial()
{
    m_linkUp = true;
    auto state = makeState();
    // A page-start check reads rasdial once and sets the connected state and the notifier, but
    // does not start monitoring.
    state->_checkConnectionStatus();
    QTRY_COMPARE(state->statusText(), u"متصل"_s);
    QVERIFY(state->isConnected());
    QVERIFY(VPNWidgetState::connectedNotifier().value());
    QVERIFY(!state->isMonitoring());

    // When rasdial cannot start, the check shows its error and falls back to the disconnected
    // status text.
    m_runner->answer(u"rasdial"_s, CommandResult::notStarted());
    auto other = makeState();
    other->_checkConnectionStatus();
    QTRY_COMPARE(other->errorText().value_or(QString()), u"خطا در بررسی وضعیت"_s);
    QCOMPARE(other->statusText(), u"قطع شده"_s);
}

void TestVpnState::credentialsStoredOnEveryEdit()
{
    auto state = makeState();
    // Each setter writes to the preferences immediately, with no separate save step.
    state->setUserNameText(u"ali"_s);
    QCOMPARE(m_prefs->getUsername(), u"ali"_s);
    state->setPasswordText(u"p@ss"_s);
    QCOMPARE(m_prefs->getPassword(), u"p@ss"_s);
    // The raw stored password value must differ from the clear text and must not contain it.
    QVERIFY(m_prefs->store().value(u"password"_s).toString() != u"p@ss"_s);
    QVERIFY(!m_prefs->store().value(u"password"_s).toString().contains(u"p@ss"_s));

    // A clear value stored by an earlier version is still read.
    m_prefs->store().waitForWrites();
    m_prefs->store().setValue(u"password"_s, u"legacy"_s);
    m_prefs->store().waitForWrites();
    auto fresh = makeState();
    fresh->_loadCredentials();
    QCOMPARE(fresh->userName(), u"ali"_s);
    QCOMPARE(fresh->password(), u"legacy"_s);
    // Loading the credentials must read the legacy value without rewriting it in the store.
    QCOMPARE(m_prefs->store().value(u"password"_s).toString(), u"legacy"_s); // loading stores nothing
}

void TestVpnState::serverListFromLocalServer()
{
    // With no runner installed, the simulated link answers the sweep's pings for the served hosts.
    Platform::setCommandRunner(nullptr); // the simulated workstation answers the pings
    test::DevServerProcess server;
    QVERIFY(server.start());
    // The state takes its API base address from this environment variable, so it is unset at the
    // end to keep it out of later tests.
    qputenv("VELUNOR_API_URL", server.apiUrl().toUtf8());
    auto state = makeState();
    // One served entry is malformed; it is dropped with a warning and four servers remain.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"VPN server \"Bad-entry\" left out"_s));
    state->_fetchServers();
    QVERIFY(state->isLoadingServers());
    QTRY_VERIFY(!state->isLoadingServers());
    QVERIFY(!state->serversFailed());
    QCOMPARE(state->servers().size(), 4);
    QTRY_VERIFY(!state->isPinging());
    QCOMPARE(state->serverStatus().value(u"Tehran-2"_s), u"recommended"_s);
    QCOMPARE(state->serverStatus().value(u"Tehran-2B"_s), u"connected"_s);
    QCOMPARE(state->serverStatus().value(u"Office-LAN"_s), u"internal"_s);
    QCOMPARE(state->selectedServer()->name, u"Tehran-2"_s);
    // The request log must show the vpn_data path and a cache query parameter.
    QVERIFY(server.requestLog().contains(u"/api/vpn_data"_s));
    QVERIFY(server.requestLog().contains(u"cache="_s));
    qunsetenv("VELUNOR_API_URL");
}

void TestVpnState::emptyServerList()
{
    test::DevServerProcess server;
    QVERIFY(server.start());
    // The local server is told to answer vpn_data with an empty array, which leaves no selection
    // and starts no sweep or pings.
    QVERIFY(server.control(uR"({"endpoint":"/vpn_data","body":"[]"})"_s));
    qputenv("VELUNOR_API_URL", server.apiUrl().toUtf8());
    auto state = makeState();
    state->_fetchServers();
    QTRY_VERIFY(!state->isLoadingServers());
    QVERIFY(!state->serversFailed());
    QVERIFY(!state->selectedServer());
    QVERIFY(!state->isPinging());
    QCOMPARE(m_runner->count(u"ping"_s), 0);
    state->setUserNameText(u"u"_s);
    state->setPasswordText(u"p"_s);
    state->_onPowerTap();
    QCOMPARE(state->errorText().value_or(QString()), u"لطفا ابتدا یک سرور انتخاب کنید"_s);
    qunsetenv("VELUNOR_API_URL");
}

void TestVpnState::serverListFailure_data()
{
    // Each row gives a control instruction for the local server and the fragment expected in the
    // warning; the time-out row expects no warning text, so none is checked.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("console");
    QTest::newRow("500") << uR"({"endpoint":"/vpn_data","status":500})"_s << u"کد خطا: 500"_s;
    QTest::newRow("name not text")
        << uR"({"endpoint":"/vpn_data","body":"[{\"name\":1,\"ping_host\":\"h\",\"data\":\"[VELUNOR]\"}]"})"_s
        << u"\"name\" is not text"_s;
    // The reply is delayed by 2000 ms, which exceeds the 300 ms server-list limit that
    // serverListFailure sets.
    QTest::newRow("time-out") << uR"({"endpoint":"/vpn_data","delay_ms":2000})"_s << QString();
}

void TestVpnState::serverListFailure()
{
    QFETCH(QString, control);
    QFETCH(QString, console);
    test::DevServerProcess server;
    QVERIFY(server.start());
    QVERIFY(server.control(control));
    qputenv("VELUNOR_API_URL", server.apiUrl().toUtf8());
    auto state = makeState();
    state->setTimings({40000, 10, 300});
    // The local variable named server hides the helper, so the helper is called through the global
    // scope.
    state->applyServerList({::server(u"Old"_s, u"h1"_s)});
    if (!console.isEmpty())
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"خطا در دریافت لیست سرورها: .*"_s + QRegularExpression::escape(console)));
    state->_fetchServers();
    QTRY_VERIFY(!state->isLoadingServers());
    QVERIFY(state->serversFailed());
    // A failed fetch sets serversFailed but keeps the list already applied.
    QCOMPARE(state->servers().size(), 1); // the list in hand stays
    qunsetenv("VELUNOR_API_URL");
}

// Runs the suite under a QCoreApplication with no GUI; the moc include is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestVpnState)
#include "test_vpn_state.moc"
