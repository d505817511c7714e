#pragma once

#include <QPointer>
#include <QWidget>

#include "core/ui/modal_overlay_host.h"
#include "software/software_prompter.h"

namespace velunor {

// The dialog of one SoftwarePrompt: title, text and a row of buttons (the last
// one filled). One that is not dismissible closes only through its buttons.
class SoftwarePromptDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    SoftwarePromptDialog(const SoftwarePrompt &prompt, QWidget *parent);
    int choice() const { return m_choice; }

private:
    int m_choice = -1;
};

// Shows the prerequisites page's dialogs over a window, without blocking.
class SoftwareDialogPrompter : public SoftwarePrompter {
public:
    explicit SoftwareDialogPrompter(QWidget *parent) : m_parent(parent) {}
    QFuture<int> ask(const SoftwarePrompt &prompt) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace velunor
