/*
 * Builds the tray icon once, in the constructor: its icon, tool tip and a two-entry menu whose
 * actions are indexed by key. A left click and every menu choice are passed on as signals, so
 * callers react by key rather than by holding actions.
 */
#include "app/app_tray.h"

#include <QAction>
#include <QIcon>

namespace velunor {

AppTray::AppTray(QObject *parent)
    : QObject(parent)
{
    m_icon.setIcon(QIcon(IconPath));
    m_icon.setToolTip(ProductName);
    addEntry(ShowKey, QStringLiteral("نمایش"));
    m_menu.addSeparator();
    addEntry(ExitKey, QStringLiteral("خروج"));
    m_icon.setContextMenu(&m_menu); // a right click opens it without raising the window
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain single click counts; other activation reasons are ignored.
        if (reason == QSystemTrayIcon::Trigger)
            emit leftClicked();
    });
    m_icon.show();
}

void AppTray::addEntry(const QString &key, const QString &label)
{
    QAction *action = m_menu.addAction(label);
    action->setData(key);
    m_actions.insert(key, action);
    // The key is captured by value, so each action emits its own key.
    connect(action, &QAction::triggered, this, [this, key] { emit menuItemClicked(key); });
}

bool AppTray::isAvailable() const { return m_availableOverride.value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

} // namespace velunor
