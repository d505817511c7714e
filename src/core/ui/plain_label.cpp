/*
 * Two factories for labels whose text is always plain, so any markup in it shows as written.
 */
#include "core/ui/plain_label.h"

#include <QLabel>

namespace velunor {

QLabel *makePlainLabel(const QString &text, int pixelSize, const QColor &color, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    // HexArgb keeps the colour's alpha in the sheet, for example #80ff0000 for half-transparent
    // red.
    label->setStyleSheet(
        QStringLiteral("color:%1; background:transparent; border:none;").arg(color.name(QColor::HexArgb)));
    return label;
}

QLabel *makeWrappedPlainLabel(const QString &text, QWidget *parent, const QString &style)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // An empty style leaves the label's inherited style sheet as it is.
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

} // namespace velunor
