/*
 * Builds the outer window: a key made once from a fresh UUID, the window title, and `child`
 * filling a margin-free layout.
 */
#include "app/restart_widget.h"

#include <QVBoxLayout>

namespace velunor {

RestartWidget::RestartWidget(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_key(QUuid::createUuid())
    , m_child(child)
{
    setWindowTitle(QStringLiteral("Velunor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

} // namespace velunor
