#pragma once

#include <functional>

#include <QFuture>
#include <QPointer>
#include <QString>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/archive_startup.h"

namespace velunor {

// One of the two index questions: in the window over its dimmed barrier, right to
// left, not dismissible; it closes only through "later" (rejected) or "rebuild" (accepted).
class ArchiveIndexDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    enum class Kind { ForeignIndex, LostIndex };

    ArchiveIndexDialog(Kind kind, QWidget *parent);

    QString titleText() const;
    QString bodyText() const;
    int bodyWidth() const;

public slots:
    void reject() override; // Escape and the window's close do nothing

private:
    Kind m_kind;
};

// The window's surface: questions as ArchiveIndexDialog, snacks through the window.
class WidgetStartupSurface : public StartupSurface {
public:
    WidgetStartupSurface(QWidget *window, std::function<void(const QString &)> showSuccess);

    bool isMounted() const override;
    QWidget *context() const override;
    QFuture<bool> askForeignIndex() override;
    QFuture<bool> askLostIndex() override;
    void showSuccess(const QString &text) override;

private:
    QFuture<bool> ask(ArchiveIndexDialog::Kind kind);

    QPointer<QWidget> m_window;
    std::function<void(const QString &)> m_showSuccess;
};

} // namespace velunor
