#include "indicator/register_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velunor {

QIcon registerIcon(RegisterIcon icon, const QColor &color, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 24.0;
    p.scale(s, s);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case RegisterIcon::Add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case RegisterIcon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    case RegisterIcon::Letterhead:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawEllipse(QPointF(9, 11), 2.2, 2.2);
        p.drawLine(QPointF(6, 16), QPointF(12, 16));
        p.drawLine(QPointF(14, 10), QPointF(18, 10));
        p.drawLine(QPointF(14, 14), QPointF(18, 14));
        break;
    case RegisterIcon::Refresh: {
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(15, 3);
        head.lineTo(18.5, 6.5);
        head.lineTo(14, 8.5);
        p.drawPath(head);
        break;
    }
    case RegisterIcon::Folder:
    case RegisterIcon::SwapFolder: {
        QPainterPath folder;
        folder.moveTo(3, 7);
        folder.lineTo(9, 7);
        folder.lineTo(11, 9);
        folder.lineTo(21, 9);
        folder.lineTo(21, 19);
        folder.lineTo(3, 19);
        folder.closeSubpath();
        p.drawPath(folder);
        if (icon == RegisterIcon::SwapFolder) {
            p.drawLine(QPointF(8, 14), QPointF(16, 14));
            p.drawLine(QPointF(13, 11.5), QPointF(16, 14));
            p.drawLine(QPointF(13, 16.5), QPointF(16, 14));
        }
        break;
    }
    case RegisterIcon::Manager:
        p.drawRoundedRect(QRectF(4, 4, 16, 5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(4, 11, 16, 9), 1.5, 1.5);
        p.drawLine(QPointF(10, 14.5), QPointF(14, 14.5));
        break;
    case RegisterIcon::FilterOff: {
        QPainterPath funnel;
        funnel.moveTo(4, 5);
        funnel.lineTo(20, 5);
        funnel.lineTo(14, 12);
        funnel.lineTo(14, 19);
        funnel.lineTo(10, 17);
        funnel.lineTo(10, 12);
        funnel.closeSubpath();
        p.drawPath(funnel);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    }
    case RegisterIcon::Print:
        p.drawRect(QRectF(7, 3, 10, 5));
        p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
        p.drawRect(QRectF(7, 14, 10, 7));
        break;
    case RegisterIcon::Edit: {
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(5, 15);
        pencil.lineTo(16, 4);
        pencil.lineTo(20, 8);
        pencil.lineTo(9, 19);
        pencil.closeSubpath();
        p.drawPath(pencil);
        break;
    }
    case RegisterIcon::Delete:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(9, 6), QPointF(10, 3));
        p.drawLine(QPointF(10, 3), QPointF(14, 3));
        p.drawLine(QPointF(14, 3), QPointF(15, 6));
        p.drawRoundedRect(QRectF(6, 6, 12, 15), 1.5, 1.5);
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case RegisterIcon::Calendar:
        p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        break;
    case RegisterIcon::Clip: {
        QPainterPath clip;
        clip.moveTo(16, 7);
        clip.lineTo(16, 17);
        clip.arcTo(QRectF(8, 13, 8, 8), 0, -180);
        clip.lineTo(8, 6);
        clip.arcTo(QRectF(8, 2, 6, 6), 180, -180);
        clip.lineTo(14, 16);
        p.drawPath(clip);
        break;
    }
    case RegisterIcon::Link:
        p.drawRoundedRect(QRectF(2, 9, 11, 6), 3, 3);
        p.drawRoundedRect(QRectF(11, 9, 11, 6), 3, 3);
        break;
    case RegisterIcon::ChevronRight:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case RegisterIcon::ChevronLeft:
        p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
        break;
    case RegisterIcon::Person:
    case RegisterIcon::PersonSearch:
        p.drawEllipse(QPointF(10, 8), 4, 4);
        p.drawArc(QRectF(3, 14, 14, 12), 0, 180 * 16);
        if (icon == RegisterIcon::PersonSearch) {
            p.drawEllipse(QPointF(18, 15), 2.5, 2.5);
            p.drawLine(QPointF(20, 17), QPointF(22, 19));
        }
        break;
    case RegisterIcon::CheckCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(11, 15), QPointF(16, 9)}));
        break;
    case RegisterIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case RegisterIcon::Download:
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        p.drawLine(QPointF(4, 20), QPointF(20, 20));
        break;
    case RegisterIcon::Book:
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        p.drawLine(QPointF(9, 3), QPointF(9, 21));
        p.drawLine(QPointF(12, 8), QPointF(16, 8));
        break;
    case RegisterIcon::OutBox:
    case RegisterIcon::InBox: {
        QPainterPath tray;
        tray.moveTo(3, 13);
        tray.lineTo(3, 20);
        tray.lineTo(21, 20);
        tray.lineTo(21, 13);
        p.drawPath(tray);
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        if (icon == RegisterIcon::OutBox)
            p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(12, 3), QPointF(16, 7)}));
        else
            p.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(12, 15), QPointF(16, 11)}));
        break;
    }
    case RegisterIcon::Save:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.drawRect(QRectF(8, 4, 8, 5));
        p.drawRect(QRectF(7, 13, 10, 7));
        break;
    case RegisterIcon::Clock:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(16, 14)}));
        break;
    case RegisterIcon::Flag:
        p.drawLine(QPointF(6, 3), QPointF(6, 21));
        p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(18, 4), QPointF(15, 8), QPointF(18, 12), QPointF(6, 12)}));
        break;
    case RegisterIcon::Number:
        p.drawLine(QPointF(9, 4), QPointF(7, 20));
        p.drawLine(QPointF(17, 4), QPointF(15, 20));
        p.drawLine(QPointF(4, 9), QPointF(20, 9));
        p.drawLine(QPointF(4, 15), QPointF(20, 15));
        break;
    case RegisterIcon::Subject:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(4, 11), QPointF(20, 11));
        p.drawLine(QPointF(4, 16), QPointF(14, 16));
        break;
    case RegisterIcon::Image:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(10, 11), QPointF(14, 15), QPointF(16, 13), QPointF(20, 17)}));
        break;
    }
    p.end();
    return QIcon(pixmap);
}

} // namespace velunor
