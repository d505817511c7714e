#pragma once

#include <QList>
#include <QtGlobal>

class QPainter;
class QPainterPath;

namespace velunor {

// One stroke of a line icon on a 24 × 24 grid, drawn with the painter's pen by
// the QPainter call of its kind. Icons are tables of these.
struct IconStroke {
    enum Kind { Line, Polyline, Polygon, Rect, Rounded, Ellipse, Arc, Dot, Path };
    Kind kind;
    // Line: x1 y1 x2 y2; Polyline, Polygon: x y pairs; Rect, Ellipse: x y w h;
    // Rounded: x y w h radius; Arc: x y w h start span (whole degrees); Dot: x y.
    QList<qreal> v;
    // Path: "M x y", "L x y", "Q cx cy x y", "C c1x c1y c2x c2y x y",
    // "A x y w h start sweep" (arcTo), "E cx cy rx ry" (an ellipse around its centre),
    // "R x y w h radius" (a rounded rectangle) and "Z", separated by spaces.
    const char *path = nullptr;
};

namespace IconStrokes {

IconStroke line(qreal x1, qreal y1, qreal x2, qreal y2);
IconStroke polyline(QList<qreal> points);
IconStroke polygon(QList<qreal> points);
IconStroke rect(qreal x, qreal y, qreal w, qreal h);
IconStroke rounded(qreal x, qreal y, qreal w, qreal h, qreal radius);
IconStroke ellipse(qreal x, qreal y, qreal w, qreal h);
// The ellipse around a centre, as QPainter::drawEllipse(center, rx, ry) draws it.
IconStroke circle(qreal cx, qreal cy, qreal rx, qreal ry);
IconStroke arc(qreal x, qreal y, qreal w, qreal h, int startDegrees, int spanDegrees);
IconStroke dot(qreal x, qreal y);
IconStroke path(const char *commands);

QPainterPath painterPath(const char *commands);
void draw(QPainter &p, const QList<IconStroke> &strokes);

} // namespace IconStrokes

} // namespace velunor
