/*
 * Builds a window's frame. LVScaffold stacks its own title bar (close, minimise, and a drag area
 * holding the title) over the body, then paints the page background with a primary tint under the
 * bar. WindowDragArea hands a drag longer than the system drag distance to the platform's window
 * move. CardFrame paints a translucent white rounded frame and places its child on an InkLayer
 * masked to the inner radius. LVCard and LVCard2 only choose the border width and padding.
 */
#include "core/ui/custom_scaffold.h"

#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include "core/public.h"
#include "core/ui/app_theme.h"

namespace velunor {

namespace {

enum class WindowIcon { Close, Minimise };

// A title-bar button: a black 20 px glyph on a transparent surface with a hover colour.
class WindowButton : public QAbstractButton {
public:
    WindowButton(WindowIcon icon, QColor hover, QWidget *parent)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_hover(hover)
    {
        // Each button fills the whole bar height: 46 by 35.
        setFixedSize(LVScaffold::WindowButtonWidth, LVScaffold::TitleBarHeight);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tint shows while the pointer is over the button or it is held down. WA_Hover makes
        // entering and leaving repaint it.
        if (underMouse() || isDown())
            p.fillRect(rect(), m_hover);
        QPen pen(Qt::black, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QPointF c = QRectF(rect()).center();
        constexpr qreal half = 6.0; // a 20 px icon box draws its glyph about 12 wide
        if (m_icon == WindowIcon::Close) {
            p.drawLine(c + QPointF(-half, -half), c + QPointF(half, half));
            p.drawLine(c + QPointF(-half, half), c + QPointF(half, -half));
        } else {
            // The minimise bar is 1 px longer on each side than the cross, 14 wide.
            p.drawLine(c + QPointF(-half - 1, 0), c + QPointF(half + 1, 0));
        }
    }

private:
    WindowIcon m_icon;
    QColor m_hover;
};

// The layer under a card's child, clipped to the card's inner rounded rectangle.
class InkLayer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), CardFrame::InnerRadius, CardFrame::InnerRadius);
        // The mask is rebuilt on each resize from the rounded path, so fills the child paints near
        // the corners are cut off. For LVCard, 12 less its 1.5 border is 10.5, the inside edge of
        // the frame.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

} // namespace

LVScaffold::LVScaffold(QWidget *body, std::optional<QColor> background, QWidget *parent)
    : QWidget(parent)
    , m_body(body)
    , m_background(background.value_or(QColor::fromRgba(AppTheme::PageBackground)))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());
    // Stretch 1 gives the body all the height below the fixed 35 px bar.
    layout->addWidget(m_body, 1);
}

QString LVScaffold::titleText() { return QStringLiteral("ولونور - نسخه ") + enToFa(QString::number(AppVersion)); }

QWidget *LVScaffold::buildTitleBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    // The fixed height matches the strip paintEvent tints, since the bar itself paints no
    // background.
    bar->setFixedHeight(TitleBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The program runs right to left: the close button comes first, at the right edge.
    auto *close = new WindowButton(WindowIcon::Close, QColor::fromRgba(0xFFF44336), bar);
    close->setObjectName(QStringLiteral("closeButton"));
    // A close request, so the window's owner decides: hidden to the tray, or minimised without one.
    connect(close, &QAbstractButton::clicked, this, [this] { window()->close(); });
    auto *minimise = new WindowButton(WindowIcon::Minimise, QColor(0, 0, 0, 26), bar);
    minimise->setObjectName(QStringLiteral("minimizeButton"));
    connect(minimise, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });

    auto *drag = new WindowDragArea(bar);
    // The title sits at the left end whatever the direction of the page.
    drag->setLayoutDirection(Qt::LeftToRight);
    auto *dragRow = new QHBoxLayout(drag);
    // Only a 16 px left margin, before the title.
    dragRow->setContentsMargins(16, 0, 0, 0);
    auto *title = new QLabel(titleText(), drag);
    title->setObjectName(QStringLiteral("titleText"));
    title->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::Medium));
    title->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    // Presses on the text fall through to the drag area, so the title can be dragged too.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // AlignAbsolute keeps Left as the physical left edge, even if the direction were right to
    // left.
    title->setAlignment(Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter);
    dragRow->addWidget(title, 0, Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter);
    dragRow->addStretch(1);

    row->addWidget(close);
    row->addWidget(minimise);
    row->addWidget(drag, 1);
    return bar;
}

void LVScaffold::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    // Primary at alpha 50 of 255 over the page background, the same height as the bar, gives the
    // title bar its tint.
    p.fillRect(QRect(0, 0, width(), TitleBarHeight), AppTheme::withAlpha(AppTheme::Primary, 50));
}

CardFrame::CardFrame(QWidget *child, qreal borderWidth, int padding, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_inner(new InkLayer(this))
    , m_borderWidth(borderWidth)
{
    m_inner->setObjectName(QStringLiteral("inkLayer"));
    auto *outer = new QVBoxLayout(this);
    // The layout margin rounds the border up, 1.5 to 2 px, so the inner layer never covers the
    // stroke.
    const int inset = int(std::ceil(borderWidth));
    outer->setContentsMargins(inset, inset, inset, inset);
    outer->addWidget(m_inner);
    auto *innerLayout = new QVBoxLayout(m_inner);
    innerLayout->setContentsMargins(padding, padding, padding, padding);
    innerLayout->addWidget(m_child);
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = m_borderWidth / 2;
    // A pen is centred on its path, so insetting by half the width keeps the whole stroke inside
    // the widget: 0.75 for a 1.5 border.
    const QRectF frame = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(QPen(QColor(0, 0, 0, 31), m_borderWidth));
    p.setBrush(QColor(255, 255, 255, 77));
    // The radius shrinks by the same half, so the stroke's outer edge keeps the 12 px radius; for
    // LVCard that radius is 11.25.
    p.drawRoundedRect(frame, OuterRadius - half, OuterRadius - half);
}

LVCard::LVCard(QWidget *child, QWidget *parent)
    : CardFrame(child, 1.5, 16, parent)
{
}

LVCard2::LVCard2(QWidget *child, QWidget *parent)
    : CardFrame(child, 1.0, 0, parent)
{
}

WindowDragArea::WindowDragArea(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dragArea"));
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        m_pressed = true;
    }
}

void WindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    // Moves shorter than the system drag distance are ignored, so a plain click does not start a
    // move.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared first, so one press starts at most one system move.
    m_pressed = false;
    // Without a native window handle nothing moves.
    if (QWindow *handle = window()->windowHandle())
        handle->startSystemMove();
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent *) { m_pressed = false; }

} // namespace velunor
