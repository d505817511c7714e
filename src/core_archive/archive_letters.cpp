/*
 * Keeps the letters register in the archive's SQL index and mirrors it on disk: each letter has a
 * folder holding a meta.json, and side files such as contacts.json and letterhead.json live in the
 * letters folder. Each root-taking operation first calls open, which points the shared
 * ArchiveDatabase connection at that root; the tables come from ensureSchema. Register pages are
 * built by whereOf and letterPage, first against the derived search tables when they are current
 * and otherwise against the letters table. Deletions change rows and files in a fixed order, and
 * side-file writers are serialised across processes by SideFilesLock.
 */
#include "core_archive/archive_letters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "core/clock.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_letters_numbering.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/archive_sql.h"
#include "core_archive/atomic_file.h"
#include "core_archive/letter_text.h"
#include "platform/atomic_writer.h"

namespace velunor {

namespace {

// Key of the meta row that records which letters schema an index has; a missing or non-numeric
// value reads as version 0.
const QString LettersSchemaKey = QStringLiteral("letters_schema");
constexpr int LettersSchemaVersion = 1;
// How many index_letters_ safety copies backupDatabase leaves in the backups folder after adding a
// new one.
constexpr int KeptSafetyCopies = 5;

// Built once on first call. Every statement is IF NOT EXISTS, so running the whole list on an
// index that already has the tables changes nothing and only adds what is absent. letter_links
// keeps each pair once, with the smaller id in letter_a, which is why lookups elsewhere query both
// columns.
const QStringList &schemaStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS letters ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "uid TEXT NOT NULL UNIQUE, "
                       "kind TEXT NOT NULL, "
                       "number TEXT NOT NULL, "
                       "number_year INTEGER, "
                       "number_seq INTEGER, "
                       "jy INTEGER NOT NULL DEFAULT 0, "
                       "jm INTEGER NOT NULL DEFAULT 0, "
                       "jd INTEGER NOT NULL DEFAULT 0, "
                       "jym INTEGER NOT NULL DEFAULT 0, "
                       "time_hm TEXT NOT NULL, "
                       "party TEXT NOT NULL, "
                       "party_norm TEXT NOT NULL, "
                       "status TEXT NOT NULL, "
                       "subject TEXT NOT NULL DEFAULT '', "
                       "subject_norm TEXT NOT NULL DEFAULT '', "
                       "body TEXT NOT NULL DEFAULT '', "
                       "rel_dir TEXT NOT NULL DEFAULT '', "
                       "created_at TEXT NOT NULL, "
                       "updated_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS letter_attachments ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "uid TEXT NOT NULL UNIQUE, "
                       "letter_id INTEGER NOT NULL, "
                       "file_name TEXT NOT NULL, "
                       "original_name TEXT NOT NULL, "
                       "mime TEXT NOT NULL, "
                       "size INTEGER NOT NULL DEFAULT 0, "
                       "sha256 TEXT, "
                       "uploaded_at TEXT NOT NULL, "
                       "FOREIGN KEY (letter_id) REFERENCES letters (id) ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS letter_links ("
                       "letter_a INTEGER NOT NULL, "
                       "letter_b INTEGER NOT NULL, "
                       "created_at TEXT NOT NULL, "
                       "PRIMARY KEY (letter_a, letter_b), "
                       "CHECK (letter_a < letter_b), "
                       "FOREIGN KEY (letter_a) REFERENCES letters (id) ON DELETE CASCADE, "
                       "FOREIGN KEY (letter_b) REFERENCES letters (id) ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS letter_contacts ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "name TEXT NOT NULL, "
                       "name_norm TEXT NOT NULL UNIQUE, "
                       "created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letters_kind_number ON letters (kind, number)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letters_out_seq ON letters (kind, number_year, number_seq)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letters_jym ON letters (jym)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letters_party_norm ON letters (party_norm)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letter_attachments_letter ON letter_attachments (letter_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letter_links_b ON letter_links (letter_b)"),
    };
    return statements;
}

// Columns of a letter row as the record reader expects them, with both counts.
const QString LetterColumns = QStringLiteral(
    "l.*, "
    "(SELECT COUNT(*) FROM letter_attachments a WHERE a.letter_id = l.id) AS att_count, "
    "((SELECT COUNT(*) FROM letter_links k WHERE k.letter_a = l.id) + "
    "(SELECT COUNT(*) FROM letter_links k WHERE k.letter_b = l.id)) AS rel_count");

