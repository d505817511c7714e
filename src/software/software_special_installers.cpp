// The installers of the prerequisites page whose flow departs from the common one.

#include <algorithm>

#include <QDebug>
#include <QRegularExpression>

#include <QCoro/QCoroFuture>

#include "core/public.h"
#include "platform/command_requests.h"
#include "platform/windows_environment.h"
#include "software/software_widget_state.h"

namespace velunor {

namespace {

// Marker value written after each install in this file succeeds.
const QString kInstalled = QStringLiteral("installed");

// Turns a 0..1 fraction into a whole percentage: 0.456 becomes "46%".
QString percent(double p) { return QString::number(qRound(p * 100.0)) + QLatin1Char('%'); }

// Falls back to "C:" when SystemDrive is empty or unset.
QString systemDrive()
{
    const QString drive = WindowsEnvironment::value(QStringLiteral("SystemDrive"));
    return drive.isEmpty() ? QStringLiteral("C:") : drive;
}

// Joins the temp folder and a file name with a backslash: "Ninite.exe" becomes <temp>\Ninite.exe.
QString tempPath(const QString &file) { return WindowsEnvironment::tempFolder() + QLatin1Char('\\') + file; }

// How the row of an action that departs from the common installers starts.
struct RowOpening {
    // Row key, compared with the key passed to openRow.
    const char *row;
    // True for the download-driven installers, whose bars restart at zero. The other rows keep
    // their current progress value.
    bool resetsProgress;
    QString status; // null: the row keeps the status it has
};

// Every key passed to openRow must appear in this table; openRow asserts that it finds the key.
const QList<RowOpening> &rowOpenings()
{
    static const QList<RowOpening> list = {
        {"vcRedist", true, QStringLiteral("در حال دانلود VC++ Redistributables...")},
        {"dotNet35", true, QStringLiteral("در حال بررسی نسخه ویندوز...")},
        {"posInstaller", true, QStringLiteral("در حال دانلود PosInstaller...")},
        {"scannerInstaller", true, QStringLiteral("در حال دانلود ScannerInstaller...")},
        {"dastine", true, QStringLiteral("در حال دانلود Dastine...")},
        {"dorsanDesk", false, QStringLiteral("در حال دانلود...")},
        {"ninite", false, QString()},
        {"vpnConfig", false, QString()},
        {"printerError709", false, QStringLiteral("در حال رفع مشکل...")},
        {"printerError80070035", false, QStringLiteral("در حال رفع مشکل...")},
        {"error800", false, QStringLiteral("در حال ریست تنظیمات شبکه...")},
        {"uac", false, QStringLiteral("در حال غیرفعال کردن UAC...")},
        {"cpmsIssue", false, QStringLiteral("در حال گرفتن بکاپ از رجیستری...")},
        {"fptbAllow", false, QStringLiteral("در حال اعمال تنظیمات...")},
        {"dastineAllow", false, QStringLiteral("در حال اعمال تنظیمات...")},
        {"fptbDll", false, QStringLiteral("در حال دانلود...")},
    };
    return list;
}

} // namespace

// Marks the row busy, applies the table's progress reset and status, and notifies once through
// changedRow. It returns a reference into the row storage, which the installers keep writing to
// between their co_awaits.
SoftwareRow &SoftwareWidgetState::openRow(const QString &key)
{
    const auto opening = std::find_if(rowOpenings().begin(), rowOpenings().end(),
                                      [&key](const RowOpening &o) { return key == QLatin1String(o.row); });
    Q_ASSERT(opening != rowOpenings().end());
    SoftwareRow &row = rowRef(key);
    row.busy = true;
    if (opening->resetsProgress)
        row.progress = 0.0;
    if (!opening->status.isNull())
        row.status = opening->status;
    changedRow();
    return row;
}

// Downloads five redistributables into the temp folder, then checks and runs each one silently in
// the same order. A failed download, a refused check or an exception ends the row with an error
// and returns false.
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallVcRedist()
{
    // A second click while the row is busy returns false without touching the row.
    if (rowRef(QStringLiteral("vcRedist")).busy)
        co_return false;
    // Holding a shared pointer to this object keeps the state alive while the coroutine is
    // suspended, even if the page closes in the meantime.
    auto self = shared_from_this();
    SoftwareRow &row = openRow(QStringLiteral("vcRedist"));
    try {
        const QStringList files = {QStringLiteral("vcredist_2008_x64.exe"), QStringLiteral("vcredist_2010_x64.exe"),
                                   QStringLiteral("vcredist_2012_x64.exe"), QStringLiteral("vcredist_2013_x64.exe"),
                                   QStringLiteral("vcredist_2013_x86.exe")};
        for (int i = 0; i < files.size(); ++i) {
            const QString file = files.at(i);
            row.status = QStringLiteral("دانلود ") + leftToRight(file) + QStringLiteral("...");
            changedRow();
            // Overall progress splits the bar evenly across the five files as (i + p) / 5. For
            // example, the third file (i = 2) at half done gives 2.5 / 5 = 0.5.
            const bool ok = co_await download(file, tempPath(file), [this, &row, i, file](double p) {
                row.progress = (i + p) / 5.0;
                row.status = QStringLiteral("دانلود ") + file + QStringLiteral(": ") + percent(p);
                changedRow();
            });
            if (!ok) {
                finishRow(row, QStringLiteral("خطا در دانلود ") + file);
                co_return false;
            }
        }
        row.progress = 1.0;
        row.status = QStringLiteral("در حال نصب VC++ Redistributables...");
        changedRow();
        for (const QString &file : files) {
            row.status = QStringLiteral("نصب ") + file + QStringLiteral("...");
            changedRow();
            const QString path = tempPath(file);
            // Each file is checked on disk just before it runs. Any result other than Trusted
            // stops the remaining installs too.
            const DownloadCheck check = co_await checkBeforeRun(file, path);
            if (check != DownloadCheck::Trusted) {
                finishRow(row, refusalText(check, file, QStringLiteral("خطا در دانلود ") + file));
                co_return false;
            }
            const CommandRequest request = CommandRequests::shell(
                path, {QStringLiteral("/quiet"), QStringLiteral("/norestart")});
            const CommandResult result = co_await runStarted(request);
            co_await wait(2000);
            // The installer file is removed before the exit code is judged, so it is gone
            // whichever way the check goes.
            deleteIfPresent(path);
            // 1638: this or a newer version of the package is already installed.
            requireExitCode(request, result, installerPassCodes() + QList<int>{1638});
        }
        // The marker is written only after all five packages have passed.
        co_await writeMarker(QStringLiteral("VcRedist"), kInstalled);
        succeedRow(row, QStringLiteral("VC++ Redistributables نصب شد"));
        co_return true;
    } catch (...) {
        // Any exception thrown by the steps above ends up here. The row is finished with the error
        // text, and control falls through to co_return false.
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("خطا در نصب VC++ Redistributables: ") + error;
        finishRow(row, QStringLiteral("خطا: ") + error);
    }
    co_return false;
}

// Reads CurrentBuild with reg query. It returns 0 on a non-zero exit, an unmatched output, a
// non-numeric capture or an exception, so callers get 0 whenever the build is unknown.
QCoro::Task<int> SoftwareWidgetState::_getWindowsBuild()
{
    try {
        const CommandRequest request = CommandRequests::direct(
            QStringLiteral("reg"),
            {QStringLiteral("query"), QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
             QStringLiteral("/v"), QStringLiteral("CurrentBuild")});
        const CommandResult r = co_await runStarted(request);
        if (r.exitCode != 0)
            co_return 0;
        // Matches reg output such as "CurrentBuild    REG_SZ    22631" and captures the digits.
        static const QRegularExpression build(QStringLiteral("CurrentBuild\\s+REG_SZ\\s+(\\d+)"));
        const QRegularExpressionMatch m = build.match(r.outputText());
        if (!m.hasMatch())
            co_return 0;
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        co_return ok ? n : 0;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("خطا در خواندن build ویندوز: ") + errorText(std::current_exception());
    }
    co_return 0;
}

QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallDotNet()
{
    if (rowRef(QStringLiteral("dotNet35")).busy)
        co_return false;
    auto self = shared_from_this();
    SoftwareRow &row = openRow(QStringLiteral("dotNet35"));
    try {
        // Builds above 27999 use the other package and an interactive run. An unknown build (0)
        // takes the older, silent path.
        const bool newer = (co_await _getWindowsBuild()) > 27999;
        row.status = QStringLiteral("در حال دانلود .NET Framework 3.5...");
        changedRow();
        const QString file = newer ? QStringLiteral("dotNetFx35_WX_9_x86_x64_h26.exe")
                                   : QStringLiteral("dotNetFx35_WX_9_x86_x64.exe");
        const QString path = tempPath(file);
        // downloadChecked merges the download and the trust check into a single DownloadCheck
        // result.
        const DownloadCheck check = co_await downloadChecked(file, path, [this, &row](double p) {
            row.progress = p;
            row.status = QStringLiteral("دانلود: ") + percent(p);
            changedRow();
        });
        if (check != DownloadCheck::Trusted) {
            finishRow(row, refusalText(check, file, QStringLiteral("خطا در دانلود")));
            co_return false;
        }
        row.progress = 1.0;
        CommandRequest request;
        if (newer) {
            row.status = QStringLiteral("لطفا نصب را تکمیل کنید...");
            // In interactive mode the user finishes the setup, so the exit code alone does not
            // decide success.
            request = CommandRequests::interactive(path);
        } else {
            row.status = QStringLiteral("در حال نصب .NET Framework 3.5...");
            request = CommandRequests::shell(path, {QStringLiteral("/q"), QStringLiteral("/norestart")});
        }
        changedRow();
        const CommandResult result = co_await runStarted(request);
        co_await wait(3000);
        deleteIfPresent(path);
        // The recheck refreshes row.ok, and row.ok decides the outcome below.
        co_await _checkDotNet();
        // Success means the recheck found the framework, or, for the silent path only, an exit
        // code of 0 or 3010. For example, a newer build with exit 0 but a failed recheck counts as
        // a failure.
        const bool passed = row.ok || (!newer && (result.exitCode == 0 || result.exitCode == 3010));
        if (!passed) {
            finishRow(row, QStringLiteral("خطا در نصب (کد: %1)").arg(result.exitCode));
            co_return false;
        }
        co_await writeMarker(QStringLiteral("DotNet35"), kInstalled);
        succeedRow(row, QStringLiteral(".NET Framework 3.5 نصب شد"));
        co_return true;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("خطا در نصب .NET Framework: ") + error;
        finishRow(row, QStringLiteral("خطا: ") + error);
    }
    co_return false;
}

// Shares runZipInstaller with the scanner. The flag picks the names and the .NET 3.5 prerequisite.
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallPosInstaller() { return runZipInstaller(true); }

QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallScannerInstaller() { return runZipInstaller(false); }

// Downloads the zip (first 70% of the bar), then empties and recreates the folder on the system
// drive. It expands the archive with PowerShell (up to 90%), checks and runs the extracted program
// interactively, and deletes the archive.
QCoro::Task<bool> SoftwareWidgetState::runZipInstaller(bool pos)
{
    const QString name = pos ? QStringLiteral("PosInstaller") : QStringLiteral("ScannerInstaller");
    const QString rowKey = pos ? QStringLiteral("posInstaller") : QStringLiteral("scannerInstaller");
    if (rowRef(rowKey).busy)
        co_return false;
    // PosInstaller needs the dotNet35 row to be ok. Without it, the row and a warning snack
    // explain why, and the row is never marked busy.
    if (pos && !rowRef(QStringLiteral("dotNet35")).ok) {
        rowRef(rowKey).status = QStringLiteral("ابتدا باید .NET Framework 3.5 نصب شود");
        changedRow();
        snack(QStringLiteral("برای نصب PosInstaller ابتدا .NET Framework 3.5 را نصب کنید"), true);
        co_return false;
    }
    auto self = shared_from_this();
    SoftwareRow &row = openRow(rowKey);
    try {
        const QString archiveFile = name + QStringLiteral(".zip");
        const QString archive = tempPath(archiveFile);
        const bool ok = co_await download(archiveFile, archive, [this, &row](double p) {
            // The download fills 70% of the bar: p = 0.5 shows 0.35.
            row.progress = 0.7 * p;
            row.status = QStringLiteral("دانلود: ") + percent(p);
            changedRow();
        });
        if (!ok) {
            finishRow(row, QStringLiteral("خطا در دانلود"));
            co_return false;
        }
        row.progress = 0.7;
        row.status = QStringLiteral("در حال استخراج فایل‌ها...");
        changedRow();
        const QString folder = systemDrive() + QLatin1Char('\\') + name;
        // Removing and recreating the folder keeps files from an earlier extraction out. Either
        // step failing throws into the catch.
        if (!WindowsEnvironment::removeFolder(folder) || !WindowsEnvironment::makeFolder(folder))
            throw SoftwareError(QStringLiteral("Cannot prepare ") + folder);
        // psQuote wraps both paths for PowerShell, and -Force lets Expand-Archive overwrite.
        const CommandRequest expand = CommandRequests::powershell(
            QStringLiteral("Expand-Archive -Path ") + CommandRequests::psQuote(archive)
            + QStringLiteral(" -DestinationPath ") + CommandRequests::psQuote(folder) + QStringLiteral(" -Force"));
        const CommandResult extracted = co_await runStarted(expand);
        if (extracted.exitCode != 0) {
            finishRow(row, QStringLiteral("خطا در استخراج فایل‌ها"));
            co_return false;
        }
        row.progress = 0.9;
        row.status = QStringLiteral("در حال اجرای ") + name + QStringLiteral("...");
        changedRow();
        const QString program = folder + QLatin1Char('\\') + name + QStringLiteral(".exe");
        if (!WindowsEnvironment::isFile(program)) {
            finishRow(row, QStringLiteral("فایل ") + name + QStringLiteral(".exe یافت نشد"));
            co_return false;
        }
        // The extracted program is checked as a download of its own name would be.
        const QString programFile = name + QStringLiteral(".exe");
        const DownloadCheck check = co_await checkBeforeRun(programFile, program);
        if (check != DownloadCheck::Trusted) {
            finishRow(row, refusalText(check, programFile, QStringLiteral("خطا در دانلود")));
            co_return false;
        }
        CommandRequest run = CommandRequests::interactive(program);
        // With the extracted folder as working directory, relative paths the program uses resolve
        // inside that folder.
        run.workingDirectory = folder;
        const CommandResult result = co_await runStarted(run);
        co_await wait(1000);
        // Only the archive is deleted; the extracted folder stays on the system drive.
        deleteIfPresent(archive);
        requireExitCode(run, result, installerPassCodes());
        co_await writeMarker(name, kInstalled);
        row.progress = 1.0;
        succeedRow(row, name + QStringLiteral(" نصب شد"));
        co_return true;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("خطا در نصب ") + name + QStringLiteral(": ") + error;
        finishRow(row, QStringLiteral("خطا: ") + error);
    }
    co_return false;
}

// Fetches the server version if it is not yet known, downloads and checks the MSI, and removes an
// existing copy first. It then installs silently, records markers and version state, and offers a
// restart while the page is mounted.
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallDastine()
{
    if (rowRef(QStringLiteral("dastine")).busy)
        co_return false;
    auto self = shared_from_this();
    SoftwareRow &row = openRow(QStringLiteral("dastine"));
    try {
        // The version is fetched once per state. A failed fetch leaves it empty, so the next run
        // tries again.
        if (m_dastineServerVersion.isEmpty())
            m_dastineServerVersion = (co_await _fetchDastineServerVersion()).value_or(QString());
        const QString file = QStringLiteral("DastineInstaller_x64.msi");
        const QString path = tempPath(file);
        const DownloadCheck check = co_await downloadChecked(file, path, [this, &row](double p) {
            row.progress = p;
            row.status = QStringLiteral("دانلود: ") + percent(p);
            changedRow();
        });
        if (check != DownloadCheck::Trusted) {
            finishRow(row, refusalText(check, file, QStringLiteral("خطا در دانلود Dastine")));
            co_return false;
        }
        // row.ok means a copy is already installed, so this run is an update. The old product is
        // uninstalled through WMI and msiexec /x. The removal's result is only logged and never
        // stops the install.
        if (row.ok) {
            row.status = QStringLiteral("در حال حذف نسخه قدیمی Dastine...");
            changedRow();
            const CommandRequest removal = CommandRequests::shell(
                QStringLiteral("powershell"),
                {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                 QStringLiteral(
                     "$app = Get-WmiObject -Class Win32_Product | Where-Object { $_.Name -like '*Dastine*' }; "
                     "if ($app) { msiexec /x $app.IdentifyingNumber /quiet /norestart }")});
            const CommandResult removed = co_await runStarted(removal);
            qInfo().noquote() << QStringLiteral("نتیجه حذف نسخه قدیمی: ") + removed.outputText();
            co_await wait(3000);
        }
        row.progress = 1.0;
        row.status = QStringLiteral("در حال نصب Dastine...");
        changedRow();
        const CommandRequest install = CommandRequests::shell(QStringLiteral("msiexec"),
                                                              {QStringLiteral("/i"), path, QStringLiteral("/quiet"),
                                                               QStringLiteral("/norestart"),
                                                               QStringLiteral("REBOOT=ReallySuppress")});
        const CommandResult result = co_await runStarted(install);
        co_await wait(3000);
        deleteIfPresent(path);
        // 3010: installed, a restart is needed (offered below).
        if (result.exitCode != 0 && result.exitCode != 3010) {
            finishRow(row, QStringLiteral("خطا در نصب Dastine"));
            co_return false;
        }
        co_await writeMarker(QStringLiteral("Dastine"), kInstalled);
        // The version marker is written only when the server version is known.
        if (!m_dastineServerVersion.isEmpty())
            co_await writeMarker(QStringLiteral("DastineVersion"), m_dastineServerVersion);
        // The row and the version fields are updated before a single changedRow, so the next
        // redraw shows the installed version and no pending update.
        row.status = QStringLiteral("Dastine با موفقیت نصب شد");
        row.ok = true;
        row.busy = false;
        m_dastineInstalledVersion = m_dastineServerVersion;
        m_dastineUpdateAvailable = false;
        m_dastineVersionCheckFailed = false;
        changedRow();
        // After the page is unmounted, the method still reports success but shows no snack or
        // restart prompt.
        if (m_mounted) {
            snack(QStringLiteral("Dastine با موفقیت نصب شد"));
            SoftwarePrompt restart;
            restart.title = QStringLiteral("ری‌استارت مورد نیاز");
            restart.text = QStringLiteral(
                "برای اجرای صحیح نرم‌افزار دستینه نیاز است حتما کامپیوتر خود را ری‌استارت کنید.");
            restart.buttons = QStringList{QStringLiteral("بعداً ری‌استارت می‌کنم"),
                                          QStringLiteral("ری‌استارت")};
            const int choice = co_await ask(restart);
            // Choice 1 is the second button ("restart"). shutdown /r /t 5 restarts the machine
            // after five seconds.
            if (choice == 1) {
                const CommandRequest shutdown = CommandRequests::shell(
                    QStringLiteral("shutdown"), {QStringLiteral("/r"), QStringLiteral("/t"), QStringLiteral("5")});
                co_await run(shutdown);
            }
        }
        co_return true;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("خطا در دانلود و نصب Dastine: ") + error;
        finishRow(row, QStringLiteral("خطا در نصب: ") + error);
    }
    co_return false;
}

QCoro::Task<> SoftwareWidgetState::_downloadAndRunDorsanDesk()
{
    if (rowRef(QStringLiteral("dorsanDesk")).busy)
        co_return;
    auto self = shared_from_this();
    SoftwareRow &row = openRow(QStringLiteral("dorsanDesk"));
    try {
        const QString file = QStringLiteral("dorsandesk.msi");
        const QString path = tempPath(file);
        // Only the status text follows the download. This row's opening does not reset progress,
        // and its tool row draws no bar.
        const DownloadCheck check = co_await downloadChecked(file, path, [this, &row](double p) {
            row.status = QStringLiteral("دانلود: ") + percent(p);
            changedRow();
        });
        if (check != DownloadCheck::Trusted) {
            finishRow(row, refusalText(check, file, QStringLiteral("خطا در دانلود")));
            snack(refusalText(check, file, QStringLiteral("خطا در دانلود درساندسک")));
            co_return;
        }
        row.status = QStringLiteral("در حال بستن درساندسک...");
        changedRow();
        // taskkill /F /T force-ends dorsandesk.exe and its child processes. Its result is ignored,
        // so a process that is not running does not block the install.
        const CommandRequest kill = CommandRequests::direct(
            QStringLiteral("taskkill"),
            {QStringLiteral("/IM"), QStringLiteral("dorsandesk.exe"), QStringLiteral("/F"), QStringLiteral("/T")});
        co_await runStarted(kill);
        co_await wait(2000);
        row.status = QStringLiteral("در حال نصب درساندسک...");
        changedRow();
        const CommandRequest install = CommandRequests::direct(
            QStringLiteral("msiexec"),
            {QStringLiteral("/i"), path, QStringLiteral("/qn"), QStringLiteral("/norestart")});
        const CommandResult result = co_await runStarted(install);
        co_await wait(2000);
        deleteIfPresent(path);
        // 0, 1641 and 3010 are the Windows installer's success codes (plain, restart started,
        // restart needed). 1638 is reported separately below as another version already being
        // present.
        const bool passed = result.exitCode == 0 || result.exitCode == 1641 || result.exitCode == 3010;
        if (!m_mounted)
            co_return;
        row.busy = false;
        if (passed)
            row.status = QStringLiteral("درساندسک نصب شد");
        else if (result.exitCode == 1638)
            row.status = QStringLiteral("نسخه دیگری از درساندسک نصب است، ابتدا آن را حذف کنید");
        else
            row.status = QStringLiteral("خطا در نصب (کد: %1)").arg(result.exitCode);
        changedRow();
        if (passed)
            snack(QStringLiteral("درساندسک نصب شد"));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("خطا در اجرای درساندسک: ") + error;
        finishRow(row, QStringLiteral("خطا: ") + error);
    }
}

// Downloads Ninite without progress reporting and starts it detached. The row is freed as soon as
// the program has started, not when it finishes.
QCoro::Task<> SoftwareWidgetState::_downloadAndRunNinite()
{
    if (rowRef(QStringLiteral("ninite")).busy)
        co_return;
    auto self = shared_from_this();
    SoftwareRow &row = openRow(QStringLiteral("ninite"));
    try {
        const QString file = QStringLiteral("Ninite.exe");
        const QString path = tempPath(file);
        // An empty callback means no progress is reported for this download.
        const DownloadCheck check = co_await downloadChecked(file, path, std::function<void(double)>());
        if (check != DownloadCheck::Trusted) {
            row.busy = false;
            changedRow();
            snack(refusalText(check, file, QStringLiteral("خطا در دانلود Ninite")));
            co_return;
        }
        // A detached start only shows that the program launched; nothing here waits for its
        // installs.
        const CommandRequest start = CommandRequests::detached(path);
        co_await runStarted(start);
        snack(QStringLiteral("نصب نرم‌افزارهای کاربردی آغاز شد"));
        row.busy = false;
        changedRow();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("خطا در اجرای Ninite: ") + errorText(std::current_exception());
        row.busy = false;
        changedRow();
    }
}

// Puts the VPN phonebook file on the user's desktop, replacing an earlier copy only once the new
// download is complete.
QCoro::Task<> SoftwareWidgetState::_downloadAndCopyVPNConfig()
{
    if (rowRef(QStringLiteral("vpnConfig")).busy)
        co_return;
    auto self = shared_from_this();
    SoftwareRow &row = openRow(QStringLiteral("vpnConfig"));
    try {
        const QString profile = WindowsEnvironment::value(QStringLiteral("USERPROFILE"));
        // The OneDrive desktop is used when that folder exists; otherwise the plain Desktop,
        // created if absent.
        QString desktop = profile + QStringLiteral("\\OneDrive\\Desktop");
        if (!WindowsEnvironment::isDirectory(desktop)) {
            desktop = profile + QStringLiteral("\\Desktop");
            WindowsEnvironment::makeFolder(desktop);
        }
        const QString target = desktop + QStringLiteral("\\VELU-VPN.pbk");
        // Downloaded beside the target and put in its place only when complete,
        // so a failed download keeps the earlier file.
        const QString partial = target + QStringLiteral(".download");
        const bool ok = co_await download(QStringLiteral("VELU-VPN.pbk"), partial, std::function<void(double)>());
        if (!ok) {
            // A broken partial download is removed so it does not stay next to the target.
            WindowsEnvironment::removeFile(partial);
            row.busy = false;
            changedRow();
            snack(QStringLiteral("خطا در دانلود فایل VPN"));
            co_return;
        }
        // The old file is removed, then the finished download takes its name. A rename failure
        // throws and is reported through the catch.
        deleteIfPresent(target);
        if (!WindowsEnvironment::renameFile(partial, target))
            throw SoftwareError(QStringLiteral("Cannot write ") + target);
        snack(QStringLiteral("فایل پیکربندی VPN در دسکتاپ کپی شد"));
        row.busy = false;
        changedRow();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("خطا در کپی فایل VPN: ") + errorText(std::current_exception());
        row.busy = false;
        changedRow();
    }
}

} // namespace velunor
