#include "core_archive/archive_letters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <sqlite3.h>

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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
#include "core_archive/archive_records.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/archive_sql.h"
#include "core_archive/letter_text.h"
#include "platform/atomic_writer.h"

namespace velunor {

namespace {

const QString LettersSchemaKey = QStringLiteral("letters_schema");
constexpr int LettersSchemaVersion = 1;
constexpr int KeptSafetyCopies = 5;
// Up to this many matches a text search is counted and ordered from one pass
// over the letters; beyond it the count and the page each take their own pass.
constexpr int DirectCountLimit = 1000;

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
        // Not part of the letters file format: they let a register page walk the
        // letters in date order, answer a date range from the index alone, and
        // search the text columns without reading every letter's body.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letters_order ON letters (jy, jm, jd, time_hm)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letters_jym_day ON letters (jym, jy, jm, jd, time_hm)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letters_search ON letters "
                       "(party_norm, subject_norm, number, kind, status, jy, jm, jd, time_hm)"),
        // The same columns by id, for the candidates of the text index: a letter
        // row holds its body, so candidates read from the table are a disk read
        // each when the index is not in the cache.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letters_by_id ON letters "
                       "(id, jym, jy, jm, jd, time_hm, number, party_norm, subject_norm, kind, status)"),
        // The register's order with the columns a text search tests: a search walks
        // it forwards (the disk reads ahead) without reading a letter row, and its
        // first matches are already the first page.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_letters_register ON letters "
                       "(jy DESC, jm DESC, jd DESC, time_hm DESC, id DESC, number, party_norm, subject_norm, kind, "
                       "status)"),
    };
    return statements;
}

// Columns of a letter row as the record reader expects them, with both counts.
const QString LetterColumns = QStringLiteral(
    "l.*, "
    "(SELECT COUNT(*) FROM letter_attachments a WHERE a.letter_id = l.id) AS att_count, "
    "((SELECT COUNT(*) FROM letter_links k WHERE k.letter_a = l.id) + "
    "(SELECT COUNT(*) FROM letter_links k WHERE k.letter_b = l.id)) AS rel_count");

const QString RegisterOrder = QStringLiteral("l.jy DESC, l.jm DESC, l.jd DESC, l.time_hm DESC, l.id DESC");
// The same order, kept off the date index: a text search reads every row anyway,
// and walking the index would add a row lookup per letter.
const QString RegisterOrderByScan = QStringLiteral("+l.jy DESC, +l.jm DESC, +l.jd DESC, +l.time_hm DESC, +l.id DESC");

// A letter's place in the register's order (newest first), as SQLite orders
// integers and text by its bytes.
struct RegisterKey {
    qint64 id = 0;
    std::array<qint64, 3> date{}; // year, month, day
    QByteArray time;
    bool operator<(const RegisterKey &other) const
    {
        if (date != other.date)
            return date > other.date;
        if (time != other.time)
            return time > other.time;
        return id > other.id;
    }
};

// A needle prepared once per statement for a Horspool byte search.
struct TextNeedle {
    QByteArray bytes;
    std::array<qsizetype, 256> skip{};

    explicit TextNeedle(QByteArray needle)
        : bytes(std::move(needle))
    {
        skip.fill(bytes.size());
        for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
            skip[uchar(bytes.at(i))] = bytes.size() - 1 - i;
    }

    // LIKE reads a value up to its first NUL; so does this.
    bool foundIn(const char *hay, qsizetype size) const
    {
        if (const void *nul = std::memchr(hay, 0, size_t(size)))
            size = static_cast<const char *>(nul) - hay;
        const qsizetype n = bytes.size();
        if (n == 0)
            return true;
        const char *needle = bytes.constData();
        for (qsizetype at = 0; at + n <= size; at += skip[uchar(hay[at + n - 1])]) {
            if (std::memcmp(hay + at, needle, size_t(n)) == 0)
                return true;
        }
        return false;
    }
};

