#pragma once

#include <QString>

namespace velunor {

// The Windows places the program reads and writes. On Windows they are the real
// ones; on other systems they all live under one data folder of the program
// (VELUNOR_DATA_DIR, or the per-user application data folder), so nothing here
// touches the real system. Tests point the root at a temporary folder: then the
// places lie under it on Windows too.
class SystemPaths {
public:
    static QString root();
    static void setRoot(const QString &root); // empty: back to the default

    static QString hostsFile();
    static QString rasPhoneBook();
    static QString tempDir();
    // A folder of the program under tempDir() that only this user may enter
    // (made when missing, mode 0700): for files that must not lie in the open.
    enum class PrivateFolder { Ready, NotMade, OtherOwner };
    static PrivateFolder makePrivateTempFolder(const QString &folder);
    static QString appDataDir(); // roaming application data
    static QString appSupportDir(); // the program's own support folder
    static QString desktopDir();
    // The per-user folder of the program's settings: "config" under the root when
    // the root is set (tests, VELUNOR_DATA_DIR), else the system's per-user config folder.
    static QString configDir();
    // The folder of the users' home folders: "C:/Users" on Windows (without a set root).
    static QString usersDir();
    static QString userName(); // USERNAME, else USER
    static void setUserName(const QString &name); // tests; a null string: back to the environment
    // "C:\Users\<USERNAME>\AppData\Local\Microsoft\Windows\INetCache\IE"; empty when USERNAME is.
    static QString browserCacheDir();
    static QString environment(const QString &name);

    // The folder of the program's executables (velunor, velunor-worker) and of the
    // read-only folders installed beside them (fingerprint/). Tests point it at the build.
    static QString programDir();
    static void setProgramDir(const QString &dir); // empty: back to the running executable's folder
    // The folder of the system's own libraries (kernel32.dll, setupapi.dll, cfgmgr32.dll):
    // System32 on Windows; elsewhere the simulated ones built beside the program, in system32/.
    static QString systemLibraryDir();
    // The background worker executable, velunor-worker, in the program folder.
    static QString workerProgram();
};

} // namespace velunor
