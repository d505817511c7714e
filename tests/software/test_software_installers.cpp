/*
 * Tests the download-and-install actions of SoftwareWidgetState in a SoftwareHarness: an action
 * fetches its files, has their signatures checked, runs the installer through the scripted runner,
 * and sets the row's status, ok and busy flags, a marker and a snack. members pins, row by row,
 * the program, run mode, arguments and pause of seventeen members, while other tests script exit
 * codes, failed or refused downloads, unsigned files and processes that cannot start. runAction
 * maps an action name to its method so one table covers both named members and actions with their
 * own methods. The last test runs against a local development server and a SimulatedWorkstation.
 */
#include <QSignalSpy>
#include <QtTest>

#include <JlCompress.h>

#include <QCoro/QCoroTask>

#include "core/public.h"
#include "devserver_process.h"
#include "platform/platform.h"
#include "platform/simulated_workstation.h"
#include "software/software_config.h"
#include "software_harness.h"

using namespace velunor;
using namespace velunor::test;

namespace {

// Four actions have their own methods and the rest go through runInstallMember by name;
// _installMelat returns nothing, so it is reported as true.
QCoro::Task<bool> runAction(SoftwareWidgetState &state, const QString &action)
{
    if (action == QLatin1String("_downloadAndInstallVcRedist"))
        co_return co_await state._downloadAndInstallVcRedist();
    if (action == QLatin1String("_downloadAndInstallPosInstaller"))
        co_return co_await state._downloadAndInstallPosInstaller();
    if (action == QLatin1String("_downloadAndInstallScannerInstaller"))
        co_return co_await state._downloadAndInstallScannerInstaller();
    if (action == QLatin1String("_installMelat")) {
        co_await state._installMelat();
        co_return true;
    }
    co_return co_await state.runInstallMember(action);
}

// Query prefix for the version-8 entries of one architecture; %1 takes x64 or x86, and a REG_DWORD
// line as the answer makes that check find the version present.
const QString kDotNet8Key = QStringLiteral(
    "reg query HKLM\\SOFTWARE\\WOW6432Node\\dotnet\\Setup\\InstalledVersions\\%1\\sharedfx");

} // namespace

class TestSoftwareInstallers : public QObject {
    Q_OBJECT

private slots:
    void members_data();
    void members();
    void failedSuccessTests_data();
    void failedSuccessTests();
    void installerExitCodes_data();
    void installerExitCodes();
    void downloadFailureRunsNothing();
    void noContentLengthNoProgress();
    void processThatCannotStart_data();
    void processThatCannotStart();
    void pressWhileBusyStartsNothing();
    void windowsBuildChoosesDotNetInstaller_data();
    void windowsBuildChoosesDotNetInstaller();
    void vcRedistStopsAtFailedDownload();
    void posNeedsDotNet35();
    void archiveWithoutProgram();
    void dorsanDeskExitCodes_data();
    void dorsanDeskExitCodes();
    void dastineUpdateWithUnknownServerVersion();
    void dastineRestartOffer();
    void vpnConfigKeepsEarlierFileOnFailure();
    void refusals_data();
    void refusals();
    void unsignedExtractedProgramIsNotRun();
    void endToEndOnSimulatedWorkstation();
};

