/*
 * Builds the dashboard's small widgets: card chrome and icon badges as free functions, a turning
 * busy arc, a justified text block clamped to its height, the VPN card and the clock card. The
 * free functions return new widgets owned by the given parent, and decorate can also style an
 * existing frame, as the clock card does for itself. The VPN card only displays what it is given:
 * its owner calls setConnected and setSeconds, which update the power button, the Wi-Fi icon, the
 * state text and the connection time. The clock card polls the local clock each second and updates
 * its labels only when the minute changes.
 */
#include "app/dashboard_parts.h"

#include <cmath>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/dashboard.h"
#include "core/clock.h"

namespace velunor {

namespace DashboardParts {

// Ownership passes to parent; with a null parent the caller owns the frame.
QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    decorate(frame);
    return frame;
}

void decorate(QFrame *frame)
{
    // The object name limits the style rule to this frame, so child QFrames such as separators do
    // not take on the white fill, border and radius.
    frame->setObjectName(QStringLiteral("dashboardCard"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#dashboardCard{background:white;border:1px solid #DCE7F7;border-radius:16px;}"));
    // The frame owns the effect, and setGraphicsEffect replaces and deletes any effect the frame
    // had before.
    auto *shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    // The same blue as Blue (25,118,210) at alpha 22 gives a faint tinted shadow 4 px below the
    // card.
    shadow->setColor(QColor(25, 118, 210, 22));
    frame->setGraphicsEffect(shadow);
}

QLabel *iconBadge(MenuIcon icon, QWidget *parent, int size)
{
    auto *badge = new QLabel(parent);
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    // The icon and the corner radius scale with size: the default 36 gives int(19.8) = 19 px for
    // the icon and int(10.8) = 10 px for the radius.
    badge->setPixmap(menuIconPixmap(icon, int(size * 0.55), QColor::fromRgb(Blue)));
    badge->setStyleSheet(
        QStringLiteral("background:rgba(25,118,210,20);border-radius:%1px;border:none;").arg(int(size * 0.3)));
    return badge;
}

QWidget *cardHeader(MenuIcon icon, const QString &title, QWidget *trailing, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(iconBadge(icon, row));
    auto *label = new QLabel(title, row);
    // Plain text shows a title that contains markup characters as written.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(15);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:#1F2937;border:none;"));
    // Stretch 1 gives the title all the spare width, which pushes any trailing widget to the far
    // end of the row.
    layout->addWidget(label, 1);
    if (trailing)
        layout->addWidget(trailing);
    return row;
}

} // namespace DashboardParts

BusyIndicator::BusyIndicator(int size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(size, size);
    // Each tick adds 30°, so 12 ticks of 80 ms make a full turn in 960 ms; the modulo keeps the
    // angle between 0 and 330.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is one eighth of the side wide, and the rectangle is inset by the same amount so the
    // round-capped stroke stays inside the widget.
    const qreal w = width() / 8.0;
    p.setPen(QPen(m_color, w, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arc angles in sixteenths of a degree and counts positive angles
    // counter-clockwise, so the negated start turns the 270° arc, with its 90° gap, clockwise as
    // m_angle grows.
    p.drawArc(QRectF(rect()).adjusted(w, w, -w, -w), -m_angle * 16, 270 * 16);
}

// The timer runs only while the widget is visible, so a hidden indicator causes no repaints.
void BusyIndicator::showEvent(QShowEvent *) { m_timer.start(80); }

void BusyIndicator::hideEvent(QHideEvent *) { m_timer.stop(); }

ClampedText::ClampedText(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    // Expanding in both directions lets the layout set the height, and the height decides how many
    // lines maxLines allows.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// 20.4 is the 12 px font times the 1.7 line spacing used in paintEvent; a height of 50 gives
// floor(2.45) = 2 lines, and any height under 20.4 still gives one.
int ClampedText::maxLines() const { return std::max(1, int(std::floor(height() / 20.4))); }

// 21 px is just over one 20.4 px line, the fewest lines maxLines ever allows.
QSize ClampedText::minimumSizeHint() const { return {60, 21}; }

void ClampedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QColor(0x6B, 0x72, 0x80));
    const qreal lineHeight = 12 * 1.7;
    // AlignAbsolute stops Qt from mirroring the alignment; the following lines set the direction
    // and the alignment explicitly from the widget's layout direction.
    QTextOption option(Qt::AlignJustify | Qt::AlignAbsolute);
    option.setTextDirection(layoutDirection());
    option.setAlignment(layoutDirection() == Qt::RightToLeft ? Qt::AlignRight | Qt::AlignJustify : Qt::AlignJustify);
    option.setWrapMode(QTextOption::WordWrap);
    QTextLayout layout(m_text, font());
    layout.setTextOption(option);
    layout.beginLayout();
    const int limit = maxLines();
    int shown = 0;
    int lastStart = 0;
    bool cut = false;
    while (true) {
        // Lines are laid out one at a time until the text runs out or one line past the limit
        // exists; that extra line shows that the text was cut.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (shown == limit) {
            cut = true;
            break;
        }
        line.setLineWidth(width());
        // Each line sits in a fixed 20.4 px slot, centred vertically in it, so the spacing does
        // not depend on the font's own line height.
        line.setPosition(QPointF(0, shown * lineHeight + (lineHeight - line.height()) / 2));
        // lastStart ends as the text offset of the last slot filled, where the elided tail will
        // begin.
        lastStart = line.textStart();
        ++shown;
    }
    layout.endLayout();
    // When all the text fits, the whole justified layout is drawn as it is.
    if (!cut) {
        layout.draw(&p, QPointF(0, 0));
        return;
    }
    // Every line but the last as laid out; the last one ends in an ellipsis.
    for (int i = 0; i < shown - 1; ++i)
        layout.lineAt(i).draw(&p, QPointF(0, 0));
    // The last slot is not drawn from the layout. The rest of the text from lastStart, with runs
    // of whitespace collapsed and " …" appended, is elided to one line of the widget's width, so
    // the ellipsis shows even when that rest would fit.
    const QString rest = p.fontMetrics().elidedText(m_text.mid(lastStart).simplified() + QStringLiteral(" …"),
                                                    Qt::ElideRight, width());
    // The tail fills the last slot and sits at the start edge for the widget's direction.
    const QRectF lastRect(0, (shown - 1) * lineHeight, width(), lineHeight);
    p.drawText(lastRect, Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
               rest);
}

namespace {

// Green when connected, red otherwise; the VPN card uses it for the button, the Wi-Fi icon and the
// state text.
QColor stateColor(bool connected) { return connected ? QColor(0x16, 0xA3, 0x4A) : QColor(0xEF, 0x44, 0x44); }

// A round button that calls its callback on a left-button release; setConnected decides the colour
// of its disc.
class PowerButton : public QWidget {
public:
    PowerButton(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setFixedSize(72, 72);
        setCursor(Qt::PointingHandCursor);
    }
    void setConnected(bool connected)
    {
        m_connected = connected;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawEllipse(rect());
        p.setBrush(stateColor(m_connected));
        // A 52 px disc inset 10 px on every side of the 72 px widget sits over a translucent white
        // circle; the 28 px icon at 22 is centred the same way (22 + 28 + 22 = 72).
        p.drawEllipse(QRectF(10, 10, 52, 52));
        p.drawPixmap(22, 22, menuIconPixmap(MenuIcon::Power, 28, Qt::white));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A click counts only when the left button is released inside the button, and it is
        // ignored when no callback was given.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
    bool m_connected = false;
};

// A stand-in drawing of the flag: green, white and red bands.
class FlagPicture : public QWidget {
public:
    explicit FlagPicture(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(68, 46);
    }

protected:
    // The picture is clipped to a 6 px rounded rectangle. A 2 px white margin surrounds a 64 × 42
    // area split into three 14 px bands, with a 4 px ring drawn at its centre.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        p.setClipPath(clip);
        p.fillRect(rect(), Qt::white);
        const QRectF inner(2, 2, 64, 42);
        const qreal band = inner.height() / 3;
        p.fillRect(QRectF(inner.left(), inner.top(), inner.width(), band), QColor(0x23, 0x9F, 0x40));
        p.fillRect(QRectF(inner.left(), inner.top() + band, inner.width(), band), Qt::white);
        p.fillRect(QRectF(inner.left(), inner.top() + 2 * band, inner.width(), band), QColor(0xDA, 0x00, 0x00));
        p.setPen(QPen(QColor(0xDA, 0x00, 0x00), 1.2));
        p.drawEllipse(inner.center(), 4, 4);
    }
};

// White text on a transparent background lets the VPN card's gradient show through; plain text
// shows markup characters as written.
QLabel *whiteLabel(const QString &text, int px, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
    return label;
}

} // namespace

DashboardVpnCard::DashboardVpnCard(std::function<void()> onPower, QWidget *parent)
    : QFrame(parent)
{
    // The row holds, in layout order, the power button, the stretching middle column, the brand
    // column and the flag; a right-to-left direction mirrors this order on screen.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(16);
    auto *power = new PowerButton(std::move(onPower), this);
    power->setObjectName(QStringLiteral("vpnPower"));
    // m_power is kept as a plain QWidget pointer, and setConnected casts it back to PowerButton,
    // so it must only ever hold that button.
    m_power = power;
    layout->addWidget(power);

    auto *middle = new QVBoxLayout;
    middle->setSpacing(2);
    // Caption, timer and status pill line up on the start (right) edge of the column.
    middle->addWidget(whiteLabel(QStringLiteral("مدت زمان اتصال"), 12, false, this), 0, Qt::AlignLeft);
    m_time = whiteLabel(QString(), 26, true, this);
    middle->addWidget(m_time, 0, Qt::AlignLeft);
    // The pill holds the Wi-Fi icon and the state text on white; its object name keeps the rule
    // off the two labels.
    auto *pill = new QFrame(this);
    pill->setObjectName(QStringLiteral("vpnPill"));
    pill->setStyleSheet(QStringLiteral("QFrame#vpnPill{background:white;border-radius:11px;}"));
    auto *pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(10, 2, 10, 2);
    pillLayout->setSpacing(6);
    m_wifi = new QLabel(pill);
    m_state = new QLabel(pill);
    QFont sf = m_state->font();
    sf.setPixelSize(12);
    sf.setBold(true);
    m_state->setFont(sf);
    pillLayout->addWidget(m_wifi);
    pillLayout->addWidget(m_state);
    // The trailing stretch keeps the pill at its own width so it does not span the whole column.
    auto *pillRow = new QHBoxLayout;
    pillRow->addWidget(pill);
    pillRow->addStretch(1);
    middle->addLayout(pillRow);
    layout->addLayout(middle, 1);

    auto *brand = new QVBoxLayout;
    brand->setSpacing(0);
    auto *name = whiteLabel(QStringLiteral("Velunor"), 18, true, this);
    auto *server = whiteLabel(QStringLiteral("VIP Server"), 12, false, this);
    // Only the name gets the left-to-right direction; the server label keeps the direction it
    // inherits.
    name->setLayoutDirection(Qt::LeftToRight);
    // The stretches above and below centre the two brand labels vertically.
    brand->addStretch(1);
    brand->addWidget(name, 0, Qt::AlignHCenter);
    brand->addWidget(server, 0, Qt::AlignHCenter);
    brand->addStretch(1);
    layout->addLayout(brand);
    layout->addWidget(new FlagPicture(this));

    // These calls fill the button, the pill and the timer with the disconnected state and a zero
    // time, so the card never shows empty labels.
    setConnected(false);
    setSeconds(0);
}

void DashboardVpnCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A diagonal gradient from dark to lighter blue fills a 16 px rounded rectangle, the same
    // radius as the decorated cards; the card paints itself and uses no style sheet.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(0x0D, 0x47, 0xA1));
    gradient.setColorAt(1, QColor(0x1E, 0x88, 0xE5));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

void DashboardVpnCard::setConnected(bool connected)
{
    m_connected = connected;
    static_cast<PowerButton *>(m_power)->setConnected(connected);
    // One colour drives the button disc, the Wi-Fi icon and the state text, so the three always
    // match.
    const QColor color = stateColor(connected);
    m_wifi->setPixmap(menuIconPixmap(connected ? MenuIcon::Wifi : MenuIcon::WifiOff, 16, color));
    m_state->setText(connected ? QStringLiteral("وصل") : QStringLiteral("قطع"));
    m_state->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
}

// The label shows whatever DashboardWidget's formatter returns for the number of seconds.
void DashboardVpnCard::setSeconds(qint64 seconds) { m_time->setText(DashboardWidget::_formatConnectionTime(seconds)); }

// The two getters read back the labels' current text.
QString DashboardVpnCard::stateText() const { return m_state->text(); }

QString DashboardVpnCard::timeText() const { return m_time->text(); }

// m_now starts at the current local time, so the constructor's first showNow has a moment to show.
DashboardClockCard::DashboardClockCard(QWidget *parent)
    : QFrame(parent)
    , m_now(Clock::currentLocal())
{
    DashboardParts::decorate(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    // Each call adds one row, a 32 px badge followed by a bold 14 px label that takes the spare
    // width, and returns the label so the caller can keep it.
    auto addRow = [this, layout](MenuIcon icon) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(DashboardParts::iconBadge(icon, this, 32));
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        QFont f = label->font();
        f.setBold(true);
        f.setPixelSize(14);
        label->setFont(f);
        label->setStyleSheet(QStringLiteral("color:#1F2937;border:none;"));
        row->addWidget(label, 1);
        layout->addLayout(row);
        return label;
    };
    m_time = addRow(MenuIcon::Clock);
    m_date = addRow(MenuIcon::Calendar);
    // The starting moment shows at once, so the labels are not blank until the first tick.
    showNow();
    connect(&m_timer, &QTimer::timeout, this, &DashboardClockCard::tick);
    // The clock is polled once a second, and tick updates the labels only when the minute changes,
    // so a new minute shows at most about a second late.
    m_timer.start(1000);
}

void DashboardClockCard::tick()
{
    const QDateTime now = Clock::currentLocal();
    // The lambda keeps the date, hour and minute and drops seconds and milliseconds: 10:15:59 and
    // 10:16:00 differ, while 10:16:00 and 10:16:59 do not.
    const auto minuteOf = [](const QDateTime &t) {
        return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
    };
    // Any difference counts, so a clock set backwards also updates the labels.
    if (minuteOf(now) == minuteOf(m_now))
        return;
    // m_now keeps the full moment, seconds included, and shownTime returns that value.
    m_now = now;
    showNow();
}

void DashboardClockCard::showNow()
{
    // The wording of both labels comes from DashboardWidget's formatters.
    m_time->setText(DashboardWidget::_formatTime(m_now));
    m_date->setText(DashboardWidget::_formatDate(m_now));
}

QString DashboardClockCard::timeText() const { return m_time->text(); }

QString DashboardClockCard::dateText() const { return m_date->text(); }

} // namespace velunor
