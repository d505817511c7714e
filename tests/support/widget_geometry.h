#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

namespace velunor::test {

// Whether all of `widget` is on screen inside `top`: no ancestor up to `top`
// (a scroll area's viewport, a panel, the dialog itself) cuts any of it off.
inline bool shownWhole(const QWidget *widget, const QWidget *top)
{
    if (!widget->isVisible())
        return false;
    QRect rect(QPoint(0, 0), widget->size());
    for (const QWidget *w = widget; w != top; w = w->parentWidget()) {
        if (!w->parentWidget())
            return false;
        rect.translate(w->pos());
        if (!QRect(QPoint(0, 0), w->parentWidget()->size()).contains(rect))
            return false;
    }
    return true;
}

// With VELUNOR_SHOTS_DIR set, keeps a picture of `widget` there for a look by eye.
inline void keepPicture(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("VELUNOR_SHOTS_DIR");
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace velunor::test
