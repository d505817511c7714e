/*
 * Opens and keeps one SQLite connection to an archive's index, makes its schemas and meta rows,
 * and checks or replaces a damaged index. `initialize` first creates the root and its hidden
 * system folder. It then opens the connection through `openConnection`, which can fall back to a
 * read-only open and stamps the user version, and fills the delivery schema and the device and
 * archive ids in `meta`. Only after that does it mark the instance open and attach the letters
 * schema and the search index. `dropConnection` is the one teardown path, shared by `close`, the
 * destructor and every failure inside opening. `quickCheck` uses a short-lived connection of its
 * own under a separate name, so it runs on any thread while the main connection keeps serving.
 */
#include "core_archive/archive_database.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

#include <atomic>
#include <vector>

#include "core/public.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/archive_sql.h"
#include "platform/file_operations.h"
#include "platform/file_system.h"

namespace velunor {

namespace {

constexpr int kUserVersion = 2;

// Shared by every instance and every quick check so each Qt connection name is unique across
// threads; the pre-increment makes the first name end in 1.
std::atomic<int> g_connectionSerial{0};

// Set through setQuickCheckHookForTesting; while set, checkIndex wraps the check in an explicit
// transaction so the hook runs with the read lock held.
std::function<void()> g_quickCheckHook; // tests

// Read by openConnection on each open: when true the connection is opened read-only from the start
// instead of only as a fallback.
std::atomic<bool> g_readOnlyForTesting{false};

[[noreturn]] void throwDb(const QSqlError &error) { throw ArchiveError::database(error); }

// An empty stored string comes back as a value, not nullopt, which is why initialize also tests
// device_id for emptiness.
std::optional<QString> readMeta(QSqlDatabase &db, const QString &key)
{
    QSqlQuery q = ArchiveSql::prepare(db, QStringLiteral("SELECT value FROM meta WHERE key = ? LIMIT 1"));
    q.addBindValue(key);
    ArchiveSql::exec(q);
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.value(0).toString();
}

// INSERT OR REPLACE on the meta primary key, so writing an existing key overwrites its value
// instead of failing.
void writeMeta(QSqlDatabase &db, const QString &key, const QString &value)
{
    QSqlQuery q = ArchiveSql::prepare(db, QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    ArchiveSql::exec(q);
}

// What PRAGMA quick_check found when the index is damaged. Locked too long, a
// journal only a writer may roll back, a read that failed: not judged.
std::optional<QString> checkIndex(QSqlDatabase &db)
{
    // Masking with 0xff reduces an extended SQLite result code to its primary code, so extended
    // variants of the two codes are judged as damage too.
    const auto damaged = [](const QSqlError &error) {
        const int code = error.nativeErrorCode().toInt() & 0xff;
        return code == 11 || code == 26; // SQLITE_CORRUPT, SQLITE_NOTADB
    };
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // BEGIN plus a schema read takes the read lock before the hook runs; a failure there is judged
    // by the same damage test as the check itself.
    if (g_quickCheckHook) {
        // The hook runs while this connection holds its read lock on the index.
        if (!q.exec(QStringLiteral("BEGIN")) || !q.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema")))
            return damaged(q.lastError()) ? std::optional(q.lastError().databaseText()) : std::nullopt;
        g_quickCheckHook();
    }
    QStringList found;
    if (q.exec(QStringLiteral("PRAGMA quick_check"))) {
        while (q.next())
            found << q.value(0).toString();
    }
    // Taken before finish() and the COMMIT, either of which would replace the query's last error.
    const QSqlError error = q.lastError();
    q.finish();
    if (g_quickCheckHook)
        q.exec(QStringLiteral("COMMIT"));
    if (error.isValid())
        return damaged(error) ? std::optional(error.databaseText()) : std::nullopt;
    // Only a single "ok" row, or no rows at all, counts as whole; any other set of rows is
    // returned joined one per line.
    if (found == QStringList{QStringLiteral("ok")} || found.isEmpty())
        return std::nullopt;
    return found.join(u'\n');
}

// A brand-new empty file also reports 0, which sends it down the createSchema path in
// openConnection.
int userVersion(QSqlDatabase &db)
{
    QSqlQuery q = ArchiveSql::prepare(db, QStringLiteral("PRAGMA user_version"));
    ArchiveSql::exec(q);
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace

// The serial gives this instance a connection name no other instance uses, so objects on different
// threads never share a Qt connection.
ArchiveDatabase::ArchiveDatabase()
    : m_connectionName(QStringLiteral("velunor_archive_%1").arg(++g_connectionSerial))
    , m_search(std::make_unique<ArchiveSearchIndex>())
{
}

ArchiveDatabase::~ArchiveDatabase() { dropConnection(); }

void ArchiveDatabase::ensureDriver()
{
    // Static local: the driver lookup happens once per process, and each later call only rethrows
    // when it was missing.
    static const bool available = QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
    if (!available)
        throw ArchiveError(ArchiveError::Kind::Database, QStringLiteral("درایور SQLite در دسترس نیست"));
}

QSqlDatabase &ArchiveDatabase::initialize(const QString &root, const QString &builtSqlite)
{
    ensureDriver();
    // Same root text keeps the open connection; a different text, even one naming the same folder,
    // closes it and opens again.
    if (m_open && m_root == root)
        return m_db;
    close();

    const QString systemDir = ArchivePaths::systemDir(root);
    if (!QDir().mkpath(root) || !QDir().mkpath(systemDir))
        throw ArchiveError(ArchiveError::Kind::File,
                           QStringLiteral("ساخت پوشه بایگانی ممکن نشد: %1").arg(leftToRight(root)));
    FileSystem::hideFolder(systemDir);

    openConnection(root, builtSqlite);
    // The instance counts as open only once schema and meta are in place; a
    // failure here closes the connection so the next call starts over.
    try {
        // createSchema already ran this for a new index; running it at every opening is what gives
        // older indexes the deliveries table and its time_hm column, and repeating it is harmless
        // because each step is IF NOT EXISTS or column-checked.
        createDeliverySchema(m_db);
        prepareRecordQueries(m_db);

        // A missing or empty device_id gets a fresh one that is stored, so later openings reuse
        // the same id for the uid generator.
        std::optional<QString> deviceId = readMeta(m_db, QStringLiteral("device_id"));
        if (!deviceId || deviceId->isEmpty()) {
            deviceId = ArchiveIds::generateDeviceId();
            writeMeta(m_db, QStringLiteral("device_id"), *deviceId);
        }
        m_uids.setDeviceId(*deviceId);

        // archive_uid and v21_bug_fix are written together only when archive_uid has no row; an
        // existing archive keeps both untouched.
        if (!readMeta(m_db, QStringLiteral("archive_uid"))) {
            writeMeta(m_db, QStringLiteral("archive_uid"), m_uids.newUid());
            writeMeta(m_db, QStringLiteral("v21_bug_fix"), QStringLiteral("true"));
        }
        // An opening writes only what is missing or changed, so a read-only archive opens.
        if (readMeta(m_db, QStringLiteral("schema_version")) != QString::number(kUserVersion))
            writeMeta(m_db, QStringLiteral("schema_version"), QString::number(kUserVersion));
    } catch (...) {
        // Any failure after the connection opened removes it, leaving m_open false so the next
        // initialize starts from scratch.
        dropConnection();
        throw;
    }
    // Set only once everything above succeeded; require() relies on m_open to refuse a
    // half-prepared index.
    m_root = root;
    m_open = true;

    // The letters schema follows the records': an index whose letters tables
    // cannot be made still serves the records (the letters answer that they fail).
    try {
        // A failing letters schema is logged and swallowed, so the records stay usable while only
        // the letter operations fail.
        LetterStore::ensureSchema(m_db, root);
    } catch (const std::exception &e) {
        qWarning().noquote() << "archive letters schema failed:" << QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << "archive letters schema failed";
    }
    // Once every table is in place.
    m_search->open(m_db, root);
    return m_db;
}

std::optional<QString> ArchiveDatabase::quickCheck(const QString &root)
{
    // With no index file there is nothing to check; returning here also avoids opening a
    // connection on a path that does not exist.
    const QString path = ArchivePaths::dbPath(root);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const ArchiveSql::LongRead longRead;
    const QString name = QStringLiteral("velunor_quick_check_%1").arg(++g_connectionSerial);
    std::optional<QString> damage;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(ArchiveSql::kLockWaitMs));
        // A file that will not open yields nullopt, meaning "not checked", never damage.
        if (db.open())
            damage = checkIndex(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return damage;
}

void ArchiveDatabase::setQuickCheckHookForTesting(std::function<void()> hook) { g_quickCheckHook = std::move(hook); }

bool ArchiveDatabase::replaceDamagedIndex(const QString &root, const std::optional<QString> &found)
{
    // A finding from quickCheck marks the index damaged outright. Without one, opening it decides:
    // only an ArchiveError carrying DamagedText counts as damage, and every other error
    // propagates.
    bool damaged = found.has_value();
    if (found) {
        qWarning().noquote() << "archive index: quick_check found" << *found;
    } else {
        try {
            initialize(root);
        } catch (const ArchiveError &error) {
            if (error.message() != ArchiveError::DamagedText)
                throw;
            damaged = true;
        }
    }
    // The index opened normally and is left open for the caller.
    if (!damaged)
        return false;
    // The connection is closed before the rename so the file is no longer held by this process.
    close();
    const QString index = ArchivePaths::dbPath(root);
    // Millisecond-resolution local time, so two replacements within one second still get distinct
    // aside names.
    const QString aside = index + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString reason;
    // When the damaged file cannot be moved, the caller gets the same DamagedText message, and the
    // index stays where it was.
    if (!FileOperations::current()->rename(index, aside, &reason))
        throw ArchiveError(ArchiveError::Kind::File, ArchiveError::DamagedText);
    // A journal left beside it belongs to the damaged file, not to the new one.
    const QString journal = index + QStringLiteral("-journal");
    if (QFileInfo::exists(journal))
        FileOperations::current()->rename(journal, aside + QStringLiteral("-journal"), &reason);
    qWarning().noquote() << "archive index: damaged index kept as" << aside << "and a fresh one started";
    // The old file is gone, so this opening creates a fresh empty index; any error here propagates
    // to the caller.
    initialize(root);
    return true;
}

void ArchiveDatabase::setReadOnlyForTesting(bool readOnly) { g_readOnlyForTesting = readOnly; }

void ArchiveDatabase::openConnection(const QString &root, const QString &builtSqlite)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(ArchivePaths::dbPath(root));
    const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(ArchiveSql::kLockWaitMs);
    const QString readOnly = QStringLiteral("QSQLITE_OPEN_READONLY;") + busy;
    m_db.setConnectOptions(g_readOnlyForTesting ? readOnly : busy);
    bool opened = m_db.open();
    // Only an existing file is retried read-only, since a read-only open cannot create a missing
    // index.
    if (!opened && QFileInfo::exists(ArchivePaths::dbPath(root))) {
        // An index that cannot be opened for writing still opens for reading: the
        // lists work, and each write answers that the archive is read-only.
        m_db.close();
        m_db.setConnectOptions(readOnly);
        opened = m_db.open();
    }
    if (!opened) {
        // Copied before dropConnection removes the connection the error belongs to.
        const QSqlError error = m_db.lastError();
        dropConnection();
        throwDb(error);
    }
    try {
        // Nothing is read or written through another SQLite than the program was built for.
        if (const auto mismatch = ArchiveSql::sqliteVersionMismatch(ArchiveSql::runningSqliteVersion(m_db),
                                                                    builtSqlite))
            throw ArchiveError(ArchiveError::Kind::Database, *mismatch);
        // SQLite keeps foreign keys off per connection unless asked, and people rows rely on ON
        // DELETE CASCADE from documents.
        ArchiveSql::exec(m_db, QStringLiteral("PRAGMA foreign_keys = ON"));
        const int version = userVersion(m_db);
        // A later version's index is taken as it is (no tables made) and marked as ours;
        // one opened only for reading is left as it is.
        if (version < kUserVersion) {
            // The version is stamped only after every table exists, so a failure in between leaves
            // the old version and the next opening runs the schema again.
            createSchema(m_db);
            ArchiveSql::exec(m_db, QStringLiteral("PRAGMA user_version = %1").arg(kUserVersion));
        } else if (version > kUserVersion && !m_db.connectOptions().contains(QStringLiteral("READONLY"))) {
            ArchiveSql::exec(m_db, QStringLiteral("PRAGMA user_version = %1").arg(kUserVersion));
        }
    } catch (...) {
        dropConnection();
        throw;
    }
}

void ArchiveDatabase::dropConnection()
{
    // The search index is detached first, while m_db is still the connection it was attached to.
    m_search->close(m_db);
    m_open = false;
    m_root.clear();
    // When no connection was ever added under this name, nothing more is done, so a second close
    // after the first does no further work.
    if (!m_db.isValid() && !QSqlDatabase::contains(m_connectionName))
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void ArchiveDatabase::close() { dropConnection(); }

QSqlDatabase &ArchiveDatabase::require()
{
    // Also refuses a connection Qt reports closed, even when m_open is still set.
    if (!m_open || !m_db.isOpen())
        throw ArchiveError(ArchiveError::Kind::State, notInitializedMessage());
    return m_db;
}

std::optional<QString> ArchiveDatabase::getMeta(const QString &key) { return readMeta(require(), key); }

void ArchiveDatabase::setMeta(const QString &key, const QString &value) { writeMeta(require(), key, value); }

void ArchiveDatabase::createSchema(QSqlDatabase &db)
{
    // Every statement is IF NOT EXISTS, so on an index that already has some tables this list only
    // adds what is missing.
    static const char *const statements[] = {
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE IF NOT EXISTS pdfs ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " uid TEXT UNIQUE,"
        " file_name TEXT UNIQUE NOT NULL,"
        " rel_path TEXT NOT NULL,"
        " jy INTEGER NOT NULL DEFAULT 0, jm INTEGER NOT NULL DEFAULT 0,"
        " jd INTEGER NOT NULL DEFAULT 0, jym INTEGER NOT NULL DEFAULT 0,"
        " time_hm TEXT,"
        " date_source TEXT NOT NULL DEFAULT 'fallback',"
        " added_at TEXT NOT NULL,"
        " updated_at TEXT NOT NULL,"
        " file_size INTEGER NOT NULL DEFAULT 0,"
        " source TEXT NOT NULL DEFAULT 'unknown')",
        "CREATE TABLE IF NOT EXISTS documents ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " uid TEXT UNIQUE,"
        " doc_id TEXT NOT NULL,"
        " doc_type TEXT,"
        " rel_dir TEXT NOT NULL DEFAULT '',"
        " jy INTEGER NOT NULL DEFAULT 0, jm INTEGER NOT NULL DEFAULT 0,"
        " jd INTEGER NOT NULL DEFAULT 0, jym INTEGER NOT NULL DEFAULT 0,"
        " date_source TEXT NOT NULL DEFAULT 'fallback',"
        " created_at TEXT NOT NULL,"
        " updated_at TEXT NOT NULL,"
        " source TEXT NOT NULL DEFAULT 'manual')",
        "CREATE TABLE IF NOT EXISTS people ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " uid TEXT UNIQUE,"
        " document_id INTEGER NOT NULL,"
        " full_name TEXT NOT NULL,"
        " national_id TEXT,"
        " recorded INTEGER NOT NULL DEFAULT 0,"
        " video_file_name TEXT,"
        " recorded_at TEXT,"
        " created_at TEXT,"
        " updated_at TEXT,"
        " FOREIGN KEY (document_id) REFERENCES documents (id) ON DELETE CASCADE)",
        "CREATE TABLE IF NOT EXISTS folder_state ("
        " rel_folder TEXT PRIMARY KEY,"
        " mtime INTEGER NOT NULL DEFAULT 0,"
        " file_count INTEGER NOT NULL DEFAULT 0,"
        " total_size INTEGER NOT NULL DEFAULT 0,"
        " checked_at TEXT)",
        "CREATE INDEX IF NOT EXISTS idx_pdfs_jym ON pdfs(jym)",
        "CREATE INDEX IF NOT EXISTS idx_pdfs_file_name ON pdfs(file_name)",
        "CREATE INDEX IF NOT EXISTS idx_docs_jym ON documents(jym)",
        "CREATE INDEX IF NOT EXISTS idx_docs_doc_id ON documents(doc_id)",
        "CREATE INDEX IF NOT EXISTS idx_people_document_id ON people(document_id)",
    };
    // Each statement is plain ASCII, so a Latin-1 conversion keeps it intact.
    for (const char *sql : statements)
        ArchiveSql::exec(db, QString::fromLatin1(sql));
    createDeliverySchema(db);
}

void ArchiveDatabase::createDeliverySchema(QSqlDatabase &db)
{
    ArchiveSql::exec(db,
                     QStringLiteral("CREATE TABLE IF NOT EXISTS deliveries ("
                                    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                    " uid TEXT UNIQUE,"
                                    " full_name TEXT NOT NULL,"
                                    " doc_number TEXT NOT NULL DEFAULT '',"
                                    " rel_dir TEXT NOT NULL DEFAULT '',"
                                    " jy INTEGER NOT NULL DEFAULT 0, jm INTEGER NOT NULL DEFAULT 0,"
                                    " jd INTEGER NOT NULL DEFAULT 0, jym INTEGER NOT NULL DEFAULT 0,"
                                    " time_hm TEXT,"
                                    " fingerprint_file TEXT,"
                                    " pdf_file TEXT,"
                                    " fingerprint_sha256 TEXT,"
                                    " pdf_sha256 TEXT,"
                                    " created_at TEXT NOT NULL,"
                                    " updated_at TEXT NOT NULL)"));

    // Column 1 of a table_info row is the column name.
    QSqlQuery columns = ArchiveSql::prepare(db, QStringLiteral("PRAGMA table_info(deliveries)"));
    ArchiveSql::exec(columns);
    bool hasTimeHm = false;
    while (columns.next()) {
        if (columns.value(1).toString() == QStringLiteral("time_hm"))
            hasTimeHm = true;
    }
    columns.finish();
    // The column is added only when absent, since SQLite has no ADD COLUMN IF NOT EXISTS.
    if (!hasTimeHm)
        ArchiveSql::exec(db, QStringLiteral("ALTER TABLE deliveries ADD COLUMN time_hm TEXT"));

    ArchiveSql::exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_deliveries_jym ON deliveries(jym)"));
    ArchiveSql::exec(db,
                     QStringLiteral("CREATE INDEX IF NOT EXISTS idx_deliveries_doc_number ON deliveries(doc_number)"));
    ArchiveSql::exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_deliveries_rel_dir ON deliveries(rel_dir)"));
}

} // namespace velunor
