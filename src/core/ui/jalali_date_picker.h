#pragma once

#include <optional>

#include "core/jalali.h"

class QWidget;

namespace velunor {

// A modal month calendar of the Jalali year, in Persian, right to left, the week
// starting on Saturday; navigation stays within 1300..1500. Answers the chosen date,
// or nothing when cancelled or dismissed (Escape, a click outside).
std::optional<JalaliDate> showJalaliDatePicker(QWidget *parent, const JalaliDate &initial);

} // namespace velunor
