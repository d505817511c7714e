#pragma once

#include <QColor>
#include <QIcon>

namespace velunor {

// Line icons of the letters register, drawn rather than shipped.
enum class RegisterIcon {
    Add,
    Search,
    Letterhead,
    Refresh,
    Folder,
    SwapFolder,
    Manager,
    FilterOff,
    Print,
    Edit,
    Delete,
    Calendar,
    Clip,
    Link,
    ChevronRight,
    ChevronLeft,
    Person,
    PersonSearch,
    CheckCircle,
    Close,
    Download,
    Book,
    OutBox,
    InBox,
    Save,
    Clock,
    Flag,
    Number,
    Subject,
    Image,
};

QIcon registerIcon(RegisterIcon icon, const QColor &color, int size = 20);

} // namespace velunor
