// The download-and-install actions of the prerequisites page.

#include <algorithm>

#include <QDebug>
#include <QRegularExpression>

#include <QCoro/QCoroFuture>

#include "core/public.h"
#include "platform/code_signature.h"
#include "platform/command_requests.h"
#include "platform/windows_environment.h"
#include "software/software_config.h"
#include "software/software_widget_state.h"

namespace velunor {

// How an installer is started; installRequest maps each value. Elevated passes no arguments, and
// Msiexec runs "msiexec /i <path>" followed by the member's arguments.
enum class InstallRun { Direct, Shell, Interactive, Elevated, Msiexec };
// How runInstallMember judges a finished install. None requires an installer pass code (except for
// elevated runs). ExitZero needs 0, or 3010 for msiexec. The two DotNet tests re-run the matching
// check and accept 0, 1641 or 3010 together with an ok row.
enum class InstallTest { None, ExitZero, DotNet8, DotNet8x86 };

// One row of the installer table, filled by aggregate initialisation, so the table's entries must
// list the fields in exactly this order.
struct InstallMember {
    // action is the name memberOf looks up and installMemberNames lists. row is the page row's
    // key. file is the name on the server and in the temp folder, and it also selects the required
    // signer.
    const char *action;
    const char *row;
    const char *file;
    InstallRun run;
    QStringList arguments;
    // Wait after the installer returns and before its file is deleted; 0 skips the wait.
    int pauseMs;
    InstallTest test;
    QList<QPair<QString, QString>> markers; // in writing order
    // start and running are shown during download and install, and success as the final status.
    // downloadFailed covers download refusals other than a bad signature. installFailed is used
    // only by the ExitZero and DotNet tests and may hold %1 for the exit code. errorPrefix and
    // consolePrefix precede exception text in the row and the log; an empty consolePrefix means
    // nothing is logged.
    QString start, running, success, snackText, downloadFailed, installFailed, errorPrefix, consolePrefix;
    bool progress = true; // false: no progress callback (Melat)
    // Empty means no marker is written on an error.
    QString markerOnError; // K3 and ST3 record "not_installed" on an error
};

namespace {

const QString kInstalled = QStringLiteral("installed");
const QString kNo = QStringLiteral("no");
const QString kWaitForUser = QStringLiteral("لطفا نصب را تکمیل کنید...");
const QString kDone = QStringLiteral("نصب تکمیل شد");
const QString kDownloadError = QStringLiteral("خطا در دانلود");
const QString kError = QStringLiteral("خطا: ");

// Turns a fraction into a rounded percentage; for example 0.456 gives "46%".
QString percent(double p) { return QString::number(qRound(p * 100.0)) + QLatin1Char('%'); }

// How the member's downloaded file at `path` is run.
CommandRequest installRequest(const InstallMember &m, const QString &path)
{
    switch (m.run) {
    case InstallRun::Direct:
        return CommandRequests::direct(path, m.arguments);
    case InstallRun::Shell:
        return CommandRequests::shell(path, m.arguments);
    case InstallRun::Interactive:
        return CommandRequests::interactive(path, m.arguments);
    case InstallRun::Elevated:
        return CommandRequests::elevated(path);
    // Msiexec breaks out to the final return, which builds the msiexec command line.
    case InstallRun::Msiexec:
        break;
    }
    return CommandRequests::shell(QStringLiteral("msiexec"), QStringList{QStringLiteral("/i"), path} + m.arguments);
}

// The row's status after a failed install, with the exit code where the text names one.
QString installFailedText(const InstallMember &m, int exitCode)
{
    // For example, "(code: %1)" with exit code 1603 shows 1603; texts without %1 are returned
    // unchanged.
    return m.installFailed.contains(QLatin1String("%1")) ? m.installFailed.arg(exitCode) : m.installFailed;
}

// Members leave the two trailing fields at their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const QList<InstallMember> &members()
{
    // A static table built once, on first use; its order is the order of installMemberNames.
    // Entries with an empty installFailed all use InstallTest::None, where that field is never
    // read. The two fingerprint pairs write "no" for the other version of the pair, so only one is
    // ever marked installed. ST3 and K3 spell out progress as true in order to reach
    // markerOnError, and Melat turns off progress and leaves consolePrefix empty.
    static const QList<InstallMember> list = {
        {"_downloadAndInstallDotNet8",
         "dotNet8",
         "dotnet-sdk-x64.exe",
         InstallRun::Direct,
         {QStringLiteral("/install"), QStringLiteral("/quiet"), QStringLiteral("/norestart")},
         2000,
         InstallTest::DotNet8,
         {},
         QStringLiteral("در حال دانلود .NET 8..."),
         QStringLiteral("در حال نصب .NET 8..."),
         QStringLiteral(".NET 8 نصب شد"),
         QStringLiteral(".NET 8 نصب شد"),
         kDownloadError,
         QStringLiteral("خطا در نصب (کد: %1)"),
         kError,
         QStringLiteral("خطا در نصب .NET 8: ")},
        {"_downloadAndInstallDotNet8x86",
         "dotNet8x86",
         "dotnet-sdk-x86.exe",
         InstallRun::Direct,
         {QStringLiteral("/install"), QStringLiteral("/quiet"), QStringLiteral("/norestart")},
         2000,
         InstallTest::DotNet8x86,
         {},
         QStringLiteral("در حال دانلود .NET 8 x86..."),
         QStringLiteral("در حال نصب .NET 8 x86..."),
         QStringLiteral(".NET 8 x86 نصب شد"),
         QStringLiteral(".NET 8 x86 نصب شد"),
         kDownloadError,
         QStringLiteral("خطا در نصب (کد: %1)"),
         kError,
         QStringLiteral("خطا در نصب .NET 8 x86: ")},
        {"_downloadAndInstallIranGovCertificates",
         "iranGovCert",
         "CertInstaller.exe",
         InstallRun::Elevated,
         {},
         2000,
         InstallTest::None,
         {{QStringLiteral("IranGovCert"), kInstalled}},
         QStringLiteral("در حال دانلود نصب‌کننده گواهی‌ها..."),
         QStringLiteral("در حال نصب گواهی‌های دولتی ایران..."),
         QStringLiteral("گواهی‌ها با موفقیت نصب شدند"),
         QStringLiteral("گواهی‌های دولتی ایران با موفقیت نصب شدند"),
         QStringLiteral("خطا در دانلود فایل نصب گواهی‌ها"),
         {},
         QStringLiteral("خطا در نصب گواهی‌ها: "),
         QStringLiteral("خطا در نصب گواهی‌ها: ")},
        {"_downloadAndInstallAdobeConfig",
         "adobeConfig",
         "AdobeConfig.exe",
         InstallRun::Elevated,
         {},
         2000,
         InstallTest::None,
         {{QStringLiteral("AdobeConfig"), kInstalled}},
         QStringLiteral("در حال دانلود نصب‌کننده ..."),
         QStringLiteral("در حال نصب ..."),
         QStringLiteral("با موفقیت نصب شد"),
         QStringLiteral("با موفقیت نصب شد"),
         QStringLiteral("خطا در دانلود فایل نصب"),
         {},
         QStringLiteral("خطا در نصب : "),
         QStringLiteral("خطا در نصب : ")},
        {"_downloadAndInstallSilverlight",
         "silverlight",
         "Silverlight_x64.exe",
         InstallRun::Shell,
         {QStringLiteral("/q")},
         2000,
         InstallTest::ExitZero,
         {{QStringLiteral("Silverlight"), kInstalled}},
         QStringLiteral("در حال دانلود Silverlight..."),
         QStringLiteral("در حال نصب Silverlight..."),
         QStringLiteral("Silverlight با موفقیت نصب شد"),
         QStringLiteral("Silverlight با موفقیت نصب شد"),
         QStringLiteral("خطا در دانلود Silverlight"),
         QStringLiteral("خطا در نصب Silverlight"),
         QStringLiteral("خطا در نصب: "),
         QStringLiteral("خطا در دانلود و نصب Silverlight: ")},
        {"_downloadAndInstallFingerprintV1",
         "fingerprintV1",
         "FingerPrintMiddlewareSetup.exe",
         InstallRun::Interactive,
         {},
         1000,
         InstallTest::None,
         {{QStringLiteral("FingerprintV1"), kInstalled}, {QStringLiteral("FingerprintV2"), kNo}},
         QStringLiteral("در حال دانلود FingerPrint Middleware..."),
         kWaitForUser,
         kDone,
         QStringLiteral("FingerPrint Middleware V1 نصب شد"),
         kDownloadError,
         {},
         kError,
         QStringLiteral("خطا در نصب Fingerprint V1: ")},
        {"_downloadAndInstallFingerprintV2",
         "fingerprintV2",
         "FingerPrintMiddleware_Setup_V2.exe",
         InstallRun::Interactive,
         {},
         1000,
         InstallTest::None,
         {{QStringLiteral("FingerprintV1"), kNo}, {QStringLiteral("FingerprintV2"), kInstalled}},
         QStringLiteral("در حال دانلود FingerPrint Middleware V2..."),
         kWaitForUser,
         kDone,
         QStringLiteral("FingerPrint Middleware V2 نصب شد"),
         kDownloadError,
         {},
         kError,
         QStringLiteral("خطا در نصب Fingerprint V2: ")},
        {"_downloadAndInstallFutronicDriver",
         "futronicDriver",
         "FutronicDriver.exe",
         InstallRun::Interactive,
         {},
         1000,
         InstallTest::None,
         {{QStringLiteral("FutronicDriver"), kInstalled}},
         QStringLiteral("در حال دانلود Futronic Driver..."),
         kWaitForUser,
         kDone,
         QStringLiteral("Futronic Driver نصب شد"),
         kDownloadError,
         {},
         kError,
         QStringLiteral("خطا در نصب Futronic Driver: ")},
        {"_downloadAndInstallSupFingerprintV1",
         "supFingerprintV1",
         "Sup_Fingerprint_Driver_v2.1.0.exe",
         InstallRun::Interactive,
         {},
         1000,
         InstallTest::None,
         {{QStringLiteral("SupFingerprintV1"), kInstalled}, {QStringLiteral("SupFingerprintV2"), kNo}},
         QStringLiteral("در حال دانلود Suprema Driver V2.1.0..."),
         kWaitForUser,
         kDone,
         QStringLiteral("Suprema Driver V2.1.0 نصب شد"),
         kDownloadError,
         {},
         kError,
         QStringLiteral("خطا در نصب Suprema V2.1.0: ")},
        {"_downloadAndInstallSupFingerprintV2",
         "supFingerprintV2",
         "Sup_Fingerprint_Driver_v2.2.1.exe",
         InstallRun::Interactive,
         {},
         1000,
         InstallTest::None,
         {{QStringLiteral("SupFingerprintV1"), kNo}, {QStringLiteral("SupFingerprintV2"), kInstalled}},
         QStringLiteral("در حال دانلود Suprema Driver V2.2.1..."),
         kWaitForUser,
         kDone,
         QStringLiteral("Suprema Driver V2.2.1 نصب شد"),
         kDownloadError,
         {},
         kError,
         QStringLiteral("خطا در نصب Suprema V2.2.1: ")},
        {"_downloadAndInstallSafeNet",
         "safeNet",
         "GlobalSign_SAC_x64_10.3.msi",
         InstallRun::Msiexec,
         {QStringLiteral("/quiet"), QStringLiteral("/norestart")},
         3000,
         InstallTest::ExitZero,
         {{QStringLiteral("SafeNet"), kInstalled}},
         QStringLiteral("در حال دانلود SafeNet iKey4000..."),
         QStringLiteral("در حال نصب SafeNet iKey4000..."),
         QStringLiteral("SafeNet iKey4000 با موفقیت نصب شد"),
         QStringLiteral("SafeNet iKey4000 نصب شد"),
         kDownloadError,
         QStringLiteral("خطا در نصب"),
         QStringLiteral("خطا در نصب: "),
         QStringLiteral("خطا در دانلود و نصب SafeNet: ")},
        {"_downloadAndInstallSsarMiddleware",
         "ssarMiddleware",
         "SSARMiddleware.exe",
         InstallRun::Interactive,
         {},
         2000,
         InstallTest::None,
         {{QStringLiteral("SsarMiddleware"), kInstalled}},
         QStringLiteral("در حال دانلود میان‌افزار کاتب..."),
         kWaitForUser,
         QStringLiteral("میان‌افزار کاتب با موفقیت نصب شد"),
         QStringLiteral("میان‌افزار کاتب با موفقیت نصب شد"),
         QStringLiteral("خطا در دانلود میان‌افزار کاتب"),
         {},
         QStringLiteral("خطا در نصب: "),
         QStringLiteral("خطا در دانلود و نصب میان‌افزار کاتب: ")},
        {"_downloadAndInstallST3",
         "st3",
         "ST3.exe",
         InstallRun::Interactive,
         {},
         1000,
         InstallTest::None,
         {{QStringLiteral("ST3"), kInstalled}},
         QStringLiteral("در حال دانلود ST3..."),
         kWaitForUser,
         kDone,
         QStringLiteral("ST3 نصب شد"),
         kDownloadError,
         {},
         kError,
         QStringLiteral("خطا در نصب ST3: "),
         true,
         QStringLiteral("ST3")},
        {"_downloadAndInstallK3",
         "k3",
         "K3_PKI_Setup.exe",
         InstallRun::Interactive,
         {QStringLiteral("/S")},
         1000,
         InstallTest::None,
         {{QStringLiteral("K3"), kInstalled}},
         QStringLiteral("در حال دانلود K3..."),
         kWaitForUser,
         kDone,
         QStringLiteral("K3 نصب شد"),
         kDownloadError,
         {},
         kError,
         QStringLiteral("خطا در نصب K3: "),
         true,
         QStringLiteral("K3")},
        {"_installMelat",
         "melat",
         "Melat.exe",
         InstallRun::Interactive,
         {},
         0,
         InstallTest::None,
         {{QStringLiteral("Melat"), kInstalled}},
         QStringLiteral("در حال دانلود..."),
         QStringLiteral("در حال اجرا..."),
         QStringLiteral("نصب انجام شد"),
         QStringLiteral("پوز تعویض اسناد بانک ملت نصب شد"),
         kDownloadError,
         {},
         kError,
         {},
         false},
        {"_downloadAndInstallIeMod",
         "ieMod",
         "VelunorIE_Mod.exe",
         InstallRun::Interactive,
         {},
         1000,
         InstallTest::None,
         {{QStringLiteral("IEMod"), kInstalled}},
         QStringLiteral("در حال دانلود فعال‌ساز IE Mode..."),
         kWaitForUser,
         kDone,
         QStringLiteral("فعال‌ساز IE Mode نصب شد"),
         kDownloadError,
         {},
         kError,
         QStringLiteral("خطا در نصب IE Mode: ")},
        {"_downloadAndInstallEPass",
         "ePass",
         "ePass3003.exe",
         InstallRun::Interactive,
         {QStringLiteral("/S")},
         1000,
         InstallTest::None,
         {{QStringLiteral("ePass3003"), kInstalled}},
         QStringLiteral("در حال دانلود ePass3003..."),
         kWaitForUser,
         kDone,
         QStringLiteral("ePass3003 نصب شد"),
         kDownloadError,
         {},
         kError,
         QStringLiteral("خطا در نصب ePass3003: ")},
    };
    return list;
}
#pragma GCC diagnostic pop

const InstallMember &memberOf(const QString &action)
{
    // A linear search by action name. The name must be in the table; the assertion checks this
    // only in debug builds.
    const auto found = std::find_if(members().begin(), members().end(),
                                    [&action](const InstallMember &m) { return action == QLatin1String(m.action); });
    Q_ASSERT(found != members().end());
    return *found;
}
} // namespace

// --- shared steps ----------------------------------------------------------------------

void SoftwareWidgetState::deleteIfPresent(const QString &windowsPath)
{
    // Throws when removal is reported as failed, so an older file can never be mistaken for the
    // new download.
    if (!WindowsEnvironment::removeFile(windowsPath))
        throw SoftwareError(QStringLiteral("Cannot delete ") + windowsPath);
}

QCoro::Task<bool> SoftwareWidgetState::download(QString file, QString windowsPath,
                                                std::function<void(double)> onProgress)
{
    co_return co_await downloadUrl(SOFTWARE_URL() + QLatin1Char('/') + file, windowsPath, std::move(onProgress));
}

QCoro::Task<bool> SoftwareWidgetState::downloadUrl(QString url, QString windowsPath,
                                                   std::function<void(double)> onProgress)
{
    // The old file is deleted first, so a failed download cannot leave a previous file behind to
    // be verified and run.
    deleteIfPresent(windowsPath);
    // What is downloaded here is run or trusted: never fetched over plain http
    // from another machine.
    if (!isTrustedDownloadAddress(url)) {
        qWarning().noquote() << QStringLiteral("Refused to download %1: not https nor a loopback host").arg(url);
        co_return false;
    }
    // Creates the parent folder; section(…, 0, -2) drops the last path part, so "C:\Temp\a.exe"
    // gives "C:\Temp".
    WindowsEnvironment::makeFolder(windowsPath.section(QLatin1Char('\\'), 0, -2));
    QFuture<bool> done = m_services.download(WindowsEnvironment::localPath(windowsPath), url, std::move(onProgress));
    // Cancellation or failure of the download future becomes false, so awaiting it here never
    // throws.
    done = done.onCanceled([] { return false; }).onFailed([] { return false; });
    co_return co_await done;
}

QString SoftwareWidgetState::refusalText(DownloadCheck check, const QString &file, const QString &otherwise)
{
    // Only a refused signature gets its own text naming the file; every other check result uses
    // the caller's text.
    if (check == DownloadCheck::SignatureRefused)
        return QStringLiteral("امضای دیجیتال فایل دریافت‌شده پذیرفته نشد: ")
            + file;
    return otherwise;
}

QCoro::Task<SoftwareWidgetState::DownloadCheck> SoftwareWidgetState::checkBeforeRun(QString file, QString windowsPath)
{
    // The download address is rebuilt and checked again before the file is trusted.
    const QString url = SOFTWARE_URL() + QLatin1Char('/') + file;
    DownloadCheck result = DownloadCheck::Trusted;
    if (!isTrustedDownloadAddress(url)) {
        result = DownloadCheck::UntrustedAddress;
    } else {
        // The signature is verified against the signer that the configuration requires for this
        // file name.
        QFuture<bool> check = Platform::signatureVerifier().verify(windowsPath, SoftwareConfig::installerSigner(file));
        // Cancellation or failure of the verification counts as a refused signature.
        check = check.onCanceled([] { return false; }).onFailed([] { return false; });
        if (!co_await check)
            result = DownloadCheck::SignatureRefused;
    }
    // On any refusal the file is removed, so it cannot be run later.
    if (result != DownloadCheck::Trusted) {
        qWarning().noquote() << QStringLiteral("Refused to run %1: untrusted address or signature").arg(windowsPath);
        WindowsEnvironment::removeFile(windowsPath);
    }
    co_return result;
}

QCoro::Task<SoftwareWidgetState::DownloadCheck> SoftwareWidgetState::downloadChecked(
    QString file, QString windowsPath, std::function<void(double)> onProgress)
{
    // Each awaited result is a named value: GCC 12 mishandles temporaries inside co_await
    // expressions (a double free was seen).
    const bool downloaded = co_await download(file, windowsPath, onProgress);
    // A failed download is reported before any signature check.
    if (!downloaded)
        co_return DownloadCheck::DownloadFailed;
    const DownloadCheck check = co_await checkBeforeRun(file, windowsPath);
    co_return check;
}

// --- the common procedure ------------------------------------------------------------------

QStringList SoftwareWidgetState::installMemberNames()
{
    QStringList names;
    for (const InstallMember &m : members())
        names << QString::fromLatin1(m.action);
    return names;
}

QCoro::Task<bool> SoftwareWidgetState::runInstallMember(QString action)
{
    const InstallMember &m = memberOf(action);
    const QString rowKey = QString::fromLatin1(m.row);
    const QString file = QString::fromLatin1(m.file);
    // The row has a progress bar only if its field spec contains 'P'; otherwise progress values
    // are not stored.
    const bool hasProgress = SoftwareRows::fields(rowKey).contains(QLatin1Char('P'));
    SoftwareRow &row = rowRef(rowKey);
    // A second request while this row is busy returns false without touching the row.
    if (row.busy)
        co_return false;

    // Holding self keeps the state object alive across every await below.
    auto self = shared_from_this();
    row.busy = true;
    if (hasProgress)
        row.progress = 0.0;
    row.status = m.start;
    changedRow();
    try {
        const QString path = WindowsEnvironment::tempFolder() + QLatin1Char('\\') + file;
        std::function<void(double)> onProgress;
        if (m.progress) {
            // Captures the row by reference and is used only during the awaited download. The bar
            // is updated only for rows that have one, but the status text changes on every call.
            onProgress = [this, &row, hasProgress](double p) {
                if (hasProgress)
                    row.progress = p;
                row.status = QStringLiteral("دانلود: ") + percent(p);
                changedRow();
            };
        }
        const DownloadCheck check = co_await downloadChecked(file, path, onProgress);
        if (check != DownloadCheck::Trusted) {
            // The refusal text, or the member's own download-failure text.
            finishRow(row, refusalText(check, file, m.downloadFailed));
            co_return false;
        }
        if (hasProgress)
            row.progress = 1.0;
        row.status = m.running;
        changedRow();

        const CommandRequest request = installRequest(m, path);
        const CommandResult result = co_await runStarted(request);
        // Pauses after the installer returns, before its file is deleted.
        if (m.pauseMs > 0)
            co_await wait(m.pauseMs);
        // Deleting the installer may throw, which sends the run to the catch and marks it as
        // failed.
        deleteIfPresent(path);

        bool passed = true;
        switch (m.test) {
        case InstallTest::None:
            // An elevated run answers when the program has ended, without its exit code.
            if (m.run != InstallRun::Elevated)
                requireExitCode(request, result, installerPassCodes());
            break;
        // An msiexec exit code 3010 means installed, restart needed.
        case InstallTest::ExitZero:
            passed = result.exitCode == 0 || (m.run == InstallRun::Msiexec && result.exitCode == 3010);
            break;
        case InstallTest::DotNet8:
        case InstallTest::DotNet8x86: {
            if (m.test == InstallTest::DotNet8)
                co_await _checkDotNet8();
            else
                co_await _checkDotNet8x86();
            // Besides 0, 1641 and 3010 are accepted as the Windows Installer codes for success
            // with a restart started or required; the row must also be ok after the re-check.
            const bool acceptable = result.exitCode == 0 || result.exitCode == 1641 || result.exitCode == 3010;
            passed = acceptable && row.ok;
            break;
        }
        }
        // On a failed test, the row shows installFailed, with the exit code filled in where the
        // text has %1.
        if (!passed) {
            finishRow(row, installFailedText(m, result.exitCode));
            co_return false;
        }
        // Markers are written in table order; a failure throws into the catch.
        for (const auto &[name, value] : m.markers)
            co_await writeMarker(name, value);
        row.status = m.success;
        // The .NET rows keep the ok value set by their re-check; every other member marks its row
        // ok here.
        if (m.test != InstallTest::DotNet8 && m.test != InstallTest::DotNet8x86)
            row.ok = true;
        row.busy = false;
        changedRow();
        snack(m.snackText);
        co_return true;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        // Nothing is logged for members with an empty consolePrefix, such as Melat.
        if (!m.consolePrefix.isEmpty())
            qWarning().noquote() << m.consolePrefix + error;
        finishRow(row, m.errorPrefix + error);
    }
    // Reached only after the catch, because success, download refusal and a failed test each
    // return earlier; only exceptions write "not_installed".
    if (!m.markerOnError.isEmpty()) {
        try {
            co_await writeMarker(m.markerOnError, QStringLiteral("not_installed"));
        } catch (...) {
            // A failure to write the error marker is only logged; the call still returns false.
            qWarning().noquote() << m.consolePrefix + errorText(std::current_exception());
        }
    }
    co_return false;
}

// Each wrapper forwards its own name, which must match an action in the table.
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallDotNet8()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallDotNet8"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallDotNet8x86()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallDotNet8x86"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallIranGovCertificates()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallIranGovCertificates"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallAdobeConfig()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallAdobeConfig"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallSilverlight()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallSilverlight"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallFingerprintV1()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallFingerprintV1"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallFingerprintV2()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallFingerprintV2"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallFutronicDriver()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallFutronicDriver"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallSupFingerprintV1()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallSupFingerprintV1"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallSupFingerprintV2()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallSupFingerprintV2"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallSafeNet()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallSafeNet"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallSsarMiddleware()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallSsarMiddleware"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallST3()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallST3"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallK3()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallK3"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallIeMod()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallIeMod"));
}
QCoro::Task<bool> SoftwareWidgetState::_downloadAndInstallEPass()
{
    return runInstallMember(QStringLiteral("_downloadAndInstallEPass"));
}

// Melat's wrapper returns no result and discards the bool from runInstallMember.
QCoro::Task<> SoftwareWidgetState::_installMelat() { co_await runInstallMember(QStringLiteral("_installMelat")); }

} // namespace velunor
