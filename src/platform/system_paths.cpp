/*
 * Resolves each Windows place either to its real location (on Windows, with no root set) or to a
 * path under root(), making folders on the way. Three overrides (root, user name, program folder)
 * live in globals behind one mutex, and every getter reads them under that lock. root() falls back
 * from the set root to VELUNOR_DATA_DIR to the generic data folder plus "velunor".
 */
#include "platform/system_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace velunor {

namespace {

// QMutex is not recursive, so no code may call root() or realPlaces() while holding it.
QMutex g_mutex;
QString g_root;
QString g_userName;
QString g_programDir;
// Separates "set to empty" from "not set": setUserName("") makes userName() return empty, while a
// null string goes back to the environment.
bool g_userNameSet = false;

// Returns the path whether or not mkpath made it.
QString ensured(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

QString underRoot(const QString &relative) { return QDir(SystemPaths::root()).filePath(relative); }

#ifdef Q_OS_WIN
// On Windows the real places serve unless a root was set (tests): then they lie
// under it as on other systems, so a test never writes to the real profile.
bool realPlaces()
{
    QMutexLocker lock(&g_mutex);
    return g_root.isEmpty();
}
#endif

} // namespace

QString SystemPaths::root()
{
    QMutexLocker lock(&g_mutex);
    if (!g_root.isEmpty())
        return g_root;
    // An empty VELUNOR_DATA_DIR counts as unset.
    const QString fromEnv = qEnvironmentVariable("VELUNOR_DATA_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("velunor"));
}

void SystemPaths::setRoot(const QString &root)
{
    QMutexLocker lock(&g_mutex);
    g_root = root;
}

QString SystemPaths::hostsFile()
{
#ifdef Q_OS_WIN
    if (realPlaces())
        return environment(QStringLiteral("SystemRoot")) + QStringLiteral("\\System32\\drivers\\etc\\hosts");
#endif
    const QString path = underRoot(QStringLiteral("windows/System32/drivers/etc/hosts"));
    // Only the parent folder is made; the hosts file itself is left to its writer.
    ensured(QFileInfo(path).absolutePath());
    return path;
}

QString SystemPaths::rasPhoneBook()
{
#ifdef Q_OS_WIN
    if (realPlaces())
        return appDataDir() + QStringLiteral("\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk");
#endif
    const QString dir = ensured(underRoot(QStringLiteral("appdata/Microsoft/Network/Connections/Pbk")));
    return QDir(dir).filePath(QStringLiteral("rasphone.pbk"));
}

SystemPaths::PrivateFolder SystemPaths::makePrivateTempFolder(const QString &folder)
{
    QDir().mkpath(folder);
    const QFileInfo info(folder);
    // A symbolic link is refused even when it points at a folder, so the checks and permissions
    // below apply to the folder itself.
    if (!info.isDir() || info.isSymLink())
        return PrivateFolder::NotMade;
#ifdef Q_OS_UNIX
    // On Unix a folder that already exists but belongs to another user is left untouched.
    if (info.ownerId() != ::geteuid())
        return PrivateFolder::OtherOwner;
#endif
    // Permissions are set only after every check has passed, so a refused folder keeps its mode.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return PrivateFolder::Ready;
}

QString SystemPaths::tempDir()
{
#ifdef Q_OS_WIN
    if (realPlaces())
        return QDir::tempPath();
#endif
    return ensured(underRoot(QStringLiteral("temp")));
}

QString SystemPaths::appDataDir()
{
#ifdef Q_OS_WIN
    if (realPlaces())
        return environment(QStringLiteral("APPDATA"));
#endif
    return ensured(underRoot(QStringLiteral("appdata")));
}

QString SystemPaths::appSupportDir()
{
#ifdef Q_OS_WIN
    if (realPlaces())
        return ensured(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
#endif
    return ensured(underRoot(QStringLiteral("support")));
}

QString SystemPaths::desktopDir()
{
#ifdef Q_OS_WIN
    if (realPlaces())
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
#endif
    return ensured(underRoot(QStringLiteral("desktop")));
}

QString SystemPaths::configDir()
{
    bool overridden = false;
    {
        QMutexLocker lock(&g_mutex);
        // The lock is released before root() below, which takes it again.
        overridden = !g_root.isEmpty();
    }
    // With neither override the settings go to GenericConfigLocation/velunor, not under the data
    // folder that root() would give.
    if (overridden || !qEnvironmentVariableIsEmpty("VELUNOR_DATA_DIR"))
        return ensured(QDir(root()).filePath(QStringLiteral("config")));
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return ensured(QDir(base).filePath(QStringLiteral("velunor")));
}

QString SystemPaths::usersDir()
{
#ifdef Q_OS_WIN
    if (realPlaces())
        return QStringLiteral("C:/Users");
#endif
    // Unlike the other places, this folder is not created.
    return underRoot(QStringLiteral("Users"));
}

QString SystemPaths::userName()
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_userNameSet)
            return g_userName;
    }
    const QString name = environment(QStringLiteral("USERNAME"));
    if (!name.isEmpty())
        return name;
    return environment(QStringLiteral("USER"));
}

void SystemPaths::setUserName(const QString &name)
{
    QMutexLocker lock(&g_mutex);
    g_userName = name;
    g_userNameSet = !name.isNull();
}

QString SystemPaths::browserCacheDir()
{
    const QString user = userName();
    // An empty name gives an empty path rather than one under "Users//".
    if (user.isEmpty())
        return {};
#ifdef Q_OS_WIN
    if (realPlaces())
        return QStringLiteral("C:\\Users\\") + user
            + QStringLiteral("\\AppData\\Local\\Microsoft\\Windows\\INetCache\\IE");
#endif
    // For example, user "tester" and root "/tmp/r" give
    // "/tmp/r/Users/tester/AppData/Local/Microsoft/Windows/INetCache/IE", which is not created.
    return underRoot(QStringLiteral("Users/") + user + QStringLiteral("/AppData/Local/Microsoft/Windows/INetCache/IE"));
}

QString SystemPaths::environment(const QString &name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); }

QString SystemPaths::programDir()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_programDir.isEmpty())
            return g_programDir;
    }
    return QCoreApplication::applicationDirPath();
}

void SystemPaths::setProgramDir(const QString &dir)
{
    QMutexLocker lock(&g_mutex);
    g_programDir = dir;
}

QString SystemPaths::systemLibraryDir()
{
#ifdef Q_OS_WIN
    // On Windows a set root has no effect here: this is always the real System32.
    return environment(QStringLiteral("SystemRoot")) + QStringLiteral("\\System32");
#else
    return QDir(programDir()).filePath(QStringLiteral("system32"));
#endif
}

QString SystemPaths::workerProgram()
{
#ifdef Q_OS_WIN
    return QDir(programDir()).filePath(QStringLiteral("velunor-worker.exe"));
#else
    return QDir(programDir()).filePath(QStringLiteral("velunor-worker"));
#endif
}

} // namespace velunor
