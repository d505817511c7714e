#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <QException>

#include "platform/command_runner.h"
#include "software/software_prompter.h"
#include "software/software_services.h"

namespace velunor {

class SharedPreferencesManager;

// A failure inside a test or an action: a command that cannot start, a file that
// cannot be deleted. Its text ends up in the console and the row's status.
class SoftwareError : public QException {
public:
    explicit SoftwareError(const QString &message)
        : m_utf8(message.toUtf8())
    {
    }
    const char *what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    SoftwareError *clone() const override { return new SoftwareError(*this); }

private:
    QByteArray m_utf8;
};

// One member of the common download-and-install procedure.
struct InstallMember;

// One root certificate to install.
struct CertificateItem {
    QString name; // also the marker under which its thumbprint is kept
    QString url;
    QString tempPath; // Windows form
    std::optional<QString> thumbprint;
    bool isInstalled = false;
    bool isBusy = false;
};

// One Internet Settings security zone of the current user.
struct SecurityZoneItem {
    QString name;
    int zone = 0;
    int targetLevel = 0;
    std::optional<int> currentLevel;
    bool isConfigured = false;
    bool isBusy = false;
};

// One host and scheme of the trusted-sites zone.
struct TrustedSiteItem {
    QString host; // "*.domain", an address, or "localhost"
    QString scheme; // "http" or "https"
    bool isAdded = false;
    bool isBusy = false;
};

// Records are shared: an action keeps its record when a new run replaces the list.
using CertificateItemPtr = std::shared_ptr<CertificateItem>;
using SecurityZoneItemPtr = std::shared_ptr<SecurityZoneItem>;
using TrustedSiteItemPtr = std::shared_ptr<TrustedSiteItem>;

// The fields of one row of the page: which of them a row has is in rowFields().
struct SoftwareRow {
    bool ok = false;
    bool busy = false;
    QString status;
    double progress = 0.0;
};

// The rows in the page's order, and the fields each one has ("O", "B", "S", "P").
namespace SoftwareRows {
const QStringList &keys();
QString fields(const QString &key);
} // namespace SoftwareRows

// The state of the prerequisites page, apart from its widgets: the check run, the
// 32 tests, the rows, the record lists and the markers (settings values
// "cert_thumbprint_<name>") in which the page remembers what it installed or fixed.
// Made with std::make_shared; every running test or action keeps the state alive,
// so a run goes on (and writes its markers) after the page is gone.
class SoftwareWidgetState : public QObject, public std::enable_shared_from_this<SoftwareWidgetState> {
    Q_OBJECT
public:
    static constexpr int DastineVersionTimeoutMs = 8000;
    static constexpr int StartDelayMs = 500;

    SoftwareWidgetState(SharedPreferencesManager &prefs, SoftwareServices services);
    ~SoftwareWidgetState() override;

    // --- read by the screen ---
    bool isChecking() const { return m_isChecking; }
    const QList<CertificateItemPtr> &certificates() const { return m_certificates; }
    const QList<SecurityZoneItemPtr> &securityZones() const { return m_securityZones; }
    const QList<TrustedSiteItemPtr> &trustedSites() const { return m_trustedSites; }
    const SoftwareRow &row(const QString &key) const;
    bool dastineUpdateAvailable() const { return m_dastineUpdateAvailable; }
    QString dastineInstalledVersion() const { return m_dastineInstalledVersion; }
    QString dastineServerVersion() const { return m_dastineServerVersion; }
    bool dastineVersionCheckFailed() const { return m_dastineVersionCheckFailed; }

    // The page is shown in the main window; when it is gone nothing is redrawn,
    // no snack bar is asked for and a run leaves isChecking as it is.
    bool isMounted() const { return m_mounted; }
    void setMounted(bool mounted) { m_mounted = mounted; }

    // --- the check run ---
    // Shows the checking view and, after a short pause, starts a run; returns at once.
    void initializeAll();
    QCoro::Task<> _checkAll();
    void _loadSavedThumbprints();

