#pragma once

#include <functional>

#include "platform/folder_picker.h"

class QDialog;
class QFileDialog;

namespace velunor {

// QFileDialog in folder mode (or for one existing file), opened window-modal
// without a nested event loop.
class DialogFolderPicker : public FolderPicker {
public:
    // How the dialog shows its sizes, types and dates (the program's digits); the
    // names, which the clerk picks, are shown as they are.
    using DisplayText = std::function<QString(const QString &)>;
    // Shows the made dialog over `parent` in place of opening it as a window of its
    // own (the program shows it inside its window); it then is Qt's own dialog on
    // every system. Without one the dialog opens window-modal.
    using Presenter = std::function<void(QDialog *dialog, QWidget *parent)>;

    explicit DialogFolderPicker(DisplayText displayText, Presenter presenter = {});

    QFuture<std::optional<QString>> pickFolder(QWidget *parent, const QString &title) override;
    QFuture<std::optional<QString>> pickFile(QWidget *parent, const QString &title, const QString &kindName,
                                             const QStringList &extensions) override;

private:
    void show(QFileDialog *dialog, QWidget *parent) const;

    DisplayText m_displayText;
    Presenter m_presenter;
};

} // namespace velunor
