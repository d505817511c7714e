#pragma once

#include <functional>

#include "platform/folder_picker.h"

namespace velunor {

// QFileDialog in folder mode (or for one existing file), opened window-modal
// without a nested event loop.
class DialogFolderPicker : public FolderPicker {
public:
    // How the dialog shows its sizes, types and dates (the program's digits); the
    // names, which the clerk picks, are shown as they are.
    using DisplayText = std::function<QString(const QString &)>;

    explicit DialogFolderPicker(DisplayText displayText);

    QFuture<std::optional<QString>> pickFolder(QWidget *parent, const QString &title) override;
    QFuture<std::optional<QString>> pickFile(QWidget *parent, const QString &title, const QString &extension) override;

private:
    DisplayText m_displayText;
};

} // namespace velunor
