/*
 * Exercises the repair actions of SoftwareWidgetState inside a SoftwareHarness, whose scripted
 * runner answers commands by the text their command line begins with, so a test can make one
 * command fail and watch the outcome. Most tests call enter first, which runs every check and then
 * clears the recorded calls and pauses, so later counts belong to the action alone. Each action is
 * run to completion with QCoro::waitFor and judged by row status text, snacks caught by
 * QSignalSpy, stored markers, files in the temporary folder and the recorded command lines. Some
 * tests run commands on a SimulatedWorkstation instead, so a later check reads back what was
 * written.
 */
#include <QSignalSpy>
#include <QtTest>

#include <QCoro/QCoroTask>

#include "core/public.h"
#include "platform/platform.h"
#include "platform/simulated_registry.h"
#include "platform/simulated_workstation.h"
#include "software/software_config.h"
#include "software_harness.h"

using namespace velunor;
using namespace velunor::test;

namespace {

// Builds the record lists with every check answering "nothing".
void enter(SoftwareHarness &h)
{
    // initializeAll may finish its checks later; QTRY_VERIFY spins the event loop until isChecking
    // turns false, so the record lists are filled before a test indexes them.
    h.state->initializeAll();
    QTRY_VERIFY(!h.state->isChecking());
    // Clearing here drops the checks' own commands and pauses, so assertions such as a zero
    // Import-Certificate count or waitsAsked equal to {2000} see only what the action under test
    // did.
    h.scripted.clear();
    h.waitsAsked.clear();
}

// Forty upper-case hexadecimal characters: shaped like a thumbprint but not the one the SSAASubCA
// record expects, so the action must refuse a certificate that yields it.
const QString kGood = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");

} // namespace

// Each slot is one test; a slot ending in _data fills the table of rows that QtTest feeds, one row
// at a time, to the slot of the same name without the suffix.
class TestSoftwareFixes : public QObject {
    Q_OBJECT

private slots:
    void certificateImportFails();
    void certificateDownloadOrThumbprintFails_data();
    void certificateDownloadOrThumbprintFails();
    void certificateInstalls();
    void certificateOverPlainHttpElsewhereIsNotDownloaded();
    void groupsSkipDoneRecords();
    void addAllShowsItsSnackEvenWhenWritesFail();
    void trustedSiteScriptsWriteTheirKeys();
    void cpmsBackupAndWrites();
    void cpmsWithoutLocalAppData();
    void uacFailureAndRestartOffer();
    void vpnFix();
    void commandExitCodes_data();
    void commandExitCodes();
    void dastineAccess_data();
    void dastineAccess();
    void toolboxDll();
    void toolboxDllCopyFailsTwice();
    void toolboxDllUnsigned();
    void fixesTurnRowsGreenOnSimulatedWorkstation();
};

// Record 0 is SSAARootCA: its download and thumbprint pass, and only the store import fails.
void TestSoftwareFixes::certificateImportFails()
{
    SoftwareHarness h;
    enter(h);
    const QString root = SoftwareConfig::certificateThumbprint(QStringLiteral("SSAARootCA"));
    // The thumbprint command answers with the expected root thumbprint plus CRLF; the marker check
    // below equals the bare thumbprint, so the output is trimmed before it is compared and stored.
    h.scripted.answer(QStringLiteral("powershell.exe -NoProfile -Command (New-Object"),
                      CommandResult::ok(root.toLatin1() + "\r\n"));
    // The import exits 1 with Access denied on standard error, and that text ends the snack
    // message.
    h.scripted.answer(QStringLiteral("powershell.exe -NoProfile -Command Import-Certificate"),
                      CommandResult::failed(1, "Access denied"));
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCoro::waitFor(h.state->_installCertificate(0));
    QCOMPARE(snackTexts(snackSpy),
             QStringList{QStringLiteral("خطا در نصب SSAARootCA: Exception: خطا در نصب گواهی: Access denied")});
    // A failed import still leaves the thumbprint marker written and the downloaded .cer in the
    // temporary folder; certificateInstalls shows the file removed on success.
    QCOMPARE(h.marker(QStringLiteral("SSAARootCA")), std::optional<QString>(root));
    QVERIFY(WindowsEnvironment::isFile(h.temp(QStringLiteral("SSAARootCA.cer"))));
    // With the import failed, the store query that confirms an install never runs.
    QCOMPARE(h.scripted.count(QStringLiteral("powershell.exe -NoProfile -Command Get-ChildItem")), 0);
    // Call 0 reads the thumbprint and call 1 imports; argument 2 is the PowerShell command, with
    // the temporary path quoted and the machine-wide Root store named.
    QCOMPARE(h.scripted.calls().at(1).arguments.value(2),
             QStringLiteral("Import-Certificate -FilePath \"%1\" -CertStoreLocation Cert:\\LocalMachine\\Root")
                 .arg(h.temp(QStringLiteral("SSAARootCA.cer"))));
    // The record's busy flag is cleared on the failure path too, so the row can be pressed again.
    QVERIFY(!h.state->certificates().first()->isBusy);
}