    // --- the tests, in the order of the run ---
    QCoro::Task<> _checkVcRedist();
    QCoro::Task<> _checkDotNet();
    QCoro::Task<> _checkDotNet8();
    QCoro::Task<> _checkDotNet8x86();
    QCoro::Task<> _checkIeMod();
    QCoro::Task<> _checkAllCertificates();
    QCoro::Task<> _checkAllSecurityZones();
    QCoro::Task<> _checkHttpsVerification();
    QCoro::Task<> _checkAllTrustedSites();
    QCoro::Task<> _checkAdobeConfig();
    QCoro::Task<> _checkIranGovCertificates();
    QCoro::Task<> _checkSilverlight();
    QCoro::Task<> _checkDastine();
    QCoro::Task<> _checkFingerprint();
    QCoro::Task<> _checkPosInstaller();
    QCoro::Task<> _checkFutronicDriver();
    QCoro::Task<> _checkSupFingerprint();
    QCoro::Task<> _checkSafeNet();
    QCoro::Task<> _checkScannerInstaller();
    QCoro::Task<> _checkEPassInstallation();
    QCoro::Task<> _checkK3Installation();
    QCoro::Task<> _checkST3Installation();
    QCoro::Task<> _checkPrinterError709();
    QCoro::Task<> _checkPrinterError80070035();
    QCoro::Task<> _checkSsarMiddleware();
    QCoro::Task<> _checkMelatInstallation();
    QCoro::Task<> _checkUAC();
    QCoro::Task<> _checkError800();
    QCoro::Task<> _checkCpmsIssue();
    QCoro::Task<> _checkFptbAllow();
    QCoro::Task<> _checkDastineAllow();
    QCoro::Task<> _checkFptbDll();

    // The Dastine row's check-version button: clears the failed mark and asks again.
    void checkDastineVersion();

    // --- supporting operations ---
    QCoro::Task<std::optional<QString>> _readRegValue(QString key, QString valueName);
    QCoro::Task<std::optional<QString>> _fetchDastineServerVersion();
    QCoro::Task<bool> _isTrustedSiteAdded(QString host, QString scheme);
    QCoro::Task<std::optional<int>> _getSecurityZoneLevel(int zone);
    QCoro::Task<bool> _isCertificateInstalled(QString thumbprint);

    static int compareVersions(const QString &a, const QString &b);
    // A thumbprint that may be put into a script: 40 hexadecimal digits.
    static bool isUsableThumbprint(const QString &thumbprint);
    // An integer as PowerShell prints it: decimal, or hexadecimal after "0x".
    static std::optional<qint64> parseInteger(const QString &text);

    // --- download-and-install actions (each ignores a start while its row is busy) ---
    QCoro::Task<bool> _downloadAndInstallDotNet8();
    QCoro::Task<bool> _downloadAndInstallDotNet8x86();
    QCoro::Task<bool> _downloadAndInstallIranGovCertificates();
    QCoro::Task<bool> _downloadAndInstallAdobeConfig();
    QCoro::Task<bool> _downloadAndInstallSilverlight();
    QCoro::Task<bool> _downloadAndInstallFingerprintV1();
    QCoro::Task<bool> _downloadAndInstallFingerprintV2();
    QCoro::Task<bool> _downloadAndInstallFutronicDriver();
    QCoro::Task<bool> _downloadAndInstallSupFingerprintV1();
    QCoro::Task<bool> _downloadAndInstallSupFingerprintV2();
    QCoro::Task<bool> _downloadAndInstallSafeNet();
    QCoro::Task<bool> _downloadAndInstallSsarMiddleware();
    QCoro::Task<bool> _downloadAndInstallST3();
    QCoro::Task<bool> _downloadAndInstallK3();
    QCoro::Task<> _installMelat();
    QCoro::Task<bool> _downloadAndInstallIeMod();
    QCoro::Task<bool> _downloadAndInstallEPass();
    // The common procedure, by the name of its member ("_downloadAndInstallSilverlight").
    QCoro::Task<bool> runInstallMember(QString action);
    static QStringList installMemberNames();

