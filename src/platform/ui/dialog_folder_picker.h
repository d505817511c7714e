#pragma once

#include "platform/folder_picker.h"

namespace velunor {

// QFileDialog in folder mode (or for one existing file), opened window-modal
// without a nested event loop.
class DialogFolderPicker : public FolderPicker {
public:
    QFuture<std::optional<QString>> pickFolder(QWidget *parent, const QString &title) override;
    QFuture<std::optional<QString>> pickFile(QWidget *parent, const QString &title, const QString &extension) override;
};

} // namespace velunor
