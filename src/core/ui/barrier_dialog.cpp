/*
 * Builds a frameless, modal dialog whose translucent window holds a centred white rounded panel.
 * With a parent, showEvent stretches the dialog over the parent's whole top-level window,
 * paintEvent dims that area, and a press outside the panel rejects the dialog. Without a parent,
 * only the panel paints and every press goes on to QDialog. actionButton makes buttons on panel()
 * that pick their look through the theme's "variant" property.
 */
#include "core/ui/barrier_dialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace velunor {

namespace {

class RoundedPanel : public QWidget {
public:
    RoundedPanel(qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
    {
        setObjectName(QStringLiteral("dialogPanel"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

} // namespace

BarrierDialog::BarrierDialog(QWidget *parent, qreal cornerRadius)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_panel(new RoundedPanel(cornerRadius, this))
    , m_hasBarrier(parent != nullptr)
{
    // A translucent window lets the rounded corners and the dimmed area show what lies beneath
    // instead of an opaque square.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel, 0, Qt::AlignCenter);
}

void BarrierDialog::showEvent(QShowEvent *event)
{
    // Uses the parent's top-level window, not the parent widget, so the dim covers the whole
    // window.
    if (m_hasBarrier)
        setGeometry(parentWidget()->window()->geometry());
    QDialog::showEvent(event);
}

void BarrierDialog::paintEvent(QPaintEvent *)
{
    if (!m_hasBarrier)
        return;
    QPainter p(this);
    // Alpha 138 of 255 is about 54% black.
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void BarrierDialog::mousePressEvent(QMouseEvent *event)
{
    // The panel's geometry and the event position are both in the dialog's coordinates, so a press
    // on the panel passes on.
    if (m_hasBarrier && !m_panel->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

QPushButton *BarrierDialog::actionButton(const QString &name, const QString &text, const QString &variant)
{
    auto *b = new QPushButton(text, panel());
    b->setObjectName(name);
    b->setProperty("variant", variant);
    // Not auto-default, so Enter does not press whichever of these buttons has focus.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace velunor
