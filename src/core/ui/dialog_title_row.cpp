/*
 * Builds a dialog's header row: a 24 px line icon from the caller's path in blue, a bold 17 px
 * plain-text title that takes the spare width, and a 20 px cross button that rejects the dialog.
 */
#include "core/ui/dialog_title_row.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "core/ui/line_icon.h"

namespace velunor {

QWidget *dialogTitleRow(QDialog *dialog, QWidget *parent, const QPainterPath &icon, const QString &title)
{
    // A cross from 6 to 18 on both axes, a 12-unit glyph centred at (12, 12).
    QPainterPath cross;
    cross.moveTo(6, 6);
    cross.lineTo(18, 18);
    cross.moveTo(18, 6);
    cross.lineTo(6, 18);

    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *iconLabel = new QLabel(row);
    iconLabel->setPixmap(lineIcon(icon, QColor(0xFF3975DD), 24).pixmap(24, 24));
    layout->addWidget(iconLabel);
    auto *text = new QLabel(title, row);
    // Plain text, so a title that holds markup characters shows them as written.
    text->setTextFormat(Qt::PlainText);
    text->setObjectName(QStringLiteral("dialogTitle"));
    text->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    layout->addWidget(text, 1);
    auto *close = new QToolButton(row);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(lineIcon(cross, QColor(0xFF64708A), 20));
    close->setIconSize(QSize(20, 20));
    close->setCursor(Qt::PointingHandCursor);
    // The dialog is the receiver, so the connection ends if the dialog is destroyed before the
    // button.
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(close);
    return row;
}

} // namespace velunor