    QCoro::Task<bool> _downloadAndInstallVcRedist();
    QCoro::Task<bool> _downloadAndInstallDotNet();
    QCoro::Task<int> _getWindowsBuild();
    QCoro::Task<bool> _downloadAndInstallPosInstaller();
    QCoro::Task<bool> _downloadAndInstallScannerInstaller();
    QCoro::Task<bool> _downloadAndInstallDastine();
    QCoro::Task<> _downloadAndRunDorsanDesk();
    QCoro::Task<> _downloadAndRunNinite();
    QCoro::Task<> _downloadAndCopyVPNConfig();

    // --- certificates, security zones, trusted sites ---
    QCoro::Task<> _installCertificate(int index);
    QCoro::Task<> _installAllCertificates();
    QCoro::Task<std::optional<QString>> _getCertificateThumbprint(QString path);
    QCoro::Task<> _saveThumbprint(QString name, QString thumbprint);
    QCoro::Task<> _configureSecurityZone(int index);
    QCoro::Task<> _configureAllSecurityZones();
    QCoro::Task<> _addTrustedSite(int index);
    QCoro::Task<> _addAllTrustedSites();
    static QString trustedSiteScript(const QString &host, const QString &scheme);
    // A group action is under way; a second start of it is ignored.
    bool installingAllCertificates() const { return m_groupCertificates; }
    bool configuringAllSecurityZones() const { return m_groupZones; }
    bool addingAllTrustedSites() const { return m_groupSites; }

    // --- system fixes ---
    QCoro::Task<> _fixPrinterError709();
    QCoro::Task<> _fixPrinterError80070035();
    QCoro::Task<> _fixError800();
    QCoro::Task<> _disableUAC();
    QCoro::Task<> _fixCpmsIssue();
    QCoro::Task<> _fixFptbAllow();
    QCoro::Task<> _fixDastineAllow();
    QCoro::Task<> _fixFptbDll();
    void _showRestartDialog();
    QCoro::Task<bool> _regAdd(QStringList arguments);
    QCoro::Task<> _backupCpmsRegistry();
    static QString _fptbInstallDir();

    // Starts an action from the page (the state stays alive until it ends).
    void start(std::function<QCoro::Task<>(std::shared_ptr<SoftwareWidgetState>)> action);

    void setPrompter(std::shared_ptr<SoftwarePrompter> prompter) { m_prompter = std::move(prompter); }
    // The dialog's answer; -1 when no prompter is set or the page is gone.
    QCoro::Task<int> ask(SoftwarePrompt prompt);
    void snack(const QString &text, bool warning = false); // only while mounted

