#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include "core/ui/busy_spinner.h"

namespace velunor {

// Line icons of the start-up screen and the update dialog, drawn in code so the
// program carries no icon font.
enum class SetupIcon {
    Check,
    Exclamation,
    WifiOff,
    CloudSync,
    Shield,
    LightBulb,
    Error,
    Timer,
    Refresh,
    Download,
};

QPixmap setupIconPixmap(SetupIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon setupIcon(SetupIcon icon, const QColor &color, int size = 20);

} // namespace velunor
