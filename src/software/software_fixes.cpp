// The system fixes of the prerequisites page.

#include <QDebug>

#include <QCoro/QCoroFuture>

#include "core/public.h"
#include "core/shared_preferences.h"
#include "platform/command_requests.h"
#include "platform/windows_environment.h"
#include "software/software_config.h"
#include "software/software_widget_state.h"

namespace velunor {

namespace {

using CommandRequests::direct;
using CommandRequests::shell;

// Value stored by each fix as its marker once it has succeeded.
const QString kFixed = QStringLiteral("fixed");
const QString kFixFailed = QStringLiteral("خطا در رفع مشکل");
const QString kCloseBrowser = QStringLiteral("انجام شد - مرورگر را ببندید و دوباره باز کنید");
const QString kSettingsFailed = QStringLiteral("خطا در اعمال تنظیمات");
// Zone 2 (Trusted sites) of the current user; the CPMS fix both exports it as a backup and writes
// URL-action values into it.
const QString kZonesKey = QStringLiteral(
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2");

// A file-system failure of the toolbox fix.
class FileFailure : public SoftwareError {
public:
    using SoftwareError::SoftwareError;
};

// Runs "reg add" through the shell with the arguments exactly as given, so callers append /f
// themselves; _regAdd instead runs reg directly and appends /f for them.
CommandRequest regAddShell(const QStringList &arguments)
{
    return shell(QStringLiteral("reg"), QStringList{QStringLiteral("add")} + arguments);
}

// The exit codes with which a fix's command has done its part: dism also answers
// 3010 (a restart is needed), "net stop" 2 for a service that was not running.
QList<int> passCodes(const CommandRequest &command)
{
    // For example, a dism feature enable that needs a reboot exits 3010 and still counts as
    // passed.
    if (command.program == QLatin1String("dism"))
        return {0, 3010};
    // Only "net stop" gets 2 as a pass code; "net start" falls through to {0}.
    if (command.program == QLatin1String("net") && command.arguments.value(0) == QLatin1String("stop"))
        return {0, 2};
    // Every other program passes only with exit code 0.
    return {0};
}

} // namespace

// Yields true only for button index 1 (continue); cancel (0), a dismissal or a dialog that could
// not be shown (-1) all yield false.
QCoro::Task<bool> SoftwareWidgetState::confirm(QString text)
{
    SoftwarePrompt prompt;
    prompt.title = QStringLiteral("هشدار");
    prompt.text = text;
    prompt.buttons = QStringList{QStringLiteral("بی‌خیال"), QStringLiteral("ادامه")};
    prompt.dismissible = true;
    co_return (co_await ask(prompt)) == 1;
}

// Runs as a detached task through start() with its own shared self, so the prompt can outlive the
// fix that asked for it.
void SoftwareWidgetState::_showRestartDialog()
{
    start([](std::shared_ptr<SoftwareWidgetState> self) -> QCoro::Task<> {
        SoftwarePrompt prompt;
        prompt.title = QStringLiteral("ری‌استارت سیستم");
        prompt.text = QStringLiteral(
            "برای اعمال تغییرات، سیستم باید ری‌استارت شود.\nآیا می‌خواهید اکنون ری‌استارت کنید؟");
        prompt.buttons = QStringList{QStringLiteral("بعداً"), QStringLiteral("ری‌استارت")};
        prompt.dismissible = true;
        // Index 1 restarts after a five-second delay; any other answer leaves the machine running.
        // The restart command's result is not inspected.
        if ((co_await self->ask(prompt)) == 1) {
            const CommandRequest restart = shell(QStringLiteral("shutdown"),
                                                 {QStringLiteral("/r"), QStringLiteral("/t"), QStringLiteral("5")});
            co_await self->run(restart);
        }
    });
}

// Reports failure as false instead of throwing, so callers can attempt every write and then report
// once.
QCoro::Task<bool> SoftwareWidgetState::_regAdd(QStringList arguments)
{
    const CommandRequest request = direct(
        QStringLiteral("reg"), QStringList{QStringLiteral("add")} + arguments + QStringList{QStringLiteral("/f")});
    const CommandResult r = co_await runStarted(request);
    co_return r.exitCode == 0;
}

QString SoftwareWidgetState::_fptbInstallDir()
{
    // Falls back to the usual 32-bit program folder when the environment variable is unset or
    // empty.
    QString base = WindowsEnvironment::value(QStringLiteral("ProgramFiles(x86)"));
    if (base.isEmpty())
        base = QStringLiteral("C:\\Program Files (x86)");
    return base + QStringLiteral("\\FPTB\\FingerPrintToolBox Installer");
}

// Opens the row, then awaits the commands in order and checks each exit code against passCodes.
// Only SoftwareError from the exit-code check is deferred; an exception raised by runStarted
// itself leaves the loop at once.
QCoro::Task<bool> SoftwareWidgetState::runCommandFix(QString rowKey, QList<CommandRequest> commands)
{
    openRow(rowKey);
    // Every command is tried, as each repairs a part of its own; the first that
    // failed fails the fix.
    std::exception_ptr failure;
    for (const CommandRequest &command : commands) {
        const CommandResult result = co_await runStarted(command);
        try {
            // Throws SoftwareError when the exit code is outside the command's pass codes.
            requireExitCode(command, result, passCodes(command));
        } catch (const SoftwareError &) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // Rethrowing the stored exception keeps the first failure's type and text for errorText in the
    // caller.
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}

// --- printers -----------------------------------------------------------------------------

QCoro::Task<> SoftwareWidgetState::runPrinterFix(QString rowKey, QString markerName, QList<CommandRequest> commands)
{
    // Shared tail of both printer fixes. On success it stores the marker, marks the row ok and
    // offers a restart. Any exception is logged and shown as the generic fix-failed status.
    SoftwareRow &row = rowRef(rowKey);
    try {
        co_await runCommandFix(rowKey, commands);
        // The printer fixes store their marker without waiting for it.
        m_prefs.setCertThumbprint(markerName, kFixed);
        row.ok = true;
        finishRow(row, QStringLiteral("رفع شد"));
        // The restart prompt is offered only while the page is mounted.
        if (m_mounted)
            _showRestartDialog();
    } catch (...) {
        qWarning().noquote() << errorText(std::current_exception());
        finishRow(row, kFixFailed);
    }
}

QCoro::Task<> SoftwareWidgetState::_fixPrinterError709()
{
    // Holding self keeps the state object alive across the awaits below. The other fixes follow
    // the same pattern.
    auto self = shared_from_this();
    const QString rpc = QStringLiteral("HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows NT\\Printers\\RPC");
    // Order matters here. The two features are enabled first, then the RPC policy key is created
    // before its values are written, then the print privacy setting. The spooler restarts last so
    // it reads the new settings, and its stop passes even when the spooler was not running.
    const QList<CommandRequest> commands = {
        shell(QStringLiteral("dism"),
              {QStringLiteral("/online"), QStringLiteral("/Enable-Feature"),
               QStringLiteral("/FeatureName:Printing-Foundation-LPDPrintService"), QStringLiteral("/All"),
               QStringLiteral("/NoRestart")}),
        shell(QStringLiteral("dism"),
              {QStringLiteral("/online"), QStringLiteral("/Enable-Feature"),
               QStringLiteral("/FeatureName:Printing-Foundation-LPRPortMonitor"), QStringLiteral("/All"),
               QStringLiteral("/NoRestart")}),
        regAddShell({rpc, QStringLiteral("/f")}),
        regAddShell({rpc, QStringLiteral("/v"), QStringLiteral("RpcOverNamedPipes"), QStringLiteral("/t"),
                     QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")}),
        regAddShell({rpc, QStringLiteral("/v"), QStringLiteral("RpcOverTcp"), QStringLiteral("/t"),
                     QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")}),
        regAddShell({rpc, QStringLiteral("/v"), QStringLiteral("RpcOverNamedPipesNamedProtocol"), QStringLiteral("/t"),
                     QStringLiteral("REG_SZ"), QStringLiteral("/d"), QStringLiteral("ncacn_np"), QStringLiteral("/f")}),
        regAddShell({QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print"), QStringLiteral("/v"),
                     QStringLiteral("RpcAuthnLevelPrivacyEnabled"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
                     QStringLiteral("/d"), QStringLiteral("0"), QStringLiteral("/f")}),
        shell(QStringLiteral("net"), {QStringLiteral("stop"), QStringLiteral("spooler"), QStringLiteral("/y")}),
        shell(QStringLiteral("net"), {QStringLiteral("start"), QStringLiteral("spooler")}),
    };
    // The row key and the marker name differ only in their first letter's case.
    co_await runPrinterFix(QStringLiteral("printerError709"), QStringLiteral("PrinterError709"), commands);
}

QCoro::Task<> SoftwareWidgetState::_fixPrinterError80070035()
{
    auto self = shared_from_this();
    // Common PowerShell options; each command string below is appended after -Command.
    const QStringList ps = {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                            QStringLiteral("-Command")};
    // Enables every firewall rule in the named group.
    auto firewall = [](const QString &group) {
        return shell(QStringLiteral("netsh"),
                     {QStringLiteral("advfirewall"), QStringLiteral("firewall"), QStringLiteral("set"),
                      QStringLiteral("rule"), QStringLiteral("group=") + group, QStringLiteral("new"),
                      QStringLiteral("enable=Yes")});
    };
    // Three PowerShell steps (the SMB1 features, then the SMB client settings), three firewall
    // rule groups, then the same print privacy value as the 709 fix, all run by runCommandFix.
    const QList<CommandRequest> commands = {
        shell(QStringLiteral("powershell"),
              ps
                  + QStringList{QStringLiteral(
                      "Enable-WindowsOptionalFeature -Online -FeatureName SMB1Protocol -All -NoRestart")}),
        shell(QStringLiteral("powershell"),
              ps
                  + QStringList{QStringLiteral(
                      "Enable-WindowsOptionalFeature -Online -FeatureName SMB1Protocol-Client -All -NoRestart")}),
        shell(QStringLiteral("powershell"),
              ps
                  + QStringList{QStringLiteral("Set-SmbClientConfiguration -RequireSecuritySignature $false -Force; "
                                               "Set-SmbClientConfiguration -EnableSecuritySignature $false -Force; "
                                               "Set-SmbClientConfiguration -EnableInsecureGuestLogons $true -Force")}),
        firewall(QStringLiteral("File and Printer Sharing")),
        firewall(QStringLiteral("Network Discovery")),
        firewall(QStringLiteral("File Sharing Support")),
        regAddShell({QStringLiteral("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print"),
                     QStringLiteral("/v"), QStringLiteral("RpcAuthnLevelPrivacyEnabled"), QStringLiteral("/t"),
                     QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("0"), QStringLiteral("/f")}),
    };
    co_await runPrinterFix(QStringLiteral("printerError80070035"), QStringLiteral("PrinterError80070035"), commands);
}

// --- VPN and UAC --------------------------------------------------------------------------

QCoro::Task<> SoftwareWidgetState::_fixError800()
{
    auto self = shared_from_this();
    SoftwareRow &row = rowRef(QStringLiteral("error800"));
    // Asks before touching the row, so cancelling returns with the row's state unchanged.
    if (!co_await confirm(QStringLiteral(
            "با انجام این کار تمام تنظیمات شبکه ریست می‌شود، حتی گذرواژه‌های وای‌فای و اتصالات "
            "ذخیره‌شده حذف خواهند شد و سپس کامپیوتر بلافاصله ری‌استارت خواهد شد.")))
        co_return;
    // The network stack is reset, then DNS is flushed, and finally every adapter is disabled and
    // re-enabled.
    const QList<CommandRequest> commands = {
        shell(QStringLiteral("netsh"), {QStringLiteral("winsock"), QStringLiteral("reset")}),
        shell(QStringLiteral("netsh"), {QStringLiteral("int"), QStringLiteral("ip"), QStringLiteral("reset")}),
        shell(QStringLiteral("netsh"), {QStringLiteral("int"), QStringLiteral("ipv6"), QStringLiteral("reset")}),
        shell(QStringLiteral("ipconfig"), {QStringLiteral("/flushdns")}),
        shell(QStringLiteral("powershell"),
              {QStringLiteral("-Command"),
               QStringLiteral("Get-NetAdapter | Disable-NetAdapter -Confirm:$false; "
                              "Get-NetAdapter | Enable-NetAdapter -Confirm:$false")}),
    };
    try {
        co_await runCommandFix(QStringLiteral("error800"), commands);
        // The marker is awaited here, unlike the printer fixes, so it is stored before the machine
        // restarts.
        co_await writeMarker(QStringLiteral("Error800"), kFixed);
        row.ok = true;
        finishRow(row, QStringLiteral("انجام شد، در حال ری‌استارت..."));
        // The one-second pause lets the done status show before the immediate restart.
        co_await wait(1000);
        const CommandRequest restart = shell(QStringLiteral("shutdown"),
                                             {QStringLiteral("/r"), QStringLiteral("/t"), QStringLiteral("0")});
        const CommandResult restarted = co_await runStarted(restart);
        // The default pass codes apply; a failed restart throws into the catch, which replaces the
        // done status with the error.
        requireExitCode(restart, restarted);
    } catch (...) {
        finishRow(row, QStringLiteral("خطا: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_disableUAC()
{
    auto self = shared_from_this();
    // openRow returns the row, so the status can be finished directly.
    SoftwareRow &row = openRow(QStringLiteral("uac"));
    try {
        const CommandRequest request = regAddShell(
            {QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System"),
             QStringLiteral("/v"), QStringLiteral("EnableLUA"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
             QStringLiteral("/d"), QStringLiteral("0"), QStringLiteral("/f")});
        // The exit code is checked by hand so a failure gets its own status without going through
        // an exception.
        const CommandResult r = co_await runStarted(request);
        if (r.exitCode != 0) {
            finishRow(row, QStringLiteral("خطا در غیرفعال کردن"));
            co_return;
        }
        // This marker stores "disabled" rather than the usual fixed value.
        co_await writeMarker(QStringLiteral("UAC"), QStringLiteral("disabled"));
        row.ok = true;
        finishRow(
            row,
            QStringLiteral(
                "غیرفعال شد - شاید نیاز به ری‌استارت کردن کامپیوتر داشته باشید"));
        // As with the printer fixes, the restart prompt is offered only while the page is mounted.
        if (m_mounted)
            _showRestartDialog();
    } catch (...) {
        finishRow(row, QStringLiteral("خطا: ") + errorText(std::current_exception()));
    }
}

// --- CPMS ---------------------------------------------------------------------------------

QCoro::Task<> SoftwareWidgetState::_backupCpmsRegistry()
{
    // Makes a one-time backup of the zone and range keys. It is skipped when LOCALAPPDATA is
    // empty, and skipped once the zones file exists, so the first saved state is kept across later
    // runs. Every exception is caught and logged, so the CPMS fix continues even without a backup.
    try {
        const QString localAppData = WindowsEnvironment::value(QStringLiteral("LOCALAPPDATA"));
        if (localAppData.isEmpty())
            co_return;
        const QString folder = localAppData + QStringLiteral("\\Velunor\\Backup");
        // Only the zones file is checked as the sign of an earlier backup.
        if (WindowsEnvironment::exists(folder + QStringLiteral("\\TrustedSitesZone.reg")))
            co_return;
        // Failing to create the folder throws, ending the backup through the catch below.
        if (!WindowsEnvironment::makeFolder(folder))
            throw SoftwareError(QStringLiteral("Cannot create ") + folder);
        const CommandRequest zones = direct(QStringLiteral("reg"),
                                            {QStringLiteral("export"), kZonesKey,
                                             folder + QStringLiteral("\\TrustedSitesZone.reg"), QStringLiteral("/y")});
        co_await runStarted(zones);
        const CommandRequest ranges = direct(
            QStringLiteral("reg"),
            {QStringLiteral("export"),
             QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Ranges"),
             folder + QStringLiteral("\\ZoneMapRanges.reg"), QStringLiteral("/y")});
        co_await runStarted(ranges);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("خطا در بکاپ رجیستری: ") + errorText(std::current_exception());
    }
}

QCoro::Task<> SoftwareWidgetState::_fixCpmsIssue()
{
    auto self = shared_from_this();
    SoftwareRow &row = openRow(QStringLiteral("cpmsIssue"));
    try {
        // The backup is taken before any value is changed.
        co_await _backupCpmsRegistry();
        // An interim status is set and pushed with changedRow while the row stays open.
        row.status = QStringLiteral("در حال اعمال تنظیمات Internet Options...");
        changedRow();
        const QString address = SoftwareConfig::cpmsServerAddress();
        const QString range
            = QStringLiteral(
                  "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Ranges\\Range")
            + QString(address).remove(QLatin1Char('.'));
        QList<QStringList> writes;
        // The ":Range" value holds the address, and the DWORD 2 under "http" maps that range's
        // http traffic to zone 2.
        writes << QStringList{range,
                              QStringLiteral("/v"),
                              QStringLiteral(":Range"),
                              QStringLiteral("/t"),
                              QStringLiteral("REG_SZ"),
                              QStringLiteral("/d"),
                              address};
        writes << QStringList{range,
                              QStringLiteral("/v"),
                              QStringLiteral("http"),
                              QStringLiteral("/t"),
                              QStringLiteral("REG_DWORD"),
                              QStringLiteral("/d"),
                              QStringLiteral("2")};
        // Adds one REG_DWORD write per URL action in zone 2, with names and values taken from the
        // configuration.
        for (const auto &[valueName, expected] : SoftwareConfig::cpmsZoneValues()) {
            writes << QStringList{kZonesKey,
                                  QStringLiteral("/v"),
                                  valueName,
                                  QStringLiteral("/t"),
                                  QStringLiteral("REG_DWORD"),
                                  QStringLiteral("/d"),
                                  QString::number(expected)};
        }
        bool all = true;
        // The write is evaluated before "&& all", so every write still runs after an earlier one
        // has failed; swapping the operands would short-circuit.
        for (const QStringList &w : writes)
            all = (co_await _regAdd(w)) && all;
        if (!all) {
            finishRow(
                row,
                QStringLiteral(
                    "برخی تنظیمات اعمال نشد (احتمالاً Group Policy یا آنتی‌ویروس)"));
            co_return;
        }
        co_await writeMarker(QStringLiteral("CpmsFix"), kFixed);
        // Re-runs the CPMS check so the row reflects the registry after the writes, before the
        // final status is set.
        co_await _checkCpmsIssue();
        finishRow(row, kCloseBrowser);
        snack(QStringLiteral("تنظیمات CPMS با موفقیت اعمال شد"));
    } catch (...) {
        finishRow(row, QStringLiteral("خطا: ") + errorText(std::current_exception()));
    }
}

// --- browser permissions --------------------------------------------------------------------

QCoro::Task<> SoftwareWidgetState::_fixFptbAllow()
{
    auto self = shared_from_this();
    SoftwareRow &row = openRow(QStringLiteral("fptbAllow"));
    try {
        // Policy key for browser add-ons; the row's result depends on values written under it and
        // a per-add-on stats key.
        const QString ext = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Ext");
        QList<QStringList> writes;
        // The policy switch that turns on the add-on list below.
        writes << QStringList{ext,
                              QStringLiteral("/v"),
                              QStringLiteral("ListBox_Support_CLSID"),
                              QStringLiteral("/t"),
                              QStringLiteral("REG_DWORD"),
                              QStringLiteral("/d"),
                              QStringLiteral("1")};
        // For each of the two add-on identifiers, sets its list entry to "1" and creates its
        // AllowedDomains subkey for the configured domain.
        for (const QString &id : SoftwareConfig::fptbClsids()) {
            writes << QStringList{ext + QStringLiteral("\\CLSID"),
                                  QStringLiteral("/v"),
                                  id,
                                  QStringLiteral("/t"),
                                  QStringLiteral("REG_SZ"),
                                  QStringLiteral("/d"),
                                  QStringLiteral("1")};
            // This write carries no /v, so it only creates the key.
            writes << QStringList{QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\")
                                  + id + QStringLiteral("\\iexplore\\AllowedDomains\\")
                                  + SoftwareConfig::fptbAllowedDomain()};
        }
        bool all = true;
        for (const QStringList &w : writes)
            all = (co_await _regAdd(w)) && all;
        // The re-check sets row.ok from the registry; success needs both every write to pass and
        // the check.
        co_await _checkFptbAllow();
        // Once the page is unmounted, the row is left without a final status.
        if (!m_mounted)
            co_return;
        finishRow(row, all && row.ok ? kCloseBrowser : kSettingsFailed);
    } catch (...) {
        finishRow(row, QStringLiteral("خطا: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> SoftwareWidgetState::_fixDastineAllow()
{
    auto self = shared_from_this();
    SoftwareRow &row = openRow(QStringLiteral("dastineAllow"));
    try {
        const QStringList origins = SoftwareConfig::dastineAllowedOrigins();
        const QStringList hosts = SoftwareConfig::dastineAllowedHosts();
        bool all = true;
        // Five policy keys times three entries gives 15 writes. Keys 0–3 take https origins and
        // key 4 takes bare hosts.
        for (int k = 0; k < 5; ++k) {
            const QStringList &entries = k == 4 ? hosts : origins;
            for (int n = 1; n <= 3; ++n) {
                // The value names are "1", "2" and "3". entries.value(n - 1) yields an empty
                // string if a list has fewer than three entries.
                const QStringList w = {SoftwareConfig::dastinePolicyKeys().at(k),
                                       QStringLiteral("/v"),
                                       QString::number(n),
                                       QStringLiteral("/t"),
                                       QStringLiteral("REG_SZ"),
                                       QStringLiteral("/d"),
                                       entries.value(n - 1)};
                all = (co_await _regAdd(w)) && all;
            }
        }
        co_await _checkDastineAllow();
        if (!m_mounted)
            co_return;
        // Either a failed write or a failed re-check ends the row with the settings-failed status.
        if (!all || !row.ok) {
            finishRow(row, kSettingsFailed);
            co_return;
        }
        row.status = QStringLiteral("تنظیمات اعمال شد");
        changedRow();
        SoftwarePrompt prompt;
        prompt.title = QStringLiteral("بستن مرورگرها");
        prompt.text = QStringLiteral(
            "برای اعمال تغییرات، مرورگرهای Chrome، Edge و Firefox باید بسته شوند. "
            "اگر کار ذخیره‌نشده‌ای دارید ابتدا ذخیره کنید.");
        prompt.buttons = QStringList{QStringLiteral("بعداً خودم می‌بندم"),
                                     QStringLiteral("الان ببند")};
        // The prompt cannot be dismissed, so the user must choose one of its two buttons.
        prompt.dismissible = false;
        const bool close = (co_await ask(prompt)) == 1;
        if (close) {
            row.status = QStringLiteral("در حال بستن مرورگرها...");
            changedRow();
            // Each named browser's process tree is force-killed. Exit codes are not checked, since
            // taskkill fails for a browser that is not running.
            for (const QString &browser :
                 {QStringLiteral("chrome.exe"), QStringLiteral("msedge.exe"), QStringLiteral("firefox.exe")}) {
                const CommandRequest kill = direct(
                    QStringLiteral("taskkill"),
                    {QStringLiteral("/IM"), browser, QStringLiteral("/F"), QStringLiteral("/T")});
                co_await run(kill);
            }
            // Gives the killed processes a second to exit before the row is finished.
            co_await wait(1000);
        }
        finishRow(row, close ? QStringLiteral("انجام شد - مرورگر را دوباره باز کنید") : kCloseBrowser);
    } catch (...) {
        finishRow(row, QStringLiteral("خطا: ") + errorText(std::current_exception()));
    }
}

// --- the toolbox DLL ------------------------------------------------------------------------

QCoro::Task<> SoftwareWidgetState::_fixFptbDll()
{
    auto self = shared_from_this();
    // The row is only referenced at first; it is opened after the folder check and the
    // confirmation, so those early returns set at most a status.
    SoftwareRow &row = rowRef(QStringLiteral("fptbDll"));
    const QString folder = _fptbInstallDir();
    // Without the middleware's install folder, the row only asks for the middleware to be
    // installed first; no confirmation is shown.
    if (!WindowsEnvironment::isDirectory(folder)) {
        row.status = QStringLiteral("ابتدا FingerPrint Middleware را نصب کنید");
        changedRow();
        co_return;
    }
    if (!co_await confirm(QStringLiteral(
            "برای انجام این کار مرورگر Edge بسته می‌شود. اگر کار ذخیره‌نشده‌ای دارید ابتدا ذخیره کنید.")))
        co_return;
    openRow(QStringLiteral("fptbDll"));
    const QString file = QStringLiteral("npFPTB.dll");
    // The download goes to the temp folder under the file's own name.
    const QString downloaded = WindowsEnvironment::tempFolder() + QLatin1Char('\\') + file;
    try {
        // The browser loads this library: it must carry its signer's signature.
        const DownloadCheck check = co_await downloadChecked(file, downloaded, [this, &row](double p) {
            row.status = QStringLiteral("دانلود: ") + QString::number(qRound(p * 100.0)) + QLatin1Char('%');
            changedRow();
        });
        // For any result other than Trusted, the file is deleted and the status either names the
        // signature refusal or falls back to the download error.
        if (check != DownloadCheck::Trusted) {
            WindowsEnvironment::removeFile(downloaded);
            finishRow(row, refusalText(check, file, QStringLiteral("خطا در دانلود")));
            co_return;
        }
        row.status = QStringLiteral("در حال بستن مرورگر...");
        changedRow();
        // These browser processes are killed because they may hold the library open; the results
        // are ignored.
        for (const QString &browser : {QStringLiteral("msedge.exe"), QStringLiteral("iexplore.exe")}) {
            const CommandRequest kill = direct(
                QStringLiteral("taskkill"),
                {QStringLiteral("/IM"), browser, QStringLiteral("/F"), QStringLiteral("/T")});
            co_await runStarted(kill);
        }
        // A two-second wait lets the killed processes release the file before it is copied.
        co_await wait(2000);
        row.status = QStringLiteral("در حال کپی فایل...");
        changedRow();
        const QString target = folder + QLatin1Char('\\') + file;
        const QString backup = target + QStringLiteral(".bak");
        QString error;
        // The installed library is backed up only once: an existing .bak is kept, so repeated
        // fixes never overwrite the first saved copy.
        if (WindowsEnvironment::isFile(target) && !WindowsEnvironment::exists(backup)
            && !m_services.copyFile(target, backup, &error))
            throw FileFailure(error);
        // One retry after two more seconds, in case the target was still locked; a second failure
        // throws FileFailure.
        if (!m_services.copyFile(downloaded, target, &error)) {
            co_await wait(2000);
            if (!m_services.copyFile(downloaded, target, &error))
                throw FileFailure(error);
        }
        co_await writeMarker(QStringLiteral("FptbDll"), kFixed);
        row.ok = true;
        finishRow(row, QStringLiteral("انجام شد"));
        snack(QStringLiteral("مشکل کادر مشکی اثر انگشت برطرف شد"));
    } catch (const FileFailure &failure) {
        qWarning().noquote() << QStringLiteral("خطا در کپی npFPTB.dll: ") + QString::fromUtf8(failure.what());
        finishRow(row, QStringLiteral("فایل در حال استفاده است، مرورگرها را ببندید و دوباره امتحان کنید"));
    } catch (...) {
        finishRow(row, QStringLiteral("خطا: ") + errorText(std::current_exception()));
    }
    // Removes the temp file after success or any caught error; the refusal path above has already
    // removed it itself.
    WindowsEnvironment::removeFile(downloaded);
}

} // namespace velunor
