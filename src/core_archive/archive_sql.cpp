#include "core_archive/archive_sql.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>

#include "core_archive/archive_error.h"

namespace velunor::ArchiveSql {

namespace {

[[noreturn]] void throwDb(const QSqlError &error)
{
    throw ArchiveError::database(error);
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

namespace {

// Open transactions per connection of this thread (connections never cross threads).
QHash<QString, int> &openDepths()
{
    thread_local QHash<QString, int> depths;
    return depths;
}

QString savepointName(int level)
{
    return QStringLiteral("velunor_sp%1").arg(level);
}

} // namespace

Transaction::Transaction(QSqlDatabase &db)
    : m_db(db)
{
    int &depth = openDepths()[m_db.connectionName()];
    // A store step called inside a larger write (a rebuild's month folder) joins it
    // through a savepoint instead of failing to begin a second transaction.
    if (depth == 0)
        exec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    else
        exec(m_db, QStringLiteral("SAVEPOINT ") + savepointName(depth));
    m_level = ++depth;
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    QSqlQuery rollback(m_db);
    const bool ok = m_level == 1
        ? rollback.exec(QStringLiteral("ROLLBACK"))
        : rollback.exec(QStringLiteral("ROLLBACK TO ") + savepointName(m_level - 1))
            && rollback.exec(QStringLiteral("RELEASE ") + savepointName(m_level - 1));
    if (!ok)
        qWarning().noquote() << "archive: rollback failed:" << rollback.lastError().text();
    leave();
}

void Transaction::commit()
{
    QSqlQuery commit(m_db);
    const QString sql = m_level == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + savepointName(m_level - 1);
    if (!commit.exec(sql)) {
        const QSqlError error = commit.lastError();
        if (m_level == 1)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        else
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK TO ") + savepointName(m_level - 1));
        m_done = true;
        leave();
        throwDb(error);
    }
    m_done = true;
    leave();
}

void Transaction::leave()
{
    int &depth = openDepths()[m_db.connectionName()];
    depth = m_level - 1;
}

} // namespace velunor::ArchiveSql
