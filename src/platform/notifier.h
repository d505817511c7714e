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

} // namespace velunor