// letter_text_has(needle, a, b): 1 when the text needle occurs in a or in b.
// A byte search over UTF-8 finds exactly the character sequences, so for a
// needle without ASCII letters it answers as "LIKE '%needle%'" does.
void letterTextHas(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    auto *needle = static_cast<TextNeedle *>(sqlite3_get_auxdata(context, 0));
    if (!needle) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        if (!text) {
            sqlite3_result_null(context);
            return;
        }
        auto *made = new TextNeedle(QByteArray(text, sqlite3_value_bytes(argv[0])));
        sqlite3_set_auxdata(context, 0, made, [](void *p) { delete static_cast<TextNeedle *>(p); });
        // SQLite may drop the cache at once (it then deletes `made`); read it back.
        needle = static_cast<TextNeedle *>(sqlite3_get_auxdata(context, 0));
        if (!needle) {
            const TextNeedle local(QByteArray(text, sqlite3_value_bytes(argv[0])));
            bool found = false;
            for (int i = 1; i < argc && !found; ++i) {
                const auto *hay = reinterpret_cast<const char *>(sqlite3_value_text(argv[i]));
                found = hay && local.foundIn(hay, sqlite3_value_bytes(argv[i]));
            }
            sqlite3_result_int(context, found ? 1 : 0);
            return;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const auto *hay = reinterpret_cast<const char *>(sqlite3_value_text(argv[i]));
        if (hay && needle->foundIn(hay, sqlite3_value_bytes(argv[i]))) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

void registerTextSearch(QSqlDatabase &db)
{
    sqlite3 *raw = ArchiveSql::rawHandle(db);
    if (!raw
        || sqlite3_create_function_v2(raw, "letter_text_has", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, &letterTextHas, nullptr, nullptr, nullptr)
            != SQLITE_OK)
        throw ArchiveError(
            ArchiveError::Kind::Database,
            QStringLiteral(
                "آماده‌سازی جستجوی نامه‌ها در پایگاه داده ممکن نشد."));
}

QString inUseMessage()
{
    return QStringLiteral(
        "فایل‌های این نامه در حال استفاده است. برنامه‌هایی که پیوست‌ها را باز کرده‌اند ببندید و "
        "دوباره تلاش کنید.");
}

QString failureText(const std::exception &e)
{
    if (const auto *archive = dynamic_cast<const ArchiveError *>(&e))
        return archive->message();
    if (const auto *letter = dynamic_cast<const LetterException *>(&e))
        return letter->message();
    return QString::fromUtf8(e.what());
}

// Runs `work` in one transaction; rolls back and rethrows on any failure.
template<typename Work>
void inTransaction(QSqlDatabase &db, Work work)
{
    ArchiveSql::Transaction transaction(db);
    work();
    transaction.commit();
}

struct WhereClause {
    QString sql;
    QVariantList args;
    bool searchesText = false;
};

// The search text's number form: the normalised text without spaces.
QString numberForm(const QString &text)
{
    QString number = text;
    number.remove(QLatin1Char(' '));
    return number;
}

// The letters whose search forms hold the text, and those whose number holds the
// number form, as two expressions of the text index. Inside a ready Snapshot.
// A number is short: its phrase ends as soon as one of its trigrams is missing
// from the index, so only the search forms' phrase is narrowed.
QStringList letterMatches(QSqlDatabase &db, const QString &text)
{
    return ArchiveSearchIndex::narrowPhrasesIn(db, ArchiveSearchIndex::TextTable::Letters,
                                               {{QStringLiteral("party_norm subject_norm"), text}})
        + QStringList{ArchiveSearchIndex::phraseIn(QStringLiteral("number"), numberForm(text))};
}

// With `candidates` (a statement giving letter ids, and its values), the text
// conditions are tested only on the letters it names.
WhereClause whereOf(const LetterQuery &query, const QSet<qint64> &excludeIds, const QString &candidates = {},
                    const QVariantList &candidateArgs = {})
{
    QStringList parts;
    QVariantList args;
    const QString text = LetterText::norm(query.text);
    if (!text.isEmpty()) {
        const QString number = numberForm(text);
        if (!candidates.isEmpty()) {
            parts << QStringLiteral("l.id IN (") + candidates + QLatin1Char(')');
            args << candidateArgs;
        }
        // LIKE folds ASCII letters only; for a text without them "%text%" is a
        // plain substring test, which letter_text_has answers by a byte search
        // instead of the pattern matcher's walk from every character.
        const bool foldsCase = std::any_of(text.cbegin(), text.cend(), [](QChar ch) {
            const char16_t c = ch.unicode();
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        });
        if (foldsCase) {
            parts << QStringLiteral("(l.number = ? OR l.party_norm LIKE ? ESCAPE '\\' "
                                    "OR l.subject_norm LIKE ? ESCAPE '\\')");
            const QString pattern = QLatin1Char('%') + LetterText::escapeLike(text) + QLatin1Char('%');
            args << number << pattern << pattern;
        } else {
            parts << QStringLiteral("(l.number = ? OR letter_text_has(?, l.party_norm, l.subject_norm))");
            args << number << text;
        }
    }
    // With a text search, kind and status are tested on the search index's entries
    // ("+" keeps the planner from reading the rows through the kind index instead).
    const QString plus = text.isEmpty() ? QString() : QStringLiteral("+");
    if (query.kind == LetterKind::Out || query.kind == LetterKind::In) {
        parts << plus + QStringLiteral("l.kind = ?");
        args << query.kind;
    }
    if (isLetterStatus(query.status)) {
        parts << plus + QStringLiteral("l.status = ?");
        args << query.status;
    }
    if (!query.party.isEmpty()) {
        parts << QStringLiteral("l.party_norm = ?");
        args << query.party;
    }
    if (query.range) {
        const JalaliRange &r = *query.range;
        parts << QStringLiteral("(l.jym BETWEEN ? AND ? AND (l.jy * 10000 + l.jm * 100 + l.jd) BETWEEN ? AND ?)");
        args << r.fromMonthKey() << r.toMonthKey() << r.fromDayKey() << r.toDayKey();
    }
    if (!excludeIds.isEmpty()) {
        QStringList marks;
        for (qint64 id : excludeIds) {
            marks << QStringLiteral("?");
            args << id;
        }
        parts << QStringLiteral("l.id NOT IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return {parts.isEmpty() ? QStringLiteral("1=1") : parts.join(QStringLiteral(" AND ")), args, !text.isEmpty()};
}

// A text search the text index answers alone: what it found, or none when it
// cannot (the caller then takes its other ways).
struct DecidedSearch {
    RecordSql::Count count;
    // The page's ids, when the matches were few enough to be ordered here;
    // otherwise the caller walks the register for the page.
    std::optional<QVariantList> pageIds;
};

// Up to this many letters whose search forms the text index may read otherwise
// than the byte search (values written by another program) are tested one by one.
constexpr int OddLettersLimit = 100;

// For a text alone (no other filter) whose characters have no case and whose
// search forms' expression is its whole phrase (`matches` as letterMatches gives
// them): the letters the text index names hold the text exactly as the plain
// query finds it, except those whose search forms are not plain text, which are
// tested on their rows with the letters the number expression names. So the
// count is the number of the text index's matches, and the page (of up to
// kSelectiveRows matches) is ordered by the register's key kept beside them in
// the derived file: only the page's letters are read from the index. Inside a
// ready Snapshot of the letters.
std::optional<DecidedSearch> decidedSearch(QSqlDatabase &db, const LetterQuery &query, const QStringList &matches,
                                           qint64 offset, int size)
{
    const QString text = LetterText::norm(query.text);
    // The whole phrase, or the one run of rare trigrams that spans it.
    const QString columns = QStringLiteral("party_norm subject_norm");
    if (matches.size() != 2 || !ArchiveSearchIndex::decides(text)
        || (matches.first() != ArchiveSearchIndex::phraseIn(columns, text)
            && matches.first()
                != QLatin1Char('{') + columns + QStringLiteral("} : (") + ArchiveSearchIndex::phrase(text)
                    + QLatin1Char(')')))
        return std::nullopt;
    std::vector<qint64> odd;
    {
        ArchiveSql::Rows q(db, QStringLiteral("SELECT id FROM search.letter_order WHERE plain IS NOT 1 LIMIT ?"),
                           {OddLettersLimit + 1});
        while (q.next())
            odd.push_back(q.integer(0));
    }
    if (odd.size() > size_t(OddLettersLimit))
        return std::nullopt;
    const QString named = QStringLiteral("SELECT rowid FROM search.letter_text WHERE letter_text MATCH ? LIMIT ?");
    QStringList tested;
    for (qint64 id : odd)
        tested << QString::number(id);
    {
        ArchiveSql::Rows q(db, named, {matches.last(), ArchiveSearchIndex::kSelectiveRows + 1});
        while (q.next())
            tested << QString::number(q.integer(0));
        if (tested.size() > qsizetype(odd.size()) + ArchiveSearchIndex::kSelectiveRows)
            return std::nullopt;
    }
    std::unordered_set<qint64> found;
    if (!tested.isEmpty()) {
        const WhereClause where = whereOf(query, {}, QStringLiteral("SELECT value FROM json_each(?)"),
                                          {QLatin1Char('[') + tested.join(QLatin1Char(',')) + QLatin1Char(']')});
        ArchiveSql::Rows q(db, QStringLiteral("SELECT l.id FROM letters l WHERE ") + where.sql, where.args);
        while (q.next())
            found.insert(q.integer(0));
    }
    // The count needs the matches only up to its limit (and past the odd ones among them).
    const qint64 countLimit = RecordSql::countLimit(offset, size);
    const qint64 limit = std::max(ArchiveSearchIndex::kSelectiveRows, countLimit) + 1 + qint64(odd.size());
    const std::unordered_set<qint64> oddIds(odd.begin(), odd.end());
    qint64 read = 0;
    {
        ArchiveSql::Rows q(db, named, {matches.first(), limit});
        while (q.next()) {
            ++read;
            const qint64 id = q.integer(0);
            if (!oddIds.contains(id))
                found.insert(id);
        }
    }
    const qint64 total = read < limit ? qint64(found.size()) : limit;
    DecidedSearch result;
    if (total > ArchiveSearchIndex::kSelectiveRows) {
        // As many as the walk's count would find: a little past the page.
        result.count = total > countLimit ? RecordSql::Count{countLimit, true} : RecordSql::Count{total, false};
        return result;
    }
    result.count = {total, false};
    result.pageIds.emplace();
    if (size == 0 || offset >= total)
        return result;
    QStringList ids;
    for (qint64 id : found)
        ids << QString::number(id);
    const QString list = QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']');
    static const QString order = QStringLiteral(" ORDER BY o.jy DESC, o.jm DESC, o.jd DESC, o.time_hm DESC, o.id DESC");
    // A page near either end walks the order's index from that end past the letters
    // before it (the matches' share of all letters tells how many); a page deep in
    // the middle looks every match up by its id and orders them.
    const RecordSql::PageRead ends = RecordSql::pageRead(order, offset, size, total);
    const qint64 letters = std::max<qint64>(
        1, ArchiveSql::scalar(db, QStringLiteral("SELECT max(id) FROM search.letter_order")));
    const bool walk = (ends.offset + ends.limit) * letters / total <= 16 * total;
    ArchiveSql::Rows q(db,
                       walk ? QStringLiteral("SELECT o.id FROM search.letter_order o INDEXED BY letter_order_key"
                                             " WHERE o.id IN (SELECT value FROM json_each(?))")
                               + ends.order + QStringLiteral(" LIMIT ? OFFSET ?")
                            : QStringLiteral("SELECT o.id FROM json_each(?) j CROSS JOIN search.letter_order o"
                                             " ON o.id = j.value")
                               + order + QStringLiteral(" LIMIT ? OFFSET ?"),
                       walk ? QVariantList{list, ends.limit, ends.offset} : QVariantList{list, size, offset});
    while (q.next())
        *result.pageIds << q.integer(0);
    if (walk && ends.reversed)
        std::reverse(result.pageIds->begin(), result.pageIds->end());
    return result;
}

QList<LetterRecord> recordsOf(QSqlQuery &q)
{
    QList<LetterRecord> out;
    while (q.next())
        out.append(LetterRecord::fromRow(q.record()));
    return out;
}

} // namespace

RecordSql::PageAnchors::List wholeLetterList()
{
    const WhereClause where = whereOf(LetterQuery{}, {});
    return {QStringLiteral(" FROM letters l"), where.sql, where.args, QStringLiteral(" ORDER BY ") + RegisterOrder};
}

QSqlDatabase &LetterStore::open(const QString &root)
{
    registerSchemaHook();
    return ArchiveDatabase::instance().initialize(root);
}

void LetterStore::registerSchemaHook()
{
    static std::once_flag once;
    std::call_once(once, [] { ArchiveDatabase::registerSchemaHook(&LetterStore::ensureSchema); });
}

namespace {
// Installed from the first index open rather than at load time: the archive's
// hook holder may not be constructed yet while static objects are being made.
void installMonthSummaryHook()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ArchiveDatabase::setLetterMonthSummaryHook([](const QString &root, int monthKey) {
            const LetterMonthSummary summary = LetterStore::monthSummary(root, monthKey);
            return LetterMonthFigures{summary.count, summary.bytes};
        });
    });
}
} // namespace

