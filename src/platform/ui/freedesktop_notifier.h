#pragma once

#include <memory>

#include <QByteArray>
#include <QDBusConnection>
#include <QSize>

#include "platform/notifier.h"

namespace velunor {

// Shows notifications through the desktop's notification service
// (org.freedesktop.Notifications) on a D-Bus bus, the session bus by default.
// The call is sent without waiting for its answer; when no service takes it (no
// bus, no service registered or startable on it, an error answered), the
// notification goes to `fallback` instead: the console unless a test says otherwise.
class FreedesktopNotifier : public Notifier {
public:
    static inline const QString Service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString Path = QStringLiteral("/org/freedesktop/Notifications");

    explicit FreedesktopNotifier(NotificationSetup setup, QDBusConnection bus = QDBusConnection::sessionBus(),
                                 std::shared_ptr<Notifier> fallback = std::make_shared<ConsoleNotifier>());

    // Reads the icon, which the service receives as pixels: a Qt resource has no
    // path the service could open.
    void initialize() override;
    bool isInitialized() const override { return m_initialized; }
    void show(const QString &title, const QString &body) override;

private:
    NotificationSetup m_setup;
    QDBusConnection m_bus;
    std::shared_ptr<Notifier> m_fallback;
    bool m_initialized = false;
    QSize m_iconSize; // empty when the icon could not be read
    QByteArray m_iconPixels; // RGBA, 8 bits a channel, rows without padding
};

} // namespace velunor