// One row per install member, giving how it downloads, runs and reports.
void TestSoftwareInstallers::members_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mode"); // RunMode; -1: elevated through PowerShell, -2: msiexec through the shell
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("pause");
    QTest::addColumn<QStringList>("markers"); // name=value
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("snack");
    // Plain run modes are stored as int so they share the column with the two negative codes.
    const int direct = int(RunMode::Direct), shell = int(RunMode::Cmd), interactive = int(RunMode::Interactive);
    const QStringList quiet{QStringLiteral("/install"), QStringLiteral("/quiet"), QStringLiteral("/norestart")};
    // Shortens QTest::newRow so each row reads as one chain of values.
    auto row = [](const char *tag) -> QTestData & { return QTest::newRow(tag); };
    row("dotnet8") << QStringLiteral("_downloadAndInstallDotNet8") << QStringLiteral("dotNet8")
                   << QStringLiteral("dotnet-sdk-x64.exe") << direct << quiet << 2000 << QStringList()
                   << QStringLiteral(".NET 8 نصب شد") << QStringLiteral(".NET 8 نصب شد");
    row("dotnet8x86") << QStringLiteral("_downloadAndInstallDotNet8x86") << QStringLiteral("dotNet8x86")
                      << QStringLiteral("dotnet-sdk-x86.exe") << direct << quiet << 2000 << QStringList()
                      << QStringLiteral(".NET 8 x86 نصب شد") << QStringLiteral(".NET 8 x86 نصب شد");
    row("irangov") << QStringLiteral("_downloadAndInstallIranGovCertificates") << QStringLiteral("iranGovCert")
                   << QStringLiteral("CertInstaller.exe") << -1 << QStringList() << 2000
                   << QStringList{QStringLiteral("IranGovCert=installed")}
                   << QStringLiteral("گواهی‌ها با موفقیت نصب شدند")
                   << QStringLiteral("گواهی‌های دولتی ایران با موفقیت نصب شدند");
    row("adobe") << QStringLiteral("_downloadAndInstallAdobeConfig") << QStringLiteral("adobeConfig")
                 << QStringLiteral("AdobeConfig.exe") << -1 << QStringList() << 2000
                 << QStringList{QStringLiteral("AdobeConfig=installed")} << QStringLiteral("با موفقیت نصب شد")
                 << QStringLiteral("با موفقیت نصب شد");
    row("silverlight") << QStringLiteral("_downloadAndInstallSilverlight") << QStringLiteral("silverlight")
                       << QStringLiteral("Silverlight_x64.exe") << shell << QStringList{QStringLiteral("/q")} << 2000
                       << QStringList{QStringLiteral("Silverlight=installed")}
                       << QStringLiteral("Silverlight با موفقیت نصب شد")
                       << QStringLiteral("Silverlight با موفقیت نصب شد");
    // Members with two versions mark the chosen one installed and the other no.
    row("fingerprint v1") << QStringLiteral("_downloadAndInstallFingerprintV1") << QStringLiteral("fingerprintV1")
                          << QStringLiteral("FingerPrintMiddlewareSetup.exe") << interactive << QStringList() << 1000
                          << QStringList{QStringLiteral("FingerprintV1=installed"), QStringLiteral("FingerprintV2=no")}
                          << QStringLiteral("نصب تکمیل شد") << QStringLiteral("FingerPrint Middleware V1 نصب شد");
    row("fingerprint v2") << QStringLiteral("_downloadAndInstallFingerprintV2") << QStringLiteral("fingerprintV2")
                          << QStringLiteral("FingerPrintMiddleware_Setup_V2.exe") << interactive << QStringList()
                          << 1000
                          << QStringList{QStringLiteral("FingerprintV1=no"), QStringLiteral("FingerprintV2=installed")}
                          << QStringLiteral("نصب تکمیل شد") << QStringLiteral("FingerPrint Middleware V2 نصب شد");
    row("futronic") << QStringLiteral("_downloadAndInstallFutronicDriver") << QStringLiteral("futronicDriver")
                    << QStringLiteral("FutronicDriver.exe") << interactive << QStringList() << 1000
                    << QStringList{QStringLiteral("FutronicDriver=installed")} << QStringLiteral("نصب تکمیل شد")
                    << QStringLiteral("Futronic Driver نصب شد");
    row("suprema v1") << QStringLiteral("_downloadAndInstallSupFingerprintV1") << QStringLiteral("supFingerprintV1")
                      << QStringLiteral("Sup_Fingerprint_Driver_v2.1.0.exe") << interactive << QStringList() << 1000
                      << QStringList{QStringLiteral("SupFingerprintV1=installed"),
                                     QStringLiteral("SupFingerprintV2=no")}
                      << QStringLiteral("نصب تکمیل شد") << QStringLiteral("Suprema Driver V2.1.0 نصب شد");
    row("suprema v2") << QStringLiteral("_downloadAndInstallSupFingerprintV2") << QStringLiteral("supFingerprintV2")
                      << QStringLiteral("Sup_Fingerprint_Driver_v2.2.1.exe") << interactive << QStringList() << 1000
                      << QStringList{QStringLiteral("SupFingerprintV1=no"),
                                     QStringLiteral("SupFingerprintV2=installed")}
                      << QStringLiteral("نصب تکمیل شد") << QStringLiteral("Suprema Driver V2.2.1 نصب شد");
    row("safenet") << QStringLiteral("_downloadAndInstallSafeNet") << QStringLiteral("safeNet")
                   << QStringLiteral("GlobalSign_SAC_x64_10.3.msi") << -2 << QStringList() << 3000
                   << QStringList{QStringLiteral("SafeNet=installed")}
                   << QStringLiteral("SafeNet iKey4000 با موفقیت نصب شد") << QStringLiteral("SafeNet iKey4000 نصب شد");
    row("ssar") << QStringLiteral("_downloadAndInstallSsarMiddleware") << QStringLiteral("ssarMiddleware")
                << QStringLiteral("SSARMiddleware.exe") << interactive << QStringList() << 2000
                << QStringList{QStringLiteral("SsarMiddleware=installed")}
                << QStringLiteral("میان‌افزار کاتب با موفقیت نصب شد")
                << QStringLiteral("میان‌افزار کاتب با موفقیت نصب شد");
    row("st3") << QStringLiteral("_downloadAndInstallST3") << QStringLiteral("st3") << QStringLiteral("ST3.exe")
               << interactive << QStringList() << 1000 << QStringList{QStringLiteral("ST3=installed")}
               << QStringLiteral("نصب تکمیل شد") << QStringLiteral("ST3 نصب شد");
    row("k3") << QStringLiteral("_downloadAndInstallK3") << QStringLiteral("k3") << QStringLiteral("K3_PKI_Setup.exe")
              << interactive << QStringList{QStringLiteral("/S")} << 1000 << QStringList{QStringLiteral("K3=installed")}
              << QStringLiteral("نصب تکمیل شد") << QStringLiteral("K3 نصب شد");
    // Pause 0 means no wait is asked for this row.
    row("melat") << QStringLiteral("_installMelat") << QStringLiteral("melat") << QStringLiteral("Melat.exe")
                 << interactive << QStringList() << 0 << QStringList{QStringLiteral("Melat=installed")}
                 << QStringLiteral("نصب انجام شد") << QStringLiteral("پوز تعویض اسناد بانک ملت نصب شد");
    row("iemod") << QStringLiteral("_downloadAndInstallIeMod") << QStringLiteral("ieMod")
                 << QStringLiteral("VelunorIE_Mod.exe") << interactive << QStringList() << 1000
                 << QStringList{QStringLiteral("IEMod=installed")} << QStringLiteral("نصب تکمیل شد")
                 << QStringLiteral("فعال‌ساز IE Mode نصب شد");
    row("epass") << QStringLiteral("_downloadAndInstallEPass") << QStringLiteral("ePass")
                 << QStringLiteral("ePass3003.exe") << interactive << QStringList{QStringLiteral("/S")} << 1000
                 << QStringList{QStringLiteral("ePass3003=installed")} << QStringLiteral("نصب تکمیل شد")
                 << QStringLiteral("ePass3003 نصب شد");
}

