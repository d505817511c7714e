/*
 * Builds the three-page result area a picker shows: a busy bar while loading, a scrolling column
 * of rows, or the caller's empty text. The caller keeps the returned layout to add rows into.
 */
#include "indicator/picker_list.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velunor {

PickerList makePickerList(QLabel *emptyText, QWidget *parent)
{
    auto *area = new QStackedWidget(parent);
    auto *spinnerPage = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    auto *spinner = new QProgressBar(spinnerPage);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *body = new QWidget;
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // The trailing stretch keeps rows packed at the top; rows must be inserted before it.
    rows->addStretch(1);
    scroll->setWidget(body);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    area->addWidget(spinnerPage);
    area->addWidget(scroll);
    area->addWidget(emptyText);
    return {area, rows};
}

} // namespace velunor
