/*
 * Teaches a simulated workstation to answer reg, powershell and msiexec commands and installers
 * run from their own path. Their effects are kept in files under the data folder, so later checks
 * read what earlier commands wrote. Registry work goes through SimulatedRegistry, imported
 * certificates become "<SHA-1>.cer" files in a folder, and file versions live in a JSON map keyed
 * by the uppercased Windows path. A PowerShell command is answered by matching its -Command script
 * against fixed patterns, group by group in answerScript; the first group that recognises the
 * script answers it, and any other script succeeds silently. Installers started by Start-Process,
 * by msiexec or by their own path all leave the marks that applyInstaller writes.
 */
#include "platform/simulated_workstation_setup.h"

#include <optional>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <JlCompress.h>

#include "platform/atomic_writer.h"
#include "platform/simulated_registry.h"
#include "platform/simulated_workstation.h"
#include "platform/system_paths.h"
#include "platform/windows_environment.h"

namespace velunor::SimulatedWorkstationSetup {

namespace {

// Shared by every reg operation whose key or value is absent; it always goes with exit code 1.
const QByteArray kNotFound = "ERROR: The system was unable to find the specified registry key or value.\r\n";

QString simulatedFile(const QString &name)
{
    // All simulated state sits below "simulated/" in SystemPaths::root(); the name may include
    // further folders.
    return QDir(SystemPaths::root()).filePath(QStringLiteral("simulated/") + name);
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty object, and so does content that is not a JSON
    // object, so the first write starts from nothing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeJson(const QString &path, const QJsonObject &object)
{
    // Creates the folder first, because the first write may come before anything exists under the
    // data folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    AtomicWriter::write(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// The value following `flag` in a "reg" argument list (flags ignore case).
std::optional<QString> flagValue(const QStringList &args, const QString &flag)
{
    // Stops one short of the end because a flag needs a following value. For ["query", "HKLM\\X",
    // "/v"] the result is nullopt, so the call is handled as a key query. The first occurrence of
    // the flag wins.
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i).compare(flag, Qt::CaseInsensitive) == 0)
            return args.at(i + 1);
    }
    return std::nullopt;
}

// Matches a whole argument only, in any case, so "/s" does not match "/sz".
bool hasFlag(const QStringList &args, const QString &flag) { return args.contains(flag, Qt::CaseInsensitive); }

CommandResult answerReg(const CommandRequest &r)
{
    const QStringList &args = r.arguments;
    // Every operation needs at least a verb and a key.
    if (args.size() < 2)
        return CommandResult::failed(1, "ERROR: Invalid syntax.\r\n");
    const QString op = args.at(0).toLower();
    const QString key = args.at(1);
    if (op == QLatin1String("query")) {
        // With /v only the named value is printed; /s and /f play no part on this path.
        if (const auto name = flagValue(args, QStringLiteral("/v"))) {
            auto value = SimulatedRegistry::value(key, *name);
            // The simulated Windows is Windows 10 22H2 unless a test says otherwise.
            if (!value
                && SimulatedRegistry::canonicalKey(key).compare(
                       QLatin1String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                       Qt::CaseInsensitive)
                    == 0
                && name->compare(QLatin1String("CurrentBuild"), Qt::CaseInsensitive) == 0)
                value = SimulatedRegistry::Value{QStringLiteral("REG_SZ"), QStringLiteral("19045")};
            // A stored CurrentBuild wins over the built-in one, because the default is filled only
            // when the lookup found nothing. Any other missing value fails here.
            if (!value)
                return CommandResult::failed(1, kNotFound);
            // The output is headed by the canonical key, whatever spelling the caller used, while
            // the value name keeps the caller's spelling.
            const QString text = QStringLiteral("\r\n%1\r\n    %2    %3    %4\r\n\r\n")
                                     .arg(SimulatedRegistry::canonicalKey(key), *name, value->type, value->data);
            return CommandResult::ok(text.toUtf8());
        }
        const auto word = flagValue(args, QStringLiteral("/f"));
        // A key query fails on a missing key before any text is built.
        if (!SimulatedRegistry::keyExists(key))
            return CommandResult::failed(1, kNotFound);
        int matches = 0;
        const QString text = SimulatedRegistry::queryText(key, hasFlag(args, QStringLiteral("/s")),
                                                          word.value_or(QString()), &matches);
        // A /f search with no hits exits 1 but still returns the text queryText built. Without /f,
        // a query on an existing key always succeeds.
        if (word && matches == 0)
            return CommandResult::failed(1, text.toUtf8());
        return CommandResult::ok(text.toUtf8());
    }
    if (op == QLatin1String("add")) {
        const auto name = flagValue(args, QStringLiteral("/v"));
        // reg add without /v only creates the key and its parents.
        if (!name) {
            SimulatedRegistry::createKey(key);
            return CommandResult::ok("The operation completed successfully.\r\n");
        }
        // A missing /t means REG_SZ and a missing /d means empty data. setValue refuses REG_DWORD
        // data that is neither decimal nor "0x" hex, such as /d abc, and that becomes an
        // invalid-syntax answer.
        const QString type = flagValue(args, QStringLiteral("/t")).value_or(QStringLiteral("REG_SZ"));
        const QString data = flagValue(args, QStringLiteral("/d")).value_or(QString());
        if (!SimulatedRegistry::setValue(key, *name, type, data))
            return CommandResult::failed(1, "ERROR: Invalid syntax.\r\n");
        return CommandResult::ok("The operation completed successfully.\r\n");
    }
    if (op == QLatin1String("delete")) {
        // With /v only that value is removed, otherwise the key with its subkeys. Either way,
        // false means nothing was there to delete.
        const bool done = flagValue(args, QStringLiteral("/v"))
            ? SimulatedRegistry::deleteValue(key, *flagValue(args, QStringLiteral("/v")))
            : SimulatedRegistry::deleteKey(key);
        return done ? CommandResult::ok("The operation completed successfully.\r\n")
                    : CommandResult::failed(1, kNotFound);
    }
    // Export needs the target file as the third argument; with fewer arguments it falls through to
    // the invalid-syntax answer.
    if (op == QLatin1String("export") && args.size() >= 3) {
        if (!SimulatedRegistry::keyExists(key))
            return CommandResult::failed(1, kNotFound);
        // The Windows target path is mapped to a local path and its folder is created, so
        // exporting into a new folder works.
        const QString target = WindowsEnvironment::localPath(args.at(2));
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            return CommandResult::failed(1, "ERROR: Unable to write to the file.\r\n");
        int matches = 0;
        // After the header line, the body is the recursive query text with no word filter; the
        // match count is filled but not used.
        file.write("Windows Registry Editor Version 5.00\r\n");
        file.write(SimulatedRegistry::queryText(key, true, QString(), &matches).toUtf8());
        return CommandResult::ok("The operation completed successfully.\r\n");
    }
    // Unknown verbs, and export without a target, end here.
    return CommandResult::failed(1, "ERROR: Invalid syntax.\r\n");
}

// The trailing backslash lets an appended id name a subkey.
const QString kUninstall32 = QStringLiteral(
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

// Writes only a DisplayName value under the 32-bit uninstall key for the given id.
void addUninstallEntry(const QString &id, const QString &displayName)
{
    SimulatedRegistry::setValue(kUninstall32 + id, QStringLiteral("DisplayName"), QStringLiteral("REG_SZ"),
                                displayName);
}

// Creates the parent folders and writes a one-line body. A failed open leaves no file and reports
// nothing.
void touchFile(const QString &windowsPath)
{
    const QString local = WindowsEnvironment::localPath(windowsPath);
    QDir().mkpath(QFileInfo(local).absolutePath());
    QFile file(local);
    if (file.open(QIODevice::WriteOnly))
        file.write("simulated program\r\n");
}

// What each installer of the prerequisites page leaves on the workstation: the
// uninstall entry, registry value or file that the page's check reads.
bool applyInstaller(const QString &fileName)
{
    // Names are compared lowercased, so "ST3.EXE" and "st3.exe" behave alike. Some cases need the
    // whole name, others only a prefix, which also accepts versioned file names.
    const QString name = fileName.toLower();
    const QString programFilesX86 = QStringLiteral("C:\\Program Files (x86)");
    if (name == QLatin1String("dotnet-sdk-x64.exe") || name == QLatin1String("dotnet-sdk-x86.exe")) {
        // The architecture comes from the name, so each of the two files marks only its own
        // InstalledVersions key.
        const QString arch = name.contains(QLatin1String("x86")) ? QStringLiteral("x86") : QStringLiteral("x64");
        SimulatedRegistry::setValue(
            QStringLiteral("HKLM\\SOFTWARE\\dotnet\\Setup\\InstalledVersions\\%1\\sharedfx\\Microsoft.NETCore.App")
                .arg(arch),
            QStringLiteral("8.0.11"), QStringLiteral("REG_DWORD"), QStringLiteral("1"));
    } else if (name == QLatin1String("silverlight_x64.exe")) {
        SimulatedRegistry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Silverlight"), QStringLiteral("Version"),
                                    QStringLiteral("REG_SZ"), QStringLiteral("5.1.50918.0"));
    } else if (name.startsWith(QLatin1String("fingerprintmiddleware"))) {
        addUninstallEntry(QStringLiteral("FingerPrintToolbox"), QStringLiteral("FingerPrintToolbox"));
    } else if (name.startsWith(QLatin1String("sup_fingerprint_driver"))) {
        addUninstallEntry(QStringLiteral("SupremaDriver"), QStringLiteral("Suprema BioMini Driver"));
    } else if (name.startsWith(QLatin1String("globalsign_sac"))) {
        addUninstallEntry(QStringLiteral("SafeNetAuthenticationClient"),
                          QStringLiteral("SafeNet Authentication Client"));
    } else if (name == QLatin1String("st3.exe")) {
        addUninstallEntry(QStringLiteral("ST3"), QStringLiteral("ST3 PKI Client"));
    } else if (name == QLatin1String("k3_pki_setup.exe")) {
        addUninstallEntry(QStringLiteral("K3"), QStringLiteral("K3 PKI Client"));
    } else if (name == QLatin1String("melat.exe")) {
        touchFile(programFilesX86 + QStringLiteral("\\BehPardakht\\Win_Service_POSPC_UI.exe"));
    } else if (name == QLatin1String("epass3003.exe")) {
        touchFile(programFilesX86 + QStringLiteral("\\EnterSafe\\ePass3003\\ePassManager_3003.exe"));
    } else if (name.startsWith(QLatin1String("vcredist_"))) {
        // "vcredist_" is nine characters long, so mid(9, 4) takes the four characters after it:
        // "vcredist_2015_x64.exe" gives "2015". A shorter name gives a shorter string.
        const QString year = name.mid(9, 4);
        SimulatedRegistry::setValue(
            QStringLiteral("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\%1\\VC\\Runtimes\\x64").arg(year),
            QStringLiteral("Installed"), QStringLiteral("REG_DWORD"), QStringLiteral("1"));
    } else if (name.startsWith(QLatin1String("dotnetfx35"))) {
        SimulatedRegistry::setValue(QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5"),
                                    QStringLiteral("Install"), QStringLiteral("REG_DWORD"), QStringLiteral("1"));
    } else if (name == QLatin1String("dastineinstaller_x64.msi")) {
        // Besides creating the file, records its version in file_versions.json, so a later
        // FileVersion query on this path returns it.
        const QString exe = programFilesX86 + QStringLiteral("\\PKI\\Dastine\\dastine.exe");
        touchFile(exe);
        setFileVersion(exe, QStringLiteral("1, 2, 4, 0"));
    } else if (!(name.endsWith(QLatin1String(".exe")) || name.endsWith(QLatin1String(".msi")))) {
        return false;
    }
    return true;
}

QString fileNameOf(const QString &windowsPath)
{
    // Takes the part after the last backslash, then the part after the last slash, so either
    // separator works: "C:\\a/b\\setup.exe" gives "setup.exe".
    return windowsPath.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
}

// A sample installer carries a stand-in signature: a line naming its signer.
const QByteArray kSignatureTag = "VELUNOR-STAND-IN-SIGNATURE: ";

CommandResult answerSignature(const QString &windowsPath)
{
    QFile file(WindowsEnvironment::localPath(windowsPath));
    // An unreadable file is not a failed command: it exits 0 with "UnknownError".
    if (!file.open(QIODevice::ReadOnly))
        return CommandResult::ok("UnknownError\r\n");
    const QByteArray bytes = file.readAll();
    // The last tag in the file counts. The signer is the rest of that line, trimmed, and is
    // printed on the line after "Valid"; a file without the tag answers "NotSigned".
    const qsizetype at = bytes.lastIndexOf(kSignatureTag);
    if (at < 0)
        return CommandResult::ok("NotSigned\r\n");
    QByteArray subject = bytes.mid(at + kSignatureTag.size());
    subject = subject.left(subject.indexOf('\n')).trimmed();
    return CommandResult::ok("Valid\r\n" + subject + "\r\n");
}

bool isRegistryPath(const QString &path)
{
    // Only a root followed by a colon, or the "Registry::" prefix, counts. "HKLM:\\SOFTWARE" is
    // treated as registry, while "HKLM\\SOFTWARE" is treated as a file path.
    static const QRegularExpression re(QStringLiteral("^(HK[A-Z_]+:|Registry::)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(path).hasMatch();
}

// A double-quoted PowerShell literal: characters other than '"' or escaped by a backtick.
const QString kQuoted = QStringLiteral("\"((?:[^\"`]|`.)*)\"");

// The registry, file and certificate store queries.
std::optional<CommandResult> answerQuery(const QString &script)
{
    // Each pattern is anchored, so the whole script must match. Each %1 inserts the quoted-literal
    // pattern and adds one capture.
    static const QRegularExpression getProperty(QRegularExpression::anchoredPattern(
        QStringLiteral(
            "Get-ItemProperty -Path %1 -Name %1 -ErrorAction SilentlyContinue \\| Select-Object -ExpandProperty .*")
            .arg(kQuoted)));
    static const QRegularExpression testPath(
        QRegularExpression::anchoredPattern(QStringLiteral("Test-Path %1").arg(kQuoted)));
    static const QRegularExpression certQuery(QRegularExpression::anchoredPattern(
        QStringLiteral(
            "Get-ChildItem -Path Cert:\\\\LocalMachine\\\\Root \\| Where-Object \\{\\$_\\.Thumbprint -eq %1\\}")
            .arg(kQuoted)));

    if (const auto m = getProperty.match(script); m.hasMatch()) {
        // Both literals are unescaped before the lookup. A missing value gives empty output with
        // exit 0, as -ErrorAction SilentlyContinue would.
        const auto value = SimulatedRegistry::value(unquotePowerShell(m.captured(1)), unquotePowerShell(m.captured(2)));
        return CommandResult::ok(value ? (SimulatedRegistry::displayData(*value) + QStringLiteral("\r\n")).toUtf8()
                                       : QByteArray());
    }
    if (const auto m = testPath.match(script); m.hasMatch()) {
        const QString path = unquotePowerShell(m.captured(1));
        // Registry-style paths go to SimulatedRegistry, all others to the mapped file system.
        const bool found = isRegistryPath(path) ? SimulatedRegistry::keyExists(path) : WindowsEnvironment::exists(path);
        return CommandResult::ok(found ? "True\r\n" : "False\r\n");
    }
    if (const auto m = certQuery.match(script); m.hasMatch()) {
        const QString thumbprint = unquotePowerShell(m.captured(1));
        // A malformed thumbprint and an unknown one both get an empty, successful answer.
        if (!hasCertificate(thumbprint))
            return CommandResult::ok();
        // The table shows the uppercased thumbprint in both columns, with the subject as
        // "CN=<thumbprint>".
        const QString text
            = QStringLiteral(
                  "\r\n   PSParentPath: Microsoft.PowerShell.Security\\Certificate::LocalMachine\\Root\r\n\r\n"
                  "Thumbprint                                Subject\r\n"
                  "----------                                -------\r\n%1  CN=%1\r\n")
                  .arg(thumbprint.toUpper());
        return CommandResult::ok(text.toUtf8());
    }
    return std::nullopt;
}

// Signature checks, installers run elevated and archives expanded.
std::optional<CommandResult> answerInstall(const QString &script)
{
    // Not anchored at the end: only the script's opening statement must match, and the rest of the
    // script is never read. The path is a single-quoted literal in which '' stands for '.
    static const QRegularExpression signature(
        QStringLiteral("^\\$s = Get-AuthenticodeSignature -LiteralPath '((?:[^']|'')*)';"));
    static const QRegularExpression startProcess(QRegularExpression::anchoredPattern(
        QStringLiteral("Start-Process -FilePath %1 -Verb RunAs -Wait").arg(kQuoted)));
    static const QRegularExpression expand(QRegularExpression::anchoredPattern(
        QStringLiteral("Expand-Archive -Path %1 -DestinationPath %1 -Force").arg(kQuoted)));
    if (const auto m = signature.match(script); m.hasMatch())
        return answerSignature(m.captured(1).replace(QStringLiteral("''"), QStringLiteral("'")));
    if (const auto m = startProcess.match(script); m.hasMatch()) {
        const QString path = unquotePowerShell(m.captured(1));
        // A missing installer fails as Start-Process would; an existing one succeeds whatever
        // applyInstaller returns.
        if (!WindowsEnvironment::isFile(path))
            return CommandResult::failed(
                1, "Start-Process : This command cannot be run because the file cannot be found.\r\n");
        applyInstaller(fileNameOf(path));
        return CommandResult::ok();
    }
    if (const auto m = expand.match(script); m.hasMatch()) {
        const QString archive = WindowsEnvironment::localPath(unquotePowerShell(m.captured(1)));
        const QString target = WindowsEnvironment::localPath(unquotePowerShell(m.captured(2)));
        // The destination is created first. An archive that is not a file, or an extraction that
        // lists no files, both count as an invalid archive.
        QDir().mkpath(target);
        if (!QFileInfo(archive).isFile() || JlCompress::extractDir(archive, target).isEmpty())
            return CommandResult::failed(1, "Expand-Archive : The archive file is not valid.\r\n");
        return CommandResult::ok();
    }
    return std::nullopt;
}

// A certificate file's thumbprint and its import into the store.
std::optional<CommandResult> answerCertificate(const QString &script)
{
    static const QRegularExpression thumbprint(QRegularExpression::anchoredPattern(
        QStringLiteral(
            "\\(New-Object System\\.Security\\.Cryptography\\.X509Certificates\\.X509Certificate2\\(%1\\)\\)\\.Thumbprint")
            .arg(kQuoted)));
    static const QRegularExpression import(QRegularExpression::anchoredPattern(
        QStringLiteral("Import-Certificate -FilePath %1 -CertStoreLocation Cert:\\\\LocalMachine\\\\Root")
            .arg(kQuoted)));
    // The thumbprint is the uppercase hex SHA-1 of the whole file, computed the same way as the
    // name the import below gives the stored file.
    if (const auto m = thumbprint.match(script); m.hasMatch()) {
        QFile file(WindowsEnvironment::localPath(unquotePowerShell(m.captured(1))));
        if (!file.open(QIODevice::ReadOnly))
            return CommandResult::failed(
                1, "New-Object : Exception calling \".ctor\": The system cannot find the file specified.\r\n");
        return CommandResult::ok(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex().toUpper()
                                 + "\r\n");
    }
    if (const auto m = import.match(script); m.hasMatch()) {
        QFile file(WindowsEnvironment::localPath(unquotePowerShell(m.captured(1))));
        if (!file.open(QIODevice::ReadOnly))
            return CommandResult::failed(1, "Import-Certificate : The system cannot find the file specified.\r\n");
        const QByteArray bytes = file.readAll();
        // Uses the same hash as the thumbprint query, so hasCertificate finds the imported file by
        // the thumbprint that query printed. Importing the same file twice rewrites one file.
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper());
        QDir().mkpath(certificateStoreFolder());
        // A failed atomic write is reported as access denied.
        if (!AtomicWriter::write(QDir(certificateStoreFolder()).filePath(name + QStringLiteral(".cer")), bytes))
            return CommandResult::failed(1, "Import-Certificate : Access is denied.\r\n");
        return CommandResult::ok("\r\nThumbprint                                Subject\r\n" + name.toLatin1()
                                 + "\r\n");
    }
    return std::nullopt;
}

// Registry values set, trusted sites added and the time service configured.
std::optional<CommandResult> answerSetting(const QString &script)
{
    static const QRegularExpression setProperty(QRegularExpression::anchoredPattern(
        QStringLiteral("Set-ItemProperty -Path %1 -Name %1 -Value (-?\\d+)").arg(kQuoted)));
    static const QRegularExpression siteDomain(QStringLiteral("^\\$domain = %1; \\$protocol = %1;").arg(kQuoted));
    static const QRegularExpression siteLocal(QStringLiteral("^\\$protocol = %1; \\$regPath = %1;").arg(kQuoted));
    if (const auto m = setProperty.match(script); m.hasMatch()) {
        SimulatedRegistry::setValue(unquotePowerShell(m.captured(1)), unquotePowerShell(m.captured(2)),
                                    QStringLiteral("REG_DWORD"), m.captured(3));
        return CommandResult::ok();
    }
    // The trusted-site scripts: the key follows the script's own rule.
    const QString domainsKey = QStringLiteral(
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\");
    // The script names its own key in $regPath (the second literal); the protocol (the first
    // literal) becomes the value name, and the value is set to 2.
    if (const auto m = siteLocal.match(script); m.hasMatch()) {
        SimulatedRegistry::setValue(unquotePowerShell(m.captured(2)), unquotePowerShell(m.captured(1)),
                                    QStringLiteral("REG_DWORD"), QStringLiteral("2"));
        return CommandResult::ok();
    }
    if (const auto m = siteDomain.match(script); m.hasMatch()) {
        const QString domain = unquotePowerShell(m.captured(1));
        const QString protocol = unquotePowerShell(m.captured(2));
        // A domain without a dot writes nothing but still succeeds. A leading "*" label is
        // dropped: "*.example.test" is stored under "Domains\\example.test", while
        // "a.example.test" is stored as it is.
        if (domain.contains(QLatin1Char('.'))) {
            QStringList parts = domain.split(QLatin1Char('.'));
            const QString name = parts.first() == QLatin1String("*") ? parts.mid(1).join(QLatin1Char('.')) : domain;
            SimulatedRegistry::setValue(domainsKey + name, protocol, QStringLiteral("REG_DWORD"), QStringLiteral("2"));
        }
        return CommandResult::ok();
    }
    // The time service: the server last configured is the one "w32tm /query /peers" names.
    static const QRegularExpression ntpConfig(QStringLiteral("^w32tm /config /manualpeerlist:\"([^\"]*)\""));
    const QString ntpKey = QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Services\\W32Time\\Parameters");
    if (const auto m = ntpConfig.match(script); m.hasMatch()) {
        // Only the quoted peer list is stored, exactly as given, in NtpServer; the peers query
        // below reads it back.
        SimulatedRegistry::setValue(ntpKey, QStringLiteral("NtpServer"), QStringLiteral("REG_SZ"), m.captured(1));
        return CommandResult::ok("The command completed successfully.\r\n");
    }
    // An exact text match. With no stored server, the peer shown is time.windows.com.
    if (script == QLatin1String("w32tm /query /peers")) {
        const auto server = SimulatedRegistry::value(ntpKey, QStringLiteral("NtpServer"));
        const QString peer = server ? server->data : QStringLiteral("time.windows.com");
        return CommandResult::ok("#Peers: 1\r\n\r\nPeer: " + peer.toUtf8() + ",0x9\r\nState: Active\r\n");
    }
    return std::nullopt;
}

// A file's version as its version resource gives it.
std::optional<CommandResult> answerFileVersion(const QString &script)
{
    static const QRegularExpression fileVersionQuery(QRegularExpression::anchoredPattern(
        QStringLiteral("\\(Get-Item '((?:[^']|'')*)'\\)\\.VersionInfo\\.FileVersion")));

    // The path is a single-quoted literal, unescaped by turning '' into '.
    if (const auto m = fileVersionQuery.match(script); m.hasMatch()) {
        QString path = m.captured(1);
        path.replace(QStringLiteral("''"), QStringLiteral("'"));
        if (!WindowsEnvironment::isFile(path))
            return CommandResult::failed(1, "Get-Item : Cannot find path because it does not exist.\r\n");
        // An existing file with no recorded version prints an empty line.
        return CommandResult::ok((fileVersion(path) + QStringLiteral("\r\n")).toUtf8());
    }
    return std::nullopt;
}

CommandResult answerScript(const QString &script)
{
    // Groups are tried in this order, and the first answer given wins; a script that no group
    // recognises succeeds with no output.
    for (const auto answer : {answerQuery, answerInstall, answerCertificate, answerSetting, answerFileVersion}) {
        if (std::optional<CommandResult> result = answer(script))
            return *result;
    }
    return CommandResult::ok();
}

CommandResult answerPowerShell(const CommandRequest &r)
{
    // The script is the single argument right after -Command, matched as a whole argument in any
    // case. Without it, the call succeeds with no output.
    const int at = r.arguments.indexOf(
        QRegularExpression(QStringLiteral("^-Command$"), QRegularExpression::CaseInsensitiveOption));
    if (at < 0 || at + 1 >= r.arguments.size())
        return CommandResult::ok();
    return answerScript(r.arguments.at(at + 1));
}

} // namespace

QString unquotePowerShell(const QString &literal)
{
    QString out;
    out.reserve(literal.size());
    // A backtick takes the next character literally, with no escape translation: a`"b gives a"b,
    // and `n gives n. A backtick at the very end is kept.
    for (int i = 0; i < literal.size(); ++i) {
        if (literal.at(i) == QLatin1Char('`') && i + 1 < literal.size()) {
            out.append(literal.at(++i));
            continue;
        }
        out.append(literal.at(i));
    }
    return out;
}

QString certificateStoreFolder() { return simulatedFile(QStringLiteral("certificates")); }

bool hasCertificate(const QString &thumbprint)
{
    // Only exactly 40 hex digits, in any case, can name a stored file; anything else is false
    // without touching the disk.
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{40}")));
    if (!hex.match(thumbprint).hasMatch())
        return false;
    // Stored files are named in uppercase, so a lowercase thumbprint still finds its file.
    return QFileInfo::exists(QDir(certificateStoreFolder()).filePath(thumbprint.toUpper() + QStringLiteral(".cer")));
}

void setFileVersion(const QString &windowsPath, const QString &version)
{
    const QString path = simulatedFile(QStringLiteral("file_versions.json"));
    // Reads, updates and rewrites the whole map. Keys are uppercased paths, so lookups ignore
    // case, and a second set on the same path replaces the first.
    QJsonObject versions = readJson(path);
    versions.insert(windowsPath.toUpper(), version);
    writeJson(path, versions);
}

QString fileVersion(const QString &windowsPath)
{
    // An unknown path gives an empty string.
    return readJson(simulatedFile(QStringLiteral("file_versions.json"))).value(windowsPath.toUpper()).toString();
}

void addRules(SimulatedWorkstation &workstation)
{
    // Later rules win, so order matters here: the rule added last takes precedence over reg,
    // powershell and msiexec whenever the program is an existing path containing a backslash.
    workstation.addRule(SimulatedWorkstation::command(QStringLiteral("reg")), answerReg);
    workstation.addRule(SimulatedWorkstation::command(QStringLiteral("powershell")), answerPowerShell);
    // "msiexec /i <package> ..." installs the package.
    workstation.addRule(SimulatedWorkstation::command(QStringLiteral("msiexec"), {QStringLiteral("/i")}),
                        [](const CommandRequest &r) {
                            // The package is the argument after /i. A missing file fails with exit
                            // code 1619 and writes nothing.
                            const QString package = r.arguments.value(1);
                            if (!WindowsEnvironment::isFile(package))
                                return CommandResult::failed(1619);
                            applyInstaller(fileNameOf(package));
                            return CommandResult::ok();
                        });
    // An installer run from its own path: succeeds and leaves what the check reads.
    workstation.addRule(
        [](const CommandRequest &r) {
            // Only a program given with a backslash that maps to an existing file counts; bare
            // names such as "reg" never match here.
            return r.program.contains(QLatin1Char('\\')) && WindowsEnvironment::isFile(r.program);
        },
        [](const CommandRequest &r) {
            applyInstaller(fileNameOf(r.program));
            return CommandResult::ok();
        });
}

} // namespace velunor::SimulatedWorkstationSetup
