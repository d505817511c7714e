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

QMutex g_mutex;
QString g_root;
QString g_userName;
QString g_programDir;
bool g_userNameSet = false;

QString ensured(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

#ifndef Q_OS_WIN
QString underRoot(const QString &relative) { return QDir(SystemPaths::root()).filePath(relative); }
#endif

} // namespace

QString SystemPaths::root()
{
    QMutexLocker lock(&g_mutex);
    if (!g_root.isEmpty())
        return g_root;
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
    return environment(QStringLiteral("SystemRoot")) + QStringLiteral("\\System32\\drivers\\etc\\hosts");
#else
    const QString path = underRoot(QStringLiteral("windows/System32/drivers/etc/hosts"));
    ensured(QFileInfo(path).absolutePath());
    return path;
#endif
}

QString SystemPaths::rasPhoneBook()
{
#ifdef Q_OS_WIN
    return appDataDir() + QStringLiteral("\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk");
#else
    const QString dir = ensured(underRoot(QStringLiteral("appdata/Microsoft/Network/Connections/Pbk")));
    return QDir(dir).filePath(QStringLiteral("rasphone.pbk"));
#endif
}

SystemPaths::PrivateFolder SystemPaths::makePrivateTempFolder(const QString &folder)
{
    QDir().mkpath(folder);
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return PrivateFolder::NotMade;
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::geteuid())
        return PrivateFolder::OtherOwner;
#endif
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return PrivateFolder::Ready;
}

QString SystemPaths::tempDir()
{
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    return ensured(underRoot(QStringLiteral("temp")));
#endif
}

QString SystemPaths::appDataDir()
{
#ifdef Q_OS_WIN
    return environment(QStringLiteral("APPDATA"));
#else
    return ensured(underRoot(QStringLiteral("appdata")));
#endif
}

QString SystemPaths::appSupportDir()
{
#ifdef Q_OS_WIN
    return ensured(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
#else
    return ensured(underRoot(QStringLiteral("support")));
#endif
}

QString SystemPaths::desktopDir()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
#else
    return ensured(underRoot(QStringLiteral("desktop")));
#endif
}

QString SystemPaths::configDir()
{
    bool overridden = false;
    {
        QMutexLocker lock(&g_mutex);
        overridden = !g_root.isEmpty();
    }
    if (overridden || !qEnvironmentVariableIsEmpty("VELUNOR_DATA_DIR"))
        return ensured(QDir(root()).filePath(QStringLiteral("config")));
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return ensured(QDir(base).filePath(QStringLiteral("velunor")));
}

QString SystemPaths::usersDir()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/Users");
#else
    return underRoot(QStringLiteral("Users"));
#endif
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
    if (user.isEmpty())
        return {};
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Users\\") + user + QStringLiteral("\\AppData\\Local\\Microsoft\\Windows\\INetCache\\IE");
#else
    return underRoot(QStringLiteral("Users/") + user + QStringLiteral("/AppData/Local/Microsoft/Windows/INetCache/IE"));
#endif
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