// Newest first by date and then time; id DESC breaks ties, so letters with equal date and time
// still keep a fixed order from one page to the next.
const QString RegisterOrder = QStringLiteral("l.jy DESC, l.jm DESC, l.jd DESC, l.time_hm DESC, l.id DESC");
QString inUseMessage()
{
    return QStringLiteral(
        "فایل‌های این نامه در حال استفاده است. برنامه‌هایی که پیوست‌ها را باز کرده‌اند ببندید و "
        "دوباره تلاش کنید.");
}

// Takes the message of the archive's own error types when the exception is one of them, and
// otherwise the standard what() text read as UTF-8.
QString failureText(const std::exception &e)
{
    if (const auto *archive = dynamic_cast<const ArchiveError *>(&e))
        return archive->message();
    if (const auto *letter = dynamic_cast<const LetterException *>(&e))
        return letter->message();
    return QString::fromUtf8(e.what());
}

// The side files are written by the program and by its worker (a sync, an
// import) alike, each through its one temporary name: a writer that found
// another's temporary would remove it mid-write. One writer at a time, across
// processes; a writer killed on the way leaves a lock that the next one takes over.
class SideFilesLock {
public:
    // The lock file lives in the root's system folder, which is created first; when mkpath fails,
    // tryLock is never tried and the lock reports unlocked.
    explicit SideFilesLock(const QString &root)
        : m_folder(ArchivePaths::systemDir(root))
        , m_lock(QDir(m_folder).filePath(QStringLiteral("letters-files.lock")))
    {
        // tryLock waits up to 10000 ms for another holder; a timeout leaves m_locked false and
        // callers return false without writing.
        m_locked = QDir().mkpath(m_folder) && m_lock.tryLock(10000);
    }
    bool isLocked() const { return m_locked; }

private:
    QString m_folder;
    // Held for the object's lifetime; QLockFile releases the lock when destroyed, so each writer
    // scopes a SideFilesLock around its write.
    QLockFile m_lock;
    bool m_locked = false;
};

// Runs `work` in one transaction; rolls back and rethrows on any failure.
template<typename Work>
void inTransaction(QSqlDatabase &db, Work work)
{
    // Commit is reached only when work returns normally; an exception skips it and leaves the
    // rollback to the Transaction object.
    ArchiveSql::Transaction transaction(db);
    work();
    transaction.commit();
}

// One filter for letterPage: the table to read, the condition text, and its bound values in the
// same order as the ? marks in sql.
struct WhereClause {
    QString from; // "letters l", or the derived order as "l"
    QString sql;
    QVariantList args;
    bool byIds = false; // the page's ids come from `from`, its rows from letters
};

// The search text's number form: the normalised text without spaces.
QString numberForm(const QString &text)
{
    // Example: a normalised search text of "12 34" becomes "1234", which is then compared with the
    // stored number exactly.
    QString number = text;
    number.remove(QLatin1Char(' '));
    return number;
}