// Each row breaks the SSAASubCA install at one step before the import: the download, the
// thumbprint output, or the match against the expected thumbprint.
void TestSoftwareFixes::certificateDownloadOrThumbprintFails_data()
{
    QTest::addColumn<bool>("downloadOk");
    QTest::addColumn<QByteArray>("thumbprint");
    QTest::addColumn<QString>("message");
    QTest::newRow("download") << false << QByteArray() << QStringLiteral("خطا در دانلود گواهی");
    // Output of only blanks and CRLF yields no thumbprint once trimmed.
    QTest::newRow("empty thumbprint") << true << QByteArray("  \r\n")
                                      << QStringLiteral("نتوانستیم thumbprint گواهی را استخراج کنیم");
    // Output with quote, semicolon and subexpression characters is refused as not a thumbprint, so
    // it never reaches an import command.
    QTest::newRow("not a thumbprint") << true << QByteArray("AB\"; $(calc)")
                                      << QStringLiteral("نتوانستیم thumbprint گواهی را استخراج کنیم");
    const QString unexpected = QStringLiteral(
        "گواهی دریافت‌شده همان گواهی مورد انتظار نیست و نصب نشد");
    // Well-formed thumbprints that differ from the expected one, even the root record's own, are
    // refused with the unexpected-certificate message.
    QTest::newRow("another certificate") << true << kGood.toLatin1() << unexpected;
    QTest::newRow("the other root's certificate")
        << true << SoftwareConfig::certificateThumbprint(QStringLiteral("SSAARootCA")).toLatin1() << unexpected;
}

void TestSoftwareFixes::certificateDownloadOrThumbprintFails()
{
    QFETCH(bool, downloadOk);
    QFETCH(QByteArray, thumbprint);
    QFETCH(QString, message);
    SoftwareHarness h;
    enter(h);
    // downloadOk false makes the harness download report failure for this row.
    h.downloadOk = downloadOk;
    h.scripted.answer(QStringLiteral("powershell.exe -NoProfile -Command (New-Object"), CommandResult::ok(thumbprint));
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCoro::waitFor(h.state->_installCertificate(1));
    // The snack is the record name, then Exception:, then the row's message.
    QCOMPARE(snackTexts(snackSpy), QStringList{QStringLiteral("خطا در نصب SSAASubCA: Exception: ") + message});
    // No marker is written for SSAASubCA whichever step failed.
    QVERIFY(!h.marker(QStringLiteral("SSAASubCA")).has_value());
    QCOMPARE(h.scripted.count(QStringLiteral("powershell.exe -NoProfile -Command Import-Certificate")), 0);
    // Only the wrong-certificate row requires the downloaded file to be deleted; the other rows
    // leave its fate unchecked.
    if (qstrcmp(QTest::currentDataTag(), "another certificate") == 0)
        QVERIFY(!WindowsEnvironment::exists(h.temp(QStringLiteral("SSAASubCA.cer"))));
}

// A plain-http software URL on another host must be refused before anything is downloaded.
void TestSoftwareFixes::certificateOverPlainHttpElsewhereIsNotDownloaded()
{
    // The variable is saved so it can be put back; an unset variable reads as empty and is unset
    // again afterwards.
    const QByteArray before = qgetenv("VELUNOR_SOFTWARE_URL");
    qputenv("VELUNOR_SOFTWARE_URL", "http://software.example.com/software");
    // The harness and its records are created after the variable is set, and the record URL
    // checked below shows it was taken from the variable.
    SoftwareHarness h;
    enter(h);
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCoro::waitFor(h.state->_installCertificate(0));
    // The variable is restored before any assertion, because a failing QCOMPARE returns from the
    // slot and would leave it set for the slots that follow.
    if (before.isEmpty())
        qunsetenv("VELUNOR_SOFTWARE_URL");
    else
        qputenv("VELUNOR_SOFTWARE_URL", before);
    QCOMPARE(h.state->certificates().at(0)->url, QStringLiteral("http://software.example.com/software/SSAARootCA.cer"));
    // No download is attempted, yet the snack reuses the download-failure text.
    QVERIFY(h.downloads.isEmpty());
    QCOMPARE(snackTexts(snackSpy),
             QStringList{QStringLiteral("خطا در نصب SSAARootCA: Exception: خطا در دانلود گواهی")});
    QCOMPARE(h.scripted.count(QStringLiteral("powershell.exe -NoProfile -Command Import-Certificate")), 0);
}

// SSAARootCA installs end to end while the SSAASubCA record already has a marker of its own.
void TestSoftwareFixes::certificateInstalls()
{
    SoftwareHarness h;
    h.setMarker(QStringLiteral("SSAASubCA"), kGood.toLower()); // a known thumbprint of the other record
    enter(h);
    const QString root = SoftwareConfig::certificateThumbprint(QStringLiteral("SSAARootCA"));
    h.scripted.answer(QStringLiteral("powershell.exe -NoProfile -Command (New-Object"),
                      CommandResult::ok(root.toLatin1()));
    // The non-empty output X is enough for the store query to report the certificate present.
    h.scripted.answer(QStringLiteral("powershell.exe -NoProfile -Command Get-ChildItem"), CommandResult::ok("X"));
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCoro::waitFor(h.state->_installCertificate(0));
    QCOMPARE(snackTexts(snackSpy), QStringList{QStringLiteral("SSAARootCA با موفقیت نصب شد")});
    // On success the downloaded .cer is removed from the temporary folder.
    QVERIFY(!WindowsEnvironment::exists(h.temp(QStringLiteral("SSAARootCA.cer"))));
    // The store is queried twice and one 2000 ms pause is asked for; enter cleared the checks' own
    // queries, so all of these belong to the install.
    QCOMPARE(h.scripted.count(QStringLiteral("powershell.exe -NoProfile -Command Get-ChildItem")), 2);
    QCOMPARE(h.waitsAsked, QList<int>{2000});
    QVERIFY(h.state->certificates().at(0)->isInstalled);
    // QTRY_COMPARE lets the marker be written after the action's task has returned.
    QTRY_COMPARE(h.marker(QStringLiteral("SSAARootCA")), std::optional<QString>(root));
}

