/*
 * Sends form-encoded POST requests to the application interface and turns each answer into an
 * ApiReply. post puts action, session and hardware_id ahead of the caller's fields and sends
 * through a per-thread QNetworkAccessManager. capBody and a whole-exchange timer guard the reply;
 * both abort it and set shared flags. On finish, readReply classifies the reply with those flags,
 * and the callback gets the result unless its context is gone.
 */
#include "core/api_client.h"
#include "core/public.h"
#include "platform/json_depth.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadStorage>
#include <QTimer>
#include <QUrl>

namespace velunor {

namespace {

int g_timeoutMs = 0;

// Causes are tested from the most specific: oversized body, then time-out (both ended by an
// abort), then no HTTP status at all, then a non-200 status, then an unreadable body. The JSON is
// parsed before the status test, so an HttpError still carries the server's object.
ApiReply readReply(QNetworkReply *reply, bool timedOut, bool tooLarge)
{
    ApiReply result;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = tooLarge ? QByteArray() : reply->readAll();
    if (tooLarge) {
        result.kind = ApiReply::Kind::Failed;
        result.errorText = QStringLiteral("answer larger than %1 bytes").arg(ServerReply::MaxBytes);
        return result;
    }
    if (timedOut) {
        result.kind = ApiReply::Kind::Failed;
        result.errorText
            = QStringLiteral("time-out after %1 ms").arg(g_timeoutMs > 0 ? g_timeoutMs : ApiClient::DefaultTimeoutMs);
        return result;
    }
    if (result.httpStatus == 0) {
        result.kind = ApiReply::Kind::Failed;
        result.errorText = reply->errorString();
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = JsonDepth::parse(body, &parseError);
    if (doc.isObject())
        result.json = doc.object();
    if (result.httpStatus != 200) {
        result.kind = ApiReply::Kind::HttpError;
        result.errorText = QStringLiteral("HTTP status %1").arg(result.httpStatus);
        return result;
    }
    if (!doc.isObject()) {
        result.kind = ApiReply::Kind::Failed;
        result.errorText = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                        : QStringLiteral("answer is not a JSON object");
        return result;
    }
    // Only a JSON boolean counts: a 200 answer with {"success":"true"} is Refused.
    result.kind = result.json.value(QStringLiteral("success")) == QJsonValue(true) ? ApiReply::Kind::Success
                                                                                   : ApiReply::Kind::Refused;
    return result;
}

} // namespace

void ServerReply::restrictRedirects(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

QString ServerReply::text(const QJsonObject &item, const QString &key)
{
    const QJsonValue v = item.value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 16);
    return {};
}

std::shared_ptr<const bool> ServerReply::capBody(QNetworkReply *reply, qint64 maxBytes)
{
    auto tooLarge = std::make_shared<bool>(false);
    // The flag makes cut abort only once. It is shared, so it outlives these handlers and tells
    // readReply why the reply ended.
    const auto cut = [reply, tooLarge] {
        if (*tooLarge)
            return;
        *tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, cut] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared Content-Length over the cap aborts before any body is read.
        if (length.isValid() && length.toLongLong() > maxBytes)
            cut();
    });
    // Looked at as every piece arrives: the progress signal comes at most every
    // tenth of a second, and a fast peer sends far more than the cap in that time.
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, maxBytes, cut] {
        if (reply->bytesAvailable() > maxBytes)
            cut();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes, cut](qint64 received, qint64) {
        if (received > maxBytes || reply->bytesAvailable() > maxBytes)
            cut();
    });
    return tooLarge;
}

const QString ApiClient::ConnectionErrorText = QStringLiteral("خطا در ارتباط با سرور");

QString ApiReply::userMessage(const QString &refusedFallback) const
{
    switch (kind) {
    case Kind::Success:
        return {};
    case Kind::Refused: {
        const QJsonValue message = json.value(QStringLiteral("message"));
        if (message.isUndefined() || message.isNull())
            return refusedFallback;
        if (message.isString())
            return message.toString();
        // A non-string message, such as the number 5, is shown as its text, "5".
        return message.toVariant().toString();
    }
    case Kind::HttpError:
    case Kind::Failed:
        break;
    }
    return ApiClient::ConnectionErrorText;
}

ApiClient::ApiClient(const SharedPreferencesManager &prefs)
    : m_prefs(&prefs)
{
}

QNetworkAccessManager &ApiClient::network()
{
    // One manager per thread: a QNetworkAccessManager may only be used on its own thread.
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager);
    return *managers.localData();
}

QByteArray ApiClient::formBody(const Fields &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Names and values are encoded separately and pairs joined by '&': ("a","1 2"),("b","x&y")
        // gives a=1%202&b=x%26y.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

void ApiClient::setTimeoutForTesting(int ms) { g_timeoutMs = ms; }

void ApiClient::post(const QString &endpoint, const QString &action, const Fields &fields, const QObject *context,
                     Callback done) const
{
    QPointer<const QObject> guard(context);
    // hadContext tells a destroyed context, whose callback is skipped, from a call with no
    // context, whose callback always runs.
    const bool hadContext = context != nullptr;
    QString session;
    QString hardwareId;
    try {
        session = m_prefs->getSession();
        hardwareId = m_prefs->getHardwareID();
    } catch (const SettingsError &error) {
        // A damaged setting fails this request like a network error, later, as any answer would.
        ApiReply failed;
        // The reply keeps its default kind, Failed, so userMessage shows the connection error
        // text.
        failed.errorText = error.message();
        QTimer::singleShot(0, [guard, hadContext, failed, done = std::move(done)] {
            if ((!hadContext || guard) && done)
                done(failed);
        });
        return;
    }
    Fields all{{QStringLiteral("action"), action},
               {QStringLiteral("session"), session},
               {QStringLiteral("hardware_id"), hardwareId}};
    all += fields;

    QNetworkRequest request(QUrl(API_URL() + endpoint));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    ServerReply::restrictRedirects(request);
    QNetworkReply *reply = network().post(request, formBody(all));
    const std::shared_ptr<const bool> tooLarge = ServerReply::capBody(reply);

    // The limit covers the whole exchange, not only silence on the line.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    // A zero g_timeoutMs means DefaultTimeoutMs. The timer is a child of reply, so it goes when
    // the reply is deleted.
    timer->start(g_timeoutMs > 0 ? g_timeoutMs : DefaultTimeoutMs);

    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, timedOut, tooLarge, guard, hadContext, done = std::move(done)] {
                         // Scheduled first so the reply is freed even when the callback is
                         // skipped; readReply can still read it because deletion waits for the
                         // event loop.
                         reply->deleteLater();
                         if (hadContext && !guard)
                             return;
                         if (done)
                             done(readReply(reply, *timedOut, *tooLarge));
                     });
}

} // namespace velunor
