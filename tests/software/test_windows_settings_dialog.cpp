/*
 * Tests for the Windows tools dialog, opened over a shown main window. Each test builds Tools: a
 * temporary root and user name for system paths, a settings file with preferences over it, and a
 * scripted command runner installed for the platform. The test then clicks an entry or calls the
 * dialog's action directly. It waits for the result dialog's text and checks the recorded commands
 * and files. Follow-up dialogs are found by object name among the window's visible dialogs, so
 * dialogs that are closed but not yet deleted are skipped.
 */
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "platform/platform.h"
#include "platform/simulated_workstation.h"
#include "platform/system_paths.h"
#include "platform/windows_environment.h"
#include "scripted_command_runner.h"
#include "software/windows_settings_dialog.h"

using namespace velunor;
using namespace velunor::test;

namespace {

// A main window, a settings file and a scripted runner for the tools.
struct Tools {
    // Declared first so it is destroyed last, after the settings store and window that use paths
    // inside it.
    QTemporaryDir dir;
    std::shared_ptr<SettingsStore> store;
    std::unique_ptr<SharedPreferencesManager> prefs;
    std::shared_ptr<ScriptedCommandRunner> runner = std::make_shared<ScriptedCommandRunner>();
    std::unique_ptr<QWidget> window;
    // Guarded pointer: the dialog deletes itself on close, so this becomes null and tests can
    // check whether it is still open.
    QPointer<WindowsSettingsDialog> dialog;

