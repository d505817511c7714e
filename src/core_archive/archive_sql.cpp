#include "core_archive/archive_sql.h"

#include <algorithm>

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include "core_archive/archive_error.h"

namespace velunor::ArchiveSql {

namespace {

[[noreturn]] void throwDb(const QSqlError &error) { throw ArchiveError::database(error); }

[[noreturn]] void throwSqlite(sqlite3 *db, int rc)
{
    throwDb(QSqlError(QString(), db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no SQLite connection"),
                      QSqlError::StatementError, QString::number(rc)));
}

} // namespace

QSqlQuery prepare(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throwDb(q.lastError());
    return q;
}

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throwDb(query.lastError());
}

void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throwDb(q.lastError());
}

QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery query = prepare(db, sql);
    query.setForwardOnly(true);
    for (const QVariant &value : binds) {
        // The driver binds a null QString as NULL; only a variant made null on
        // purpose (QVariant(QMetaType)) stands for NULL here.
        if (!value.isNull() && value.metaType() == QMetaType::fromType<QString>() && value.toString().isNull())
            query.addBindValue(QStringLiteral(""));
        else
            query.addBindValue(value);
    }
    exec(query);
    return query;
}

qint64 scalar(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery query = run(db, sql, binds);
    if (!query.next())
        return 0;
    return query.value(0).toLongLong();
}

QString unusedUid(QSqlDatabase &db, const QString &table, QString uid, const std::function<QString()> &next,
                  const QString &except, const QVariantList &exceptBinds)
{
    const QString sql = QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" WHERE uid = ?")
        + (except.isEmpty() ? QString() : QStringLiteral(" AND ") + except) + QStringLiteral(" LIMIT 1");
    for (;;) {
        QSqlQuery taken = run(db, sql, QVariantList{uid} + exceptBinds);
        if (!taken.next())
            return uid;
        uid = next();
    }
}

sqlite3 *rawHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    static const int started = sqlite3_initialize();
    if (started != SQLITE_OK)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

ReadTransaction::ReadTransaction(QSqlDatabase &db)
{
    sqlite3 *raw = rawHandle(db);
    if (!raw || sqlite3_get_autocommit(raw) == 0)
        return;
    if (const int rc = sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        throwSqlite(raw, rc);
    m_db = raw;
}

ReadTransaction::~ReadTransaction()
{
    if (m_db && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

namespace {

// Whether the connection is inside a transaction already (SQLite's autocommit is off).
bool insideTransaction(QSqlDatabase &db)
{
    sqlite3 *raw = rawHandle(db);
    return raw && sqlite3_get_autocommit(raw) == 0;
}

const QString kSavepoint = QStringLiteral("velunor_nested");

} // namespace

Transaction::Transaction(QSqlDatabase &db)
    : m_db(db)
    , m_nested(insideTransaction(db))
{
    // Inside another write transaction a savepoint nests in it: the outer one holds the lock.
    exec(m_db, m_nested ? QStringLiteral("SAVEPOINT ") + kSavepoint : QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    QSqlQuery rollback(m_db);
    const bool ok = m_nested ? rollback.exec(QStringLiteral("ROLLBACK TO ") + kSavepoint)
            && rollback.exec(QStringLiteral("RELEASE ") + kSavepoint)
                             : rollback.exec(QStringLiteral("ROLLBACK"));
    if (!ok)
        qWarning().noquote() << "archive: rollback failed:" << rollback.lastError().text();
}

void Transaction::commit()
{
    QSqlQuery commit(m_db);
    if (!commit.exec(m_nested ? QStringLiteral("RELEASE ") + kSavepoint : QStringLiteral("COMMIT"))) {
        const QSqlError error = commit.lastError();
        m_done = true;
        QSqlQuery rollback(m_db);
        if (m_nested) {
            rollback.exec(QStringLiteral("ROLLBACK TO ") + kSavepoint);
            rollback.exec(QStringLiteral("RELEASE ") + kSavepoint);
        } else {
            rollback.exec(QStringLiteral("ROLLBACK"));
        }
        throwDb(error);
    }
    m_done = true;
}

} // namespace velunor::ArchiveSql
