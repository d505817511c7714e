/*
 * Paints the start-up screen's backdrop, brand panel and step rows with QPainter from one small
 * palette, which file-scope constants hold for every painter here. The brand panel loops an
 * animation that repaints it on every value. A step row keeps a state set from outside through
 * setState, which fades the accent from the colour on screen to the new state's colour, while
 * resizeEvent keeps the row's child spinner centred on its mark.
 */
#include "app/setup_painters.h"

#include <QPainter>
#include <QPainterPath>

#include "app/setup_icons.h"
#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"

namespace velunor {

namespace SetupPalette {
QColor primary() { return QColor::fromRgba(AppTheme::Primary); }
QColor text() { return QColor::fromRgba(AppTheme::OnSurface); }
QColor green() { return QColor(0x1E, 0xA9, 0x6B); }
QColor amber() { return QColor(0xF2, 0x9D, 0x0B); }
QColor red() { return QColor::fromRgba(AppTheme::Error); }
QColor pending() { return QColor(0x9A, 0xA6, 0xBC); }

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}
} // namespace SetupPalette

using namespace SetupPalette;

namespace {
const QColor kPrimary = primary();
const QColor kText = text();
const QColor kGreen = green();
const QColor kAmber = amber();
const QColor kPending = pending();
} // namespace

// The layers go opaque base, faint diagonal tint, then two radial glows; the base must come first
// because the rest are translucent.
void SetupBackdrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xF8, 0xFA, 0xFF));
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, withAlpha(kPrimary, 18));
    wash.setColorAt(1, withAlpha(QColor(0x13, 0xA8, 0x9E), 10));
    p.fillRect(rect(), wash);
    // Each glow fades to the same colour at zero alpha at its radius, so the disc has no visible
    // rim.
    auto blur = [&p](QPointF centre, qreal radius, QColor color) {
        QRadialGradient g(centre, radius);
        g.setColorAt(0, color);
        g.setColorAt(1, withAlpha(color, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(centre, radius, radius);
    };
    // Both glows scale with height: at 600 px tall the first has radius 270 and its centre 15%
    // across and 20% down.
    blur(QPointF(width() * 0.15, height() * 0.2), height() * 0.45, withAlpha(kPrimary, 40));
    blur(QPointF(width() * 0.8, height() * 0.9), height() * 0.4, withAlpha(QColor(0x6C, 0x9C, 0xF0), 45));
}

SetupBrandPanel::SetupBrandPanel(QWidget *parent)
    : QWidget(parent)
    , m_logo(QStringLiteral(":/logo/app_logo.png"))
{
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(2000);
    m_pulse.setEasingCurve(QEasingCurve::InOutSine);
    // On each finish the direction flips and the animation restarts, so the value runs 0→1→0 with
    // an eased turn at each end rather than jumping back to 0.
    connect(&m_pulse, &QVariantAnimation::finished, this, [this] {
        m_pulse.setDirection(m_pulse.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                : QAbstractAnimation::Forward);
        m_pulse.start();
    });
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_pulse.start();
}

void SetupBrandPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 16 px margin on every side: a 400×500 panel gives a 368×468 area.
    const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
    QLinearGradient g(area.topLeft(), area.bottomRight());
    g.setColorAt(0, QColor(0x4A, 0x86, 0xEA));
    g.setColorAt(1, QColor(0x24, 0x5B, 0xC2));
    QPainterPath clip;
    clip.addRoundedRect(area, 28, 28);
    p.fillPath(clip, g);
    // Rings are clipped to the rounded shape so the larger ones stop at its corners; clipping is
    // switched off again before the logo card.
    p.setClipPath(clip);
    p.setBrush(Qt::NoBrush);
    const QPointF c = area.center();
    const qreal base = qMin(area.width(), area.height());
    // With base 368 the ring radii are about 132, 191 and 250 and their alphas 38, 28 and 18.
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(withAlpha(Qt::white, 38 - i * 10), 1.5));
        const qreal r = base * (0.36 + 0.16 * i);
        p.drawEllipse(c, r, r);
    }
    p.setClipping(false);

    // Scale runs from 0.98 to 1.0 with the pulse, a 2% breathing; translating before scaling keeps
    // the growth centred on the panel.
    const qreal scale = 0.98 + 0.02 * m_pulse.currentValue().toDouble();
    const qreal card = 200 + 40;
    p.translate(c);
    p.scale(scale, scale);
    const QRectF cardRect(-card / 2, -card / 2, card, card);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(QColor(0x0E, 0x2D, 0x63), 40));
    p.drawRoundedRect(cardRect.translated(0, 6), 32, 32);
    p.setBrush(Qt::white);
    p.drawRoundedRect(cardRect, 32, 32);
    // The logo fits inside 200×200 keeping its proportions, so a 400×200 image draws as 200×100
    // around the centre.
    const QSizeF logoSize = QSizeF(m_logo.size()).scaled(200, 200, Qt::KeepAspectRatio);
    p.drawPixmap(QRectF(QPointF(-logoSize.width() / 2, -logoSize.height() / 2), logoSize), m_logo, m_logo.rect());
}

