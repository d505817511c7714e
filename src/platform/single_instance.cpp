#include "platform/single_instance.h"
#include "platform/json_depth.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace velunor {

namespace {

constexpr int ConnectTimeoutMs = 500;
// A Windows pipe holds no bytes: the hand-off is written while the first
// instance reads it, so this is how long that instance may be busy elsewhere.
constexpr int WriteTimeoutMs = 3000;
constexpr int LockTimeoutMs = 3000;

QPointer<SingleInstance> g_primary;

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{
    // Only the same user may hand over; on Windows this also lets a normal start
    // reach an instance that runs elevated.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverPath() const { return m_server.isListening() ? m_server.fullServerName() : QString(); }

QByteArray SingleInstance::encodeHandOff(const QStringList &arguments)
{
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
}

std::optional<QStringList> SingleInstance::decodeHandOff(const QByteArray &message)
{
    QJsonParseError error{};
    const QJsonDocument doc = JsonDepth::parse(message, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : doc.array()) {
        if (value.isString())
            arguments << value.toString();
        else if (value.isArray() || value.isObject())
            arguments << QString::fromUtf8(
                QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
        else if (value.isNull())
            arguments << QStringLiteral("null");
        else
            arguments << value.toVariant().toString();
    }
    return arguments;
}

SingleInstance::Role SingleInstance::claim(const QStringList &arguments)
{
    if (offerTo(arguments))
        return Role::Secondary;

    // Between "nobody answers" and "we listen" another start may be deciding too;
    // the lock makes that window exclusive, so removing a stale socket can never
    // take the socket of an instance that has just started listening.
    QLockFile lock(QDir(QDir::tempPath()).filePath(m_name + QStringLiteral(".lock")));
    const bool locked = lock.tryLock(LockTimeoutMs);
    if (locked && offerTo(arguments))
        return Role::Secondary;
    if (listen()) {
        g_primary = this;
        return Role::Primary;
    }
    if (locked) {
        // A crashed instance leaves its socket file behind and nobody answers on it.
        QLocalServer::removeServer(m_name);
        if (listen()) {
            g_primary = this;
            return Role::Primary;
        }
    }
    qWarning().noquote() << "single instance: cannot listen on" << m_name << "-" << m_server.errorString()
                         << "- running without hand-offs";
    return Role::Alone;
}

SingleInstance *SingleInstance::primary() { return g_primary; }

void SingleInstance::release() { m_server.close(); }

bool SingleInstance::reclaim()
{
    if (m_server.isListening())
        return true;
    if (listen())
        return true;
    qWarning().noquote() << "single instance: cannot listen again on" << m_name << "-" << m_server.errorString();
    return false;
}

bool SingleInstance::offerTo(const QStringList &arguments) const
{
    QLocalSocket socket;
    // Read as well as write: the first instance's hang-up is how it says it holds the message.
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    // Someone listens: this start ends whether or not the message arrives.
    socket.write(encodeHandOff(arguments));
    if (!socket.waitForBytesWritten(WriteTimeoutMs) && socket.bytesToWrite() > 0)
        qWarning().noquote() << "single instance: hand-off not delivered:" << socket.errorString();
    // Closing first could drop what the pipe still holds (Wine's pipes do): the
    // first instance hangs up once the whole list has arrived.
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(WriteTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(WriteTimeoutMs);
    return true;
}

bool SingleInstance::listen() { return m_server.listen(m_name); }

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        // The message has no length prefix: it ends with a whole JSON list, or when
        // the peer closes.
        auto buffer = std::make_shared<QByteArray>();
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] {
            qWarning() << "single instance: hand-off not finished in time; dropped";
            socket->abort();
        });
        timeout->start(HandOffReadTimeoutMs);
        auto overLimit = [buffer] { return buffer->size() > MaxHandOffBytes; };
        auto finished = std::make_shared<bool>(false);
        auto finish = [this, socket, buffer, overLimit, timeout, finished] {
            if (*finished)
                return;
            *finished = true;
            timeout->stop();
            if (!overLimit())
                buffer->append(socket->readAll());
            socket->deleteLater();
            if (overLimit())
                return;
            if (const auto arguments = decodeHandOff(*buffer))
                emit handOffReceived(*arguments);
            else
                qWarning() << "single instance: hand-off is not a JSON list; ignored";
        };
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, overLimit, finish] {
            if (overLimit())
                return;
            buffer->append(socket->readAll());
            if (overLimit()) {
                qWarning() << "single instance: hand-off larger than" << MaxHandOffBytes << "bytes; dropped";
                socket->abort();
                return;
            }
            // A whole list is the whole message: take it and hang up, which tells
            // the sender it may close.
            if (buffer->endsWith(']') && decodeHandOff(*buffer)) {
                finish();
                socket->disconnectFromServer();
            }
        });
        if (socket->state() == QLocalSocket::UnconnectedState)
            finish();
        else
            connect(socket, &QLocalSocket::disconnected, this, finish);
    }
}

} // namespace velunor