// Group actions pass over records already done and run only the ones still open.
void TestSoftwareFixes::groupsSkipDoneRecords()
{
    SoftwareHarness h;
    enter(h);
    for (const auto &c : h.state->certificates())
        c->isInstalled = true;
    for (const auto &z : h.state->securityZones())
        z->isConfigured = true;
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCoro::waitFor(h.state->_installAllCertificates());
    QCoro::waitFor(h.state->_configureAllSecurityZones());
    // With every record done, neither group runs a command, downloads a file or shows a snack.
    QVERIFY(h.scripted.calls().isEmpty());
    QVERIFY(h.downloads.isEmpty());
    QCOMPARE(snackSpy.count(), 0);

    // Reopening only security zone 0 makes the next group run touch that one zone.
    h.state->securityZones().at(0)->isConfigured = false;
    // The read-back answers 0, the value the write sets, so the zone's re-check passes and the
    // success snack follows.
    h.scripted.answer(QStringLiteral("powershell.exe -NoProfile -Command Get-ItemProperty"), CommandResult::ok("0"));
    QCoro::waitFor(h.state->_configureAllSecurityZones());
    // The first recorded call is the write for zone key 2 with CurrentLevel 0, and it is the only
    // Set-ItemProperty.
    QCOMPARE(
        h.scripted.calls().first().arguments.value(2),
        QStringLiteral(
            "Set-ItemProperty -Path \"HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2\" "
            "-Name \"CurrentLevel\" -Value 0"));
    QCOMPARE(h.scripted.count(QStringLiteral("powershell.exe -NoProfile -Command Set-ItemProperty")), 1);
    QCOMPARE(snackTexts(snackSpy), QStringList{QStringLiteral("Trusted Sites با موفقیت تنظیم شد")});
    // The group-wide flag is cleared once the group finishes.
    QVERIFY(!h.state->configuringAllSecurityZones());
}

// Every command fails through the fallback answer, yet the add-all group still completes and shows
// its own snack.
void TestSoftwareFixes::addAllShowsItsSnackEvenWhenWritesFail()
{
    SoftwareHarness h;
    h.scripted.setFallback(CommandResult::failed(1, "denied"));
    enter(h);
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCoro::waitFor(h.state->_addAllTrustedSites());
    // Fourteen site scripts, each beginning with $, are tried even though every one fails.
    QCOMPARE(h.scripted.count(QStringLiteral("powershell.exe -NoProfile -Command $")), 14);
    // The whole group asks for a single 1000 ms pause, not one per site.
    QCOMPARE(h.waitsAsked, QList<int>{1000});
    QCOMPARE(snackTexts(snackSpy), QStringList{QStringLiteral("همه Trusted Sites اضافه شدند")});
    // Failed writes leave every site record not added and not busy.
    for (const auto &s : h.state->trustedSites())
        QVERIFY(!s->isAdded && !s->isBusy);
}

