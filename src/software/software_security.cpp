// Certificates, security zones and trusted sites of the prerequisites page.

#include <QDebug>

#include <QCoro/QCoroFuture>

#include "platform/command_requests.h"
#include "platform/windows_environment.h"
#include "software/software_config.h"
#include "software/software_widget_state.h"

namespace velunor {

namespace {

using CommandRequests::powershell;
using CommandRequests::psQuote;

// Registry path prefix in PowerShell provider form, ending in a backslash so trustedSiteScript can
// append a host name directly, as in "...\ZoneMap\Domains\localhost".
const QString kDomainsKeyPs = QStringLiteral(
    "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\");

// A failure of an action with the message the user sees after "Exception: ".
class ActionFailure : public SoftwareError {
public:
    explicit ActionFailure(const QString &message)
        : SoftwareError(QStringLiteral("Exception: ") + message)
    {
    }
};

} // namespace

// Loads the file through .NET's X509Certificate2 inside a PowerShell process and reads the
// thumbprint from its output. A non-zero exit code or any exception is logged and gives nullopt.
// An empty output still comes back as an empty string, so the caller must check for emptiness
// itself.
QCoro::Task<std::optional<QString>> SoftwareWidgetState::_getCertificateThumbprint(QString path)
{
    try {
        // The path goes through psQuote instead of being pasted raw into the script, so spaces or
        // quotes in it stay part of one argument.
        const CommandRequest request = powershell(
            QStringLiteral("(New-Object System.Security.Cryptography.X509Certificates.X509Certificate2(")
            + psQuote(path) + QStringLiteral(")).Thumbprint"));
        const CommandResult r = co_await runStarted(request);
        if (r.exitCode != 0) {
            qWarning().noquote() << QStringLiteral("خطا در گرفتن thumbprint: ") + r.errorText();
            co_return std::nullopt;
        }
        // The trim drops the line break PowerShell prints after the value, so "AB12…\r\n" becomes
        // "AB12…" before it is compared or stored.
        const QString thumbprint = r.outputText().trimmed();
        qInfo().noquote() << QStringLiteral("Thumbprint استخراج شده: ") + thumbprint;
        co_return thumbprint;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("خطا در گرفتن Thumbprint: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

// Stores the thumbprint through writeMarker under the certificate's name. It is awaited, so the
// marker is written before _installCertificate moves on to the import.
QCoro::Task<> SoftwareWidgetState::_saveThumbprint(QString name, QString thumbprint)
{
    co_await writeMarker(name, thumbprint);
    qInfo().noquote() << QStringLiteral("ذخیره thumbprint برای ") + name + QStringLiteral(": ") + thumbprint;
}

// Runs download, thumbprint check, saving the thumbprint, import into LocalMachine\Root, removal
// of the temp file and a full re-check, in that order. Any exception ends the sequence and becomes
// a snack message. An out-of-range index does nothing.
QCoro::Task<> SoftwareWidgetState::_installCertificate(int index)
{
    if (index < 0 || index >= m_certificates.size())
        co_return;
    // Keeps this state object alive across every co_await. This requires the object to be owned by
    // a shared_ptr when the coroutine starts.
    auto self = shared_from_this();
    // The row is held by its own pointer, so it stays valid even if m_certificates is replaced
    // while the coroutine waits.
    const CertificateItemPtr item = m_certificates.at(index);
    item->isBusy = true;
    changedRow();
    try {
        // The callback receives a fraction. For example, 0.375 is logged as 38%.
        const bool downloaded = co_await downloadUrl(item->url, item->tempPath, [](double p) {
            qInfo().noquote() << QStringLiteral("پیشرفت دانلود: ") + QString::number(qRound(p * 100.0))
                    + QLatin1Char('%');
        });
        if (!downloaded)
            throw ActionFailure(QStringLiteral("خطا در دانلود گواهی"));
        const std::optional<QString> thumbprint = co_await _getCertificateThumbprint(item->tempPath);
        // Only a real thumbprint is kept and later put into a script.
        if (!thumbprint || thumbprint->isEmpty() || !isUsableThumbprint(*thumbprint))
            throw ActionFailure(QStringLiteral("نتوانستیم thumbprint گواهی را استخراج کنیم"));
        // A root certificate makes Windows trust whatever it signs: only the one
        // this program was built for goes into the store.
        if (thumbprint->compare(SoftwareConfig::certificateThumbprint(item->name), Qt::CaseInsensitive) != 0) {
            qWarning().noquote() << QStringLiteral("Refused certificate %1: thumbprint %2, expected %3")
                                        .arg(item->name, *thumbprint,
                                             SoftwareConfig::certificateThumbprint(item->name));
            WindowsEnvironment::removeFile(item->tempPath);
            throw ActionFailure(QStringLiteral(
                "گواهی دریافت‌شده همان گواهی مورد انتظار نیست و نصب نشد"));
        }
        // The thumbprint is recorded on the row and saved before the import command runs.
        item->thumbprint = *thumbprint;
        co_await _saveThumbprint(item->name, *thumbprint);
        const CommandRequest import = powershell(QStringLiteral("Import-Certificate -FilePath ")
                                                 + psQuote(item->tempPath)
                                                 + QStringLiteral(" -CertStoreLocation Cert:\\LocalMachine\\Root"));
        const CommandResult r = co_await runStarted(import);
        qInfo().noquote() << QStringLiteral("نتیجه نصب: ") + r.outputText();
        qInfo().noquote() << QStringLiteral("خطای نصب: ") + r.errorText();
        if (r.exitCode != 0)
            throw ActionFailure(QStringLiteral("خطا در نصب گواهی: ") + r.errorText());
        co_await wait(2000);
        if (!WindowsEnvironment::removeFile(item->tempPath))
            qWarning().noquote() << QStringLiteral("خطا در حذف فایل موقت: ") + item->tempPath;
        // Re-reading every certificate refreshes the isInstalled flags that
        // _installAllCertificates tests.
        co_await _checkAllCertificates();
        snack(item->name + QStringLiteral(" با موفقیت نصب شد"));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("خطا: ") + error;
        snack(QStringLiteral("خطا در نصب ") + item->name + QStringLiteral(": ") + error);
    }
    // This reset runs after both success and failure, because the catch above swallows every
    // exception.
    item->isBusy = false;
    changedRow();
}

// m_groupCertificates stops a second group run from starting while one is active. Rows are
// installed one after another over a snapshot of the list.
QCoro::Task<> SoftwareWidgetState::_installAllCertificates()
{
    if (m_groupCertificates)
        co_return;
    auto self = shared_from_this();
    m_groupCertificates = true;
    changedRow();
    const QList<CertificateItemPtr> items = m_certificates;
    for (int i = 0; i < items.size(); ++i) {
        // A row is installed only if it is not yet installed and the same object still sits at
        // index i. If a reload during an await shrinks the list from 3 to 2, index 2 is skipped
        // instead of installing whatever is there now.
        if (!items.at(i)->isInstalled && i < m_certificates.size() && m_certificates.at(i) == items.at(i))
            co_await _installCertificate(i);
    }
    m_groupCertificates = false;
    changedRow();
}

// Writes the CurrentLevel value under the HKCU Zones key named by the zone number. For example,
// zone 1 with targetLevel L writes L to "...\Zones\1".
QCoro::Task<> SoftwareWidgetState::_configureSecurityZone(int index)
{
    if (index < 0 || index >= m_securityZones.size())
        co_return;
    auto self = shared_from_this();
    const SecurityZoneItemPtr item = m_securityZones.at(index);
    item->isBusy = true;
    changedRow();
    try {
        const CommandRequest request = powershell(
            QStringLiteral("Set-ItemProperty -Path ")
            + psQuote(QStringLiteral("HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\")
                      + QString::number(item->zone))
            + QStringLiteral(" -Name \"CurrentLevel\" -Value ") + QString::number(item->targetLevel));
        const CommandResult r = co_await runStarted(request);
        if (r.exitCode != 0)
            throw ActionFailure(QStringLiteral("خطا در تنظیم: ") + r.errorText());
        // The re-check refreshes isConfigured, which _configureAllSecurityZones uses to skip rows.
        co_await _checkAllSecurityZones();
        snack(item->name + QStringLiteral(" با موفقیت تنظیم شد"));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("خطا: ") + errorText(std::current_exception());
        snack(QStringLiteral("خطا در تنظیم ") + item->name);
    }
    item->isBusy = false;
    changedRow();
}

// Follows the same guard, snapshot and identity check as _installAllCertificates, using
// m_groupZones.
QCoro::Task<> SoftwareWidgetState::_configureAllSecurityZones()
{
    if (m_groupZones)
        co_return;
    auto self = shared_from_this();
    m_groupZones = true;
    changedRow();
    const QList<SecurityZoneItemPtr> items = m_securityZones;
    for (int i = 0; i < items.size(); ++i) {
        if (!items.at(i)->isConfigured && i < m_securityZones.size() && m_securityZones.at(i) == items.at(i))
            co_await _configureSecurityZone(i);
    }
    m_groupZones = false;
    changedRow();
}

// Builds a PowerShell script that writes a DWORD value of 2, named after the scheme, under the
// host's Domains key. A leading "*." is stripped, so "*.example.com" writes to
// "Domains\example.com", while "portal.example.com" keeps its full name. A host without a dot
// leaves $regPath null, nothing is written, and the script still exits normally.
QString SoftwareWidgetState::trustedSiteScript(const QString &host, const QString &scheme)
{
    // -Force creates a missing key and overwrites an existing value, so running the script again
    // gives the same result.
    const QString write = QStringLiteral(
        "if (-not (Test-Path $regPath)) { New-Item -Path $regPath -Force | Out-Null }; "
        "New-ItemProperty -Path $regPath -Name $protocol -Value 2 -PropertyType DWord -Force | Out-Null");
    // localhost has no dot, so the generic script would skip it; it gets its own key written
    // directly.
    if (host == QLatin1String("localhost")) {
        return QStringLiteral("$protocol = ") + psQuote(scheme) + QStringLiteral("; $regPath = ")
            + psQuote(kDomainsKeyPs + QStringLiteral("localhost")) + QStringLiteral("; ") + write;
    }
    return QStringLiteral("$domain = ") + psQuote(host) + QStringLiteral("; $protocol = ") + psQuote(scheme)
        + QStringLiteral("; $regPath = $null; if ($domain -like \"*.*\") { $parts = $domain.Split(\".\"); "
                         "if ($parts[0] -eq \"*\") { $regPath = ")
        + psQuote(kDomainsKeyPs)
        + QStringLiteral(" + ($parts[1..($parts.Length - 1)] -join \".\") } else { $regPath = ")
        + psQuote(kDomainsKeyPs) + QStringLiteral(" + $domain } }; if ($regPath) { ") + write + QStringLiteral(" }");
}

// Only logs a failure, with no snack and no re-check. The isAdded flags are refreshed by
// _addAllTrustedSites after its loop.
QCoro::Task<> SoftwareWidgetState::_addTrustedSite(int index)
{
    if (index < 0 || index >= m_trustedSites.size())
        co_return;
    auto self = shared_from_this();
    const TrustedSiteItemPtr item = m_trustedSites.at(index);
    item->isBusy = true;
    changedRow();
    try {
        const CommandRequest request = powershell(trustedSiteScript(item->host, item->scheme));
        const CommandResult r = co_await runStarted(request);
        qInfo().noquote() << QStringLiteral("نتیجه اضافه کردن ") + item->scheme + QStringLiteral("://") + item->host
                + QStringLiteral(": ") + r.outputText();
        qInfo().noquote() << QStringLiteral("خطا: ") + r.errorText();
        if (r.exitCode != 0)
            throw SoftwareError(QStringLiteral("Exception: خطا در اضافه کردن: ") + r.errorText());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("خطا: ") + errorText(std::current_exception());
    }
    item->isBusy = false;
    changedRow();
}

QCoro::Task<> SoftwareWidgetState::_addAllTrustedSites()
{
    if (m_groupSites)
        co_return;
    auto self = shared_from_this();
    m_groupSites = true;
    changedRow();
    const QList<TrustedSiteItemPtr> items = m_trustedSites;
    for (int i = 0; i < items.size(); ++i) {
        // The same stale-row test as for certificates, using isAdded.
        if (!items.at(i)->isAdded && i < m_trustedSites.size() && m_trustedSites.at(i) == items.at(i))
            co_await _addTrustedSite(i);
    }
    // One second passes before _checkAllTrustedSites re-reads the registry for every site.
    co_await wait(1000);
    co_await _checkAllTrustedSites();
    m_groupSites = false;
    snack(QStringLiteral("همه Trusted Sites اضافه شدند"));
    changedRow();
}

} // namespace velunor
