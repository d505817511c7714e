#pragma once

#include <functional>
#include <optional>

#include "core/ui/modal_overlay_host.h"

namespace velunor {

// The confirmation of the archive pages: a title, a text, "انصراف" (answers
// false) and a red button (answers true). A click outside it or Escape
// answers nothing.
class ArchiveConfirmDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    // How the confirming button looks: red text, or white text on a red filled button.
    enum class ConfirmStyle { RedText, RedFilled };

    ArchiveConfirmDialog(QWidget *parent, const QString &title, const QString &text, const QString &confirmText,
                         ConfirmStyle style = ConfirmStyle::RedText);

    std::optional<bool> answer() const { return m_answer; }

    // Opens the dialog over `parent` (not blocking) and hands its answer to
    // `done` once it closes; the dialog deletes itself.
    static ArchiveConfirmDialog *ask(QWidget *parent, const QString &title, const QString &text,
                                     const QString &confirmText, std::function<void(std::optional<bool>)> done,
                                     ConfirmStyle style = ConfirmStyle::RedText);
    // The dialog open over `parent`'s window, if any (tests).
    static ArchiveConfirmDialog *current(QWidget *parent);

    void answerWith(bool yes);

private:
    std::optional<bool> m_answer;
};

} // namespace velunor
