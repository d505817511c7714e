#pragma once

#include <optional>

#include <QString>
#include <QTime>

class QWidget;

namespace velunor {

// A modal dialog with an hour box and a minute box, built for fast keyboard entry.
// Answers the time of day (seconds 0), or nothing when cancelled or dismissed.
std::optional<QTime> showTimeInputPicker(QWidget *parent, const QTime &initial, const QString &title);

} // namespace velunor
