/*
 * Swaps one screen widget for another in the same place. The fade is done by laying a snapshot of
 * the old screen over the new one and fading that snapshot out. The old widget is hidden and
 * deleted later. The cover label owns its animation and is deleted when the fade finishes.
 */
#include "app/screen_swap.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QWidget>

namespace velunor {

void replaceScreen(QWidget *current, QWidget *next, int fadeMs)
{
    // The old screen's picture covers the new one and fades out: the window never
    // shows its own (see-through, black without a compositor) background meanwhile.
    const QPixmap picture = fadeMs > 0 ? current->grab() : QPixmap();
    const QSize pictureSize = current->size();
    QWidget *parent = current->parentWidget();
    auto *stack = parent ? qobject_cast<QStackedWidget *>(parent) : nullptr;
    if (stack) {
        // The new page is added and made current before the old one is removed, so the stack never
        // switches to some other page in between.
        stack->setCurrentIndex(stack->addWidget(next));
        stack->removeWidget(current);
    } else if (parent && parent->layout()) {
        // replaceWidget hands back the old layout item, which is deleted here. The widget itself
        // is handled below.
        delete parent->layout()->replaceWidget(current, next);
        next->show();
    } else {
        next->setGeometry(current->geometry());
        next->show();
    }
    current->hide();
    current->deleteLater();

    if (fadeMs <= 0)
        return;
    auto *cover = new QLabel(next);
    cover->setObjectName(QStringLiteral("screenSwapCover"));
    cover->setPixmap(picture);
    cover->setScaledContents(true);
    // Clicks pass through the cover to the new screen while it fades.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setGeometry(QRect(QPoint(0, 0), pictureSize));
    cover->show();
    cover->raise();
    auto *effect = new QGraphicsOpacityEffect(cover);
    effect->setOpacity(1.0);
    cover->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", cover);
    fade->setDuration(fadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(fade, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace velunor
