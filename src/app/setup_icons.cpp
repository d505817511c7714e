/*
 * Renders the setup screen's icons from a fixed table of strokes on a 24-unit grid.
 * setupIconPixmap scales the painter to the requested size, strokes the outline list and then
 * fills the dot list in the same colour. setupIcon packs 1× and 2× renderings of one size into a
 * QIcon.
 */
#include "app/setup_icons.h"

#include <QMap>
#include <QPainter>

#include "core/ui/icon_strokes.h"

namespace velunor {

namespace {

using namespace IconStrokes;
using Stroke = IconStroke;

// An icon's strokes, and the solid dots filled in its colour, outlined by the
// stroke too or not.
struct SetupDrawing {
    QList<Stroke> strokes;
    // Empty by default, so icons without dots draw nothing in the fill pass.
    QList<Stroke> filled = {};
    bool outlined = false;
};

// Every icon on a 24 × 24 grid, drawn with a 2.2 unit stroke.
const QMap<SetupIcon, SetupDrawing> &icons()
{
    static const QMap<SetupIcon, SetupDrawing> table = {
        {SetupIcon::Check, {{path("M 5 12.5 L 10 17.5 L 19 7")}}},
        {SetupIcon::Exclamation, {{line(12, 5, 12, 14)}, {circle(12, 18.5, 1.5, 1.5)}}},
        // The dot under the waves is outlined as well as filled.
        {SetupIcon::WifiOff,
         {{arc(2, 6, 20, 20, 40, 100), arc(6, 10, 12, 12, 40, 100), line(4, 4, 20, 20)},
          {circle(12, 18.5, 1.2, 1.2)},
          true}},
        {SetupIcon::CloudSync,
         {{path("M 7 18 A 2 10 8 8 270 -180 A 6 5 11 11 160 -150 A 15 10 7 8 90 -180 Z"),
           arc(9, 10.5, 6, 6, 30, 240)}}},
        {SetupIcon::Shield, {{path("M 12 3 L 19.5 6 C 19.5 13 16.5 18.5 12 21 C 7.5 18.5 4.5 13 4.5 6 Z")}}},
        {SetupIcon::LightBulb,
         {{arc(6, 3, 12, 12, -30, 240), line(9, 14.5, 9, 17), line(15, 14.5, 15, 17), line(9, 17, 15, 17),
           line(10, 20.5, 14, 20.5)}}},
        {SetupIcon::Error, {{circle(12, 12, 9, 9), line(12, 7.5, 12, 13)}, {circle(12, 16.5, 1.3, 1.3)}}},
        {SetupIcon::Timer, {{circle(12, 13.5, 8, 8), line(12, 13.5, 12, 9), line(9.5, 2.5, 14.5, 2.5)}}},
        {SetupIcon::Refresh, {{arc(4.5, 4.5, 15, 15, 60, 290), path("M 14 3 L 18.5 4.5 L 16.5 9")}}},
        {SetupIcon::Download,
         {{line(12, 3.5, 12, 15), line(7, 10.5, 12, 15.5), line(17, 10.5, 12, 15.5), line(5, 20, 19, 20)}}},
    };
    return table;
}

} // namespace

QPixmap setupIconPixmap(SetupIcon icon, const QColor &color, int size, qreal dpr)
{
    // The backing store has size × dpr device pixels while painting stays in logical units, so
    // size 24 at dpr 2.0 gives 48 × 48.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid onto size pixels, and the pen scales too: at size 48 one unit is 2
    // pixels and the 2.2 stroke becomes 4.4.
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A const QMap's operator[] returns a default SetupDrawing for an icon missing from the table,
    // which draws nothing.
    const SetupDrawing &drawing = icons()[icon];
    IconStrokes::draw(p, drawing.strokes);
    // Only outlined drawings keep the pen for the dots, and WifiOff is the one such entry.
    if (!drawing.outlined)
        p.setPen(Qt::NoPen);
    p.setBrush(color);
    IconStrokes::draw(p, drawing.filled);
    return pixmap;
}

QIcon setupIcon(SetupIcon icon, const QColor &color, int size)
{
    QIcon result;
    result.addPixmap(setupIconPixmap(icon, color, size, 1.0));
    result.addPixmap(setupIconPixmap(icon, color, size, 2.0));
    return result;
}

} // namespace velunor
