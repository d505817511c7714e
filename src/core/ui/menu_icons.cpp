#include "core/ui/menu_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace velunor {

namespace {

// Every icon is drawn on a 24 × 24 grid with a 1.8 unit stroke.
void draw(QPainter &p, MenuIcon icon)
{
    switch (icon) {
    case MenuIcon::Home:
        p.drawPolyline(QPolygonF{{3, 11}, {12, 3.5}, {21, 11}});
        p.drawPolyline(QPolygonF{{5.5, 9.5}, {5.5, 20}, {18.5, 20}, {18.5, 9.5}});
        p.drawRect(QRectF(10, 14, 4, 6));
        break;
    case MenuIcon::Key:
        p.drawEllipse(QRectF(3, 8, 8, 8));
        p.drawLine(QPointF(11, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 16));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    case MenuIcon::Fingerprint:
        for (int r = 3; r <= 9; r += 3)
            p.drawArc(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 20 * 16, 300 * 16);
        p.drawLine(QPointF(12, 10), QPointF(12, 15));
        break;
    case MenuIcon::MenuBook:
        p.drawPolyline(QPolygonF{{12, 6}, {7, 4.5}, {3, 5}, {3, 19}, {7, 18.5}, {12, 20}});
        p.drawPolyline(QPolygonF{{12, 6}, {17, 4.5}, {21, 5}, {21, 19}, {17, 18.5}, {12, 20}});
        p.drawLine(QPointF(12, 6), QPointF(12, 20));
        break;
    case MenuIcon::Archive:
        p.drawRect(QRectF(3, 4, 18, 5));
        p.drawPolyline(QPolygonF{{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}});
        p.drawLine(QPointF(10, 13), QPointF(14, 13));
        break;
    case MenuIcon::PhotoCamera:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF{{8, 7}, {9.5, 4.5}, {14.5, 4.5}, {16, 7}});
        p.drawEllipse(QRectF(8.5, 9.5, 7, 7));
        break;
    case MenuIcon::ListAlt:
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
        for (int y : {8, 12, 16}) {
            p.drawPoint(QPointF(7.5, y));
            p.drawLine(QPointF(10, y), QPointF(17, y));
        }
        break;
    case MenuIcon::Newspaper:
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 1.5, 1.5);
        p.drawRect(QRectF(6.5, 8, 5, 4));
        p.drawLine(QPointF(13.5, 8.5), QPointF(17.5, 8.5));
        p.drawLine(QPointF(13.5, 11.5), QPointF(17.5, 11.5));
        p.drawLine(QPointF(6.5, 15.5), QPointF(17.5, 15.5));
        break;
    case MenuIcon::Calculate:
        p.drawRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
        p.drawRect(QRectF(7, 6, 10, 3.5));
        for (int x : {8, 12, 16})
            for (int y : {13, 17})
                p.drawPoint(QPointF(x, y));
        break;
    case MenuIcon::Download:
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        p.drawPolyline(QPolygonF{{7.5, 10.5}, {12, 15}, {16.5, 10.5}});
        p.drawLine(QPointF(4.5, 20), QPointF(19.5, 20));
        break;
    case MenuIcon::Settings:
        p.drawEllipse(QRectF(9, 9, 6, 6));
        for (int a = 0; a < 360; a += 45) {
            QTransform t;
            t.translate(12, 12).rotate(a);
            p.drawLine(t.map(QPointF(0, -6.5)), t.map(QPointF(0, -9)));
        }
        p.drawEllipse(QRectF(5.5, 5.5, 13, 13));
        break;
    case MenuIcon::Notifications:
    case MenuIcon::NotificationsOff: {
        QPainterPath bell;
        bell.moveTo(5, 17.5);
        bell.lineTo(19, 17.5);
        bell.quadTo(17, 15.5, 17, 11);
        bell.cubicTo(17, 4.5, 7, 4.5, 7, 11);
        bell.quadTo(7, 15.5, 5, 17.5);
        p.drawPath(bell);
        p.drawArc(QRectF(10, 18, 4, 3.5), 180 * 16, 180 * 16);
        if (icon == MenuIcon::NotificationsOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case MenuIcon::Headphones:
        p.drawArc(QRectF(4, 4, 16, 16), 0, 180 * 16);
        p.drawRoundedRect(QRectF(4, 13, 4, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(16, 13, 4, 7), 1.5, 1.5);
        break;
    case MenuIcon::RestartAlt:
        p.drawArc(QRectF(4.5, 5, 15, 15), 120 * 16, 300 * 16);
        p.drawPolyline(QPolygonF{{5, 4.5}, {7.5, 7.5}, {4.5, 9.5}});
        break;
    case MenuIcon::Power:
        p.drawArc(QRectF(5, 5.5, 14, 14), 125 * 16, 290 * 16);
        p.drawLine(QPointF(12, 3.5), QPointF(12, 11));
        break;
    case MenuIcon::Wifi:
    case MenuIcon::WifiOff:
        for (int r : {4, 8, 12})
            p.drawArc(QRectF(12 - r, 19 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        p.drawPoint(QPointF(12, 18.5));
        if (icon == MenuIcon::WifiOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case MenuIcon::Clock:
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.drawPolyline(QPolygonF{{12, 7}, {12, 12}, {15.5, 14}});
        break;
    case MenuIcon::Calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        break;
    case MenuIcon::Link:
    case MenuIcon::LinkOff:
        p.drawRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
        if (icon == MenuIcon::LinkOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case MenuIcon::SupportAgent:
        p.drawEllipse(QRectF(8, 5, 8, 8));
        p.drawArc(QRectF(4.5, 3, 15, 15), 0, 180 * 16);
        p.drawPolyline(QPolygonF{{19.5, 10.5}, {19.5, 14}, {15, 15}});
        p.drawArc(QRectF(5, 15, 14, 12), 0, 180 * 16);
        break;
    case MenuIcon::ChevronLeft:
        p.drawPolyline(QPolygonF{{14.5, 6}, {8.5, 12}, {14.5, 18}});
        break;
    case MenuIcon::ArrowBack:
        p.drawLine(QPointF(19, 12), QPointF(5, 12));
        p.drawPolyline(QPolygonF{{11, 6}, {5, 12}, {11, 18}});
        break;
    case MenuIcon::CheckCircle:
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.drawPolyline(QPolygonF{{8, 12.5}, {11, 15.5}, {16.5, 9}});
        break;
    case MenuIcon::OpenInNew:
        p.drawPolyline(QPolygonF{{11, 4.5}, {4.5, 4.5}, {4.5, 19.5}, {19.5, 19.5}, {19.5, 13}});
        p.drawLine(QPointF(11, 13), QPointF(19.5, 4.5));
        p.drawPolyline(QPolygonF{{14, 4.5}, {19.5, 4.5}, {19.5, 10}});
        break;
    case MenuIcon::Search:
        p.drawEllipse(QRectF(4, 4, 11, 11));
        p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
        break;
    case MenuIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case MenuIcon::Refresh:
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF{{19, 4}, {19, 9}, {14, 9}});
        break;
    case MenuIcon::Dns:
        p.drawRoundedRect(QRectF(3.5, 4, 17, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3.5, 13, 17, 7), 1.5, 1.5);
        p.drawPoint(QPointF(7, 7.5));
        p.drawPoint(QPointF(7, 16.5));
        break;
    case MenuIcon::UnfoldMore:
        p.drawPolyline(QPolygonF{{8, 9.5}, {12, 5.5}, {16, 9.5}});
        p.drawPolyline(QPolygonF{{8, 14.5}, {12, 18.5}, {16, 14.5}});
        break;
    case MenuIcon::Person:
        p.drawEllipse(QRectF(8, 4, 8, 8));
        p.drawArc(QRectF(4.5, 14, 15, 12), 0, 180 * 16);
        break;
    case MenuIcon::Lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9), QPointF(16, 10.5));
        break;
    case MenuIcon::Visibility:
    case MenuIcon::VisibilityOff: {
        QPainterPath eye;
        eye.moveTo(2.5, 12);
        eye.quadTo(12, 3, 21.5, 12);
        eye.quadTo(12, 21, 2.5, 12);
        p.drawPath(eye);
        p.drawEllipse(QRectF(9, 9, 6, 6));
        if (icon == MenuIcon::VisibilityOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case MenuIcon::Language:
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.drawEllipse(QRectF(8.5, 3.5, 7, 17));
        p.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
        break;
    case MenuIcon::CloudOff: {
        QPainterPath cloud;
        cloud.moveTo(7, 18.5);
        cloud.cubicTo(2, 18.5, 2, 11.5, 7, 11.5);
        cloud.cubicTo(7.5, 5, 16.5, 5, 17, 11);
        cloud.cubicTo(22, 11, 22, 18.5, 17, 18.5);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    }
    case MenuIcon::ErrorOutline:
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case MenuIcon::HelpOutline:
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.drawArc(QRectF(9.5, 7, 5, 5), -90 * 16, 270 * 16);
        p.drawLine(QPointF(12, 12), QPointF(12, 13.5));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case MenuIcon::Campaign:
        p.drawPolygon(QPolygonF{{4, 9.5}, {9, 9.5}, {16, 5}, {16, 19}, {9, 14.5}, {4, 14.5}});
        p.drawLine(QPointF(7, 14.5), QPointF(8.5, 19.5));
        p.drawLine(QPointF(18.5, 12), QPointF(21, 12));
        break;
    case MenuIcon::BrokenImage:
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        p.drawPolyline(QPolygonF{{3.5, 16}, {8.5, 11}, {13, 15.5}, {15.5, 13}, {20.5, 18}});
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case MenuIcon::ArrowForward:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        p.drawPolyline(QPolygonF{{13, 6}, {19, 12}, {13, 18}});
        break;
    case MenuIcon::Widgets:
        p.drawRect(QRectF(4, 4, 6.5, 6.5));
        p.drawRect(QRectF(4, 13.5, 6.5, 6.5));
        p.drawRect(QRectF(13.5, 13.5, 6.5, 6.5));
        p.drawPolygon(QPolygonF{{16.75, 2.5}, {21, 6.75}, {16.75, 11}, {12.5, 6.75}});
        break;
    case MenuIcon::Code:
        p.drawPolyline(QPolygonF{{8.5, 7}, {3.5, 12}, {8.5, 17}});
        p.drawPolyline(QPolygonF{{15.5, 7}, {20.5, 12}, {15.5, 17}});
        p.drawLine(QPointF(13.5, 5), QPointF(10.5, 19));
        break;
    case MenuIcon::Memory:
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
        p.drawRect(QRectF(9.5, 9.5, 5, 5));
        for (qreal t : {9.0, 12.0, 15.0}) {
            p.drawLine(QPointF(t, 3), QPointF(t, 6));
            p.drawLine(QPointF(t, 18), QPointF(t, 21));
            p.drawLine(QPointF(3, t), QPointF(6, t));
            p.drawLine(QPointF(18, t), QPointF(21, t));
        }
        break;
    case MenuIcon::WebPage:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
        p.drawLine(QPointF(3, 9), QPointF(21, 9));
        p.drawLine(QPointF(9, 9), QPointF(9, 19.5));
        break;
    case MenuIcon::Shield:
    case MenuIcon::ShieldPerson: {
        QPainterPath shield;
        shield.moveTo(12, 3);
        shield.lineTo(19.5, 6);
        shield.lineTo(19.5, 11.5);
        shield.cubicTo(19.5, 16, 16.5, 19.5, 12, 21);
        shield.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11.5);
        shield.lineTo(4.5, 6);
        shield.closeSubpath();
        p.drawPath(shield);
        if (icon == MenuIcon::ShieldPerson) {
            p.drawEllipse(QRectF(10, 7.5, 4, 4));
            p.drawArc(QRectF(8, 13, 8, 6), 0, 180 * 16);
        } else {
            p.drawPolyline(QPolygonF{{8.5, 12}, {11, 14.5}, {15.5, 9.5}});
        }
        break;
    }
    case MenuIcon::Extension: {
        QPainterPath piece;
        piece.moveTo(4, 8);
        piece.lineTo(9, 8);
        piece.arcTo(QRectF(9, 4, 5, 5), 180, -180);
        piece.lineTo(18, 8);
        piece.lineTo(18, 12);
        piece.arcTo(QRectF(17, 12, 5, 5), 90, -180);
        piece.lineTo(18, 20);
        piece.lineTo(4, 20);
        piece.closeSubpath();
        p.drawPath(piece);
        break;
    }
    case MenuIcon::Computer:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        p.drawLine(QPointF(12, 16), QPointF(12, 19.5));
        p.drawLine(QPointF(7.5, 20), QPointF(16.5, 20));
        break;
    case MenuIcon::PointOfSale:
        p.drawRoundedRect(QRectF(6, 2.5, 12, 19), 2, 2);
        p.drawRect(QRectF(8.5, 5, 7, 5));
        for (qreal y : {13.5, 17.0})
            for (qreal x : {9.0, 12.0, 15.0})
                p.drawPoint(QPointF(x, y));
        break;
    case MenuIcon::Scanner:
        p.drawRoundedRect(QRectF(3, 11, 18, 8), 1.5, 1.5);
        p.drawLine(QPointF(3.5, 11), QPointF(19, 5));
        p.drawLine(QPointF(6, 15), QPointF(12, 15));
        p.drawPoint(QPointF(17.5, 15));
        break;
    case MenuIcon::PhoneLock:
        p.drawRoundedRect(QRectF(5, 2.5, 10, 19), 2, 2);
        p.drawLine(QPointF(8.5, 18.5), QPointF(11.5, 18.5));
        p.drawRect(QRectF(14.5, 11.5, 6.5, 5));
        p.drawArc(QRectF(16, 8.5, 3.5, 5), 0, 180 * 16);
        break;
    case MenuIcon::CreditCard:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(6, 15), QPointF(10, 15));
        break;
    case MenuIcon::Apps:
        for (qreal y : {5.0, 12.0, 19.0})
            for (qreal x : {5.0, 12.0, 19.0})
                p.drawRect(QRectF(x - 1.5, y - 1.5, 3, 3));
        break;
    case MenuIcon::Build:
        // An open-jawed spanner: the ring of its head and the handle.
        p.drawArc(QRectF(12, 3.5, 8.5, 8.5), 120 * 16, 270 * 16);
        p.drawLine(QPointF(13.5, 10.5), QPointF(4.5, 19.5));
        p.drawLine(QPointF(14.8, 11.8), QPointF(5.8, 20.8));
        break;
    case MenuIcon::Description:
        // A sheet with a folded corner and three lines of text.
        p.drawPolygon(QPolygonF{{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
        p.drawPolyline(QPolygonF{{14, 3}, {14, 8}, {19, 8}});
        for (qreal y : {12.0, 15.0, 18.0})
            p.drawLine(QPointF(9, y), QPointF(16, y));
        break;
    case MenuIcon::Tag:
        p.drawPolygon(QPolygonF{{3.5, 4}, {11, 4}, {20.5, 13.5}, {13.5, 20.5}, {3.5, 11}});
        p.drawEllipse(QRectF(6.5, 6.5, 3, 3));
        break;
    case MenuIcon::City:
        // Two towers of windows, the taller behind.
        p.drawRect(QRectF(4, 9, 7, 11.5));
        p.drawPolyline(QPolygonF{{11, 20.5}, {11, 4}, {20, 4}, {20, 20.5}});
        p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
        for (qreal y : {8.0, 12.0, 16.0})
            p.drawLine(QPointF(14, y), QPointF(17, y));
        p.drawLine(QPointF(6.5, 13), QPointF(8.5, 13));
        p.drawLine(QPointF(6.5, 16.5), QPointF(8.5, 16.5));
        break;
    case MenuIcon::Place: {
        QPainterPath pin;
        pin.moveTo(12, 21.5);
        pin.cubicTo(7, 15.5, 5, 12.5, 5, 9.5);
        pin.arcTo(QRectF(5, 2.5, 14, 14), 180, -180);
        pin.cubicTo(19, 12.5, 17, 15.5, 12, 21.5);
        p.drawPath(pin);
        p.drawEllipse(QRectF(9.5, 7, 5, 5));
        break;
    }
    case MenuIcon::Phone: {
        // A handset: the earpiece and mouthpiece joined by a bowed grip.
        QPainterPath handset;
        handset.moveTo(6.5, 3.5);
        handset.lineTo(9.5, 3.5);
        handset.lineTo(11, 8);
        handset.lineTo(8.8, 9.8);
        handset.cubicTo(10, 12.5, 11.5, 14, 14.2, 15.2);
        handset.lineTo(16, 13);
        handset.lineTo(20.5, 14.5);
        handset.lineTo(20.5, 17.5);
        handset.cubicTo(20.5, 19.5, 19, 20.5, 17.5, 20.5);
        handset.cubicTo(10, 20, 4, 14, 3.5, 6.5);
        handset.cubicTo(3.5, 5, 4.5, 3.5, 6.5, 3.5);
        p.drawPath(handset);
        break;
    }
    case MenuIcon::AlternateEmail:
        p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
        p.drawArc(QRectF(3, 3, 18, 18), -20 * 16, -320 * 16);
        p.drawPolyline(QPolygonF{{15.5, 8.5}, {15.5, 14}, {16.5, 16}, {18.5, 16}, {20.5, 14}, {21, 12}});
        break;
    }
}

} // namespace

QPixmap menuIconPixmap(MenuIcon icon, int size, const QColor &color)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p, icon);
    return pixmap;
}

} // namespace velunor
