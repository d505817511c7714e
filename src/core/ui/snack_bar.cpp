#include "core/ui/snack_bar.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace velunor {

namespace {

const QString kObjectName = QStringLiteral("snackBar");

} // namespace

QLabel *SnackBar::current(QWidget *anchor)
{
    if (!anchor)
        return nullptr;
    return anchor->window()->findChild<QLabel *>(kObjectName, Qt::FindDirectChildrenOnly);
}

QLabel *SnackBar::show(QWidget *anchor, const QString &text, QColor background, int durationMs)
{
    if (!anchor)
        return nullptr;
    QWidget *window = anchor->window();
    if (QLabel *previous = current(window)) {
        previous->setObjectName(QString());
        previous->deleteLater();
    }

    auto *label = new QLabel(window);
    label->setObjectName(kObjectName);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setLayoutDirection(Qt::RightToLeft);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: white; border-radius: 6px; padding: 12px 16px; }")
            .arg(background.name()));
    const int margin = 16;
    const int width = qMax(0, window->width() - 2 * margin);
    label->setFixedWidth(width);
    label->adjustSize();
    label->move(margin, qMax(0, window->height() - label->height() - margin));
    label->show();
    label->raise();
    QTimer::singleShot(durationMs, label, &QObject::deleteLater);
    return label;
}

} // namespace velunor
