/*
 * Tests the VPN cleanup routine without touching the real system. Before each test, SystemPaths
 * points at a temporary root and a scripted command runner is installed, so cleanupVpnWithRoutes
 * records commands instead of running them. Each test then checks the recorded calls, their order
 * and arguments, or the hosts file under that root. The root lives as long as the test object, so
 * cleanup must remove the hosts file and the runner after every test to keep the tests
 * independent.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "platform/platform.h"
#include "platform/system_paths.h"
#include "scripted_command_runner.h"
#include "vpn/vpn_cleanup.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Inserts a key only when its value is non-empty, so route({}, domain) gives an entry with no "ip"
// key at all.
QMap<QString, QString> route(const QString &ip, const QString &domain)
{
    QMap<QString, QString> r;
    if (!ip.isEmpty())
        r.insert(u"ip"_s, ip);
    if (!domain.isEmpty())
        r.insert(u"domain"_s, domain);
    return r;
}

// A VpnCleanupError rethrown by waitForFinished becomes false, with its message copied when error
// is given. Any other exception escapes and aborts the test function.
bool finish(QFuture<void> future, QString *error = nullptr)
{
    try {
        future.waitForFinished();
        return true;
    } catch (const VpnCleanupError &e) {
        if (error)
            *error = e.message();
        return false;
    }
}

} // namespace

class TestVpnCleanup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void runsEveryStepInOrder();
    void entryWithoutIpEndsRouteWalk();
    void uncheckedRouteIsPassedOver();
    void removesHostsBlockOnly();
    void leavesMissingOrBinaryHostsFileAlone();
    void powershellMissingFailsAndStops();

private:
    // Shared by all tests, so a file made in one test survives into the next unless cleanup
    // removes it.
    QTemporaryDir m_root;
    std::shared_ptr<test::ScriptedCommandRunner> m_runner;
};

void TestVpnCleanup::init()
{
    SystemPaths::setRoot(m_root.path());
    m_runner = std::make_shared<test::ScriptedCommandRunner>();
    Platform::setCommandRunner(m_runner);
}

void TestVpnCleanup::cleanup()
{
    Platform::setCommandRunner(nullptr);
    QFile::remove(SystemPaths::hostsFile());
}

void TestVpnCleanup::runsEveryStepInOrder()
{
    QVERIFY(finish(cleanupVpnWithRoutes({route(u"10.0.0.1"_s, u"a.ir"_s), route(u"10.0.0.2"_s, u"b.ir"_s)})));
    const QList<CommandRequest> calls = m_runner->calls();
    // Only a lower bound is checked; the first four positions and the last one are fixed.
    QVERIFY(calls.size() >= 12);
    QVERIFY(calls.at(0).arguments.last().contains(u"rasphone -h $n; rasdial $n /disconnect"_s));
    QVERIFY(calls.at(1).arguments.last().contains(u"Remove-VpnConnection"_s));
    QVERIFY(calls.at(2).arguments.last().contains(u"Stop-Process -Force"_s));
    QVERIFY(calls.at(3).arguments.last().contains(u"SERVICES eq RasMan"_s));
    QVERIFY(calls.last().arguments.last().startsWith(u"Stop-Service RasMan"_s));
    // Every PowerShell call must begin with the same three switches and run directly; its script
    // is the last argument, checked above.
    for (const CommandRequest &call : calls) {
        if (call.program == u"powershell"_s) {
            QCOMPARE(call.arguments.mid(0, 3), (QStringList{u"-NoProfile"_s, u"-NonInteractive"_s, u"-Command"_s}));
            QCOMPARE(call.mode, RunMode::Direct); // never through a command interpreter
        }
    }
    const QStringList lines = m_runner->commandLines();
    QVERIFY(lines.contains(u"route delete 10.0.0.1"_s));
    QVERIFY(lines.contains(u"route delete 10.0.0.2"_s));
    // Routes are deleted in list order.
    QVERIFY(lines.indexOf(u"route delete 10.0.0.1"_s) < lines.indexOf(u"route delete 10.0.0.2"_s));
    QVERIFY(lines.contains(u"netsh winhttp reset proxy"_s));
    QVERIFY(lines.contains(u"netsh interface ipv4 reset"_s));
}

void TestVpnCleanup::entryWithoutIpEndsRouteWalk()
{
    QVERIFY(finish(cleanupVpnWithRoutes(
        {route(u"10.0.0.1"_s, u"a.ir"_s), route({}, u"b.ir"_s), route(u"10.0.0.3"_s, u"c.ir"_s)})));
    QCOMPARE(m_runner->count(u"route delete"_s), 1);
}

void TestVpnCleanup::uncheckedRouteIsPassedOver()
{
    QVERIFY(finish(cleanupVpnWithRoutes(
        {route(u"10.0.0.1"_s, u"a.ir"_s), route(u"10.0.0.2 -p"_s, u"b.ir"_s), route(u"10.0.0.3"_s, u"c.ir"_s)})));
    const QStringList lines = m_runner->commandLines();
    QCOMPARE(m_runner->count(u"route delete"_s), 2);
    QVERIFY(lines.contains(u"route delete 10.0.0.3"_s));
    // The rejected value must not appear in any command line, even as part of one.
    QVERIFY(!lines.join(u'\n').contains(u"10.0.0.2"_s));
}

void TestVpnCleanup::removesHostsBlockOnly()
{
    QFile hosts(SystemPaths::hostsFile());
    QVERIFY(hosts.open(QIODevice::WriteOnly));
    // Only the BEGIN line through the END line, with their line feeds, must go. The blank line
    // before the block, the CRLF first line and the line after it stay byte for byte.
    hosts.write("127.0.0.1 localhost\r\n"
                "\n# BEGIN VPN ROUTES - VELUNOR\n10.0.0.1    a.ir\n# END VPN ROUTES - VELUNOR\n"
                "192.168.1.5 printer\n");
    hosts.close();
    // An empty route list still cleans the hosts file.
    QVERIFY(finish(cleanupVpnWithRoutes({})));
    QVERIFY(hosts.open(QIODevice::ReadOnly));
    QCOMPARE(hosts.readAll(), QByteArray("127.0.0.1 localhost\r\n\n192.168.1.5 printer\n"));
}

void TestVpnCleanup::leavesMissingOrBinaryHostsFileAlone()
{
    QVERIFY(finish(cleanupVpnWithRoutes({})));
    QVERIFY(!QFile::exists(SystemPaths::hostsFile()));

    // The explicit size covers two non-text bytes plus the 29-byte marker line. The file holds the
    // marker yet must stay unchanged.
    const QByteArray binary("\xff\xfe# BEGIN VPN ROUTES - VELUNOR\n", 31);
    QFile hosts(SystemPaths::hostsFile());
    QVERIFY(hosts.open(QIODevice::WriteOnly));
    hosts.write(binary);
    hosts.close();
    QVERIFY(finish(cleanupVpnWithRoutes({})));
    QVERIFY(hosts.open(QIODevice::ReadOnly));
    QCOMPARE(hosts.readAll(), binary);
}

void TestVpnCleanup::powershellMissingFailsAndStops()
{
    // Every powershell call reports that the program could not start.
    m_runner->answer(u"powershell"_s, CommandResult::notStarted());
    QString error;
    QVERIFY(!finish(cleanupVpnWithRoutes({route(u"10.0.0.1"_s, u"a.ir"_s)}), &error));
    QVERIFY(error.contains(u"powershell"_s));
    // The first step fails and nothing after it runs, not even route deletion.
    QCOMPARE(m_runner->calls().size(), 1);
}

QTEST_GUILESS_MAIN(TestVpnCleanup)
#include "test_vpn_cleanup.moc"
