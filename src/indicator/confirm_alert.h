#pragma once

#include <functional>
#include <optional>

#include "core/ui/modal_overlay_host.h"

namespace velunor {

// A small alert with a title, a text, "انصراف" (answers no) and a red confirm
// button with white text (answers yes). Closing it any other way answers nothing.
class ConfirmAlert : public ModalOverlayHost {
    Q_OBJECT
public:
    ConfirmAlert(QWidget *parent, const QString &title, const QString &text, const QString &confirmText);

    std::optional<bool> answer() const { return m_answer; }

    // Opens the alert over `parent` and hands its answer to `done` once it closes.
    static ConfirmAlert *ask(QWidget *parent, const QString &title, const QString &text, const QString &confirmText,
                             std::function<void(std::optional<bool>)> done);

private:
    std::optional<bool> m_answer;
};

} // namespace velunor
