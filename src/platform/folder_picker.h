#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QString>
#include <QStringList>

class QWidget;

namespace velunor {

// The system's folder-pick dialog. The future holds the chosen folder, or
// nothing when the user closed the dialog without one.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    virtual QFuture<std::optional<QString>> pickFolder(QWidget *parent, const QString &title) = 0;
    // The system's file-open dialog for one existing file with one of the extensions
    // (without the dot; Linux matches them case-sensitively), offered under `kindName`
    // (may be empty). The default picks nothing.
    virtual QFuture<std::optional<QString>> pickFile(QWidget *parent, const QString &title, const QString &kindName,
                                                     const QStringList &extensions);

    // The process-wide picker; tests install a scripted one.
    static FolderPicker &instance();
    // The program installs DialogFolderPicker at start; nullptr leaves one that picks nothing.
    static void setInstance(std::shared_ptr<FolderPicker> picker);
};

} // namespace velunor
