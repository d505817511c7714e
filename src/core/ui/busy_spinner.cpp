/*
 * Draws a faint full circle and a 100-degree arc whose start follows an endless one-second
 * animation from 0 to 360. Each animation value repaints the widget, and the animation runs only
 * between show and hide.
 */
#include "core/ui/busy_spinner.h"

#include <QPainter>

namespace velunor {

BusySpinner::BusySpinner(const QColor &color, int size, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(1000);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void BusySpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is a tenth of the side, at least 2: size 24 gives 2.4. Insetting the rect by w keeps
    // the stroke inside the widget.
    const qreal w = qMax(2.0, width() / 10.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = m_color;
    track.setAlpha(40);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    p.setPen(QPen(m_color, w, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree and positive turns counter-clockwise, so
    // negating the value turns the arc clockwise.
    const int start = int(-m_turn.currentValue().toDouble() * 16);
    p.drawArc(r, start, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn.start();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    m_turn.stop();
    QWidget::hideEvent(event);
}

} // namespace velunor
