/*
 * Holds every menu icon as a list of strokes on a 24 × 24 grid, and paints one on demand into a
 * transparent pixmap at the screen's pixel ratio. The table is built once, on the first call to
 * icons(). It is assembled from shared pieces, so the crossed-out variants reuse their base shapes
 * exactly. menuIconPixmap looks up the icon, scales the grid to the requested size and passes the
 * strokes to IconStrokes::draw with a single rounded pen.
 */
#include "core/ui/menu_icons.h"

#include <QGuiApplication>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "core/ui/icon_strokes.h"

namespace velunor {

namespace {

using namespace IconStrokes;
using Stroke = IconStroke;

// The eight teeth of the gear, lines from radius 6.5 to 9 around its centre.
QList<Stroke> gearTeeth()
{
    QList<Stroke> teeth;
    // Each pass turns the vertical segment by a further 45° about (12, 12), giving eight teeth at
    // 0°, 45° and so on up to 315°. At 0° a tooth runs from (12, 5.5) to (12, 3); at 90° it lies
    // to the right, from (18.5, 12) to (21, 12).
    for (int a = 0; a < 360; a += 45) {
        QTransform t;
        // Translating first makes the rotation turn about (12, 12) instead of the origin.
        t.translate(12, 12).rotate(a);
        const QPointF inner = t.map(QPointF(0, -6.5));
        const QPointF outer = t.map(QPointF(0, -9));
        teeth << line(inner.x(), inner.y(), outer.x(), outer.y());
    }
    return teeth;
}

// Every icon on a 24 × 24 grid, drawn with a 1.8 unit stroke.
const QMap<MenuIcon, QList<Stroke>> &icons()
{
    // A function-local static, so the table is built once on first use and every later call shares
    // it.
    static const QMap<MenuIcon, QList<Stroke>> table = [] {
        // slash is the diagonal crossed over NotificationsOff, WifiOff, LinkOff and VisibilityOff,
        // so changing it changes all four.
        const Stroke slash = line(4, 4, 20, 20);
        // bell and clapper form both Notifications and NotificationsOff, so the two differ only by
        // the slash.
        const Stroke bell = path("M 5 17.5 L 19 17.5 Q 17 15.5 17 11 C 17 4.5 7 4.5 7 11 Q 7 15.5 5 17.5");
        const Stroke clapper = arc(10, 18, 4, 3.5, 180, 180);
        // These three arcs and the dot are Wifi; WifiOff is the same list with slash appended.
        const QList<Stroke> wifi = {arc(8, 15, 8, 8, 45, 90), arc(4, 11, 16, 16, 45, 90), arc(0, 7, 24, 24, 45, 90),
                                    dot(12, 18.5)};
        // Two equal rounded boxes side by side, shared by Link and LinkOff.
        const QList<Stroke> link = {rounded(2.5, 8.5, 10, 7, 3.5), rounded(11.5, 8.5, 10, 7, 3.5)};
        // The eye outline runs from (2.5, 12) to (21.5, 12) and back, with the pupil inside;
        // Visibility and VisibilityOff share it.
        const QList<Stroke> eye = {path("M 2.5 12 Q 12 3 21.5 12 Q 12 21 2.5 12"), ellipse(9, 9, 6, 6)};
        // Shield outline shared by Shield, which adds a tick, and ShieldPerson, which adds a head
        // and shoulders.
        const Stroke shield = path("M 12 3 L 19.5 6 L 19.5 11.5 C 19.5 16 16.5 19.5 12 21 C 7.5 19.5 4.5 16 4.5 11.5 "
                                   "L 4.5 6 Z");
        QList<Stroke> memory = {rounded(6, 6, 12, 12, 1.5), rect(9.5, 9.5, 5, 5)};
        // Three pins on each side of the chip, at 9, 12 and 15 along every edge and 3 units long:
        // 12 pins, which makes 14 strokes with the body and the inner square.
        for (qreal t : {9.0, 12.0, 15.0})
            memory << line(t, 3, t, 6) << line(t, 18, t, 21) << line(3, t, 6, t) << line(18, t, 21, t);
        QList<Stroke> apps;
        // A 3 × 3 grid of squares centred at 5, 12 and 19 on each axis; subtracting 1.5 moves from
        // each centre to the corner of its 3-unit square.
        for (qreal y : {5.0, 12.0, 19.0})
            for (qreal x : {5.0, 12.0, 19.0})
                apps << rect(x - 1.5, y - 1.5, 3, 3);
        // Composite entries join lists with +, which needs a QList on the left, hence the
        // QList<Stroke>{…} around single strokes such as slash. An icon missing from this map has
        // no strokes here.
        return QMap<MenuIcon, QList<Stroke>>{
            {MenuIcon::Home,
             {polyline({3, 11, 12, 3.5, 21, 11}), polyline({5.5, 9.5, 5.5, 20, 18.5, 20, 18.5, 9.5}),
              rect(10, 14, 4, 6)}},
            {MenuIcon::Key, {ellipse(3, 8, 8, 8), line(11, 12, 21, 12), line(18, 12, 18, 16), line(21, 12, 21, 15)}},
            {MenuIcon::Fingerprint,
             {arc(9, 9, 6, 6, 20, 300), arc(6, 6, 12, 12, 20, 300), arc(3, 3, 18, 18, 20, 300), line(12, 10, 12, 15)}},
            {MenuIcon::MenuBook,
             {polyline({12, 6, 7, 4.5, 3, 5, 3, 19, 7, 18.5, 12, 20}),
              polyline({12, 6, 17, 4.5, 21, 5, 21, 19, 17, 18.5, 12, 20}), line(12, 6, 12, 20)}},
            {MenuIcon::Archive,
             {rect(3, 4, 18, 5), polyline({4.5, 9, 4.5, 20, 19.5, 20, 19.5, 9}), line(10, 13, 14, 13)}},
            {MenuIcon::PhotoCamera,
             {rounded(3, 7, 18, 13, 2), polyline({8, 7, 9.5, 4.5, 14.5, 4.5, 16, 7}), ellipse(8.5, 9.5, 7, 7)}},
            {MenuIcon::ListAlt,
             {rounded(3.5, 3.5, 17, 17, 2), dot(7.5, 8), line(10, 8, 17, 8), dot(7.5, 12), line(10, 12, 17, 12),
              dot(7.5, 16), line(10, 16, 17, 16)}},
            {MenuIcon::Newspaper,
             {rounded(3.5, 4.5, 17, 15, 1.5), rect(6.5, 8, 5, 4), line(13.5, 8.5, 17.5, 8.5),
              line(13.5, 11.5, 17.5, 11.5), line(6.5, 15.5, 17.5, 15.5)}},
            {MenuIcon::Calculate,
             {rounded(4, 3, 16, 18, 2), rect(7, 6, 10, 3.5), dot(8, 13), dot(8, 17), dot(12, 13), dot(12, 17),
              dot(16, 13), dot(16, 17)}},
            {MenuIcon::Download,
             {line(12, 3.5, 12, 15), polyline({7.5, 10.5, 12, 15, 16.5, 10.5}), line(4.5, 20, 19.5, 20)}},
            {MenuIcon::Settings,
             QList<Stroke>{ellipse(9, 9, 6, 6)} + gearTeeth() + QList<Stroke>{ellipse(5.5, 5.5, 13, 13)}},
            {MenuIcon::Notifications, {bell, clapper}},
            {MenuIcon::NotificationsOff, {bell, clapper, slash}},
            {MenuIcon::Headphones, {arc(4, 4, 16, 16, 0, 180), rounded(4, 13, 4, 7, 1.5), rounded(16, 13, 4, 7, 1.5)}},
            {MenuIcon::RestartAlt, {arc(4.5, 5, 15, 15, 120, 300), polyline({5, 4.5, 7.5, 7.5, 4.5, 9.5})}},
            {MenuIcon::Power, {arc(5, 5.5, 14, 14, 125, 290), line(12, 3.5, 12, 11)}},
            {MenuIcon::Wifi, wifi},
            {MenuIcon::WifiOff, wifi + QList<Stroke>{slash}},
            {MenuIcon::Clock, {ellipse(3.5, 3.5, 17, 17), polyline({12, 7, 12, 12, 15.5, 14})}},
            {MenuIcon::Calendar,
             {rounded(3.5, 5, 17, 15.5, 2), line(3.5, 9.5, 20.5, 9.5), line(8, 3, 8, 6.5), line(16, 3, 16, 6.5)}},
            {MenuIcon::Link, link},
            {MenuIcon::LinkOff, link + QList<Stroke>{slash}},
            {MenuIcon::SupportAgent,
             {ellipse(8, 5, 8, 8), arc(4.5, 3, 15, 15, 0, 180), polyline({19.5, 10.5, 19.5, 14, 15, 15}),
              arc(5, 15, 14, 12, 0, 180)}},
            {MenuIcon::ChevronLeft, {polyline({14.5, 6, 8.5, 12, 14.5, 18})}},
            {MenuIcon::ArrowBack, {line(19, 12, 5, 12), polyline({11, 6, 5, 12, 11, 18})}},
            {MenuIcon::CheckCircle, {ellipse(3.5, 3.5, 17, 17), polyline({8, 12.5, 11, 15.5, 16.5, 9})}},
            {MenuIcon::OpenInNew,
             {polyline({11, 4.5, 4.5, 4.5, 4.5, 19.5, 19.5, 19.5, 19.5, 13}), line(11, 13, 19.5, 4.5),
              polyline({14, 4.5, 19.5, 4.5, 19.5, 10})}},
            {MenuIcon::Search, {ellipse(4, 4, 11, 11), line(13.5, 13.5, 20, 20)}},
            {MenuIcon::Close, {line(6, 6, 18, 18), line(18, 6, 6, 18)}},
            {MenuIcon::Refresh, {arc(5, 5, 14, 14, 60, 300), polyline({19, 4, 19, 9, 14, 9})}},
            {MenuIcon::Dns, {rounded(3.5, 4, 17, 7, 1.5), rounded(3.5, 13, 17, 7, 1.5), dot(7, 7.5), dot(7, 16.5)}},
            {MenuIcon::UnfoldMore, {polyline({8, 9.5, 12, 5.5, 16, 9.5}), polyline({8, 14.5, 12, 18.5, 16, 14.5})}},
            {MenuIcon::Person, {ellipse(8, 4, 8, 8), arc(4.5, 14, 15, 12, 0, 180)}},
            {MenuIcon::Lock,
             {rounded(5, 10.5, 14, 10, 2), arc(8, 4, 8, 10, 0, 180), line(8, 9, 8, 10.5), line(16, 9, 16, 10.5)}},
            {MenuIcon::Visibility, eye},
            {MenuIcon::VisibilityOff, eye + QList<Stroke>{slash}},
            {MenuIcon::Language, {ellipse(3.5, 3.5, 17, 17), ellipse(8.5, 3.5, 7, 17), line(3.5, 12, 20.5, 12)}},
            {MenuIcon::CloudOff,
             {path("M 7 18.5 C 2 18.5 2 11.5 7 11.5 C 7.5 5 16.5 5 17 11 C 22 11 22 18.5 17 18.5 Z"),
              line(3.5, 3.5, 20.5, 20.5)}},
            {MenuIcon::ErrorOutline, {ellipse(3.5, 3.5, 17, 17), line(12, 7.5, 12, 13), dot(12, 16.5)}},
            {MenuIcon::HelpOutline,
             {ellipse(3.5, 3.5, 17, 17), arc(9.5, 7, 5, 5, -90, 270), line(12, 12, 12, 13.5), dot(12, 16.5)}},
            {MenuIcon::Campaign,
             {polygon({4, 9.5, 9, 9.5, 16, 5, 16, 19, 9, 14.5, 4, 14.5}), line(7, 14.5, 8.5, 19.5),
              line(18.5, 12, 21, 12)}},
            {MenuIcon::BrokenImage,
             {rounded(3.5, 4.5, 17, 15, 2), polyline({3.5, 16, 8.5, 11, 13, 15.5, 15.5, 13, 20.5, 18}),
              line(3, 3, 21, 21)}},
            {MenuIcon::ArrowForward, {line(5, 12, 19, 12), polyline({13, 6, 19, 12, 13, 18})}},
            {MenuIcon::Widgets,
             {rect(4, 4, 6.5, 6.5), rect(4, 13.5, 6.5, 6.5), rect(13.5, 13.5, 6.5, 6.5),
              polygon({16.75, 2.5, 21, 6.75, 16.75, 11, 12.5, 6.75})}},
            {MenuIcon::Code,
             {polyline({8.5, 7, 3.5, 12, 8.5, 17}), polyline({15.5, 7, 20.5, 12, 15.5, 17}), line(13.5, 5, 10.5, 19)}},
            {MenuIcon::Memory, memory},
            {MenuIcon::WebPage, {rounded(3, 4.5, 18, 15, 2), line(3, 9, 21, 9), line(9, 9, 9, 19.5)}},
            {MenuIcon::Shield, {shield, polyline({8.5, 12, 11, 14.5, 15.5, 9.5})}},
            {MenuIcon::ShieldPerson, {shield, ellipse(10, 7.5, 4, 4), arc(8, 13, 8, 6, 0, 180)}},
            {MenuIcon::Extension,
             {path("M 4 8 L 9 8 A 9 4 5 5 180 -180 L 18 8 L 18 12 A 17 12 5 5 90 -180 L 18 20 "
                   "L 4 20 Z")}},
            {MenuIcon::Computer, {rounded(3, 4, 18, 12, 1.5), line(12, 16, 12, 19.5), line(7.5, 20, 16.5, 20)}},
            {MenuIcon::PointOfSale,
             {rounded(6, 2.5, 12, 19, 2), rect(8.5, 5, 7, 5), dot(9, 13.5), dot(12, 13.5), dot(15, 13.5), dot(9, 17),
              dot(12, 17), dot(15, 17)}},
            {MenuIcon::Scanner, {rounded(3, 11, 18, 8, 1.5), line(3.5, 11, 19, 5), line(6, 15, 12, 15), dot(17.5, 15)}},
            {MenuIcon::PhoneLock,
             {rounded(5, 2.5, 10, 19, 2), line(8.5, 18.5, 11.5, 18.5), rect(14.5, 11.5, 6.5, 5),
              arc(16, 8.5, 3.5, 5, 0, 180)}},
            {MenuIcon::CreditCard, {rounded(3, 5.5, 18, 13, 2), line(3, 10, 21, 10), line(6, 15, 10, 15)}},
            {MenuIcon::Apps, apps},
            // An open-jawed spanner: the ring of its head and the handle.
            {MenuIcon::Build,
             {arc(12, 3.5, 8.5, 8.5, 120, 270), line(13.5, 10.5, 4.5, 19.5), line(14.8, 11.8, 5.8, 20.8)}},
            // A sheet with a folded corner and three lines of text.
            {MenuIcon::Description,
             {polygon({6, 3, 14, 3, 19, 8, 19, 21, 6, 21}), polyline({14, 3, 14, 8, 19, 8}), line(9, 12, 16, 12),
              line(9, 15, 16, 15), line(9, 18, 16, 18)}},
            {MenuIcon::Tag, {polygon({3.5, 4, 11, 4, 20.5, 13.5, 13.5, 20.5, 3.5, 11}), ellipse(6.5, 6.5, 3, 3)}},
            // Two towers of windows, the taller behind.
            {MenuIcon::City,
             {rect(4, 9, 7, 11.5), polyline({11, 20.5, 11, 4, 20, 4, 20, 20.5}), line(3, 20.5, 21, 20.5),
              line(14, 8, 17, 8), line(14, 12, 17, 12), line(14, 16, 17, 16), line(6.5, 13, 8.5, 13),
              line(6.5, 16.5, 8.5, 16.5)}},
            {MenuIcon::Place,
             {path("M 12 21.5 C 7 15.5 5 12.5 5 9.5 A 5 2.5 14 14 180 -180 C 19 12.5 17 15.5 12 21.5"),
              ellipse(9.5, 7, 5, 5)}},
            // A handset: the earpiece and mouthpiece joined by a bowed grip.
            {MenuIcon::Phone,
             {path("M 6.5 3.5 L 9.5 3.5 L 11 8 L 8.8 9.8 C 10 12.5 11.5 14 14.2 15.2 L 16 13 L 20.5 14.5 "
                   "L 20.5 17.5 C 20.5 19.5 19 20.5 17.5 20.5 C 10 20 4 14 3.5 6.5 C 3.5 5 4.5 3.5 6.5 3.5")}},
            {MenuIcon::AlternateEmail,
             {ellipse(8.5, 8.5, 7, 7), arc(3, 3, 18, 18, -20, -320),
              polyline({15.5, 8.5, 15.5, 14, 16.5, 16, 18.5, 16, 20.5, 14, 21, 12})}},
        };
    }();
    return table;
}

} // namespace

// The pixmap is size × size logical pixels at the application's device pixel ratio, or at ratio 1
// before a QGuiApplication exists. Size 24 at ratio 1.5 gives 36 × 36 device pixels.
QPixmap menuIconPixmap(MenuIcon icon, int size, const QColor &color)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    // Unlike lineIcon, this 1.8 pen width is in grid units, so lines grow with the icon: at size
    // 60 the grid scales by 2.5 and a stroke is 4.5 pixels wide, while at size 24 it stays 1.8.
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // value() gives an empty stroke list for an icon that is not in the table.
    IconStrokes::draw(p, icons().value(icon));
    return pixmap;
}

} // namespace velunor
