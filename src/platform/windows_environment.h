#pragma once

#include <optional>

#include <QString>

namespace velunor {

// The Windows environment values and drive paths that the workstation-setup page
// puts into command lines and looks for on disk. On Windows they are the real
// ones. Elsewhere they describe a simulated workstation: the usual Windows values
// for the current user, with "C:\" mapped onto the program's data folder
// (SystemPaths::root()), so a path such as "C:\Program Files (x86)\PKI" is an
// ordinary folder there.
namespace WindowsEnvironment {

// An environment value in Windows form ("C:\Program Files"); empty when unset.
QString value(const QString &name);
// Tests: a value that `value` answers instead (std::nullopt: the variable is unset).
void setOverride(const QString &name, const std::optional<QString> &value);
void clearOverrides();

// The user's temporary folder in Windows form (TEMP).
QString tempFolder();

// The local file-system path of a Windows path ("C:\a\b" -> "<root>/a/b" off Windows).
QString localPath(const QString &windowsPath);
bool exists(const QString &windowsPath);     // a file or a folder
bool isFile(const QString &windowsPath);
bool isDirectory(const QString &windowsPath);
bool removeFile(const QString &windowsPath); // true when no file is left at the path
bool renameFile(const QString &fromWindowsPath, const QString &toWindowsPath); // replaces the target
bool makeFolder(const QString &windowsPath);   // with missing parents
// Copies over an existing target; false (with `error` set) when it cannot.
bool copyFile(const QString &fromWindowsPath, const QString &toWindowsPath, QString *error = nullptr);
bool removeFolder(const QString &windowsPath); // with its contents; true when nothing is left

} // namespace WindowsEnvironment

} // namespace velunor
