/*
 * Shows one toast at a time. A global QPointer tracks the toast on screen. Each toast is a
 * plain-text QLabel child of the SnackBar area; it watches that area's resize events to stay
 * centred near the bottom. A timer owned by the toast hides and deletes it.
 */
#include "indicator/app_toast.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/snack_bar.h"

namespace velunor {

namespace {

// A QPointer, so it turns null whenever the toast is deleted, by its timer or by a newer toast.
QPointer<QWidget> g_currentToast;

class Toast : public QLabel {
public:
    Toast(QWidget *area, const QString &text, QColor color)
        : QLabel(area)
    {
        setObjectName(QStringLiteral("appToast"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Plain text, so markup in a message is shown literally.
        setTextFormat(Qt::PlainText);
        setText(text);
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setFont(AppTheme::font(AppTheme::TextStyle::BodyMedium));
        setStyleSheet(
            QStringLiteral("QLabel#appToast { background: %1; color: white; border-radius: 10px; padding: 10px 18px; }")
                .arg(color.name()));
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 70));
        setGraphicsEffect(shadow);
        // The area's resizes reach eventFilter, which places the toast again.
        area->installEventFilter(this);
        place();
    }

    void place()
    {
        QWidget *area = parentWidget();
        // Leaves 24 px on each side. For an area 400 wide, room is 352: a hint 100 wide is widened
        // to 160, and a hint 500 wide is narrowed to 352.
        const int room = qMax(0, area->width() - 48);
        const int width = qMin(room, qMax(160, sizeHint().width()));
        // With word wrap on, the height follows the chosen width; the size hint is only a fallback
        // when no height is reported.
        const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
        setGeometry((area->width() - width) / 2, area->height() - SnackBar::bottomClearance(area, 36) - height, width,
                    height);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        return QLabel::eventFilter(watched, event);
    }

    bool event(QEvent *event) override
    {
        // Moved to the area beneath a closed dialog: follow that area's size.
        if (event->type() == QEvent::ParentAboutToChange && parentWidget())
            parentWidget()->removeEventFilter(this);
        else if (event->type() == QEvent::ParentChange && parentWidget())
            parentWidget()->installEventFilter(this);
        return QLabel::event(event);
    }
};

} // namespace

void showAppToast(QWidget *context, const QString &message, QColor color, int seconds)
{
    QWidget *area = SnackBar::area(context);
    if (!area)
        return;
    if (g_currentToast)
        delete g_currentToast.data();
    auto *toast = new Toast(area, enToFa(message), color);
    g_currentToast = toast;
    SnackBar::followOverlays(toast, context, [toast] { toast->place(); });
    toast->show();
    toast->raise();
    // The timer belongs to its toast: it removes only that toast, and clears the
    // current one only while it is still that toast.
    auto *timer = new QTimer(toast);
    timer->setObjectName(QStringLiteral("toastTimer"));
    timer->setSingleShot(true);
    // The interval is in milliseconds; zero seconds fires on the next pass of the event loop.
    timer->setInterval(seconds * 1000);
    QObject::connect(timer, &QTimer::timeout, toast, [toast] {
        if (g_currentToast == toast)
            g_currentToast = nullptr;
        // Hidden first: the area repaints what the toast and its shadow covered.
        toast->hide();
        toast->deleteLater();
    });
    timer->start();
}

QWidget *currentAppToast() { return g_currentToast.data(); }

} // namespace velunor
