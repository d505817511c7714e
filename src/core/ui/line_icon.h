#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPainterPath>

#include "core/ui/icon_strokes.h"

namespace velunor {

// An icon stroked from a path drawn in a 24 × 24 box: thin round lines in
// `color`, sharp on high-density screens.
QIcon lineIcon(const QPainterPath &path, const QColor &color, int size = 22, qreal penWidth = 1.8);
// The same icon drawn from a table of strokes (see IconStrokes::draw).
QIcon lineIcon(const QList<IconStroke> &strokes, const QColor &color, int size = 22, qreal penWidth = 1.8);

// The waste bin of delete and clear buttons, in the same 24 × 24 box.
QPainterPath binIconPath();

} // namespace velunor