void TestSoftwareInstallers::members()
{
    QFETCH(QString, action);
    QFETCH(QString, row);
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(QStringList, arguments);
    QFETCH(int, pause);
    QFETCH(QStringList, markers);
    QFETCH(QString, status);
    QFETCH(QString, snack);
    // Pins the number of install member names at 17, the same as the number of rows in
    // members_data.
    QCOMPARE(SoftwareWidgetState::installMemberNames().size(), 17);

    SoftwareHarness h;
    // Both architectures' entries answer as present, so rows that re-check after installing find
    // the result.
    h.scripted.answer(kDotNet8Key.arg(QStringLiteral("x64")), CommandResult::ok("    8.0.11    REG_DWORD    0x1\r\n"));
    h.scripted.answer(kDotNet8Key.arg(QStringLiteral("x86")), CommandResult::ok("    8.0.11    REG_DWORD    0x1\r\n"));
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QStringList statuses;
    // Records the row's status at every changed signal, so the download's progress text can be
    // checked after the action ends.
    connect(h.state.get(), &SoftwareWidgetState::changed, this, [&] { statuses << h.state->row(row).status; });

    QVERIFY(QCoro::waitFor(runAction(*h.state, action)));
    const QString path = h.temp(file);
    // One download, from SOFTWARE_URL followed by the file name, into the local form of the
    // temporary path; the file is gone afterwards.
    QCOMPARE(h.downloads, QStringList{SOFTWARE_URL() + QLatin1Char('/') + file});
    QCOMPARE(h.downloadPaths, QStringList{WindowsEnvironment::localPath(path)});
    QVERIFY(!WindowsEnvironment::exists(path));
    // The download's signature is checked once, against the signer SoftwareConfig names for that
    // file.
    QCOMPARE(h.verifier->checked.size(), 1);
    QCOMPARE(h.verifier->checked.first().second, SoftwareConfig::installerSigner(file));

    const CommandRequest run = h.scripted.calls().first();
    // Code -1 runs through PowerShell Start-Process with RunAs and Wait; code -2 runs msiexec
    // quietly through the command shell; any other code is the RunMode used to start the
    // downloaded program itself with the row's arguments.
    if (mode == -1) {
        QCOMPARE(run.program, QStringLiteral("powershell.exe"));
        QCOMPARE(run.mode, RunMode::Direct);
        QCOMPARE(run.arguments,
                 (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                              QStringLiteral("Start-Process -FilePath \"%1\" -Verb RunAs -Wait").arg(path)}));
    } else if (mode == -2) {
        QCOMPARE(run.program, QStringLiteral("msiexec"));
        QCOMPARE(run.mode, RunMode::Cmd);
        QCOMPARE(run.arguments,
                 (QStringList{QStringLiteral("/i"), path, QStringLiteral("/quiet"), QStringLiteral("/norestart")}));
    } else {
        QCOMPARE(run.program, path);
        QCOMPARE(int(run.mode), mode);
        QCOMPARE(run.arguments, arguments);
    }
    // A positive pause is asked once, in milliseconds; 0 asks none.
    QCOMPARE(h.waitsAsked, pause > 0 ? QList<int>{pause} : QList<int>());
    for (const QString &m : markers)
        QCOMPARE(h.marker(m.section(QLatin1Char('='), 0, 0)), std::optional<QString>(m.section(QLatin1Char('='), 1)));
    // Rows without markers must leave nothing under cert_thumbprint_DotNet8 in the store.
    if (markers.isEmpty())
        QVERIFY(h.store->value(QStringLiteral("cert_thumbprint_DotNet8")).isUndefined());
    QCOMPARE(h.status(row), status);
    QVERIFY(h.ok(row));
    QVERIFY(!h.state->row(row).busy);
    QCOMPARE(snackTexts(snackSpy), QStringList{snack});
    // Progress from the download, then the running text.
    const bool melat = action == QLatin1String("_installMelat");
    // The download reports 25% and 100% as status text, except for _installMelat, whose statuses
    // show neither.
    QCOMPARE(statuses.contains(QStringLiteral("دانلود: 25%")), !melat);
    QCOMPARE(statuses.contains(QStringLiteral("دانلود: 100%")), !melat);
}

// Exit codes other than plain success, and whether a re-check turns them into success.
void TestSoftwareInstallers::failedSuccessTests_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("recheck");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("marker");
    QTest::newRow("silverlight 1603") << QStringLiteral("_downloadAndInstallSilverlight")
                                      << QStringLiteral("silverlight") << 1603 << false << false
                                      << QStringLiteral("خطا در نصب Silverlight") << QStringLiteral("Silverlight");
    QTest::newRow("safenet 1603") << QStringLiteral("_downloadAndInstallSafeNet") << QStringLiteral("safeNet") << 1603
                                  << false << false << QStringLiteral("خطا در نصب") << QStringLiteral("SafeNet");
    QTest::newRow("safenet 3010") << QStringLiteral("_downloadAndInstallSafeNet") << QStringLiteral("safeNet") << 3010
                                  << false << true << QStringLiteral("SafeNet iKey4000 با موفقیت نصب شد")
                                  << QStringLiteral("SafeNet");
    // For these rows the verdict rests on the exit code and the re-check together: 3010 with a
    // failing re-check fails, 1641 with a passing one succeeds, and 1 fails even when the re-check
    // passes.
    QTest::newRow("dotnet8 3010, re-check fails")
        << QStringLiteral("_downloadAndInstallDotNet8") << QStringLiteral("dotNet8") << 3010 << false << false
        << QStringLiteral("خطا در نصب (کد: 3010)") << QString();
    QTest::newRow("dotnet8 1641, re-check passes")
        << QStringLiteral("_downloadAndInstallDotNet8") << QStringLiteral("dotNet8") << 1641 << true << true
        << QStringLiteral(".NET 8 نصب شد") << QString();
    QTest::newRow("dotnet8 1, re-check passes")
        << QStringLiteral("_downloadAndInstallDotNet8") << QStringLiteral("dotNet8") << 1 << true << false
        << QStringLiteral("خطا در نصب (کد: 1)") << QString();
}

void TestSoftwareInstallers::failedSuccessTests()
{
    QFETCH(QString, action);
    QFETCH(QString, row);
    QFETCH(int, exitCode);
    QFETCH(bool, recheck);
    QFETCH(bool, success);
    QFETCH(QString, status);
    QFETCH(QString, marker);
    SoftwareHarness h;
    // Every command, the installer included, exits with the row's code.
    h.scripted.setFallback(CommandResult::failed(exitCode));
    // Every reg query fails, so no check finds the member present.
    h.scripted.answer(QStringLiteral("reg query"), CommandResult::failed(1));
    // For re-check rows the x64 entry answers as present; the expected results need this narrower
    // answer to take effect over the general reg query failure.
    if (recheck)
        h.scripted.answer(kDotNet8Key.arg(QStringLiteral("x64")),
                          CommandResult::ok("    8.0.11    REG_DWORD    0x1\r\n"));
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCOMPARE(QCoro::waitFor(h.state->runInstallMember(action)), success);
    QCOMPARE(h.status(row), status);
    // Only a success shows a snack.
    QCOMPARE(snackSpy.count(), success ? 1 : 0);
    if (!marker.isEmpty())
        QCOMPARE(h.marker(marker).has_value(), success);
    QVERIFY(!h.state->row(row).busy);
    // The downloaded file, named by the first download path, is removed whether or not the install
    // succeeded.
    QVERIFY(!WindowsEnvironment::exists(h.temp(QFileInfo(h.downloadPaths.value(0)).fileName())));
}