    Tools()
    {
        // Points system paths into the temporary directory under a fixed user name, so folders
        // such as the cache resolve inside it.
        SystemPaths::setRoot(dir.path());
        SystemPaths::setUserName(QStringLiteral("clerk"));
        store = std::make_shared<SettingsStore>(dir.filePath(QStringLiteral("settings.json")));
        prefs = std::make_unique<SharedPreferencesManager>(store);
        // Every platform command in the test goes to this runner until the destructor removes it.
        Platform::setCommandRunner(runner);
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        dialog = new WindowsSettingsDialog(*prefs, window.get());
        // Closing the dialog deletes it, which clears the guarded pointer.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }
    ~Tools()
    {
        // The window and its child dialogs are destroyed first. Pending settings writes are then
        // waited for before the temporary directory goes away, and the global paths are reset.
        window.reset();
        Platform::setCommandRunner(nullptr);
        store->waitForWrites();
        SystemPaths::setUserName(QString());
        SystemPaths::setRoot(QString());
    }
    // Returns the first visible dialog with the given object name under the window, or null.
    QDialog *find(const QString &name) const
    {
        for (QDialog *d : window->findChildren<QDialog *>(name)) {
            if (d->isVisible())
                return d;
        }
        return nullptr;
    }
    // The result dialog's message text, or an empty string while no result dialog is visible.
    // Tests wait for it to change.
    QString resultText() const
    {
        QDialog *d = find(QStringLiteral("successDialog"));
        return d ? d->findChild<QLabel *>(QStringLiteral("text"))->text() : QString();
    }
    // Finds a button by its exact text; returns null when none matches.
    QPushButton *button(QDialog *d, const QString &text) const
    {
        for (QPushButton *b : d->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
};

} // namespace

class TestWindowsSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void firewallShowsSuccessOverTheToolsDialog();
    void timeServerDialog();
    void silverlightCacheEmptiedFolderKept();
    void silverlightCacheThatCannotBeListedSaysSo();
    void wifiDialogClosesOnlyByItsButtons();
    void commandThatCannotStartClosesProgress();
    void archiveCollectsBeforeTheCacheIsDeleted();
    void everyEntryKeepsItsLabelClearOfItsEdges();
    void screenshot();
};

void TestWindowsSettingsDialog::firewallShowsSuccessOverTheToolsDialog()
{
    Tools t;
    // Every command answers exit code 1, and the test still expects the success text. It also
    // expects the tools dialog to stay open beneath it and the loading dialog to close.
    t.runner->setFallback(CommandResult::failed(1));
    t.button(t.dialog, QStringLiteral("خاموش کردن Firewall ویندوز"))->click();
    QTRY_COMPARE(t.resultText(), QStringLiteral("فایروال ویندوز با موفقیت خاموش شد"));
    QVERIFY(t.dialog && t.dialog->isVisible());
    QVERIFY(!t.find(QStringLiteral("loadingDialog")));
    // Exactly one command runs, in Cmd mode.
    QCOMPARE(t.runner->commandLines(),
             QStringList{QStringLiteral("cmd /c netsh advfirewall set allprofiles state off")});
    QCOMPARE(t.runner->calls().first().mode, RunMode::Cmd);
}

void TestWindowsSettingsDialog::timeServerDialog()
{
    Tools t;
    // The peers query reports the national server, so its radio button starts checked.
    t.runner->answer(QStringLiteral("powershell -Command w32tm /query /peers"),
                     CommandResult::ok("Peer: " + NtpServers::nationalNtpServer().toUtf8() + ",0x9\r\n"));
    t.button(t.dialog, QStringLiteral("تنظیم سرور NTP (ساعت و زمان ویندوز)"))->click();
    QTRY_VERIFY(t.find(QStringLiteral("ntpDialog")));
    QVERIFY(!t.dialog || !t.dialog->isVisible()); // the tools dialog closed first
    QDialog *ntp = t.find(QStringLiteral("ntpDialog"));
    QVERIFY(ntp->findChild<QRadioButton *>(NtpServers::nationalNtpServer())->isChecked());
    // Opening the dialog makes two calls. Cancel adds none.
    QCOMPARE(t.runner->calls().size(), 2);

    // Cancel runs nothing more.
    t.button(ntp, QStringLiteral("انصراف"))->click();
    QTRY_VERIFY(!t.find(QStringLiteral("ntpDialog")));
    QCOMPARE(t.runner->calls().size(), 2);

    // Apply: five scripts in order, naming the chosen server.
    WindowsSettingsDialog tools(*t.prefs, t.window.get());
    tools._showNtpDialog();
    QTRY_VERIFY(t.find(QStringLiteral("ntpDialog")));
    ntp = t.find(QStringLiteral("ntpDialog"));
    ntp->findChild<QRadioButton *>(NtpServers::nationalNtpPool())->click();
    // Clears the recorded calls, so only the five apply scripts remain to compare.
    t.runner->clear();
    t.button(ntp, QStringLiteral("اعمال"))->click();
    QTRY_VERIFY(!t.resultText().isEmpty());
    QStringList scripts;
    for (const CommandRequest &c : t.runner->calls())
        scripts << c.arguments.value(1);
    QCOMPARE(
        scripts,
        (QStringList{QStringLiteral("Stop-Service w32time -Force"),
                     QStringLiteral("Set-TimeZone -Id \"Iran Standard Time\""),
                     QStringLiteral("w32tm /config /manualpeerlist:\"%1\" /syncfromflags:manual /reliable:YES /update")
                         .arg(NtpServers::nationalNtpPool()),
                     QStringLiteral("Start-Service w32time"), QStringLiteral("w32tm /resync /force")}));
    QCOMPARE(t.resultText(),
             QStringLiteral("سرور NTP روی ") + NtpServers::nationalNtpPool()
                 + QStringLiteral(" تنظیم شد\nTimezone روی تهران ست شد و ساعت سیستم آپدیت شد"));
}

void TestWindowsSettingsDialog::silverlightCacheEmptiedFolderKept()
{
    Tools t;
    const QString folder = WindowsEnvironment::localPath(
        WindowsEnvironment::value(QStringLiteral("USERPROFILE"))
        + QStringLiteral("\\AppData\\LocalLow\\Microsoft\\Silverlight\\is"));
    // With no cache folder, the result says it was not found. Accepting that dialog hides it, so
    // the next result is found fresh.
    t.dialog->_clearSilverlightCache();
    QTRY_COMPARE(t.resultText(), QStringLiteral("فولدر سیلورلایت یافت نشد"));
    t.find(QStringLiteral("successDialog"))->accept();

    // Builds a nested file and a top-level file. After clearing, the folder must still exist and
    // be empty, hidden entries included.
    QDir().mkpath(folder + QStringLiteral("/a/b"));
    QFile f(folder + QStringLiteral("/a/b/x.dat"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QFile g(folder + QStringLiteral("/top.dat"));
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.close();
    t.dialog->_clearSilverlightCache();
    QTRY_COMPARE(t.resultText(), QStringLiteral("کش سیلورلایت با موفقیت پاک شد"));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestWindowsSettingsDialog::silverlightCacheThatCannotBeListedSaysSo()
{
    Tools t;
    const QString folder = WindowsEnvironment::localPath(
        WindowsEnvironment::value(QStringLiteral("USERPROFILE"))
        + QStringLiteral("\\AppData\\LocalLow\\Microsoft\\Silverlight\\is"));
    // A file where the cache folder should be: it exists but cannot be listed.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    // A plain file at the folder's path makes listing fail. The error text shows, the loading
    // dialog closes and the file is left in place.
    QFile f(folder);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    t.dialog->_clearSilverlightCache();
    QTRY_COMPARE(t.resultText(), QStringLiteral("خطا در پاک کردن کش"));
    QVERIFY(!t.find(QStringLiteral("loadingDialog")));
    QVERIFY(QFileInfo(folder).isFile());
}

void TestWindowsSettingsDialog::wifiDialogClosesOnlyByItsButtons()
{
    Tools t;
    t.dialog->_fixWifiDisconnect();
    QTRY_VERIFY(t.find(QStringLiteral("wifiRestartDialog")));
    QDialog *wifi = t.find(QStringLiteral("wifiRestartDialog"));
    // The fix writes three registry values before asking to restart.
    QCOMPARE(t.runner->count(QStringLiteral("cmd /c reg add")), 3);
    // Neither Escape nor a click at the dialog's corner closes it. Only its buttons do, and
    // restart runs the shutdown command once.
    QTest::keyClick(wifi, Qt::Key_Escape);
    QTest::mouseClick(wifi, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(wifi->isVisible());
    t.button(wifi, QStringLiteral("ری‌استارت"))->click();
    QTRY_VERIFY(!t.find(QStringLiteral("wifiRestartDialog")));
    QCOMPARE(t.runner->count(QStringLiteral("cmd /c shutdown /r /t 0")), 1);
}

void TestWindowsSettingsDialog::commandThatCannotStartClosesProgress()
{
    Tools t;
    // Every command fails to start. The failure text shows and the loading dialog closes.
    t.runner->setFallback(CommandResult::notStarted());
    t.dialog->_resetIESettings();
    QTRY_COMPARE(t.resultText(), QStringLiteral("اجرای دستور ناموفق بود"));
    QVERIFY(!t.find(QStringLiteral("loadingDialog")));
}

void TestWindowsSettingsDialog::archiveCollectsBeforeTheCacheIsDeleted()
{
    Tools t;
    const QString archive = t.dir.filePath(QStringLiteral("archive"));
    QDir().mkpath(archive);
    t.prefs->setArchivePath(archive).waitForFinished();
    const QString cache = SystemPaths::browserCacheDir();
    QDir().mkpath(cache + QStringLiteral("/sub1"));
    // The archive folder is built from the file name. "14020705" is filed under pdf/1402/1402-07/.
    QFile pdf(cache + QStringLiteral("/sub1/14020705.pdf"));
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4 a notarial document");
    pdf.close();
    const QString archived = archive + QStringLiteral("/pdf/1402/1402-07/14020705.pdf");
    bool archivedBeforeDelete = false;
    // Each del call records whether the archived copy already exists. Once true, it stays true, so
    // the check holds if archiving ran before any delete.
    t.runner->answer(QStringLiteral("cmd /c del"), [&](const CommandRequest &) {
        archivedBeforeDelete = archivedBeforeDelete || QFileInfo::exists(archived);
        return CommandResult::ok();
    });
    t.dialog->_clearIECache();
    // Allows up to 15 seconds, since collecting and deleting runs through several steps.
    QTRY_COMPARE_WITH_TIMEOUT(t.resultText(), QStringLiteral("کش IE با موفقیت حذف شد"), 15000);
    QVERIFY(archivedBeforeDelete);
    // Three recursive deletes run.
    QCOMPARE(t.runner->count(QStringLiteral("cmd /c del /q /s /f")), 3);
    // Closes the archive database on its thread before Tools is destroyed.
    ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
}

// With VELUNOR_SHOTS_DIR set: a picture of the tools dialog.
void TestWindowsSettingsDialog::everyEntryKeepsItsLabelClearOfItsEdges()
{
    AppTheme::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    Tools t;
    t.window->resize(1000, 700);
    QTRY_VERIFY(t.dialog->isVisible());
    QApplication::processEvents();
    const QList<QPushButton *> entries = t.dialog->findChildren<QPushButton *>(QStringLiteral("entry"));
    // There are 8 entries, each at most 350 wide.
    QCOMPARE(entries.size(), 8);
    int wrapped = 0;
    for (QPushButton *entry : entries) {
        const QFontMetrics metrics = entry->fontMetrics();
        QVERIFY2(entry->width() <= 350, qPrintable(entry->text()));
        // A label that does not fit with a margin at both ends takes a second line.
        if (metrics.horizontalAdvance(entry->text()) + 2 * 12 > entry->width()) {
            ++wrapped;
            QVERIFY2(entry->height() >= 2 * metrics.lineSpacing() + 12, qPrintable(entry->text()));
        }
    }
    // At least one entry must wrap.
    QVERIFY(wrapped >= 1); // the region entry is the longest
    // The close mark is a small icon button, not a filled square of text.
    auto *close = t.dialog->findChild<QToolButton *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    QVERIFY(close->text().isEmpty() && !close->icon().isNull());
    QVERIFY(close->width() <= 40 && close->height() <= 40);
    close->click();
    // Clicking the close button closes the dialog, which then deletes itself, so the guarded
    // pointer goes null.
    QTRY_VERIFY(!t.dialog);
}

void TestWindowsSettingsDialog::screenshot()
{
    const QString dir = qEnvironmentVariable("VELUNOR_SHOTS_DIR");
    if (dir.isEmpty())
        QSKIP("VELUNOR_SHOTS_DIR not set");
    AppTheme::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    Tools t;
    t.window->resize(1000, 700);
    QTest::qWait(100);
    // The dialog's own grab is used when saving the window grab fails. A second picture holds the
    // dialog alone.
    QVERIFY(t.window->grab().save(dir + QStringLiteral("/windows_settings_dialog.png"))
            || t.dialog->grab().save(dir + QStringLiteral("/windows_settings_dialog.png")));
    QVERIFY(t.dialog->grab().save(dir + QStringLiteral("/windows_settings_dialog_panel.png")));
}

QTEST_MAIN(TestWindowsSettingsDialog)
#include "test_windows_settings_dialog.moc"
