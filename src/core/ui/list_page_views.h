#pragma once

#include <functional>

#include <QList>

#include <QString>

#include "core/ui/menu_icons.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velunor {

// The centred views that list pages switch between, and their scrolling list.
namespace ListPageViews {

// A centred progress indicator.
QWidget *loading(QWidget *parent);

struct ErrorView {
    QWidget *view;
    QLabel *message; // set to the error text
    QPushButton *retry; // "تلاش مجدد"
};
// A red error icon (60), the message (18) and "تلاش مجدد", centred.
ErrorView error(QWidget *parent);

// A grey icon (80) above a grey text (18), centred.
QWidget *empty(MenuIcon icon, const QString &text, QWidget *parent);

struct CardList {
    QScrollArea *view;
    QWidget *body;
    QVBoxLayout *layout; // cards go before its final stretch
};
// A frameless scrolling column of cards, 20 from the sides, `spacing` apart.
CardList cards(int spacing, QWidget *parent);

// Puts `count` new cards from `build` (given the index) at the top of `layout` in
// place of `cards`, which are deleted later.
void replaceCards(QList<QWidget *> &cards, QVBoxLayout *layout, qsizetype count,
                  const std::function<QWidget *(int)> &build);

} // namespace ListPageViews

} // namespace velunor
