#pragma once

#include <functional>

#include "platform/folder_picker.h"

class QDialog;
class QFileDialog;

namespace velunor {

// A QFileDialog in folder mode (or for one existing file), opened window-modal
// without a nested event loop: the system's own dialog, or Qt's own shown by a
// presenter.
class DialogFolderPicker : public FolderPicker {
public:
    // How Qt's dialog shows its sizes, types and dates (the program's digits); the
    // names, which the clerk picks, are shown as they are.
    using DisplayText = std::function<QString(const QString &)>;
    // Shows Qt's dialog over `parent` in place of a window of its own (the program
    // shows it inside its window).
    using Presenter = std::function<void(QDialog *dialog, QWidget *parent)>;

    // Without a presenter the picker opens the system's file-open and folder-pick
    // dialogs (Qt falls back to its own window where the platform has none); with
    // one it shows Qt's own dialog through it, with `displayText`.
    explicit DialogFolderPicker(DisplayText displayText, Presenter presenter = {});

    // Whether this machine has a file-open and folder-pick dialog of its own:
    // Windows always; elsewhere where Qt's platform offers one (a desktop portal).
    static bool systemDialogAvailable();

    QFuture<std::optional<QString>> pickFolder(QWidget *parent, const QString &title) override;
    QFuture<std::optional<QString>> pickFile(QWidget *parent, const QString &title, const QString &kindName,
                                             const QStringList &extensions) override;

private:
    QFileDialog *makeDialog(QWidget *parent, const QString &title, bool folder) const;
    QFuture<std::optional<QString>> open(QFileDialog *dialog, QWidget *parent) const;

    DisplayText m_displayText;
    Presenter m_presenter;
};

} // namespace velunor
