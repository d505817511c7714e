#pragma once

#include <functional>
#include <optional>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The one way both stores (the archive's records and the letters) talk to
// SQLite: prepared statements with bound values, errors turned into
// ArchiveError(Database), and write transactions through Transaction. The
// program reaches SQLite only through Qt's driver: one copy of SQLite, the
// driver's, on every platform.

namespace velunor::ArchiveSql {

// How long a connection waits for another's lock (the task worker beside the
// window, another workstation on a shared folder) before it gives up; while a
// LongRead runs in this process, as long as it takes.
constexpr int kLockWaitMs = 10000;
int lockWaitMs();

// A read of a whole index (a quick check) in this process: its read lock holds
// off every commit until it ends, so this process's writers wait for it rather
// than give up after their usual wait.
class LongRead {
public:
    LongRead();
    ~LongRead();
    LongRead(const LongRead &) = delete;
    LongRead &operator=(const LongRead &) = delete;
};

// Why the archive cannot open on this SQLite: the driver runs `running`, the
// program was built for `built`. Nothing when they are the same.
std::optional<QString> sqliteVersionMismatch(const QString &running, const QString &built);
// The SQLite the program was built for (the one Qt's driver carries or links).
QString builtSqliteVersion();
// The SQLite the connection's driver runs.
QString runningSqliteVersion(QSqlDatabase &db);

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

// `uid`, or the next one `next` makes while another row of `table` (a fixed table
// name, never input) has it: two processes of one device can make the same uid in
// the same millisecond, and a new row must never take another record's place.
// `except` narrows "another row" (e.g. "file_name <> ?" with its bound values).
// Call inside the write transaction that inserts the row.
QString unusedUid(QSqlDatabase &db, const QString &table, QString uid, const std::function<QString()> &next,
                  const QString &except = QString(), const QVariantList &exceptBinds = {});

// Whether a ReadTransaction or Transaction of this connection is open (the
// guards count their nesting on the connection).
bool insideTransaction(const QSqlDatabase &db);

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
    QSqlDatabase &m_db;
    bool m_began = false;
};

// A write transaction: BEGIN IMMEDIATE on construction, so the write lock is
// taken at once (waiting up to lockWaitMs() for another writer) instead of
// failing later with "database is locked"; ROLLBACK unless commit() was
// reached. Inside another transaction it is a savepoint of that one.
class Transaction {
public:
    explicit Transaction(QSqlDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    void end();

    QSqlDatabase &m_db;
    bool m_nested = false;
    bool m_done = false;
    bool m_longWait = false;
};

} // namespace velunor::ArchiveSql
