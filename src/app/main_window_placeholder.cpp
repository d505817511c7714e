/*
 * A widget that shows one fixed label centred in a vertical layout.
 */
#include "app/main_window_placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velunor {

Setupwidget::Setupwidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("ولونور"), this), 0, Qt::AlignCenter);
}

} // namespace velunor
