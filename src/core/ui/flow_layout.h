#pragma once

#include <QLayout>
#include <QList>

namespace velunor {

// Lays its widgets out in reading order along a line and wraps onto further lines
// when the width runs out; right to left when its widget is.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget *parent, int margin = 0, int horizontalSpacing = 8, int verticalSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), true); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect &rect) override;
    // Each line centred in the width instead of starting at the start edge.
    void setCentered(bool centered)
    {
        m_centered = centered;
        invalidate();
    }

private:
    int arrange(const QRect &rect, bool measureOnly) const;

    QList<QLayoutItem *> m_items;
    int m_hSpace;
    int m_vSpace;
    bool m_centered = false;
};

} // namespace velunor
