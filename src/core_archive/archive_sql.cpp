#include "core_archive/archive_sql.h"

#include <algorithm>

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include "core_archive/archive_error.h"
#include "platform/vector_state.h"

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

StatementCache::~StatementCache() { clear(); }

void StatementCache::clear()
{
    for (const Entry &entry : m_free)
        sqlite3_finalize(entry.stmt);
    m_free.clear();
    m_counts.clear();
    m_db = nullptr;
}

sqlite3_stmt *StatementCache::take(sqlite3 *db, const QByteArray &sql)
{
    if (db != m_db) {
        clear();
        m_db = db;
    }
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        if (it->sql == sql) {
            sqlite3_stmt *stmt = it->stmt;
            m_free.erase(it);
            return stmt;
        }
    }
    return nullptr;
}

void StatementCache::give(sqlite3 *db, const QByteArray &sql, sqlite3_stmt *stmt)
{
    // A page's few statements, and those of the other lists, fit.
    constexpr size_t kKept = 24;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (db != m_db) {
        sqlite3_finalize(stmt);
        return;
    }
    if (m_free.size() >= kKept) {
        sqlite3_finalize(m_free.front().stmt);
        m_free.erase(m_free.begin());
    }
    m_free.push_back({sql, stmt});
}

int bindValue(sqlite3_stmt *stmt, int at, const QVariant &value)
{
    switch (value.isNull() ? QMetaType::UnknownType : value.metaType().id()) {
    case QMetaType::UnknownType:
        return sqlite3_bind_null(stmt, at);
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return sqlite3_bind_int64(stmt, at, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, at, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(stmt, at, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(stmt, at, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    }
}

QVariant columnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                          sqlite3_column_bytes(stmt, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                                   sqlite3_column_bytes(stmt, column)));
    default:
        return QVariant();
    }
}

Rows::Rows(QSqlDatabase &db, const QString &sql, const QVariantList &binds, StatementCache *cache)
    : m_db(rawHandle(db))
    , m_cache(cache)
{
    if (!m_db)
        throwSqlite(nullptr, SQLITE_MISUSE);
    // A list may walk many rows through SQLite's string routines: they run at
    // full speed only with the wide registers' upper halves clear.
    VectorState::clearUpperHalves();
    m_sql = sql.toUtf8();
    if (m_cache)
        m_stmt = m_cache->take(m_db, m_sql);
    if (!m_stmt) {
        const unsigned flags = m_cache ? SQLITE_PREPARE_PERSISTENT : 0;
        if (const int rc = sqlite3_prepare_v3(m_db, m_sql.constData(), int(m_sql.size()), flags, &m_stmt, nullptr);
            rc != SQLITE_OK)
            throwSqlite(m_db, rc);
    }
    int at = 0;
    for (const QVariant &value : binds) {
        ++at;
        const int rc = bindValue(m_stmt, at, value);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_finalize(m_stmt);
            throwDb(QSqlError(QString(), message, QSqlError::StatementError, QString::number(rc)));
        }
    }
}

Rows::~Rows()
{
    if (m_cache)
        m_cache->give(m_db, m_sql, m_stmt);
    else
        sqlite3_finalize(m_stmt);
}

bool Rows::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        throwSqlite(m_db, rc);
    return false;
}

int Rows::column(QLatin1StringView name) const
{
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        if (name == QLatin1StringView(sqlite3_column_name(m_stmt, i)))
            return i;
    }
    return -1;
}

bool Rows::isNull(int column) const { return column < 0 || sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

qint64 Rows::integer(int column) const { return column < 0 ? 0 : sqlite3_column_int64(m_stmt, column); }

QString Rows::text(int column) const
{
    if (column < 0)
        return QString();
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

std::optional<IndexState> indexState(QSqlDatabase &db, StatementCache &cache)
{
    sqlite3 *raw = rawHandle(db);
    if (!raw || sqlite3_get_autocommit(raw) != 0)
        return std::nullopt;
    // Each pragma takes the read lock of the transaction first, so the versions
    // are those of the rows this transaction reads.
    auto pragma = [&](const QString &statement) {
        Rows q(db, statement, {}, &cache);
        return q.next() ? q.integer(0) : 0;
    };
    IndexState state;
    state.db = raw;
    state.dataVersion = pragma(QStringLiteral("PRAGMA main.data_version"));
    state.schemaVersion = pragma(QStringLiteral("PRAGMA main.schema_version"));
    state.changes = sqlite3_total_changes(raw);
    return state;
}

qint64 keptCount(QSqlDatabase &db, const QString &sql, const QVariantList &binds, StatementCache &cache)
{
    sqlite3 *raw = rawHandle(db);
    auto countNow = [&] {
        Rows q(db, sql, binds, &cache);
        return q.next() ? q.integer(0) : 0;
    };
    // Outside a transaction the pragmas below and the page would each take a read of their own.
    const std::optional<IndexState> state = indexState(db, cache);
    if (!state)
        return countNow();
    StatementCache::Count now;
    now.dataVersion = state->dataVersion;
    now.schemaVersion = state->schemaVersion;
    now.changes = state->changes;
    now.key = sql.toUtf8();
    for (const QVariant &value : binds)
        now.key += '\x1f' + QByteArray(value.typeName()) + ':' + value.toString().toUtf8();
    // The cache's statements and counts are those of one connection (take() clears them for another).
    auto &counts = cache.m_counts;
    if (cache.m_db == raw) {
        for (const StatementCache::Count &kept : counts) {
            if (kept.key == now.key && kept.dataVersion == now.dataVersion && kept.schemaVersion == now.schemaVersion
                && kept.changes == now.changes)
                return kept.count;
        }
    }
    now.count = countNow();
    counts.erase(std::remove_if(counts.begin(), counts.end(),
                                [&](const StatementCache::Count &kept) { return kept.key == now.key; }),
                 counts.end());
    constexpr size_t kKeptCounts = 8;
    if (counts.size() >= kKeptCounts)
        counts.erase(counts.begin());
    counts.push_back(now);
    return now.count;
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

QVariant Rows::value(int column) const { return column < 0 ? QVariant() : columnValue(m_stmt, column); }

QByteArrayView Rows::bytes(int column) const
{
    if (column < 0)
        return {};
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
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