SetupStepRow::SetupStepRow(int index, const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_index(index)
    , m_label(label)
{
    setMinimumHeight(58);
    m_colour.setDuration(300);
    connect(&m_colour, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_spinner = new BusySpinner(kPrimary, 22, this);
    m_spinner->hide();
    m_current = m_target = colourOf(Pending);
}

void SetupStepRow::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    m_spinner->setVisible(state == Active);
    // While a fade runs, the next one starts from the colour on screen, not the old target, so
    // fast state changes don't make the colour jump.
    m_current = m_colour.state() == QAbstractAnimation::Running ? m_colour.currentValue().value<QColor>() : m_target;
    m_target = colourOf(state);
    m_colour.stop();
    m_colour.setStartValue(m_current);
    m_colour.setEndValue(m_target);
    m_colour.start();
    setProperty("stepState", int(state));
    update();
}
// The spinner is a child widget, not painted, so it is moved by hand whenever a size change shifts
// the mark.
void SetupStepRow::resizeEvent(QResizeEvent *) { placeSpinner(); }

void SetupStepRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // During a fade the row is painted into a pixmap, whose painter would lay out left to right.
    p.setLayoutDirection(layoutDirection());
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_colour.state() == QAbstractAnimation::Running ? m_colour.currentValue().value<QColor>()
                                                                          : m_target;
    // Active and ActiveError rows are raised with a shadow 3 px below, an accent border and opaque
    // white; the rest get a light border on 170-alpha white.
    const bool active = m_state == Active || m_state == ActiveError;
    QRectF box = QRectF(rect()).adjusted(2, 4, -2, -4);
    if (active) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(QColor(0x0E, 0x2D, 0x63), 18));
        p.drawRoundedRect(box.translated(0, 3), 14, 14);
    }
    p.setPen(QPen(active ? withAlpha(accent, 110) : QColor(0xE6, 0xEB, 0xF3), 1));
    p.setBrush(active ? QColor(Qt::white) : withAlpha(Qt::white, 170));
    p.drawRoundedRect(box, 14, 14);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF mark = markRect();
    // Active draws no mark here because the spinner child sits over it.
    if (m_state == Pending) {
        p.setPen(QPen(QColor(0xD3, 0xDB, 0xE8), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark);
        p.setPen(kPending);
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        // m_index is zero-based, so step 0 shows 1, passed through enToFa.
        p.drawText(mark, Qt::AlignCenter, enToFa(QString::number(m_index + 1)));
    } else if (m_state == Done) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(kGreen, 36));
        p.drawEllipse(mark);
        // The 28 px mark less 3 px a side gives a 22 px target; the pixmap is made at the device
        // pixel ratio so it stays sharp.
        p.drawPixmap(mark.adjusted(3, 3, -3, -3).toRect(),
                     setupIconPixmap(SetupIcon::Check, kGreen, 18, devicePixelRatioF()));
    } else if (m_state == ActiveError) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(kAmber, 40));
        p.drawEllipse(mark);
        p.drawPixmap(mark.adjusted(3, 3, -3, -3).toRect(),
                     setupIconPixmap(SetupIcon::Exclamation, kAmber, 18, devicePixelRatioF()));
    }

    QFont f = font();
    f.setPixelSize(14);
    f.setBold(active);
    p.setFont(f);
    p.setPen(m_state == Pending ? kPending : kText);
    const int textStart = 56;
    // The 56 px lead clears the 16 px margin, the 28 px mark and a 12 px gap; the trailing inset
    // is 12 px, and right-to-left swaps the two.
    QRectF textRect = box.adjusted(rtl ? 12 : textStart, 0, rtl ? -textStart : -12, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading, m_label);
    if (m_state == Done) {
        f.setBold(false);
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(kGreen);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignTrailing, QStringLiteral("انجام شد"));
    }
}

QRectF SetupStepRow::markRect() const
{
    const qreal size = 28;
    // In a 420×58 right-to-left row the mark sits at x 376, y 15.
    const qreal x = layoutDirection() == Qt::RightToLeft ? width() - 16 - size : 16;
    return QRectF(x, (height() - size) / 2, size, size);
}
void SetupStepRow::placeSpinner() { m_spinner->move(markRect().center().toPoint() - QPoint(11, 11)); }

QColor SetupStepRow::colourOf(State s)
{
    switch (s) {
    case Pending:
        return kPending;
    case Active:
        return kPrimary;
    case ActiveError:
        return kAmber;
    case Done:
        return kGreen;
    }
    return kPending;
}

} // namespace velunor
