#pragma once

#include <QColor>
#include <QString>

#include "core/ui/app_theme.h"

class QLabel;
class QWidget;

namespace velunor {

// A short message at the bottom of a page's area: a new one replaces the one shown,
// a queued one waits for the shown ones to end.
class SnackBar final {
public:
    SnackBar() = delete;

    static constexpr int DefaultDurationMs = 4000;
    // The dynamic property that marks a widget as the area messages float in (the
    // main window's page area, so a message never covers the side menu).
    static constexpr const char *AreaProperty = "snackBarArea";

    // `text` is shown as plain text on `background`; the label is a child of the area
    // of `anchor` and deletes itself after `durationMs`. Messages still queued there
    // are dropped.
    static QLabel *show(QWidget *anchor, const QString &text, QColor background, int durationMs = DefaultDurationMs);
    // Shows `text` once the message on screen and those queued before it have ended;
    // at once when none is shown.
    static void queue(QWidget *anchor, const QString &text, QColor background, int durationMs = DefaultDurationMs);
    static QLabel *current(QWidget *anchor);

    // The nearest widget from `anchor` up that is marked as a message area, else
    // `anchor`'s window.
    static QWidget *area(QWidget *anchor);
    // How far above the area's bottom edge a message ends: `margin`, or more to keep
    // clear of a list page's pager shown in the area.
    static int bottomClearance(QWidget *area, int margin);
};

} // namespace velunor
