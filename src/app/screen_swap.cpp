#include "app/screen_swap.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QWidget>

namespace velunor {

void replaceScreen(QWidget *current, QWidget *next, int fadeMs)
{
    QWidget *parent = current->parentWidget();
    auto *stack = parent ? qobject_cast<QStackedWidget *>(parent) : nullptr;
    if (stack) {
        stack->setCurrentIndex(stack->addWidget(next));
        stack->removeWidget(current);
    } else if (parent && parent->layout()) {
        parent->layout()->replaceWidget(current, next);
        next->show();
    } else {
        next->setGeometry(current->geometry());
        next->show();
    }
    current->hide();
    current->deleteLater();

    if (fadeMs <= 0)
        return;
    auto *effect = new QGraphicsOpacityEffect(next);
    effect->setOpacity(0.0);
    next->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", next);
    fade->setDuration(fadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The effect goes once the fade is done: it would only slow down painting.
    QObject::connect(fade, &QPropertyAnimation::finished, next, [next] { next->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace velunor
