/*
 * Downloads url into path through an AtomicWriter and resolves a bool future: true only after the
 * file is committed, false after it is discarded. The shared Download record holds the promise,
 * writer, byte counts and first failure for both handlers. readyRead opens the writer on the first
 * chunk of a 200 answer and streams chunks into it; finished decides the outcome once. Each call
 * has its own QNetworkAccessManager, deleted after the reply finishes.
 */
#include "core/download.h"

#include <memory>

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QUrl>

#include "platform/atomic_writer.h"

namespace velunor {

QFuture<bool> downloadFile(const QString &path, const QString &url, std::function<void(double)> onProgress,
                           int inactivityTimeoutMs)
{
    struct Download {
        QPromise<bool> promise;
        std::unique_ptr<AtomicWriter> file;
        qint64 total = 0;
        qint64 received = 0;
        int refusedStatus = 0; // a non-200 status seen before any byte was written
        QString writeError;
        std::function<void(double)> onProgress;
    };
    auto d = std::make_shared<Download>();
    d->onProgress = std::move(onProgress);
    QFuture<bool> future = d->promise.future();
    d->promise.start();

    auto finish = [d](bool ok) {
        if (!ok)
            d->file->discard();
        d->promise.addResult(ok);
        d->promise.finish();
    };

    d->file = std::make_unique<AtomicWriter>(path);
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.isRelative()) {
        qWarning().noquote() << QStringLiteral("خطا در دانلود فایل: ") + QStringLiteral("invalid address ") + url;
        finish(false);
        return future;
    }

    auto *nam = new QNetworkAccessManager();
    QNetworkRequest request(address);
    request.setMaximumRedirectsAllowed(5);
    // This limits silence on the line, not the length of the whole download.
    request.setTransferTimeout(inactivityTimeoutMs);
    QNetworkReply *reply = nam->get(request);
    reply->setParent(nam);

    QObject::connect(reply, &QNetworkReply::readyRead, nam, [d, reply] {
        if (d->refusedStatus || !d->writeError.isEmpty())
            return;
        // The status is checked before the file opens, so the body of a non-200 answer is never
        // written. The abort makes finished run with the status already recorded.
        if (!d->file->isOpen()) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200) {
                d->refusedStatus = status;
                reply->abort();
                return;
            }
            d->total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (!d->file->open()) {
                d->writeError = d->file->errorString();
                reply->abort();
                return;
            }
        }
        const QByteArray chunk = reply->readAll();
        if (!d->file->write(chunk)) {
            d->writeError = d->file->errorString();
            reply->abort();
            return;
        }
        d->received += chunk.size();
        // Progress is the fraction received: 512 of 2048 bytes reports 0.25. Without a
        // Content-Length, total stays 0 and no progress is reported.
        if (d->total > 0 && d->onProgress)
            d->onProgress(double(d->received) / double(d->total));
    });

    QObject::connect(reply, &QNetworkReply::finished, nam, [d, reply, nam, path, finish] {
        nam->deleteLater();
        int status = d->refusedStatus;
        // A cancel caused by this code's own abort is not read as a status; otherwise a non-200
        // status comes from the reply.
        if (!status && reply->error() != QNetworkReply::OperationCanceledError) {
            const QVariant attr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (attr.isValid() && attr.toInt() != 200)
                status = attr.toInt();
        }
        if (status) {
            qWarning().noquote() << QStringLiteral("خطا در دانلود: ") + QString::number(status);
            finish(false);
            return;
        }
        QString error = d->writeError;
        if (error.isEmpty() && reply->error() != QNetworkReply::NoError)
            error = reply->errorString();
        // A 200 answer with no body never reached readyRead's open, so the file is opened here and
        // committed empty.
        if (error.isEmpty() && !d->file->isOpen() && !d->file->open()) // an empty body
            error = d->file->errorString();
        if (error.isEmpty() && !d->file->commit())
            error = d->file->errorString();
        if (!error.isEmpty()) {
            qWarning().noquote() << QStringLiteral("خطا در دانلود فایل: ") + error;
            finish(false);
            return;
        }
        finish(true);
    });
    return future;
}

} // namespace velunor
