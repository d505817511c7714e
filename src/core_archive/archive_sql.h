#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The one way both stores (the archive's records and the letters) talk to
// SQLite: prepared statements with bound values, errors turned into
// ArchiveError(Database), and write transactions through Transaction.
struct sqlite3;
struct sqlite3_stmt;

namespace velunor::ArchiveSql {

// SQLite's own handle of a QSQLITE connection, or nullptr. The program's SQLite
// is started before the handle is given out: on Windows the driver carries its
// own copy of the same SQLite, and ours would otherwise meet the handle
// uninitialised.
sqlite3 *rawHandle(const QSqlDatabase &db);

QSqlQuery prepare(QSqlDatabase &db, const QString &sql);
void exec(QSqlQuery &query);
// Fixed SQL without values (schema, pragmas).
void exec(QSqlDatabase &db, const QString &sql);

// Prepares, binds in order and runs. A null QString binds as '' (the text
// columns are NOT NULL); SQL NULL is a null QVariant made on purpose, e.g.
// QVariant(QMetaType::fromType<QString>()).
QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});
// The first column of the first row as an integer; a NULL or no row counts as 0.
qint64 scalar(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});

// Prepared statements of one connection kept for the list queries, which send
// the same few statements at every page: a statement is reset after each use and
// taken again by the next Rows of the same SQL. clear() finalizes them all; the
// owner calls it before the connection closes (a statement left open keeps
// SQLite from closing it). Statements of another connection are never handed out:
// meeting one clears the cache first.
class StatementCache {
public:
    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;
    void clear();
    int size() const { return int(m_free.size()); }

private:
    friend class Rows;
    friend qint64 keptCount(QSqlDatabase &, const QString &, const QVariantList &, StatementCache &);
    sqlite3_stmt *take(sqlite3 *db, const QByteArray &sql);
    void give(sqlite3 *db, const QByteArray &sql, sqlite3_stmt *stmt);

    struct Entry {
        QByteArray sql;
        sqlite3_stmt *stmt = nullptr;
    };
    sqlite3 *m_db = nullptr;
    std::vector<Entry> m_free;
    // Counts read on this connection, with what the index was when they were read.
    struct Count {
        QByteArray key; // the statement and its values
        qint64 dataVersion = 0; // PRAGMA data_version: moved by another connection's commit
        qint64 schemaVersion = 0; // moved by any change of the schema
        qint64 changes = 0; // rows this connection has written since it opened
        qint64 count = 0;
    };
    std::vector<Count> m_counts;
};

// The first column of "SELECT COUNT(*) ..." with its values, as run through the
// cache, or the value it gave before on this connection while the index is
// still as it was then: no other connection has committed to it since, this one
// has written no row (any table) and the schema is the same. A list's count of
// every row walks the whole of its smallest index (some 200 pages on 100,000
// rows), the page itself 20 rows. Inside a read transaction only; outside one it
// always counts.
qint64 keptCount(QSqlDatabase &db, const QString &sql, const QVariantList &binds, StatementCache &cache);

// What the index is as this connection's read transaction sees it: values read
// under one state may be used again under an equal one (keptCount's rule).
struct IndexState {
    const sqlite3 *db = nullptr;
    qint64 dataVersion = 0;
    qint64 schemaVersion = 0;
    qint64 changes = 0;
    bool operator==(const IndexState &) const = default;
};
// Nothing outside a read transaction (each statement would read a state of its own).
std::optional<IndexState> indexState(QSqlDatabase &db, StatementCache &cache);

// Binds `value` at position `at` of a statement as Rows does: NULL, an integer,
// a real, a blob for a QByteArray, any other value as text. SQLite's result code.
int bindValue(sqlite3_stmt *stmt, int at, const QVariant &value);
// A field with its own storage class: NULL, integer, real, text or blob (QByteArray).
QVariant columnValue(sqlite3_stmt *stmt, int column);

// The rows of one statement read straight from SQLite, for lists of many rows:
// the driver makes a QVariant of every field of every row, this reads only the
// fields asked for, by position. Binds and errors as run(); a null QString binds as ''.
class Rows {
public:
    // With a cache, the statement comes from it and goes back to it.
    Rows(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {}, StatementCache *cache = nullptr);
    ~Rows();
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;

    bool next(); // true for a row, false at the end
    int column(QLatin1StringView name) const; // the position of a result column, -1 when there is none
    bool isNull(int column) const; // a position of -1 reads as NULL
    qint64 integer(int column) const;
    QString text(int column) const;
    QByteArrayView bytes(int column) const; // the UTF-8 text, valid until the next step
    // The field with its own storage class: NULL, integer, real, text or blob (QByteArray).
    QVariant value(int column) const;

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    StatementCache *m_cache = nullptr;
    QByteArray m_sql;
};

// `uid`, or the next one `next` makes while another row of `table` (a fixed table
// name, never input) has it: two processes of one device can make the same uid in
// the same millisecond, and a new row must never take another record's place.
// `except` narrows "another row" (e.g. "file_name <> ?" with its bound values).
// Call inside the write transaction that inserts the row.
QString unusedUid(QSqlDatabase &db, const QString &table, QString uid, const std::function<QString()> &next,
                  const QString &except = QString(), const QVariantList &exceptBinds = {});

// A read transaction, so that several statements (a count and its page) see the
// same rows: BEGIN on construction, COMMIT at the end. Inside another
// transaction it does nothing (that one already holds the read).
class ReadTransaction {
public:
    explicit ReadTransaction(QSqlDatabase &db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    sqlite3 *m_db = nullptr;
};

// A write transaction: BEGIN IMMEDIATE on construction, so the write lock is
// taken at once and SQLite's busy time-out applies instead of failing later
// with "database is locked"; ROLLBACK unless commit() was reached. Inside another
// transaction it is a savepoint of that one.
class Transaction {
public:
    explicit Transaction(QSqlDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    QSqlDatabase &m_db;
    bool m_nested = false;
    bool m_done = false;
};

} // namespace velunor::ArchiveSql
