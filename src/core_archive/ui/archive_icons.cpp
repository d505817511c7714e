#include "core_archive/ui/archive_icons.h"

#include <QHash>
#include <QPainterPath>

#include "core/ui/line_icon.h"

namespace velunor {

namespace {

QPainterPath pathOf(ArchiveIcon icon)
{
    QPainterPath p;
    switch (icon) {
    case ArchiveIcon::Add:
        p.moveTo(12, 5);
        p.lineTo(12, 19);
        p.moveTo(5, 12);
        p.lineTo(19, 12);
        break;
    case ArchiveIcon::Search:
        p.addEllipse(QPointF(10.5, 10.5), 6, 6);
        p.moveTo(15, 15);
        p.lineTo(20, 20);
        break;
    case ArchiveIcon::Refresh:
        p.arcMoveTo(4, 4, 16, 16, 60);
        p.arcTo(4, 4, 16, 16, 60, 300);
        p.moveTo(16, 3.5);
        p.lineTo(16.5, 7.5);
        p.lineTo(12.5, 8);
        break;
    case ArchiveIcon::FolderOpen:
        p.moveTo(3, 18);
        p.lineTo(3, 6);
        p.lineTo(9, 6);
        p.lineTo(11, 8);
        p.lineTo(19, 8);
        p.lineTo(19, 10.5);
        p.moveTo(3, 18);
        p.lineTo(6, 11);
        p.lineTo(21.5, 11);
        p.lineTo(18.5, 18);
        p.closeSubpath();
        break;
    case ArchiveIcon::FolderMove:
        p.moveTo(3, 18);
        p.lineTo(3, 6);
        p.lineTo(9, 6);
        p.lineTo(11, 8);
        p.lineTo(21, 8);
        p.lineTo(21, 18);
        p.closeSubpath();
        p.moveTo(8, 13);
        p.lineTo(16, 13);
        p.moveTo(13, 10);
        p.lineTo(16, 13);
        p.lineTo(13, 16);
        break;
    case ArchiveIcon::Manager:
        p.addRoundedRect(QRectF(4, 4, 16, 5), 1.5, 1.5);
        p.addRoundedRect(QRectF(4, 11, 16, 9), 1.5, 1.5);
        p.moveTo(9, 14.5);
        p.lineTo(15, 14.5);
        break;
    // Drawn for left-to-right; buttons mirror them in the right-to-left window.
    case ArchiveIcon::Back:
        p.moveTo(15, 5);
        p.lineTo(8, 12);
        p.lineTo(15, 19);
        break;
    case ArchiveIcon::Forward:
        p.moveTo(9, 5);
        p.lineTo(16, 12);
        p.lineTo(9, 19);
        break;
    case ArchiveIcon::Pdf:
        p.moveTo(6, 3);
        p.lineTo(14, 3);
        p.lineTo(19, 8);
        p.lineTo(19, 21);
        p.lineTo(6, 21);
        p.closeSubpath();
        p.moveTo(14, 3);
        p.lineTo(14, 8);
        p.lineTo(19, 8);
        p.moveTo(9, 17);
        p.lineTo(9, 12);
        p.lineTo(11, 12);
        p.arcTo(9.5, 12, 3, 2.6, 90, -180);
        p.lineTo(9, 14.6);
        p.moveTo(14, 12);
        p.lineTo(16.5, 12);
        p.moveTo(14, 12);
        p.lineTo(14, 17);
        p.moveTo(14, 14.5);
        p.lineTo(16, 14.5);
        break;
    case ArchiveIcon::OpenInNew:
        p.moveTo(11, 5);
        p.lineTo(5, 5);
        p.lineTo(5, 19);
        p.lineTo(19, 19);
        p.lineTo(19, 13);
        p.moveTo(13, 4);
        p.lineTo(20, 4);
        p.lineTo(20, 11);
        p.moveTo(20, 4);
        p.lineTo(11, 13);
        break;
    case ArchiveIcon::Delete:
        p = binIconPath();
        break;
    case ArchiveIcon::Question:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(9.5, 9.5);
        p.arcTo(9.5, 6.5, 5, 5, 180, -250);
        p.lineTo(12, 14);
        p.moveTo(12, 16.8);
        p.lineTo(12, 17.2);
        break;
    case ArchiveIcon::Warning:
        p.moveTo(12, 3.5);
        p.lineTo(21.5, 20);
        p.lineTo(2.5, 20);
        p.closeSubpath();
        p.moveTo(12, 9.5);
        p.lineTo(12, 14);
        p.moveTo(12, 16.8);
        p.lineTo(12, 17.2);
        break;
    case ArchiveIcon::Edit:
        p.moveTo(4, 20);
        p.lineTo(5, 15.5);
        p.lineTo(15.5, 5);
        p.lineTo(19, 8.5);
        p.lineTo(8.5, 19);
        p.closeSubpath();
        p.moveTo(13, 7.5);
        p.lineTo(16.5, 11);
        break;
    case ArchiveIcon::PersonAdd:
        p.addEllipse(QPointF(10, 8), 3.5, 3.5);
        p.moveTo(3.5, 20);
        p.cubicTo(3.5, 13.5, 16.5, 13.5, 16.5, 20);
        p.moveTo(19, 8);
        p.lineTo(19, 14);
        p.moveTo(16, 11);
        p.lineTo(22, 11);
        break;
    case ArchiveIcon::Play:
        p.moveTo(8, 5);
        p.lineTo(19, 12);
        p.lineTo(8, 19);
        p.closeSubpath();
        break;
    case ArchiveIcon::Record:
        p.addEllipse(QPointF(12, 12), 8, 8);
        p.addEllipse(QPointF(12, 12), 3.5, 3.5);
        break;
    case ArchiveIcon::Video:
        p.addRoundedRect(QRectF(3, 6, 13, 12), 2, 2);
        p.moveTo(16, 10);
        p.lineTo(21, 7);
        p.lineTo(21, 17);
        p.lineTo(16, 14);
        break;
    }
    return p;
}

} // namespace

QIcon archiveIcon(ArchiveIcon icon, const QColor &color, int size)
{
    // Drawn once per icon, colour and size: lists build many of the same.
    static QHash<QString, QIcon> cache;
    const QString key = QStringLiteral("%1/%2/%3").arg(int(icon)).arg(color.rgba()).arg(size);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    const QIcon drawn = lineIcon(pathOf(icon), color, size);
    cache.insert(key, drawn);
    return drawn;
}

} // namespace velunor
