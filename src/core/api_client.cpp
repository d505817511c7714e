#include "core/api_client.h"
#include "core/public.h"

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

ApiReply readReply(QNetworkReply *reply, bool timedOut)
{
    ApiReply result;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (timedOut) {
        result.kind = ApiReply::Kind::Failed;
        result.errorText = QStringLiteral("time-out after %1 ms").arg(g_timeoutMs > 0 ? g_timeoutMs : ApiClient::DefaultTimeoutMs);
        return result;
    }
    if (result.httpStatus == 0) {
        result.kind = ApiReply::Kind::Failed;
        result.errorText = reply->errorString();
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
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
    result.kind = result.json.value(QStringLiteral("success")) == QJsonValue(true) ? ApiReply::Kind::Success
                                                                                    : ApiReply::Kind::Refused;
    return result;
}

} // namespace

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
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

void ApiClient::setTimeoutForTesting(int ms)
{
    g_timeoutMs = ms;
}

void ApiClient::post(const QString &endpoint, const QString &action, const Fields &fields, const QObject *context,
                     Callback done) const
{
    QPointer<const QObject> guard(context);
    const bool hadContext = context != nullptr;
    QString session;
    QString hardwareId;
    try {
        session = m_prefs->getSession();
        hardwareId = m_prefs->getHardwareID();
    } catch (const SettingsError &error) {
        // A damaged setting fails this request like a network error, later, as any answer would.
        ApiReply failed;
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
    QNetworkReply *reply = network().post(request, formBody(all));

    // The limit covers the whole exchange, not only silence on the line.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(g_timeoutMs > 0 ? g_timeoutMs : DefaultTimeoutMs);

    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timedOut, guard, hadContext, done = std::move(done)] {
        reply->deleteLater();
        if (hadContext && !guard)
            return;
        if (done)
            done(readReply(reply, *timedOut));
    });
}

} // namespace velunor
