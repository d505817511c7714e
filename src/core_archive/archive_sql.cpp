#include "core_archive/archive_sql.h"

#include <QDebug>
#include <QSqlError>

#include "core_archive/archive_error.h"

namespace velunor::ArchiveSql {

namespace {

[[noreturn]] void throwDb(const QSqlError &error)
{
    throw ArchiveError(ArchiveError::Kind::Database, error.text());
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

Transaction::Transaction(QSqlDatabase &db)
    : m_db(db)
{
    exec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    QSqlQuery rollback(m_db);
    if (!rollback.exec(QStringLiteral("ROLLBACK")))
        qWarning().noquote() << "archive: rollback failed:" << rollback.lastError().text();
}

void Transaction::commit()
{
    QSqlQuery commit(m_db);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        const QSqlError error = commit.lastError();
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        m_done = true;
        throwDb(error);
    }
    m_done = true;
}

} // namespace velunor::ArchiveSql
