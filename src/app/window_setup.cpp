/*
 * Places the main window: it takes the screen under the pointer, centres the start size in that
 * screen's available area, and applies the frameless, translucent style and size limits before
 * showing and focusing it.
 */
#include "app/window_setup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace velunor {

QScreen *screenUnderPointer()
{
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QRect centredGeometry(const QSize &size, const QRect &available)
{
    // Example: a 1000×700 size in an available area of (0,0,1920,1040) gets its top-left corner at
    // (460,170).
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(available.center());
    return rect;
}

void prepareMainWindow(QWidget &window)
{
    // The program draws its own title bar; the window keeps its task-bar button.
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setWindowState(Qt::WindowNoState);
    window.setMinimumSize(MainWindowMinimumSize);
    window.setMaximumSize(MainWindowMaximumSize);
    const QScreen *screen = screenUnderPointer();
    // With no screen, the area is the window's own size at the origin, so the window lands at
    // (0,0).
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), MainWindowStartSize);
    window.setGeometry(centredGeometry(MainWindowStartSize, available));
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace velunor