void LetterStore::ensureSchema(QSqlDatabase &db, const QString &root)
{
    installMonthSummaryHook();
    registerTextSearch(db);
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
    if (found >= LettersSchemaVersion) {
        for (const QString &sql : schemaStatements())
            ArchiveSql::exec(db, sql);
        return;
    }
    backupDatabase(root, found);
    // An index without letters tables starts its counters afresh; when it replaces a
    // lost one, the letters on disk still hold their numbers.
    const QMap<int, qint64> onDisk = found == 0 ? nextSeqsOnDisk(root) : QMap<int, qint64>();
    inTransaction(db, [&] {
        for (const QString &sql : schemaStatements())
            ArchiveSql::exec(db, sql);
        ArchiveSql::run(db, QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"),
                        {LettersSchemaKey, QString::number(LettersSchemaVersion)});
        for (auto it = onDisk.constBegin(); it != onDisk.constEnd(); ++it) {
            if (it.value() > LetterNumbering::storedCounter(db, it.key()))
                LetterNumbering::setCounter(db, it.key(), it.value());
        }
    });
}

bool LetterStore::backupDatabase(const QString &root, int foundVersion)
{
    try {
        const QString index = ArchivePaths::dbPath(root);
        if (!QFileInfo(index).isFile())
            return false;
        const QString folder = QDir(ArchivePaths::systemDir(root)).filePath(QStringLiteral("backups"));
        if (!QDir().mkpath(folder))
            return false;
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
        std::sort(copies.begin(), copies.end(), std::greater<QString>());
        for (qsizetype i = KeptSafetyCopies; i < copies.size(); ++i)
            QFile::remove(QDir(folder).filePath(copies.at(i)));
        return true;
    } catch (...) {
        return false;
    }
}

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
    const QString text = LetterText::norm(query.text);
    // Declared before the queries: it ends its read transaction after them.
    std::optional<ArchiveSearchIndex::Snapshot> derived;
    // A text of one or two characters is looked up by the index's terms that begin with it.
    std::optional<QString> shortKey = ArchiveSearchIndex::shortKey(text);
    if (numberForm(text) != text)
        shortKey.reset();
    if ((ArchiveSearchIndex::covers(text) && ArchiveSearchIndex::covers(numberForm(text))) || shortKey)
        derived.emplace(ArchiveDatabase::instance().searchIndex(), db, root,
                        ArchiveSearchIndex::Kinds{ArchiveSearchIndex::Kind::Letters});
    // Up to kSelectiveRows letters the text index names are all read at once (their
    // ids taken from it once); a more frequent text walks the letters.
    LetterPage result;
    const int size = std::max(pageSize, 0);
    const qint64 offset = std::max<qint64>(0, qint64(std::max(page, 1) - 1) * size);
    qint64 named = 0;
    std::optional<QString> candidates;
    QStringList matches;
    std::optional<DecidedSearch> decided;
    if (derived && derived->ready()) {
        if (shortKey) {
            candidates = ArchiveSearchIndex::rowIds(db, ArchiveSearchIndex::TextTable::Letters, QString(), shortKey,
                                                    &named);
        } else {
            matches = letterMatches(db, text);
            const bool textAlone = query.kind != LetterKind::Out && query.kind != LetterKind::In
                && !isLetterStatus(query.status) && query.party.isEmpty() && !query.range && excludeIds.isEmpty();
            if (textAlone) {
                try {
                    decided = decidedSearch(db, query, matches, offset, size);
                } catch (const std::exception &e) {
                    // The other ways read the index's own rows.
                    qWarning().noquote() << "letters search:" << e.what();
                }
            }
            if (!decided)
                candidates = ArchiveSearchIndex::rowIds(db, ArchiveSearchIndex::TextTable::Letters, matches, &named);
        }
    }
    const bool selective = candidates.has_value();
    // When the text index names more letters than that, the page walks the
    // register in its order (its first matches are the page) and the count tests
    // only the letters the text index names, by their ids, stopping a little past
    // the page: a walk would test every letter until it had counted as many.
    const bool namedMany = !decided && !selective && !matches.isEmpty() && named > ArchiveSearchIndex::kSelectiveRows;
    // SQLite would look the candidates up in the table by their row id.
    const bool byId = (selective || namedMany)
        && ArchiveSql::scalar(db,
                              QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"
                                             " AND name = 'idx_letters_by_id'"))
            > 0;
    const QString candidatesFrom = QStringLiteral("FROM letters l ")
        + (byId ? QStringLiteral("INDEXED BY idx_letters_by_id ") : QString()) + QStringLiteral("WHERE ");
    const WhereClause where = selective
        ? whereOf(query, excludeIds, QStringLiteral("SELECT value FROM json_each(?)"), {*candidates})
        : whereOf(query, excludeIds);

    std::optional<QVariantList> pageIds;
    bool frequent = false;
    if (decided) {
        result.total = int(decided->count.total);
        result.totalCapped = decided->count.capped;
        pageIds = decided->pageIds;
        frequent = !pageIds;
    } else if (where.searchesText && namedMany) {
        frequent = true;
    } else if (where.searchesText) {
        // A text search tests every letter (or every candidate). One pass takes the
        // matching ids with their place in the register's order and, without the
        // candidates, stops past a limit; when it has them all their number is the
        // count and the page is ordered among them here, so the letters are read once.
        QVariantList args = where.args;
        QString sql = QStringLiteral("SELECT l.id, l.jy, l.jm, l.jd, l.time_hm ")
            + (selective ? candidatesFrom : QStringLiteral("FROM letters l WHERE ")) + where.sql;
        if (!selective) {
            // In the register's order: past the limit the first matches are the page.
            sql += QStringLiteral(" ORDER BY ") + RegisterOrder + QStringLiteral(" LIMIT ?");
            args << DirectCountLimit + 1;
        }
        QSqlQuery rows = ArchiveSql::run(db, sql, args);
        std::vector<RegisterKey> found;
        bool keysComparable = true;
        while (rows.next()) {
            RegisterKey key;
            key.id = rows.value(0).toLongLong();
            for (int c = 1; c <= 3; ++c) {
                const QVariant v = rows.value(c);
                keysComparable &= v.typeId() == QMetaType::LongLong;
                key.date[c - 1] = v.toLongLong();
            }
            const QVariant time = rows.value(4);
            keysComparable &= time.typeId() == QMetaType::QString;
            key.time = time.toString().toUtf8();
            found.push_back(std::move(key));
        }
        frequent = !selective && found.size() > size_t(DirectCountLimit);
        if (frequent && offset + size <= qint64(found.size())) {
            // The matches came in the register's order, so they hold the page; the
            // count stops past it as the walk's would.
            const qint64 limit = RecordSql::countLimit(offset, size);
            if (limit <= DirectCountLimit) {
                result.total = int(limit);
                result.totalCapped = true;
                pageIds.emplace();
                for (qint64 at = offset; at < offset + size; ++at)
                    *pageIds << found[size_t(at)].id;
            }
        }
        if (!frequent) {
            result.total = int(found.size());
            if (found.empty() || size == 0 || offset >= qint64(found.size()))
                return result;
            pageIds.emplace();
            if (keysComparable) {
                std::sort(found.begin(), found.end());
                for (qint64 at = offset; at < qint64(found.size()) && pageIds->size() < size; ++at)
                    *pageIds << found[size_t(at)].id;
            } else {
                // A value of another type (written by another program) sorts as SQLite sorts it.
                QVariantList idArgs;
                for (const RegisterKey &key : found)
                    idArgs << key.id;
                idArgs << size << offset;
                QSqlQuery ordered = ArchiveSql::run(db,
                                                    QStringLiteral("SELECT l.id FROM letters l WHERE l.id IN (")
                                                        + RecordSql::placeholders(int(found.size()))
                                                        + QStringLiteral(") ORDER BY ") + RegisterOrderByScan
                                                        + QStringLiteral(" LIMIT ? OFFSET ?"),
                                                    idArgs);
                while (ordered.next())
                    *pageIds << ordered.value(0);
            }
        }
    }

    // The count and a page read from the end see the same letters.
    std::optional<ArchiveSql::ReadTransaction> read;
    if (!pageIds && !where.searchesText && offset > 0) {
        // Past the first page the count comes first: a page past the middle is
        // read from the end of the register's order (it ends in the id, so no two
        // letters tie) and turned round.
        read.emplace(db);
        ArchiveDatabase &lists = ArchiveDatabase::instance();
        // Kept from the page before while nothing was written, or stored with the whole register's anchors.
        const RecordSql::PageAnchors::List list{QStringLiteral(" FROM letters l"), where.sql, where.args,
                                                QStringLiteral(" ORDER BY ") + RegisterOrder};
        const std::optional<qint64> stored = where.args.isEmpty()
            ? lists.pageAnchors().storedTotal(db, lists.listStatements(), list)
            : std::nullopt;
        result.total = int(stored ? *stored
                                  : ArchiveSql::keptCount(
                                      db, QStringLiteral("SELECT COUNT(*) AS cnt FROM letters l WHERE ") + where.sql,
                                      where.args, lists.listStatements()));
        // A page far from both ends: from the anchor before it.
        const std::optional<QList<qint64>> anchored = lists.pageAnchors().page(db, lists.listStatements(), list, offset,
                                                                               size, qint64(result.total));
        pageIds.emplace();
        if (anchored) {
            for (qint64 id : *anchored)
                *pageIds << id;
        } else {
            const RecordSql::PageRead pageRead = RecordSql::pageRead(QStringLiteral(" ORDER BY ") + RegisterOrder,
                                                                     offset, size, qint64(result.total));
            QVariantList args = where.args;
            args << pageRead.limit << pageRead.offset;
            QSqlQuery idQuery = ArchiveSql::run(db,
                                                QStringLiteral("SELECT l.id FROM letters l WHERE ") + where.sql
                                                    + pageRead.order + QStringLiteral(" LIMIT ? OFFSET ?"),
                                                args);
            while (idQuery.next())
                *pageIds << idQuery.value(0);
            if (pageRead.reversed)
                std::reverse(pageIds->begin(), pageIds->end());
        }
    }
    if (!pageIds) {
        QVariantList args = where.args;
        args << size << offset;
        // The page's ids first, from the indexes where the filter allows; the full
        // rows (bodies included) are read for those ids only. A frequent text walks
        // the date order and stops once the page is full.
        QSqlQuery idQuery = ArchiveSql::run(
            db,
            QStringLiteral("SELECT l.id FROM letters l WHERE ") + where.sql + QStringLiteral(" ORDER BY ")
                + (where.searchesText && !frequent ? RegisterOrderByScan : RegisterOrder)
                + QStringLiteral(" LIMIT ? OFFSET ?"),
            args);
        pageIds.emplace();
        while (idQuery.next())
            *pageIds << idQuery.value(0);
        // A page that ends short, and is not past the end, already tells the count.
        if (size > 0 && pageIds->size() < size && (!pageIds->isEmpty() || offset == 0)) {
            result.total = int(offset + pageIds->size());
        } else if (frequent) {
            // Counted only a little past the page; the first pass (or the text index) saw more than
            // DirectCountLimit.
            const qint64 limit = RecordSql::countLimit(offset, size);
            RecordSql::Count count;
            if (decided) {
                count = decided->count;
            } else if (namedMany) {
                QStringList lists;
                for (qsizetype i = 0; i < matches.size(); ++i)
                    lists << QStringLiteral("SELECT rowid FROM search.letter_text WHERE letter_text MATCH ?");
                count = RecordSql::countUpTo(db,
                                             candidatesFrom + QStringLiteral("l.id IN (")
                                                 + lists.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") AND ")
                                                 + where.sql,
                                             QVariantList(matches.cbegin(), matches.cend()) + where.args, limit);
            } else {
                count = limit <= DirectCountLimit
                    ? RecordSql::Count{limit, true}
                    : RecordSql::countUpTo(db, QStringLiteral("FROM letters l WHERE ") + where.sql, where.args, limit);
            }
            result.total = int(count.total);
            result.totalCapped = count.capped;
        } else {
            result.total = int(ArchiveSql::scalar(
                db, QStringLiteral("SELECT COUNT(*) AS cnt FROM letters l WHERE ") + where.sql, where.args));
        }
    }
    if (pageIds->isEmpty())
        return result;
    QSqlQuery q = ArchiveSql::run(
        db,
        QStringLiteral("SELECT ") + LetterColumns + QStringLiteral(" FROM letters l WHERE l.id IN (")
            + RecordSql::placeholders(int(pageIds->size())) + QStringLiteral(") ORDER BY ") + RegisterOrder,
        *pageIds);
    result.items = recordsOf(q);
    return result;
}

