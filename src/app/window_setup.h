#pragma once

#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace velunor {

inline constexpr QSize MainWindowStartSize{1000, 700};
inline constexpr QSize MainWindowMinimumSize{1000, 700};
inline constexpr QSize MainWindowMaximumSize{1200, 900};

// The screen that holds the mouse pointer, else the primary one.
QScreen *screenUnderPointer();
// `size` centred in `available`.
QRect centredGeometry(const QSize &size, const QRect &available);

// Frameless, translucent, a normal (not maximised, minimised or full-screen)
// 1000×700 window centred on the screen under the pointer, within its size
// limits, then shown and focused.
void prepareMainWindow(QWidget &window);

} // namespace velunor
