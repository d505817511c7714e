#pragma once

#include <functional>
#include <memory>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include "core/shared_preferences.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace velunor {

// Guards shared by every request to the maker's server.
namespace ServerReply {

// Largest body accepted from the server; downloads go to files and stream instead.
inline constexpr qint64 MaxBytes = 4 * 1024 * 1024;

// Follows a redirect only to the same scheme, host and port: the form body with
// the session must never reach anyone else.
void restrictRedirects(QNetworkRequest &request);

// Aborts `reply` once its body passes `maxBytes`; the flag turns true when it did.
std::shared_ptr<const bool> capBody(QNetworkReply *reply, qint64 maxBytes = MaxBytes);

// A field of an item the server sent, as text: a string as it is, a number in
// its shortest decimal form, anything else empty.
QString text(const QJsonObject &item, const QString &key);

} // namespace ServerReply

// The answer of one request to the maker's application interface.
struct ApiReply {
    enum class Kind {
        Success, // HTTP 200 and JSON "success" true
        Refused, // HTTP 200, readable JSON, "success" not true
        HttpError, // an HTTP status other than 200
        Failed, // no answer, time-out, or an unreadable answer to a 200
    };

    Kind kind = Kind::Failed;
    int httpStatus = 0;
    QJsonObject json; // the answer's JSON object; empty when there is none
    QString errorText; // what went wrong, for the console

    bool ok() const { return kind == Kind::Success; }
    // The text shown to the user for a reply that is not a success: the server's
    // "message" when it refused (else `refusedFallback`), else "خطا در ارتباط با سرور".
    QString userMessage(const QString &refusedFallback) const;
};

// Every request to the application interface goes through this client: a POST to
// API_URL + endpoint, with the form fields action, session and hardware_id (from
// the settings) and the action's own fields, given up after 20 s.
class ApiClient {
public:
    using Fields = QList<QPair<QString, QString>>;
    using Callback = std::function<void(const ApiReply &)>;

    static constexpr int DefaultTimeoutMs = 20000;
    static const QString ConnectionErrorText; // "خطا در ارتباط با سرور"

    explicit ApiClient(const SharedPreferencesManager &prefs);

    // `done` runs on the caller's thread once, unless `context` is destroyed first.
    void post(const QString &endpoint, const QString &action, const Fields &fields, const QObject *context,
              Callback done) const;

    // The form body of a request, percent-encoded ('+' and '&' in values stay themselves).
    static QByteArray formBody(const Fields &fields);

    // Tests shorten the time-out; 0 restores the default.
    static void setTimeoutForTesting(int ms);

private:
    static QNetworkAccessManager &network();
    const SharedPreferencesManager *m_prefs;
};

} // namespace velunor