std::optional<LetterRecord> LetterStore::getById(const QString &root, qint64 id) { return load(open(root), id); }

std::optional<LetterRecord> LetterStore::load(QSqlDatabase &db, qint64 id)
{
    QSqlQuery row = ArchiveSql::run(
        db, QStringLiteral("SELECT ") + LetterColumns + QStringLiteral(" FROM letters l WHERE l.id = ? LIMIT 1"), {id});
    if (!row.next())
        return std::nullopt;
    const QSqlRecord letter = row.record();
    row.finish();

    QList<LetterAttachment> attachments;
    QSqlQuery atts = ArchiveSql::run(
        db, QStringLiteral("SELECT * FROM letter_attachments WHERE letter_id = ? ORDER BY id ASC"), {id});
    while (atts.next())
        attachments.append(LetterAttachment::fromRow(atts.record()));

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
    s.count = int(ArchiveSql::scalar(db, QStringLiteral("SELECT COUNT(*) AS cnt FROM letters WHERE jym = ?"), {jym}));
    s.bytes = ArchiveSql::scalar(db,
                                 QStringLiteral("SELECT COALESCE(SUM(a.size), 0) AS total FROM letter_attachments a "
                                                "JOIN letters l ON l.id = a.letter_id WHERE l.jym = ?"),
                                 {jym});
    return s;
}

