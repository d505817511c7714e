/*
 * Draws the register's line icons from stroke lists at run time and caches the results. A static
 * table maps each RegisterIcon to strokes on a 24-unit grid; drawIcon scales that grid to the
 * requested size and paints with a round-capped 2-unit pen; registerIcon looks up or fills a
 * per-process cache keyed by icon, colour and size, so repeated requests return the same QIcon.
 */
#include "indicator/register_icons.h"

#include <QHash>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "core/ui/icon_strokes.h"

namespace velunor {

namespace {

// Every icon on a 24 × 24 grid, drawn with a 2 unit stroke.
const QMap<RegisterIcon, QList<IconStroke>> &icons()
{
    using namespace IconStrokes;
    // Built once, on the first call, by the immediately invoked lambda; shared strokes such as the
    // folder, person and tray are reused across entries.
    static const QMap<RegisterIcon, QList<IconStroke>> table = [] {
        const IconStroke folder = path("M 3 7 L 9 7 L 11 9 L 21 9 L 21 19 L 3 19 Z");
        const QList<IconStroke> person = {circle(10, 8, 4, 4), arc(3, 14, 14, 12, 0, 180)};
        const QList<IconStroke> tray = {path("M 3 13 L 3 20 L 21 20 L 21 13"), line(12, 3, 12, 15)};
        return QMap<RegisterIcon, QList<IconStroke>>{
            {RegisterIcon::Add, {line(12, 5, 12, 19), line(5, 12, 19, 12)}},
            {RegisterIcon::Search, {circle(10.5, 10.5, 6, 6), line(15, 15, 20, 20)}},
            {RegisterIcon::Letterhead,
             {rounded(3, 5, 18, 14, 2), circle(9, 11, 2.2, 2.2), line(6, 16, 12, 16), line(14, 10, 18, 10),
              line(14, 14, 18, 14)}},
            {RegisterIcon::Refresh, {arc(5, 5, 14, 14, 60, 290), path("M 15 3 L 18.5 6.5 L 14 8.5")}},
            {RegisterIcon::Folder, {folder}},
            {RegisterIcon::SwapFolder, {folder, line(8, 14, 16, 14), line(13, 11.5, 16, 14), line(13, 16.5, 16, 14)}},
            {RegisterIcon::Manager, {rounded(4, 4, 16, 5, 1.5), rounded(4, 11, 16, 9, 1.5), line(10, 14.5, 14, 14.5)}},
            {RegisterIcon::FilterOff, {path("M 4 5 L 20 5 L 14 12 L 14 19 L 10 17 L 10 12 Z"), line(3, 3, 21, 21)}},
            {RegisterIcon::Print, {rect(7, 3, 10, 5), rounded(3, 8, 18, 9, 2), rect(7, 14, 10, 7)}},
            {RegisterIcon::Edit, {path("M 4 20 L 5 15 L 16 4 L 20 8 L 9 19 Z")}},
            {RegisterIcon::Delete,
             {line(4, 6, 20, 6), line(9, 6, 10, 3), line(10, 3, 14, 3), line(14, 3, 15, 6), rounded(6, 6, 12, 15, 1.5),
              line(10, 10, 10, 17), line(14, 10, 14, 17)}},
            {RegisterIcon::Calendar,
             {rounded(3, 5, 18, 16, 2), line(3, 10, 21, 10), line(8, 3, 8, 7), line(16, 3, 16, 7)}},
            {RegisterIcon::Clip, {path("M 16 7 L 16 17 A 8 13 8 8 0 -180 L 8 6 A 8 2 6 6 180 -180 L 14 16")}},
            {RegisterIcon::Link, {rounded(2, 9, 11, 6, 3), rounded(11, 9, 11, 6, 3)}},
            {RegisterIcon::ChevronRight, {polyline({9, 5, 16, 12, 9, 19})}},
            {RegisterIcon::ChevronLeft, {polyline({15, 5, 8, 12, 15, 19})}},
            {RegisterIcon::Person, person},
            {RegisterIcon::PersonSearch, person + QList<IconStroke>{circle(18, 15, 2.5, 2.5), line(20, 17, 22, 19)}},
            {RegisterIcon::CheckCircle, {circle(12, 12, 9, 9), polyline({8, 12, 11, 15, 16, 9})}},
            {RegisterIcon::Close, {line(6, 6, 18, 18), line(18, 6, 6, 18)}},
            {RegisterIcon::Download, {line(12, 3, 12, 15), polyline({7, 10, 12, 15, 17, 10}), line(4, 20, 20, 20)}},
            {RegisterIcon::Book, {rounded(5, 3, 14, 18, 2), line(9, 3, 9, 21), line(12, 8, 16, 8)}},
            {RegisterIcon::OutBox, tray + QList<IconStroke>{polyline({8, 7, 12, 3, 16, 7})}},
            {RegisterIcon::InBox, tray + QList<IconStroke>{polyline({8, 11, 12, 15, 16, 11})}},
            {RegisterIcon::Save, {rounded(4, 4, 16, 16, 2), rect(8, 4, 8, 5), rect(7, 13, 10, 7)}},
            {RegisterIcon::Clock, {circle(12, 12, 9, 9), polyline({12, 7, 12, 12, 16, 14})}},
            {RegisterIcon::Flag, {line(6, 3, 6, 21), polygon({6, 4, 18, 4, 15, 8, 18, 12, 6, 12})}},
            {RegisterIcon::Number, {line(9, 4, 7, 20), line(17, 4, 15, 20), line(4, 9, 20, 9), line(4, 15, 20, 15)}},
            {RegisterIcon::Subject, {line(4, 6, 20, 6), line(4, 11, 20, 11), line(4, 16, 14, 16)}},
            {RegisterIcon::Image, {rounded(3, 5, 18, 14, 2), polyline({5, 17, 10, 11, 14, 15, 16, 13, 20, 17})}},
        };
    }();
    return table;
}

QIcon drawIcon(RegisterIcon icon, const QColor &color, int size)
{
    // The pixmap has twice the pixels of the logical size and a device pixel ratio of 2, so it
    // stays `size` logical pixels wide but renders sharp on high-density screens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid to the logical size: at size 20, s is 20/24 ≈ 0.833, so the 2-unit
    // stroke comes out about 1.67 pixels wide.
    const qreal s = size / 24.0;
    p.scale(s, s);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // An icon missing from the table yields an empty stroke list from value(), leaving a
    // transparent icon.
    IconStrokes::draw(p, icons().value(icon));
    p.end();
    return QIcon(pixmap);
}

} // namespace

QIcon registerIcon(RegisterIcon icon, const QColor &color, int size)
{
    // Rows draw the same few icons over and over: draw each one once.
    static QHash<QString, QIcon> cache;
    // The key joins the enum's integer, the colour's ARGB value and the size; Folder at size 20
    // gives "4/<rgba>/20". The same icon in another colour or size is drawn separately.
    const QString key = QStringLiteral("%1/%2/%3").arg(int(icon)).arg(color.rgba()).arg(size);
    auto it = cache.constFind(key);
    // Each distinct key is drawn once and kept for the life of the process; nothing is evicted.
    if (it == cache.constEnd())
        it = cache.insert(key, drawIcon(icon, color, size));
    return *it;
}

} // namespace velunor