// One command of each action gets the exit code; the row gives the status and marker value that
// follow.
void TestSoftwareInstallers::installerExitCodes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("program"); // the command that answers `exitCode`; the others pass
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("markerValue"); // empty: not written
    const QString vc = QStringLiteral("_downloadAndInstallVcRedist");
    const QString vcDone = QStringLiteral("VC++ Redistributables نصب شد");
    // One failed vcredist package fails the action and is named in the status, while 1638 and 3010
    // from a package still count as installed.
    QTest::newRow("vc++ package fails") << vc << QStringLiteral("vcRedist") << QStringLiteral("vcredist_2010_x64.exe")
                                        << 1603
                                        << QStringLiteral("خطا: vcredist_2010_x64.exe ended with exit code 1603")
                                        << QStringLiteral("VcRedist") << QString();
    QTest::newRow("vc++ package already newer")
        << vc << QStringLiteral("vcRedist") << QStringLiteral("vcredist_2013_x86.exe") << 1638 << vcDone
        << QStringLiteral("VcRedist") << QStringLiteral("installed");
    QTest::newRow("vc++ package needs a restart")
        << vc << QStringLiteral("vcRedist") << QStringLiteral("vcredist_2008_x64.exe") << 3010 << vcDone
        << QStringLiteral("VcRedist") << QStringLiteral("installed");
    QTest::newRow("pos program cancelled")
        << QStringLiteral("_downloadAndInstallPosInstaller") << QStringLiteral("posInstaller")
        << QStringLiteral("PosInstaller.exe") << 2 << QStringLiteral("خطا: PosInstaller.exe ended with exit code 2")
        << QStringLiteral("PosInstaller") << QString();
    QTest::newRow("scanner program fails")
        << QStringLiteral("_downloadAndInstallScannerInstaller") << QStringLiteral("scannerInstaller")
        << QStringLiteral("ScannerInstaller.exe") << 1
        << QStringLiteral("خطا: ScannerInstaller.exe ended with exit code 1") << QStringLiteral("ScannerInstaller")
        << QString();
    QTest::newRow("interactive installer cancelled")
        << QStringLiteral("_downloadAndInstallFingerprintV1") << QStringLiteral("fingerprintV1")
        << QStringLiteral("FingerPrintMiddlewareSetup.exe") << 1
        << QStringLiteral("خطا: FingerPrintMiddlewareSetup.exe ended with exit code 1")
        << QStringLiteral("FingerprintV1") << QString();
    // K3 records not_installed on failure rather than leaving its marker unwritten.
    QTest::newRow("k3 fails: recorded as not installed")
        << QStringLiteral("_downloadAndInstallK3") << QStringLiteral("k3") << QStringLiteral("K3_PKI_Setup.exe") << 2
        << QStringLiteral("خطا: K3_PKI_Setup.exe ended with exit code 2") << QStringLiteral("K3")
        << QStringLiteral("not_installed");
    // An elevated start answers the prompt's own outcome, not the installer's.
    QTest::newRow("elevated installer: no exit code to judge")
        << QStringLiteral("_downloadAndInstallIranGovCertificates") << QStringLiteral("iranGovCert")
        << QStringLiteral("CertInstaller.exe") << 1
        << QStringLiteral("گواهی‌ها با موفقیت نصب شدند") << QStringLiteral("IranGovCert")
        << QStringLiteral("installed");
}