std::optional<QString> LetterStore::letterFolder(const QString &root, const QString &relDir, const QString &uid)
{
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("letters/([0-9]{4})/([0-9]{4})-[0-9]{2}/([a-z0-9]{6,40})")));
    const QRegularExpressionMatch m = shape.match(relDir);
    if (!m.hasMatch() || m.captured(1) != m.captured(2) || m.captured(3) != uid || !ArchivePaths::isSafeUid(uid))
        return std::nullopt;
    const std::optional<QString> folder = ArchivePaths::absoluteInside(root, relDir);
    if (!folder || QFileInfo(*folder).isSymLink())
        return std::nullopt;
    return folder;
}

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

    if (folder && QFileInfo(*folder).isDir()) {
        QDirIterator it(*folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            ++outcome.files;
            outcome.bytes += file.isSymLink() ? 0 : std::max<qint64>(0, file.size());
        }
    }

    bool metaDeleted = false;
    if (folder && !rowsFirst) {
        const QFileInfo meta(QDir(*folder).filePath(QStringLiteral("meta.json")));
        if (meta.exists() || meta.isSymLink()) {
            if (!QFile::remove(meta.filePath()))
                throw LetterException(inUseMessage());
            metaDeleted = true;
        }
    }

    try {
        inTransaction(db, [&] {
            ArchiveSql::run(db, QStringLiteral("DELETE FROM letter_links WHERE letter_a = ? OR letter_b = ?"),
                            {id, id});
            ArchiveSql::run(db, QStringLiteral("DELETE FROM letter_attachments WHERE letter_id = ?"), {id});
            ArchiveSql::run(db, QStringLiteral("DELETE FROM letters WHERE id = ?"), {id});
        });
    } catch (const std::exception &e) {
        if (metaDeleted)
            writeMeta(root, id);
        throw LetterException(QStringLiteral("حذف نامه از پایگاه داده ناموفق بود: ") + failureText(e));
    }

    if (folder && QFileInfo::exists(*folder) && !QDir(*folder).removeRecursively()) {
        outcome.warnings << QStringLiteral(
            "نامه حذف شد اما بخشی از فایل‌های پیوست آن از روی دیسک پاک نشد. "
            "احتمالاً فایل باز است.");
    }
    return outcome;
}

