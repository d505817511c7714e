/*
 * Fetches the start-up settings and turns the reply into a SetupFetchResult. SetupRequest runs one
 * GET at a time under a single-shot deadline, sorts transport failures into SetupFailure values,
 * and hands a clean 200 body to SetupReply::parse, which checks the JSON shape and fills
 * SetupSettings. The result is emitted through finished, and message gives the text shown for a
 * failure.
 */
#include "app/setup_settings.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/api_client.h"
#include "core/public.h"
#include "platform/json_depth.h"
#include "vpn/vpn_server.h"

namespace velunor {

// HttpStatus fills in the code, so a 503 reply names 503; None gives an empty string and
// Unexpected uses the text after the switch.
QString SetupFetchResult::message() const
{
    switch (failure) {
    case SetupFailure::None:
        return {};
    case SetupFailure::HttpStatus:
        return QStringLiteral("سرور پاسخ مناسبی نداد (کد %1)").arg(httpStatus);
    case SetupFailure::TimedOut:
        return QStringLiteral("زمان اتصال به سرور به پایان رسید");
    case SetupFailure::NoConnection:
        return QStringLiteral("اتصال به اینترنت برقرار نیست");
    case SetupFailure::NotJson:
        return QStringLiteral("اطلاعات دریافتی از سرور قابل پردازش نیست");
    case SetupFailure::Unexpected:
        break;
    }
    return QStringLiteral("خطای غیرمنتظره رخ داد");
}

namespace SetupReply {

namespace {

SetupFetchResult failed(SetupFailure failure)
{
    SetupFetchResult result;
    result.failure = failure;
    return result;
}

// The text a value reads as when it is shown or compared: a missing or null value is
// empty, a number is written without a trailing ".0".
QString textForm(const QJsonValue &value)
{
    // Doubles use 'g' with 17 digits, so 3 reads "3" and 3.5 reads "3.5"; arrays and objects
    // become compact JSON text.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

} // namespace

// The match is exact text: if AppVersion were 12, "12" and "11" pass but "12.0" does not.
bool isAcceptedVersion(const QString &version)
{
    return version == QString::number(AppVersion) || version == QString::number(AppVersion - 1);
}

// The time value makes each URL differ so no cache can answer it; with epochMs 1000 the URL ends
// in /setup?cache=1000.
QUrl requestUrl(const QString &apiUrl, qint64 epochMs)
{
    return QUrl(apiUrl + QStringLiteral("/setup?cache=") + QString::number(epochMs));
}

SetupFetchResult parse(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = JsonDepth::parse(body, &error);
    // A blank body is NotJson; otherwise the body is tried again inside brackets, and if that
    // parses it was a lone scalar such as 42, JSON of the wrong shape, so Unexpected.
    if (error.error != QJsonParseError::NoError) {
        if (body.trimmed().isEmpty())
            return failed(SetupFailure::NotJson);
        // A lone JSON scalar is valid JSON, only not an object.
        QJsonParseError wrapped;
        JsonDepth::parse("[" + body + "]", &wrapped);
        return failed(wrapped.error == QJsonParseError::NoError ? SetupFailure::Unexpected : SetupFailure::NotJson);
    }
    if (!doc.isObject())
        return failed(SetupFailure::Unexpected);
    const QJsonObject reply = doc.object();

    SetupFetchResult result;
    const QJsonValue version = reply.value(QStringLiteral("app_version"));
    result.settings.appVersion = textForm(version);
    // Only a string can be accepted; a numeric app_version is still kept in text form for display
    // but never accepted.
    result.settings.versionAccepted = version.isString() && isAcceptedVersion(version.toString());
    result.settings.updateLink = textForm(reply.value(QStringLiteral("update_link")));

    const QJsonValue routes = reply.value(QStringLiteral("vpn_routes"));
    // Missing or null leaves vpnRoutes without a value, which means keep the stored routes; an
    // empty array instead gives an empty list.
    if (routes.isUndefined() || routes.isNull())
        return result;
    // A wrong type anywhere, a non-object entry or a non-string field rejects the whole reply
    // rather than dropping one entry.
    if (!routes.isArray())
        return failed(SetupFailure::Unexpected);
    VpnRouteList kept;
    for (const QJsonValue &item : routes.toArray()) {
        if (!item.isObject())
            return failed(SetupFailure::Unexpected);
        QMap<QString, QString> route;
        const QJsonObject object = item.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                return failed(SetupFailure::Unexpected);
            route.insert(it.key(), it.value().toString());
        }
        // These values end up in `route` commands and the hosts file.
        if (!isAcceptableVpnRoute(route)) {
            // A route failing isAcceptableVpnRoute is only logged and skipped; if every route is
            // dropped the result holds an empty list, not none.
            qWarning().noquote() << "setup: dropped a VPN route that is not an IPv4 address and host name:"
                                 << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
            continue;
        }
        kept.append(route);
    }
    result.settings.vpnRoutes = kept;
    return result;
}

} // namespace SetupReply

// The timeout marks the request before aborting, so onFinished reports TimedOut instead of the
// abort's own error.
SetupRequest::SetupRequest(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_timedOut = true;
            m_reply->abort();
        }
    });
}

// Disconnecting first keeps the abort from calling onFinished on an object being destroyed.
SetupRequest::~SetupRequest()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void SetupRequest::start(const QUrl &url, int timeoutMs)
{
    if (m_reply)
        return;
    m_timedOut = false;
    m_gotBytes = false;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    ServerReply::restrictRedirects(request);
    m_reply = m_network->get(request);
    // The flag from capBody is read in onFinished; a null pointer counts as not too large.
    m_tooLarge = ServerReply::capBody(m_reply);
    // Headers or body data set m_gotBytes, which later tells a reset before any answer from a
    // break mid-reply.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { m_gotBytes = true; });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { m_gotBytes = true; });
    connect(m_reply, &QNetworkReply::finished, this, &SetupRequest::onFinished);
    m_deadline.start(timeoutMs);
}

// m_reply is cleared before the emit, so isRunning is already false and a handler of finished may
// start a new request.
void SetupRequest::onFinished()
{
    m_deadline.stop();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();

    SetupFetchResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checks go in order: deadline or Qt timeout, over-size body, any status but 200, then socket
    // errors; only a clean 200 is parsed, so a 500 carrying an error still reports HttpStatus 500.
    if (m_timedOut || reply->error() == QNetworkReply::TimeoutError) {
        result.failure = SetupFailure::TimedOut;
    } else if (m_tooLarge && *m_tooLarge) {
        result.failure = SetupFailure::Unexpected;
    } else if (status.isValid() && status.toInt() != 200) {
        result.failure = SetupFailure::HttpStatus;
        result.httpStatus = status.toInt();
    } else if (reply->error() != QNetworkReply::NoError) {
        switch (reply->error()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
            // Failures pointing at no reachable network or proxy count as no connection.
            result.failure = SetupFailure::NoConnection;
            break;
        case QNetworkReply::RemoteHostClosedError:
            // Closed before any answer: a reset. Closed part-way through the reply: broken.
            result.failure = m_gotBytes ? SetupFailure::Unexpected : SetupFailure::NoConnection;
            break;
        default:
            result.failure = SetupFailure::Unexpected;
            break;
        }
    } else {
        result = SetupReply::parse(reply->readAll());
    }
    emit finished(result);
}

} // namespace velunor
