#pragma once

#include <memory>

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>

#include "platform/notifier.h"

namespace velunor {

// Shows notifications as the tray icon's message; Windows 10 and 11 show it as a
// toast. While the desktop shows no tray icon, they go to `fallback`: the console
// unless a test says otherwise.
class TrayNotifier : public Notifier {
public:
    TrayNotifier(QSystemTrayIcon &tray, NotificationSetup setup,
                 std::shared_ptr<Notifier> fallback = std::make_shared<ConsoleNotifier>());

    void initialize() override;
    bool isInitialized() const override { return m_initialized; }
    void show(const QString &title, const QString &body) override;

private:
    QPointer<QSystemTrayIcon> m_tray;
    NotificationSetup m_setup;
    std::shared_ptr<Notifier> m_fallback;
    QIcon m_icon;
    bool m_initialized = false;
};

// The program's notifier on the system it runs on: the tray icon's message on
// Windows, the desktop's notification service elsewhere.
std::shared_ptr<Notifier> makeDesktopNotifier(QSystemTrayIcon &tray, const NotificationSetup &setup);

} // namespace velunor
