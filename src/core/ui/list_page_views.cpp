/*
 * Builds the standard views of a list page, each parented to the given widget: a spinner, an error
 * block with a retry button, an empty placeholder and a scrolling column of cards. stateViews puts
 * all four in one stack inside a FloatingToolbarHost and returns them. The page then calls show
 * after each load and replaceCards to refill the list.
 */
#include "core/ui/list_page_views.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/plain_label.h"

namespace velunor::ListPageViews {

QWidget *loading(QWidget *parent)
{
    auto *view = new QWidget(parent);
    (new QVBoxLayout(view))->addWidget(new BusySpinner(QColor(AppTheme::Primary), 36, view), 0, Qt::AlignCenter);
    return view;
}

ErrorView error(QWidget *parent)
{
    auto *view = new QWidget(parent);
    auto *column = new QVBoxLayout(view);
    // The stretches above and below centre the block vertically; the message starts empty until
    // StateViews::show sets it.
    column->addStretch();
    auto *icon = new QLabel(view);
    icon->setPixmap(menuIconPixmap(MenuIcon::ErrorOutline, 60, QColor(0xD3, 0x2F, 0x2F)));
    column->addWidget(icon, 0, Qt::AlignCenter);
    QLabel *message = makePlainLabel(QString(), 18, QColor(AppTheme::OnSurface), false, view);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    column->addWidget(message);
    auto *retry = new QPushButton(QStringLiteral("تلاش مجدد"), view);
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch();
    // The pointers go back to the caller so it can set the text and connect the retry button.
    return {view, message, retry};
}

QWidget *empty(MenuIcon icon, const QString &text, QWidget *parent)
{
    auto *view = new QWidget(parent);
    auto *column = new QVBoxLayout(view);
    column->addStretch();
    auto *picture = new QLabel(view);
    picture->setPixmap(menuIconPixmap(icon, 80, QColor(0xBD, 0xBD, 0xBD)));
    column->addWidget(picture, 0, Qt::AlignCenter);
    column->addWidget(makePlainLabel(text, 18, QColor(0x75, 0x75, 0x75), false, view), 0, Qt::AlignCenter);
    column->addStretch();
    return view;
}

CardList cards(int spacing, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 74, 20, 20);
    layout->setSpacing(spacing);
    // This stretch stays last in the column and keeps the cards packed at the top; replaceCards
    // inserts cards ahead of it.
    layout->addStretch();
    scroll->setWidget(body);
    return {scroll, body, layout};
}

void replaceCards(QList<QWidget *> &cards, QVBoxLayout *layout, qsizetype count,
                  const std::function<QWidget *(int)> &build)
{
    // Old cards are only scheduled for deletion, because one of them may still be running the slot
    // that asked for the refresh. New cards go in at indices 0 to count − 1, ahead of the old ones
    // still in the layout and ahead of the stretch. A count of 0 just empties the list.
    for (QWidget *card : std::as_const(cards))
        card->deleteLater();
    cards.clear();
    for (int i = 0; i < count; ++i) {
        QWidget *card = build(i);
        layout->insertWidget(i, card);
        cards.append(card);
    }
}

void StateViews::show(bool isLoading, const QString &errorText, bool isEmpty) const
{
    // Loading wins over an error, and an error wins over empty. The message label is set in every
    // case, so an empty errorText clears it.
    if (isLoading)
        stack->setCurrentWidget(loading);
    else if (!errorText.isEmpty())
        stack->setCurrentWidget(error.view);
    else if (isEmpty)
        stack->setCurrentWidget(empty);
    else
        stack->setCurrentWidget(list.view);
    error.message->setText(errorText);
}

StateViews stateViews(FloatingToolbarHost *host, MenuIcon emptyIcon, const QString &emptyText)
{
    // Created without a parent and handed to the host as its content below.
    auto *stack = new QStackedWidget;
    const StateViews views{stack, loading(stack), error(stack), empty(emptyIcon, emptyText, stack), cards(12, stack)};
    // The cast gives the braced list a single element type, because the list's view is a
    // QScrollArea*.
    for (QWidget *view : {views.loading, views.error.view, views.empty, static_cast<QWidget *>(views.list.view)})
        stack->addWidget(view);
    host->setContent(stack);
    host->setInsetLayout(views.list.layout);
    host->setBottomInset(20);
    // Only the top inset reaches the three centred views; the card list's margins are left to the
    // host through setInsetLayout. The lambda holds copies of the pointers, and with the stack as
    // context the connection ends when the stack is destroyed.
    QObject::connect(host, &FloatingToolbarHost::insetsChanged, stack, [views](const QMargins &insets) {
        for (QWidget *view : {views.loading, views.error.view, views.empty})
            view->layout()->setContentsMargins(0, insets.top(), 0, 0);
    });
    return views;
}

} // namespace velunor::ListPageViews
