#pragma once

#include <optional>

#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>

#include <stdexcept>

namespace velunor {

class SharedPreferencesManager;

// --- The VPN interface --------------------------------------------------------

// The IPv4 address of the program's VPN interface, from `netsh interface ip show
// addresses`; nothing when the command fails or lists no address for it.
QFuture<std::optional<QString>> getVpnInterfaceIP();
// The same, read from that command's output.
std::optional<QString> vpnInterfaceAddress(const QString &netshOutput);

// --- Host routes and the hosts file -------------------------------------------

// One host route per stored entry through `gateway`. True when every entry was
// tried (a failing `route` only writes a console line), false when the walk broke
// off at an entry without "ip" or a `route` that could not be started.
QFuture<bool> addRoutes(const QString &gateway, SharedPreferencesManager &prefs);
QFuture<bool> addRoutesFor(const QString &gateway, const QList<QMap<QString, QString>> &routes);

// Removes an earlier block of the program from the hosts file, then appends a new
// block with one line per stored entry. False (with a console line) when the file
// is missing, is not UTF-8 text or cannot be written; the file is then unchanged.
QFuture<bool> configureHostsFile(SharedPreferencesManager &prefs);
QFuture<bool> configureHostsFileFor(const QList<QMap<QString, QString>> &routes);

// --- The RAS phone book -------------------------------------------------------

class PhoneBookError : public std::runtime_error {
public:
    explicit PhoneBookError(const QString &description)
        : std::runtime_error(description.toStdString())
    {
    }
};

// The phone book after putting `data` in as the section `[entry]`: an existing
// section of that name is replaced where it stands, else the entry is appended
// after a line break; with no old file (nothing) the entry alone.
QString mergePhoneBook(const std::optional<QString> &oldText, const QString &entry, const QString &data);
// Writes the entry into the phone book at `path` through a temporary file and a
// rename, making missing folders. Throws PhoneBookError.
void writePhoneBookEntry(const QString &path, const QString &entry, const QString &data);

} // namespace velunor
