#include "core/ui/line_icon.h"

#include <QPainter>
#include <QPixmap>

namespace velunor {

QIcon lineIcon(const QPainterPath &path, const QColor &color, int size, qreal penWidth)
{
    constexpr qreal ratio = 3;
    QPixmap pm(int(size * ratio), int(size * ratio));
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(color, penWidth * 24.0 / size, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    return QIcon(pm);
}

} // namespace velunor
