#pragma once

#include <functional>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The one way both stores (the archive's records and the letters) talk to
// SQLite: prepared statements with bound values, errors turned into
// ArchiveError(Database), and write transactions through Transaction.
struct sqlite3;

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
