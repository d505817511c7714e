#pragma once

#include <functional>

#include <QList>

#include <QString>

#include "core/ui/menu_icons.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace velunor {

class FloatingToolbarHost;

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

// The views of a page that loads its list from the server, in one stack.
struct StateViews {
    QStackedWidget *stack;
    QWidget *loading;
    ErrorView error;
    QWidget *empty;
    CardList list;
    // Shows the loading view while loading, else the error when there is one, else
    // the empty view or the list; the error view carries `errorText`.
    void show(bool isLoading, const QString &errorText, bool isEmpty) const;
};
// The four views as the content of `host`: the cards scroll under its floating
// toolbar and the centred views keep clear of it.
StateViews stateViews(FloatingToolbarHost *host, MenuIcon emptyIcon, const QString &emptyText);

} // namespace ListPageViews

} // namespace velunor
