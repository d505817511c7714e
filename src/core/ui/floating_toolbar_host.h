#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QLayout;

namespace velunor {

// A list page's frame: the results fill the whole area, a toolbar card floats over
// their top edge and an optional pager floats over their bottom centre. The host
// measures the toolbar after every layout that changes it and keeps the results'
// insets in step, so the first row starts below the toolbar and the last row can
// scroll clear of the pager while the rows still pass under both cards.
class FloatingToolbarHost : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        int sideMargin = 12; // between the host's sides and the toolbar card
        int toolbarTop = 10; // between the host's top and the toolbar card
        int pagerBottom = 16; // between the pager and the host's bottom
        qreal listGap = 14; // between the toolbar and the first row
        qreal initialHeight = 64; // the toolbar height used before the first measurement
        int bottomInset = 90; // below the last row while the pager may show
    };

    explicit FloatingToolbarHost(QWidget *parent = nullptr);
    FloatingToolbarHost(const Metrics &metrics, QWidget *parent = nullptr);

    // The host takes over the widgets (they become its children).
    void setContent(QWidget *content);
    void setToolbar(QWidget *toolbar);
    void setPager(QWidget *pager);

    QWidget *content() const { return m_content; }
    QWidget *toolbar() const { return m_toolbar; }
    QWidget *pager() const { return m_pager; }
    const Metrics &metrics() const { return m_metrics; }

    // The toolbar's bottom edge in the host (its top margin plus its height), as
    // last measured; the initial height until a toolbar has been laid out.
    qreal toolbarHeight() const { return m_toolbarHeight; }
    // Top: toolbarHeight() + listGap; bottom: the bottom inset in force.
    QMargins insets() const;
    // The bottom inset; pages shrink it when nothing can be paged.
    void setBottomInset(int bottom);
    // The layout whose top and bottom margins follow insets() (its side margins stay).
    void setInsetLayout(QLayout *layout);

signals:
    void toolbarHeightChanged(qreal height);
    void insetsChanged(const QMargins &insets);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void adopt(QWidget *widget);
    void relayout();
    void applyInsets();

    Metrics m_metrics;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_toolbar;
    QPointer<QWidget> m_pager;
    QPointer<QLayout> m_insetLayout;
    qreal m_toolbarHeight;
    int m_bottomInset;
    bool m_inLayout = false;
};

} // namespace velunor
