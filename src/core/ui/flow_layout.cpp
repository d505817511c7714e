/*
 * Places items in lines that run left to right, or right to left when the parent widget does, and
 * wraps a line when the next item's size hint would pass the width. arrange() positions items for
 * setGeometry and only measures for heightForWidth, so the reserved height and the laid out lines
 * break at the same places.
 */
#include "core/ui/flow_layout.h"

#include <QWidget>

namespace velunor {

FlowLayout::FlowLayout(QWidget *parent, int margin, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_hSpace(horizontalSpacing)
    , m_vSpace(verticalSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, so each one is taken out and deleted until takeAt answers null.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const
{
    // Wrapping lets the layout shrink to its widest item, so the minimum is the largest item
    // minimum plus the margins.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

int FlowLayout::arrange(const QRect &rect, bool measureOnly) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool rtl = parentWidget() ? parentWidget()->layoutDirection() == Qt::RightToLeft : false;
    int y = area.y();
    QList<QLayoutItem *> line;
    int lineWidth = 0; // items and the gaps between them
    int lineHeight = 0;
    // Places one finished line: from its start edge, or centred when asked.
    const auto place = [&] {
        if (!measureOnly) {
            // Example: in a width of 100, an 88 wide line starts 6 in; a line wider than the area
            // starts at 0.
            int x = m_centered ? qMax(0, (area.width() - lineWidth) / 2) : 0; // distance from the line's start edge
            for (QLayoutItem *item : std::as_const(line)) {
                const QSize size = item->sizeHint();
                const int left = rtl ? area.right() + 1 - x - size.width() : area.x() + x;
                item->setGeometry(QRect(QPoint(left, y), size));
                x += size.width() + m_hSpace;
            }
        }
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // A line wraps only when it already holds an item, so an item wider than the area gets a
        // line to itself. Example, with width 100, spacing 8 and 40 wide items: the line grows to
        // 40, then 88, then 136 > 100 wraps the third item.
        if (!line.isEmpty() && lineWidth + m_hSpace + size.width() > area.width()) {
            place();
            y += lineHeight + m_vSpace;
            line.clear();
            lineWidth = 0;
            lineHeight = 0;
        }
        lineWidth += (line.isEmpty() ? 0 : m_hSpace) + size.width();
        line.append(item);
        lineHeight = qMax(lineHeight, size.height());
    }
    place();
    const QMargins m = contentsMargins();
    // The height is the top margin, the lines with spacing between them and the bottom margin.
    // With 20 high items, the example above gives 20 + 8 + 20 = 48, and an empty layout gives just
    // the margins.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace velunor