// The register's filter. With `derived`, a letter number is looked up in the
// derived order, a text of three characters or more asked of the derived text
// table first, and a filter of the date range alone read from the derived order
// (`from` then names it as "l").
WhereClause whereOf(const LetterQuery &query, const QSet<qint64> &excludeIds, bool derived)
{
    QStringList parts;
    QVariantList args;
    const QString text = LetterText::norm(query.text);
    // True when the date range is the only filter left: no text, kind and status outside their
    // known values, no party and no exclusions.
    const bool rangeAlone = text.isEmpty() && query.kind != LetterKind::Out && query.kind != LetterKind::In
        && !isLetterStatus(query.status) && query.party.isEmpty() && excludeIds.isEmpty();
    WhereClause where;
    where.from = derived && rangeAlone ? QStringLiteral("letter_order l") : QStringLiteral("letters l");
    where.byIds = derived && rangeAlone;
    // The text matches either an exact letter number or a substring of the normalised party or
    // subject.
    if (!text.isEmpty()) {
        // The same LIKE pattern, escaped with the backslash, is bound once for party_norm and once
        // for subject_norm.
        const QString pattern = RecordSql::containsPattern(text);
        QString found = QStringLiteral("(l.party_norm LIKE ? ESCAPE '\\' OR l.subject_norm LIKE ? ESCAPE '\\')");
        QVariantList foundArgs{pattern, pattern};
        // With the derived tables, findFirst rewrites found and foundArgs so the derived text
        // table narrows the search first; the number is matched through letter_order and checked
        // again against letters, so both number arguments are bound.
        if (derived && ArchiveSearchIndex::serves(text)) {
            ArchiveSearchIndex::findFirst(QStringLiteral("letter_text"), QStringLiteral("l.id"), text, found,
                                          foundArgs);
            parts << QStringLiteral("((l.id IN (SELECT id FROM letter_order WHERE number = ?) AND l.number = ?) OR ")
                    + found + QLatin1Char(')');
            // The argument order follows the placeholders: the number twice, then whatever
            // findFirst left in foundArgs.
            args << numberForm(text) << numberForm(text) << foundArgs;
        } else {
            parts << QStringLiteral("(l.number = ? OR ") + found + QLatin1Char(')');
            args << numberForm(text) << foundArgs;
        }
    }
    // Any other kind value, such as an "all" choice, adds no condition.
    if (query.kind == LetterKind::Out || query.kind == LetterKind::In) {
        parts << QStringLiteral("l.kind = ?");
        args << query.kind;
    }
    if (isLetterStatus(query.status)) {
        parts << QStringLiteral("l.status = ?");
        args << query.status;
    }
    if (!query.party.isEmpty()) {
        parts << QStringLiteral("l.party_norm = ?");
        args << query.party;
    }
    if (query.range) {
        const JalaliRange &r = *query.range;
        // A letter's month and day are below 100 (they are written and imported
        // so), so its year lies between the range's: the derived order index,
        // which starts with the year, is read for those years only.
        if (where.byIds) {
            // On the derived order this binds the two years here, and below the month keys and
            // then the day keys that the dk column is compared with.
            parts << QStringLiteral("(l.jy BETWEEN ? AND ? AND l.jym BETWEEN ? AND ? AND l.dk BETWEEN ? AND ?)");
            args << r.fromYear << r.toYear;
        } else {
            // On letters the day key is computed per row, for example 1402, 5 and 9 give 14020509;
            // the jym condition lets the jym index narrow the rows first.
            parts << QStringLiteral("(l.jym BETWEEN ? AND ? AND (l.jy * 10000 + l.jm * 100 + l.jd) BETWEEN ? AND ?)");
        }
        args << r.fromMonthKey() << r.toMonthKey() << r.fromDayKey() << r.toDayKey();
    }
    // Each excluded id gets its own placeholder; three ids give NOT IN (?,?,?) with the ids bound
    // in set order.
    if (!excludeIds.isEmpty()) {
        QStringList marks;
        for (qint64 id : excludeIds) {
            marks << QStringLiteral("?");
            args << id;
        }
        parts << QStringLiteral("l.id NOT IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    where.sql = parts.isEmpty() ? QStringLiteral("1=1") : parts.join(QStringLiteral(" AND "));
    where.args = args;
    return where;
}

// Reads every remaining row of an executed query into records, in the query's order.
QList<LetterRecord> recordsOf(QSqlQuery &q)
{
    QList<LetterRecord> out;
    while (q.next())
        out.append(LetterRecord::fromRow(q.record()));
    return out;
}

// The count and one page of the register under `where`.
LetterPage letterPage(QSqlDatabase &db, const WhereClause &where, int size, qint64 offset)
{
    LetterPage result;
    // The total is counted under the same filter before the window is chosen, because pageWindow
    // needs it to place the offset.
    result.total = int(ArchiveSql::scalar(
        db, QStringLiteral("SELECT COUNT(*) AS cnt FROM ") + where.from + QStringLiteral(" WHERE ") + where.sql,
        where.args));
    // The window may read from the far end in the reversed order; reversed then says the rows must
    // be turned back to register order.
    const RecordSql::PageWindow window = RecordSql::pageWindow(RegisterOrder, result.total, offset, size);
    const QVariantList pageArgs = where.args + QVariantList{window.limit, window.offset};
    const QString order = QStringLiteral(" ORDER BY ") + window.order + QStringLiteral(" LIMIT ? OFFSET ?");
    // With letters as the source, one query returns full rows with both counts.
    if (!where.byIds) {
        QSqlQuery q = ArchiveSql::run(db,
                                      QStringLiteral("SELECT ") + LetterColumns + QStringLiteral(" FROM ") + where.from
                                          + QStringLiteral(" WHERE ") + where.sql + order,
                                      pageArgs);
        result.items = recordsOf(q);
        if (window.reversed)
            std::reverse(result.items.begin(), result.items.end());
        return result;
    }
    // On the derived order only the page's ids are selected; the full rows then come from letters
    // by id and are sorted again by RegisterOrder, since an IN list does not keep the id order.
    QSqlQuery ids = ArchiveSql::run(
        db, QStringLiteral("SELECT l.id FROM ") + where.from + QStringLiteral(" WHERE ") + where.sql + order, pageArgs);
    const QList<qint64> pageIds = RecordSql::idsOf(ids);
    QVariantList idArgs;
    for (qint64 id : pageIds)
        idArgs << id;
    QSqlQuery q = ArchiveSql::run(
        db,
        QStringLiteral("SELECT ") + LetterColumns + QStringLiteral(" FROM letters l WHERE l.id IN (")
            + RecordSql::placeholders(int(pageIds.size())) + QStringLiteral(") ORDER BY ") + RegisterOrder,
        idArgs);
    result.items = recordsOf(q);
    return result;
}

} // namespace

// Switches the shared index to this root and gives its connection; the other root-taking methods
// call it before any query.
QSqlDatabase &LetterStore::open(const QString &root) { return m_index.initialize(root); }

void LetterStore::ensureSchema(QSqlDatabase &db, const QString &root)
{
    // Stays 0 when no version row exists or its value is not a number.
    int found = 0;
    {
        QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT value FROM meta WHERE key = ? LIMIT 1"),
                                      {LettersSchemaKey});
        if (q.next()) {
            bool ok = false;
            const int v = q.value(0).toString().toInt(&ok);
            found = ok ? v : 0;
        }
    }
    // A current index still runs the statements, so a table or index missing from it is created
    // without a version change.
    if (found >= LettersSchemaVersion) {
        for (const QString &sql : schemaStatements())
            ArchiveSql::exec(db, sql);
        return;
    }
    // The safety copy comes before any change, and its result is ignored: a failed copy does not
    // stop the upgrade.
    backupDatabase(root, found);
    // An index without letters tables starts its counters afresh; when it replaces a
    // lost one, the letters on disk still hold their numbers.
    const QMap<int, qint64> onDisk = found == 0 ? nextSeqsOnDisk(root) : QMap<int, qint64>();
    // Tables, version row and counters commit together, so an interrupted upgrade leaves version 0
    // and is tried again.
    inTransaction(db, [&] {
        for (const QString &sql : schemaStatements())
            ArchiveSql::exec(db, sql);
        ArchiveSql::run(db, QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"),
                        {LettersSchemaKey, QString::number(LettersSchemaVersion)});
        // Counters are only raised. Example: the disk says the next sequence for a year is 42
        // while the stored counter is 1, so 42 is written; a stored 50 is left alone.
        for (auto it = onDisk.constBegin(); it != onDisk.constEnd(); ++it) {
            if (it.value() > LetterNumbering::storedCounter(db, it.key()))
                LetterNumbering::setCounter(db, it.key(), it.value());
        }
    });
}

