#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The one way both stores (the archive's records and the letters) talk to
// SQLite: prepared statements with bound values, errors turned into
// ArchiveError(Database), and write transactions through Transaction.
namespace velunor::ArchiveSql {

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

// A write transaction: BEGIN IMMEDIATE on construction, so the write lock is
// taken at once and SQLite's busy time-out applies instead of failing later
// with "database is locked"; ROLLBACK unless commit() was reached.
class Transaction {
public:
    explicit Transaction(QSqlDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    QSqlDatabase &m_db;
    bool m_done = false;
};

} // namespace velunor::ArchiveSql
