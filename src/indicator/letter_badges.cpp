/*
 * Maps a letter kind or status string to a colour and draws two small label widgets in that
 * colour. Each widget stores its colour when it is built and styles its text through a shared
 * helper. In paintEvent it first paints a faint rounded tint behind itself, then lets QLabel draw
 * the text over it. KindBadge uses a fixed corner radius with a thin border. StatusChip uses half
 * its height as the radius and has no border, which gives it rounded pill ends.
 */
#include "indicator/letter_badges.h"

#include <QHash>
#include <QPainter>

#include "core/ui/app_theme.h"
#include "core_archive/letter_kinds.h"

namespace velunor {

QColor letterKindColor(const QString &kind)
{
    // Only an exact match with LetterKind::Out gets the first colour. Any other string, including
    // an empty one, gets the second.
    return QColor::fromRgba(kind == LetterKind::Out ? 0xFF3949AB : 0xFF00796B);
}

QColor letterStatusColor(const QString &status)
{
    // The table is static, so it is built once on the first call. The lookup is case-sensitive and
    // matches the whole key.
    static const QHash<QString, QRgb> colours{
        {QStringLiteral("sent"), 0xFF1976D2},      {QStringLiteral("needs_reply"), 0xFFEF6C00},
        {QStringLiteral("final"), 0xFF388E3C},     {QStringLiteral("archived"), 0xFF546E7A},
        {QStringLiteral("reviewing"), 0xFF8E24AA}, {QStringLiteral("draft"), 0xFF616161}};
    // An unknown or empty status falls back to the same value that "draft" maps to.
    return QColor::fromRgba(colours.value(status, 0xFF616161));
}

namespace {

// The colour is taken by value, so changing its alpha here never changes the widget's stored
// m_color. The fill alpha is 25 of 255, about 10% opacity, and the border alpha is 90.
void paintTint(QWidget *w, QColor color, qreal radius, bool border)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlpha(25);
    p.setBrush(fill);
    if (border) {
        QColor line = color;
        line.setAlpha(90);
        p.setPen(QPen(line, 1));
    } else {
        p.setPen(Qt::NoPen);
    }
    // The rectangle is inset by half a pixel so the 1px pen sits on whole pixels and the stroke is
    // not clipped at the widget's edges.
    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void styleLabel(QLabel *label, QColor color, QFont::Weight weight)
{
    // Plain text format keeps a label string from ever being read as rich text markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = AppTheme::font(AppTheme::Vazir, 12, weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setContentsMargins(8, 2, 8, 2);
    // A fixed size policy makes layouts keep the badge at its size hint instead of stretching it.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace

KindBadge::KindBadge(const QString &kind, QWidget *parent)
    : QLabel(letterKindLabel(kind), parent)
    , m_color(letterKindColor(kind))
{
    setObjectName(QStringLiteral("kindBadge"));
    styleLabel(this, m_color, QFont::Bold);
}

void KindBadge::paintEvent(QPaintEvent *event)
{
    // The tint is painted before QLabel::paintEvent, so the text lands on top of it.
    paintTint(this, m_color, 6, true);
    QLabel::paintEvent(event);
}

StatusChip::StatusChip(const QString &status, QWidget *parent)
    : QLabel(letterStatusLabel(status), parent)
    , m_color(letterStatusColor(status))
{
    setObjectName(QStringLiteral("statusChip"));
    styleLabel(this, m_color, QFont::DemiBold);
    // This overrides the margins that styleLabel just set, so it has to come after that call.
    setContentsMargins(10, 3, 10, 3);
}

void StatusChip::paintEvent(QPaintEvent *event)
{
    // The radius is half the height, so a chip 24px tall gets radius 12, and each end becomes a
    // full semicircle.
    paintTint(this, m_color, height() / 2.0, false);
    QLabel::paintEvent(event);
}

} // namespace velunor
