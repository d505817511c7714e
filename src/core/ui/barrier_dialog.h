#pragma once

#include "core/ui/modal_overlay_host.h"

namespace velunor {

// A modal dialog drawn as a rounded panel over a dimmed copy of its parent window:
// a click on the dimmed part, like the Escape key, closes it with no answer.
// Without a parent it is only the panel.
class BarrierDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    BarrierDialog(QWidget *parent, qreal cornerRadius)
        : ModalOverlayHost(parent, cornerRadius, Dismissible)
    {
    }
};

} // namespace velunor
