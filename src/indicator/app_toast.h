#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace velunor {

// The letters register's toast: one at a time over the message area of `context`
// (SnackBar::area: above an open overlay dialog), 36 px above its bottom edge or above
// a pager shown there, pointer input passing through, digits shown Persian. A new
// toast removes the one shown; an old toast's timer never removes a newer one.
// Without a context (or a window) nothing happens.
void showAppToast(QWidget *context, const QString &message, QColor color, int seconds = 3);
// The toast on screen, or nothing.
QWidget *currentAppToast();

namespace ToastColor {
inline constexpr QRgb Success = 0xFF388E3C; // green 700
inline constexpr QRgb Warning = 0xFFEF6C00; // orange 800
inline constexpr QRgb Error = 0xFFD32F2F; // red 700
inline constexpr QRgb Red = 0xFFF44336; // red
} // namespace ToastColor

} // namespace velunor
