/*
 * Qt Test cases for SoftwareWidgetState's workstation checks, driven through SoftwareHarness. The
 * harness stands in for the outside world: scripted command answers and a fallback, stored
 * markers, touched files, a fetch reply or held fetches, and waits that can be held and released.
 * Most cases run one `_check...` coroutine to completion with QCoro::waitFor. They then compare
 * the row's ok flag, the exact commands issued and the markers written. Whole-run cases call
 * initializeAll and poll isChecking with QTRY, because the checks run concurrently and finish
 * later. SimulatedWorkstation and a local QTcpServer stand in for a registry and a web server.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include "core/public.h"

#include "platform/command_requests.h"
#include "platform/simulated_workstation.h"
#include "software/software_config.h"
#include "software_harness.h"

using namespace velunor;
using namespace velunor::test;

namespace {

// Touching this path makes the executable exist for the harness; the same path must then appear,
// single-quoted, in the expected file-version script.
const QString kDastineExe = QStringLiteral("C:\\Program Files (x86)\\PKI\\Dastine\\dastine.exe");

// Builds the command line that scripted.answer matches; for example regQuery("K", "Installed")
// gives "reg query K /v Installed".
QString regQuery(const QString &key, const QString &value)
{
    return QStringLiteral("reg query ") + key + QStringLiteral(" /v ") + value;
}

} // namespace

// Each private slot is one test; a slot named X_data fills the table of rows that slot X fetches
// with QFETCH, so X runs once per row.
class TestSoftwareChecks : public QObject {
    Q_OBJECT

private slots:
    void readRegValue_data();
    void readRegValue();
    void compareVersions_data();
    void compareVersions();
    void httpsFlags_data();
    void httpsFlags();
    void dastine_data();
    void dastine();
    void dastineMissingWritesEmptyMarkerAndAsksNothing();
    void cpmsStopsAtFirstMismatch();
    void safeNetFoundByIKeyAfterThreeQueries();
    void markerTestsCompareExactly();
    void vcRedistMarkerRunsNoQuery();
    void pairMarkerClearsOtherVersion_data();
    void pairMarkerClearsOtherVersion();
    void thumbprintOnlyUsedWhenHex();
    void psQuoteEscapesScriptCharacters();
    void configuredHostsAreHosts();
    void runWaitsBeforeStartingAndReturnsAtOnce();
    void testsRunSideBySide();
    void twoEntriesTwoRunsFirstEndClearsChecking();
    void runGoesOnAfterPageIsGone();
    void freshSimulatedWorkstationHasNothing();
    void simulatedRegistryAnswersQueries();
    void fetchTextGivesUpAtItsLimit();
};

// Rows cover how a value line is parsed: the value is the text after the type, a type with no data
// yields nothing, a non-zero exit yields nothing even with a value line present, and only the line
// whose name matches is used.
void TestSoftwareChecks::readRegValue_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // null: nothing
    QTest::newRow("dword") << QByteArray("\r\nHKEY_LOCAL_MACHINE\\K\r\n    Installed    REG_DWORD    0x1\r\n\r\n") << 0
                           << QStringLiteral("0x1");
    QTest::newRow("text with spaces") << QByteArray("    :Range    REG_SZ    10.20.30.40  \r\n") << 0
                                      << QStringLiteral("10.20.30.40");
    QTest::newRow("no data") << QByteArray("\r\nHKEY_CURRENT_USER\\K\r\n    Installed    REG_SZ\r\n") << 0 << QString();
    QTest::newRow("exit 1") << QByteArray("    Installed    REG_DWORD    0x1\r\n") << 1 << QString();
    QTest::newRow("other name first") << QByteArray("    Other    REG_SZ    a\r\n    Installed    REG_SZ    b\r\n") << 0
                                      << QStringLiteral("b");
}

void TestSoftwareChecks::readRegValue()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    SoftwareHarness h;
    CommandResult r = CommandResult::ok(output);
    r.exitCode = exitCode;
    // Both names are answered with the same result, so whichever name the row needs finds its
    // output.
    h.scripted.answer(QStringLiteral("reg query K /v Installed"), r);
    h.scripted.answer(QStringLiteral("reg query K /v :Range"), r);
    // Only the "text with spaces" row mentions ":Range"; every other row queries "Installed".
    const QString name = QString::fromUtf8(output).contains(QLatin1String(":Range")) ? QStringLiteral(":Range")
                                                                                     : QStringLiteral("Installed");
    // waitFor runs the coroutine and the scripted runner synchronously, so the result and the call
    // list are final on the next line.
    const std::optional<QString> value = QCoro::waitFor(h.state->_readRegValue(QStringLiteral("K"), name));
    if (expected.isNull())
        QVERIFY(!value.has_value());
    else
        QCOMPARE(value.value_or(QStringLiteral("<none>")), expected);
    // One reg query per read, even when the result is empty or the exit code is 1; the arguments
    // must be exactly query, key, /v, name.
    QCOMPARE(h.scripted.calls().size(), 1);
    QCOMPARE(h.scripted.calls().first().arguments,
             (QStringList{QStringLiteral("query"), QStringLiteral("K"), QStringLiteral("/v"), name}));
}

// A result of -1, 0 or 1 means lower, equal or higher. Missing parts count as zero ("1.2" equals
// "1.2.0"). Parts compare as numbers, so 2.10 beats 2.9. A part with letters reads as 0.
void TestSoftwareChecks::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("trailing zero") << QStringLiteral("1.2") << QStringLiteral("1.2.0") << 0;
    QTest::newRow("numeric parts") << QStringLiteral("2.10") << QStringLiteral("2.9") << 1;
    QTest::newRow("letters read as 0") << QStringLiteral("1.a") << QStringLiteral("1.0") << 0;
    QTest::newRow("lower") << QStringLiteral("1.2.3") << QStringLiteral("1.2.4") << -1;
    QTest::newRow("longer and higher") << QStringLiteral("1.2.3.1") << QStringLiteral("1.2.3") << 1;
}

void TestSoftwareChecks::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(SoftwareWidgetState::compareVersions(a, b), expected);
}

// Each output is tried with the row starting false and starting true. Readable values set the row
// outright: decimal 71 and 67 and hex 0x43 (which is 67) pass, while 66 and "abc" fail. Blank
// output, exit 1 and a command that never started leave the earlier value unchanged.
void TestSoftwareChecks::httpsFlags_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode"); // -1: cannot start
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");
    for (const bool before : {false, true}) {
        // The tag keeps row names unique across the two passes, such as "71 (was false)" and "71
        // (was true)".
        const QByteArray tag = before ? " (was true)" : " (was false)";
        QTest::newRow((QByteArray("71") + tag).constData()) << QByteArray("71\r\n") << 0 << before << true;
        QTest::newRow((QByteArray("67") + tag).constData()) << QByteArray("67") << 0 << before << true;
        QTest::newRow((QByteArray("0x43") + tag).constData()) << QByteArray("0x43") << 0 << before << true;
        QTest::newRow((QByteArray("66") + tag).constData()) << QByteArray("66") << 0 << before << false;
        QTest::newRow((QByteArray("abc") + tag).constData()) << QByteArray("abc") << 0 << before << false;
        QTest::newRow((QByteArray("empty") + tag).constData()) << QByteArray("  \r\n") << 0 << before << before;
        QTest::newRow((QByteArray("exit 1") + tag).constData()) << QByteArray("71") << 1 << before << before;
        QTest::newRow((QByteArray("no start") + tag).constData()) << QByteArray() << -1 << before << before;
    }
}

void TestSoftwareChecks::httpsFlags()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(bool, before);
    QFETCH(bool, after);
    SoftwareHarness h;
    // Presets the row so the "unchanged" rows can tell keeping the old value apart from writing
    // false.
    h.state->rowRef(QStringLiteral("httpsVerification")).ok = before;
    // An exit code of -1 selects notStarted; a positive one overrides the exit code of an
    // otherwise successful result.
    CommandResult r = exitCode < 0 ? CommandResult::notStarted() : CommandResult::ok(output);
    if (exitCode > 0)
        r.exitCode = exitCode;
    // The fallback answers every command, so whatever command line the check builds gets this
    // result.
    h.scripted.setFallback(r);
    // ignoreMessage also makes the test fail if this warning is not logged, so a command that
    // cannot start must be reported with this prefix.
    if (exitCode < 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^خطا در چک کردن HTTPS Verification: ")));
    QCoro::waitFor(h.state->_checkHttpsVerification());
    QCOMPARE(h.ok(QStringLiteral("httpsVerification")), after);
    // Exactly one PowerShell call; argument 2 is the script that follows -NoProfile and -Command.
    QCOMPARE(h.scripted.calls().size(), 1);
    const CommandRequest call = h.scripted.calls().first();
    QCOMPARE(call.program, QStringLiteral("powershell.exe"));
    QCOMPARE(
        call.arguments.value(2),
        QStringLiteral(
            "Get-ItemProperty -Path \"HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2\" "
            "-Name \"Flags\" -ErrorAction SilentlyContinue | Select-Object -ExpandProperty Flags"));
}

void TestSoftwareChecks::dastine_data()
{
    QTest::addColumn<QString>("marker"); // null: absent
    QTest::addColumn<QByteArray>("fileVersion");
    QTest::addColumn<int>("status"); // 0: no answer (time-out)
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("versionCommand");
    QTest::newRow("file older") << QString() << QByteArray("1, 2, 3, 0\r\n") << 200 << QByteArray("1.2.4\n")
                                << QStringLiteral("1.2.3.0") << QStringLiteral("1.2.4") << true << false << true;
    QTest::newRow("file equal by number")
        << QString() << QByteArray("1, 2, 3, 0") << 200 << QByteArray("1.2.3") << QStringLiteral("1.2.3.0")
        << QStringLiteral("1.2.3") << false << false << true;
    QTest::newRow("marker differs as text")
        << QStringLiteral("1.2.3") << QByteArray() << 200 << QByteArray("1.2.3.0") << QStringLiteral("1.2.3")
        << QStringLiteral("1.2.3.0") << true << false << false;
    QTest::newRow("server 500") << QStringLiteral("1.2.3") << QByteArray() << 500 << QByteArray("1.2.4")
                                << QStringLiteral("1.2.3") << QStringLiteral("") << false << true << false;
    QTest::newRow("server silent") << QString() << QByteArray("1,2,3,0") << 0 << QByteArray()
                                   << QStringLiteral("1.2.3.0") << QStringLiteral("") << false << true << true;
    QTest::newRow("server text filtered")
        << QStringLiteral("1.2.3") << QByteArray() << 200 << QByteArray(" v1.2.3\n") << QStringLiteral("1.2.3")
        << QStringLiteral("1.2.3") << false << false << false;
}

void TestSoftwareChecks::dastine()
{
    QFETCH(QString, marker);
    QFETCH(QByteArray, fileVersion);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, installed);
    QFETCH(QString, server);
    QFETCH(bool, update);
    QFETCH(bool, failed);
    QFETCH(bool, versionCommand);
    SoftwareHarness h;
    // The executable exists in every row, which is why the row's ok flag is expected true whatever
    // the server says.
    h.touch(kDastineExe);
    if (!marker.isNull())
        h.setMarker(QStringLiteral("DastineVersion"), marker);
    // A prefix of the command line is enough to match, since the real line goes on past
    // "(Get-Item".
    h.scripted.answer(QStringLiteral("powershell -NoProfile -Command (Get-Item"), CommandResult::ok(fileVersion));
    h.reply = TextReply{status, body};
    QCoro::waitFor(h.state->_checkDastine());
    QVERIFY(h.ok(QStringLiteral("dastine")));
    QCOMPARE(h.state->dastineInstalledVersion(), installed);
    QCOMPARE(h.state->dastineServerVersion(), server);
    QCOMPARE(h.state->dastineUpdateAvailable(), update);
    QCOMPARE(h.state->dastineVersionCheckFailed(), failed);
    // Every row fetches the version file exactly once, including the rows where the server fails.
    QCOMPARE(h.fetched, QStringList{SOFTWARE_URL() + QStringLiteral("/dastine_version.txt")});
    QCOMPARE(h.scripted.calls().size(), versionCommand ? 1 : 0);
    if (versionCommand) {
        const CommandRequest call = h.scripted.calls().first();
        // The file-version command goes out in Cmd mode, yet its rendered line starts with
        // "powershell", as the answer key above shows.
        QCOMPARE(call.mode, RunMode::Cmd);
        QCOMPARE(
            call.arguments.value(2),
            QStringLiteral("(Get-Item 'C:\\Program Files (x86)\\PKI\\Dastine\\dastine.exe').VersionInfo.FileVersion"));
    }
}

// The executable is not touched here, so it is missing. The preset marker and green row must be
// replaced by an empty marker and a false row, with no fetch and no command.
void TestSoftwareChecks::dastineMissingWritesEmptyMarkerAndAsksNothing()
{
    SoftwareHarness h;
    h.setMarker(QStringLiteral("DastineVersion"), QStringLiteral("1.2.3"));
    h.state->rowRef(QStringLiteral("dastine")).ok = true;
    QCoro::waitFor(h.state->_checkDastine());
    QVERIFY(!h.ok(QStringLiteral("dastine")));
    // An engaged optional holding an empty string: the marker is rewritten, not removed.
    QCOMPARE(h.marker(QStringLiteral("DastineVersion")), std::optional<QString>(QString()));
    QVERIFY(h.fetched.isEmpty());
    QVERIFY(h.scripted.calls().isEmpty());
}

void TestSoftwareChecks::cpmsStopsAtFirstMismatch()
{
    // The pass with allGood false answers value 1201 with 0 instead of 1; the pass with allGood
    // true answers every value as the check expects.
    for (const bool allGood : {false, true}) {
        SoftwareHarness h;
        const QString address = SoftwareConfig::cpmsServerAddress();
        const QString range
            = QStringLiteral(
                  "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Ranges\\Range")
            + QString(address).remove(QLatin1Char('.'));
        const QString zone = QStringLiteral(
            "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2");
        h.scripted.answer(
            regQuery(range, QStringLiteral(":Range")),
            CommandResult::ok(
                QStringLiteral("\r\n%1\r\n    :Range    REG_SZ    %2\r\n\r\n").arg(range, address).toUtf8()));
        h.scripted.answer(regQuery(range, QStringLiteral("http")), CommandResult::ok("    http    REG_DWORD    0x2"));
        // The order here is the order of the queries: ":Range" and "http" first, then these twelve
        // zone values, each with the data that counts as correct.
        const QList<QPair<const char *, int>> values = {{"2702", 0}, {"1208", 0}, {"1209", 3}, {"2201", 3},
                                                        {"2000", 0}, {"120A", 3}, {"1001", 1}, {"1004", 1},
                                                        {"1201", 1}, {"120B", 3}, {"1200", 0}, {"1405", 0}};
        for (const auto &[rawName, expected] : values) {
            const QString name = QString::fromLatin1(rawName);
            const int data = (name == QLatin1String("1201") && !allGood) ? 0 : expected;
            h.scripted.answer(
                regQuery(zone, name),
                CommandResult::ok(QStringLiteral("    %1    REG_DWORD    0x%2").arg(name).arg(data).toUtf8()));
        }
        QCoro::waitFor(h.state->_checkCpmsIssue());
        QCOMPARE(h.ok(QStringLiteral("cpmsIssue")), allGood);
        // 14 calls are the two range queries plus twelve values. On a mismatch the check stops at
        // 1201, the ninth value, giving 2 + 9 = 11. Argument 3 of the last call is the value name
        // after "/v".
        QCOMPARE(h.scripted.calls().size(), allGood ? 14 : 11);
        QCOMPARE(h.scripted.calls().last().arguments.value(3),
                 allGood ? QStringLiteral("1405") : QStringLiteral("1201"));
    }
}

// Every command fails except the search for "iKey" in the 32-bit uninstall view. The check
// therefore finds the row only on its third query, after two searches for the other name.
void TestSoftwareChecks::safeNetFoundByIKeyAfterThreeQueries()
{
    SoftwareHarness h;
    h.scripted.setFallback(CommandResult::failed(1));
    h.scripted.answer(
        QStringLiteral(
            "reg query HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall /s /f iKey"),
        CommandResult::ok("HKEY_LOCAL_MACHINE\\...\\{X}\r\n    DisplayName    REG_SZ    iKey 4000\r\n"));
    QCoro::waitFor(h.state->_checkSafeNet());
    QVERIFY(h.ok(QStringLiteral("safeNet")));
    // Polled rather than compared once, so the marker may be written after the check's coroutine
    // has returned.
    QTRY_COMPARE(h.marker(QStringLiteral("SafeNet")), std::optional<QString>(QStringLiteral("installed")));
    const QStringList lines = h.scripted.commandLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).endsWith(
        QLatin1String("WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall /s /f SafeNet")));
    // This suffix only fits the native view; the first line's path has WOW6432Node between
    // SOFTWARE and Microsoft.
    QVERIFY(
        lines.at(1).endsWith(QLatin1String("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall /s /f SafeNet")));
    QVERIFY(lines.at(2).endsWith(QLatin1String("/s /f iKey")));
}

// With every command failing, rows pass only on their marker text, compared exactly. The marker
// holding "Installed" with a capital letter fails, and so does the one holding an empty string.
void TestSoftwareChecks::markerTestsCompareExactly()
{
    SoftwareHarness h;
    h.scripted.setFallback(CommandResult::failed(1));
    h.setMarker(QStringLiteral("IEMod"), QStringLiteral("installed"));
    h.setMarker(QStringLiteral("AdobeConfig"), QStringLiteral("installed"));
    h.setMarker(QStringLiteral("IranGovCert"), QStringLiteral("installed"));
    h.setMarker(QStringLiteral("FutronicDriver"), QStringLiteral("Installed"));
    h.setMarker(QStringLiteral("PrinterError709"), QStringLiteral("fixed"));
    h.setMarker(QStringLiteral("Error800"), QStringLiteral("fixed"));
    h.setMarker(QStringLiteral("SsarMiddleware"), QString());
    h.setMarker(QStringLiteral("VcRedist"), QStringLiteral("installed"));
    h.state->initializeAll();
    QTRY_VERIFY(!h.state->isChecking());
    const QStringList passed = {QStringLiteral("ieMod"),       QStringLiteral("adobeConfig"),
                                QStringLiteral("iranGovCert"), QStringLiteral("printerError709"),
                                QStringLiteral("error800"),    QStringLiteral("vcRedist")};
    for (const QString &key : SoftwareRows::keys()) {
        // Only rows whose SoftwareRows::fields string contains 'O' are compared; QVERIFY2 names
        // the failing row key.
        if (SoftwareRows::fields(key).contains(QLatin1Char('O')))
            QVERIFY2(h.ok(key) == passed.contains(key), qPrintable(key));
    }
    // No executable was touched, so the run writes an empty version marker. The DotNet35 and K3
    // queries failed, so those markers are never written.
    QTRY_COMPARE(h.marker(QStringLiteral("DastineVersion")), std::optional<QString>(QString()));
    QVERIFY(!h.marker(QStringLiteral("DotNet35")).has_value());
    QVERIFY(!h.marker(QStringLiteral("K3")).has_value());
}

void TestSoftwareChecks::vcRedistMarkerRunsNoQuery()
{
    SoftwareHarness h;
    h.setMarker(QStringLiteral("VcRedist"), QStringLiteral("installed"));
    QCoro::waitFor(h.state->_checkVcRedist());
    QVERIFY(h.ok(QStringLiteral("vcRedist")));
    QVERIFY(h.scripted.calls().isEmpty());

    // Three calls mean the 2012 query is the third of the four and the fourth is skipped; a failed
    // run writes no marker.
    SoftwareHarness g; // no marker: the four queries, stopping at the first failure
    g.scripted.answer(QStringLiteral("reg query HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\2012"),
                      CommandResult::failed(1));
    QCoro::waitFor(g.state->_checkVcRedist());
    QVERIFY(!g.ok(QStringLiteral("vcRedist")));
    QCOMPARE(g.scripted.calls().size(), 3);
    QVERIFY(!g.marker(QStringLiteral("VcRedist")).has_value());
}

// Each marker row takes "installed" and "no". With the product found, only the marked version's
// row turns green and the other is cleared; with no markers both stay green. When the product is
// not found, both rows go false, whatever the markers say.
void TestSoftwareChecks::pairMarkerClearsOtherVersion_data()
{
    QTest::addColumn<QString>("v1");
    QTest::addColumn<QString>("v2");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("okV1");
    QTest::addColumn<bool>("okV2");
    QTest::newRow("v2 marked") << QStringLiteral("no") << QStringLiteral("installed") << true << false << true;
    QTest::newRow("v1 marked") << QStringLiteral("installed") << QStringLiteral("no") << true << true << false;
    QTest::newRow("no marker") << QString() << QString() << true << true << true;
    QTest::newRow("not found") << QStringLiteral("installed") << QStringLiteral("no") << false << false << false;
}

void TestSoftwareChecks::pairMarkerClearsOtherVersion()
{
    QFETCH(QString, v1);
    QFETCH(QString, v2);
    QFETCH(bool, found);
    QFETCH(bool, okV1);
    QFETCH(bool, okV2);
    for (const bool suprema : {false, true}) {
        SoftwareHarness h;
        // The same cases run once for the plain fingerprint rows and once for the "Sup"-prefixed
        // ones, whose marker names carry that prefix.
        const QString prefix = suprema ? QStringLiteral("Sup") : QString();
        const QString row1 = suprema ? QStringLiteral("supFingerprintV1") : QStringLiteral("fingerprintV1");
        const QString row2 = suprema ? QStringLiteral("supFingerprintV2") : QStringLiteral("fingerprintV2");
        if (!v1.isNull())
            h.setMarker(prefix + QStringLiteral("FingerprintV1"), v1);
        if (!v2.isNull())
            h.setMarker(prefix + QStringLiteral("FingerprintV2"), v2);
        // Both rows green from an earlier run, as after a switch of versions.
        h.state->rowRef(row1).ok = true;
        h.state->rowRef(row2).ok = true;
        h.scripted.setFallback(CommandResult::failed(1));
        if (found) {
            // This prefix matches only the native view's query, because the 32-bit query's path
            // has WOW6432Node after SOFTWARE. The product is therefore found by the second of the
            // two calls in every found row.
            h.scripted.answer(QStringLiteral("reg query HKLM\\SOFTWARE\\Microsoft"),
                              CommandResult::ok(suprema ? "    DisplayName    REG_SZ    Suprema BioMini"
                                                        : "    DisplayName    REG_SZ    FingerPrintToolbox"));
        }
        QCoro::waitFor(suprema ? h.state->_checkSupFingerprint() : h.state->_checkFingerprint());
        QCOMPARE(h.ok(row1), okV1);
        QCOMPARE(h.ok(row2), okV2);
        QCOMPARE(h.scripted.calls().size(), 2); // the 32-bit view, then the native one
    }
}

// The root marker is a 40-character hex thumbprint; the sub-CA marker holds quote and $()
// characters instead. Only the hex one may be placed inside a Get-ChildItem script, and any
// non-empty answer to it marks that certificate installed.
void TestSoftwareChecks::thumbprintOnlyUsedWhenHex()
{
    SoftwareHarness h;
    const QString good = QStringLiteral("AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12");
    h.setMarker(QStringLiteral("SSAARootCA"), good);
    h.setMarker(QStringLiteral("SSAASubCA"), QStringLiteral("\"; $(Remove-Item C:\\ -Recurse)"));
    h.scripted.setFallback(CommandResult::failed(1));
    h.scripted.answer(QStringLiteral("powershell.exe -NoProfile -Command Get-ChildItem"),
                      CommandResult::ok("AB12 CN=Root"));
    // The info message must be logged for the loaded root thumbprint, or the test fails.
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("بارگذاری thumbprint ذخیره شده برای SSAARootCA: ") + good));
    h.state->initializeAll();
    QTRY_VERIFY(!h.state->isChecking());
    QStringList certQueries;
    for (const CommandRequest &c : h.scripted.calls()) {
        if (c.arguments.value(2).startsWith(QLatin1String("Get-ChildItem")))
            certQueries << c.arguments.value(2);
    }
    QCOMPARE(
        certQueries,
        QStringList{QStringLiteral("Get-ChildItem -Path Cert:\\LocalMachine\\Root | Where-Object {$_.Thumbprint -eq \"")
                    + good + QStringLiteral("\"}")});
    // Certificate 0 is the root and 1 the sub-CA, in the order built by the run.
    QVERIFY(h.state->certificates().at(0)->isInstalled);
    QVERIFY(!h.state->certificates().at(1)->isInstalled);
}

void TestSoftwareChecks::psQuoteEscapesScriptCharacters()
{
    QCOMPARE(CommandRequests::psQuote(QStringLiteral("C:\\Users\\a b\\x.exe")),
             QStringLiteral("\"C:\\Users\\a b\\x.exe\""));
    // Backtick escapes each double quote, dollar sign and backtick inside the double quotes, so
    // a"$(calc)`b becomes "a`"`$(calc)``b"; spaces and backslashes pass unchanged.
    QCOMPARE(CommandRequests::psQuote(QStringLiteral("a\"$(calc)`b")), QStringLiteral("\"a`\"`$(calc)``b\""));
    // elevated runs the path directly through PowerShell's Start-Process with RunAs and -Wait, the
    // path quoted by psQuote.
    const CommandRequest e = CommandRequests::elevated(QStringLiteral("C:\\T\\CertInstaller.exe"));
    QCOMPARE(e.mode, RunMode::Direct);
    QCOMPARE(e.program, QStringLiteral("powershell.exe"));
    QCOMPARE(e.arguments,
             (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                          QStringLiteral("Start-Process -FilePath \"C:\\T\\CertInstaller.exe\" -Verb RunAs -Wait")}));
}

void TestSoftwareChecks::configuredHostsAreHosts()
{
    QVERIFY(SoftwareConfig::isValid());
    // Seven hosts; index 1 must equal the server address the zone-range check reads, and index 2
    // is localhost.
    QCOMPARE(SoftwareConfig::trustedSiteHosts().size(), 7);
    QCOMPARE(SoftwareConfig::trustedSiteHosts().at(1), SoftwareConfig::cpmsServerAddress());
    QCOMPARE(SoftwareConfig::trustedSiteHosts().at(2), QStringLiteral("localhost"));
    QVERIFY(!SoftwareConfig::fptbAllowedDomain().startsWith(QLatin1Char('*')));
    // Host names containing quote or $() characters are rejected.
    QVERIFY(!SoftwareConfig::isValidHost(QStringLiteral("a\"b.ir")));
    QVERIFY(!SoftwareConfig::isValidHost(QStringLiteral("$(x).ir")));
}

void TestSoftwareChecks::runWaitsBeforeStartingAndReturnsAtOnce()
{
    SoftwareHarness h;
    // With waits held, initializeAll must return at once: checking is on, changed has fired once
    // and a single wait of 500 has been asked for.
    h.holdWaits = true;
    QSignalSpy changed(h.state.get(), &SoftwareWidgetState::changed);
    h.state->initializeAll();
    QVERIFY(h.state->isChecking());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(h.waitsAsked, QList<int>{500});
    // Even after pending events run, nothing starts until the wait is released: no command, no
    // fetch and no certificate list.
    QCoreApplication::processEvents();
    QVERIFY(h.scripted.calls().isEmpty());
    QVERIFY(h.fetched.isEmpty());
    QVERIFY(h.state->certificates().isEmpty());

    h.releaseWaits();
    QTRY_VERIFY(!h.state->isChecking());
    // Lists are built only after the wait. There are two certificates, two security zones (zone 2
    // first, then one named "Internet") and 14 trusted sites.
    QCOMPARE(h.state->certificates().size(), 2);
    QCOMPARE(h.state->certificates().at(0)->url, SOFTWARE_URL() + QStringLiteral("/SSAARootCA.cer"));
    QCOMPARE(h.state->certificates().at(1)->tempPath,
             WindowsEnvironment::tempFolder() + QStringLiteral("\\SSAASubCA.cer"));
    QCOMPARE(h.state->securityZones().size(), 2);
    QCOMPARE(h.state->securityZones().at(0)->zone, 2);
    QCOMPARE(h.state->securityZones().at(1)->name, QStringLiteral("Internet"));
    // 14 is the 7 configured hosts times two schemes, added per host as http then https, so entry
    // 1 is the first host over https.
    QCOMPARE(h.state->trustedSites().size(), 14);
    QCOMPARE(h.state->trustedSites().at(0)->scheme, QStringLiteral("http"));
    QCOMPARE(h.state->trustedSites().at(1)->scheme, QStringLiteral("https"));
    QCOMPARE(h.state->trustedSites().at(1)->host, SoftwareConfig::trustedSiteHosts().at(0));
}

// The holding runner keeps every command pending until answered. Since at least 19 commands are
// pending after one pass of events, the checks were started side by side rather than one after
// another.
void TestSoftwareChecks::testsRunSideBySide()
{
    SoftwareHarness h;
    HoldingCommandRunner &holding = h.holding;
    h.runner = &holding;
    h.fetchHangs = true;
    h.touch(kDastineExe);
    h.setMarker(QStringLiteral("DastineVersion"), QStringLiteral("1.2.3"));
    h.setMarker(QStringLiteral("SSAARootCA"), QStringLiteral("AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12"));
    h.state->initializeAll();
    QCoreApplication::processEvents();
    // Every test that asks Windows is waiting on its first command.
    QVERIFY2(holding.pending.size() >= 19, qPrintable(QString::number(holding.pending.size())));
    QCOMPARE(h.heldFetches.size(), 1);
    QVERIFY(h.state->isChecking());
    // Each round fails all pending commands, which lets checks issue their next ones; 40 rounds
    // bound the loop. Checking must stay on while the version fetch is still held.
    for (int i = 0; i < 40 && !holding.pending.isEmpty(); ++i) {
        holding.answerAll(CommandResult::failed(1));
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
    QVERIFY(h.state->isChecking());
    h.heldFetches.first()->addResult(TextReply{200, "1.2.3"});
    h.heldFetches.first()->finish();
    QTRY_VERIFY(!h.state->isChecking());
}

// Two runs are started and each issues the same commands and opens its own version fetch.
void TestSoftwareChecks::twoEntriesTwoRunsFirstEndClearsChecking()
{
    SoftwareHarness h;
    h.fetchHangs = true; // the Dastine request of each run stays open
    h.touch(kDastineExe);
    h.setMarker(QStringLiteral("DastineVersion"), QStringLiteral("1.2.3"));
    h.scripted.setFallback(CommandResult::failed(1));
    h.state->initializeAll();
    QTRY_COMPARE(h.heldFetches.size(), 1);
    const int firstRunCalls = h.scripted.calls().size();
    h.state->initializeAll();
    QTRY_COMPARE(h.heldFetches.size(), 2);
    QCOMPARE(h.scripted.calls().size(), 2 * firstRunCalls);
    h.heldFetches.at(0)->addResult(TextReply{500, {}});
    h.heldFetches.at(0)->finish();
    // Ending the first run's fetch with a 500 already clears isChecking while the second run's
    // fetch is still open.
    QTRY_VERIFY(!h.state->isChecking());
    h.heldFetches.at(1)->addResult(TextReply{200, "1.2.3"});
    h.heldFetches.at(1)->finish();
    // The second run's later 200 answer overwrites the failure flag that the first run set.
    QTRY_VERIFY(!h.state->dastineVersionCheckFailed());
}

void TestSoftwareChecks::runGoesOnAfterPageIsGone()
{
    // The harness is heap-held so its state can be reset while the run still depends on the
    // harness's runner and marker store.
    auto h = std::make_unique<SoftwareHarness>();
    h->holdWaits = true;
    h->scripted.answer(QStringLiteral("reg query HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup"),
                       CommandResult::ok("    Install    REG_DWORD    0x1"));
    h->state->initializeAll();
    std::weak_ptr<SoftwareWidgetState> weak = h->state;
    // The page goes away: it unmounts and drops its state while the run waits.
    h->state->setMounted(false);
    h->state.reset();
    // The run still holds the state after the page dropped it, so the check goes on; once released
    // it finishes, lets the state go, and still writes its markers.
    QVERIFY(!weak.expired());
    h->releaseWaits();
    QTRY_VERIFY(weak.expired());
    QTRY_COMPARE(h->marker(QStringLiteral("DotNet35")), std::optional<QString>(QStringLiteral("installed")));
    // No executable was touched in this harness, so the version marker ends empty.
    QTRY_COMPARE(h->marker(QStringLiteral("DastineVersion")), std::optional<QString>(QString()));
}

// An empty simulated workstation must fail every row, report no certificate installed, no zone
// configured or levelled and no site added. A non-empty history proves the commands really went to
// it.
void TestSoftwareChecks::freshSimulatedWorkstationHasNothing()
{
    SoftwareHarness h;
    SimulatedWorkstation workstation;
    h.runner = &workstation;
    h.state->initializeAll();
    QTRY_VERIFY(!h.state->isChecking());
    for (const QString &key : SoftwareRows::keys()) {
        if (SoftwareRows::fields(key).contains(QLatin1Char('O')))
            QVERIFY2(!h.ok(key), qPrintable(key));
    }
    for (const auto &c : h.state->certificates())
        QVERIFY(!c->isInstalled);
    for (const auto &z : h.state->securityZones())
        QVERIFY(!z->isConfigured && !z->currentLevel);
    for (const auto &s : h.state->trustedSites())
        QVERIFY(!s->isAdded);
    QVERIFY(!workstation.history().isEmpty());
}

void TestSoftwareChecks::simulatedRegistryAnswersQueries()
{
    SoftwareHarness h;
    SimulatedWorkstation ws;
    const QString zone = QStringLiteral(
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2");
    // Runs a command on the simulated workstation and takes its result directly, without the
    // harness.
    auto run = [&](const QString &program, const QStringList &args) { return ws.run(program, args).result(); };
    // Querying Flags before anything is added exits 1; after the add, the same value exists.
    QCOMPARE(run(QStringLiteral("reg"), {QStringLiteral("query"), zone, QStringLiteral("/v"), QStringLiteral("Flags")})
                 .exitCode,
             1);
    QCOMPARE(run(QStringLiteral("reg"),
                 {QStringLiteral("add"), zone, QStringLiteral("/v"), QStringLiteral("Flags"), QStringLiteral("/t"),
                  QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("71"), QStringLiteral("/f")})
                 .exitCode,
             0);
    h.state->rowRef(QStringLiteral("httpsVerification")).ok = false;
    h.runner = &ws;
    QCoro::waitFor(h.state->_checkHttpsVerification());
    QVERIFY(h.ok(QStringLiteral("httpsVerification")));
    // The value name matches regardless of case, and the DWORD stored as decimal 71 reads back as
    // hex "0x47".
    QCOMPARE(QCoro::waitFor(h.state->_readRegValue(zone, QStringLiteral("flags"))),
             std::optional<QString>(QStringLiteral("0x47")));
    // Zone 2's key so far holds only Flags, and its level reads back as empty.
    QCOMPARE(QCoro::waitFor(h.state->_getSecurityZoneLevel(2)), std::optional<int>());

    const QString domains = QStringLiteral(
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\ssaa.ir");
    // The wildcard host maps to the Domains key without the "*." prefix, and the scheme is the
    // value name. After adding an https value of 2 the site counts as added for https, but still
    // not for http.
    QVERIFY(!QCoro::waitFor(h.state->_isTrustedSiteAdded(QStringLiteral("*.ssaa.ir"), QStringLiteral("https"))));
    run(QStringLiteral("reg"),
        {QStringLiteral("add"), domains, QStringLiteral("/v"), QStringLiteral("https"), QStringLiteral("/t"),
         QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("2"), QStringLiteral("/f")});
    QVERIFY(QCoro::waitFor(h.state->_isTrustedSiteAdded(QStringLiteral("*.ssaa.ir"), QStringLiteral("https"))));
    QVERIFY(!QCoro::waitFor(h.state->_isTrustedSiteAdded(QStringLiteral("*.ssaa.ir"), QStringLiteral("http"))));

    const QString uninstall = QStringLiteral(
        "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{K3}");
    // The uninstall search exits 1 until a DisplayName is added under a subkey; then the k3 check
    // finds it.
    QCOMPARE(run(QStringLiteral("reg"),
                 {QStringLiteral("query"),
                  QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
                  QStringLiteral("/s"), QStringLiteral("/f"), QStringLiteral("K3")})
                 .exitCode,
             1);
    run(QStringLiteral("reg"),
        {QStringLiteral("add"), uninstall, QStringLiteral("/v"), QStringLiteral("DisplayName"), QStringLiteral("/d"),
         QStringLiteral("K3 PKI Client"), QStringLiteral("/f")});
    QCoro::waitFor(h.state->_checkK3Installation());
    QVERIFY(h.ok(QStringLiteral("k3")));
}

void TestSoftwareChecks::fetchTextGivesUpAtItsLimit()
{
    // The server accepts connections and keeps the sockets, so a request gets no answer unless
    // answer500 is set.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    bool answer500 = false;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            held << s;
            if (answer500)
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->write(
                        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\nConnection: close\r\n\r\n1.2.3");
                    s->disconnectFromHost();
                });
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/software/dastine_version.txt").arg(server.serverPort());
    // With nothing answering, fetchText gives up at its limit of 200 and reports status 0.
    const TextReply silent = QCoro::waitFor(
        qCoro(fetchText(url, 200)).waitForFinished()); // a server that never answers
    QCOMPARE(silent.status, 0);
    answer500 = true;
    // A 500 reply is returned with its status as is, even though a body follows it.
    const TextReply refused = QCoro::waitFor(qCoro(fetchText(url, 5000)).waitForFinished());
    QCOMPARE(refused.status, 500);
}

// QTEST_MAIN supplies main and creates the application object whose event loop the QTRY polls and
// coroutines rely on.
QTEST_MAIN(TestSoftwareChecks)
#include "test_software_checks.moc"
