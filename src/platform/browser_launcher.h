#pragma once

#include <optional>

#include <QException>
#include <QFuture>
#include <QString>

#include "platform/command_runner.h"

namespace velunor {

class BrowserLaunchError : public QException {
public:
    explicit BrowserLaunchError(QString message)
        : m_message(std::move(message))
    {
    }
    QString message() const { return m_message; }
    void raise() const override { throw *this; }
    BrowserLaunchError *clone() const override { return new BrowserLaunchError(*this); }

private:
    QString m_message;
};

// A finished future that carries a BrowserLaunchError with `message`.
QFuture<void> failedLaunch(const QString &message);

// An address a browser may be started with: http or https, with a host, and not
// starting with "-" (which the browser would read as one of its switches).
bool isSafeBrowserAddress(const QString &address);

// The command that starts Microsoft Edge with the address as its one argument,
// never through a command interpreter. Nothing for an unsafe address.
std::optional<CommandRequest> edgeLaunchCommand(const QString &address);

// Starts Microsoft Edge with the address when the link opener starts browser
// programs (the system's opener on Windows); otherwise the opener stands in.
// Resolves to whether it was started.
QFuture<bool> startEdge(const QString &address);

namespace SimpleIELauncher {

// The three-line script that opens the address in Internet Explorer; the address is
// a string literal with its double quotes doubled. Nothing for an address holding
// control characters (a line break would end the literal's line).
std::optional<QString> launchScript(const QString &address);
// "launch_ie_<epoch ms>.vbs".
QString scriptFileName(qint64 epochMs);
CommandRequest scriptCommand(const QString &scriptPath);

// Opens the address in Internet Explorer. The future fails with BrowserLaunchError
// "Failed to launch IE: " + the script host's error output.
QFuture<void> launchIE(const QString &address);

} // namespace SimpleIELauncher

} // namespace velunor
