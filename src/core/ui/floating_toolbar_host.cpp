/*
 * Stacks a full-size content widget under a toolbar floating at the top and an optional pager
 * centred near the bottom. relayout places all three. When the toolbar's measured height changes,
 * relayout emits toolbarHeightChanged and applyInsets writes new top and bottom margins into the
 * optional inset layout, then emits insetsChanged. An event filter on the toolbar and pager turns
 * their layout and visibility changes into a single queued relayout. Each setter relayouts, so
 * they may be called in any order.
 */
#include "core/ui/floating_toolbar_host.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QtMath>

namespace velunor {

FloatingToolbarHost::FloatingToolbarHost(QWidget *parent)
    : FloatingToolbarHost(Metrics{}, parent)
{
}

FloatingToolbarHost::FloatingToolbarHost(const Metrics &metrics, QWidget *parent)
    : QWidget(parent)
    , m_metrics(metrics)
    , m_toolbarHeight(metrics.initialHeight)
    , m_bottomInset(metrics.bottomInset)
{
}

void FloatingToolbarHost::adopt(QWidget *widget)
{
    // A widget its page hid on purpose stays hidden until the page shows it.
    const bool hiddenOnPurpose = widget->testAttribute(Qt::WA_WState_ExplicitShowHide)
        && widget->testAttribute(Qt::WA_WState_Hidden);
    // setParent hides the widget, so its visibility is set again afterwards: shown unless its page
    // had hidden it.
    widget->setParent(this);
    widget->installEventFilter(this);
    widget->setVisible(!hiddenOnPurpose);
}

void FloatingToolbarHost::setContent(QWidget *content)
{
    m_content = content;
    if (content) {
        content->setParent(this);
        content->show();
        // Lowered so the toolbar and pager, which relayout raises, stay on top of it.
        content->lower();
    }
    relayout();
}

void FloatingToolbarHost::setToolbar(QWidget *toolbar)
{
    m_toolbar = toolbar;
    if (toolbar)
        adopt(toolbar);
    relayout();
}

void FloatingToolbarHost::setPager(QWidget *pager)
{
    m_pager = pager;
    if (pager)
        adopt(pager);
    relayout();
}

QMargins FloatingToolbarHost::insets() const
{
    // The top inset is the toolbar height plus listGap, rounded up: 56 plus 8.5 gives 65.
    return QMargins(0, qCeil(m_toolbarHeight + m_metrics.listGap), 0, m_bottomInset);
}

void FloatingToolbarHost::setBottomInset(int bottom)
{
    // An unchanged value returns early, so insetsChanged does not fire.
    if (bottom == m_bottomInset)
        return;
    m_bottomInset = bottom;
    applyInsets();
}

void FloatingToolbarHost::setInsetLayout(QLayout *layout)
{
    m_insetLayout = layout;
    applyInsets();
}

void FloatingToolbarHost::applyInsets()
{
    const QMargins in = insets();
    if (m_insetLayout) {
        // Only the top and bottom are replaced; the layout's left and right margins are kept.
        QMargins m = m_insetLayout->contentsMargins();
        m.setTop(in.top());
        m.setBottom(in.bottom());
        m_insetLayout->setContentsMargins(m);
    }
    emit insetsChanged(in);
}

bool FloatingToolbarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbar || watched == m_pager) {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            // Measure once the widget has finished its own layout pass.
            if (!m_inLayout) {
                m_inLayout = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_inLayout = false;
                        relayout();
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FloatingToolbarHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void FloatingToolbarHost::relayout()
{
    if (m_content)
        m_content->setGeometry(rect());

    if (m_toolbar) {
        // The toolbar spans the host less both side margins, never below 0 on a very narrow host.
        const int width = qMax(0, this->width() - 2 * m_metrics.sideMargin);
        // heightForWidth lets a wrapping toolbar take the height that its given width needs.
        const int height = m_toolbar->hasHeightForWidth() ? m_toolbar->heightForWidth(width)
                                                          : m_toolbar->sizeHint().height();
        m_toolbar->setGeometry(m_metrics.sideMargin, m_metrics.toolbarTop, width, qMax(0, height));
        m_toolbar->raise();
        // toolbarTop is counted, so the inset also covers the gap above the toolbar.
        const qreal measured = m_metrics.toolbarTop + qMax(0, height);
        // Only a changed height emits and reapplies the insets, which stops the queued relayouts
        // from running on and on.
        if (!qFuzzyCompare(measured, m_toolbarHeight)) {
            m_toolbarHeight = measured;
            emit toolbarHeightChanged(measured);
            applyInsets();
        }
    }

    // isHidden rather than isVisible, so a pager hidden on purpose is skipped, yet one is still
    // placed while the host itself is not shown.
    if (m_pager && !m_pager->isHidden()) {
        const QSize hint = m_pager->sizeHint().expandedTo(m_pager->minimumSize()).boundedTo(m_pager->maximumSize());
        // The pager's width is its bounded size hint, capped at the room between the side margins.
        // It is centred across the host with its bottom pagerBottom above the host's bottom edge.
        const int width = qMin(hint.width(), qMax(0, this->width() - 2 * m_metrics.sideMargin));
        m_pager->setGeometry((this->width() - width) / 2, this->height() - m_metrics.pagerBottom - hint.height(), width,
                             hint.height());
        m_pager->raise();
    }
}

} // namespace velunor
