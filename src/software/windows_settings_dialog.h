#pragma once

#include <QDialog>

namespace velunor {

// The Windows settings tools dialog of the main window; its tools come with the
// workstation-setup page.
class WindowsSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit WindowsSettingsDialog(QWidget *parent = nullptr);
};

} // namespace velunor