// Returns false, and never throws, when there is no index file, the folder cannot be made or the
// copy fails.
bool LetterStore::backupDatabase(const QString &root, int foundVersion)
{
    try {
        const QString index = ArchivePaths::dbPath(root);
        if (!QFileInfo(index).isFile())
            return false;
        const QString folder = QDir(ArchivePaths::systemDir(root)).filePath(QStringLiteral("backups"));
        if (!QDir().mkpath(folder))
            return false;
        // The name holds the old and new versions and the current local time in milliseconds, so
        // copies taken at different moments get distinct names.
        const QString name = QStringLiteral("index_letters_v%1_to_v%2_%3.db")
                                 .arg(foundVersion)
                                 .arg(LettersSchemaVersion)
                                 .arg(Clock::currentLocal().toMSecsSinceEpoch());
        if (!QFile::copy(index, QDir(folder).filePath(name)))
            return false;
        QStringList copies;
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System
                                                                 | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries)
            if (entry.isFile() && !entry.isSymLink() && entry.fileName().startsWith(QStringLiteral("index_letters_")))
                copies << entry.fileName();
        // Names are sorted greatest first. For copies with the same versions and timestamps of
        // equal length, that puts the newest first; with seven copies, the two lowest names are
        // removed.
        std::sort(copies.begin(), copies.end(), std::greater<QString>());
        for (qsizetype i = KeptSafetyCopies; i < copies.size(); ++i)
            QFile::remove(QDir(folder).filePath(copies.at(i)));
        return true;
    } catch (...) {
        return false;
    }
}

// Checks the index's own catalog for the letters table, so an index that ensureSchema never
// upgraded reads as not ready.
bool LetterStore::isReady(const QString &root)
{
    try {
        QSqlDatabase &db = open(root);
        QSqlQuery q = ArchiveSql::run(
            db,
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'letters' "
                           "LIMIT 1"));
        return q.next();
    } catch (...) {
        return false;
    }
}

