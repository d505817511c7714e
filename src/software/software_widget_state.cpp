/*
 * Holds the state behind the prerequisites page: one row per key of a fixed table, plus the
 * certificate, security-zone and trusted-site items that the checks work on. initializeAll waits a
 * start delay, builds those items and then runs _checkAll, which starts every check and awaits
 * each in turn. Each coroutine holds a shared pointer to this object, so the state outlives the
 * page while work is pending. The changed and snackRequested signals are emitted only while
 * m_mounted is set. Shared helpers run commands and turn failures to start, timeouts and failing
 * exit codes into SoftwareError.
 */
#include "software/software_widget_state.h"

#include <QDebug>
#include <QException>

#include <QCoro/QCoroFuture>

#include "core/public.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "platform/windows_environment.h"
#include "software/software_config.h"

namespace velunor {

namespace {

// A table row: key names the row, and fields holds one letter per field it has, so "OBSP" gives
// four fields and "B" one.
struct RowSpec {
    const char *key;
    const char *fields;
};

// The rows of the page in field order, with the fields each has.
constexpr RowSpec kRows[] = {
    {"httpsVerification", "O"},
    {"iranGovCert", "OBS"},
    {"silverlight", "OBSP"},
    {"dastine", "OBSP"},
    {"fingerprintV1", "OBSP"},
    {"fingerprintV2", "OBSP"},
    {"adobeConfig", "OBS"},
    {"vcRedist", "OBSP"},
    {"dotNet35", "OBSP"},
    {"dotNet8", "OBSP"},
    {"dotNet8x86", "OBSP"},
    {"posInstaller", "OBSP"},
    {"futronicDriver", "OBSP"},
    {"supFingerprintV1", "OBSP"},
    {"supFingerprintV2", "OBSP"},
    {"safeNet", "OBSP"},
    {"scannerInstaller", "OBSP"},
    {"ieMod", "OBSP"},
    {"ePass", "OBSP"},
    {"ninite", "B"},
    {"vpnConfig", "B"},
    {"printerError709", "OBS"},
    {"printerError80070035", "OBS"},
    {"k3", "OBSP"},
    {"uac", "OBS"},
    {"st3", "OBSP"},
    {"dorsanDesk", "BS"},
    {"error800", "OBS"},
    {"melat", "OBS"},
    {"ssarMiddleware", "OBSP"},
    {"cpmsIssue", "OBS"},
    {"fptbAllow", "OBS"},
    {"dastineAllow", "OBS"},
    {"fptbDll", "OBS"},
};

} // namespace

namespace SoftwareRows {

// Built once, on the first call, from kRows in table order, and then shared by every caller.
const QStringList &keys()
{
    static const QStringList list = [] {
        QStringList l;
        for (const RowSpec &r : kRows)
            l << QString::fromLatin1(r.key);
        return l;
    }();
    return list;
}

// Searches the table in order; a key not in it gives an empty string.
QString fields(const QString &key)
{
    for (const RowSpec &r : kRows) {
        if (key == QLatin1String(r.key))
            return QString::fromLatin1(r.fields);
    }
    return {};
}

} // namespace SoftwareRows

// Every table key gets a default row here, which is what lets rowRef assert that its key is
// present. A bad host configuration only logs a warning, and construction goes on.
SoftwareWidgetState::SoftwareWidgetState(SharedPreferencesManager &prefs, SoftwareServices services)
    : m_prefs(prefs)
    , m_services(std::move(services))
{
    for (const QString &key : SoftwareRows::keys())
        m_rows.insert(key, SoftwareRow{});
    if (!SoftwareConfig::isValid())
        qWarning() << "The trusted-site, CPMS or Dastine hosts of this build are not valid host names";
}

SoftwareWidgetState::~SoftwareWidgetState() = default;

// An unknown key returns one shared static default row rather than inserting one, so nothing
// written elsewhere shows up through it.
const SoftwareRow &SoftwareWidgetState::row(const QString &key) const
{
    static const SoftwareRow none;
    const auto it = m_rows.constFind(key);
    return it == m_rows.constEnd() ? none : *it;
}

// The key must be a table key; with assertions off, operator[] would quietly insert a new row.
SoftwareRow &SoftwareWidgetState::rowRef(const QString &key)
{
    Q_ASSERT(m_rows.contains(key));
    return m_rows[key];
}

// While the page is unmounted, row changes are kept but not announced.
void SoftwareWidgetState::changedRow()
{
    if (m_mounted)
        emit changed();
}

// Leaves ok as it was, so a row that passed earlier stays passed.
void SoftwareWidgetState::finishRow(SoftwareRow &row, const QString &status)
{
    row.status = status;
    row.busy = false;
    changedRow();
}

// Marks the row passed and also shows its status text as a snack.
void SoftwareWidgetState::succeedRow(SoftwareRow &row, const QString &status)
{
    row.status = status;
    row.ok = true;
    row.busy = false;
    changedRow();
    snack(status);
}

// Any exception from the preferences counts as no stored value.
std::optional<QString> SoftwareWidgetState::marker(const QString &name) const
{
    try {
        return m_prefs.getCertThumbprint(name);
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<> SoftwareWidgetState::writeMarker(QString name, QString value)
{
    co_await m_prefs.setCertThumbprint(name, value);
}

// Cancellation or failure of the runner's future becomes a notStarted result, so awaiting this
// never throws on the runner's behalf.
QCoro::Task<CommandResult> SoftwareWidgetState::run(CommandRequest request)
{
    QFuture<CommandResult> future = m_services.runner().run(request);
    future = future.onCanceled([] { return CommandResult::notStarted(); }).onFailed([] {
        return CommandResult::notStarted();
    });
    co_return co_await future;
}

// The program name is copied before the request is moved, so it can still go into the fallback
// message when the error text is blank.
QCoro::Task<CommandResult> SoftwareWidgetState::runStarted(CommandRequest request)
{
    const QString program = request.program;
    const CommandResult result = co_await run(std::move(request));
    if (!result.started) {
        const QString error = result.errorText().trimmed();
        throw SoftwareError(error.isEmpty() ? QStringLiteral("Process failed to start: ") + program : error);
    }
    co_return result;
}

// A timeout fails even when its exit code is in the passing list. The message names only the last
// backslash-separated part of the path, so C:\x\setup.exe shows as setup.exe.
void SoftwareWidgetState::requireExitCode(const CommandRequest &request, const CommandResult &result,
                                          const QList<int> &passing)
{
    if (result.timedOut || !passing.contains(result.exitCode))
        throw SoftwareError(QStringLiteral("%1 ended with exit code %2")
                                .arg(request.program.section(QLatin1Char('\\'), -1))
                                .arg(result.exitCode));
}

const QList<int> &SoftwareWidgetState::installerPassCodes()
{
    static const QList<int> codes = {0, 1641, 3010};
    return codes;
}

QCoro::Task<> SoftwareWidgetState::wait(int ms) { co_await m_services.wait(ms); }

// SettingsError is caught first so that its own message is used; other standard exceptions give
// what() read as UTF-8.
QString SoftwareWidgetState::errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SettingsError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The flag is set and announced before any waiting. self is passed as a parameter, not captured,
// because a coroutine frame keeps its parameters, while the captures die with the temporary
// lambda.
void SoftwareWidgetState::initializeAll()
{
    m_isChecking = true;
    changedRow();
    [](std::shared_ptr<SoftwareWidgetState> self) -> QCoro::Task<> {
        co_await self->wait(StartDelayMs);

        const QString base = SOFTWARE_URL();
        const QString temp = WindowsEnvironment::tempFolder();
        QList<CertificateItemPtr> certificates;
        // Each name gives base/NAME.cer as its download address and temp\NAME.cer as its local
        // path.
        for (const QString &name : {QStringLiteral("SSAARootCA"), QStringLiteral("SSAASubCA")}) {
            auto item = std::make_shared<CertificateItem>();
            item->name = name;
            item->url = base + QLatin1Char('/') + name + QStringLiteral(".cer");
            item->tempPath = temp + QLatin1Char('\\') + name + QStringLiteral(".cer");
            certificates << item;
        }
        // The lists are replaced whole on each run, so items from an earlier run are dropped.
        self->m_certificates = certificates;

        auto trusted = std::make_shared<SecurityZoneItem>();
        trusted->name = QStringLiteral("Trusted Sites");
        trusted->zone = 2;
        auto internet = std::make_shared<SecurityZoneItem>();
        internet->name = QStringLiteral("Internet");
        internet->zone = 3;
        self->m_securityZones = {trusted, internet};

        QList<TrustedSiteItemPtr> sites;
        // Each host gives two items, one per scheme, so three hosts give six.
        for (const QString &host : SoftwareConfig::trustedSiteHosts()) {
            for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
                auto site = std::make_shared<TrustedSiteItem>();
                site->host = host;
                site->scheme = scheme;
                sites << site;
            }
        }
        self->m_trustedSites = sites;

        co_await self->_checkAll();
    }(shared_from_this());
}

QCoro::Task<> SoftwareWidgetState::_checkAll()
{
    // Keeps the state alive across the awaits below, even if the page is destroyed.
    auto self = shared_from_this();
    m_isChecking = true;
    changedRow();
    _loadSavedThumbprints();

    // Each test runs up to its first wait before the next one starts; all then
    // run side by side.
    std::vector<QCoro::Task<>> tests;
    tests.push_back(_checkVcRedist());
    tests.push_back(_checkDotNet());
    tests.push_back(_checkDotNet8());
    tests.push_back(_checkDotNet8x86());
    tests.push_back(_checkIeMod());
    tests.push_back(_checkAllCertificates());
    tests.push_back(_checkAllSecurityZones());
    tests.push_back(_checkHttpsVerification());
    tests.push_back(_checkAllTrustedSites());
    tests.push_back(_checkAdobeConfig());
    tests.push_back(_checkIranGovCertificates());
    tests.push_back(_checkSilverlight());
    tests.push_back(_checkDastine());
    tests.push_back(_checkFingerprint());
    tests.push_back(_checkPosInstaller());
    tests.push_back(_checkFutronicDriver());
    tests.push_back(_checkSupFingerprint());
    tests.push_back(_checkSafeNet());
    tests.push_back(_checkScannerInstaller());
    tests.push_back(_checkEPassInstallation());
    tests.push_back(_checkK3Installation());
    tests.push_back(_checkST3Installation());
    tests.push_back(_checkPrinterError709());
    tests.push_back(_checkPrinterError80070035());
    tests.push_back(_checkSsarMiddleware());
    tests.push_back(_checkMelatInstallation());
    tests.push_back(_checkUAC());
    tests.push_back(_checkError800());
    tests.push_back(_checkCpmsIssue());
    tests.push_back(_checkFptbAllow());
    tests.push_back(_checkDastineAllow());
    tests.push_back(_checkFptbDll());
    // Every test was already started when it was pushed. This loop only waits, in list order, for
    // each test to finish.
    for (auto &test : tests)
        co_await test;

    // If the page is no longer mounted, m_isChecking stays true.
    if (m_mounted) {
        m_isChecking = false;
        emit changed();
    }
}

// An item with no usable stored value keeps whatever thumbprint it already had.
void SoftwareWidgetState::_loadSavedThumbprints()
{
    for (const CertificateItemPtr &item : m_certificates) {
        const std::optional<QString> saved = marker(item->name);
        // Only a real thumbprint is ever put into a script; anything else counts as absent.
        if (!saved || saved->isEmpty() || !isUsableThumbprint(*saved))
            continue;
        item->thumbprint = *saved;
        // Logs the name and the loaded thumbprint.
        qInfo().noquote() << QStringLiteral("بارگذاری thumbprint ذخیره شده برای ") + item->name + QStringLiteral(": ")
                + *saved;
    }
}

// Uses the same parameter pattern as initializeAll, so the coroutine frame owns both the state
// pointer and the action.
void SoftwareWidgetState::start(std::function<QCoro::Task<>(std::shared_ptr<SoftwareWidgetState>)> action)
{
    [](std::shared_ptr<SoftwareWidgetState> self,
       std::function<QCoro::Task<>(std::shared_ptr<SoftwareWidgetState>)> act) -> QCoro::Task<> {
        co_await act(self);
    }(shared_from_this(), std::move(action));
}

// Gives -1 when no prompter is set, when the page is unmounted, or when the prompt is cancelled.
QCoro::Task<int> SoftwareWidgetState::ask(SoftwarePrompt prompt)
{
    if (!m_prompter || !m_mounted)
        co_return -1;
    QFuture<int> answer = m_prompter->ask(prompt).onCanceled([] { return -1; });
    co_return co_await answer;
}

void SoftwareWidgetState::snack(const QString &text, bool warning)
{
    if (m_mounted)
        emit snackRequested(text, warning);
}

// Clears the earlier failure and announces that first, then checks again and announces once more
// after the check.
void SoftwareWidgetState::checkDastineVersion()
{
    m_dastineVersionCheckFailed = false;
    changedRow();
    [](std::shared_ptr<SoftwareWidgetState> self) -> QCoro::Task<> {
        co_await self->_checkDastine();
        self->changedRow();
    }(shared_from_this());
}

} // namespace velunor
