/*
 * Builds line icons from lists of strokes and paints them. The factory functions pack each shape's
 * numbers into an IconStroke, and draw() walks a list in order, handing each stroke to the
 * QPainter call of its kind. A Path stroke keeps its command text until painting, when
 * painterPath() parses it into a QPainterPath. Strokes use the painter's current pen and brush, so
 * the caller sets them before draw().
 */
#include "core/ui/icon_strokes.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace velunor::IconStrokes {

namespace {

QPolygonF polygonOf(const QList<qreal> &v)
{
    QPolygonF polygon;
    // Reads the numbers as x y pairs; an odd last number has no partner and is dropped.
    for (qsizetype i = 0; i + 1 < v.size(); i += 2)
        polygon << QPointF(v.at(i), v.at(i + 1));
    return polygon;
}

void drawOne(QPainter &p, const IconStroke &s)
{
    const QList<qreal> &v = s.v;
    switch (s.kind) {
    case IconStroke::Line:
        p.drawLine(QPointF(v[0], v[1]), QPointF(v[2], v[3]));
        break;
    case IconStroke::Polyline:
        p.drawPolyline(polygonOf(v));
        break;
    case IconStroke::Polygon:
        p.drawPolygon(polygonOf(v));
        break;
    case IconStroke::Rect:
        p.drawRect(QRectF(v[0], v[1], v[2], v[3]));
        break;
    case IconStroke::Rounded:
        p.drawRoundedRect(QRectF(v[0], v[1], v[2], v[3]), v[4], v[4]);
        break;
    case IconStroke::Ellipse:
        p.drawEllipse(QRectF(v[0], v[1], v[2], v[3]));
        break;
    case IconStroke::Arc:
        // QPainter::drawArc takes sixteenths of a degree, so whole degrees are scaled by 16: a
        // span of 90 becomes 1440.
        p.drawArc(QRectF(v[0], v[1], v[2], v[3]), int(v[4]) * 16, int(v[5]) * 16);
        break;
    case IconStroke::Dot:
        p.drawPoint(QPointF(v[0], v[1]));
        break;
    case IconStroke::Path:
        p.drawPath(painterPath(s.path));
        break;
    }
}

} // namespace

IconStroke line(qreal x1, qreal y1, qreal x2, qreal y2) { return {IconStroke::Line, {x1, y1, x2, y2}}; }
IconStroke polyline(QList<qreal> points) { return {IconStroke::Polyline, std::move(points)}; }
IconStroke polygon(QList<qreal> points) { return {IconStroke::Polygon, std::move(points)}; }
IconStroke rect(qreal x, qreal y, qreal w, qreal h) { return {IconStroke::Rect, {x, y, w, h}}; }
IconStroke rounded(qreal x, qreal y, qreal w, qreal h, qreal radius)
{
    return {IconStroke::Rounded, {x, y, w, h, radius}};
}
IconStroke ellipse(qreal x, qreal y, qreal w, qreal h) { return {IconStroke::Ellipse, {x, y, w, h}}; }
// Turns the centre and radii into a bounding box: circle(12, 12, 5, 5) is ellipse(7, 7, 10, 10).
IconStroke circle(qreal cx, qreal cy, qreal rx, qreal ry) { return ellipse(cx - rx, cy - ry, 2 * rx, 2 * ry); }
IconStroke arc(qreal x, qreal y, qreal w, qreal h, int startDegrees, int spanDegrees)
{
    return {IconStroke::Arc, {x, y, w, h, qreal(startDegrees), qreal(spanDegrees)}};
}
IconStroke dot(qreal x, qreal y) { return {IconStroke::Dot, {x, y}}; }
// Only the pointer is kept, so the command text must outlive the stroke; string literals do.
IconStroke path(const char *commands) { return {IconStroke::Path, {}, commands}; }

QPainterPath painterPath(const char *commands)
{
    // Commands and numbers are words split on spaces. Each case reads its operands from the words
    // after the command letter and then skips past them, so each command must be followed by
    // exactly its count of numbers.
    const QStringList words = QString::fromLatin1(commands).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QPainterPath out;
    for (qsizetype i = 0; i < words.size();) {
        // Only a word's first character picks the command; a word that matches no case, such as a
        // stray number, is passed over on its own.
        const char command = words.at(i++).at(0).toLatin1();
        const auto n = [&words, &i](int k) { return words.at(i + k).toDouble(); };
        switch (command) {
        case 'M':
            out.moveTo(n(0), n(1));
            i += 2;
            break;
        case 'L':
            out.lineTo(n(0), n(1));
            i += 2;
            break;
        case 'Q':
            out.quadTo(n(0), n(1), n(2), n(3));
            i += 4;
            break;
        case 'C':
            out.cubicTo(n(0), n(1), n(2), n(3), n(4), n(5));
            i += 6;
            break;
        case 'A':
            // Unlike the Arc stroke, arcTo takes its start and sweep as real degrees, so they are
            // not scaled.
            out.arcTo(QRectF(n(0), n(1), n(2), n(3)), n(4), n(5));
            i += 6;
            break;
        case 'E':
            out.addEllipse(QPointF(n(0), n(1)), n(2), n(3));
            i += 4;
            break;
        case 'R':
            out.addRoundedRect(QRectF(n(0), n(1), n(2), n(3)), n(4), n(4));
            i += 5;
            break;
        case 'Z':
            out.closeSubpath();
            break;
        }
    }
    return out;
}

void draw(QPainter &p, const QList<IconStroke> &strokes)
{
    for (const IconStroke &stroke : strokes)
        drawOne(p, stroke);
}

} // namespace velunor::IconStrokes