LetterPage LetterStore::page(const QString &root, int page, int pageSize, const LetterQuery &query,
                             const QSet<qint64> &excludeIds)
{
    QSqlDatabase &db = open(root);
    ArchiveSearchIndex &search = m_index.searchIndex();
    const int size = std::max(pageSize, 0);
    // Pages count from 1 and a negative size counts as 0. Example: page 3 with size 20 gives
    // offset 40; page 0 gives offset 0.
    const qint64 offset = std::max<qint64>(0, qint64(std::max(page, 1) - 1) * size);
    // prepare says whether derived tables exist, and current whether they match the letters; only
    // both together allow the derived query.
    const bool derived = search.prepare(db);
    // Both the derived attempt and the plain fallback run inside this read transaction.
    const ArchiveSql::ReadTransaction read(db);
    if (derived && search.current(db)) {
        try {
            return letterPage(db, whereOf(query, excludeIds, true), size, offset);
        } catch (const ArchiveError &e) {
            // An error from the derived tables is reported to the search index, and the same page
            // is then read from letters directly.
            search.failed(e.message());
        }
    }
    return letterPage(db, whereOf(query, excludeIds, false), size, offset);
}

std::optional<LetterRecord> LetterStore::getById(const QString &root, qint64 id) { return load(open(root), id); }

// Gives nothing when the id has no row; otherwise the letter with its attachments in upload order
// and its linked letters in register order.
std::optional<LetterRecord> LetterStore::load(QSqlDatabase &db, qint64 id)
{
    QSqlQuery row = ArchiveSql::run(
        db, QStringLiteral("SELECT ") + LetterColumns + QStringLiteral(" FROM letters l WHERE l.id = ? LIMIT 1"), {id});
    if (!row.next())
        return std::nullopt;
    const QSqlRecord letter = row.record();
    // Releases the first statement before the next queries run on the same connection; the record
    // was copied out beforehand.
    row.finish();

    QList<LetterAttachment> attachments;
    QSqlQuery atts = ArchiveSql::run(
        db, QStringLiteral("SELECT * FROM letter_attachments WHERE letter_id = ? ORDER BY id ASC"), {id});
    while (atts.next())
        attachments.append(LetterAttachment::fromRow(atts.record()));

    // Links are stored as a pair with the smaller id first, so the other ends are collected from
    // both columns.
    QSqlQuery rel = ArchiveSql::run(
        db,
        QStringLiteral("SELECT ") + LetterColumns
            + QStringLiteral(" FROM letters l WHERE l.id IN (SELECT letter_b FROM letter_links WHERE "
                             "letter_a = ? UNION SELECT letter_a FROM letter_links WHERE letter_b = ?) "
                             "ORDER BY ")
            + RegisterOrder,
        {id, id});
    QList<LetterRecord> related = recordsOf(rel);
    return LetterRecord::fromRow(letter, std::move(attachments), std::move(related));
}

LetterMonthSummary LetterStore::monthSummary(const QString &root, int jym)
{
    QSqlDatabase &db = open(root);
    LetterMonthSummary s;
    // Both totals are filtered by the month key; COALESCE makes a month without attachments report
    // 0 bytes instead of NULL.
    s.count = int(ArchiveSql::scalar(db, QStringLiteral("SELECT COUNT(*) AS cnt FROM letters WHERE jym = ?"), {jym}));
    s.bytes = ArchiveSql::scalar(db,
                                 QStringLiteral("SELECT COALESCE(SUM(a.size), 0) AS total FROM letter_attachments a "
                                                "JOIN letters l ON l.id = a.letter_id WHERE l.jym = ?"),
                                 {jym});
    return s;
}

std::optional<QString> LetterStore::letterFolder(const QString &root, const QString &relDir, const QString &uid)
{
    // The year folder and the year part of the month folder are captured separately, so they can
    // be required to match.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("letters/([0-9]{4})/([0-9]{4})-[0-9]{2}/([a-z0-9]{6,40})")));
    const QRegularExpressionMatch m = shape.match(relDir);
    // Example: letters/1402/1402-05/abc123 with uid abc123 passes; letters/1402/1403-01/abc123
    // fails, and so does a last segment that differs from the uid.
    if (!m.hasMatch() || m.captured(1) != m.captured(2) || m.captured(3) != uid || !ArchivePaths::isSafeUid(uid))
        return std::nullopt;
    const std::optional<QString> folder = ArchivePaths::absoluteInside(root, relDir);
    // A folder that resolves inside the root but is itself a symbolic link is also refused.
    if (!folder || QFileInfo(*folder).isSymLink())
        return std::nullopt;
    return folder;
}

