/*
 * Answers Windows environment values and maps Windows paths onto local file-system paths, so the
 * same checks run on Windows and on a simulated workstation. value looks first in a mutex-guarded
 * table of test overrides, then in the real environment on Windows or in a fixed table of usual
 * values elsewhere. Every file operation passes its Windows path through localPath, which off
 * Windows puts drive C at SystemPaths::root() and other drives in subfolders of it.
 */
#include "platform/windows_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include "platform/file_operations.h"
#include "platform/system_paths.h"

namespace velunor::WindowsEnvironment {

namespace {

QMutex g_mutex;
// A stored std::nullopt marks the variable as deliberately unset and takes precedence over the
// real or simulated value.
QHash<QString, std::optional<QString>> g_overrides; // keys upper-case: Windows names ignore case

#ifndef Q_OS_WIN
QString simulatedValue(const QString &upperName)
{
    QString user = SystemPaths::userName();
    if (user.isEmpty())
        user = QStringLiteral("user");
    const QString profile = QStringLiteral("C:\\Users\\") + user;
    if (upperName == QLatin1String("SYSTEMDRIVE"))
        return QStringLiteral("C:");
    if (upperName == QLatin1String("SYSTEMROOT") || upperName == QLatin1String("WINDIR"))
        return QStringLiteral("C:\\Windows");
    if (upperName == QLatin1String("PROGRAMFILES"))
        return QStringLiteral("C:\\Program Files");
    if (upperName == QLatin1String("PROGRAMFILES(X86)"))
        return QStringLiteral("C:\\Program Files (x86)");
    if (upperName == QLatin1String("USERPROFILE"))
        return profile;
    if (upperName == QLatin1String("USERNAME"))
        return user;
    if (upperName == QLatin1String("APPDATA"))
        return profile + QStringLiteral("\\AppData\\Roaming");
    if (upperName == QLatin1String("LOCALAPPDATA"))
        return profile + QStringLiteral("\\AppData\\Local");
    if (upperName == QLatin1String("TEMP") || upperName == QLatin1String("TMP"))
        return profile + QStringLiteral("\\AppData\\Local\\Temp");
    // Any name not listed is unset in the simulation and answers an empty string.
    return {};
}
#endif

} // namespace

QString value(const QString &name)
{
    // Upper-cased before the lookup, so "SystemDrive" and "SYSTEMDRIVE" find the same override and
    // the same simulated value.
    const QString key = name.toUpper();
    {
        QMutexLocker lock(&g_mutex);
        const auto it = g_overrides.constFind(key);
        // An override of std::nullopt answers an empty string, exactly as an unset variable does.
        if (it != g_overrides.constEnd())
            return it->value_or(QString());
    }
#ifdef Q_OS_WIN
    return SystemPaths::environment(name);
#else
    return simulatedValue(key);
#endif
}

void setOverride(const QString &name, const std::optional<QString> &value)
{
    QMutexLocker lock(&g_mutex);
    g_overrides.insert(name.toUpper(), value);
}

void clearOverrides()
{
    QMutexLocker lock(&g_mutex);
    g_overrides.clear();
}

QString tempFolder()
{
    QString temp = value(QStringLiteral("TEMP"));
#ifdef Q_OS_WIN
    if (temp.isEmpty())
        temp = QDir::toNativeSeparators(QDir::tempPath());
#endif
    // Drops trailing backslashes, so a TEMP of "C:\Temp\" gives "C:\Temp" and callers can append
    // "\name" to it.
    while (temp.endsWith(QLatin1Char('\\')))
        temp.chop(1);
    return temp;
}

QString localPath(const QString &windowsPath)
{
#ifdef Q_OS_WIN
    return windowsPath;
#else
    QString rest = windowsPath;
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString base = SystemPaths::root();
    // A drive letter: C maps onto the root itself, any other letter onto a "drive-" folder inside
    // it, so "D:\data" becomes "<root>/drive-d/data".
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':') && rest.at(0).isLetter()) {
        const QChar drive = rest.at(0).toUpper();
        if (drive != QLatin1Char('C'))
            base = QDir(base).filePath(QStringLiteral("drive-") + drive.toLower());
        rest = rest.mid(2);
    }
    // Leading slashes are stripped so a rooted remainder such as "/Windows" joins beneath the base
    // instead of replacing it.
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    // ".." never climbs out of the mapped drive.
    QStringList parts;
    for (const QString &part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // ".." is dropped rather than resolved: "C:\a\..\b" becomes "<root>/a/b", which stays
        // inside the base.
        if (part == QLatin1String(".."))
            continue;
        if (part != QLatin1String("."))
            parts << part;
    }
    // A bare drive such as "C:" or "C:\" leaves no parts and maps to the base folder itself.
    return parts.isEmpty() ? base : QDir(base).filePath(parts.join(QLatin1Char('/')));
#endif
}

bool exists(const QString &windowsPath)
{
    return QFileInfo::exists(localPath(windowsPath));
}

bool isFile(const QString &windowsPath)
{
    return QFileInfo(localPath(windowsPath)).isFile();
}

bool isDirectory(const QString &windowsPath)
{
    return QFileInfo(localPath(windowsPath)).isDir();
}

bool removeFile(const QString &windowsPath)
{
    const QString path = localPath(windowsPath);
    // A missing file counts as removed, so removing twice answers true both times.
    if (!QFileInfo::exists(path))
        return true;
    return QFile::remove(path);
}

bool renameFile(const QString &fromWindowsPath, const QString &toWindowsPath)
{
    // The rename's error text is not passed on; callers get only true or false.
    QString error;
    return FileOperations::current()->rename(localPath(fromWindowsPath), localPath(toWindowsPath), &error);
}

bool copyFile(const QString &fromWindowsPath, const QString &toWindowsPath, QString *error)
{
    const QString from = localPath(fromWindowsPath);
    const QString to = localPath(toWindowsPath);
    // The copy goes to a side file first and is renamed into place, so a failed copy never leaves
    // a half-written target; QFile::copy does not overwrite, so a leftover side file is removed
    // beforehand.
    const QString partial = to + QStringLiteral(".copying");
    QFile::remove(partial);
    QFile source(from);
    if (!source.copy(partial)) {
        if (error)
            *error = source.errorString();
        return false;
    }
    QString renameError;
    if (!FileOperations::current()->rename(partial, to, &renameError)) {
        if (error)
            *error = renameError;
        // The side file is removed when the rename fails, so nothing extra is left beside the
        // target.
        QFile::remove(partial);
        return false;
    }
    return true;
}

bool makeFolder(const QString &windowsPath)
{
    return QDir().mkpath(localPath(windowsPath));
}

bool removeFolder(const QString &windowsPath)
{
    QDir dir(localPath(windowsPath));
    // A folder that is already missing counts as removed.
    if (!dir.exists())
        return true;
    return dir.removeRecursively();
}

} // namespace velunor::WindowsEnvironment
