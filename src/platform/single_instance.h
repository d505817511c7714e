#pragma once

#include <optional>

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace velunor {

// One running program per user session. The first start listens on a local
// socket (a named pipe on Windows); a later start writes its arguments there as
// one UTF-8 JSON array and ends, and the first one is told through handOffReceived.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary, // this process listens for later starts
        Secondary, // another process runs; our arguments went to it (or were offered)
        Alone, // the socket could not be created: run on without hand-offs
    };

    // A hand-off larger than this is dropped: the arguments are never that long.
    static constexpr qsizetype MaxHandOffBytes = 64 * 1024;
    // A peer that neither finishes nor closes within this time is dropped.
    static constexpr int HandOffReadTimeoutMs = 5000;

    explicit SingleInstance(QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands `arguments` to a running instance, or becomes the listening one.
    // Two processes deciding at the same moment end with exactly one Primary.
    Role claim(const QStringList &arguments);

    bool isListening() const { return m_server.isListening(); }

    // The instance of this process that listens, if any.
    static SingleInstance *primary();
    // Stops listening, so that a copy of the program started now (the elevated
    // restart) becomes the running one instead of handing off to this process.
    void release();
    // Listens again after release(), when that copy could not be started.
    bool reclaim();
    QString serverPath() const;

    // A hand-off message: the JSON array of `arguments`, UTF-8.
    static QByteArray encodeHandOff(const QStringList &arguments);
    // The arguments of a message, or nothing when it is not a JSON list.
    static std::optional<QStringList> decodeHandOff(const QByteArray &message);

signals:
    void handOffReceived(const QStringList &arguments);

private:
    bool offerTo(const QStringList &arguments) const;
    bool listen();
    void acceptConnections();

    QString m_name;
    QLocalServer m_server;
};

} // namespace velunor
