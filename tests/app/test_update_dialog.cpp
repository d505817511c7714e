/*
 * Tests the forced-update dialog: the installer file name it derives from an address, its refusal
 * of bad addresses, downloading from the dev server, the signature check, and launching through
 * the scripted runner. initTestCase writes two 64 KiB installers that the server serves under
 * software/, and it redirects SystemPaths to a temporary root. init installs a fresh scripted
 * runner and a fake signature verifier for each test. Tests that download first widen the accepted
 * schemes to include http, since the dev server is plain http and the dialog otherwise refuses it.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/update_dialog.h"
#include "devserver_process.h"
#include "fakes.h"
#include "platform/code_signature.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "scripted_command_runner.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Expected error texts shared by several tests: bad link, incomplete download, and failed
// installer launch.
const QString kBadLink = u"لینک بروزرسانی معتبر نیست"_s;
const QString kDownloadFailed = u"دانلود کامل نشد، دوباره تلاش کنید"_s;
const QString kLaunchFailed = u"اجرای نصب‌کننده ناموفق بود، دوباره تلاش کنید"_s;

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void safeInstallerName_data();
    void safeInstallerName();
    void refusedAddress_data();
    void refusedAddress();
    void failedDownloadOffersRetry();
    void refusedSignatureDeletesInstaller();
    void launchesVerifiedInstaller_data();
    void launchesVerifiedInstaller();
    void failedLaunchShowsLaunchError();
    void retryDeletesEarlierFile();
    void versionChip();
    void cannotBeDismissed();

private:
    UpdateDialog *makeDialog(const QString &address, const QString &version = {});
    // The dev-server address of a file under software/, for example url(u"setup.EXE"_s).
    QString url(const QString &file) const { return m_server->baseUrl().toString() + u"/software/"_s + file; }

    // Holds the files the server serves; m_root becomes the SystemPaths root.
    QTemporaryDir m_data;
    QTemporaryDir m_root;
    std::unique_ptr<test::DevServerProcess> m_server;
    std::shared_ptr<test::ScriptedCommandRunner> m_runner;
    std::shared_ptr<test::FakeSignatureVerifier> m_verifier;
    QList<int> m_exits;
    std::unique_ptr<UpdateDialog> m_dialog;
};

void TestUpdateDialog::initTestCase()
{
    QDir(m_data.path()).mkpath(u"software"_s);
    // 64 KiB of 'x'; launchesVerifiedInstaller checks that the downloaded file has exactly this
    // size.
    const QByteArray installer(64 * 1024, 'x');
    for (const QString &name : {u"setup.EXE"_s, u"Setup 2.msi"_s}) {
        QFile f(m_data.filePath(u"software/"_s + name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(installer);
    }
    m_server = std::make_unique<test::DevServerProcess>(m_data.path());
    QVERIFY(m_server->start());
    // Set once for the whole case, before any dialog resolves tempDir().
    SystemPaths::setRoot(m_root.path());
}

void TestUpdateDialog::init()
{
    m_runner = std::make_shared<test::ScriptedCommandRunner>();
    Platform::setCommandRunner(m_runner);
    m_verifier = std::make_shared<test::FakeSignatureVerifier>();
    Platform::setSignatureVerifier(m_verifier);
    m_exits.clear();
}

void TestUpdateDialog::cleanup()
{
    // Read before the dialog is destroyed. It is marked maybe_unused because only the Windows
    // branch uses it.
    [[maybe_unused]] const QString installer = m_dialog ? m_dialog->installerPath() : QString();
    m_dialog.reset();
    Platform::setCommandRunner(nullptr);
    Platform::setSignatureVerifier(nullptr);
#ifdef Q_OS_WIN
    // The system's own temporary folder, shared with every other program: only
    // what this test downloaded goes.
    if (!installer.isEmpty())
        QFile::remove(installer);
#else
    // Elsewhere the whole temp folder is wiped between tests, so no download leaks into the next
    // test.
    QDir(SystemPaths::tempDir()).removeRecursively();
#endif
}

UpdateDialog *TestUpdateDialog::makeDialog(const QString &address, const QString &version)
{
    m_dialog = std::make_unique<UpdateDialog>(address, version);
    m_dialog->setExitHandler([this](int code) { m_exits.append(code); });
    // A zero delay lets the launch happen without the test waiting.
    m_dialog->setLaunchDelay(0);
    return m_dialog.get();
}

void TestUpdateDialog::safeInstallerName_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    // The name comes from the last percent-decoded path segment. Characters outside the allowed
    // set become underscores, and .exe or .msi keeps its original case. An empty segment, a name
    // that starts with a dot, any other ending, or a decoded slash gives the fixed fallback name.
    QTest::newRow("upper-case ending kept") << u"https://x.ir/dl/setup.EXE"_s << u"setup.EXE"_s;
    QTest::newRow("encoded space") << u"https://x.ir/dl/Setup%202.msi"_s << u"Setup_2.msi"_s;
    QTest::newRow("msi upper case") << u"https://x.ir/SETUP.MSI"_s << u"SETUP.MSI"_s;
    QTest::newRow("script with query") << u"https://x.ir/download.php?id=3"_s << u"velunor_update.exe"_s;
    QTest::newRow("trailing slash") << u"https://x.ir/dl/"_s << u"velunor_update.exe"_s;
    QTest::newRow("no path") << u"https://x.ir"_s << u"velunor_update.exe"_s;
    QTest::newRow("dot first") << u"https://x.ir/.exe"_s << u"velunor_update.exe"_s;
    QTest::newRow("other ending") << u"https://x.ir/setup.exe.txt"_s << u"velunor_update.exe"_s;
    // %2F decodes to a slash inside the last segment, which is refused rather than treated as a
    // path step.
    QTest::newRow("encoded slash stays in segment") << u"https://x.ir/a/..%2Fevil.exe"_s << u"velunor_update.exe"_s;
    // Each of the three decoded Persian letters becomes one underscore.
    QTest::newRow("persian letters") << u"https://x.ir/%D9%86%D8%B5%D8%A8.exe"_s << u"___.exe"_s;
}

void TestUpdateDialog::safeInstallerName()
{
    QFETCH(QString, address);
    QFETCH(QString, name);
    QCOMPARE(UpdateDialog::safeInstallerName(QUrl(address)), name);
}

void TestUpdateDialog::refusedAddress_data()
{
    QTest::addColumn<QString>("address");
    // Each row must be refused without any download: a non-https scheme, a missing host, an empty
    // string, or a bare file name.
    QTest::newRow("ftp") << u"ftp://x.ir/setup.exe"_s;
    QTest::newRow("plain http") << u"http://x.ir/setup.exe"_s;
    QTest::newRow("no host") << u"https:///setup.exe"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("not an address") << u"setup.exe"_s;
}

void TestUpdateDialog::refusedAddress()
{
    QFETCH(QString, address);
    UpdateDialog *dialog = makeDialog(address);
    int downloads = 0;
    // A downloader that only counts calls; it must never be reached.
    dialog->setDownloader([&downloads](const QString &, const QString &, std::function<void(double)>) {
        ++downloads;
        return QtFuture::makeReadyFuture(true);
    });
    dialog->startUpdate();
    QCOMPARE(dialog->downloadError(), kBadLink);
    QVERIFY(!dialog->isDownloading());
    QCOMPARE(downloads, 0);
    // After the refusal, the main button turns into retry.
    QCOMPARE(dialog->findChild<QPushButton *>(u"updateMain"_s)->text(), u"تلاش مجدد"_s);
    // The retry fails the same way.
    dialog->startUpdate();
    QCOMPARE(dialog->downloadError(), kBadLink);
    QCOMPARE(downloads, 0);
}

void TestUpdateDialog::failedDownloadOffersRetry()
{
    UpdateDialog *dialog = makeDialog(url(u"missing.exe"_s));
    dialog->setAcceptedSchemes({u"https"_s, u"http"_s});
    dialog->startUpdate();
    // startUpdate sets the downloading state synchronously, before any network reply arrives.
    QVERIFY(dialog->isDownloading());
    QCOMPARE(dialog->downloadStatus(), u"در حال آماده‌سازی دانلود..."_s);
    QTRY_VERIFY(!dialog->isDownloading());
    QCOMPARE(dialog->downloadError(), kDownloadFailed);
    // A failed download never reaches the verifier or the runner.
    QVERIFY(m_verifier->checked.isEmpty());
    QVERIFY(m_runner->calls().isEmpty());
    QCOMPARE(dialog->findChild<QPushButton *>(u"updateMain"_s)->text(), u"تلاش مجدد"_s);
    QVERIFY(m_exits.isEmpty());
}

void TestUpdateDialog::refusedSignatureDeletesInstaller()
{
    // The verifier rejects the file, so the dialog deletes the installer, runs nothing and shows
    // the launch error.
    m_verifier->result = false;
    UpdateDialog *dialog = makeDialog(url(u"setup.EXE"_s));
    dialog->setAcceptedSchemes({u"https"_s, u"http"_s});
    dialog->startUpdate();
    QTRY_VERIFY(!dialog->isDownloading());
    QCOMPARE(dialog->downloadError(), kLaunchFailed);
    QCOMPARE(m_verifier->checked.size(), 1);
    // Exactly one check, made on the downloaded path, with a non-empty second value.
    QCOMPARE(m_verifier->checked.first().first, dialog->installerPath());
    QVERIFY(!m_verifier->checked.first().second.isEmpty());
    QVERIFY(!QFile::exists(dialog->installerPath()));
    QVERIFY(m_runner->calls().isEmpty());
    QVERIFY(m_exits.isEmpty());
}

void TestUpdateDialog::launchesVerifiedInstaller_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("installerName");
    QTest::addColumn<bool>("throughMsiexec");
    QTest::newRow("exe runs directly") << u"setup.EXE"_s << u"setup.EXE"_s << false;
    // The served file name has an encoded space, and it is saved as Setup_2.msi. An msi runs
    // through msiexec /i, while an exe runs directly.
    QTest::newRow("msi through msiexec") << u"Setup%202.msi"_s << u"Setup_2.msi"_s << true;
}

void TestUpdateDialog::launchesVerifiedInstaller()
{
    QFETCH(QString, file);
    QFETCH(QString, installerName);
    QFETCH(bool, throughMsiexec);
    UpdateDialog *dialog = makeDialog(url(file));
    dialog->setAcceptedSchemes({u"https"_s, u"http"_s});
    QSignalSpy changes(dialog, &UpdateDialog::stateChanged);
    dialog->startUpdate();
    // A successful launch exits with code 0.
    QTRY_COMPARE(m_exits, QList<int>{0});

    const QString path = QDir(SystemPaths::tempDir()).filePath(installerName);
    QCOMPARE(dialog->installerPath(), path);
    QCOMPARE(QFileInfo(path).size(), 64 * 1024);
    // After the launch the dialog stays in the downloading state, with full progress and the
    // launching status.
    QCOMPARE(dialog->downloadProgress(), 1.0);
    QCOMPARE(dialog->downloadStatus(), u"در حال اجرای نصب‌کننده..."_s);
    QVERIFY(dialog->isDownloading());
    QCOMPARE(m_verifier->checked.size(), 1);
    const QList<CommandRequest> calls = m_runner->calls();
    QCOMPARE(calls.size(), 1);
    // Installers are started detached, with native separators in their path.
    QCOMPARE(calls.first().mode, RunMode::Detached);
    if (throughMsiexec) {
        QCOMPARE(calls.first().program, u"msiexec"_s);
        QCOMPARE(calls.first().arguments, (QStringList{u"/i"_s, QDir::toNativeSeparators(path)}));
    } else {
        QCOMPARE(calls.first().program, QDir::toNativeSeparators(path));
        QVERIFY(calls.first().arguments.isEmpty());
    }
}

void TestUpdateDialog::failedLaunchShowsLaunchError()
{
    // Every command fails to start, so the launch fails after a verified download. The exit button
    // must then remain visible.
    m_runner->setFallback(CommandResult::notStarted());
    UpdateDialog *dialog = makeDialog(url(u"setup.EXE"_s));
    dialog->setAcceptedSchemes({u"https"_s, u"http"_s});
    dialog->startUpdate();
    QTRY_VERIFY(!dialog->isDownloading());
    QCOMPARE(dialog->downloadError(), kLaunchFailed);
    QVERIFY(m_exits.isEmpty());
    QVERIFY(dialog->findChild<QPushButton *>(u"updateExit"_s)->isVisibleTo(dialog));
}

void TestUpdateDialog::retryDeletesEarlierFile()
{
    // A stale partial file at the same name as the target. The failed download still removes it.
    const QString stale = QDir(SystemPaths::tempDir()).filePath(u"gone.exe"_s);
    {
        QFile f(stale);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }
    UpdateDialog *dialog = makeDialog(url(u"gone.exe"_s));
    dialog->setAcceptedSchemes({u"https"_s, u"http"_s});
    dialog->startUpdate();
    QTRY_VERIFY(!dialog->isDownloading());
    QCOMPARE(dialog->downloadError(), kDownloadFailed);
    QVERIFY(!QFile::exists(stale));
}

void TestUpdateDialog::versionChip()
{
    // The chip may be absent; a missing chip reads as empty text.
    auto chipText = [](UpdateDialog *d) {
        auto *chip = d->findChild<QLabel *>(u"updateChip"_s);
        return chip ? chip->text() : QString();
    };
    QCOMPARE(chipText(makeDialog(u"https://x.ir/a.exe"_s, u"27"_s)), u"نسخه ۲۷"_s);
    // No version means no chip text.
    QCOMPARE(chipText(makeDialog(u"https://x.ir/a.exe"_s, QString())), QString());
}

void TestUpdateDialog::cannotBeDismissed()
{
    UpdateDialog *dialog = makeDialog(u"https://x.ir/a.exe"_s, u"27"_s);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Escape, reject() and close() are all ignored. Only the exit button leaves, with code 0.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    dialog->reject();
    QVERIFY(dialog->isVisible());
    dialog->close();
    QVERIFY(dialog->isVisible());
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"updateExit"_s), Qt::LeftButton);
    QCOMPARE(m_exits, QList<int>{0});
}

QTEST_MAIN(TestUpdateDialog)
#include "test_update_dialog.moc"