// Reloads the letter from its rows and writes its meta.json; any exception, a missing row, an
// empty rel_dir or a refused folder gives false.
bool LetterStore::writeMeta(const QString &root, qint64 id)
{
    try {
        const std::optional<LetterRecord> letter = getById(root, id);
        if (!letter || letter->relDir.isEmpty())
            return false;
        const std::optional<QString> folder = letterFolder(root, letter->relDir, letter->uid);
        if (!folder || !QDir().mkpath(*folder))
            return false;
        ArchiveJson::write(QDir(*folder).filePath(QStringLiteral("meta.json")), letter->toMetaJson());
        return true;
    } catch (...) {
        return false;
    }
}

// Each link row contributes its other end; the CHECK keeps a letter from linking to itself, so the
// id itself is never returned.
QSet<qint64> LetterStore::linkedIds(QSqlDatabase &db, qint64 id)
{
    QSet<qint64> out;
    QSqlQuery q = ArchiveSql::run(
        db, QStringLiteral("SELECT letter_a, letter_b FROM letter_links WHERE letter_a = ? OR letter_b = ?"), {id, id});
    while (q.next()) {
        const qint64 a = q.value(0).toLongLong();
        const qint64 b = q.value(1).toLongLong();
        out.insert(a == id ? b : a);
    }
    return out;
}

// A missing row returns an empty outcome, with no files, no bytes and no warnings.
LetterStore::DeleteOutcome LetterStore::deleteOne(const QString &root, qint64 id, bool rowsFirst)
{
    QSqlDatabase &db = open(root);
    QString relDir;
    QString uid;
    {
        QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT rel_dir, uid FROM letters WHERE id = ? LIMIT 1"),
                                      {id});
        if (!q.next())
            return {};
        relDir = q.value(0).toString();
        uid = q.value(1).toString();
    }
    DeleteOutcome outcome;
    // A rel_dir of any other shape (an index brought from elsewhere) never
    // points a write or a recursive delete at another folder.
    const std::optional<QString> folder = letterFolder(root, relDir, uid);

    // Files and bytes are counted before anything is removed; symbolic links count as a file of 0
    // bytes.
    if (folder && QFileInfo(*folder).isDir()) {
        QDirIterator it(*folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            ++outcome.files;
            outcome.bytes += file.isSymLink() ? 0 : std::max<qint64>(0, file.size());
        }
    }

    const QString meta = folder ? QDir(*folder).filePath(QStringLiteral("meta.json")) : QString();
    QString aside;
    // In the default order meta.json is set aside before the rows go. If it cannot be moved, for
    // example because its files are held open, the deletion stops with nothing changed.
    if (folder && !rowsFirst) {
        const std::optional<QString> moved = AtomicFile::setAside(meta);
        if (!moved)
            throw LetterException(inUseMessage());
        aside = *moved;
    }

    try {
        // Link and attachment rows are deleted explicitly, then the letter row, all in one
        // transaction, so a failure keeps all three.
        inTransaction(db, [&] {
            ArchiveSql::run(db, QStringLiteral("DELETE FROM letter_links WHERE letter_a = ? OR letter_b = ?"),
                            {id, id});
            ArchiveSql::run(db, QStringLiteral("DELETE FROM letter_attachments WHERE letter_id = ?"), {id});
            ArchiveSql::run(db, QStringLiteral("DELETE FROM letters WHERE id = ?"), {id});
        });
    } catch (const std::exception &e) {
        // A refused deletion (a read-only index, a full disk) leaves the letter
        // whole: its meta.json goes back, or is written again from the row.
        if (!aside.isEmpty() && !AtomicFile::putBack(aside, meta))
            writeMeta(root, id);
        throw LetterException(QStringLiteral("حذف نامه از پایگاه داده ناموفق بود: ") + failureText(e));
    }

    // Once the rows are gone, a folder that cannot be fully removed becomes a warning and not an
    // error, because the letter has already left the index.
    if (folder && QFileInfo::exists(*folder) && !QDir(*folder).removeRecursively()) {
        outcome.warnings << QStringLiteral(
            "نامه حذف شد اما بخشی از فایل‌های پیوست آن از روی دیسک پاک نشد. "
            "احتمالاً فایل باز است.");
    }
    return outcome;
}

// The linked ids are read before the deletion, since their link rows go with it; each linked
// letter's meta.json is then written again from its current rows.
QStringList LetterStore::deleteLetter(const QString &root, qint64 id)
{
    const QSet<qint64> linked = linkedIds(open(root), id);
    const DeleteOutcome outcome = deleteOne(root, id);
    for (qint64 other : linked)
        writeMeta(root, other);
    return outcome.warnings;
}

