#pragma once

#include <QException>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>

namespace velunor {

class SharedPreferencesManager;

// Thrown through the clean-up's future when a command could not be started at all,
// or when the stored route list cannot be read.
class VpnCleanupError : public QException {
public:
    explicit VpnCleanupError(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }
    void raise() const override { throw *this; }
    VpnCleanupError *clone() const override { return new VpnCleanupError(*this); }
    const char *what() const noexcept override { return m_utf8.constData(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Takes down every VPN and RAS state an earlier run may have left on the workstation:
// active RAS links, VPN connections, RAS processes, other VPN and proxy clients, proxy
// settings, the phone book, the host routes of the stored route list and the program's
// block in the hosts file. Exit codes are not looked at, so one failing step does not
// stop the others; the future fails only when a command cannot be started.
QFuture<void> cleanupVPN(SharedPreferencesManager &prefs);

// The same, for a route list already read from the settings.
QFuture<void> cleanupVpnWithRoutes(const QList<QMap<QString, QString>> &routes);

// Removes the program's block from the hosts file; failures only go to the console.
void cleanupHostsFile();

} // namespace velunor
