#include "announcements/announcement_badge_widget.h"
#include "core/public.h"

#include <QDebug>
#include <QLabel>
#include <QtMath>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "core/api_client.h"

namespace velunor {

namespace {

class BellButton : public QWidget {
public:
    explicit BellButton(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(35, 35);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEC, 0xEF, 0xF5));
        p.drawEllipse(rect());
        // A bell outline: dome, rim and clapper.
        QPainterPath bell;
        bell.moveTo(10, 23);
        bell.lineTo(25, 23);
        bell.quadTo(22, 20, 22, 16);
        bell.cubicTo(22, 9, 13, 9, 13, 16);
        bell.quadTo(13, 20, 10, 23);
        p.setPen(QPen(QColor(0x33, 0x41, 0x55), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(bell);
        p.drawLine(QPointF(17.5, 9.5), QPointF(17.5, 11));
        p.drawArc(QRectF(15.5, 23, 4, 4), 180 * 16, 180 * 16);
    }
};

int parseUnreadCount(const QJsonValue &value)
{
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong)
        return int(v.toLongLong());
    if (value.isString()) {
        bool ok = false;
        const int n = value.toString().toInt(&ok, 10);
        return ok ? n : 0;
    }
    return 0; // missing, null, a fraction, anything else
}

} // namespace

namespace {

// The red count bubble. The digits are centred on their drawn shape: Persian
// digits sit high in the font's line box, so centring the line box leaves them off-centre.
class CountBubble : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0x39, 0x35));
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = box.height() / 2;
        p.drawRoundedRect(box, radius, radius);
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(Qt::white);
        const QRectF shape = QFontMetricsF(f).tightBoundingRect(text());
        const QPointF origin = QRectF(rect()).center() - shape.center();
        p.drawText(origin, text());
    }
};

} // namespace

AnnouncementBadgeWidget::AnnouncementBadgeWidget(const SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(42, 40);
    auto *bell = new BellButton(this);
    bell->move(0, 5);
    m_bubble = new CountBubble(this);
    m_bubble->setAlignment(Qt::AlignCenter);
    QFont bubbleFont = m_bubble->font();
    bubbleFont.setPixelSize(13);
    m_bubble->setFont(bubbleFont);
    connect(&unreadNotifier(), &IntNotifier::changed, this, &AnnouncementBadgeWidget::onUnreadChanged);
    onUnreadChanged(unreadNotifier().value());
    fetchUnreadCount(prefs);
}

IntNotifier &AnnouncementBadgeWidget::unreadNotifier()
{
    static IntNotifier notifier(0);
    return notifier;
}

QString AnnouncementBadgeWidget::badgeText(int count)
{
    if (count < 1)
        return {};
    return enToFa(count < 100 ? QString::number(count) : QStringLiteral("+99"));
}

QString AnnouncementBadgeWidget::bubbleText() const
{
    return m_bubble->isVisibleTo(this) ? m_bubble->text() : QString();
}

void AnnouncementBadgeWidget::onUnreadChanged(int count)
{
    const QString text = badgeText(count);
    m_bubble->setText(text);
    const int textWidth = qCeil(QFontMetricsF(m_bubble->font()).horizontalAdvance(text));
    m_bubble->resize(std::max(22, textWidth + 10), 22);
    m_bubble->move(width() - m_bubble->width(), 0);
    m_bubble->setVisible(!text.isEmpty());
}

void AnnouncementBadgeWidget::fetchUnreadCount(const SharedPreferencesManager &prefs, std::function<void()> done)
{
    ApiClient(prefs).post(QStringLiteral("/announcements"), QStringLiteral("get_unread_count"), {}, nullptr,
                          [done = std::move(done)](const ApiReply &reply) {
                              if (reply.ok())
                                  unreadNotifier().setValue(parseUnreadCount(reply.json.value(QStringLiteral("unread_count"))));
                              else if (reply.kind == ApiReply::Kind::Failed)
                                  qWarning().noquote() << QStringLiteral("Error loading unread count: ") + reply.errorText;
                              if (done)
                                  done();
                          });
}

} // namespace velunor
