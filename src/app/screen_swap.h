#pragma once

class QWidget;

namespace velunor {

// Puts `next` where `current` is shown (a page of a QStackedWidget, an item of its
// parent's layout, or a window of its own), fades `next` in and deletes `current`.
void replaceScreen(QWidget *current, QWidget *next, int fadeMs);

} // namespace velunor