    // --- for the actions ---
    SoftwareRow &rowRef(const QString &key);
    void changedRow(); // redraw when mounted
    // An action ends on its row: the status, busy cleared, a redraw.
    void finishRow(SoftwareRow &row, const QString &status);
    // The row passed: its status, ok, not busy, and the same text in a snack bar.
    void succeedRow(SoftwareRow &row, const QString &status);
    std::optional<QString> marker(const QString &name) const; // unreadable: absent
    // Throws the store's error when the value cannot be written.
    QCoro::Task<> writeMarker(QString name, QString value);
    // Runs a command; never throws. A command that cannot start answers started == false.
    QCoro::Task<CommandResult> run(CommandRequest request);
    // As run(), but a command that cannot start throws SoftwareError.
    QCoro::Task<CommandResult> runStarted(CommandRequest request);
    // Throws SoftwareError naming the command when its exit code is not one of `passing`.
    static void requireExitCode(const CommandRequest &request, const CommandResult &result,
                                const QList<int> &passing = {0});
    // An installer that ran through: 0, or 1641 and 3010 (installed; a restart started or needed).
    static const QList<int> &installerPassCodes();
    QCoro::Task<> wait(int ms);
    SoftwareServices &services() { return m_services; }
    SharedPreferencesManager &prefs() { return m_prefs; }

signals:
    void changed();
    // A one-line message at the bottom of the page (about 4 seconds); orange when `warning`.
    void snackRequested(const QString &text, bool warning);

private:
    // The installed-software search: the word in the 32-bit uninstall list, then
    // (when `bothViews`) the native one; found when the output holds `needle`.
    QCoro::Task<bool> searchUninstall(QString word, QString needle, bool bothViews);
    QCoro::Task<> checkDotNet8Arch(QString arch);
    QCoro::Task<> checkPair(QString word, QString label, QString markerV1, QString markerV2, QString rowV1,
                            QString rowV2, QString errorPrefix);
    QCoro::Task<> checkByMarker(QString rowKey, QString markerName, QString expected);
    QCoro::Task<> checkFolderSet(QString rowKey, QString folder, QStringList entries, QString markerName,
                                 QString errorPrefix);
    // "reg query <key> /v <value>" passes with exit code 0 and `needle` in its output.
    QCoro::Task<> checkRegistryData(QString rowKey, QString key, QString valueName, QString needle, QString markerName,
                                    QString markerValue, QString errorPrefix);
    QCoro::Task<> checkUninstalled(QString rowKey, QString word, QString markerName, QString errorPrefix);
    static QString errorText(std::exception_ptr error);
    // Deletes the file at a Windows path when present; throws SoftwareError when it stays.
    static void deleteIfPresent(const QString &windowsPath);
    // Downloads SOFTWARE_URL + "/" + file to the Windows path (an old file there is
    // deleted first).
    QCoro::Task<bool> download(QString file, QString windowsPath, std::function<void(double)> onProgress);
    QCoro::Task<bool> downloadUrl(QString url, QString windowsPath, std::function<void(double)> onProgress);
    // The "هشدار" confirmation; true on "ادامه".
    QCoro::Task<bool> confirm(QString text);
    // Starts the action of a special installer's or a fix's row as rowOpenings()
    // says: busy, its progress back to 0 where it has one, its first status.
    SoftwareRow &openRow(const QString &key);
    // The common frame of the fixes that run a fixed list of commands; throws
    // SoftwareError when one of them failed.
    QCoro::Task<bool> runCommandFix(QString rowKey, QList<CommandRequest> commands);
    QCoro::Task<> runPrinterFix(QString rowKey, QString markerName, QList<CommandRequest> commands);
    // Right before a downloaded program runs: its address must be trusted and its
    // signature that of the file's configured signer. A refused file is deleted.
    enum class DownloadCheck { Trusted, DownloadFailed, UntrustedAddress, SignatureRefused };
    QCoro::Task<DownloadCheck> checkBeforeRun(QString file, QString windowsPath);
    // download() followed by checkBeforeRun() when the download succeeded.
    QCoro::Task<DownloadCheck> downloadChecked(QString file, QString windowsPath,
                                               std::function<void(double)> onProgress);
    // What the clerk is told about a file that will not run: that its signature was
    // refused, or `otherwise` (the row's download failure).
    static QString refusalText(DownloadCheck check, const QString &file, const QString &otherwise);
    QCoro::Task<bool> runZipInstaller(bool pos);

    SharedPreferencesManager &m_prefs;
    SoftwareServices m_services;
    std::shared_ptr<SoftwarePrompter> m_prompter;
    bool m_mounted = true;

    bool m_groupCertificates = false;
    bool m_groupZones = false;
    bool m_groupSites = false;

    bool m_isChecking = true;
    QList<CertificateItemPtr> m_certificates;
    QList<SecurityZoneItemPtr> m_securityZones;
    QList<TrustedSiteItemPtr> m_trustedSites;
    QHash<QString, SoftwareRow> m_rows;
    bool m_dastineUpdateAvailable = false;
    QString m_dastineInstalledVersion;
    QString m_dastineServerVersion;
    bool m_dastineVersionCheckFailed = false;
};

} // namespace velunor
