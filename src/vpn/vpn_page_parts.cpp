/*
 * Painted widgets of the VPN page. VpnPowerButton stacks a gradient PowerCircle, a BusySpinner
 * inside it, a CancelCircle and, while busy, a PulseRings beneath the circle. A colour change
 * fades between colours through a QVariantAnimation. TintedPill fades a dot and text over a light
 * tint, and serverBadgeLook maps a server's status key to a badge label and colour.
 */
#include "vpn/vpn_page_parts.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>

#include "core/ui/busy_spinner.h"
#include "core/ui/menu_icons.h"

namespace velunor {

namespace {

QColor lighter(const QColor &c, qreal towardsWhite)
{
    // Moves each channel the given fraction toward 1: red 0.8 with 0.2 gives 0.84. The alpha of
    // `c` is not carried over.
    return QColor::fromRgbF(c.redF() + (1 - c.redF()) * towardsWhite, c.greenF() + (1 - c.greenF()) * towardsWhite,
                            c.blueF() + (1 - c.blueF()) * towardsWhite);
}

QColor alpha(QColor c, int a)
{
    c.setAlpha(a);
    return c;
}

QColor mix(const QColor &from, const QColor &to, qreal t)
{
    // Linear blend per channel. With from white and t 0.12, a channel of 0 becomes 0.88, which
    // gives the pale tint TintedPill uses.
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

// The 96 px gradient circle with a power symbol.
class PowerCircle : public QAbstractButton {
public:
    explicit PowerCircle(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(96, 96);
        setCursor(Qt::PointingHandCursor);
        // NoFocus keeps keyboard focus off the painted buttons.
        setFocusPolicy(Qt::NoFocus);
    }
    QColor color;
    bool showSymbol = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        fill.setColorAt(0, lighter(color, 0.2));
        fill.setColorAt(1, color);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
        if (showSymbol) {
            const QPixmap symbol = menuIconPixmap(MenuIcon::Power, 46, Qt::white);
            // Centres the 46 px symbol: (96 - 46) / 2 = 25 px from each edge.
            p.drawPixmap((width() - 46) / 2, (height() - 46) / 2, symbol);
        }
    }
};

// The small dark cancel circle with a white rim and a close mark.
class CancelCircle : public QAbstractButton {
public:
    explicit CancelCircle(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(VpnColors::CancelFill));
        // Inset by 1 px so the 2 px rim is not clipped at the widget's edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // (30 - 16) / 2 = 7 centres the 16 px close mark.
        p.drawPixmap(7, 7, menuIconPixmap(MenuIcon::Close, 16, Qt::white));
    }
};

} // namespace

PulseRings::PulseRings(const QColor &color, int size, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(size, size);
    // The rings ignore the mouse, so clicks reach the widgets around them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    m_controller.setDuration(1600);
    // A loop count of -1 repeats forever, until the widget is deleted.
    m_controller.setLoopCount(-1);
    m_controller.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_controller, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_controller.start();
}

void PulseRings::paintEvent(QPaintEvent *)
{
    const qreal t = m_controller.currentValue().toReal();
    // The ring grows from 62% to 100% of the width while its alpha falls from 120 to 0. At t = 0.5
    // on a 156 px widget it is about 126 px across with alpha 60.
    const qreal diameter = (0.62 + 0.38 * t) * width();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(alpha(m_color, qRound((1 - t) * 120)), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter));
}

VpnPowerButton::VpnPowerButton(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(Size, Size);
    m_fade.setDuration(350);
    // One animation drives both the halos, through m_shown, and the circle's own fill, so both are
    // repainted.
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.value<QColor>();
        static_cast<PowerCircle *>(m_button)->color = m_shown;
        update();
        m_button->update();
    });
    auto *circle = new PowerCircle(this);
    // (156 - 96) / 2 = 30 centres the circle. The spinner is centred in the circle at 31, and the
    // cancel button sits 24 px in from the bottom-right corner.
    circle->move((Size - 96) / 2, (Size - 96) / 2);
    m_button = circle;
    m_spinner = new BusySpinner(Qt::white, 34, circle);
    m_spinner->move((96 - 34) / 2, (96 - 34) / 2);
    m_spinner->hide();
    m_cancel = new CancelCircle(this);
    m_cancel->setToolTip(QStringLiteral("لغو اتصال"));
    m_cancel->move(Size - 24 - 30, Size - 24 - 30);
    m_cancel->hide();
    connect(m_button, &QAbstractButton::clicked, this, &VpnPowerButton::tapped);
    connect(m_cancel, &QAbstractButton::clicked, this, &VpnPowerButton::cancelTapped);
}