void TestSoftwareInstallers::installerExitCodes()
{
    QFETCH(QString, action);
    QFETCH(QString, row);
    QFETCH(QString, program);
    QFETCH(int, exitCode);
    QFETCH(QString, status);
    QFETCH(QString, marker);
    QFETCH(QString, markerValue);
    SoftwareHarness h;
    // Marks the dotNet35 row ok so the PosInstaller action gets past its prerequisite.
    h.state->rowRef(QStringLiteral("dotNet35")).ok = true;
    // An empty prefix answers every command; h is captured by reference, program and exitCode by
    // value.
    h.scripted.answer(QString(), [&h, program, exitCode](const CommandRequest &request) {
        // The archive's extraction leaves the program where the action looks for it.
        if (request.commandLine().contains(QLatin1String("Expand-Archive"))) {
            h.touch(QStringLiteral("C:\\PosInstaller\\PosInstaller.exe"));
            h.touch(QStringLiteral("C:\\ScannerInstaller\\ScannerInstaller.exe"));
        }
        // Only a command line containing the row's program gets the exit code; every other command
        // passes.
        return request.commandLine().contains(program) ? CommandResult::failed(exitCode) : CommandResult::ok();
    });
    // Failures, including the not_installed row, must log an ended with exit code warning.
    if (markerValue.isEmpty() || markerValue == QLatin1String("not_installed"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ended with exit code")));
    // The action reports true only when the marker value is installed.
    QCOMPARE(QCoro::waitFor(runAction(*h.state, action)), markerValue == QLatin1String("installed"));
    // At least one command reached the catch-all answer.
    QVERIFY(h.scripted.count(QString()) > 0);
    QCOMPARE(h.status(row), status);
    QVERIFY(!h.state->row(row).busy);
    QCOMPARE(h.state->row(row).ok, markerValue == QLatin1String("installed"));
    // value_or maps a missing marker to the empty string, which the data uses for not written.
    QCOMPARE(h.marker(marker).value_or(QString()), markerValue);
}

// A failed download stops the action before any command runs: no marker, no snack, and the row not
// busy.
void TestSoftwareInstallers::downloadFailureRunsNothing()
{
    SoftwareHarness h;
    h.downloadOk = false;
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QVERIFY(!QCoro::waitFor(h.state->_downloadAndInstallSilverlight()));
    QCOMPARE(h.status(QStringLiteral("silverlight")), QStringLiteral("خطا در دانلود Silverlight"));
    QVERIFY(h.scripted.calls().isEmpty());
    QVERIFY(!h.marker(QStringLiteral("Silverlight")).has_value());
    QCOMPARE(snackSpy.count(), 0);
    QVERIFY(!h.state->row(QStringLiteral("silverlight")).busy);

    // A second action on the same harness fails the same way with its own download-failure text.
    QVERIFY(!QCoro::waitFor(h.state->_downloadAndInstallIranGovCertificates()));
    QCOMPARE(h.status(QStringLiteral("iranGovCert")),
             QStringLiteral("خطا در دانلود فایل نصب گواهی‌ها"));
    QVERIFY(h.scripted.calls().isEmpty());
}

void TestSoftwareInstallers::noContentLengthNoProgress()
{
    SoftwareHarness h;
    // Emptying fractions leaves the download with no progress to report, as when no content length
    // is known.
    h.fractions.clear();
    QList<double> progress;
    connect(h.state.get(), &SoftwareWidgetState::changed, this,
            [&] { progress << h.state->row(QStringLiteral("k3")).progress; });
    QVERIFY(QCoro::waitFor(h.state->_downloadAndInstallK3()));
    // 0 until the installer runs, then 1: no bar while downloading.
    QCOMPARE(progress.first(), 0.0);
    QCOMPARE(progress.at(1), 1.0);
}

// Actions whose process fails to start; the status prefix differs between actions.
void TestSoftwareInstallers::processThatCannotStart_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("marker");
    QTest::newRow("k3") << QStringLiteral("_downloadAndInstallK3") << QStringLiteral("k3") << QStringLiteral("خطا: ")
                        << QStringLiteral("K3");
    QTest::newRow("st3") << QStringLiteral("_downloadAndInstallST3") << QStringLiteral("st3") << QStringLiteral("خطا: ")
                         << QStringLiteral("ST3");
    QTest::newRow("silverlight") << QStringLiteral("_downloadAndInstallSilverlight") << QStringLiteral("silverlight")
                                 << QStringLiteral("خطا در نصب: ") << QString();
}

void TestSoftwareInstallers::processThatCannotStart()
{
    QFETCH(QString, action);
    QFETCH(QString, row);
    QFETCH(QString, prefix);
    QFETCH(QString, marker);
    SoftwareHarness h;
    // A result for a process that never started, with the system's error text on standard error.
    CommandResult notStarted = CommandResult::notStarted();
    notStarted.standardError = "The system cannot execute the specified program.";
    h.scripted.setFallback(notStarted);
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QVERIFY(!QCoro::waitFor(h.state->runInstallMember(action)));
    // The status is the row's prefix followed by the standard error text.
    QCOMPARE(h.status(row), prefix + QStringLiteral("The system cannot execute the specified program."));
    QCOMPARE(snackSpy.count(), 0);
    QVERIFY(!h.ok(row));
    // K3 and ST3 record not_installed; the marker may be written after the task returns, hence
    // QTRY_COMPARE.
    if (!marker.isEmpty())
        QTRY_COMPARE(h.marker(marker), std::optional<QString>(QStringLiteral("not_installed")));
}

// A second press while the row is busy returns false at once and starts nothing.
void TestSoftwareInstallers::pressWhileBusyStartsNothing()
{
    SoftwareHarness h;
    // Held waits stop the first run at its pause.
    h.holdWaits = true;
    // start runs the action up to the held pause before returning: the row is already busy and its
    // single command recorded without the event loop turning.
    h.state->start(
        [](std::shared_ptr<SoftwareWidgetState> s) -> QCoro::Task<> { co_await s->_downloadAndInstallSilverlight(); });
    QVERIFY(h.state->row(QStringLiteral("silverlight")).busy);
    QCOMPARE(h.scripted.calls().size(), 1);
    // The second call returns false without a second download or command.
    QVERIFY(!QCoro::waitFor(h.state->_downloadAndInstallSilverlight()));
    QCOMPARE(h.downloads.size(), 1);
    QCOMPARE(h.scripted.calls().size(), 1);
    // Releasing the pause lets the first run finish and clear the busy flag.
    h.releaseWaits();
    QTRY_VERIFY(!h.state->row(QStringLiteral("silverlight")).busy);
}

// Build numbers read from reg query output; the installer choice switches at 28000.
void TestSoftwareInstallers::windowsBuildChoosesDotNetInstaller_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("build");
    QTest::addColumn<bool>("newer");
    QTest::newRow("27999") << QByteArray("\r\nHKEY_LOCAL_MACHINE\\...\r\n    CurrentBuild    REG_SZ    27999\r\n") << 0
                           << 27999 << false;
    QTest::newRow("28000") << QByteArray("    CurrentBuild    REG_SZ    28000\r\n") << 0 << 28000 << true;
    // An empty value parses as build 0.
    QTest::newRow("unreadable") << QByteArray("    CurrentBuild    REG_SZ    \r\n") << 0 << 0 << false;
    // A non-zero exit makes the build 0 even though the output holds a valid number.
    QTest::newRow("exit 1") << QByteArray("    CurrentBuild    REG_SZ    28000\r\n") << 1 << 0 << false;
}

