// A stand-in for the maker's server, for running the program and for tests.
// Listens on 127.0.0.1 only. Answers from JSON files in the data folder:
//   GET  /setup                -> data/setup.json
//   POST /announcements action=get_list -> data/announcements/get_list.json, else data/announcements.json
//   GET  /software/<file>      -> data/software/<file>
// A leading "/api" is ignored. Control requests (tests and manual trials):
//   POST /__control
//   {"endpoint":"/setup","status":500,"delay_ms":0,"body":"...","stall":false,"no_length":false,"times":-1}
//   ("no_length": the answer carries no Content-Length and ends when the connection closes)
//   POST /__control {"reset":true}
//   GET  /__log   -> the request log, one JSON object per line
// --override '<control json>' applies a control request at start (scripts/run uses it).
#include <atomic>
#include <csignal>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>

#include "services_handlers.h"

namespace {

// The signal handlers only set this flag; the 100 ms timer in main reads it and quits the event
// loop.
std::atomic<bool> g_stop{false};

struct Override {
    int status = 200;
    int delayMs = 0;
    // Tells an explicit body, even an empty one, apart from none given; with none, the normal
    // answer's body is kept.
    bool hasBody = false;
    QByteArray body;
    bool stall = false; // send the headers and part of the body, then nothing more
    bool noLength = false; // no Content-Length; the body ends when the connection closes
    // Counted down on each use; at 0 the entry stays stored but is passed over.
    int times = -1; // how many requests it applies to; -1 for all
};

struct Request {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

class DevServer : public QObject {
public:
    DevServer(QString dataDir, QObject *parent = nullptr)
        : QObject(parent)
        , m_dataDir(std::move(dataDir))
    {
        // Every pending connection is drained on each signal, since one signal can cover several.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    // The same as a control request, for overrides given on the command line.
    void applyControl(const QByteArray &json) { control(json); }

    // Port 0 lets the system pick a free port, which port() then reports.
    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept(QTcpSocket *socket)
    {
        // The buffer is held by the lambda for the life of the connection and collects bytes
        // across readyRead calls.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Nothing is parsed until the blank line that ends the headers has arrived.
            const int headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            Request request;
            // Splitting on '\n' leaves a '\r' on each line, which trimmed removes.
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            const QUrl url(QString::fromUtf8(first.value(1)));
            request.path = url.path();
            request.query = QUrlQuery(url);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                // Header names are lowercased so the content-length lookup matches any case.
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const int length = request.headers.value("content-length", "0").toInt();
            // This waits for the whole body. For example, headers ending at index 120 with
            // Content-Length 30 need at least 154 bytes (120 + 4 + 30).
            if (buffer->size() < headerEnd + 4 + length)
                return;
            request.body = buffer->mid(headerEnd + 4, length);
            // One request per connection: further data is ignored and the answer closes the
            // socket.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            handle(socket, request);
        });
    }

    static QString endpointOf(const QString &path)
    {
        QString p = path;
        // Only the "/api/" prefix with its slash is cut, so "/api/setup/" becomes "/setup" while
        // "/api" alone is kept; the loop below never chops a lone "/".
        if (p.startsWith(QStringLiteral("/api/")))
            p = p.mid(4);
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return p;
    }

    void handle(QTcpSocket *socket, const Request &request)
    {
        const QString endpoint = endpointOf(request.path);
        const QUrlQuery form(QString::fromUtf8(request.body));
        const QString action = form.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);

        QJsonObject logEntry{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                             {QStringLiteral("path"), request.path},
                             {QStringLiteral("query"), request.query.toString(QUrl::FullyDecoded)},
                             {QStringLiteral("body"), QString::fromUtf8(request.body)},
                             {QStringLiteral("action"), action},
                             {QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}};

        // Control and log requests are answered before logging, so they never appear in the log.
        if (endpoint == QStringLiteral("/__control")) {
            control(request.body);
            send(socket, 200, "{\"success\":true}");
            return;
        }
        if (endpoint == QStringLiteral("/__log")) {
            send(socket, 200, m_log.join('\n'), "text/plain; charset=utf-8");
            return;
        }
        m_log.append(QJsonDocument(logEntry).toJson(QJsonDocument::Compact));
        QTextStream(stdout) << request.method << ' ' << request.path
                            << (action.isEmpty() ? QString() : QStringLiteral(" action=") + action) << Qt::endl;

        int status = 200;
        QByteArray body;
        QByteArray type = "application/json; charset=utf-8";
        // The service handlers come first, then files; only when both decline is the answer 404.
        if (!ServiceHandlers::answer(m_dataDir, endpoint, action, form, &status, &body)
            && !fileAnswer(endpoint, action, &status, &body, &type)) {
            status = 404;
            body = "{\"success\":false,\"message\":\"not found\"}";
        }

