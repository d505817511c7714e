#pragma once

#include <QString>

namespace velunor {

// Desktop notifications (toasts).
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void initialize() { }
    virtual bool isInitialized() const { return true; }
    virtual void show(const QString &title, const QString &body) = 0;
};

// What the desktop shows as the sender of the program's notifications.
struct NotificationSetup {
    QString appName;
    QString iconPath; // an image file or a Qt resource
};

// Writes each notification to the console: where the desktop has no service to show it.
class ConsoleNotifier : public Notifier {
public:
    void show(const QString &title, const QString &body) override;
};

} // namespace velunor