// Each letter is deleted with its rows first, and a failed letter is counted and skipped rather
// than stopping the run.
LetterMonthDeletion LetterStore::deleteMonthLetters(const QString &root, int jym)
{
    QList<qint64> ids;
    {
        QSqlQuery q = ArchiveSql::run(open(root), QStringLiteral("SELECT id FROM letters WHERE jym = ? ORDER BY id"),
                                      {jym});
        while (q.next())
            ids << q.value(0).toLongLong();
    }
    const QSet<qint64> monthIds(ids.cbegin(), ids.cend());
    LetterMonthDeletion result;
    // Linked letters outside the month are collected into a set, so each gets its meta.json
    // rewritten once, after all deletions.
    QSet<qint64> outside;
    for (qint64 id : std::as_const(ids)) {
        try {
            const QSet<qint64> linked = linkedIds(open(root), id);
            const DeleteOutcome outcome = deleteOne(root, id, true);
            ++result.letters;
            result.files += outcome.files;
            result.bytes += outcome.bytes;
            for (qint64 other : linked)
                if (!monthIds.contains(other))
                    outside.insert(other);
        } catch (...) {
            ++result.failed;
        }
    }
    for (qint64 other : std::as_const(outside))
        writeMeta(root, other);
    return result;
}

QList<LetterContact> LetterStore::contacts(const QString &root)
{
    QSqlQuery q = ArchiveSql::run(open(root),
                                  QStringLiteral("SELECT id, name, name_norm FROM letter_contacts ORDER BY name ASC"));
    QList<LetterContact> out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
    return out;
}

// An unknown id returns silently. Use is checked by normalised name, so a name that letters still
// carry as their party is refused.
void LetterStore::deleteContact(const QString &root, qint64 id)
{
    QSqlDatabase &db = open(root);
    QString nameNorm;
    {
        QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT name_norm FROM letter_contacts WHERE id = ? LIMIT 1"),
                                      {id});
        if (!q.next())
            return;
        nameNorm = q.value(0).toString();
    }
    const qint64 used = ArchiveSql::scalar(db, QStringLiteral("SELECT COUNT(*) FROM letters WHERE party_norm = ?"),
                                           {nameNorm});
    if (used > 0) {
        throw LetterException(QStringLiteral("این نام در ") + LetterText::toFaDigits(QString::number(used))
                              + QStringLiteral(" نامه استفاده شده و قابل حذف نیست"));
    }
    ArchiveSql::run(db, QStringLiteral("DELETE FROM letter_contacts WHERE id = ?"), {id});
    // contacts.json is rewritten after the row is gone; its result is not checked, so the deletion
    // stands even if the file write fails.
    writeContactsFile(root);
}

// The normalised name decides duplicates, so two spellings that normalise alike count as one; they
// are checked before the insert so a duplicate gives false and not a constraint error.
bool LetterStore::insertContact(QSqlDatabase &db, const QString &name, const QString &time)
{
    const QString cleaned = LetterText::clean(name);
    if (cleaned.isEmpty() || cleaned.size() > 200)
        return false;
    const QString nameNorm = LetterText::norm(cleaned);
    {
        QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT 1 FROM letter_contacts WHERE name_norm = ? LIMIT 1"),
                                      {nameNorm});
        if (q.next())
            return false;
    }
    ArchiveSql::run(db, QStringLiteral("INSERT INTO letter_contacts (name, name_norm, created_at) VALUES (?, ?, ?)"),
                    {cleaned, nameNorm, time});
    return true;
}

// False when the names cannot be read or the file cannot be written under the side-files lock.
bool LetterStore::writeContactsFile(const QString &root)
{
    const std::optional<OrderedJson> file = contactsFileJson(root);
    return file && writeRootFile(root, QStringLiteral("contacts.json"), *file);
}

// Only display names go in, in the contacts' name order under a schema field of 1; normalised
// forms are not written.
std::optional<OrderedJson> LetterStore::contactsFileJson(const QString &root)
{
    try {
        OrderedJson names = OrderedJson::array();
        for (const LetterContact &c : contacts(root))
            names.push_back(ArchiveJson::text(c.name));
        OrderedJson file = OrderedJson::object();
        file["schema"] = 1;
        file["contacts"] = names;
        return file;
    } catch (...) {
        return std::nullopt;
    }
}

