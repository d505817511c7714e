#include "core_archive/archive_search_index.h"
#include "core_archive/archive_record_sql.h"

#include "core_archive/archive_sql.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "core_archive/archive_paths.h"

namespace velunor {

namespace {

// Raised inside this file only; a Snapshot turns it into "not ready".
struct Failure {
    int code = SQLITE_ERROR;
    QString text;
    bool damaged() const
    {
        const int primary = code & 0xff;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
    }
};

constexpr const char *kFormat = "9";
std::atomic<bool> g_enabled{true};
std::atomic<bool> g_buildAhead{false};
std::atomic<qint64> g_buildStep{2048};
// How often an idle build-ahead thread looks at the index's change counter.
constexpr int kWatchPeriodMs = 500;
std::atomic<int> g_watchPeriodMs{kWatchPeriodMs};
std::function<void()> g_buildStepHook; // set by tests while no build ahead runs

[[noreturn]] void fail(sqlite3 *db, int rc) { throw Failure{rc, QString::fromUtf8(sqlite3_errmsg(db))}; }

void execSql(sqlite3 *db, const char *sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(db, rc);
}

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3 *db, const QByteArray &sql)
        : m_db(db)
    {
        const int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(db, rc);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }
    // True for a row, false at the end.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(m_db, rc);
        return false;
    }
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void bindText(int at, const QByteArray &text)
    {
        sqlite3_bind_text(m_stmt, at, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    std::optional<QByteArray> text(int column)
    {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return std::nullopt;
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// One derived table, keyed by the id of its source row.
struct DerivedTable {
    const char *name;
    QByteArray create; // its schema in the derived file
    QByteArray source; // "SELECT id, values... FROM main... ORDER BY id"
    const char *columns; // the derived columns of those values, in that order
    int columnCount;
    QByteArray row; // the same values of the one row whose id is bound
    const char *from; // the index table whose row ids key it
    QByteArray range; // the source rows with lowId < id <= highId, both bound, in id order
    QByteArray sums; // the same values of every source row, in any order (a covering index may serve it)
};

// The one-row and id-range forms of a plain "SELECT ... FROM main.table ORDER BY id" source.
QByteArray oneRow(const QByteArray &source)
{
    return source.left(source.lastIndexOf(" ORDER BY id")) + " WHERE id = ?";
}

QByteArray idRange(const QByteArray &source)
{
    return source.left(source.lastIndexOf(" ORDER BY id")) + " WHERE id > ? AND id <= ? ORDER BY id";
}

QByteArray trigramTable(const char *name, const char *columns)
{
    return QByteArray("CREATE VIRTUAL TABLE IF NOT EXISTS search.") + name + " USING fts5(" + columns
        + ", tokenize = 'trigram');";
}

DerivedTable textTable(const char *name, const char *schemaColumns, const QByteArray &source, const char *columns,
                       int count, const char *from)
{
    return {name,
            trigramTable(name, schemaColumns),
            source,
            columns,
            count,
            oneRow(source),
            from,
            idRange(source),
            source.left(source.lastIndexOf(" ORDER BY id"))};
}

const DerivedTable kPdfText = textTable("pdf_text", "file_name", "SELECT id, file_name FROM main.pdfs ORDER BY id",
                                        "file_name", 1, "pdfs");
// Each PDF's file name without its own date (RecordSql::registerNameWithoutOwnDate).
const QByteArray kPdfNameRest = "SELECT id, name_without_own_date(file_name, jym, jd) FROM main.pdfs ORDER BY id";
const DerivedTable kPdfNameRestText = textTable("pdf_name_rest", "file_name_rest", kPdfNameRest, "file_name_rest", 1,
                                                "pdfs");
const DerivedTable kDeliveryText = textTable("delivery_text", "full_name, doc_number",
                                             "SELECT id, full_name, doc_number FROM main.deliveries ORDER BY id",
                                             "full_name, doc_number", 2, "deliveries");
const DerivedTable kDocumentText = textTable("document_text", "doc_id, doc_type",
                                             "SELECT id, doc_id, doc_type FROM main.documents ORDER BY id",
                                             "doc_id, doc_type", 2, "documents");
const DerivedTable kPartyText = textTable("party_text", "full_name, national_id, document_id UNINDEXED",
                                          "SELECT id, full_name, national_id, document_id FROM main.people ORDER BY id",
                                          "full_name, national_id, document_id", 3, "people");
const DerivedTable kLetterText = textTable("letter_text", "number, party_norm, subject_norm",
                                           "SELECT id, number, party_norm, subject_norm FROM main.letters ORDER BY id",
                                           "number, party_norm, subject_norm", 3, "letters");
// Each document's status and its place in the video page's order: completed
// when it has parties and every one is recorded; pending ones by creation,
// completed ones by their latest recording (or creation), as text.
const QByteArray kStateValues = "SELECT d.id, (COUNT(p.id) > 0 AND COUNT(p.id) = SUM(p.recorded IS 1)),"
                                " CASE WHEN COUNT(p.id) > 0 AND COUNT(p.id) = SUM(p.recorded IS 1)"
                                " THEN COALESCE(MAX(p.recorded_at), d.created_at) ELSE d.created_at END"
                                " FROM main.documents d LEFT JOIN main.people p ON p.document_id = d.id";
const DerivedTable kDocumentState{
    "document_state",
    "CREATE TABLE IF NOT EXISTS search.document_state (id INTEGER PRIMARY KEY, completed INTEGER NOT NULL, sort_key TEXT);"
    "CREATE INDEX IF NOT EXISTS search.document_state_order ON document_state (completed, sort_key);",
    kStateValues + " GROUP BY d.id ORDER BY d.id",
    "completed, sort_key",
    2,
    kStateValues + " WHERE d.id = ? GROUP BY d.id",
    "documents",
    kStateValues + " WHERE d.id > ? AND d.id <= ? GROUP BY d.id ORDER BY d.id",
    kStateValues + " GROUP BY d.id"};
// Each party's document, so that a party written since the last look tells
// which document's status to work out again, even once the party is gone.
const DerivedTable kPartyDocument{
    "party_document",
    "CREATE TABLE IF NOT EXISTS search.party_document (id INTEGER PRIMARY KEY, document_id INTEGER);",
    "SELECT id, document_id FROM main.people ORDER BY id",
    "document_id",
    1,
    "SELECT id, document_id FROM main.people WHERE id = ?",
    "people",
    "SELECT id, document_id FROM main.people WHERE id > ? AND id <= ? ORDER BY id",
    "SELECT id, document_id FROM main.people"};

// A value packed so that it is read back without decoding: "~" for NULL,
// otherwise its length in bytes, ":" and its text.
QByteArray packedValue(const char *value)
{
    return QByteArray("CASE WHEN ") + value + " IS NULL THEN '~' ELSE length(CAST(" + value + " AS BLOB)) || ':' || "
        + value + " END";
}

// The pending documents as the video page shows them, all together in a small
// table: each document's own columns and its parties, packed: their number,
// ";", then for each party in id order its id, uid, full_name, national_id,
// recorded = 1, video_file_name and recorded_at as packed values. So the page
// reads them from a few pages of one file in its order (creation time) instead
// of two thousand rows spread over the index.
const QByteArray kPendingValues
    = "SELECT d.id, d.uid, d.doc_id, d.doc_type, d.created_at, d.updated_at, d.source, d.rel_dir, d.jy, d.jm, d.jd,"
      " d.date_source, (SELECT count(*) || ';' || coalesce(group_concat(party, ''), '') FROM (SELECT "
    + packedValue("p.id") + " || " + packedValue("p.uid") + " || " + packedValue("p.full_name") + " || "
    + packedValue("p.national_id") + " || " + packedValue("(p.recorded = 1)") + " || "
    + packedValue("p.video_file_name") + " || " + packedValue("p.recorded_at")
    + " AS party FROM main.people p WHERE p.document_id = d.id ORDER BY p.id))"
      " FROM main.documents d WHERE (NOT EXISTS (SELECT 1 FROM main.people p"
      " WHERE p.document_id = d.id) OR EXISTS (SELECT 1 FROM main.people p WHERE p.document_id = d.id"
      " AND p.recorded IS NOT 1))";
const DerivedTable kPendingDocument{
    "pending_document",
    // Columns without a type keep each value exactly as the index holds it.
    "CREATE TABLE IF NOT EXISTS search.pending_document (id INTEGER PRIMARY KEY, uid, doc_id, doc_type, created_at,"
    " updated_at, source, rel_dir, jy, jm, jd, date_source, parties);"
    "CREATE INDEX IF NOT EXISTS search.pending_document_order ON pending_document (created_at);",
    kPendingValues + " ORDER BY d.id",
    "uid, doc_id, doc_type, created_at, updated_at, source, rel_dir, jy, jm, jd, date_source, parties", 12,
    kPendingValues + " AND d.id = ?", "documents", kPendingValues + " AND d.id > ? AND d.id <= ? ORDER BY d.id",
    kPendingValues};

const DerivedTable *const kAllTables[] = {&kPdfText,       &kDeliveryText,    &kDocumentText,
                                          &kPartyText,     &kLetterText,      &kDocumentState,
                                          &kPartyDocument, &kPendingDocument, &kPdfNameRestText};

std::vector<const DerivedTable *> tablesOf(ArchiveSearchIndex::Kind kind)
{
    switch (kind) {
    case ArchiveSearchIndex::Kind::Pdfs:
        return {&kPdfText, &kPdfNameRestText};
    case ArchiveSearchIndex::Kind::Deliveries:
        return {&kDeliveryText};
    case ArchiveSearchIndex::Kind::Documents:
        return {&kDocumentText, &kPartyText};
    case ArchiveSearchIndex::Kind::DocumentStates:
        return {&kPartyDocument, &kDocumentState, &kPendingDocument};
    case ArchiveSearchIndex::Kind::Letters:
        return {&kLetterText};
    }
    return {};
}

// The index tables whose rows the kind is derived from.
std::vector<const char *> sourcesOf(ArchiveSearchIndex::Kind kind)
{
    switch (kind) {
    case ArchiveSearchIndex::Kind::Pdfs:
        return {"pdfs"};
    case ArchiveSearchIndex::Kind::Deliveries:
        return {"deliveries"};
    case ArchiveSearchIndex::Kind::Documents:
    case ArchiveSearchIndex::Kind::DocumentStates:
        return {"documents", "people"};
    case ArchiveSearchIndex::Kind::Letters:
        return {"letters"};
    }
    return {};
}

// In the order a build ahead takes them: the documents' status first, as the
// video page's plain query is the slowest to wait for.
constexpr ArchiveSearchIndex::Kind kAllKinds[] = {
    ArchiveSearchIndex::Kind::DocumentStates, ArchiveSearchIndex::Kind::Pdfs, ArchiveSearchIndex::Kind::Deliveries,
    ArchiveSearchIndex::Kind::Letters, ArchiveSearchIndex::Kind::Documents};

// Past this many rows written since the last look, a kind compares all its rows instead.
constexpr size_t kMaxPendingRows = 20000;

qint64 pragmaValue(sqlite3 *db, const char *pragma)
{
    Statement q(db, pragma);
    return q.step() ? sqlite3_column_int64(q.get(), 0) : -1;
}

void markPartsChanged(sqlite3 *db, const DerivedTable &table, const std::set<qint64> &parts);
qint64 partOf(qint64 id);

// Makes the derived rows of `ids` equal to their source rows (or removes them).
template<typename Ids>
void refreshRows(sqlite3 *db, const DerivedTable &table, const Ids &ids)
{
    if (ids.empty())
        return;
    Statement remove(db, QByteArray("DELETE FROM search.") + table.name + " WHERE rowid = ?");
    Statement read(db, table.row);
    QByteArray marks = "?";
    for (int c = 0; c < table.columnCount; ++c)
        marks += ", ?";
    Statement insert(
        db, QByteArray("INSERT INTO search.") + table.name + " (rowid, " + table.columns + ") VALUES (" + marks + ")");
    for (qint64 id : ids) {
        sqlite3_bind_int64(remove.get(), 1, id);
        remove.step();
        remove.reset();
        sqlite3_bind_int64(read.get(), 1, id);
        if (read.step()) {
            sqlite3_bind_int64(insert.get(), 1, id);
            for (int c = 1; c <= table.columnCount; ++c)
                sqlite3_bind_value(insert.get(), c + 1, sqlite3_column_value(read.get(), c));
            insert.step();
            insert.reset();
        }
        read.reset();
    }
    std::set<qint64> parts;
    for (qint64 id : ids)
        parts.insert(partOf(id));
    markPartsChanged(db, table, parts);
}

const char *kindName(ArchiveSearchIndex::Kind kind)
{
    switch (kind) {
    case ArchiveSearchIndex::Kind::Pdfs:
        return "pdfs";
    case ArchiveSearchIndex::Kind::Deliveries:
        return "deliveries";
    case ArchiveSearchIndex::Kind::Documents:
        return "documents";
    case ArchiveSearchIndex::Kind::DocumentStates:
        return "document_states";
    case ArchiveSearchIndex::Kind::Letters:
        return "letters";
    }
    return "";
}

// SQLite's file change counter (bytes 24..27 of the header), moved by every
// commit of any connection in rollback-journal mode. Read through the
// connection's own file: opening and closing another descriptor of the index
// would drop every POSIX lock this process holds on it. Inside a read
// transaction no commit can move it meanwhile.
std::optional<quint32> changeCounter(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    uchar b[4] = {};
    if (file->pMethods->xRead(file, b, 4, 24) != SQLITE_OK)
        return std::nullopt;
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

QByteArray firstText(sqlite3 *db, const QByteArray &sql)
{
    Statement q(db, sql);
    if (!q.step())
        return {};
    return q.text(0).value_or(QByteArray());
}

// What the derived data of `kind` was built from. Any commit to the index moves
// the counter; the archive uid and the newest ids tell a replaced index file
// apart even when its counter happens to match.
QByteArray tokenOf(sqlite3 *db, ArchiveSearchIndex::Kind kind)
{
    QByteArray token = firstText(db, "SELECT value FROM main.meta WHERE key = 'archive_uid'");
    for (const char *table : sourcesOf(kind))
        token += '|' + firstText(db, QByteArray("SELECT max(id) FROM main.") + table);
    const std::optional<quint32> counter = changeCounter(db);
    if (!counter)
        throw Failure{SQLITE_IOERR, QStringLiteral("change counter unreadable")};
    // The counter stays put in write-ahead-log mode; the derived data is then never trusted.
    if (firstText(db, "PRAGMA main.journal_mode").toLower() == "wal")
        throw Failure{SQLITE_ERROR, QStringLiteral("index in WAL mode")};
    return token + '|' + QByteArray::number(*counter);
}

bool sameValue(sqlite3_stmt *a, int ac, sqlite3_stmt *b, int bc)
{
    const int type = sqlite3_column_type(a, ac);
    if (type != sqlite3_column_type(b, bc))
        return false;
    switch (type) {
    case SQLITE_NULL:
        return true;
    case SQLITE_INTEGER:
        return sqlite3_column_int64(a, ac) == sqlite3_column_int64(b, bc);
    case SQLITE_FLOAT:
        return sqlite3_column_double(a, ac) == sqlite3_column_double(b, bc);
    default: {
        const int n = sqlite3_column_bytes(a, ac);
        if (n != sqlite3_column_bytes(b, bc))
            return false;
        return n == 0 || std::memcmp(sqlite3_column_blob(a, ac), sqlite3_column_blob(b, bc), size_t(n)) == 0;
    }
    }
}

// A source row's values, kept with their types so that an integer stays one
// (the parties' document ids are compared with documents.id).
struct RowCopy {
    qint64 id = 0;
    std::vector<sqlite3_value *> values;

    RowCopy(sqlite3_stmt *row, int columns)
        : id(sqlite3_column_int64(row, 0))
    {
        for (int c = 1; c <= columns; ++c)
            values.push_back(sqlite3_value_dup(sqlite3_column_value(row, c)));
    }
    RowCopy(RowCopy &&other) noexcept
        : id(other.id)
        , values(std::move(other.values))
    {
        other.values.clear();
    }
    RowCopy(const RowCopy &) = delete;
    ~RowCopy()
    {
        for (sqlite3_value *v : values)
            sqlite3_value_free(v);
    }
};

// Source rows are summed by parts of 1024 ids: a part whose sum is stored
// (search.range_sum) and equals the sum of its source rows now holds derived
// rows equal to them, so a comparison after another program's write reads the
// source once, in any order, and compares row by row only the parts that differ.
// A part's sum is stored only when its derived rows were just made equal to its
// source rows; any other change of its derived rows stores NULL (compare again).
constexpr int kPartBits = 10;

qint64 partOf(qint64 id) { return id >> kPartBits; }

// The ids of a part, as syncTable takes them: first < id <= second.
std::pair<qint64, qint64> partIds(qint64 part)
{
    const qint64 first = part * (qint64(1) << kPartBits);
    return {first - 1, first + ((qint64(1) << kPartBits) - 1)};
}

// A 64-bit hash of a row's id and values with their types, seeded by the
// derived file's own key. Words are folded in by steps that are each one to
// one, so two rows that differ in one word never hash alike.
quint64 rowHash(quint64 key, sqlite3_stmt *row, int columns)
{
    quint64 h = key ^ 0x243F6A8885A308D3ull;
    auto word = [&h](quint64 w) {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    };
    word(quint64(sqlite3_column_int64(row, 0)));
    for (int c = 1; c <= columns; ++c) {
        const int type = sqlite3_column_type(row, c);
        word(quint64(type));
        switch (type) {
        case SQLITE_NULL:
            break;
        case SQLITE_INTEGER:
            word(quint64(sqlite3_column_int64(row, c)));
            break;
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(row, c);
            quint64 bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            word(bits);
            break;
        }
        default: {
            const auto *data = static_cast<const uchar *>(sqlite3_column_blob(row, c));
            const size_t n = size_t(sqlite3_column_bytes(row, c));
            word(n);
            size_t at = 0;
            for (; at + 8 <= n; at += 8) {
                quint64 w;
                std::memcpy(&w, data + at, 8);
                word(w);
            }
            if (at < n) {
                quint64 w = 0;
                std::memcpy(&w, data + at, n - at);
                word(w);
            }
        }
        }
    }
    // splitmix64's finish: the sums of a part add well-mixed values.
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// Marks parts whose derived rows changed outside a whole-part comparison.
void markPartsChanged(sqlite3 *db, const DerivedTable &table, const std::set<qint64> &parts)
{
    if (parts.empty())
        return;
    Statement mark(db, "INSERT OR REPLACE INTO search.range_sum (tbl, part, sum) VALUES (?, ?, NULL)");
    for (qint64 part : parts) {
        mark.bindText(1, table.name);
        sqlite3_bind_int64(mark.get(), 2, part);
        mark.step();
        mark.reset();
    }
}

// Compares the derived table with its source, both in id order, for the rows
// with ids.first < id <= ids.second, and makes the derived rows equal to the
// source rows. The sum of each part the range holds whole is stored.
void syncTable(sqlite3 *db, const DerivedTable &table, std::pair<qint64, qint64> ids, quint64 key)
{
    std::vector<RowCopy> writes;
    std::vector<qint64> removals;
    std::map<qint64, quint64> sums;
    std::set<qint64> changed;
    {
        Statement source(db, table.range);
        Statement derived(db,
                          QByteArray("SELECT rowid, ") + table.columns + " FROM search." + table.name
                              + " WHERE rowid > ? AND rowid <= ? ORDER BY rowid");
        for (Statement *q : {&source, &derived}) {
            sqlite3_bind_int64(q->get(), 1, ids.first);
            sqlite3_bind_int64(q->get(), 2, ids.second);
        }
        bool hasSource = source.step();
        bool hasDerived = derived.step();
        while (hasSource || hasDerived) {
            const qint64 sid = hasSource ? sqlite3_column_int64(source.get(), 0) : 0;
            const qint64 did = hasDerived ? sqlite3_column_int64(derived.get(), 0) : 0;
            if (hasSource)
                sums[partOf(sid)] += 0; // the part has source rows
            if (hasSource && (!hasDerived || sid < did)) {
                sums[partOf(sid)] += rowHash(key, source.get(), table.columnCount);
                writes.emplace_back(source.get(), table.columnCount);
                changed.insert(partOf(sid));
                hasSource = source.step();
            } else if (!hasSource || did < sid) {
                removals.push_back(did);
                changed.insert(partOf(did));
                hasDerived = derived.step();
            } else {
                sums[partOf(sid)] += rowHash(key, source.get(), table.columnCount);
                bool same = true;
                for (int c = 1; c <= table.columnCount && same; ++c)
                    same = sameValue(source.get(), c, derived.get(), c);
                if (!same) {
                    removals.push_back(did);
                    writes.emplace_back(source.get(), table.columnCount);
                    changed.insert(partOf(sid));
                }
                hasSource = source.step();
                hasDerived = derived.step();
            }
        }
    }
    if (!removals.empty()) {
        Statement remove(db, QByteArray("DELETE FROM search.") + table.name + " WHERE rowid = ?");
        for (qint64 id : removals) {
            sqlite3_bind_int64(remove.get(), 1, id);
            remove.step();
            remove.reset();
        }
    }
    if (!writes.empty()) {
        QByteArray marks = "?";
        for (int c = 0; c < table.columnCount; ++c)
            marks += ", ?";
        Statement insert(db,
                         QByteArray("INSERT INTO search.") + table.name + " (rowid, " + table.columns + ") VALUES ("
                             + marks + ")");
        for (const RowCopy &row : writes) {
            sqlite3_bind_int64(insert.get(), 1, row.id);
            for (int c = 0; c < table.columnCount; ++c)
                sqlite3_bind_value(insert.get(), c + 2, row.values[size_t(c)]);
            insert.step();
            insert.reset();
        }
    }
    // Parts the range holds whole: their derived rows now equal their source rows.
    const qint64 firstWhole = (ids.first + 1 + ((qint64(1) << kPartBits) - 1)) >> kPartBits;
    const qint64 lastWhole = ((ids.second + 1) >> kPartBits) - 1;
    Statement store(db, "INSERT OR REPLACE INTO search.range_sum (tbl, part, sum) VALUES (?, ?, ?)");
    Statement drop(db, "DELETE FROM search.range_sum WHERE tbl = ? AND part = ?");
    std::set<qint64> partial;
    for (qint64 part : changed) {
        if (part < firstWhole || part > lastWhole)
            partial.insert(part);
    }
    for (qint64 part = firstWhole; part <= lastWhole; ++part) {
        const auto sum = sums.find(part);
        Statement &q = sum == sums.end() ? drop : store;
        q.bindText(1, table.name);
        sqlite3_bind_int64(q.get(), 2, part);
        if (sum != sums.end())
            sqlite3_bind_int64(q.get(), 3, qint64(sum->second));
        q.step();
        q.reset();
    }
    markPartsChanged(db, table, partial);
}

// The parts whose source rows may differ from their derived rows: every part
// whose stored sum is missing, NULL or unlike the sum of its source rows now.
struct Stale {
    std::vector<qint64> parts;
    qint64 sourceRows = 0;
};

Stale staleParts(sqlite3 *db, const DerivedTable &table, quint64 key)
{
    Stale out;
    std::unordered_map<qint64, quint64> now;
    {
        Statement source(db, table.sums);
        qint64 lastPart = std::numeric_limits<qint64>::min();
        quint64 *lastSum = nullptr;
        while (source.step()) {
            const qint64 part = partOf(sqlite3_column_int64(source.get(), 0));
            if (part != lastPart || !lastSum) {
                lastSum = &now[part];
                lastPart = part;
            }
            *lastSum += rowHash(key, source.get(), table.columnCount);
            ++out.sourceRows;
        }
    }
    std::set<qint64> stale;
    std::unordered_map<qint64, std::optional<quint64>> stored;
    {
        Statement q(db, "SELECT part, sum FROM search.range_sum WHERE tbl = ?");
        q.bindText(1, table.name);
        while (q.step()) {
            std::optional<quint64> sum;
            if (sqlite3_column_type(q.get(), 1) != SQLITE_NULL)
                sum = quint64(sqlite3_column_int64(q.get(), 1));
            stored.emplace(sqlite3_column_int64(q.get(), 0), sum);
        }
    }
    for (const auto &[part, sum] : stored) {
        const auto found = now.find(part);
        if (!sum || found == now.end() || found->second != *sum)
            stale.insert(part);
    }
    for (const auto &[part, sum] : now) {
        if (!stored.contains(part))
            stale.insert(part);
    }
    out.parts.assign(stale.begin(), stale.end());
    return out;
}

// The number of derived rows, from the table SQLite counts without reading them.
qint64 derivedRows(sqlite3 *db, const DerivedTable &table)
{
    const bool fullText = table.create.contains("USING fts5");
    return firstText(db, QByteArray("SELECT count(*) FROM search.") + table.name + (fullText ? "_docsize" : ""))
        .toLongLong();
}

// Makes a derived table equal to its source: the parts whose sums differ row by
// row; when the derived rows then number otherwise than the source rows (rows
// lost from the derived file behind its back), every part.
void syncStaleParts(sqlite3 *db, const DerivedTable &table, quint64 key)
{
    const Stale stale = staleParts(db, table, key);
    for (qint64 part : stale.parts)
        syncTable(db, table, partIds(part), key);
    if (derivedRows(db, table) == stale.sourceRows)
        return;
    const QByteArray derivedIds = QByteArray("SELECT min(rowid), max(rowid) FROM search.") + table.name;
    const QByteArray sourceIds = QByteArray("SELECT min(id), max(id) FROM main.") + table.from;
    qint64 low = std::numeric_limits<qint64>::max();
    qint64 high = std::numeric_limits<qint64>::min();
    for (const QByteArray &sql : {derivedIds, sourceIds}) {
        Statement q(db, sql);
        if (q.step() && sqlite3_column_type(q.get(), 0) != SQLITE_NULL) {
            low = qMin(low, qint64(sqlite3_column_int64(q.get(), 0)));
            high = qMax(high, qint64(sqlite3_column_int64(q.get(), 1)));
        }
    }
    if (low <= high)
        syncTable(db, table, {partIds(partOf(low)).first, partIds(partOf(high)).second}, key);
}

} // namespace

QString ArchiveSearchIndex::filePath(const QString &root)
{
    return ArchivePaths::systemDir(root) + QStringLiteral("/index-search.db");
}

bool ArchiveSearchIndex::covers(const QString &term)
{
    // Characters, not UTF-16 units: the trigram tokenizer counts code points.
    qsizetype count = 0;
    for (qsizetype i = 0; i < term.size() && count < 3; ++i) {
        if (!term.at(i).isLowSurrogate())
            ++count;
    }
    return count >= 3;
}

QString ArchiveSearchIndex::phrase(const QString &term)
{
    QString quoted = term;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ArchiveSearchIndex::phraseIn(const QString &columns, const QString &term)
{
    return QLatin1Char('{') + columns + QStringLiteral("} : ") + phrase(term);
}

void ArchiveSearchIndex::setEnabledForTesting(bool enabled) { g_enabled = enabled; }

bool ArchiveSearchIndex::enabled() { return g_enabled; }

struct ArchiveSearchIndex::Builder {
    QString root;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::mutex mutex;
    std::vector<Kind> wanted; // kinds still to bring up to date, under the mutex
    // A step failed (a damaged file, a lock held too long): the lists' connection
    // brings its kinds up to date itself until the next build ahead.
    std::atomic<bool> failed{false};
    // Between rounds the thread waits for a request or for the index's change
    // counter to move (another program's write), and then brings every kind
    // up to date, so that the lists find them current.
    std::atomic<bool> idle{false};
    const std::atomic<quint32> *ownCommits = nullptr; // the lists' connection's commits to the index
    std::condition_variable wake;
    std::thread thread;
};

ArchiveSearchIndex::ArchiveSearchIndex() = default;

ArchiveSearchIndex::~ArchiveSearchIndex() { stopBuilding(); }

void ArchiveSearchIndex::setBuildAhead(bool on) { g_buildAhead = on; }

void ArchiveSearchIndex::setBuildStepForTesting(qint64 rows) { g_buildStep = rows > 0 ? rows : 2048; }

bool ArchiveSearchIndex::isBuilding() const { return m_builder && m_builder->running && !m_builder->idle; }

void ArchiveSearchIndex::setBuildStepHookForTesting(std::function<void()> hook) { g_buildStepHook = std::move(hook); }

void ArchiveSearchIndex::setWatchPeriodForTesting(int ms) { g_watchPeriodMs = ms > 0 ? ms : kWatchPeriodMs; }

void ArchiveSearchIndex::stopBuilding()
{
    if (!m_builder)
        return;
    {
        std::lock_guard lock(m_builder->mutex);
        m_builder->stop = true;
    }
    m_builder->wake.notify_all();
    if (m_builder->thread.joinable())
        m_builder->thread.join();
    m_builder.reset();
}

void ArchiveSearchIndex::startBuilding(const QString &root)
{
    stopBuilding();
    refreshInBackground(root, Kinds(std::begin(kAllKinds), std::end(kAllKinds)));
}

bool ArchiveSearchIndex::refreshInBackground(const QString &root, const Kinds &kinds)
{
    if (!g_buildAhead || !g_enabled || root.isEmpty())
        return false;
    if (m_builder && m_builder->root != root)
        stopBuilding();
    if (!m_builder) {
        m_builder = std::make_unique<Builder>();
        m_builder->root = root;
        m_builder->ownCommits = &m_ownCommits;
    }
    Builder *builder = m_builder.get();
    if (builder->failed)
        return false;
    {
        std::lock_guard lock(builder->mutex);
        for (Kind kind : kinds) {
            if (std::find(builder->wanted.begin(), builder->wanted.end(), kind) == builder->wanted.end())
                builder->wanted.push_back(kind);
        }
        // A running thread takes the kinds before it ends (it looks under the mutex).
        if (builder->running) {
            builder->idle = false;
            builder->wake.notify_all();
            return true;
        }
        builder->running = true;
    }
    if (builder->thread.joinable())
        builder->thread.join();
    builder->thread = std::thread([builder, root] {
        sqlite3 *db = nullptr;
        const QByteArray path = QFile::encodeName(ArchivePaths::dbPath(root));
        // An attached file is opened with the connection's flags: creating the
        // derived file needs the create flag, the index itself is there already.
        if (QFileInfo::exists(ArchivePaths::dbPath(root))
            && sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
                == SQLITE_OK) {
            // Its steps are short: a list's connection waits for one at most.
            sqlite3_busy_timeout(db, 5000);
            // Closing the archive interrupts a long statement at once.
            sqlite3_progress_handler(
                db, 1000, [](void *stop) { return static_cast<std::atomic<bool> *>(stop)->load() ? 1 : 0; },
                &builder->stop);
            ArchiveSearchIndex own;
            quint32 seenOwnCommits = builder->ownCommits->load();
            // The counter last looked at; a missing one (unreadable, or a failed round) counts as moved.
            const std::optional<quint32> first = changeCounter(db);
            bool seenValid = first.has_value();
            quint32 seenCounter = first.value_or(0);
            int retries = 0;
            for (;;) {
                Kinds kinds;
                {
                    std::unique_lock lock(builder->mutex);
                    if (builder->wanted.empty() && !builder->stop) {
                        builder->idle = true;
                        builder->wake.wait_for(lock, std::chrono::milliseconds(g_watchPeriodMs.load()),
                                               [builder] { return builder->stop || !builder->wanted.empty(); });
                    }
                    if (builder->stop || (builder->wanted.empty() && !g_buildAhead)) {
                        builder->running = false;
                        break;
                    }
                    kinds.swap(builder->wanted);
                    if (kinds.empty()) {
                        // Commits of the lists' own connection are brought in by it, row by row.
                        const std::optional<quint32> counter = changeCounter(db);
                        const quint32 ownCommits = builder->ownCommits->load();
                        const quint32 now = counter.value_or(0);
                        const bool moved = !counter || !seenValid
                            || (now != seenCounter && now - seenCounter != ownCommits - seenOwnCommits);
                        seenValid = counter.has_value();
                        seenCounter = now;
                        seenOwnCommits = ownCommits;
                        if (!moved)
                            continue;
                        kinds.assign(std::begin(kAllKinds), std::end(kAllKinds));
                    }
                    builder->idle = false;
                }
                builder->failed = !own.buildAll(db, root, kinds, builder->stop);
                // A round that failed (the derived file replaced or locked meanwhile) is
                // tried again a few times at the next looks, as if the index had moved.
                retries = builder->failed ? retries + 1 : 0;
                if (builder->failed && retries <= 3)
                    seenValid = false;
            }
            own.detach(db);
        }
        sqlite3_close(db);
        std::lock_guard lock(builder->mutex);
        builder->running = false;
    });
    return true;
}

bool ArchiveSearchIndex::isCurrent(sqlite3 *db, Kind kind)
{
    execSql(db, "BEGIN");
    try {
        const QByteArray token = tokenOf(db, kind);
        Statement q(db, "SELECT token FROM search.derived_state WHERE kind = ?");
        q.bindText(1, kindName(kind));
        const bool current = q.step() && q.text(0) == token;
        q.reset();
        execSql(db, "COMMIT");
        return current;
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

bool ArchiveSearchIndex::buildAll(sqlite3 *db, const QString &root, const Kinds &kinds, const std::atomic<bool> &stop)
{
    bool done = true;
    try {
        // A foreign or damaged file is left to the lists' connection, which has it open.
        if (!attach(db, root, false))
            return false;
        for (Kind kind : kinds) {
            try {
                buildKind(db, kind, stop);
            } catch (const Failure &failure) {
                // A kind whose table this index lacks, or a lock held too long: the lists do it themselves.
                if (failure.damaged())
                    throw;
                done = false;
                if (!stop)
                    qWarning().noquote() << "archive search index: build ahead skipped" << kindName(kind)
                                         << failure.text;
            }
        }
    } catch (const Failure &failure) {
        qWarning().noquote() << "archive search index: build ahead stopped:" << failure.code << failure.text;
        return false;
    }
    return done;
}

void ArchiveSearchIndex::buildKind(sqlite3 *db, Kind kind, const std::atomic<bool> &stop)
{
    // A list's connection may hold the derived file at that moment (SQLite then
    // answers "busy" at once rather than let two writers wait for each other):
    // the step is tried again a little later.
    auto inTransaction = [db, &stop](const std::function<void()> &work) {
        for (int attempt = 0;; ++attempt) {
            try {
                execSql(db, "BEGIN");
                try {
                    work();
                    execSql(db, "COMMIT");
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
                if (g_buildStepHook)
                    g_buildStepHook();
                return;
            } catch (const Failure &failure) {
                const int primary = failure.code & 0xff;
                if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || attempt >= 200 || stop)
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    if (stop || isCurrent(db, kind))
        return;
    // The parts that differ, step by step, each in a short transaction of its
    // own: the index is read-locked and the derived file write-locked only for
    // a moment. From nothing, that is every part.
    for (const DerivedTable *table : tablesOf(kind)) {
        const qint64 step = g_buildStep;
        Stale stale;
        inTransaction([&] { stale = staleParts(db, *table, m_sumKey); });
        for (size_t at = 0; at < stale.parts.size() && !stop;) {
            const std::pair<qint64, qint64> ids = partIds(stale.parts[at]);
            if (step < ids.second - ids.first) {
                for (qint64 low = ids.first; low < ids.second && !stop; low += step)
                    inTransaction([&] { syncTable(db, *table, {low, qMin(low + step, ids.second)}, m_sumKey); });
                ++at;
                continue;
            }
            // Whole parts, as many as a step holds.
            const size_t end = qMin(stale.parts.size(), at + size_t(step / (ids.second - ids.first)));
            inTransaction([&] {
                for (size_t i = at; i < end; ++i)
                    syncTable(db, *table, partIds(stale.parts[i]), m_sumKey);
            });
            at = end;
        }
    }
    // Then the whole comparison, which finds little left to do, and the token.
    if (!stop)
        inTransaction([&] { bringUpToDate(db, kind); });
}

namespace {
const char *const kTextTables[] = {"pdf_text",   "delivery_text", "document_text",
                                   "party_text", "letter_text",   "pdf_name_rest"};
} // namespace

qint64 ArchiveSearchIndex::rowsMatching(QSqlDatabase &db, TextTable table, const QString &match)
{
    const char *const *names = kTextTables;
    sqlite3 *raw = ArchiveSql::rawHandle(db);
    if (!raw)
        return std::numeric_limits<qint64>::max();
    try {
        // Counting stops past the limit, so a frequent term costs no more than a rare one.
        Statement q(raw,
                    QByteArray("SELECT count(*) FROM (SELECT 1 FROM search.") + names[int(table)] + " WHERE "
                        + names[int(table)] + " MATCH ? LIMIT " + QByteArray::number(kSelectiveRows + 1) + ")");
        q.bindText(1, match.toUtf8());
        return q.step() ? sqlite3_column_int64(q.get(), 0) : 0;
    } catch (const Failure &failure) {
        qWarning().noquote() << "archive search index:" << failure.code << failure.text;
        return std::numeric_limits<qint64>::max();
    }
}

void ArchiveSearchIndex::forget()
{
    m_attached = false;
    m_root.clear();
    m_seen.fill(Seen{});
    for (Written &written : m_written)
        written.clear();
}

void ArchiveSearchIndex::detach(sqlite3 *db)
{
    if (m_attached) {
        sqlite3_update_hook(db, nullptr, nullptr);
        sqlite3_commit_hook(db, nullptr, nullptr);
        sqlite3_rollback_hook(db, nullptr, nullptr);
        sqlite3_exec(db, "DETACH DATABASE search", nullptr, nullptr, nullptr);
    }
    forget();
}

void ArchiveSearchIndex::noteWrite(void *self, int, const char *database, const char *table, long long rowid)
{
    if (qstrcmp(database, "main") != 0)
        return;
    auto *index = static_cast<ArchiveSearchIndex *>(self);
    index->m_writesIndex = true;
    for (Kind kind : kAllKinds) {
        Written &written = index->m_written[size_t(kind)];
        if (written.overflow)
            continue;
        const std::vector<const char *> sources = sourcesOf(kind);
        for (size_t i = 0; i < sources.size(); ++i) {
            if (qstrcmp(sources[i], table) != 0)
                continue;
            written.rows[i].insert(rowid);
            if (written.rows[i].size() > kMaxPendingRows) {
                written.clear();
                written.overflow = true;
            }
        }
    }
}

int ArchiveSearchIndex::noteCommit(void *self)
{
    auto *index = static_cast<ArchiveSearchIndex *>(self);
    if (index->m_writesIndex)
        ++index->m_ownCommits;
    index->m_writesIndex = false;
    return 0;
}

void ArchiveSearchIndex::noteRollback(void *self) { static_cast<ArchiveSearchIndex *>(self)->m_writesIndex = false; }

void ArchiveSearchIndex::applyOwnWrites(sqlite3 *db, Kind kind)
{
    const Written &written = m_written[size_t(kind)];
    const std::vector<const char *> sources = sourcesOf(kind);
    auto rowsOf = [&](const char *table) -> const std::unordered_set<qint64> & {
        for (size_t i = 0; i < sources.size(); ++i)
            if (qstrcmp(sources[i], table) == 0)
                return written.rows[i];
        static const std::unordered_set<qint64> none;
        return none;
    };
    if (kind != Kind::DocumentStates) {
        for (const DerivedTable *table : tablesOf(kind))
            refreshRows(db, *table, rowsOf(table->from));
        return;
    }
    // A written party changes the status of the document it belonged to and of
    // the one it belongs to now.
    const std::unordered_set<qint64> &parties = rowsOf("people");
    std::unordered_set<qint64> documents = rowsOf("documents");
    {
        Statement before(db, "SELECT document_id FROM search.party_document WHERE id = ?");
        Statement now(db, "SELECT document_id FROM main.people WHERE id = ?");
        for (qint64 party : parties) {
            for (Statement *q : {&before, &now}) {
                sqlite3_bind_int64(q->get(), 1, party);
                if (q->step() && sqlite3_column_type(q->get(), 0) == SQLITE_INTEGER)
                    documents.insert(sqlite3_column_int64(q->get(), 0));
                q->reset();
            }
        }
    }
    refreshRows(db, kPartyDocument, parties);
    refreshRows(db, kDocumentState, documents);
    refreshRows(db, kPendingDocument, documents);
}

void ArchiveSearchIndex::dropFile(sqlite3 *db, const QString &root)
{
    detach(db);
    const QString path = filePath(root);
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    qWarning().noquote() << "archive search index: derived file dropped, it is built again at the next search";
    // A build ahead that met the dropped file stopped its round: it makes every kind anew.
    if (m_builder && m_builder->root == root) {
        m_builder->failed = false;
        refreshInBackground(root, Kinds(std::begin(kAllKinds), std::end(kAllKinds)));
    }
}

bool ArchiveSearchIndex::attach(sqlite3 *db, const QString &root, bool mayDrop)
{
    const QString path = filePath(root);
    if (m_attached && m_root == root && QFileInfo::exists(path)) {
        // A file put in the place of the attached one (dropped and made anew by
        // another connection) is attached again. Where the system cannot tell
        // (Windows), no open file can be deleted either.
        int moved = 0;
        if (sqlite3_file_control(db, "search", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
            return true;
    }
    detach(db);

    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            {
                Statement attachStatement(db, "ATTACH DATABASE ? AS search");
                attachStatement.bindText(1, QFile::encodeName(path));
                attachStatement.step();
            }
            m_attached = true;
            m_root = root;
            RecordSql::registerNameWithoutOwnDate(db);
            sqlite3_update_hook(db, &ArchiveSearchIndex::noteWrite, this);
            sqlite3_commit_hook(db, &ArchiveSearchIndex::noteCommit, this);
            sqlite3_rollback_hook(db, &ArchiveSearchIndex::noteRollback, this);
            // An attached file has a page cache of its own: one that holds the text
            // indexes keeps a search from rereading them.
            execSql(db, "PRAGMA search.cache_size = -32768");
            const QByteArray objects = firstText(db, "SELECT count(*) FROM search.sqlite_master");
            if (objects == "0") {
                execSql(db, "BEGIN");
                try {
                    execSql(db, "CREATE TABLE IF NOT EXISTS search.derived_meta (key TEXT PRIMARY KEY, value TEXT)");
                    execSql(db, "CREATE TABLE IF NOT EXISTS search.derived_state (kind TEXT PRIMARY KEY, token TEXT)");
                    execSql(db,
                            "CREATE TABLE IF NOT EXISTS search.range_sum (tbl TEXT NOT NULL, part INTEGER NOT NULL,"
                            " sum INTEGER, PRIMARY KEY (tbl, part)) WITHOUT ROWID");
                    for (const DerivedTable *table : kAllTables)
                        execSql(db, table->create.constData());
                    execSql(db,
                            (QByteArray("INSERT OR IGNORE INTO search.derived_meta (key, value) VALUES ('format', '")
                             + kFormat + "')")
                                .constData());
                    // The sums' seed is the file's own, so no text can be made to match another's sum.
                    Statement key(db, "INSERT OR IGNORE INTO search.derived_meta (key, value) VALUES ('sum_key', ?)");
                    key.bindText(1, QByteArray::number(QRandomGenerator::system()->generate64()));
                    key.step();
                    execSql(db, "COMMIT");
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            } else if (firstText(db, "SELECT value FROM search.derived_meta WHERE key = 'format'") != kFormat) {
                throw Failure{SQLITE_FORMAT, QStringLiteral("derived file of another format")};
            }
            bool keyRead = false;
            m_sumKey
                = firstText(db, "SELECT value FROM search.derived_meta WHERE key = 'sum_key'").toULongLong(&keyRead);
            if (keyRead)
                return true;
            throw Failure{SQLITE_FORMAT, QStringLiteral("derived file of another format")};
        } catch (const Failure &failure) {
            // A file of another format, or no database at all: it is only derived data.
            const bool foreign = failure.damaged() || failure.text.contains(QStringLiteral("no such table"));
            if (!foreign || attempt > 0 || !mayDrop) {
                // Never left attached to a file that failed: the next use looks again.
                detach(db);
                throw;
            }
            dropFile(db, root);
        }
    }
    return false;
}

ArchiveSearchIndex::Plan ArchiveSearchIndex::plan(sqlite3 *db, Kind kind)
{
    Plan plan;
    plan.kind = kind;
    plan.token = tokenOf(db, kind);
    std::optional<QByteArray> stored;
    {
        Statement q(db, "SELECT token FROM search.derived_state WHERE kind = ?");
        q.bindText(1, kindName(kind));
        if (q.step())
            stored = q.text(0);
    }
    const Seen &seen = m_seen[size_t(kind)];
    // Read inside this read transaction: both move only when another connection commits.
    plan.indexVersion = pragmaValue(db, "PRAGMA main.data_version");
    plan.derivedVersion = pragmaValue(db, "PRAGMA search.data_version");
    if (stored == plan.token) {
        plan.step = Plan::Current;
    } else {
        const bool onlyOwnWrites = stored && !seen.token.isEmpty() && *stored == seen.token
            && plan.indexVersion == seen.indexVersion && plan.derivedVersion == seen.derivedVersion
            && !m_written[size_t(kind)].overflow;
        plan.step = onlyOwnWrites ? Plan::OwnWrites : Plan::Compare;
    }
    return plan;
}

void ArchiveSearchIndex::carryOut(sqlite3 *db, const Plan &plan)
{
    if (plan.step == Plan::OwnWrites) {
        applyOwnWrites(db, plan.kind);
    } else if (plan.step == Plan::Compare) {
        for (const DerivedTable *table : tablesOf(plan.kind)) {
            syncStaleParts(db, *table, m_sumKey);
        }
        ++m_fullCompares;
    }
    if (plan.step != Plan::Current) {
        Statement write(db, "INSERT OR REPLACE INTO search.derived_state (kind, token) VALUES (?, ?)");
        write.bindText(1, kindName(plan.kind));
        write.bindText(2, plan.token);
        write.step();
    }
    // Rows noted while the token stayed put belong to writes that were rolled back.
    m_seen[size_t(plan.kind)] = Seen{plan.token, plan.indexVersion, plan.derivedVersion};
    m_written[size_t(plan.kind)].clear();
}

void ArchiveSearchIndex::bringUpToDate(sqlite3 *db, Kind kind) { carryOut(db, plan(db, kind)); }

ArchiveSearchIndex::Snapshot::Snapshot(ArchiveSearchIndex &index, QSqlDatabase &db, const QString &root,
                                       const Kinds &kinds)
{
    if (!g_enabled || root.isEmpty())
        return;
    m_db = ArchiveSql::rawHandle(db);
    // Inside someone else's transaction the read lock and the derived writes
    // would belong to it; that caller gets the plain query.
    if (!m_db || !sqlite3_get_autocommit(m_db))
        return;
    try {
        if (!index.attach(m_db, root))
            return;
        execSql(m_db, "BEGIN");
        m_began = true;
        // After another program's write the sums of the kind's source rows are
        // read here (a build ahead watching the index usually did it already):
        // one read of the rows, quicker than the plain query's own scans.
        std::vector<Plan> plans;
        for (Kind kind : kinds)
            plans.push_back(index.plan(m_db, kind));
        for (const Plan &plan : plans)
            index.carryOut(m_db, plan);
        m_ready = true;
    } catch (const Failure &failure) {
        // Busy: a build ahead holds the derived file for a moment; this list runs its plain query.
        if ((failure.code & 0xff) != SQLITE_BUSY)
            qWarning().noquote() << "archive search index:" << failure.code << failure.text;
        if (m_began) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            m_began = false;
        }
        if (failure.damaged())
            index.dropFile(m_db, root);
    }
}

ArchiveSearchIndex::Snapshot::~Snapshot()
{
    if (!m_began)
        return;
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace velunor
