#pragma once

#include <functional>
#include <optional>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include "core_archive/archive_ids.h"

namespace velunor {

// The only door to an archive's index (root/.archive/index.db, SQLite, user
// version 2). Synchronous; one instance per thread that uses it, since a Qt SQL
// connection belongs to the thread that opened it. In the program all index work
// runs on the database thread (ArchiveDb). The uid state lives in the instance.
class ArchiveDatabase {
public:
    // Runs in `initialize` after the index's own schema and meta, with the open
    // connection and the root. A throwing hook is logged and ignored.
    using SchemaHook = std::function<void(QSqlDatabase &db, const QString &root)>;

    static QString notInitializedMessage()
    {
        return QStringLiteral("Archive database not initialized. Call initialize() first.");
    }

    ArchiveDatabase();
    ~ArchiveDatabase();
    ArchiveDatabase(const ArchiveDatabase &) = delete;
    ArchiveDatabase &operator=(const ArchiveDatabase &) = delete;

    // This thread's instance, made at first use.
    static ArchiveDatabase &instance();

    // Checks once that the SQLite driver is there; throws ArchiveError otherwise.
    static void ensureDriver();

    // Process-wide; hooks run in registration order. Returns an id for unregistering.
    static int registerSchemaHook(SchemaHook hook);
    static void unregisterSchemaHook(int id);

    // Opens the root's index, or keeps it open when it is open on the same text.
    QSqlDatabase &initialize(const QString &root);
    void close();
    bool isOpen() const { return m_open; }
    QString root() const { return m_root; }

    // The open connection, or ArchiveError(State) with notInitializedMessage().
    QSqlDatabase &require();

    // nullopt when the key has no row (or a NULL value).
    std::optional<QString> getMeta(const QString &key);
    void setMeta(const QString &key, const QString &value);

    UidGenerator &uids() { return m_uids; }

    static void createSchema(QSqlDatabase &db);
    static void createDeliverySchema(QSqlDatabase &db);

private:
    void openConnection(const QString &root);
    void dropConnection();

    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_root;
    bool m_open = false;
    UidGenerator m_uids;
};

// Statement helpers that turn SQLite errors into ArchiveError(Database).
namespace ArchiveSql {
QSqlQuery prepare(QSqlDatabase &db, const QString &sql);
void exec(QSqlQuery &query);
void exec(QSqlDatabase &db, const QString &sql);
} // namespace ArchiveSql

} // namespace velunor
