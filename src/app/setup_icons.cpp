#include "app/setup_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace velunor {

QPixmap setupIconPixmap(SetupIcon icon, const QColor &color, int size, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every icon is drawn on a 24-unit grid.
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (icon) {
    case SetupIcon::Check: {
        QPainterPath path;
        path.moveTo(5, 12.5);
        path.lineTo(10, 17.5);
        path.lineTo(19, 7);
        p.drawPath(path);
        break;
    }
    case SetupIcon::Exclamation:
        p.drawLine(QPointF(12, 5), QPointF(12, 14));
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 18.5), 1.5, 1.5);
        break;
    case SetupIcon::WifiOff:
        p.drawArc(QRectF(2, 6, 20, 20), 40 * 16, 100 * 16);
        p.drawArc(QRectF(6, 10, 12, 12), 40 * 16, 100 * 16);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 18.5), 1.2, 1.2);
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case SetupIcon::CloudSync: {
        QPainterPath cloud;
        cloud.moveTo(7, 18);
        cloud.arcTo(QRectF(2, 10, 8, 8), 270, -180);
        cloud.arcTo(QRectF(6, 5, 11, 11), 160, -150);
        cloud.arcTo(QRectF(15, 10, 7, 8), 90, -180);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawArc(QRectF(9, 10.5, 6, 6), 30 * 16, 240 * 16);
        break;
    }
    case SetupIcon::Shield: {
        QPainterPath path;
        path.moveTo(12, 3);
        path.lineTo(19.5, 6);
        path.cubicTo(19.5, 13, 16.5, 18.5, 12, 21);
        path.cubicTo(7.5, 18.5, 4.5, 13, 4.5, 6);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case SetupIcon::LightBulb:
        p.drawArc(QRectF(6, 3, 12, 12), -30 * 16, 240 * 16);
        p.drawLine(QPointF(9, 14.5), QPointF(9, 17));
        p.drawLine(QPointF(15, 14.5), QPointF(15, 17));
        p.drawLine(QPointF(9, 17), QPointF(15, 17));
        p.drawLine(QPointF(10, 20.5), QPointF(14, 20.5));
        break;
    case SetupIcon::Error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 16.5), 1.3, 1.3);
        break;
    case SetupIcon::Timer:
        p.drawEllipse(QPointF(12, 13.5), 8, 8);
        p.drawLine(QPointF(12, 13.5), QPointF(12, 9));
        p.drawLine(QPointF(9.5, 2.5), QPointF(14.5, 2.5));
        break;
    case SetupIcon::Refresh: {
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(14, 3);
        head.lineTo(18.5, 4.5);
        head.lineTo(16.5, 9);
        p.drawPath(head);
        break;
    }
    case SetupIcon::Download:
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        p.drawLine(QPointF(7, 10.5), QPointF(12, 15.5));
        p.drawLine(QPointF(17, 10.5), QPointF(12, 15.5));
        p.drawLine(QPointF(5, 20), QPointF(19, 20));
        break;
    }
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