// Runs the site scripts on a SimulatedWorkstation so their registry writes can be read back and
// re-checked.
void TestSoftwareFixes::trustedSiteScriptsWriteTheirKeys()
{
    SoftwareHarness h;
    SimulatedWorkstation ws;
    // The harness runner points at the local workstation, which outlives every call made in this
    // slot.
    h.runner = &ws;
    enter(h);
    const QStringList hosts = SoftwareConfig::trustedSiteHosts();
    // These are site record indices, not host indices: record 1 is the first host over https,
    // record 2 the second host over http, record 4 localhost over http.
    const int wildcardHttps = 1, addressHttp = 2, localhostHttp = 4;
    // The first host begins with *., and the key written for it drops those two characters.
    QCOMPARE(hosts.at(0).left(2), QStringLiteral("*."));
    QCoro::waitFor(h.state->_addTrustedSite(wildcardHttps));
    QCoro::waitFor(h.state->_addTrustedSite(addressHttp));
    QCoro::waitFor(h.state->_addTrustedSite(localhostHttp));
    const QString domains = QStringLiteral(
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\");
    // value_or turns a missing value into an empty Value, so an absent key fails the comparison
    // instead of dereferencing an empty optional; 0x2 is how the DWord 2 written by the script
    // reads back.
    QCOMPARE(SimulatedRegistry::value(domains + hosts.at(0).mid(2), QStringLiteral("https"))
                 .value_or(SimulatedRegistry::Value{})
                 .data,
             QStringLiteral("0x2"));
    // Only the https value exists for that host; no http value was written under it.
    QVERIFY(!SimulatedRegistry::value(domains + hosts.at(0).mid(2), QStringLiteral("http")));
    QCOMPARE(SimulatedRegistry::value(domains + hosts.at(1), QStringLiteral("http"))
                 .value_or(SimulatedRegistry::Value{})
                 .data,
             QStringLiteral("0x2"));
    QCOMPARE(SimulatedRegistry::value(domains + QStringLiteral("localhost"), QStringLiteral("http"))
                 .value_or(SimulatedRegistry::Value{})
                 .data,
             QStringLiteral("0x2"));
    // The script text itself names the scheme and the host as quoted literals.
    const QString script = SoftwareWidgetState::trustedSiteScript(QStringLiteral("*.ssaa.ir"), QStringLiteral("https"));
    QVERIFY(script.startsWith(QLatin1String("$domain = \"*.ssaa.ir\"; $protocol = \"https\";")));
    QVERIFY(script.contains(
        QLatin1String("New-ItemProperty -Path $regPath -Name $protocol -Value 2 -PropertyType DWord -Force")));
    // Re-checking reads the simulated registry back, so the three written records become added
    // while record 0 stays not added.
    QCoro::waitFor(h.state->_checkAllTrustedSites());
    QVERIFY(h.state->trustedSites().at(wildcardHttps)->isAdded);
    QVERIFY(h.state->trustedSites().at(addressHttp)->isAdded);
    QVERIFY(h.state->trustedSites().at(localhostHttp)->isAdded);
    QVERIFY(!h.state->trustedSites().at(0)->isAdded);
}

// The action backs up two registry keys, then tries fourteen writes, and reports partial failure
// when any write is refused.
void TestSoftwareFixes::cpmsBackupAndWrites()
{
    SoftwareHarness h;
    // Only the write of value 2201 under zone key 2 is refused.
    h.scripted.answer(
        QStringLiteral(
            "reg add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2 /v 2201"),
        CommandResult::failed(1, "denied"));
    // The export answer creates an empty file at its destination, argument 2, so the backup exists
    // on disk afterwards.
    h.scripted.answer(QStringLiteral("reg export"), [](const CommandRequest &r) {
        const QString local = WindowsEnvironment::localPath(r.arguments.value(2));
        // The parent folders are made first, since QFile cannot create a file in a folder that
        // doesn't exist.
        QDir().mkpath(QFileInfo(local).absolutePath());
        QFile f(local);
        f.open(QIODevice::WriteOnly);
        return CommandResult::ok();
    });
    QCoro::waitFor(h.state->_fixCpmsIssue());
    const QStringList lines = h.scripted.commandLines();
    // Sixteen commands: two exports, then fourteen reg add writes, all tried despite the refused
    // one.
    QCOMPARE(lines.size(), 16);
    QVERIFY(lines.at(0).startsWith(
        QLatin1String("reg export HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2 ")));
    // Both backups go under Velunor\Backup and overwrite with /y.
    QVERIFY(lines.at(0).endsWith(QLatin1String("\\Velunor\\Backup\\TrustedSitesZone.reg /y")));
    QVERIFY(lines.at(1).endsWith(QLatin1String("\\Velunor\\Backup\\ZoneMapRanges.reg /y")));
    // Every write is a reg add ending in /f, which overwrites without asking.
    for (int i = 2; i < 16; ++i)
        QVERIFY(lines.at(i).startsWith(QLatin1String("reg add ")) && lines.at(i).endsWith(QLatin1String(" /f")));
    // The first write stores the server address as the :Range string.
    QVERIFY(lines.at(2).contains(QLatin1String(" /v :Range /t REG_SZ /d ") + SoftwareConfig::cpmsServerAddress()));
    QCOMPARE(
        h.status(QStringLiteral("cpmsIssue")),
        QStringLiteral(
            "برخی تنظیمات اعمال نشد (احتمالاً Group Policy یا آنتی‌ویروس)"));
    // A refused write leaves the marker unwritten, and the row is not left busy.
    QVERIFY(!h.marker(QStringLiteral("CpmsFix")).has_value());
    QVERIFY(!h.state->row(QStringLiteral("cpmsIssue")).busy);

    h.scripted.clear();
    // The second run finds the backup files the first run created, so no export is repeated.
    QCoro::waitFor(h.state->_fixCpmsIssue());
    QCOMPARE(h.scripted.count(QStringLiteral("reg export")), 0); // the backup is taken once
}

// Without LOCALAPPDATA there is nowhere to put the backup: the exports are skipped, the fourteen
// writes still run and pass, and the action reports success.
void TestSoftwareFixes::cpmsWithoutLocalAppData()
{
    SoftwareHarness h;
    // Overriding the variable with nullopt makes the environment report it as unset for this
    // harness.
    WindowsEnvironment::setOverride(QStringLiteral("LOCALAPPDATA"), std::nullopt);
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    QCoro::waitFor(h.state->_fixCpmsIssue());
    QCOMPARE(h.scripted.count(QStringLiteral("reg export")), 0);
    QCOMPARE(h.scripted.count(QStringLiteral("reg add")), 14);
    QTRY_COMPARE(h.marker(QStringLiteral("CpmsFix")), std::optional<QString>(QStringLiteral("fixed")));
    QCOMPARE(h.status(QStringLiteral("cpmsIssue")), QStringLiteral("انجام شد - مرورگر را ببندید و دوباره باز کنید"));
    QCOMPARE(snackTexts(snackSpy), QStringList{QStringLiteral("تنظیمات CPMS با موفقیت اعمال شد")});
}

// First a failing write, then the restart offer answered each way.
void TestSoftwareFixes::uacFailureAndRestartOffer()
{
    {
        SoftwareHarness h;
        auto prompter = std::make_shared<RecordingPrompter>();
        h.state->setPrompter(prompter);
        // Exit code 5 from every command makes the write fail: the row shows the failure text, no
        // marker is written and no restart is offered.
        h.scripted.setFallback(CommandResult::failed(5));
        QCoro::waitFor(h.state->_disableUAC());
        QCOMPARE(h.status(QStringLiteral("uac")), QStringLiteral("خطا در غیرفعال کردن"));
        QVERIFY(!h.marker(QStringLiteral("UAC")).has_value());
        QVERIFY(prompter->asked.isEmpty());
        QVERIFY(!h.ok(QStringLiteral("uac")));
        // The write runs through the command shell, RunMode::Cmd.
        QCOMPARE(h.scripted.calls().first().mode, RunMode::Cmd);
    }
    // Answer 0 declines the restart and answer 1 accepts it, so the shutdown count below equals
    // the answer.
    for (const int answer : {0, 1}) {
        SoftwareHarness h;
        auto prompter = std::make_shared<RecordingPrompter>();
        prompter->answers = {answer};
        h.state->setPrompter(prompter);
        QCoro::waitFor(h.state->_disableUAC());
        QVERIFY(h.ok(QStringLiteral("uac")));
        QCOMPARE(
            h.status(QStringLiteral("uac")),
            QStringLiteral(
                "غیرفعال شد - شاید نیاز به ری‌استارت کردن کامپیوتر داشته باشید"));
        // QTRY_ forms let the prompt, the shutdown command and the marker arrive after the task of
        // _disableUAC has finished.
        QTRY_COMPARE(prompter->asked.size(), 1);
        QCOMPARE(prompter->asked.first().title, QStringLiteral("ری‌استارت سیستم"));
        // shutdown /r /t 5 runs once when the answer is 1 and not at all for 0.
        QTRY_COMPARE(h.scripted.count(QStringLiteral("shutdown /r /t 5")), answer);
        QTRY_COMPARE(h.marker(QStringLiteral("UAC")), std::optional<QString>(QStringLiteral("disabled")));
    }
}

// The network reset asks first; the first button cancels, the second runs the reset commands and
// then restarts at once.
void TestSoftwareFixes::vpnFix()
{
    {
        SoftwareHarness h;
        auto prompter = std::make_shared<RecordingPrompter>();
        prompter->answers = {0};
        h.state->setPrompter(prompter);
        // Answer 0 takes the first button: nothing runs and the row status stays empty.
        QCoro::waitFor(h.state->_fixError800());
        QCOMPARE(prompter->asked.first().title, QStringLiteral("هشدار"));
        QCOMPARE(prompter->asked.first().buttons,
                 (QStringList{QStringLiteral("بی‌خیال"), QStringLiteral("ادامه")}));
        QVERIFY(h.scripted.calls().isEmpty());
        QVERIFY(h.status(QStringLiteral("error800")).isEmpty());
    }
    SoftwareHarness h;
    auto prompter = std::make_shared<RecordingPrompter>();
    prompter->answers = {1};
    h.state->setPrompter(prompter);
    // Held waits keep the action paused at its 1000 ms wait, so the state just before the restart
    // can be inspected.
    h.holdWaits = true;
    // start runs the coroutine without blocking, handing it a shared_ptr to the state;
    // QTRY_COMPARE then waits until it reaches the 1000 ms pause.
    h.state->start([](std::shared_ptr<SoftwareWidgetState> s) -> QCoro::Task<> { co_await s->_fixError800(); });
    QTRY_COMPARE(h.waitsAsked, QList<int>{1000});
    // By then exactly five reset commands have run in this order, and the restart hasn't.
    QCOMPARE(h.scripted.commandLines(),
             (QStringList{QStringLiteral("netsh winsock reset"), QStringLiteral("netsh int ip reset"),
                          QStringLiteral("netsh int ipv6 reset"), QStringLiteral("ipconfig /flushdns"),
                          QStringLiteral("powershell -Command Get-NetAdapter | Disable-NetAdapter -Confirm:$false; "
                                         "Get-NetAdapter | Enable-NetAdapter -Confirm:$false")}));
    QCOMPARE(h.status(QStringLiteral("error800")),
             QStringLiteral("انجام شد، در حال ری‌استارت..."));
    // Releasing the pause lets the immediate restart, /t 0, run and the marker be written.
    h.releaseWaits();
    QTRY_COMPARE(h.scripted.count(QStringLiteral("shutdown /r /t 0")), 1);
    QTRY_COMPARE(h.marker(QStringLiteral("Error800")), std::optional<QString>(QStringLiteral("fixed")));
}

// Each row makes one command of an action fail with a chosen exit code and gives the status,
// marker and restart count that must follow.
void TestSoftwareFixes::commandExitCodes_data()
{
    QTest::addColumn<QString>("fix");
    QTest::addColumn<QString>("command"); // answers `exitCode`; the other commands pass
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("markerWritten");
    QTest::addColumn<int>("restarts"); // "shutdown /r /t 0" runs
    const QString failed = QStringLiteral("خطا در رفع مشکل");
    const QString fixed = QStringLiteral("رفع شد");
    const QString p709 = QStringLiteral("printerError709");
    const QString m709 = QStringLiteral("PrinterError709");
    // The printer rows show which exit codes count: 50 from the first feature fails the row, 3010
    // from the second still counts as done, 2 from stopping the spooler is accepted, 2 from
    // starting it is not.
    QTest::newRow("printer feature not enabled")
        << p709 << QStringLiteral("dism /online /Enable-Feature /FeatureName:Printing-Foundation-LPDPrintService") << 50
        << failed << m709 << false << 0;
    QTest::newRow("printer feature needs a restart")
        << p709 << QStringLiteral("dism /online /Enable-Feature /FeatureName:Printing-Foundation-LPRPortMonitor")
        << 3010 << fixed << m709 << true << 0;
    QTest::newRow("registry write refused")
        << p709 << QStringLiteral("reg add HKLM\\SYSTEM") << 1 << failed << m709 << false << 0;
    QTest::newRow("spooler was not running")
        << p709 << QStringLiteral("net stop spooler") << 2 << fixed << m709 << true << 0;
    QTest::newRow("spooler does not start")
        << p709 << QStringLiteral("net start spooler") << 2 << failed << m709 << false << 0;
    QTest::newRow("firewall group missing")
        << QStringLiteral("printerError80070035")
        << QStringLiteral("netsh advfirewall firewall set rule group=Network Discovery") << 1 << failed
        << QStringLiteral("PrinterError80070035") << false << 0;
    // A failing reset names the program and its exit code in the status; a refused restart, 1190,
    // still leaves the marker written and the row ok, with the shutdown tried once.
    QTest::newRow("network reset fails") << QStringLiteral("error800") << QStringLiteral("netsh int ip reset") << 1
                                         << QStringLiteral("خطا: netsh ended with exit code 1")
                                         << QStringLiteral("Error800") << false << 0;
    QTest::newRow("restart refused") << QStringLiteral("error800") << QStringLiteral("shutdown /r /t 0") << 1190
                                     << QStringLiteral("خطا: shutdown ended with exit code 1190")
                                     << QStringLiteral("Error800") << true << 1;
}

void TestSoftwareFixes::commandExitCodes()
{
    QFETCH(QString, fix);
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, status);
    QFETCH(QString, marker);
    QFETCH(bool, markerWritten);
    QFETCH(int, restarts);
    SoftwareHarness h;
    auto prompter = std::make_shared<RecordingPrompter>();
    prompter->answers = {fix == QLatin1String("error800") ? 1 : 0}; // confirm the reset; no restart for printers
    h.state->setPrompter(prompter);
    // Only the command beginning with this text gets the exit code.
    h.scripted.answer(command, CommandResult::failed(exitCode));
    // Rows with the generic failure status must also log an ended with exit code warning;
    // ignoreMessage hides it and fails the test if it never appears.
    if (status == QLatin1String("خطا در رفع مشکل"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ended with exit code")));
    // Runs the action the row names.
    if (fix == QLatin1String("printerError709"))
        QCoro::waitFor(h.state->_fixPrinterError709());
    else if (fix == QLatin1String("printerError80070035"))
        QCoro::waitFor(h.state->_fixPrinterError80070035());
    else
        QCoro::waitFor(h.state->_fixError800());
    QTRY_COMPARE(h.status(fix), status);
    // The row is never left busy, and its ok flag matches whether the marker was written.
    QVERIFY(!h.state->row(fix).busy);
    QCOMPARE(h.state->row(fix).ok, markerWritten);
    QTRY_COMPARE(h.marker(marker).has_value(), markerWritten);
    QCOMPARE(h.scripted.count(QStringLiteral("shutdown /r /t 0")), restarts);
    // Every command of the fix is tried, the failing one included.
    QCOMPARE(h.scripted.count(command), 1);
    // Starting the spooler still runs after an earlier step failed.
    if (fix == QLatin1String("printerError709"))
        QCOMPARE(h.scripted.count(QStringLiteral("net start spooler")), 1);
    // The adapter restart still runs after a failed netsh reset.
    if (fix == QLatin1String("error800"))
        QCOMPARE(h.scripted.count(QStringLiteral("powershell -Command Get-NetAdapter")), 1);
}

// Answer 1 closes the browsers at once with three taskkill commands; answer 0 leaves them open
// with a different status; a failing read-back skips the prompt entirely.
void TestSoftwareFixes::dastineAccess_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("checkPasses");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("kills");
    QTest::newRow("close now") << 1 << true << QStringLiteral("انجام شد - مرورگر را دوباره باز کنید") << 3;
    QTest::newRow("later") << 0 << true << QStringLiteral("انجام شد - مرورگر را ببندید و دوباره باز کنید") << 0;
    QTest::newRow("check fails") << 1 << false << QStringLiteral("خطا در اعمال تنظیمات") << 0;
}

void TestSoftwareFixes::dastineAccess()
{
    QFETCH(int, answer);
    QFETCH(bool, checkPasses);
    QFETCH(QString, status);
    QFETCH(int, kills);
    SoftwareHarness h;
    auto prompter = std::make_shared<RecordingPrompter>();
    prompter->answers = {answer};
    h.state->setPrompter(prompter);
    // Without this answer the read-back does not match what was written, and the row reports the
    // failure status.
    if (checkPasses) {
        // The check reads back what was written.
        h.scripted.answer(QStringLiteral("reg query"), [](const CommandRequest &r) {
            // Argument 1 is the key and argument 3 the value name, a number from 1; value n
            // returns list entry n - 1 in reg query's layout, so value 2 returns the second entry.
            // Keys containing the text tested here read the hosts list, all others the origins
            // list.
            const QString key = r.arguments.value(1);
            const int n = r.arguments.value(3).toInt();
            const QStringList values = key.contains(QLatin1String("Firefox")) ? SoftwareConfig::dastineAllowedHosts()
                                                                              : SoftwareConfig::dastineAllowedOrigins();
            return CommandResult::ok(
                QStringLiteral("    %1    REG_SZ    %2\r\n").arg(n).arg(values.value(n - 1)).toUtf8());
        });
    }
    QCoro::waitFor(h.state->_fixDastineAllow());
    // Fifteen writes run in every row, including the one whose read-back fails.
    QCOMPARE(h.scripted.count(QStringLiteral("reg add")), 15);
    QCOMPARE(h.status(QStringLiteral("dastineAllow")), status);
    QCOMPARE(h.scripted.count(QStringLiteral("taskkill")), kills);
    // The close-browsers prompt appears only after a passing read-back, and it can't be dismissed.
    QCOMPARE(prompter->asked.size(), checkPasses ? 1 : 0);
    if (checkPasses) {
        QCOMPARE(prompter->asked.first().title, QStringLiteral("بستن مرورگرها"));
        QVERIFY(!prompter->asked.first().dismissible);
    }
    QVERIFY(!h.state->row(QStringLiteral("dastineAllow")).busy);
}

// The library replacement: refused without the install folder, then carried out twice to show the
// first backup is kept.
void TestSoftwareFixes::toolboxDll()
{
    SoftwareHarness h;
    auto prompter = std::make_shared<RecordingPrompter>();
    // Two answers of 1, one for each run that reaches the prompt.
    prompter->answers = {1, 1};
    h.state->setPrompter(prompter);
    // No toolbox folder: nothing asked, nothing done.
    QCoro::waitFor(h.state->_fixFptbDll());
    QCOMPARE(h.status(QStringLiteral("fptbDll")), QStringLiteral("ابتدا FingerPrint Middleware را نصب کنید"));
    QVERIFY(prompter->asked.isEmpty());
    QVERIFY(h.downloads.isEmpty());

    // The first run came before this folder existed, so it only set the status asking for the
    // prerequisite and stopped.
    const QString folder = SoftwareWidgetState::_fptbInstallDir();
    h.touch(folder + QStringLiteral("\\npFPTB.dll")); // the original library ("x")
    h.downloadBytes = "new library 1";
    QCoro::waitFor(h.state->_fixFptbDll());
    QCOMPARE(h.status(QStringLiteral("fptbDll")), QStringLiteral("انجام شد"));
    // The only commands are the two taskkill calls that close browsers.
    QCOMPARE(h.scripted.commandLines(),
             (QStringList{QStringLiteral("taskkill /IM msedge.exe /F /T"),
                          QStringLiteral("taskkill /IM iexplore.exe /F /T")}));
    // Reads a file by its Windows path through the local mapping; a file that can't be opened
    // reads as empty.
    auto read = [](const QString &windowsPath) {
        QFile f(WindowsEnvironment::localPath(windowsPath));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    QCOMPARE(read(folder + QStringLiteral("\\npFPTB.dll")), QByteArray("new library 1"));
    // The old library moved to npFPTB.dll.bak, the download took its place, and the temporary copy
    // is gone.
    QCOMPARE(read(folder + QStringLiteral("\\npFPTB.dll.bak")), QByteArray("x"));
    QVERIFY(!WindowsEnvironment::exists(h.temp(QStringLiteral("npFPTB.dll"))));

    h.downloadBytes = "new library 2";
    QCoro::waitFor(h.state->_fixFptbDll());
    QCOMPARE(read(folder + QStringLiteral("\\npFPTB.dll")), QByteArray("new library 2"));
    QCOMPARE(read(folder + QStringLiteral("\\npFPTB.dll.bak")), QByteArray("x")); // the first backup stays
    // The marker may be written after the task returns, hence QTRY_COMPARE.
    QTRY_COMPARE(h.marker(QStringLiteral("FptbDll")), std::optional<QString>(QStringLiteral("fixed")));
}

// Every copy fails as if the file were locked: the action tries twice, asks a 2000 ms pause each
// time, and then reports the file in use.
void TestSoftwareFixes::toolboxDllCopyFailsTwice()
{
    SoftwareHarness h;
    SoftwareServices services = h.services();
    int copies = 0;
    // Counts the attempts and reports the sharing error through the out parameter.
    services.copyFile = [&](const QString &, const QString &, QString *error) {
        ++copies;
        *error = QStringLiteral("The process cannot access the file because it is being used by another process.");
        return false;
    };
    // A separate state built from the altered services, sharing the harness preferences; the
    // harness's own state is not used here.
    auto state = std::make_shared<SoftwareWidgetState>(*h.prefs, services);
    auto prompter = std::make_shared<RecordingPrompter>();
    prompter->answers = {1};
    state->setPrompter(prompter);
    // The folder exists but holds no library.
    h.mkdir(SoftwareWidgetState::_fptbInstallDir());
    // The copy failure must be logged as a warning starting with the copy error text.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^خطا در کپی npFPTB.dll: ")));
    QCoro::waitFor(state->_fixFptbDll());
    QCOMPARE(copies, 2);
    // Two attempts and two 2000 ms pauses.
    QCOMPARE(h.waitsAsked, (QList<int>{2000, 2000}));
    QCOMPARE(state->row(QStringLiteral("fptbDll")).status,
             QStringLiteral("فایل در حال استفاده است، مرورگرها را ببندید و دوباره امتحان کنید"));
    QVERIFY(!state->row(QStringLiteral("fptbDll")).busy);
    // The temporary download is removed and no marker is written, since the copy never succeeded.
    QVERIFY(!WindowsEnvironment::exists(h.temp(QStringLiteral("npFPTB.dll"))));
    QVERIFY(!h.marker(QStringLiteral("FptbDll")).has_value());
}

// A download whose signature the verifier rejects is never copied: no backup, no browser closed,
// no snack.
void TestSoftwareFixes::toolboxDllUnsigned()
{
    SoftwareHarness h;
    // The harness verifier now answers false for every file.
    h.verifier->result = false;
    auto prompter = std::make_shared<RecordingPrompter>();
    prompter->answers = {1};
    h.state->setPrompter(prompter);
    const QString folder = SoftwareWidgetState::_fptbInstallDir();
    h.touch(folder + QStringLiteral("\\npFPTB.dll"));
    // enter comes after the library is touched, so the checks run with it present.
    enter(h);
    QSignalSpy snackSpy(h.state.get(), &SoftwareWidgetState::snackRequested);
    // The refusal is logged as a Refused to run warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused to run")));
    QCoro::waitFor(h.state->_fixFptbDll());
    QCOMPARE(
        h.status(QStringLiteral("fptbDll")),
        QStringLiteral("امضای دیجیتال فایل دریافت‌شده پذیرفته نشد: npFPTB.dll"));
    QVERIFY(snackSpy.isEmpty());
    QVERIFY(h.scripted.calls().isEmpty()); // no browser closed
    // Neither a backup nor the temporary download remains.
    QVERIFY(!WindowsEnvironment::exists(folder + QStringLiteral("\\npFPTB.dll.bak")));
    QVERIFY(!WindowsEnvironment::exists(h.temp(QStringLiteral("npFPTB.dll"))));
}

// Runs the main actions on one SimulatedWorkstation and then re-runs every check, which must read
// back each change.
void TestSoftwareFixes::fixesTurnRowsGreenOnSimulatedWorkstation()
{
    SoftwareHarness h;
    auto workstation = std::make_shared<SimulatedWorkstation>();
    h.runner = workstation.get();
    for (const QString &name : {QStringLiteral("SSAARootCA.cer"), QStringLiteral("SSAASubCA.cer")}) {
        // The two sample certificates come from the source tree named by VELUNOR_SOURCE_DIR and
        // are served by file name; QVERIFY2 prints the path if one can't be opened.
        QFile sample(qEnvironmentVariable("VELUNOR_SOURCE_DIR") + QStringLiteral("/tools/devserver/data/software/")
                     + name);
        QVERIFY2(sample.open(QIODevice::ReadOnly), qPrintable(sample.fileName()));
        h.downloadBytesOf.insert(name, sample.readAll());
    }
    enter(h);
    QCoro::waitFor(h.state->_installAllCertificates());
    QCoro::waitFor(h.state->_configureAllSecurityZones());
    QCoro::waitFor(h.state->_addAllTrustedSites());
    QCoro::waitFor(h.state->_fixCpmsIssue());
    QCoro::waitFor(h.state->_fixFptbAllow());
    QCoro::waitFor(h.state->_disableUAC());
    // A fresh round of checks reads back the workstation's state and, as in enter, may finish
    // later.
    h.state->initializeAll();
    QTRY_VERIFY(!h.state->isChecking());
    for (const auto &c : h.state->certificates())
        QVERIFY(c->isInstalled);
    for (const auto &z : h.state->securityZones())
        QVERIFY(z->isConfigured);
    for (const auto &s : h.state->trustedSites())
        QVERIFY2(s->isAdded, qPrintable(s->scheme + QStringLiteral("://") + s->host));
    for (const QString &row : {QStringLiteral("cpmsIssue"), QStringLiteral("fptbAllow"), QStringLiteral("uac")})
        QVERIFY2(h.ok(row), qPrintable(row));
    // The dastineAllow action is never run here, so that row stays not ok.
    QVERIFY(!h.ok(QStringLiteral("dastineAllow")));
}

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(TestSoftwareFixes)
#include "test_software_fixes.moc"
