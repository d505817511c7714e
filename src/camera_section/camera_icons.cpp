#include "camera_section/camera_icons.h"

#include <QMap>

#include "core/ui/icon_strokes.h"
#include "core/ui/line_icon.h"

namespace velunor {

namespace {

using namespace IconStrokes;
using Stroke = IconStroke;

// Every icon on a 24 × 24 grid. Each is one path, stroked at once, so that its
// parts meet without a seam.
const QMap<CameraIcon, QList<Stroke>> &icons()
{
    static const QMap<CameraIcon, QList<Stroke>> table = {
        {CameraIcon::Microphone,
         {path("R 9 2.5 6 11 3 M 5.5 11 C 5.5 19 18.5 19 18.5 11 M 12 17.5 L 12 21.5 M 8.5 21.5 L 15.5 21.5")}},
        {CameraIcon::Videocam, {path("R 2.5 6.5 13 11 2 M 15.5 10.5 L 21.5 7 L 21.5 17 L 15.5 13.5")}},
        {CameraIcon::VideocamOff, {path("R 2.5 6.5 13 11 2 M 15.5 10.5 L 21.5 7 L 21.5 17 L 15.5 13.5 M 3 3 L 21 21")}},
        {CameraIcon::FolderOff,
         {path("M 2.5 6.5 L 2.5 18.5 L 21.5 18.5 L 21.5 8.5 L 11.5 8.5 L 9.5 5.5 L 3.5 5.5 M 3 3 L 21 21")}},
        // Starts where the curves QPainterPath draws for the circle pass 60°.
        {CameraIcon::Refresh,
         {path("M 16.000969524180199 5.07081849234517 A 4 4 16 16 60 300 M 16 3 L 16 7.2 L 20 7.2")}},
        {CameraIcon::Record, {path("E 12 12 8 8 E 12 12 3.5 3.5")}},
        {CameraIcon::Stop, {path("R 6 6 12 12 1.5")}},
        {CameraIcon::Dot, {path("E 12 12 5 5 E 12 12 2.5 2.5 E 12 12 0.5 0.5")}},
    };
    return table;
}

} // namespace

QIcon cameraIcon(CameraIcon icon, const QColor &color, int size)
{
    const qreal pen = icon == CameraIcon::Dot ? 5.0 : 1.8;
    return lineIcon(icons().value(icon), color, size, pen);
}

} // namespace velunor
