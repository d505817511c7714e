#pragma once

#include <QColor>
#include <QString>

#include <functional>

#include "core/ui/app_theme.h"

class QLabel;
class QWidget;

namespace velunor {

// A short message at the bottom of a page's area: a new one replaces the one shown,
// a queued one waits for the shown ones to end. While an overlay dialog covers the
// window the message is drawn on the topmost dialog, so it is seen above it, and
// moves back down when that dialog closes.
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

    // Where a message of `anchor` is drawn: the topmost overlay dialog over the window
    // of ownArea(anchor), else ownArea(anchor).
    static QWidget *area(QWidget *anchor);
    // The nearest widget from `anchor` up that is marked as a message area, else
    // `anchor`'s window (a dialog of its own, when `anchor` is on one).
    static QWidget *ownArea(QWidget *anchor);
    // For `message`, a child of area(anchor) drawn on a dialog over ownArea(anchor):
    // when that dialog closes the message moves to the area beneath it (the next
    // dialog, or ownArea(anchor)) and `place` lays it out again.
    static void followOverlays(QWidget *message, QWidget *anchor, std::function<void()> place);
    // How far above the area's bottom edge a message ends: `margin`, or more to keep
    // clear of a list page's pager shown in the area.
    static int bottomClearance(QWidget *area, int margin);
};

} // namespace velunor