void TestSoftwareInstallers::windowsBuildChoosesDotNetInstaller()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(int, build);
    QFETCH(bool, newer);
    SoftwareHarness h;
    CommandResult r = CommandResult::ok(output);
    r.exitCode = exitCode;
    h.scripted.answer(QStringLiteral("reg query HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion /v CurrentBuild"),
                      r);
    // The framework-setup query fails, so the check finds no existing install.
    h.scripted.answer(QStringLiteral("reg query HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup"),
                      CommandResult::failed(1));
    // _getWindowsBuild returns the row's build, for example 27999 from the line ending REG_SZ
    // 27999.
    QCOMPARE(QCoro::waitFor(h.state->_getWindowsBuild()), build);
    h.scripted.clear();
    // The installer answers 3010; the re-check finds nothing.
    h.scripted.setFallback(CommandResult::failed(3010));
    const bool success = QCoro::waitFor(h.state->_downloadAndInstallDotNet());
    // Builds from 28000 up get the _h26 installer; older ones, and the unreadable 0, get the plain
    // one.
    const QString file = newer ? QStringLiteral("dotNetFx35_WX_9_x86_x64_h26.exe")
                               : QStringLiteral("dotNetFx35_WX_9_x86_x64.exe");
    QCOMPARE(h.downloads.last(), SOFTWARE_URL() + QLatin1Char('/') + file);
    // The second recorded call is the installer run.
    const CommandRequest install = h.scripted.calls().at(1);
    QCOMPARE(install.program, h.temp(file));
    // The newer installer runs interactively with no arguments; the older runs through the command
    // shell with /q /norestart.
    QCOMPARE(install.mode, newer ? RunMode::Interactive : RunMode::Cmd);
    const QStringList expectedArguments = newer ? QStringList()
                                                : QStringList{QStringLiteral("/q"), QStringLiteral("/norestart")};
    QCOMPARE(install.arguments, expectedArguments);
    QCOMPARE(success, !newer); // the older installer's 3010 counts; the newer one needs the re-check
    const QString expected = newer ? QStringLiteral("خطا در نصب (کد: 3010)")
                                   : QStringLiteral(".NET Framework 3.5 نصب شد");
    QCOMPARE(h.status(QStringLiteral("dotNet35")), expected);
    // The marker follows success and may be written after the task returns.
    QTRY_COMPARE(h.marker(QStringLiteral("DotNet35")).has_value(), !newer);
}

// The action downloads every vcredist package before running any; a failed download stops it with
// nothing run.
void TestSoftwareInstallers::vcRedistStopsAtFailedDownload()
{
    SoftwareHarness h;
    SoftwareServices services = h.services();
    int count = 0;
    // Wraps the harness download so the third request fails and the others pass through.
    auto inner = services.download;
    services.download = [&](const QString &path, const QString &url, std::function<void(double)> p) {
        // Calls 1 and 2 fetch vcredist_2008_x64.exe and vcredist_2010_x64.exe, and call 3,
        // vcredist_2012_x64.exe, fails, matching the status and the files checked below.
        return ++count == 3 ? QtFuture::makeReadyFuture(false) : inner(path, url, p);
    };
    auto state = std::make_shared<SoftwareWidgetState>(*h.prefs, services);
    QVERIFY(!QCoro::waitFor(state->_downloadAndInstallVcRedist()));
    QCOMPARE(state->row(QStringLiteral("vcRedist")).status, QStringLiteral("خطا در دانلود vcredist_2012_x64.exe"));
    QVERIFY(h.scripted.calls().isEmpty());
    // The two packages already downloaded stay in the temporary folder.
    QVERIFY(WindowsEnvironment::exists(h.temp(QStringLiteral("vcredist_2008_x64.exe"))));
    QVERIFY(WindowsEnvironment::exists(h.temp(QStringLiteral("vcredist_2010_x64.exe"))));
    QVERIFY(!state->row(QStringLiteral("vcRedist")).busy);
}

// The action refuses to start while the dotNet35 row isn't ok: no download, a status naming the
// prerequisite, and one snack whose second argument is true.
void TestSoftwareInstallers::posNeedsDotNet35()
{
    SoftwareHarness h;
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QVERIFY(!QCoro::waitFor(h.state->_downloadAndInstallPosInstaller()));
    QCOMPARE(h.status(QStringLiteral("posInstaller")), QStringLiteral("ابتدا باید .NET Framework 3.5 نصب شود"));
    QVERIFY(!h.state->row(QStringLiteral("posInstaller")).busy);
    QVERIFY(h.downloads.isEmpty());
    QCOMPARE(snackSpy.count(), 1);
    QCOMPARE(snackSpy.first().at(0).toString(),
             QStringLiteral("برای نصب PosInstaller ابتدا .NET Framework 3.5 را نصب کنید"));
    QCOMPARE(snackSpy.first().at(1).toBool(), true);
}

void TestSoftwareInstallers::archiveWithoutProgram()
{
    SoftwareHarness h;
    h.state->rowRef(QStringLiteral("dotNet35")).ok = true;
    // Leftover content in the destination folder.
    h.mkdir(QStringLiteral("C:\\PosInstaller\\old")); // left from an earlier run
    QVERIFY(!QCoro::waitFor(h.state->_downloadAndInstallPosInstaller()));
    QCOMPARE(h.status(QStringLiteral("posInstaller")), QStringLiteral("فایل PosInstaller.exe یافت نشد"));
    // The old content is gone but the destination folder is kept; the scripted extraction produces
    // no program, so the action reports it missing.
    QVERIFY(!WindowsEnvironment::exists(QStringLiteral("C:\\PosInstaller\\old")));
    QVERIFY(WindowsEnvironment::isDirectory(QStringLiteral("C:\\PosInstaller")));
    const CommandRequest expand = h.scripted.calls().first();
    // The only command is the Expand-Archive of the temporary zip into C:\PosInstaller with
    // -Force.
    QCOMPARE(expand.arguments.value(2),
             QStringLiteral("Expand-Archive -Path \"%1\" -DestinationPath \"C:\\PosInstaller\" -Force")
                 .arg(h.temp(QStringLiteral("PosInstaller.zip"))));
    QCOMPARE(h.scripted.calls().size(), 1);
}

// Exit codes of this msi: 1638 asks to remove another version first, 3010 counts as installed with
// a snack, 1603 fails with the code in the status.
void TestSoftwareInstallers::dorsanDeskExitCodes_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("snacks");
    QTest::newRow("1638") << 1638 << QStringLiteral("نسخه دیگری از درساندسک نصب است، ابتدا آن را حذف کنید") << 0;
    QTest::newRow("3010") << 3010 << QStringLiteral("درساندسک نصب شد") << 1;
    QTest::newRow("1603") << 1603 << QStringLiteral("خطا در نصب (کد: 1603)") << 0;
}

