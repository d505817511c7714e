#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace velunor {

// A label that never reads its text as rich text (server texts go through it),
// at a pixel size, in one colour, on a transparent background.
QLabel *makePlainLabel(const QString &text, int pixelSize, const QColor &color, bool bold, QWidget *parent);

// A word-wrapped label that never reads its text as rich text, with an optional style sheet.
QLabel *makeWrappedPlainLabel(const QString &text, QWidget *parent, const QString &style = {});

} // namespace velunor
