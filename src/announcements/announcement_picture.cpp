#include "announcements/announcement_picture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QThreadStorage>

#include "core/public.h"
#include "core/ui/menu_icons.h"

namespace velunor {

namespace {

constexpr qint64 MaxPictureBytes = 10 * 1024 * 1024;

QNetworkAccessManager &network()
{
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager);
    return *managers.localData();
}

} // namespace

QUrl announcementPictureUrl(const QString &image)
{
    if (image.isEmpty() || image == QStringLiteral(".") || image == QStringLiteral(".."))
        return {};
    const QUrl base = QUrl(API_URL() + QStringLiteral("/")).resolved(QUrl(QStringLiteral("../uploads/announcements/")));
    QUrl url = base;
    url.setPath(base.path(QUrl::FullyEncoded) + QString::fromLatin1(QUrl::toPercentEncoding(image)), QUrl::StrictMode);
    return url;
}

NetworkPicture::NetworkPicture(const QUrl &url, QSize fixed, int placeholderHeight, int radius, QWidget *parent)
    : QWidget(parent)
    , m_fixed(fixed)
    , m_placeholderHeight(placeholderHeight)
    , m_radius(radius)
{
    if (m_fixed.isValid())
        setFixedSize(m_fixed);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (!url.isValid() || url.isEmpty()) {
        m_state = State::Failed;
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    m_reply = network().get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (received > MaxPictureBytes) {
            m_reply->abort();
            return;
        }
        m_progress = total > 0 ? qreal(received) / qreal(total) : -1;
        update();
    });
    connect(m_reply, &QNetworkReply::finished, this, [this] {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QPixmap pixmap;
        if (reply->error() == QNetworkReply::NoError && status == 200)
            pixmap.loadFromData(reply->readAll());
        m_state = pixmap.isNull() ? State::Failed : State::Loaded;
        m_pixmap = pixmap;
        updateGeometry();
        update();
        emit stateChanged();
    });
}

NetworkPicture::~NetworkPicture()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

int NetworkPicture::heightForWidth(int width) const
{
    if (m_fixed.isValid())
        return m_fixed.height();
    if (m_state == State::Loaded && m_pixmap.width() > 0)
        return qRound(qreal(width) * m_pixmap.height() / m_pixmap.width());
    return m_placeholderHeight;
}

QSize NetworkPicture::sizeHint() const
{
    if (m_fixed.isValid())
        return m_fixed;
    return {400, heightForWidth(400)};
}

void NetworkPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    if (m_state == State::Loaded) {
        if (m_fixed.isValid()) {
            const QPixmap scaled = m_pixmap.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
        } else {
            p.drawPixmap(rect(), m_pixmap);
        }
        return;
    }
    p.fillRect(rect(),
               m_state == State::Failed && !m_fixed.isValid() ? QColor(0xE0, 0xE0, 0xE0) : QColor(0xEE, 0xEE, 0xEE));
    const int icon = m_fixed.isValid() ? 40 : 48;
    if (m_state == State::Failed) {
        p.drawPixmap((width() - icon) / 2, (height() - icon) / 2,
                     menuIconPixmap(MenuIcon::BrokenImage, icon, QColor(0x9E, 0x9E, 0x9E)));
        return;
    }
    // Loading: the received fraction as an arc, or a quarter arc while the size is unknown.
    const QRectF ring(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32);
    p.setPen(QPen(QColor(0xCF, 0xD8, 0xE6), 3));
    p.drawEllipse(ring);
    p.setPen(QPen(QColor(0x39, 0x76, 0xDF), 3, Qt::SolidLine, Qt::RoundCap));
    const int span = m_progress >= 0 ? int(-360 * 16 * m_progress) : -90 * 16;
    p.drawArc(ring, 90 * 16, span);
}

} // namespace velunor
