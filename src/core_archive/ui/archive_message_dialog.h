#pragma once

#include "core/ui/modal_overlay_host.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velunor {

// A titled message card over the dimmed window, with lines of text and one row of
// buttons; a click outside it or Escape closes it with no answer. The title is the
// label "dialogTitle", each line a label "dialogLine", the buttons "dialogNo" and
// "dialogYes".
class ArchiveMessageDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    ArchiveMessageDialog(QWidget *parent, const QString &title);

    QString title() const;
    QLabel *addLine(const QString &text, const QString &style = {});
    // "dialogYes" with `primary` (a text button when there is no `secondary`, else
    // filled) accepts; "dialogNo" with `secondary`, when given, rejects.
    QPushButton *addButtons(const QString &secondary, const QString &primary);

private:
    QVBoxLayout *m_layout;
    QLabel *m_title;
};

} // namespace velunor
