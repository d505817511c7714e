#include "core_archive/archive_sql.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/public.h"
#include "core_archive/archive_error.h"

namespace velunor::ArchiveSql {

namespace {

[[noreturn]] void throwDb(const QSqlError &error) { throw ArchiveError::database(error); }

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

constexpr int kBusy = 5; // SQLite's SQLITE_BUSY
// A whole index read in this process (quick checks): writers wait for it to end.
std::atomic<int> g_longReads{0};
constexpr int kLockWaitWhileLongReadMs = 30 * 60 * 1000;

const char *const kDepthProperty = "velunor_transaction_depth";

int depth(const QSqlDatabase &db) { return db.driver() ? db.driver()->property(kDepthProperty).toInt() : 0; }

void addDepth(const QSqlDatabase &db, int step)
{
    if (db.driver())
        db.driver()->setProperty(kDepthProperty, depth(db) + step);
}

void setBusyTimeout(QSqlDatabase &db, int ms) { exec(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(ms)); }

// Whether SQLite refused a BEGIN because a transaction begun by plain SQL, not
// by the guards, is open (bulk fixtures do so): the guard then nests in it.
bool alreadyInside(const QSqlError &error)
{
    return error.databaseText().contains(QStringLiteral("within a transaction"));
}

// BEGIN IMMEDIATE, waiting for another writer's lock; false when already inside
// a transaction. SQLite's own busy wait sleeps up to 100 ms between tries, so a
// writer that commits in a loop takes the lock again each time before the
// waiting one looks: the waiter starves. Short sleeps with jitter catch the
// gaps between commits.
bool beginImmediate(QSqlDatabase &db)
{
    setBusyTimeout(db, 0);
    const auto restore = qScopeGuard([&db] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(lockWaitMs()));
    });
    const auto firstTry = std::chrono::steady_clock::now();
    for (;;) {
        QSqlQuery begin(db);
        if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return true;
        const QSqlError error = begin.lastError();
        if (alreadyInside(error))
            return false;
        if ((error.nativeErrorCode().toInt() & 0xff) != kBusy
            || std::chrono::steady_clock::now() - firstTry >= std::chrono::milliseconds(lockWaitMs()))
            throwDb(error);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + QRandomGenerator::global()->bounded(1800)));
    }
}

} // namespace

int lockWaitMs() { return g_longReads.load() > 0 ? kLockWaitWhileLongReadMs : kLockWaitMs; }

LongRead::LongRead() { ++g_longReads; }

LongRead::~LongRead() { --g_longReads; }

std::optional<QString> sqliteVersionMismatch(const QString &running, const QString &built)
{
    if (running == built)
        return std::nullopt;
    return QStringLiteral(
               "این برنامه برای SQLite نسخه %1 ساخته شده است، ولی SQLite نسخه %2 در دسترس است؛"
               " فهرست‌های بایگانی باز نمی‌شوند. برنامه را دوباره نصب کنید.")
        .arg(leftToRight(built), leftToRight(running.isEmpty() ? QStringLiteral("?") : running));
}

QString builtSqliteVersion() { return QStringLiteral(VELUNOR_SQLITE_VERSION); }

QString runningSqliteVersion(QSqlDatabase &db)
{
    QSqlQuery version = run(db, QStringLiteral("SELECT sqlite_version()"));
    return version.next() ? version.value(0).toString() : QString();
}

bool insideTransaction(const QSqlDatabase &db) { return depth(db) > 0; }

ReadTransaction::ReadTransaction(QSqlDatabase &db)
    : m_db(db)
{
    if (insideTransaction(db))
        return;
    QSqlQuery begin(m_db);
    if (!begin.exec(QStringLiteral("BEGIN"))) {
        if (alreadyInside(begin.lastError()))
            return;
        throwDb(begin.lastError());
    }
    m_began = true;
    addDepth(m_db, 1);
}

ReadTransaction::~ReadTransaction()
{
    if (!m_began)
        return;
    addDepth(m_db, -1);
    QSqlQuery end(m_db);
    if (!end.exec(QStringLiteral("COMMIT")))
        end.exec(QStringLiteral("ROLLBACK"));
}

namespace {

const QString kSavepoint = QStringLiteral("velunor_nested");

} // namespace

Transaction::Transaction(QSqlDatabase &db)
    : m_db(db)
    , m_nested(insideTransaction(db) || !beginImmediate(db))
{
    // Inside another write transaction a savepoint nests in it: the outer one holds the lock.
    if (m_nested)
        exec(m_db, QStringLiteral("SAVEPOINT ") + kSavepoint);
    // The commit waits for readers as long as a writer waits for the lock.
    m_longWait = !m_nested && lockWaitMs() != kLockWaitMs;
    addDepth(m_db, 1);
}

void Transaction::end()
{
    m_done = true;
    addDepth(m_db, -1);
    if (m_longWait) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kLockWaitMs));
    }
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
    end();
}

void Transaction::commit()
{
    QSqlQuery commit(m_db);
    if (!commit.exec(m_nested ? QStringLiteral("RELEASE ") + kSavepoint : QStringLiteral("COMMIT"))) {
        const QSqlError error = commit.lastError();
        QSqlQuery rollback(m_db);
        if (m_nested) {
            rollback.exec(QStringLiteral("ROLLBACK TO ") + kSavepoint);
            rollback.exec(QStringLiteral("RELEASE ") + kSavepoint);
        } else {
            rollback.exec(QStringLiteral("ROLLBACK"));
        }
        end();
        throwDb(error);
    }
    end();
}

} // namespace velunor::ArchiveSql
