/*
 * Paints stroked icons into transparent pixmaps, from either a path or a stroke table drawn on a
 * 24 × 24 grid, and wraps each pixmap in a QIcon. Both lineIcon overloads share one painting
 * routine and differ only in how they draw. The file also defines the bin path.
 */
#include "core/ui/line_icon.h"

#include <QPainter>
#include <QPixmap>

namespace velunor {

namespace {

// Always renders at three times the logical size, whatever the screen, so size 22 gives a 66 × 66
// pixmap. The pen width is divided by the grid scale so the line stays penWidth logical pixels
// wide: size 22 scales by 0.917, and a 1.8 pen becomes 1.96 grid units.
template<typename Draw>
QIcon paintLineIcon(const QColor &color, int size, qreal penWidth, Draw draw)
{
    constexpr qreal ratio = 3;
    QPixmap pm(int(size * ratio), int(size * ratio));
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    {
        // The painter lives in its own scope so painting has ended before the pixmap is wrapped in
        // an icon.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        p.setPen(QPen(color, penWidth * 24.0 / size, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        draw(p);
    }
    return QIcon(pm);
}

} // namespace

QIcon lineIcon(const QPainterPath &path, const QColor &color, int size, qreal penWidth)
{
    return paintLineIcon(color, size, penWidth, [&path](QPainter &p) { p.drawPath(path); });
}

QIcon lineIcon(const QList<IconStroke> &strokes, const QColor &color, int size, qreal penWidth)
{
    return paintLineIcon(color, size, penWidth, [&strokes](QPainter &p) { IconStrokes::draw(p, strokes); });
}

// A lid line at y 7 with a handle above it, a body tapering down to y 20, and two slats inside.
QPainterPath binIconPath()
{
    QPainterPath p;
    p.moveTo(4, 7);
    p.lineTo(20, 7);
    p.moveTo(9, 7);
    p.lineTo(9, 4);
    p.lineTo(15, 4);
    p.lineTo(15, 7);
    p.moveTo(6, 7);
    p.lineTo(7, 20);
    p.lineTo(17, 20);
    p.lineTo(18, 7);
    p.moveTo(10, 11);
    p.lineTo(10, 16);
    p.moveTo(14, 11);
    p.lineTo(14, 16);
    return p;
}

} // namespace velunor
