#pragma once

#include <optional>

#include <QFuture>
#include <QString>

#include "core/ui/modal_overlay_host.h"

namespace velunor {

// What the archive manager menu answers; the page carries it out.
enum class ArchiveMenuAction { sync = 0, rebuild = 1, backup = 2, importBackup = 3, deleteMonth = 4 };

// "ArchiveMenuAction.sync" and so on.
QString archiveMenuActionName(ArchiveMenuAction action);

// The modal menu of archive maintenance: five tiles in three groups. It answers
// the clicked tile's action, or nothing when closed by its × or a click outside.
// It runs nothing itself.
QFuture<std::optional<ArchiveMenuAction>> showArchiveManagerMenu(QWidget *context);

class ArchiveManagerMenu : public ModalOverlayHost {
    Q_OBJECT
public:
    explicit ArchiveManagerMenu(QWidget *parent);

    std::optional<ArchiveMenuAction> choice() const { return m_choice; }
    // The last menu shown, while it is open (tests).
    static ArchiveManagerMenu *current();

signals:
    void answered(std::optional<velunor::ArchiveMenuAction> action);

private:
    void choose(ArchiveMenuAction action);

    std::optional<ArchiveMenuAction> m_choice;
};

} // namespace velunor
