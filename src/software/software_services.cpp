/*
 * Supplies the real implementations behind SoftwareServices: a per-thread network manager, a
 * timer-driven pause, a bounded GET, and the factory that connects the platform runner,
 * downloadFile and WindowsEnvironment's file copy. fetchText starts a request and sets two guards
 * on the reply: a deadline timer and a size check on download progress. It fulfils a shared
 * promise from the reply's finished signal, and the lambdas holding that promise keep it alive
 * after the call returns. Both the timer and the reply deliver through Qt's event loop, so callers
 * need a thread that runs one.
 */
#include "software/software_services.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include "core/public.h"
#include "platform/command_runner.h"
#include "platform/platform.h"
#include "platform/windows_environment.h"

namespace velunor {

namespace {

// The body cap is used twice: by the progress guard and by the final read. 64 * 1024 = 65536
// bytes.
constexpr qint64 kMaxTextBytes = 64 * 1024;

QNetworkAccessManager &network()
{
    // Each thread creates one manager on first use and never deletes it, so every reply belongs to
    // the manager of the thread that asked for it.
    static thread_local QNetworkAccessManager *manager = new QNetworkAccessManager();
    return *manager;
}

QFuture<void> waitMs(int ms)
{
    // The promise is shared so the timer's lambda can keep it alive after waitMs returns. finish()
    // with no result leaves the void future simply finished.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QTimer::singleShot(ms, [promise] { promise->finish(); });
    return future;
}

} // namespace

QFuture<TextReply> fetchText(const QString &url, int timeoutMs)
{
    auto promise = std::make_shared<QPromise<TextReply>>();
    promise->start();
    QFuture<TextReply> future = promise->future();

    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = network().get(request);
    // The timer is parented to the reply, so it goes away with it. It is started once and never
    // restarted, so it limits the whole exchange, not idle time.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(timeoutMs);
    // Aborting once more than kMaxTextBytes have arrived ends the reply with
    // OperationCanceledError. That code falls below the check in the finished handler, so status
    // stays 0.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxTextBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise] {
        TextReply result;
        // Codes from ContentAccessDenied upward are content, protocol and server errors (a 404,
        // for example), which still carry an HTTP status and a body. Lower codes come from the
        // network, a time-out abort or the size guard, and they leave the default reply.
        if (reply->error() == QNetworkReply::NoError || reply->error() >= QNetworkReply::ContentAccessDenied) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid()) {
                result.status = status.toInt();
                // If more than the cap arrived before the guard fired, the read still returns at
                // most kMaxTextBytes.
                result.body = reply->read(kMaxTextBytes);
            }
        }
        // The result is added before finish() so the future already holds a value when its waiters
        // resume.
        promise->addResult(result);
        promise->finish();
        // The reply is deleted later rather than at once because it is still emitting finished;
        // its deadline timer is deleted with it.
        reply->deleteLater();
    });
    return future;
}

SoftwareServices SoftwareServices::standard()
{
    SoftwareServices s;
    // runner is a getter, so Platform::commandRunner() is looked up at each call instead of being
    // captured once here.
    s.runner = []() -> CommandRunner & { return Platform::commandRunner(); };
    s.wait = waitMs;
    s.fetchText = [](const QString &url, int timeoutMs) { return velunor::fetchText(url, timeoutMs); };
    s.download = [](const QString &localPath, const QString &url, std::function<void(double)> onProgress) {
        return downloadFile(localPath, url, std::move(onProgress));
    };
    s.copyFile = [](const QString &from, const QString &to, QString *error) {
        return WindowsEnvironment::copyFile(from, to, error);
    };
    return s;
}

} // namespace velunor
