#include "core/ui/fitted_scroll_area.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>

namespace velunor {

FittedScrollArea::FittedScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The column shows what it sits on (a dialog's white panel), not the window colour.
    viewport()->setAutoFillBackground(false);
}

QSize FittedScrollArea::sizeHint() const
{
    const int frame = 2 * frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    QWidget *content = widget();
    if (!content)
        return QSize(frame + bar, frame);
    const int width = content->sizeHint()
                          .expandedTo(content->minimumSizeHint())
                          .expandedTo(content->minimumSize())
                          .boundedTo(content->maximumSize())
                          .width();
    // Once laid out, the content is as wide as the viewport; before, as it likes.
    const int contentWidth = testAttribute(Qt::WA_Resized) ? viewport()->width() : width;
    const int height = content->hasHeightForWidth() ? content->heightForWidth(contentWidth)
                                                    : content->sizeHint().height();
    const int least = qMax(content->minimumSizeHint().height(), content->minimumSize().height());
    return QSize(width + frame + bar, qMax(height, least) + frame);
}

QSize FittedScrollArea::minimumSizeHint() const
{
    // Any height: the column scrolls. Never narrower than the content and the bar.
    const int frame = 2 * frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int width = widget() ? widget()->minimumSizeHint().expandedTo(widget()->minimumSize()).width() : 0;
    return QSize(width + frame + bar, frame + 48);
}

bool FittedScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // Rows added to or taken from the content change what the dialog should hold.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    // QScrollArea::setWidget has the content fill its background with the window
    // colour (the page's grey); the panel behind it shows instead.
    if (watched == widget() && event->type() == QEvent::Show)
        widget()->setAutoFillBackground(false);
    return QScrollArea::eventFilter(watched, event);
}

} // namespace velunor
