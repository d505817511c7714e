#pragma once

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace velunor {

// The result area of the letter and party pickers: page 0 a centred busy bar,
// page 1 a scrolling column of rows (added before its final stretch), page 2
// the given empty text.
struct PickerList {
    QStackedWidget *area;
    QVBoxLayout *rows;
};
PickerList makePickerList(QLabel *emptyText, QWidget *parent);

} // namespace velunor
