#include "camera_section/camera_icons.h"

#include <QPainterPath>

#include "core/ui/line_icon.h"

namespace velunor {

namespace {

QPainterPath camcorder()
{
    QPainterPath p;
    p.addRoundedRect(QRectF(2.5, 6.5, 13, 11), 2, 2);
    p.moveTo(15.5, 10.5);
    p.lineTo(21.5, 7);
    p.lineTo(21.5, 17);
    p.lineTo(15.5, 13.5);
    return p;
}

QPainterPath path(CameraIcon icon)
{
    QPainterPath p;
    switch (icon) {
    case CameraIcon::Microphone:
        p.addRoundedRect(QRectF(9, 2.5, 6, 11), 3, 3);
        p.moveTo(5.5, 11);
        p.cubicTo(5.5, 19, 18.5, 19, 18.5, 11);
        p.moveTo(12, 17.5);
        p.lineTo(12, 21.5);
        p.moveTo(8.5, 21.5);
        p.lineTo(15.5, 21.5);
        break;
    case CameraIcon::Videocam:
        p = camcorder();
        break;
    case CameraIcon::VideocamOff:
        p = camcorder();
        p.moveTo(3, 3);
        p.lineTo(21, 21);
        break;
    case CameraIcon::FolderOff:
        p.moveTo(2.5, 6.5);
        p.lineTo(2.5, 18.5);
        p.lineTo(21.5, 18.5);
        p.lineTo(21.5, 8.5);
        p.lineTo(11.5, 8.5);
        p.lineTo(9.5, 5.5);
        p.lineTo(3.5, 5.5);
        p.moveTo(3, 3);
        p.lineTo(21, 21);
        break;
    case CameraIcon::Refresh:
        p.arcMoveTo(QRectF(4, 4, 16, 16), 60);
        p.arcTo(QRectF(4, 4, 16, 16), 60, 300);
        p.moveTo(16, 3);
        p.lineTo(16, 7.2);
        p.lineTo(20, 7.2);
        break;
    case CameraIcon::Record:
        p.addEllipse(QPointF(12, 12), 8, 8);
        p.addEllipse(QPointF(12, 12), 3.5, 3.5);
        break;
    case CameraIcon::Stop:
        p.addRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
        break;
    case CameraIcon::Dot:
        p.addEllipse(QPointF(12, 12), 5, 5);
        p.addEllipse(QPointF(12, 12), 2.5, 2.5);
        p.addEllipse(QPointF(12, 12), 0.5, 0.5);
        break;
    }
    return p;
}

} // namespace

QIcon cameraIcon(CameraIcon icon, const QColor &color, int size)
{
    const qreal pen = icon == CameraIcon::Dot ? 5.0 : 1.8;
    return lineIcon(path(icon), color, size, pen);
}

} // namespace velunor
