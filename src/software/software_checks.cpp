// The prerequisite tests of the workstation-setup page and their helpers.

#include <QDebug>
#include <QRegularExpression>

#include <QCoro/QCoroFuture>

#include "core/public.h"
#include "platform/command_requests.h"
#include "platform/windows_environment.h"
#include "software/software_config.h"
#include "software/software_widget_state.h"

namespace velunor {

namespace {

using CommandRequests::direct;
using CommandRequests::powershell;
using CommandRequests::psQuote;
using CommandRequests::shell;

// Marker values that mark a row as done: installs compare against kInstalled, fixes against
// kFixed.
const QString kInstalled = QStringLiteral("installed");
const QString kFixed = QStringLiteral("fixed");
// The two uninstall registry views that searchUninstall queries: the 32-bit view always, the
// native view only when asked.
const QString kUninstall32 = QStringLiteral(
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kUninstallNative = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
// PowerShell registry-drive forms of the zones and domains keys; a zone number or host name is
// appended to them.
const QString kZonesKeyPs = QStringLiteral(
    "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\");
const QString kDomainsKeyPs = QStringLiteral(
    "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\");
// The zones key for zone 2 in reg.exe form, read value by value in the CPMS check.
const QString kTrustedZoneKey = QStringLiteral(
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2");
// Checked through WindowsEnvironment::exists, so off Windows it resolves under the simulated C:
// drive.
const QString kDastineExe = QStringLiteral("C:\\Program Files (x86)\\PKI\\Dastine\\dastine.exe");

// A registry number written as hexadecimal, with or without its first "0x".
std::optional<qint64> hexValue(std::optional<QString> text)
{
    // An absent value gives no number.
    if (!text)
        return std::nullopt;
    QString t = *text;
    // Removes the first "0x" found anywhere, then parses base 16: "0x2" gives 2, "0x00000001"
    // gives 1, and a bare "10" gives 16.
    const int at = t.indexOf(QLatin1String("0x"));
    if (at >= 0)
        t.remove(at, 2);
    bool ok = false;
    const qint64 n = t.trimmed().toLongLong(&ok, 16);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Keeps only ASCII digits and dots, so "v1.2.3 (beta)" gives "1.2.3" and text without digits gives
// an empty string.
QString digitsAndDots(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            out.append(c);
    }
    return out;
}

void console(const QString &prefix, const QString &error) { qWarning().noquote() << prefix + error; }

QString systemDrive()
{
    // Falls back to "C:" when SystemDrive is empty or unset.
    const QString drive = WindowsEnvironment::value(QStringLiteral("SystemDrive"));
    return drive.isEmpty() ? QStringLiteral("C:") : drive;
}

} // namespace

// --- helpers ------------------------------------------------------------------------

bool SoftwareWidgetState::isUsableThumbprint(const QString &thumbprint)
{
    // Exactly 40 hexadecimal digits and nothing else; _isCertificateInstalled runs this test
    // before a thumbprint is put into its PowerShell script.
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{40}")));
    return hex.match(thumbprint).hasMatch();
}

std::optional<qint64> SoftwareWidgetState::parseInteger(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    qint64 n = 0;
    // A 0x or 0X prefix means hexadecimal, anything else decimal: "0x10" gives 16, " 42 " gives
    // 42, and "4a" gives no value.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = t.mid(2).toLongLong(&ok, 16);
    else
        n = t.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Answers -1, 0 or 1 by comparing dot-separated parts as numbers from the left.
int SoftwareWidgetState::compareVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    // A missing or non-numeric part counts as 0, so "1.2" equals "1.2.0" and "1.x" equals "1.0".
    const auto number = [](const QStringList &parts, qsizetype i) -> qint64 {
        if (i >= parts.size())
            return 0;
        bool ok = false;
        const qint64 n = parts.at(i).toLongLong(&ok, 10);
        return ok ? n : 0;
    };
    // Runs over the longer list: "1.10" against "1.9" gives 1 because 10 > 9, and the first
    // unequal part settles the answer.
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qint64 x = number(pa, i);
        const qint64 y = number(pb, i);
        if (x < y)
            return -1;
        if (x > y)
            return 1;
    }
    return 0;
}

QCoro::Task<std::optional<QString>> SoftwareWidgetState::_readRegValue(QString key, QString valueName)
{
    const CommandRequest rRequest = direct(QStringLiteral("reg"),
                                           {QStringLiteral("query"), key, QStringLiteral("/v"), valueName});
    // Uses run and checks started itself: a query that did not start or exited non-zero gives no
    // value rather than an error.
    const CommandResult r = co_await run(rRequest);
    if (!r.started || r.exitCode != 0)
        co_return std::nullopt;
    // reg prints a value as name, type and data separated by runs of two or more spaces; the data
    // is the last column, so "Install    REG_DWORD    0x1" gives "0x1".
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    for (const QString &rawLine : r.outputText().split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (!line.startsWith(valueName))
            continue;
        const QStringList parts = line.split(gap);
        if (parts.size() >= 3)
            co_return parts.last().trimmed();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SoftwareWidgetState::_fetchDastineServerVersion()
{
    TextReply reply;
    // A fetch that throws, a status other than 200, or a body with no digits all give no version;
    // _checkDastine then marks the version check as failed.
    try {
        reply = co_await m_services.fetchText(SOFTWARE_URL() + QStringLiteral("/dastine_version.txt"),
                                              DastineVersionTimeoutMs);
    } catch (...) {
        co_return std::nullopt;
    }
    if (reply.status != 200)
        co_return std::nullopt;
    const QString version = digitsAndDots(QString::fromUtf8(reply.body).trimmed());
    if (version.isEmpty())
        co_return std::nullopt;
    co_return version;
}

QCoro::Task<bool> SoftwareWidgetState::_isTrustedSiteAdded(QString host, QString scheme)
{
    try {
        QString name = host;
        // A wildcard host "*.example.org" is looked up under its base name, and only when that
        // name's domain key exists; without the key the site counts as not added.
        if (host.startsWith(QLatin1String("*."))) {
            name = host.mid(2);
            const CommandRequest existsRequest = powershell(QStringLiteral("Test-Path ")
                                                            + psQuote(kDomainsKeyPs + name));
            const CommandResult exists = co_await runStarted(existsRequest);
            if (exists.outputText().trimmed().toLower() != QLatin1String("true"))
                co_return false;
        }
        const CommandRequest rRequest = powershell(
            QStringLiteral("Get-ItemProperty -Path ") + psQuote(kDomainsKeyPs + name) + QStringLiteral(" -Name ")
            + psQuote(scheme) + QStringLiteral(" -ErrorAction SilentlyContinue | Select-Object -ExpandProperty ")
            + psQuote(scheme));
        const CommandResult r = co_await runStarted(rRequest);
        // Added only when the scheme's value under the domain key prints exactly "2"; an exception
        // while running PowerShell is logged and counts as not added.
        co_return r.exitCode == 0 && r.outputText().trimmed() == QLatin1String("2");
    } catch (...) {
        console(QStringLiteral("خطا در چک کردن Trusted Site: "), errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<std::optional<int>> SoftwareWidgetState::_getSecurityZoneLevel(int zone)
{
    try {
        const CommandRequest rRequest = powershell(
            QStringLiteral("Get-ItemProperty -Path ") + psQuote(kZonesKeyPs + QString::number(zone))
            + QStringLiteral(
                " -Name \"CurrentLevel\" -ErrorAction SilentlyContinue | Select-Object -ExpandProperty CurrentLevel"));
        const CommandResult r = co_await runStarted(rRequest);
        const QString out = r.outputText().trimmed();
        if (r.exitCode != 0 || out.isEmpty())
            co_return std::nullopt;
        const auto n = parseInteger(out);
        // A number outside int's range gives no level instead of being cut down to fit.
        if (!n || *n < INT_MIN || *n > INT_MAX)
            co_return std::nullopt;
        co_return int(*n);
    } catch (...) {
        console(QStringLiteral("خطا در گرفتن سطح امنیتی: "), errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> SoftwareWidgetState::_isCertificateInstalled(QString thumbprint)
{
    // Only a real thumbprint reaches the script; anything else counts as absent.
    if (!isUsableThumbprint(thumbprint))
        co_return false;
    try {
        const CommandRequest rRequest = powershell(
            QStringLiteral("Get-ChildItem -Path Cert:\\LocalMachine\\Root | Where-Object {$_.Thumbprint -eq ")
            + psQuote(thumbprint) + QStringLiteral("}"));
        const CommandResult r = co_await runStarted(rRequest);
        // Any printed output means a certificate with that thumbprint is in the local machine's
        // root store.
        co_return !r.outputText().trimmed().isEmpty();
    } catch (...) {
        console(QStringLiteral("خطا در چک کردن گواهی: "), errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> SoftwareWidgetState::searchUninstall(QString word, QString needle, bool bothViews)
{
    // Each view is searched with reg query /s /f for the word; the first whose output contains the
    // needle, case-sensitively, answers true, and a failed query moves on to the next view.
    QStringList views{kUninstall32};
    if (bothViews)
        views << kUninstallNative;
    for (const QString &view : views) {
        const CommandRequest rRequest = direct(
            QStringLiteral("reg"), {QStringLiteral("query"), view, QStringLiteral("/s"), QStringLiteral("/f"), word});
        const CommandResult r = co_await runStarted(rRequest);
        if (r.exitCode == 0 && r.outputText().contains(needle, Qt::CaseSensitive))
            co_return true;
    }
    co_return false;
}

// --- families ------------------------------------------------------------------------

QCoro::Task<> SoftwareWidgetState::checkByMarker(QString rowKey, QString markerName, QString expected)
{
    // Only the stored marker decides; an absent marker compares unequal, so the row is not ok.
    rowRef(rowKey).ok = marker(markerName) == expected;
    co_return;
}

QCoro::Task<> SoftwareWidgetState::checkFolderSet(QString rowKey, QString folder, QStringList entries,
                                                  QString markerName, QString errorPrefix)
{
    try {
        // The folder sits at the system drive's root, e.g. "C:\<folder>"; the row passes only when
        // the folder and every listed entry in it exist.
        const QString base = systemDrive() + QLatin1Char('\\') + folder;
        bool all = WindowsEnvironment::isDirectory(base);
        for (const QString &entry : entries)
            all = all && WindowsEnvironment::exists(base + QLatin1Char('\\') + entry);
        rowRef(rowKey).ok = all;
        // The marker is written only on success; a failing check leaves an existing marker as it
        // was.
        if (all)
            co_await writeMarker(markerName, kInstalled);
    } catch (...) {
        rowRef(rowKey).ok = false;
        console(errorPrefix, errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::checkRegistryData(QString rowKey, QString key, QString valueName, QString needle,
                                                     QString markerName, QString markerValue, QString errorPrefix)
{
    SoftwareRow &row = rowRef(rowKey);
    try {
        const CommandRequest request = direct(QStringLiteral("reg"),
                                              {QStringLiteral("query"), key, QStringLiteral("/v"), valueName});
        const CommandResult r = co_await runStarted(request);
        // Passes when reg exits 0 and its output contains the needle, e.g. "0x1" for an Install
        // value of 1.
        row.ok = r.exitCode == 0 && r.outputText().contains(needle);
        if (row.ok)
            co_await writeMarker(markerName, markerValue);
    } catch (...) {
        row.ok = false;
        console(errorPrefix, errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::checkUninstalled(QString rowKey, QString word, QString markerName,
                                                    QString errorPrefix)
{
    try {
        // The word is its own needle, so the row passes when it appears in the output of either
        // view.
        const bool found = co_await searchUninstall(word, word, true);
        rowRef(rowKey).ok = found;
        if (found)
            co_await writeMarker(markerName, kInstalled);
    } catch (...) {
        rowRef(rowKey).ok = false;
        console(errorPrefix, errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::checkPair(QString word, QString needle, QString markerV1, QString markerV2,
                                             QString rowV1, QString rowV2, QString errorPrefix)
{
    try {
        // One uninstall entry stands for both versions, so the markers choose the row: V2's marker
        // wins, then V1's; with neither marker both rows pass, and with no entry both fail.
        const bool found = co_await searchUninstall(word, needle, true);
        if (!found) {
            rowRef(rowV1).ok = false;
            rowRef(rowV2).ok = false;
        } else if (marker(markerV2) == kInstalled) {
            // The marker names the version; the other row is not installed, even
            // when an earlier run or action had set it.
            rowRef(rowV2).ok = true;
            rowRef(rowV1).ok = false;
        } else if (marker(markerV1) == kInstalled) {
            rowRef(rowV1).ok = true;
            rowRef(rowV2).ok = false;
        } else {
            rowRef(rowV1).ok = true;
            rowRef(rowV2).ok = true;
        }
    } catch (...) {
        rowRef(rowV1).ok = false;
        rowRef(rowV2).ok = false;
        console(errorPrefix, errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::checkDotNet8Arch(QString arch)
{
    const bool x86 = arch == QLatin1String("x86");
    const QString rowKey = x86 ? QStringLiteral("dotNet8x86") : QStringLiteral("dotNet8");
    try {
        // Looks for an 8.x version under the shared runtime and SDK keys for the given
        // architecture, in the 32-bit view first and then the native view.
        const QStringList keys = {
            QStringLiteral(
                "HKLM\\SOFTWARE\\WOW6432Node\\dotnet\\Setup\\InstalledVersions\\%1\\sharedfx\\Microsoft.NETCore.App")
                .arg(arch),
            QStringLiteral("HKLM\\SOFTWARE\\dotnet\\Setup\\InstalledVersions\\%1\\sharedfx\\Microsoft.NETCore.App")
                .arg(arch),
            QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\dotnet\\Setup\\InstalledVersions\\%1\\sdk").arg(arch),
            QStringLiteral("HKLM\\SOFTWARE\\dotnet\\Setup\\InstalledVersions\\%1\\sdk").arg(arch),
        };
        // Multiline, so any line of reg's output that starts with a version such as "8.0.11"
        // matches, whatever lines come before it.
        static const QRegularExpression version8(QStringLiteral("^\\s*8\\.\\d+\\.\\d+"),
                                                 QRegularExpression::MultilineOption);
        for (const QString &key : keys) {
            const CommandRequest rRequest = direct(QStringLiteral("reg"), {QStringLiteral("query"), key});
            const CommandResult r = co_await runStarted(rRequest);
            // The first key with a match settles the row; a missing key makes reg exit non-zero
            // and the next key is tried.
            if (r.exitCode == 0 && version8.match(r.outputText()).hasMatch()) {
                rowRef(rowKey).ok = true;
                co_return;
            }
        }
        // Without a registry match, asks the dotnet host under the architecture's Program Files
        // folder (the usual path when the variable is empty); the row passes only when
        // --list-runtimes lists a Microsoft.NETCore.App 8 runtime.
        QString programFiles = WindowsEnvironment::value(x86 ? QStringLiteral("ProgramFiles(x86)")
                                                             : QStringLiteral("ProgramFiles"));
        if (programFiles.isEmpty())
            programFiles = x86 ? QStringLiteral("C:\\Program Files (x86)") : QStringLiteral("C:\\Program Files");
        const QString host = programFiles + QStringLiteral("\\dotnet\\dotnet.exe");
        bool passed = false;
        if (WindowsEnvironment::isFile(host)) {
            static const QRegularExpression runtime8(QStringLiteral("Microsoft\\.NETCore\\.App 8\\."));
            const CommandRequest rRequest = direct(host, {QStringLiteral("--list-runtimes")});
            const CommandResult r = co_await runStarted(rRequest);
            passed = r.exitCode == 0 && runtime8.match(r.outputText()).hasMatch();
        }
        rowRef(rowKey).ok = passed;
    } catch (...) {
        rowRef(rowKey).ok = false;
        console(x86 ? QStringLiteral("خطا در بررسی .NET 8 x86: ") : QStringLiteral("خطا در بررسی .NET 8: "),
                errorText(std::current_exception()));
    }
}

// --- the tests ------------------------------------------------------------------------

QCoro::Task<> SoftwareWidgetState::_checkVcRedist()
{
    SoftwareRow &row = rowRef(QStringLiteral("vcRedist"));
    try {
        // A stored marker skips the registry queries altogether.
        if (marker(QStringLiteral("VcRedist")) == kInstalled) {
            row.ok = true;
            co_return;
        }
        // Every year's key must exist: the first missing one fails the row at once, and the marker
        // is written only after all four answer.
        for (const QString &year :
             {QStringLiteral("2008"), QStringLiteral("2010"), QStringLiteral("2012"), QStringLiteral("2013")}) {
            const CommandRequest rRequest = direct(
                QStringLiteral("reg"),
                {QStringLiteral("query"),
                 QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\") + year
                     + QStringLiteral("\\VC\\Runtimes\\x64"),
                 QStringLiteral("/v"), QStringLiteral("Installed")});
            const CommandResult r = co_await runStarted(rRequest);
            if (r.exitCode != 0) {
                row.ok = false;
                co_return;
            }
        }
        row.ok = true;
        co_await writeMarker(QStringLiteral("VcRedist"), kInstalled);
    } catch (...) {
        row.ok = false;
        console(QStringLiteral("خطا در بررسی VC++ Redistributable: "), errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_checkDotNet()
{
    // Passes when the Install value's line contains "0x1", recording the marker as kInstalled.
    return checkRegistryData(QStringLiteral("dotNet35"),
                             QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5"),
                             QStringLiteral("Install"), QStringLiteral("0x1"), QStringLiteral("DotNet35"), kInstalled,
                             QStringLiteral("خطا در بررسی .NET Framework 3.5: "));
}

// Both .NET 8 tests share checkDotNet8Arch; the architecture chooses the row key, the registry
// paths and the Program Files folder.
QCoro::Task<> SoftwareWidgetState::_checkDotNet8() { return checkDotNet8Arch(QStringLiteral("x64")); }

QCoro::Task<> SoftwareWidgetState::_checkDotNet8x86() { return checkDotNet8Arch(QStringLiteral("x86")); }

QCoro::Task<> SoftwareWidgetState::_checkIeMod()
{
    return checkByMarker(QStringLiteral("ieMod"), QStringLiteral("IEMod"), kInstalled);
}

QCoro::Task<> SoftwareWidgetState::_checkAllCertificates()
{
    // The loop runs over a copy of the list, so changes to m_certificates while it awaits do not
    // disturb it; the items themselves are shared.
    const QList<CertificateItemPtr> items = m_certificates;
    for (const CertificateItemPtr &item : items) {
        // An item with no thumbprint, or an empty one, counts as not installed without running
        // PowerShell.
        if (item->thumbprint && !item->thumbprint->isEmpty())
            item->isInstalled = co_await _isCertificateInstalled(*item->thumbprint);
        else
            item->isInstalled = false;
    }
}

QCoro::Task<> SoftwareWidgetState::_checkAllSecurityZones()
{
    const QList<SecurityZoneItemPtr> items = m_securityZones;
    for (const SecurityZoneItemPtr &item : items) {
        item->currentLevel = co_await _getSecurityZoneLevel(item->zone);
        // Configured only when a level was read and equals the target; an unreadable zone stays
        // unconfigured.
        item->isConfigured = item->currentLevel && *item->currentLevel == item->targetLevel;
    }
}

QCoro::Task<> SoftwareWidgetState::_checkHttpsVerification()
{
    try {
        const CommandRequest rRequest = powershell(
            QStringLiteral("Get-ItemProperty -Path ") + psQuote(kZonesKeyPs + QStringLiteral("2"))
            + QStringLiteral(" -Name \"Flags\" -ErrorAction SilentlyContinue | Select-Object -ExpandProperty Flags"));
        const CommandResult r = co_await runStarted(rRequest);
        const QString out = r.outputText().trimmed();
        // When Flags cannot be read, or PowerShell throws, the row keeps the value it already had.
        if (r.exitCode != 0 || out.isEmpty())
            co_return;
        const auto flags = parseInteger(out);
        // Passes when the lowest bit of Flags is set: "67" passes, "66" does not.
        rowRef(QStringLiteral("httpsVerification")).ok = flags && (*flags & 1) != 0;
    } catch (...) {
        console(QStringLiteral("خطا در چک کردن HTTPS Verification: "), errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_checkAllTrustedSites()
{
    const QList<TrustedSiteItemPtr> items = m_trustedSites;
    // Sites are checked one after another, each awaiting its own PowerShell runs.
    for (const TrustedSiteItemPtr &item : items)
        item->isAdded = co_await _isTrustedSiteAdded(item->host, item->scheme);
}

QCoro::Task<> SoftwareWidgetState::_checkAdobeConfig()
{
    return checkByMarker(QStringLiteral("adobeConfig"), QStringLiteral("AdobeConfig"), kInstalled);
}

QCoro::Task<> SoftwareWidgetState::_checkIranGovCertificates()
{
    return checkByMarker(QStringLiteral("iranGovCert"), QStringLiteral("IranGovCert"), kInstalled);
}

QCoro::Task<> SoftwareWidgetState::_checkSilverlight()
{
    SoftwareRow &row = rowRef(QStringLiteral("silverlight"));
    try {
        const CommandRequest rRequest = direct(QStringLiteral("reg"),
                                               {QStringLiteral("query"),
                                                QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Silverlight"),
                                                QStringLiteral("/v"), QStringLiteral("Version")});
        const CommandResult r = co_await runStarted(rRequest);
        // Either the registry value or, failing that, the program's folder under ProgramFiles
        // counts as installed.
        bool found = r.exitCode == 0;
        const QString programFiles = WindowsEnvironment::value(QStringLiteral("ProgramFiles"));
        if (!found && !programFiles.isEmpty())
            found = WindowsEnvironment::isDirectory(programFiles + QStringLiteral("\\Microsoft Silverlight"));
        row.ok = found;
        if (found)
            co_await writeMarker(QStringLiteral("Silverlight"), kInstalled);
    } catch (...) {
        row.ok = false;
        console(QStringLiteral("خطا در بررسی نصب Silverlight: "), errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_checkDastine()
{
    SoftwareRow &row = rowRef(QStringLiteral("dastine"));
    try {
        // Without the executable the row fails and the stored version is cleared, so after a later
        // install the version is read from the file again.
        if (!WindowsEnvironment::exists(kDastineExe)) {
            row.ok = false;
            m_dastineUpdateAvailable = false;
            m_dastineInstalledVersion.clear();
            co_await writeMarker(QStringLiteral("DastineVersion"), QString());
            co_return;
        }
        row.ok = true;
        const std::optional<QString> saved = marker(QStringLiteral("DastineVersion"));
        // A stored non-empty version is used instead of reading the file's version.
        const bool fromMarker = saved && !saved->isEmpty();
        QString installed;
        if (fromMarker) {
            installed = *saved;
        } else {
            const CommandRequest rRequest = shell(
                QStringLiteral("powershell"),
                {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                 QStringLiteral("(Get-Item '") + kDastineExe + QStringLiteral("').VersionInfo.FileVersion")});
            const CommandResult r = co_await runStarted(rRequest);
            QString text = r.outputText().trimmed();
            text.replace(QLatin1Char(','), QLatin1Char('.'));
            installed = digitsAndDots(text);
        }
        m_dastineInstalledVersion = installed;

        const std::optional<QString> server = co_await _fetchDastineServerVersion();
        // A failed fetch leaves the row ok but marks the version check as failed and offers no
        // update.
        if (!server) {
            m_dastineServerVersion.clear();
            m_dastineUpdateAvailable = false;
            m_dastineVersionCheckFailed = true;
            co_return;
        }
        m_dastineServerVersion = *server;
        m_dastineVersionCheckFailed = false;
        // No installed version means no update; a version from the marker differs by exact text,
        // so "2.1" against "2.1.0" is an update; a version read from the file compares by number,
        // so "2.1.0" against "2.1" is none while "2.0.9" against "2.1" is one.
        if (installed.isEmpty())
            m_dastineUpdateAvailable = false;
        else if (fromMarker)
            m_dastineUpdateAvailable = installed != *server;
        else
            m_dastineUpdateAvailable = compareVersions(installed, *server) == -1;
    } catch (...) {
        row.ok = false;
        m_dastineUpdateAvailable = false;
        console(QStringLiteral("خطا در بررسی نصب Dastine: "), errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_checkFingerprint()
{
    // The search term and the needle differ: entries are found by the first word, and the row
    // passes only when the second appears in reg's output.
    return checkPair(QStringLiteral("FingerPrintToolbox"), QStringLiteral("FingerPrint"),
                     QStringLiteral("FingerprintV1"), QStringLiteral("FingerprintV2"), QStringLiteral("fingerprintV1"),
                     QStringLiteral("fingerprintV2"), QStringLiteral("خطا در بررسی نصب Fingerprint V2: "));
}

QCoro::Task<> SoftwareWidgetState::_checkPosInstaller()
{
    return checkFolderSet(QStringLiteral("posInstaller"), QStringLiteral("PosInstaller"),
                          {QStringLiteral("PosInstaller.exe"), QStringLiteral("Dlls")}, QStringLiteral("PosInstaller"),
                          QStringLiteral("خطا در بررسی PosInstaller: "));
}

QCoro::Task<> SoftwareWidgetState::_checkFutronicDriver()
{
    return checkByMarker(QStringLiteral("futronicDriver"), QStringLiteral("FutronicDriver"), kInstalled);
}

QCoro::Task<> SoftwareWidgetState::_checkSupFingerprint()
{
    return checkPair(QStringLiteral("Suprema"), QStringLiteral("Suprema"), QStringLiteral("SupFingerprintV1"),
                     QStringLiteral("SupFingerprintV2"), QStringLiteral("supFingerprintV1"),
                     QStringLiteral("supFingerprintV2"), QStringLiteral("خطا در بررسی نصب Suprema Fingerprint: "));
}

QCoro::Task<> SoftwareWidgetState::_checkSafeNet()
{
    SoftwareRow &row = rowRef(QStringLiteral("safeNet"));
    try {
        // Both views are searched for the first name; only the 32-bit view is searched for the
        // second, and only when the first is not found.
        bool found = co_await searchUninstall(QStringLiteral("SafeNet"), QStringLiteral("SafeNet"), true);
        if (!found)
            found = co_await searchUninstall(QStringLiteral("iKey"), QStringLiteral("iKey"), false);
        row.ok = found;
        if (found)
            co_await writeMarker(QStringLiteral("SafeNet"), kInstalled);
    } catch (...) {
        row.ok = false;
        console(QStringLiteral("خطا در بررسی نصب SafeNet: "), errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_checkScannerInstaller()
{
    return checkFolderSet(QStringLiteral("scannerInstaller"), QStringLiteral("ScannerInstaller"),
                          {QStringLiteral("ScannerInstaller.exe"), QStringLiteral("SignCertificate.pfx")},
                          QStringLiteral("ScannerInstaller"), QStringLiteral("خطا در بررسی ScannerInstaller: "));
}

QCoro::Task<> SoftwareWidgetState::_checkEPassInstallation()
{
    SoftwareRow &row = rowRef(QStringLiteral("ePass"));
    try {
        const CommandRequest rRequest = direct(
            QStringLiteral("powershell"),
            {QStringLiteral("-Command"),
             QStringLiteral("Test-Path \"C:\\Program Files (x86)\\EnterSafe\\ePass3003\\ePassManager_3003.exe\"")});
        const CommandResult r = co_await runStarted(rRequest);
        // Passes when PowerShell prints True for the path, in any letter case.
        row.ok = r.outputText().trimmed().toLower() == QLatin1String("true");
        if (row.ok)
            co_await writeMarker(QStringLiteral("ePass3003"), kInstalled);
    } catch (...) {
        row.ok = false;
    }
}

QCoro::Task<> SoftwareWidgetState::_checkK3Installation()
{
    return checkUninstalled(QStringLiteral("k3"), QStringLiteral("K3"), QStringLiteral("K3"),
                            QStringLiteral("خطا در بررسی نصب K3: "));
}

QCoro::Task<> SoftwareWidgetState::_checkST3Installation()
{
    return checkUninstalled(QStringLiteral("st3"), QStringLiteral("ST3"), QStringLiteral("ST3"),
                            QStringLiteral("خطا در بررسی نصب ST3: "));
}

QCoro::Task<> SoftwareWidgetState::_checkPrinterError709()
{
    return checkByMarker(QStringLiteral("printerError709"), QStringLiteral("PrinterError709"), kFixed);
}

QCoro::Task<> SoftwareWidgetState::_checkPrinterError80070035()
{
    return checkByMarker(QStringLiteral("printerError80070035"), QStringLiteral("PrinterError80070035"), kFixed);
}

QCoro::Task<> SoftwareWidgetState::_checkSsarMiddleware()
{
    return checkByMarker(QStringLiteral("ssarMiddleware"), QStringLiteral("SsarMiddleware"), kInstalled);
}

QCoro::Task<> SoftwareWidgetState::_checkMelatInstallation()
{
    SoftwareRow &row = rowRef(QStringLiteral("melat"));
    try {
        // The executable's presence alone decides; off Windows the path resolves under the
        // simulated C: drive.
        row.ok = WindowsEnvironment::exists(
            QStringLiteral("C:\\Program Files (x86)\\BehPardakht\\Win_Service_POSPC_UI.exe"));
        if (row.ok)
            co_await writeMarker(QStringLiteral("Melat"), kInstalled);
    } catch (...) {
        row.ok = false;
        console(QStringLiteral("خطا در بررسی نصب ملت: "), errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_checkUAC()
{
    // Passes when EnableLUA's line contains "0x0", and records the marker as "disabled" rather
    // than kInstalled.
    return checkRegistryData(QStringLiteral("uac"),
                             QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System"),
                             QStringLiteral("EnableLUA"), QStringLiteral("0x0"), QStringLiteral("UAC"),
                             QStringLiteral("disabled"), QStringLiteral("خطا در بررسی UAC: "));
}

QCoro::Task<> SoftwareWidgetState::_checkError800()
{
    return checkByMarker(QStringLiteral("error800"), QStringLiteral("Error800"), kFixed);
}

QCoro::Task<> SoftwareWidgetState::_checkCpmsIssue()
{
    SoftwareRow &row = rowRef(QStringLiteral("cpmsIssue"));
    try {
        const QString address = SoftwareConfig::cpmsServerAddress();
        const QString rangeKey
            = QStringLiteral(
                  "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Ranges\\Range")
            + QString(address).remove(QLatin1Char('.'));
        // Each step must match or the row fails at once: the range's ":Range" value equals the
        // address, its http value reads 2 in hexadecimal, and every configured zone value matches
        // its expected number.
        if (co_await _readRegValue(rangeKey, QStringLiteral(":Range")) != address) {
            row.ok = false;
            co_return;
        }
        // A missing value gives std::nullopt, which never equals 2.
        if (hexValue(co_await _readRegValue(rangeKey, QStringLiteral("http"))) != 2) {
            row.ok = false;
            co_return;
        }
        for (const auto &[valueName, expected] : SoftwareConfig::cpmsZoneValues()) {
            if (hexValue(co_await _readRegValue(kTrustedZoneKey, valueName)) != expected) {
                row.ok = false;
                co_return;
            }
        }
        row.ok = true;
    } catch (...) {
        row.ok = false;
        console(QStringLiteral("خطا در بررسی CPMS: "), errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_checkFptbAllow()
{
    SoftwareRow &row = rowRef(QStringLiteral("fptbAllow"));
    try {
        const QString ext = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Ext");
        // ListBox_Support_CLSID must read 1; then each configured CLSID must be set to "1" and
        // must have a key for the allowed domain, and the first miss fails the row.
        if (hexValue(co_await _readRegValue(ext, QStringLiteral("ListBox_Support_CLSID"))) != 1) {
            row.ok = false;
            co_return;
        }
        for (const QString &id : SoftwareConfig::fptbClsids()) {
            if (co_await _readRegValue(ext + QStringLiteral("\\CLSID"), id) != QStringLiteral("1")) {
                row.ok = false;
                co_return;
            }
            const CommandRequest rRequest = direct(
                QStringLiteral("reg"),
                {QStringLiteral("query"),
                 QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\") + id
                     + QStringLiteral("\\iexplore\\AllowedDomains\\") + SoftwareConfig::fptbAllowedDomain()});
            const CommandResult r = co_await runStarted(rRequest);
            if (r.exitCode != 0) {
                row.ok = false;
                co_return;
            }
        }
        row.ok = true;
    } catch (...) {
        row.ok = false;
        console(QStringLiteral("خطا در بررسی FPTB Allow: "), errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_checkDastineAllow()
{
    SoftwareRow &row = rowRef(QStringLiteral("dastineAllow"));
    try {
        const QStringList origins = SoftwareConfig::dastineAllowedOrigins();
        const QStringList hosts = SoftwareConfig::dastineAllowedHosts();
        // Five policy keys, each with values "1" to "3": keys 0 to 3 must hold the origins in
        // order, key 4 the hosts; dastinePolicyKeys must hold at least five keys, since at(k) is
        // called for k up to 4.
        for (int k = 0; k < 5; ++k) {
            const QStringList &entries = k == 4 ? hosts : origins;
            for (int i = 0; i < 3; ++i) {
                if (co_await _readRegValue(SoftwareConfig::dastinePolicyKeys().at(k), QString::number(i + 1))
                    != entries.value(i)) {
                    row.ok = false;
                    co_return;
                }
            }
        }
        row.ok = true;
    } catch (...) {
        row.ok = false;
        console(QStringLiteral("خطا در بررسی Dastine Allow: "), errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_checkFptbDll()
{
    return checkByMarker(QStringLiteral("fptbDll"), QStringLiteral("FptbDll"), kFixed);
}

} // namespace velunor