// open runs first so that getMeta reads the meta table of this root's index.
std::optional<Letterhead> LetterStore::loadLetterhead(const QString &root)
{
    open(root);
    const std::optional<QString> stored = m_index.getMeta(QStringLiteral("letterhead"));
    if (!stored || stored->isEmpty())
        return std::nullopt;
    try {
        const std::optional<OrderedJson> json = ArchiveJson::parse(stored->toUtf8());
        if (!json || !json->is_object())
            return std::nullopt;
        const Letterhead letterhead = Letterhead::fromJson(*json);
        if (letterhead.isEmpty())
            return std::nullopt;
        return letterhead;
    } catch (...) {
        return std::nullopt;
    }
}

// The first validation error's message is thrown and nothing is stored; otherwise the normalised
// letterhead goes into the index before the file.
QStringList LetterStore::saveLetterhead(const QString &root, const Letterhead &letterhead)
{
    const LetterheadErrors errors = LetterheadRules::validate(letterhead);
    if (!errors.isEmpty())
        throw LetterException(errors.first().second);
    const Letterhead normalized = LetterheadRules::normalize(letterhead);
    open(root);
    m_index.setMeta(QStringLiteral("letterhead"), QString::fromStdString(normalized.toJson().dump()));
    QStringList warnings;
    // The index copy is the one loaded later, so a failed letterhead.json write only adds a
    // warning.
    if (!writeLetterheadFile(root, normalized))
        warnings << QStringLiteral("تنظیمات سربرگ ذخیره شد اما نسخه پشتیبان آن روی دیسک نوشته نشد.");
    return warnings;
}

bool LetterStore::writeLetterheadFile(const QString &root, const Letterhead &letterhead)
{
    return writeRootFile(root, QStringLiteral("letterhead.json"), letterheadFileJson(letterhead));
}

// The schema field is set first and each of the letterhead's own fields is copied after it, in the
// order toJson gives.
OrderedJson LetterStore::letterheadFileJson(const Letterhead &letterhead)
{
    OrderedJson file = OrderedJson::object();
    file["schema"] = 1;
    const OrderedJson fields = letterhead.toJson();
    for (const auto &[key, value] : fields.items())
        file[key] = value;
    return file;
}

// The path must resolve inside the root under the letters folder; false on a refused path, a
// folder that cannot be made, a lock timeout or any exception.
bool LetterStore::writeRootFile(const QString &root, const QString &fileName, const OrderedJson &object)
{
    try {
        const std::optional<QString> path = ArchivePaths::absoluteInside(
            root, ArchiveKind::letters() + QLatin1Char('/') + fileName);
        if (!path || !QDir().mkpath(QFileInfo(*path).absolutePath()))
            return false;
        const SideFilesLock lock(root);
        if (!lock.isLocked())
            return false;
        ArchiveJson::write(*path, object);
        return true;
    } catch (...) {
        return false;
    }
}

// The lock is taken once for the whole batch. Every file is opened and written before commitAll,
// so a failure while preparing returns before any file is put in place.
bool LetterStore::writeRootFiles(const QString &root, const QList<std::pair<QString, OrderedJson>> &files)
{
    try {
        const SideFilesLock lock(root);
        if (!lock.isLocked())
            return false;
        // Writers not committed remove their temporaries when they go.
        std::vector<std::unique_ptr<AtomicWriter>> writers;
        QList<AtomicWriter *> batch;
        for (const auto &[fileName, object] : files) {
            const std::optional<QString> path = ArchivePaths::absoluteInside(
                root, ArchiveKind::letters() + QLatin1Char('/') + fileName);
            if (!path || !QDir().mkpath(QFileInfo(*path).absolutePath()))
                return false;
            // Each writer is owned by writers, and batch keeps only borrowed pointers for
            // commitAll; an early return destroys the uncommitted writers.
            auto writer = std::make_unique<AtomicWriter>(*path);
            if (!writer->open() || !writer->write(ArchiveJson::toBytes(object)))
                return false;
            batch << writer.get();
            writers.push_back(std::move(writer));
        }
        return AtomicWriter::commitAll(batch);
    } catch (...) {
        return false;
    }
}

// Gives nothing when the path is refused, the file is absent or unreadable, or its content is not
// a JSON object.
std::optional<OrderedJson> LetterStore::readRootFile(const QString &root, const QString &fileName)
{
    try {
        const std::optional<QString> path = ArchivePaths::absoluteInside(
            root, ArchiveKind::letters() + QLatin1Char('/') + fileName);
        if (!path || !QFileInfo(*path).isFile())
            return std::nullopt;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        std::optional<OrderedJson> json = ArchiveJson::parse(file.readAll());
        if (!json || !json->is_object())
            return std::nullopt;
        return json;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace velunor
