#pragma once

#include <QPainterPath>
#include <QString>

class QDialog;
class QWidget;

namespace velunor {

// The title row of a dialog: an icon, the title, and at the far end a close
// button ("closeButton") that rejects the dialog.
QWidget *dialogTitleRow(QDialog *dialog, QWidget *parent, const QPainterPath &icon, const QString &title);

} // namespace velunor
