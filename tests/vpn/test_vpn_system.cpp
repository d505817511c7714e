/*
 * Tests the VPN system helpers against a hosts file under a temporary root and a scripted command
 * runner that records each command and answers from canned results. configureHostsFileFor and
 * cleanupHostsFile are checked byte for byte on the marked route block. addRoutesFor is checked by
 * the command lines it sends to the runner. Each test starts from init, which reroots the system
 * paths and installs a fresh runner. cleanup removes the hosts file, so the next test begins
 * without one, and the missing-file case relies on that.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "platform/platform.h"
#include "platform/system_paths.h"
#include "scripted_command_runner.h"
#include "vpn/vpn_cleanup.h"
#include "vpn/vpn_system.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

using Routes = QList<QMap<QString, QString>>;

// An empty ip leaves the "ip" key out entirely rather than storing an empty value, which is what
// entryWithoutIpBreaksTheWalk relies on. The domain is always inserted, even a null one, as in the
// "no domain" row.
QMap<QString, QString> route(const QString &ip, const QString &domain)
{
    QMap<QString, QString> r;
    if (!ip.isEmpty())
        r.insert(u"ip"_s, ip);
    r.insert(u"domain"_s, domain);
    return r;
}

void writeHosts(const QByteArray &bytes)
{
    QFile file(SystemPaths::hostsFile());
    // QVERIFY inside a void helper records the failure and returns from this helper only, so the
    // calling test carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readHosts()
{
    QFile file(SystemPaths::hostsFile());
    // A file that cannot be opened reads as "<missing>", so a comparison against any expected
    // content fails instead of matching an empty read.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestVpnSystem : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hostsBlockByteForByte();
    void hostsKeepsCarriageReturns();
    void hostsWithoutRoutesHasMarkersOnly();
    void hostsMissingOrNotUtf8IsLeftAlone_data();
    void hostsMissingOrNotUtf8IsLeftAlone();
    void routesGoThroughGateway();
    void failingRouteDoesNotStopTheWalk();
    void entryWithoutIpBreaksTheWalk();
    void routeThatCannotStartFails();
    void storedRoutesAreCheckedWhereUsed_data();
    void storedRoutesAreCheckedWhereUsed();
    void interfaceAddressFromNetsh();

private:
    // One temporary folder serves every test in the class and is removed when the test object is
    // destroyed.
    QTemporaryDir m_root;
    std::shared_ptr<test::ScriptedCommandRunner> m_runner;
};

void TestVpnSystem::init()
{
    SystemPaths::setRoot(m_root.path());
    // A new runner per test keeps one test's recorded calls and scripted answers out of the next.
    m_runner = std::make_shared<test::ScriptedCommandRunner>();
    Platform::setCommandRunner(m_runner);
}

void TestVpnSystem::cleanup()
{
    Platform::setCommandRunner(nullptr);
    // Removing the hosts file here is what makes the "missing" data row start with no file at all.
    QFile::remove(SystemPaths::hostsFile());
}

void TestVpnSystem::hostsBlockByteForByte()
{
    writeHosts("127.0.0.1 localhost\n");
    // Each entry is written as the address, four spaces and the domain, and the block brings one
    // line feed of its own before the BEGIN marker.
    QVERIFY(configureHostsFileFor({route(u"10.0.0.1"_s, u"a.test"_s), route(u"10.0.0.2"_s, u"b.test"_s)}).result());
    QCOMPARE(readHosts(),
             QByteArray("127.0.0.1 localhost\n"
                        "\n# BEGIN VPN ROUTES - VELUNOR\n"
                        "10.0.0.1    a.test\n"
                        "10.0.0.2    b.test\n"
                        "# END VPN ROUTES - VELUNOR\n"));
    // A second block replaces the first; the line feed before it stays behind.
    QVERIFY(configureHostsFileFor({route(u"10.0.0.3"_s, u"c.test"_s)}).result());
    // After two writes, three line feeds stand before the marker: the original line end plus one
    // added by each block.
    QCOMPARE(readHosts(),
             QByteArray("127.0.0.1 localhost\n\n"
                        "\n# BEGIN VPN ROUTES - VELUNOR\n"
                        "10.0.0.3    c.test\n"
                        "# END VPN ROUTES - VELUNOR\n"));
    cleanupHostsFile();
    // Cleanup takes the block but not the line feed before it, leaving the three line feeds after
    // localhost; no ".tmp" file may remain beside the hosts file.
    QCOMPARE(readHosts(), QByteArray("127.0.0.1 localhost\n\n\n"));
    QVERIFY(!QFile::exists(SystemPaths::hostsFile() + u".tmp"_s));
}

void TestVpnSystem::hostsKeepsCarriageReturns()
{
    // Existing CRLF line ends must come back unchanged; only the added block uses bare line feeds,
    // and cleanup leaves one extra "\n" after the last CRLF line.
    writeHosts("127.0.0.1 localhost\r\n::1 localhost\r\n");
    QVERIFY(configureHostsFileFor({route(u"10.0.0.1"_s, u"a.test"_s)}).result());
    QCOMPARE(readHosts(),
             QByteArray("127.0.0.1 localhost\r\n::1 localhost\r\n"
                        "\n# BEGIN VPN ROUTES - VELUNOR\n10.0.0.1    a.test\n# END VPN ROUTES - VELUNOR\n"));
    cleanupHostsFile();
    QCOMPARE(readHosts(), QByteArray("127.0.0.1 localhost\r\n::1 localhost\r\n\n"));
}

void TestVpnSystem::hostsWithoutRoutesHasMarkersOnly()
{
    writeHosts("x\n");
    // An empty route list still writes both markers, with nothing between them.
    QVERIFY(configureHostsFileFor({}).result());
    QCOMPARE(readHosts(), QByteArray("x\n\n# BEGIN VPN ROUTES - VELUNOR\n# END VPN ROUTES - VELUNOR\n"));
    // With no routes, addRoutesFor succeeds without sending a single command.
    QVERIFY(addRoutesFor(u"172.16.0.2"_s, {}).result());
    QVERIFY(m_runner->calls().isEmpty());
}

void TestVpnSystem::hostsMissingOrNotUtf8IsLeftAlone_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing") << false << QByteArray();
    // This row holds bytes that are not valid UTF-8 and an opening marker with no closing one.
    QTest::newRow("not UTF-8") << true << QByteArray("127.0.0.1 \xff\xfe host\n# BEGIN VPN ROUTES - VELUNOR\n");
}

void TestVpnSystem::hostsMissingOrNotUtf8IsLeftAlone()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    if (exists)
        writeHosts(bytes);
    // The cleanup warning is expected only when there is a file to clean.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"خطا در تنظیم Hosts File"_s));
    if (exists)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"خطا در cleanup Hosts File"_s));
    // In both rows configuration reports failure, an absent file is not created, and existing
    // bytes stay exactly as written.
    QVERIFY(!configureHostsFileFor({route(u"10.0.0.1"_s, u"a.test"_s)}).result());
    QCOMPARE(QFile::exists(SystemPaths::hostsFile()), exists);
    if (exists)
        QCOMPARE(readHosts(), bytes);
}

void TestVpnSystem::routesGoThroughGateway()
{
    QVERIFY(addRoutesFor(u"172.16.0.2"_s, {route(u"10.0.0.1"_s, u"a"_s), route(u"10.0.0.2"_s, u"b"_s)}).result());
    QCOMPARE(m_runner->commandLines(),
             QStringList({u"route add 10.0.0.1 mask 255.255.255.255 172.16.0.2"_s,
                          u"route add 10.0.0.2 mask 255.255.255.255 172.16.0.2"_s}));
    QCOMPARE(m_runner->calls().first().mode, RunMode::Direct);
}

void TestVpnSystem::failingRouteDoesNotStopTheWalk()
{
    m_runner->answer(u"route add 10.0.0.1"_s, CommandResult::failed(1, "The route addition failed"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"خطا در اضافه کردن route برای 10.0.0.1"_s));
    // A route that ran but failed is logged and passed over: the call still returns true and both
    // commands were sent.
    QVERIFY(addRoutesFor(u"g"_s, {route(u"10.0.0.1"_s, u"a"_s), route(u"10.0.0.2"_s, u"b"_s)}).result());
    QCOMPARE(m_runner->count(u"route add"_s), 2);
}

void TestVpnSystem::entryWithoutIpBreaksTheWalk()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"خطا در اضافه کردن Route ها"_s));
    // The middle entry has no "ip" key, so the walk stops there, returns false and never reaches
    // 10.0.0.3. The invalid values in storedRoutesAreCheckedWhereUsed are only skipped.
    QVERIFY(!addRoutesFor(u"g"_s, {route(u"10.0.0.1"_s, u"a"_s), route({}, u"b"_s), route(u"10.0.0.3"_s, u"c"_s)})
                 .result());
    QCOMPARE(m_runner->commandLines(), QStringList({u"route add 10.0.0.1 mask 255.255.255.255 g"_s}));
}

void TestVpnSystem::routeThatCannotStartFails()
{
    // A command that cannot start ends the walk after the first attempt, so one call is recorded
    // and the result is false.
    m_runner->answer(u"route"_s, CommandResult::notStarted());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"خطا در اضافه کردن Route ها"_s));
    QVERIFY(!addRoutesFor(u"g"_s, {route(u"10.0.0.1"_s, u"a"_s), route(u"10.0.0.2"_s, u"b"_s)}).result());
    QCOMPARE(m_runner->calls().size(), 1);
}

void TestVpnSystem::storedRoutesAreCheckedWhereUsed_data()
{
    // Each row puts one bad address or domain in the middle entry, covering values that would add
    // an option, a line break, a second hosts entry or a comment if written as they are.
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("domain");
    QTest::newRow("address out of range") << u"10.0.0.256"_s << u"b.test"_s;
    QTest::newRow("address with an option after it") << u"10.0.0.2 -p"_s << u"b.test"_s;
    QTest::newRow("address with a line end") << u"10.0.0.2\n"_s << u"b.test"_s;
    QTest::newRow("host name for an address") << u"bank.test"_s << u"b.test"_s;
    QTest::newRow("domain with a second hosts line") << u"10.0.0.2"_s << u"b.test\n6.6.6.6 bank.test"_s;
    QTest::newRow("domain with a space") << u"10.0.0.2"_s << u"b.test bank.test"_s;
    QTest::newRow("domain with a comment mark") << u"10.0.0.2"_s << u"b.test#"_s;
    QTest::newRow("no domain") << u"10.0.0.2"_s << QString();
}

void TestVpnSystem::storedRoutesAreCheckedWhereUsed()
{
    QFETCH(QString, ip);
    QFETCH(QString, domain);
    // The bad entry sits between two good ones, so the test shows it is dropped without ending the
    // walk.
    const Routes routes{route(u"10.0.0.1"_s, u"a.test"_s), route(ip, domain), route(u"10.0.0.3"_s, u"c.test"_s)};
    writeHosts("127.0.0.1 localhost\n");
    QVERIFY(configureHostsFileFor(routes).result());
    QCOMPARE(readHosts(),
             QByteArray("127.0.0.1 localhost\n"
                        "\n# BEGIN VPN ROUTES - VELUNOR\n"
                        "10.0.0.1    a.test\n"
                        "10.0.0.3    c.test\n"
                        "# END VPN ROUTES - VELUNOR\n"));
    // The entry is passed over; the walk goes on.
    QVERIFY(addRoutesFor(u"172.16.0.2"_s, routes).result());
    // Route commands skip the middle entry too, even in rows where only its domain is bad and its
    // address is valid.
    QCOMPARE(m_runner->commandLines(),
             QStringList({u"route add 10.0.0.1 mask 255.255.255.255 172.16.0.2"_s,
                          u"route add 10.0.0.3 mask 255.255.255.255 172.16.0.2"_s}));
}

void TestVpnSystem::interfaceAddressFromNetsh()
{
    // The address comes from the "IP Address:" line of the netsh output.
    m_runner->answer(
        u"netsh interface ip show addresses"_s,
        CommandResult::ok("Configuration for interface \"VELUNOR\"\r\n    IP Address:  172.16.9.9\r\n\r\n"));
    QCOMPARE(getVpnInterfaceIP().result().value_or(QString()), u"172.16.9.9"_s);
    // A later answer for the same command takes over from the earlier one; a failed netsh gives an
    // empty optional rather than the earlier address.
    m_runner->answer(u"netsh interface ip show addresses"_s, CommandResult::failed(1));
    QVERIFY(!getVpnInterfaceIP().result().has_value());
}

QTEST_GUILESS_MAIN(TestVpnSystem)
#include "test_vpn_system.moc"
