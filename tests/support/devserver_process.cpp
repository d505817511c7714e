/*
 * Runs an external dev server for one test and talks to it over HTTP. start() launches the program
 * named by VELUNOR_DEVSERVER with port 0 and a port file in a private temporary folder. It then
 * polls that file until a positive port appears. control() and requestLog() block on requests to
 * that port. The destructor calls stop(), so the server doesn't outlive the object.
 */
#include "devserver_process.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

namespace velunor::test {

DevServerProcess::DevServerProcess(const QString &dataDir)
    : m_dataDir(dataDir)
{
}

DevServerProcess::~DevServerProcess() { stop(); }

// Returns false when the variable is unset, when the process doesn't start within 5 s, or when no
// positive port is read within 10 s; the file is polled every 20 ms.
bool DevServerProcess::start()
{
    const QString program = qEnvironmentVariable("VELUNOR_DEVSERVER");
    if (program.isEmpty())
        return false;
    const QString portFile = m_tmp.filePath(QStringLiteral("port"));
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--port-file"), portFile};
    if (!m_dataDir.isEmpty())
        args << QStringLiteral("--data") << m_dataDir;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, args);
    if (!m_process.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly)) {
            m_port = f.readAll().toInt();
            if (m_port > 0)
                return true;
        }
        QThread::msleep(20);
    }
    return false;
}

// Asks the process to end and kills it if it hasn't ended within 3 s.
void DevServerProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

QUrl DevServerProcess::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

// Runs a local event loop until the reply finishes. Any reply error gives an empty array, so
// control() reads both an error and an empty body as failure.
static QByteArray blockingRequest(const QUrl &url, const QByteArray *postBody)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = postBody ? nam.post(request, *postBody) : nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray data = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return data;
}

bool DevServerProcess::control(const QString &json)
{
    const QByteArray body = json.toUtf8();
    return !blockingRequest(QUrl(baseUrl().toString() + QStringLiteral("/__control")), &body).isEmpty();
}

QString DevServerProcess::requestLog() const
{
    return QString::fromUtf8(blockingRequest(QUrl(baseUrl().toString() + QStringLiteral("/__log")), nullptr));
}

} // namespace velunor::test