void VpnPowerButton::setState(const QColor &color, bool busy, bool spinning, bool cancelShown)
{
    if (color != m_target) {
        // m_target starts invalid, so the first colour is applied at once, without a fade from
        // nothing.
        const bool first = !m_target.isValid();
        m_target = color;
        m_fade.stop();
        if (first) {
            m_shown = color;
            static_cast<PowerCircle *>(m_button)->color = color;
        } else {
            // A fade starts from the colour now shown, so a change during a fade continues
            // smoothly from its midpoint.
            m_fade.setStartValue(m_shown);
            m_fade.setEndValue(color);
            m_fade.start();
        }
    }
    // New rings are made only when none exist or their colour differs; deleting them sets the
    // QPointer to null.
    if (busy && (!m_rings || m_rings->color() != color)) {
        delete m_rings;
        m_rings = new PulseRings(color, Size, this);
        m_rings->show();
        // New rings would otherwise sit above the circle and cover it.
        m_rings->stackUnder(m_button);
    } else if (!busy && m_rings) {
        delete m_rings;
    }
    static_cast<PowerCircle *>(m_button)->showSymbol = !spinning;
    m_spinner->setVisible(spinning);
    m_cancel->setVisible(cancelShown);
    // Raised on every call so it stays above the circle and any rings created since.
    m_cancel->raise();
    update();
    m_button->update();
}

// isHidden reflects only the spinner's own flag, so this holds even while the whole button is off
// screen.
bool VpnPowerButton::isSpinning() const { return !m_spinner->isHidden(); }

void VpnPowerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Two halos of radius 75 and 62 at alpha 16 and 30, then a shadow of radius 72 shifted 10 px
    // down. The shadow stays at alpha 90 out to 55% of its radius, about 40 px, then fades to
    // nothing at its edge.
    const QPointF centre(Size / 2.0, Size / 2.0);
    p.setBrush(alpha(m_shown, 16));
    p.drawEllipse(centre, 75, 75);
    p.setBrush(alpha(m_shown, 30));
    p.drawEllipse(centre, 62, 62);
    // The button's shadow: 10 px down, soft over about 24 px.
    QRadialGradient shadow(centre + QPointF(0, 10), 48 + 24);
    shadow.setColorAt(0.55, alpha(m_shown, 90));
    shadow.setColorAt(1.0, alpha(m_shown, 0));
    p.setBrush(shadow);
    p.drawEllipse(centre + QPointF(0, 10), 48 + 24, 48 + 24);
}

TintedPill::TintedPill(int dotSize, bool bold, QWidget *parent)
    : QFrame(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(6);
    m_dot = new QLabel(this);
    m_dot->setFixedSize(dotSize, dotSize);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    QFont font = m_label->font();
    font.setBold(bold);
    m_label->setFont(font);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    m_fade.setDuration(300);
    // Each step of the fade restyles the pill with the colour in between.
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { apply(v.value<QColor>()); });
}

void TintedPill::setText(const QString &text) { m_label->setText(text); }

QString TintedPill::text() const { return m_label->text(); }

void TintedPill::setColor(const QColor &color, bool animate)
{
    // Setting the same colour does nothing, so a running fade is not restarted.
    if (color == m_target)
        return;
    const QColor from = m_target;
    m_target = color;
    m_fade.stop();
    // With no earlier colour there is nothing to fade from, so the colour is applied at once.
    if (!animate || !from.isValid()) {
        apply(color);
        return;
    }
    m_fade.setStartValue(from);
    m_fade.setEndValue(color);
    m_fade.start();
}

void TintedPill::apply(const QColor &color)
{
    const QColor tint = mix(Qt::white, color, 0.12);
    // Qt style sheets write the namespaced class velunor::TintedPill as velunor--TintedPill. Half
    // the dot's width as its radius makes the dot round.
    setStyleSheet(QStringLiteral("velunor--TintedPill { background:%1; border-radius:14px; }").arg(tint.name()));
    m_label->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(color.name()));
    m_dot->setStyleSheet(
        QStringLiteral("background:%1; border-radius:%2px;").arg(color.name()).arg(m_dot->width() / 2));
}

ServerBadgeLook serverBadgeLook(const QString &status)
{
    if (status == QStringLiteral("recommended"))
        return {QStringLiteral("پیشنهادی"), QColor(VpnColors::Green)};
    if (status == QStringLiteral("connected"))
        return {QStringLiteral("متصل"), QColor(VpnColors::Lime)};
    if (status == QStringLiteral("disconnected"))
        return {QStringLiteral("قطع"), QColor(VpnColors::Red)};
    if (status == QStringLiteral("internal"))
        return {QStringLiteral("شبکه داخلی"), QColor(VpnColors::Blue)};
    // Any other key, the empty one included, gives a grey "..." badge.
    return {QStringLiteral("..."), QColor(VpnColors::Grey)};
}

} // namespace velunor