void TestSoftwareInstallers::dorsanDeskExitCodes()
{
    QFETCH(int, exitCode);
    QFETCH(QString, status);
    QFETCH(int, snacks);
    SoftwareHarness h;
    h.scripted.answer(QStringLiteral("msiexec"), CommandResult::failed(exitCode));
    // The taskkill before the install fails with 128, and the install runs anyway.
    h.scripted.answer(QStringLiteral("taskkill"), CommandResult::failed(128));
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCoro::waitFor(h.state->_downloadAndRunDorsanDesk());
    QCOMPARE(h.status(QStringLiteral("dorsanDesk")), status);
    QCOMPARE(snackSpy.count(), snacks);
    // Exactly two commands: the taskkill, then a silent msiexec of the temporary msi.
    QCOMPARE(
        h.scripted.commandLines(),
        (QStringList{QStringLiteral("taskkill /IM dorsandesk.exe /F /T"),
                     QStringLiteral("msiexec /i %1 /qn /norestart").arg(h.temp(QStringLiteral("dorsandesk.msi")))}));
}

// A server version that can't be read doesn't stop the install, and no version is recorded.
void TestSoftwareInstallers::dastineUpdateWithUnknownServerVersion()
{
    SoftwareHarness h;
    // The version request answers 500 with an empty body.
    h.reply = TextReply{500, {}};
    h.state->rowRef(QStringLiteral("dastine")).ok = true; // an installed version is replaced
    QVERIFY(QCoro::waitFor(h.state->_downloadAndInstallDastine()));
    QCOMPARE(h.fetched.size(), 1);
    const QStringList lines = h.scripted.commandLines();
    // Two commands: removing the installed package through Get-WmiObject, then a quiet msiexec
    // install with restarts suppressed.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith(QLatin1String("powershell -NoProfile -Command $app = Get-WmiObject")));
    QCOMPARE(lines.at(1),
             QStringLiteral("msiexec /i %1 /quiet /norestart REBOOT=ReallySuppress")
                 .arg(h.temp(QStringLiteral("DastineInstaller_x64.msi"))));
    // Neither an installed version nor a version marker is kept, only the installed marker.
    QCOMPARE(h.state->dastineInstalledVersion(), QString());
    QTRY_COMPARE(h.marker(QStringLiteral("Dastine")), std::optional<QString>(QStringLiteral("installed")));
    QVERIFY(!h.marker(QStringLiteral("DastineVersion")).has_value());
    // Two 3000 ms pauses are asked.
    QCOMPARE(h.waitsAsked, (QList<int>{3000, 3000}));
}

// An install answering 3010 offers a restart that can't be dismissed, and runs it only when
// accepted.
void TestSoftwareInstallers::dastineRestartOffer()
{
    for (const int answer : {0, 1}) {
        SoftwareHarness h;
        auto prompter = std::make_shared<RecordingPrompter>();
        prompter->answers = {answer};
        h.state->setPrompter(prompter);
        h.scripted.answer(QStringLiteral("msiexec"), CommandResult::failed(3010)); // installed, restart needed
        QVERIFY(QCoro::waitFor(h.state->_downloadAndInstallDastine()));
        // The installed version is recorded as 1.2.4 and no update is then offered.
        QCOMPARE(h.state->dastineInstalledVersion(), QStringLiteral("1.2.4"));
        QVERIFY(!h.state->dastineUpdateAvailable());
        QCOMPARE(prompter->asked.size(), 1);
        QCOMPARE(prompter->asked.first().title, QStringLiteral("ری‌استارت مورد نیاز"));
        QVERIFY(!prompter->asked.first().dismissible);
        // shutdown /r /t 5 runs once for answer 1 and never for 0.
        QCOMPARE(h.scripted.count(QStringLiteral("shutdown /r /t 5")), answer);
        QTRY_COMPARE(h.marker(QStringLiteral("DastineVersion")), std::optional<QString>(QStringLiteral("1.2.4")));
    }
}

// The VPN configuration file is copied to the desktop; a failed download leaves the earlier copy
// in place.
void TestSoftwareInstallers::vpnConfigKeepsEarlierFileOnFailure()
{
    SoftwareHarness h;
    // The plain desktop path under USERPROFILE.
    const QString desktop = WindowsEnvironment::value(QStringLiteral("USERPROFILE"))
        + QStringLiteral("\\Desktop\\VELU-VPN.pbk");
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCoro::waitFor(h.state->_downloadAndCopyVPNConfig());
    QVERIFY(WindowsEnvironment::isFile(desktop));
    QCOMPARE(snackTexts(snackSpy), QStringList{QStringLiteral("فایل پیکربندی VPN در دسکتاپ کپی شد")});

    h.downloadOk = false;
    // With the download failing, the earlier copy remains and the last snack reports the failure.
    QCoro::waitFor(h.state->_downloadAndCopyVPNConfig());
    QVERIFY(WindowsEnvironment::isFile(desktop));
    QCOMPARE(snackTexts(snackSpy).last(), QStringLiteral("خطا در دانلود فایل VPN"));

    h.downloadOk = true; // a OneDrive desktop wins
    h.mkdir(WindowsEnvironment::value(QStringLiteral("USERPROFILE")) + QStringLiteral("\\OneDrive\\Desktop"));
    QCoro::waitFor(h.state->_downloadAndCopyVPNConfig());
    QVERIFY(WindowsEnvironment::isFile(WindowsEnvironment::value(QStringLiteral("USERPROFILE"))
                                       + QStringLiteral("\\OneDrive\\Desktop\\VELU-VPN.pbk")));
}

// Downloads refused for their origin or their signature; none reaches the runner or the harness
// verifier.
void TestSoftwareInstallers::refusals_data()
{
    QTest::addColumn<QString>("softwareUrl"); // empty: the default
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("useVerifier"); // false: the simulated workstation's signature answer
    QTest::addColumn<QString>("status");
    const QString downloadFailed = QStringLiteral("خطا در دانلود Silverlight");
    const QString signatureRefused = QStringLiteral(
        "امضای دیجیتال فایل دریافت‌شده پذیرفته نشد: Silverlight_x64.exe");
    // Plain http to another host is refused before downloading and reported as a download failure.
    QTest::newRow("http to another host")
        << QStringLiteral("http://example.com/software") << QByteArray("x") << true << downloadFailed;
    // Bytes without a signature, and bytes whose signature line names another signer, are refused
    // by the workstation's own check.
    QTest::newRow("unsigned") << QString() << QByteArray("no signature here") << false << signatureRefused;
    QTest::newRow("another signer") << QString() << QByteArray("x\r\nVELUNOR-STAND-IN-SIGNATURE: CN=Someone Else\r\n")
                                    << false << signatureRefused;
}

