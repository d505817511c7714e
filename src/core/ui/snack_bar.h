#pragma once

#include <QColor>
#include <QString>

#include "core/ui/app_theme.h"

class QLabel;
class QWidget;

namespace velunor {

// A short message at the bottom of a window; a new one replaces the one shown.
class SnackBar final {
public:
    SnackBar() = delete;

    static constexpr int DefaultDurationMs = 4000;

    // `text` is shown as plain text on `background`; the label is a child of
    // the window of `anchor` and deletes itself after `durationMs`.
    static QLabel *show(QWidget *anchor, const QString &text, QColor background, int durationMs = DefaultDurationMs);
    static QLabel *current(QWidget *anchor);
};

} // namespace velunor
