#pragma once

#include <optional>

#include <QHash>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class QAction;

namespace velunor {

// The tray icon with its tool tip and menu, set once for the life of the process.
class AppTray : public QObject {
    Q_OBJECT
public:
    // The product's Persian name: the tray's tool tip and the sender of notifications.
    static inline const QString ProductName = QStringLiteral("ولونور");
    static inline const QString IconPath = QStringLiteral(":/logo/app_icon.ico");
    static inline const QString ShowKey = QStringLiteral("show");
    static inline const QString ExitKey = QStringLiteral("exit");

    explicit AppTray(QObject *parent = nullptr);

    QSystemTrayIcon &icon() { return m_icon; }
    QMenu &menu() { return m_menu; }
    // The menu entry with `key`, or nullptr.
    QAction *action(const QString &key) const { return m_actions.value(key); }

    // Whether the desktop shows tray icons; tests may decide instead.
    bool isAvailable() const;
    void setAvailableForTesting(std::optional<bool> available) { m_availableOverride = available; }

signals:
    void leftClicked();
    void menuItemClicked(const QString &key);

private:
    void addEntry(const QString &key, const QString &label);

    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QHash<QString, QAction *> m_actions;
    std::optional<bool> m_availableOverride;
};

} // namespace velunor
