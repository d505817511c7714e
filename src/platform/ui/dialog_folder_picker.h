#pragma once

#include "platform/folder_picker.h"

namespace velunor {

// QFileDialog in folder mode, opened window-modal without a nested event loop.
class DialogFolderPicker : public FolderPicker {
public:
    QFuture<std::optional<QString>> pickFolder(QWidget *parent, const QString &title) override;
};

} // namespace velunor