void TestSoftwareInstallers::refusals()
{
    QFETCH(QString, softwareUrl);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, useVerifier);
    QFETCH(QString, status);
    // The URL is set before the harness is built; an empty cell keeps the default.
    if (!softwareUrl.isEmpty())
        qputenv("VELUNOR_SOFTWARE_URL", softwareUrl.toUtf8());
    SoftwareHarness h;
    // With the verifier removed, the platform check is answered by the SimulatedWorkstation set
    // next.
    if (!useVerifier)
        Platform::setSignatureVerifier(nullptr); // the real check, answered by the simulated workstation
    Platform::setCommandRunner(std::make_shared<SimulatedWorkstation>());
    h.downloadBytes = bytes;
    // Either refusal logs a warning beginning Refused to run or Refused to download.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused to (run|download)")));
    QVERIFY(!QCoro::waitFor(h.state->_downloadAndInstallSilverlight()));
    QCOMPARE(h.status(QStringLiteral("silverlight")), status);
    // Nothing reaches the scripted runner, the downloaded file is gone, and the harness verifier
    // is never asked.
    QVERIFY(h.scripted.calls().isEmpty());
    QVERIFY(!WindowsEnvironment::exists(h.temp(QStringLiteral("Silverlight_x64.exe"))));
    QCOMPARE(h.verifier->checked.size(), 0);
    // Both process-wide settings are reset for the slots that follow.
    Platform::setCommandRunner(nullptr);
    qunsetenv("VELUNOR_SOFTWARE_URL");
}

// An archive whose program fails the signature check is extracted, but its program is neither kept
// nor started.
void TestSoftwareInstallers::unsignedExtractedProgramIsNotRun()
{
    SoftwareHarness h;
    QTemporaryDir content;
    // Builds a zip holding an unsigned PosInstaller.exe and an empty Dlls folder.
    QFile program(content.filePath(QStringLiteral("PosInstaller.exe")));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("a program without a signature\r\n");
    program.close();
    QDir(content.path()).mkpath(QStringLiteral("Dlls"));
    const QString zip = h.dir.filePath(QStringLiteral("pos.zip"));
    // JlCompress::compressDir writes the folder's content into pos.zip in the harness folder,
    // whose bytes then become the download.
    QVERIFY(JlCompress::compressDir(zip, content.path()));
    QFile zipped(zip);
    QVERIFY(zipped.open(QIODevice::ReadOnly));
    h.downloadBytes = zipped.readAll();

    auto workstation = std::make_shared<SimulatedWorkstation>();
    Platform::setCommandRunner(workstation);
    // Signatures are judged by the workstation, which rejects the unsigned program.
    Platform::setSignatureVerifier(nullptr);
    h.runner = workstation.get();
    // Passes the prerequisite so the test reaches extraction.
    h.state->rowRef(QStringLiteral("dotNet35")).ok = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused to run")));
    QVERIFY(!QCoro::waitFor(h.state->_downloadAndInstallPosInstaller()));
    QCOMPARE(h.status(QStringLiteral("posInstaller")),
             QStringLiteral(
                 "امضای دیجیتال فایل دریافت‌شده پذیرفته نشد: PosInstaller.exe"));
    // The program is not left in C:\PosInstaller, and the workstation's history shows it was never
    // started.
    QVERIFY(!WindowsEnvironment::exists(QStringLiteral("C:\\PosInstaller\\PosInstaller.exe")));
    for (const CommandRequest &r : workstation->history())
        QVERIFY(!r.program.endsWith(QLatin1String("PosInstaller.exe")));
    QVERIFY(!h.marker(QStringLiteral("PosInstaller")).has_value());
    Platform::setCommandRunner(nullptr);
}

// Runs six actions against a local development server and a SimulatedWorkstation, then re-runs the
// checks, which must find each one installed.
void TestSoftwareInstallers::endToEndOnSimulatedWorkstation()
{
    DevServerProcess server;
    QVERIFY(server.start());
    // Downloads come from the server's /software path.
    qputenv("VELUNOR_SOFTWARE_URL", (server.baseUrl().toString() + QStringLiteral("/software")).toUtf8());
    SoftwareHarness h;
    Platform::setSignatureVerifier(nullptr);
    auto workstation = std::make_shared<SimulatedWorkstation>();
    Platform::setCommandRunner(workstation);
    h.runner = workstation.get();
    // Standard services, except that pauses finish at once and the workstation is the runner.
    SoftwareServices services = SoftwareServices::standard();
    services.wait = [](int) { return QtFuture::makeReadyFuture(); };
    services.runner = [&]() -> CommandRunner & { return *workstation; };
    auto state = std::make_shared<SoftwareWidgetState>(*h.prefs, services);

    QVERIFY(QCoro::waitFor(state->_downloadAndInstallSilverlight()));
    QVERIFY(QCoro::waitFor(state->_downloadAndInstallSafeNet()));
    QVERIFY(QCoro::waitFor(state->_downloadAndInstallDotNet()));
    QVERIFY(QCoro::waitFor(state->_downloadAndInstallPosInstaller()));
    QVERIFY(QCoro::waitFor(state->_downloadAndInstallDastine()));
    QVERIFY(QCoro::waitFor(state->_downloadAndInstallDotNet8()));
    state->initializeAll();
    QTRY_VERIFY(!state->isChecking());
    for (const QString &row : {QStringLiteral("silverlight"), QStringLiteral("safeNet"), QStringLiteral("dotNet35"),
                               QStringLiteral("posInstaller"), QStringLiteral("dastine"), QStringLiteral("dotNet8")})
        QVERIFY2(state->row(row).ok, qPrintable(row));
    // K3 was never installed, so its row stays not ok.
    QVERIFY(!state->row(QStringLiteral("k3")).ok);
    // The installed version matches what the server offers, so no update is available.
    QCOMPARE(state->dastineInstalledVersion(), QStringLiteral("1.2.4"));
    QVERIFY(!state->dastineUpdateAvailable());
    // Resets the process-wide runner and URL.
    Platform::setCommandRunner(nullptr);
    qunsetenv("VELUNOR_SOFTWARE_URL");
}

QTEST_MAIN(TestSoftwareInstallers)
#include "test_software_installers.moc"
