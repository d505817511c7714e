#pragma once

#include <optional>

#include <QFuture>
#include <QString>

namespace velunor {

// The workstation actions the program asks of Windows, each one command built
// here and run through the command runner (the simulated workstation off Windows).
// Every future finishes on the runner's thread; continue with .then(context, ...).
namespace SystemActions {

// Whether this process has administrator rights ("net session" succeeds only then).
QFuture<bool> isElevated();

// Starts this program again through the elevation prompt; true once the new copy has started.
QFuture<bool> relaunchElevated();

// Starts a downloaded installer and leaves it running: an .msi through
// "msiexec /i", anything else as the program itself. True once started.
QFuture<bool> launchInstaller(const QString &path);

// Whether the dial-up/VPN entry `entryName` is connected, by "rasdial"'s list of
// active connections; nullopt when the list could not be read.
QFuture<std::optional<bool>> isRasEntryConnected(const QString &entryName);

} // namespace SystemActions

} // namespace velunor