QStringList LetterStore::deleteLetter(const QString &root, qint64 id)
{
    const QSet<qint64> linked = linkedIds(open(root), id);
    const DeleteOutcome outcome = deleteOne(root, id);
    for (qint64 other : linked)
        writeMeta(root, other);
    return outcome.warnings;
}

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
    writeContactsFile(root);
}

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

bool LetterStore::writeContactsFile(const QString &root)
{
    const std::optional<OrderedJson> file = contactsFileJson(root);
    return file && writeRootFile(root, QStringLiteral("contacts.json"), *file);
}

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

std::optional<Letterhead> LetterStore::loadLetterhead(const QString &root)
{
    open(root);
    const std::optional<QString> stored = ArchiveDatabase::instance().getMeta(QStringLiteral("letterhead"));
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

QStringList LetterStore::saveLetterhead(const QString &root, const Letterhead &letterhead)
{
    const LetterheadErrors errors = LetterheadRules::validate(letterhead);
    if (!errors.isEmpty())
        throw LetterException(errors.first().second);
    const Letterhead normalized = LetterheadRules::normalize(letterhead);
    open(root);
    ArchiveDatabase::instance().setMeta(QStringLiteral("letterhead"),
                                        QString::fromStdString(normalized.toJson().dump()));
    QStringList warnings;
    if (!writeLetterheadFile(root, normalized))
        warnings << QStringLiteral("تنظیمات سربرگ ذخیره شد اما نسخه پشتیبان آن روی دیسک نوشته نشد.");
    return warnings;
}

bool LetterStore::writeLetterheadFile(const QString &root, const Letterhead &letterhead)
{
    return writeRootFile(root, QStringLiteral("letterhead.json"), letterheadFileJson(letterhead));
}

OrderedJson LetterStore::letterheadFileJson(const Letterhead &letterhead)
{
    OrderedJson file = OrderedJson::object();
    file["schema"] = 1;
    const OrderedJson fields = letterhead.toJson();
    for (const auto &[key, value] : fields.items())
        file[key] = value;
    return file;
}

bool LetterStore::writeRootFile(const QString &root, const QString &fileName, const OrderedJson &object)
{
    try {
        const std::optional<QString> path = ArchivePaths::absoluteInside(
            root, ArchiveKind::letters() + QLatin1Char('/') + fileName);
        if (!path || !QDir().mkpath(QFileInfo(*path).absolutePath()))
            return false;
        ArchiveJson::write(*path, object);
        return true;
    } catch (...) {
        return false;
    }
}

bool LetterStore::writeRootFiles(const QString &root, const QList<std::pair<QString, OrderedJson>> &files)
{
    try {
        // Writers not committed remove their temporaries when they go.
        std::vector<std::unique_ptr<AtomicWriter>> writers;
        QList<AtomicWriter *> batch;
        for (const auto &[fileName, object] : files) {
            const std::optional<QString> path = ArchivePaths::absoluteInside(
                root, ArchiveKind::letters() + QLatin1Char('/') + fileName);
            if (!path || !QDir().mkpath(QFileInfo(*path).absolutePath()))
                return false;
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