        Override ov;
        bool hasOverride = false;
        // The action-specific key is tried before the bare endpoint, and the first entry with uses
        // left wins.
        for (const QString &key : {endpoint + QLatin1Char('#') + action, endpoint}) {
            auto it = m_overrides.find(key);
            if (it != m_overrides.end() && it->times != 0) {
                ov = *it;
                hasOverride = true;
                if (it->times > 0)
                    --it->times;
                break;
            }
        }
        // An override replaces the status of any answer, a 404 included, but replaces the body
        // only when one was given.
        if (hasOverride) {
            status = ov.status;
            if (ov.hasBody)
                body = ov.body;
        }
        // The socket may close and be deleted during a delay, so the response checks the guard
        // first.
        QPointer<QTcpSocket> guard(socket);
        auto respond = [this, guard, status, body, type, ov] {
            if (!guard)
                return;
            if (ov.stall) {
                // Content-Length promises 1000 bytes more than the body, and only half the body is
                // written, so the client waits on an open connection that never completes.
                QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " OK\r\nContent-Type: " + type
                    + "\r\nContent-Length: " + QByteArray::number(body.size() + 1000) + "\r\n\r\n";
                guard->write(head + body.left(body.size() / 2));
                return; // nothing more is sent; the client must give up by itself
            }
            send(guard, status, body, type, !ov.noLength);
        };
        if (ov.delayMs > 0)
            QTimer::singleShot(ov.delayMs, this, respond);
        else
            respond();
    }

    bool fileAnswer(const QString &endpoint, const QString &action, int *status, QByteArray *body, QByteArray *type)
    {
        const QDir data(m_dataDir);
        QStringList candidates;
        // For endpoint "/announcements" with action get_list, the candidates are
        // announcements/get_list.json, then announcements.json, then announcements.
        if (!action.isEmpty())
            candidates << endpoint.mid(1) + QLatin1Char('/') + action + QStringLiteral(".json");
        candidates << endpoint.mid(1) + QStringLiteral(".json") << endpoint.mid(1);
        for (const QString &relative : candidates) {
            // Only files inside the data folder: no "..", no absolute path ("//etc/x").
            if (relative.contains(QStringLiteral("..")) || QDir::isAbsolutePath(relative))
                return false;
            QFile file(data.filePath(relative));
            if (QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly)) {
                *status = 200;
                *body = file.readAll();
                // A file without a .json name is sent as binary.
                if (!relative.endsWith(QStringLiteral(".json")))
                    *type = "application/octet-stream";
                return true;
            }
        }
        return false;
    }

    void control(const QByteArray &json)
    {
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        // A reset clears the service handlers' state, every override and the log.
        if (o.value(QStringLiteral("reset")).toBool()) {
            ServiceHandlers::reset();
            m_overrides.clear();
            m_log.clear();
            return;
        }
        Override ov;
        ov.status = o.value(QStringLiteral("status")).toInt(200);
        ov.delayMs = o.value(QStringLiteral("delay_ms")).toInt(0);
        // hasBody follows the key's presence, so a body that is not a string becomes an empty body
        // rather than none.
        ov.hasBody = o.contains(QStringLiteral("body"));
        ov.body = o.value(QStringLiteral("body")).toString().toUtf8();
        ov.stall = o.value(QStringLiteral("stall")).toBool(false);
        ov.noLength = o.value(QStringLiteral("no_length")).toBool(false);
        ov.times = o.value(QStringLiteral("times")).toInt(-1);
        // The key is normalised like a request path, so "/api/setup" and "/setup" set the same
        // override; a repeated key replaces the earlier one.
        QString key = endpointOf(o.value(QStringLiteral("endpoint")).toString());
        const QString action = o.value(QStringLiteral("action")).toString();
        if (!action.isEmpty())
            key += QLatin1Char('#') + action;
        m_overrides.insert(key, ov);
    }

    static void send(QTcpSocket *socket, int status, const QByteArray &body,
                     const QByteArray &type = "application/json; charset=utf-8", bool withLength = true)
    {
        // Every status other than 200 gets the reason text " Error".
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error")
            + "\r\nContent-Type: " + type
            + (withLength ? "\r\nContent-Length: " + QByteArray::number(body.size()) : QByteArray())
            + "\r\nConnection: close\r\n\r\n";
        socket->write(head + body);
        // The socket closes only after pending data is written; without a length, the client finds
        // the body's end at that close.
        socket->disconnectFromHost();
    }

    QString m_dataDir;
    QTcpServer m_server;
    QHash<QString, Override> m_overrides;
    QList<QByteArray> m_log;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port; 0 for a free one."), QStringLiteral("port"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("data"), QStringLiteral("Folder of the sample answers."), QStringLiteral("dir"),
                      QStringLiteral(VELUNOR_DEVSERVER_DATA)});
    parser.addOption(
        {QStringLiteral("port-file"), QStringLiteral("Write the port into this file."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("override"), QStringLiteral("A control request to apply at start (repeatable)."),
                      QStringLiteral("json")});
    parser.process(app);

    DevServer server(parser.value(QStringLiteral("data")));
    // Overrides are applied before listening, so the first request already sees them.
    for (const QString &json : parser.values(QStringLiteral("override")))
        server.applyControl(json.toUtf8());
    if (!server.listen(quint16(parser.value(QStringLiteral("port")).toUInt()))) {
        QTextStream(stderr) << "devserver: cannot listen on 127.0.0.1" << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "devserver: listening on 127.0.0.1:" << server.port() << Qt::endl;
    if (parser.isSet(QStringLiteral("port-file"))) {
        // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
        // partly written port.
        QSaveFile f(parser.value(QStringLiteral("port-file")));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QByteArray::number(server.port()));
            f.commit();
        }
    }
    std::signal(SIGTERM, [](int) { g_stop = true; });
    std::signal(SIGINT, [](int) { g_stop = true; });
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &app, [&app] {
        if (g_stop)
            app.quit();
    });
    // Polling every 100 ms lets a signal end app.exec() through the event loop.
    stopCheck.start(100);
    return app.exec();
}
