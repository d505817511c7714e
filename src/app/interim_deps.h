/*
 * Small inline helpers: a digit converter for Persian display, the API base address, and a file
 * download that runs asynchronously and reports its outcome through a QFuture<bool>.
 */
#pragma once

// Interim stand-ins for helpers that land on main with the UI kit; removed at merge.

#include <QFile>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace velunor {

// Each ASCII digit is replaced by the Extended Arabic-Indic digit of the same value (U+06F0 plus
// the digit), so "3" becomes U+06F3 and the length stays the same; every other character is left
// as it is.
inline QString enToFa(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(0x06F0 + (c.unicode() - '0'));
    }
    return out;
}

inline QString API_URL()
{
    // VELUNOR_API_URL overrides the base address when it is set and not empty; otherwise a fixed
    // local default is used.
    const QString env = qEnvironmentVariable("VELUNOR_API_URL");
    return env.isEmpty() ? QStringLiteral("http://127.0.0.1:8765/api") : env;
}

inline QFuture<bool> downloadFile(const QString &path, const QString &address, std::function<void(double)> onProgress = {})
{
    // The future yields true only when the request ends without error and with HTTP status 200;
    // the manager and the reply are freed once the request finishes.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    auto *nam = new QNetworkAccessManager;
    QNetworkReply *reply = nam->get(QNetworkRequest(QUrl(address)));
    auto file = std::make_shared<QFile>(path);
    auto received = std::make_shared<qint64>(0);
    // Data is written as it arrives, and the file is opened on the first chunk of a 200 reply.
    // Progress is the received fraction of Content-Length and is not reported when that header is
    // missing or zero.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [=] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        if (!file->isOpen() && !file->open(QIODevice::WriteOnly))
            return;
        const QByteArray chunk = reply->readAll();
        file->write(chunk);
        *received += chunk.size();
        const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (total > 0 && onProgress)
            onProgress(double(*received) / double(total));
    });
    // Whatever readyRead left unread is written here. On success the file is opened first if no
    // chunk opened it, so an empty body still produces an empty file.
    QObject::connect(reply, &QNetworkReply::finished, reply, [=] {
        const bool ok = reply->error() == QNetworkReply::NoError
                        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        if (ok && !file->isOpen())
            file->open(QIODevice::WriteOnly);
        if (ok)
            file->write(reply->readAll());
        file->close();
        promise->addResult(ok);
        promise->finish();
        reply->deleteLater();
        nam->deleteLater();
    });
    return future;
}

} // namespace velunor
