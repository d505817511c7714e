/*
 * Shows notifications as the tray icon's balloon message with the icon loaded by initialize,
 * falling back when the tray cannot show them. makeDesktopNotifier picks the platform's notifier:
 * this one on Windows, the D-Bus notifier elsewhere.
 */
#include "platform/ui/tray_notifier.h"

#ifndef Q_OS_WIN
#include "platform/ui/freedesktop_notifier.h"
#endif

namespace velunor {

TrayNotifier::TrayNotifier(QSystemTrayIcon &tray, NotificationSetup setup, std::shared_ptr<Notifier> fallback)
    : m_tray(&tray)
    , m_setup(std::move(setup))
    , m_fallback(std::move(fallback))
{
}

void TrayNotifier::initialize()
{
    m_icon = QIcon(m_setup.iconPath);
    m_initialized = true;
}

void TrayNotifier::show(const QString &title, const QString &body)
{
    // m_tray is a QPointer, so a destroyed tray icon reads as null here and the message goes to
    // the fallback.
    if (!m_tray || !m_tray->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        m_fallback->show(title, body);
        return;
    }
    m_tray->showMessage(title, body, m_icon);
}

std::shared_ptr<Notifier> makeDesktopNotifier(QSystemTrayIcon &tray, const NotificationSetup &setup)
{
#ifdef Q_OS_WIN
    return std::make_shared<TrayNotifier>(tray, setup);
#else
    Q_UNUSED(tray);
    return std::make_shared<FreedesktopNotifier>(setup);
#endif
}

} // namespace velunor
