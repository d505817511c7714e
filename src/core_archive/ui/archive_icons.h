#pragma once

#include <QColor>
#include <QIcon>

namespace velunor {

// The line icons of the archive pages.
enum class ArchiveIcon {
    Add,
    Search,
    Refresh,
    FolderOpen,
    FolderMove,
    Manager,
    Back,
    Forward,
    Pdf,
    OpenInNew,
    Delete,
    Question,
    Warning,
    Edit,
    PersonAdd,
    Play,
    Record,
    Video,
};

QIcon archiveIcon(ArchiveIcon icon, const QColor &color, int size = 20);

} // namespace velunor
