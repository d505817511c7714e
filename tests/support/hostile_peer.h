#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace velunor::test {

// A local HTTP peer that answers every request the same hostile way: a body
// that never ends, or a redirect elsewhere. It counts what it saw and sent.
class HostilePeer : public QObject {
public:
    enum class Mode { EndlessBody, Redirect };

    explicit HostilePeer(Mode mode, QObject *parent = nullptr);
    bool start();
    QUrl url() const;
    // Where a Redirect peer sends its clients (307 keeps the method and the body).
    void setRedirectTarget(const QUrl &target) { m_target = target; }

    int connections() const { return m_connections; }
    qint64 bytesSent() const { return m_sent; }
    bool clientClosed() const { return m_closed; }

private:
    void accept();

    Mode m_mode;
    QTcpServer m_server;
    QUrl m_target;
    int m_connections = 0;
    qint64 m_sent = 0;
    bool m_closed = false;
};

} // namespace velunor::test
