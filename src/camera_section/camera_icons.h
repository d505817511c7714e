#pragma once

#include <QColor>
#include <QIcon>

namespace velunor {

// Line icons of the recorder, drawn in the 24 × 24 box of lineIcon.
enum class CameraIcon { Microphone, Videocam, VideocamOff, FolderOff, Refresh, Record, Stop, Dot };

QIcon cameraIcon(CameraIcon icon, const QColor &color, int size = 22);

} // namespace velunor
