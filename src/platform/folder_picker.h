#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QString>

class QWidget;

namespace velunor {

// The system's folder-pick dialog. The future holds the chosen folder, or
// nothing when the user closed the dialog without one.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    virtual QFuture<std::optional<QString>> pickFolder(QWidget *parent, const QString &title) = 0;

    // The process-wide picker; tests install a scripted one.
    static FolderPicker &instance();
    static void setInstance(std::shared_ptr<FolderPicker> picker); // nullptr: back to the default
};

// QFileDialog in folder mode, opened window-modal without a nested event loop.
class DialogFolderPicker : public FolderPicker {
public:
    QFuture<std::optional<QString>> pickFolder(QWidget *parent, const QString &title) override;
};

} // namespace velunor
