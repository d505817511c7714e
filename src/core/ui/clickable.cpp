/*
 * Runs the stored action on a left release inside its own rect; with no action set, nothing runs.
 */
#include "core/ui/clickable.h"

#include <QMouseEvent>

namespace velunor {

Clickable::Clickable(std::function<void()> onClick, QWidget *parent)
    : QWidget(parent)
    , m_onClick(std::move(onClick))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
}

void Clickable::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the rect means the press was dragged off, so nothing runs.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
        m_onClick();
}

} // namespace velunor
