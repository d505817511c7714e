#include "hostile_peer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace velunor::test {

namespace {

// Stops feeding a client that never hangs up; far above any cap of the program.
constexpr qint64 SafetyLimit = qint64(1) << 30;
constexpr qint64 ChunkBytes = 64 * 1024;

} // namespace

HostilePeer::HostilePeer(Mode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HostilePeer::accept);
}

bool HostilePeer::start() { return m_server.listen(QHostAddress::LocalHost, 0); }

QUrl HostilePeer::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

void HostilePeer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_closed = true;
            socket->deleteLater();
        });
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, answered] {
            socket->readAll();
            if (*answered)
                return;
            *answered = true;
            if (m_mode == Mode::Redirect) {
                socket->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + m_target.toEncoded()
                              + "\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"a\":\"");
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 written) {
                m_sent += written;
                // The next piece waits behind the events already posted to this
                // thread, the client's arriving data among them: feeding the client
                // never starves it (the Windows event loop serves socket events first).
                if (m_sent < SafetyLimit && socket->bytesToWrite() < ChunkBytes)
                    QMetaObject::invokeMethod(
                        socket, [socket] { socket->write(QByteArray(ChunkBytes, 'x')); }, Qt::QueuedConnection);
            });
            // A client that stops reading and hangs up leaves this side with a write
            // the system never takes; Wine then reports the hang-up to no notifier.
            // Looking at the connection now and then finds it on every system.
            auto *look = new QTimer(socket);
            connect(look, &QTimer::timeout, socket, [socket] {
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->waitForReadyRead(0);
            });
            look->start(50);
        });
    }
}

} // namespace velunor::test
