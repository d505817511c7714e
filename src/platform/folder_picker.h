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
    // The program installs DialogFolderPicker at start; nullptr leaves one that picks nothing.
    static void setInstance(std::shared_ptr<FolderPicker> picker);
};

} // namespace velunor
