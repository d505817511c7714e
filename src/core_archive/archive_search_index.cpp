#include "core_archive/archive_search_index.h"
#include "core_archive/archive_record_sql.h"

#include "core_archive/archive_sql.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSqlDriver>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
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

constexpr const char *kFormat = "14";
std::atomic<bool> g_enabled{true};
std::atomic<bool> g_buildAhead{false};
std::atomic<qint64> g_buildStep{2048};
// How often an idle build-ahead thread looks at the index's change counter.
constexpr int kWatchPeriodMs = 500;
std::atomic<int> g_watchPeriodMs{kWatchPeriodMs};
std::function<void()> g_buildStepHook; // set by tests while no build ahead runs
std::function<void()> g_dropHook; // set by tests
std::mutex g_anchoredMutex;
std::vector<ArchiveSearchIndex::AnchoredList> g_anchoredLists; // under g_anchoredMutex
// Held while a connection looks for the derived file and attaches it, or deletes
// it, so that the leftovers of a deleted file are never removed after another
// thread made the new one.
std::mutex g_attachMutex;
// Under g_attachMutex: for each derived file's path, how many times a file was
// made or deleted there. A connection deletes the file it found damaged only
// while this still counts the one it attached: one that another connection made
// meanwhile is not its to judge (deleted with its log under that connection, it
// would leave the log's index pointing into a log that is gone).
QHash<QString, quint64> g_fileGenerations;
// A b-tree level is read by up to this many threads at once, each taking a run
// of at least this many of its pages.
constexpr size_t kWalkRuns = 4;
constexpr int kWalkRunPages = 64;
std::atomic<int> g_walkRunPages{kWalkRunPages};
std::atomic<bool> g_mapPages{true};
std::atomic<qint64> g_pagesReadInPlace{0};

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

// SQL search_text(value): the value's text as LIKE reads it, up to its first
// NUL (the tokenizer would stop there too, and lose the values after it),
// followed by two U+E000; NULL for NULL.
void searchText(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    static constexpr char kEnd[] = "\xEE\x80\x80\xEE\x80\x80";
    const size_t length = std::strlen(text);
    std::string out;
    out.reserve(length + sizeof kEnd);
    out.append(text, length).append(kEnd, sizeof kEnd - 1);
    sqlite3_result_text64(context, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Whether bytes are UTF-8 in shortest forms, without surrogates or NUL: the
// text index reads from them exactly the characters a byte search finds.
bool plainUtf8(const uchar *p, int n)
{
    for (int at = 0; at < n;) {
        const uchar b = p[at];
        if (b == 0)
            return false;
        if (b < 0x80) {
            ++at;
            continue;
        }
        int length = 0;
        uchar low = 0x80;
        uchar high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (at + length > n || p[at + 1] < low || p[at + 1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (p[at + i] < 0x80 || p[at + i] > 0xBF)
                return false;
        }
        at += length;
    }
    return true;
}

// SQL plain_texts(a, ...): 1 when every value is text that plainUtf8 accepts, else 0.
void plainTexts(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) != SQLITE_TEXT) {
            sqlite3_result_int(context, 0);
            return;
        }
        const auto *text = sqlite3_value_text(argv[i]);
        if (!text) {
            sqlite3_result_error_nomem(context);
            return;
        }
        if (!plainUtf8(text, sqlite3_value_bytes(argv[i]))) {
            sqlite3_result_int(context, 0);
            return;
        }
    }
    sqlite3_result_int(context, 1);
}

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
    const char *reads = nullptr; // the source columns its values are made of, where they are not `columns`
};

// Per kind and source table, the leaves of the source's b-tree as the kind was last made equal to them.
constexpr const char *kLeafMapTable
    = "CREATE TABLE IF NOT EXISTS search.page_map (kind TEXT NOT NULL, tbl TEXT NOT NULL,"
      " tree TEXT NOT NULL, map BLOB NOT NULL, PRIMARY KEY (kind, tbl))";

// The one-row and id-range forms of a plain "SELECT ... FROM main.table ORDER BY id" source.
// Each list's anchors from either end (side 0 from the start), with the token
// of the state of the index they were made at and the rows between two of them.
constexpr const char *kPageAnchorTable
    = "CREATE TABLE IF NOT EXISTS search.page_anchor (list BLOB NOT NULL, side INTEGER NOT NULL,"
      " kind TEXT NOT NULL, spacing INTEGER NOT NULL, token TEXT NOT NULL, total INTEGER NOT NULL,"
      " keys BLOB NOT NULL,"
      " PRIMARY KEY (list, side)) WITHOUT ROWID";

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

// Every text is each value as LIKE reads it, ended by two characters no search
// term holds (search_text), so every place a term of one or two characters
// occurs starts a trigram: the terms of the index that begin with it name every
// row holding it.
const DerivedTable kPdfText = textTable(
    "pdf_text", "file_name", "SELECT id, search_text(file_name) FROM main.pdfs ORDER BY id", "file_name", 1, "pdfs");
// Each PDF's file name without its own date (RecordSql::registerNameWithoutOwnDate).
const QByteArray kPdfNameRest = "SELECT id, name_without_own_date(file_name, jym, jd) FROM main.pdfs ORDER BY id";
const DerivedTable kPdfNameRestText = [] {
    DerivedTable table = textTable("pdf_name_rest", "file_name_rest", kPdfNameRest, "file_name_rest", 1, "pdfs");
    table.reads = "file_name, jym, jd";
    return table;
}();
const DerivedTable kDeliveryText = textTable("delivery_text", "full_name, doc_number",
                                             "SELECT id, search_text(full_name), search_text(doc_number)"
                                             " FROM main.deliveries ORDER BY id",
                                             "full_name, doc_number", 2, "deliveries");
// Each document's number and kind, and its parties' names and national ids
// (in id order), each ended by the two marks, so that the index names the
// documents themselves.
const DerivedTable kDocumentText = textTable(
    "document_text", "doc_id, doc_type, parties",
    "SELECT d.id, search_text(d.doc_id), search_text(d.doc_type), (SELECT group_concat(text, '') FROM (SELECT"
    " coalesce(search_text(p.full_name), '') || coalesce(search_text(p.national_id), '') AS text"
    " FROM main.people p WHERE p.document_id = d.id ORDER BY p.id)) FROM main.documents d ORDER BY id",
    "doc_id, doc_type, parties", 3, "documents");
const DerivedTable kLetterText = textTable("letter_text", "number, party_norm, subject_norm",
                                           "SELECT id, search_text(number), search_text(party_norm),"
                                           " search_text(subject_norm) FROM main.letters ORDER BY id",
                                           "number, party_norm, subject_norm", 3, "letters");
// Each letter's place in the register's order (its values as the index holds
// them, so they sort as the letters do) and whether its search forms are plain
// text (plain_texts): for those, a term of characters without case is found by
// the text index exactly where the letters' byte search finds it.
const QByteArray kLetterOrderValues = "SELECT id, jy, jm, jd, time_hm, plain_texts(party_norm, subject_norm)"
                                      " FROM main.letters";
const DerivedTable kLetterOrder = [] {
    DerivedTable table{"letter_order",
                       // Columns without a type keep each value exactly as the index holds it.
                       "CREATE TABLE IF NOT EXISTS search.letter_order (id INTEGER PRIMARY KEY, jy, jm, jd, time_hm,"
                       " plain INTEGER NOT NULL);"
                       "CREATE INDEX IF NOT EXISTS search.letter_order_odd ON letter_order (id) WHERE plain IS NOT 1;"
                       "CREATE INDEX IF NOT EXISTS search.letter_order_key ON letter_order"
                       " (jy DESC, jm DESC, jd DESC, time_hm DESC, id DESC);",
                       kLetterOrderValues + " ORDER BY id", "jy, jm, jd, time_hm, plain", 5,
                       oneRow(kLetterOrderValues + " ORDER BY id"), "letters",
                       idRange(kLetterOrderValues + " ORDER BY id"), kLetterOrderValues};
    table.reads = "jy, jm, jd, time_hm, party_norm, subject_norm";
    return table;
}();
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

const DerivedTable *const kAllTables[] = {&kPdfText,         &kDeliveryText,  &kLetterText,
                                          &kLetterOrder,     &kDocumentState, &kPartyDocument,
                                          &kPendingDocument, &kDocumentText,  &kPdfNameRestText};

std::vector<const DerivedTable *> tablesOf(ArchiveSearchIndex::Kind kind)
{
    switch (kind) {
    case ArchiveSearchIndex::Kind::Pdfs:
        return {&kPdfText, &kPdfNameRestText};
    case ArchiveSearchIndex::Kind::Deliveries:
        return {&kDeliveryText};
    case ArchiveSearchIndex::Kind::DocumentStates:
        return {&kPartyDocument, &kDocumentState, &kPendingDocument, &kDocumentText};
    case ArchiveSearchIndex::Kind::Letters:
        return {&kLetterText, &kLetterOrder};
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
    case ArchiveSearchIndex::Kind::DocumentStates:
        return {"documents", "people"};
    case ArchiveSearchIndex::Kind::Letters:
        return {"letters"};
    }
    return {};
}

// In the order a build ahead takes them: the documents' status first, as the
// video page's plain query is the slowest to wait for.
constexpr ArchiveSearchIndex::Kind kAllKinds[] = {ArchiveSearchIndex::Kind::DocumentStates,
                                                  ArchiveSearchIndex::Kind::Pdfs, ArchiveSearchIndex::Kind::Deliveries,
                                                  ArchiveSearchIndex::Kind::Letters};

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
    case ArchiveSearchIndex::Kind::DocumentStates:
        return "document_states";
    case ArchiveSearchIndex::Kind::Letters:
        return "letters";
    }
    return "";
}

// Deletes the derived file with its journal or write-ahead log: a log left
// behind would be read into the next file made under the same name.
// False when the file itself is still there (Windows deletes no file another
// connection or program holds open).
bool removeFiles(const QString &path)
{
    for (const QString &suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    return !QFileInfo::exists(path);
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

// ---- Changed ranges found from the index's pages ------------------------------
//
// After another program's write, summing every source row costs as much as
// reading them all through SQLite (tens of milliseconds on 100,000 rows). The
// rows of a table live in the leaves of its b-tree, each holding a run of ids;
// a leaf whose bytes (with its overflow pages) and bounds are as they were holds
// the same rows. So the leaves are read straight from the index file through
// the connection's own file handle (inside the read transaction nothing moves),
// hashed, and compared with the map stored in the derived file when the kind
// was last made current: only the parts of ids under a leaf that changed,
// appeared or went are compared row by row.

// A leaf of a table's b-tree: the ids low < id <= high it stands for (low is the
// previous leaf's last id, or one less than its own first id) and a hash of its bytes.
struct Leaf {
    qint64 low = 0;
    qint64 high = 0;
    quint64 hash = 0;
    bool operator==(const Leaf &other) const = default;
};

// Key order first: a walk lists its leaves so already.
bool leafOrder(const Leaf &a, const Leaf &b)
{
    return std::tie(a.high, a.low, a.hash) < std::tie(b.high, b.low, b.hash);
}

quint64 mixed(quint64 h)
{
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// A seeded hash of a run of bytes whose length is a multiple of 32 (a page):
// four lanes, each step one to one in its word.
quint64 pageHash(quint64 key, const uchar *data, size_t n)
{
    constexpr quint64 kMul = 0x9E3779B97F4A7C15ull;
    quint64 lane[4] = {key ^ 0x243F6A8885A308D3ull, key ^ 0x13198A2E03707344ull, key ^ 0xA4093822299F31D0ull,
                       key ^ 0x082EFA98EC4E6C89ull};
    for (size_t at = 0; at + 32 <= n; at += 32) {
        for (int i = 0; i < 4; ++i) {
            quint64 w;
            std::memcpy(&w, data + at + size_t(i) * 8, 8);
            const quint64 v = (lane[i] ^ w) * kMul;
            lane[i] = (v << 27) | (v >> 37);
        }
    }
    return mixed(lane[0] ^ mixed(lane[1] ^ mixed(lane[2] ^ mixed(lane[3] ^ n))));
}

// SQLite's variable-length integer at `p` (at most 9 bytes, within `end`).
std::optional<quint64> varint(const uchar *&p, const uchar *end)
{
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p >= end)
            return std::nullopt;
        const uchar b = *p++;
        if (i == 8)
            return (v << 8) | b;
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80))
            return v;
    }
    return v;
}

// The b-tree to read for a kind's rows of a source table: the table itself, or
// (much smaller where the rows are wide) an index of it that holds every column
// the kind's derived rows are made of, with the row id as its last key. An index
// whose first key is the row id keeps its rows in id order, as the table does:
// its leaves stand for runs of ids. The entries of its interior pages need no
// map of their own: SQLite changes an index entry only by deleting and
// inserting it, and takes an interior entry's place from a leaf, so a leaf or
// its neighbour's bounds change with it.
struct Btree {
    QByteArray name;
    bool index = false;
    bool byId = false;
};

// The first value of a record at `p` (its local part, within `end`), when an integer.
std::optional<qint64> recordFirstInteger(const uchar *p, const uchar *end)
{
    const uchar *at = p;
    const std::optional<quint64> headerSize = varint(at, end);
    if (!headerSize || *headerSize < 2 || p + *headerSize > end)
        return std::nullopt;
    const std::optional<quint64> type = varint(at, p + *headerSize);
    if (!type)
        return std::nullopt;
    if (*type == 8 || *type == 9)
        return qint64(*type - 8);
    static constexpr int kSizes[] = {0, 1, 2, 3, 4, 6, 8};
    if (*type < 1 || *type > 6)
        return std::nullopt;
    const uchar *value = p + *headerSize;
    const int size = kSizes[*type];
    if (value + size > end)
        return std::nullopt;
    qint64 v = qint8(value[0]);
    for (int i = 1; i < size; ++i)
        v = v * 256 + value[i];
    return v;
}

// The places in `pages` in the order of their page numbers.
std::vector<size_t> fileOrder(const std::vector<quint32> &pages)
{
    std::vector<size_t> order(pages.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pages[a] < pages[b]; });
    return order;
}

// Where a walk takes the index's pages from: the first `mapped` bytes of the
// file in place at `map` (see IndexPageMap), the others read through `file`.
struct PageSource {
    sqlite3_file *file = nullptr;
    const uchar *map = nullptr;
    qint64 mapped = 0;
    bool inPlace(quint32 page, qint64 pageSize) const { return map && qint64(page) * pageSize <= mapped; }
};

// Hands the pages `order` picks from `pages` (in file order) to `use` with
// their places in `pages`: those in the mapping as they lie there, the others
// read through the file. A b-tree's pages lie among those of the other tables:
// pages a few apart are read in one call with the ones between (a call costs as
// much as copying a few pages).
bool readRuns(const PageSource &source, std::vector<uchar> &buffer, qint64 pageSize, qint64 pageCount,
              const std::vector<quint32> &pages, const size_t *order, size_t count,
              const std::function<bool(size_t, const uchar *)> &use)
{
    constexpr quint32 kGap = 4; // pages between two wanted ones still read in one call
    constexpr quint32 kSpan = 256; // pages read in one call at most
    qint64 inPlace = 0;
    const auto counted = qScopeGuard([&] { g_pagesReadInPlace += inPlace; });
    for (size_t at = 0; at < count;) {
        const quint32 first = pages[order[at]];
        // A run lies all in the mapping or all past it (in file order the mapped pages come first).
        const bool mapped = source.inPlace(first, pageSize);
        size_t end = at + 1;
        while (end < count && pages[order[end]] - pages[order[end - 1]] <= kGap + 1 && pages[order[end]] - first < kSpan
               && source.inPlace(pages[order[end]], pageSize) == mapped)
            ++end;
        const quint32 last = pages[order[end - 1]];
        if (first < 1 || qint64(last) > pageCount)
            return false;
        if (mapped) {
            for (size_t i = at; i < end; ++i) {
                if (!use(order[i], source.map + size_t(pageSize) * (pages[order[i]] - 1)))
                    return false;
            }
            inPlace += qint64(end - at);
            at = end;
            continue;
        }
        sqlite3_file *file = source.file;
        if (!file)
            return false;
        buffer.resize(size_t(pageSize) * (last - first + 1));
        if (file->pMethods->xRead(file, buffer.data(), int(buffer.size()), (qint64(first) - 1) * pageSize) != SQLITE_OK)
            return false;
        for (size_t i = at; i < end; ++i) {
            if (!use(order[i], buffer.data() + size_t(pageSize) * (pages[order[i]] - first)))
                return false;
        }
        at = end;
    }
    return true;
}

// A handle of its own on a connection's main database file, opened read-only
// through the connection's VFS: SQLite's own file layer knows of it, so closing
// it keeps the locks the connection holds on the file (a descriptor opened and
// closed beside it would drop every POSIX lock of this process on the file).
class ReadHandle {
public:
    explicit ReadHandle(sqlite3 *db)
    {
        sqlite3_vfs *vfs = nullptr;
        const char *name = sqlite3_db_filename(db, "main");
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs || !name || !*name)
            return;
        m_storage.assign(size_t(vfs->szOsFile) / sizeof(std::max_align_t) + 1, std::max_align_t{});
        auto *file = reinterpret_cast<sqlite3_file *>(m_storage.data());
        int flags = 0;
        const int rc = vfs->xOpen(vfs, name, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags);
        if (file->pMethods)
            m_file = file;
        if (rc != SQLITE_OK)
            close();
    }
    ~ReadHandle() { close(); }
    ReadHandle(const ReadHandle &) = delete;
    ReadHandle &operator=(const ReadHandle &) = delete;
    sqlite3_file *file() const { return m_file; }

private:
    void close()
    {
        if (m_file)
            m_file->pMethods->xClose(m_file);
        m_file = nullptr;
    }
    std::vector<std::max_align_t> m_storage;
    sqlite3_file *m_file = nullptr;
};

} // namespace

// A mapping of an index file into memory, shared by this process's connections
// to it (each holds it from its first walk until it lets go of the derived
// file): a walk reads the pages in place, without a call or a copy each, and
// the pages stay mapped from one walk to the next (mapping a page costs more
// than reading it, once). Made
// through SQLite's file layer, on a read-only handle of its own. Not on Windows,
// where no program could shorten a file that another holds mapped (another
// program's commit would fail).
class IndexPageMap {
public:
    explicit IndexPageMap(sqlite3 *db)
        : m_handle(db)
    {
        sqlite3_file *file = m_handle.file();
        if (!file || file->pMethods->iVersion < 3 || !file->pMethods->xFetch || !file->pMethods->xUnfetch)
            return;
        sqlite3_int64 limit = kMost + kMost / 8;
        if (file->pMethods->xFileControl(file, SQLITE_FCNTL_MMAP_SIZE, &limit) == SQLITE_OK)
            m_usable = true;
    }
    IndexPageMap(const IndexPageMap &) = delete;
    IndexPageMap &operator=(const IndexPageMap &) = delete;

    struct View {
        const uchar *data = nullptr;
        qint64 size = 0;
        // The b-tree asked for was not walked since the file was mapped: the walk
        // reads its pages instead (a cold cache is read in larger pieces than a
        // mapping's faults take), and the later ones read them in place.
        bool firstWalk = false;
    };
    // The file's first pages in place, up to the `pageCount` pages of `pageSize`
    // the index has now, until `release`; none (the pages are then read) when
    // it cannot be mapped. The caller holds a read lock on the index: no commit
    // shortens the file meanwhile.
    View fetch(qint64 pageSize, qint64 pageCount, const QByteArray &tree)
    {
        const std::lock_guard lock(m_mutex);
        sqlite3_file *file = m_handle.file();
        sqlite3_int64 size = 0;
        if (!m_usable || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
            return {};
        // Only whole pages within the file as it is now (one past its end would
        // fault), and not its last one: SQLite's layer hands out a mapped range
        // only with a margin after it.
        const qint64 wanted = std::min({size, pageCount * pageSize, kMost}) / pageSize * pageSize - pageSize;
        if (wanted <= 0)
            return {};
        // Once the file has grown well past the mapping, it is mapped anew (its
        // pages fault in again once); till then the pages past it are read.
        if (m_out == 0 && m_mapped > 0 && wanted - m_mapped > wanted / 8) {
            file->pMethods->xUnfetch(file, 0, nullptr);
            m_mapped = 0;
            m_walked.clear();
        }
        for (const qint64 amount : {wanted, std::min(m_mapped, wanted)}) {
            void *data = nullptr;
            if (amount <= 0 || file->pMethods->xFetch(file, 0, int(amount), &data) != SQLITE_OK)
                return {};
            if (data) {
                ++m_out;
                m_mapped = std::max(m_mapped, amount);
                return {static_cast<const uchar *>(data), amount, m_walked.insert(tree).second};
            }
        }
        return {};
    }
    void release(const View &view)
    {
        if (!view.data)
            return;
        const std::lock_guard lock(m_mutex);
        sqlite3_file *file = m_handle.file();
        file->pMethods->xUnfetch(file, 0, const_cast<uchar *>(view.data));
        --m_out;
    }

private:
    static constexpr qint64 kMost = qint64(1) << 30; // bytes mapped at most
    std::mutex m_mutex;
    ReadHandle m_handle;
    bool m_usable = false;
    qint64 m_mapped = 0; // bytes fetched at once from the present mapping
    int m_out = 0; // views not released
    std::set<QByteArray> m_walked; // b-trees walked through the present mapping
};

namespace {

// This process's mapping of the index file of `db`; none where pages are not read in place.
std::shared_ptr<IndexPageMap> pageMapOf(sqlite3 *db)
{
#ifdef Q_OS_WIN
    Q_UNUSED(db);
    return nullptr;
#else
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<IndexPageMap>> maps; // by file name, under the mutex
    const char *name = sqlite3_db_filename(db, "main");
    if (!g_mapPages || !name || !*name)
        return nullptr;
    const std::lock_guard lock(mutex);
    std::weak_ptr<IndexPageMap> &slot = maps[name];
    std::shared_ptr<IndexPageMap> map = slot.lock();
    if (!map) {
        map = std::make_shared<IndexPageMap>(db);
        slot = map;
    }
    return map;
#endif
}

// The threads that read a large b-tree level beside the connection's own,
// kept for the life of the process (a pool of their own: the global one runs
// other work).
QThreadPool &walkPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(kWalkRuns - 1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Reads the pages of a b-tree level and hands each to `use` with its place in
// `level` and the page type met before in the same run of the file (0 at its
// first page). A level of many pages is cut into runs of the file that the
// calling thread (through the connection's file) and the walk's pool (through
// handles of their own, or in place) take one after another at once: a thread
// slowed by other work takes fewer. The level's page type, or none when a read or `use`
// failed anywhere.
std::optional<int> readLevel(sqlite3 *db, const PageSource &source, qint64 pageSize, qint64 pageCount,
                             const std::vector<quint32> &level,
                             const std::function<bool(size_t, const uchar *, int &)> &use)
{
    const std::vector<size_t> order = fileOrder(level);
    const size_t runs = std::clamp<size_t>(level.size() / size_t(g_walkRunPages), 1, kWalkRuns * 4);
    std::vector<int> kinds(runs, 0);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto takeRuns = [&](const PageSource &through) {
        // Kept by each thread between walks: a new megabyte costs a page fault per page.
        thread_local std::vector<uchar> buffer;
        for (size_t run = next++; run < runs && !failed; run = next++) {
            const size_t first = order.size() * run / runs;
            const size_t last = order.size() * (run + 1) / runs;
            int &kind = kinds[run];
            if (!readRuns(through, buffer, pageSize, pageCount, level, order.data() + first, last - first,
                          [&](size_t at, const uchar *page) { return use(at, page, kind); }))
                failed = true;
        }
        if (buffer.size() > (size_t(4) << 20))
            std::vector<uchar>().swap(buffer);
    };
    // The helpers read pages past the mapping through handles of their own;
    // without them, the calling thread reads every run.
    const bool allInPlace = std::all_of(level.begin(), level.end(),
                                        [&](quint32 page) { return source.inPlace(page, pageSize); });
    const size_t helpers = std::min(runs, kWalkRuns) - 1;
    std::vector<std::unique_ptr<ReadHandle>> handles;
    for (size_t helper = 0; helper < helpers && !allInPlace; ++helper) {
        handles.push_back(std::make_unique<ReadHandle>(db));
        if (!handles.back()->file()) {
            handles.clear();
            break;
        }
    }
    const size_t started = allInPlace ? helpers : handles.size();
    QSemaphore done;
    for (size_t helper = 0; helper < started; ++helper) {
        walkPool().start(
            [&, through = PageSource{handles.empty() ? nullptr : handles[helper]->file(), source.map, source.mapped}] {
                takeRuns(through);
                done.release();
            });
    }
    takeRuns(source);
    done.acquire(int(started));
    if (failed)
        return std::nullopt;
    int kind = 0;
    for (int runKind : kinds) {
        if (runKind && kind && runKind != kind)
            return std::nullopt;
        kind = kind ? kind : runKind;
    }
    return kind;
}

// Reads a b-tree from the file: its leaves in key order with their hashes.
// For a table, each leaf stands for the ids it holds; for an index, the ids of
// every leaf whose hash is not in `known` are listed. None when the file does
// not look as expected (the caller then sums the rows instead, which reports a
// damaged file as SQLite sees it).
struct TableWalk {
    std::vector<Leaf> leaves;
    qint64 rows = 0;
    std::vector<qint64> changedIds; // an index's, of leaves not known
};

std::optional<TableWalk> walkBtree(sqlite3 *db, const Btree &tree, quint64 key, IndexPageMap *map,
                                   const std::unordered_set<quint64> *known = nullptr)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    qint64 root = 0;
    {
        Statement q(db, "SELECT rootpage FROM main.sqlite_master WHERE type = ? AND name = ?");
        q.bindText(1, tree.index ? "index" : "table");
        q.bindText(2, tree.name);
        if (!q.step() || sqlite3_column_type(q.get(), 0) != SQLITE_INTEGER)
            return std::nullopt;
        root = sqlite3_column_int64(q.get(), 0);
    }
    const qint64 pageCount = pragmaValue(db, "PRAGMA main.page_count");
    uchar header[100];
    if (file->pMethods->xRead(file, header, 100, 0) != SQLITE_OK)
        return std::nullopt;
    const qint64 pageSize = header[16] * 256 + header[17] == 1 ? 65536 : header[16] * 256 + header[17];
    const qint64 usable = pageSize - header[20];
    if (pageSize < 512 || (pageSize & (pageSize - 1)) || usable < 480 || root < 1 || root > pageCount)
        return std::nullopt;
    const int interiorType = tree.index ? 2 : 5;
    const int leafType = tree.index ? 10 : 13;
    const qint64 maxLocal = tree.index ? (usable - 12) * 64 / 255 - 23 : usable - 35;
    const qint64 minLocal = (usable - 12) * 32 / 255 - 23;
    qint64 visited = 0;
    // The mapping is of the file this connection reads (not of one since put in
    // its place) when it holds the same header: both are read under the same lock.
    IndexPageMap::View view = map ? map->fetch(pageSize, pageCount, tree.name) : IndexPageMap::View{};
    if (view.data && (view.firstWalk || std::memcmp(view.data, header, sizeof header) != 0)) {
        map->release(view);
        view = {};
    }
    const auto releaseView = qScopeGuard([&] {
        if (map)
            map->release(view);
    });
    const PageSource source{file, view.data, view.size};

    // Reads pages (numbers in any order) in file order and hands each to `use`
    // with its place in `pages`.
    std::vector<uchar> buffer;
    auto readPages = [&](const std::vector<quint32> &pages, const std::function<bool(size_t, const uchar *)> &use) {
        const std::vector<size_t> order = fileOrder(pages);
        return readRuns(source, buffer, pageSize, pageCount, pages, order.data(), order.size(), use);
    };
    auto u16 = [](const uchar *p) { return quint32(p[0]) << 8 | p[1]; };
    auto u32 = [](const uchar *p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; };
    // The pages of an overflow chain, each handed to `use` (false stops the chain).
    auto followChain = [&](quint32 page, const std::function<bool(const uchar *)> &use) {
        for (qint64 chain = 0; page != 0; ++chain) {
            if (chain > pageCount || ++visited > pageCount)
                return false;
            quint32 next = 0;
            bool more = true;
            if (!readPages({page}, [&](size_t, const uchar *data) {
                    next = u32(data);
                    more = use(data);
                    return true;
                }))
                return false;
            if (!more)
                return true;
            page = next;
        }
        return true;
    };
    // The row id that ends an index record (its last value, an integer).
    auto recordRowid = [](const QByteArray &record) -> std::optional<qint64> {
        const auto *p = reinterpret_cast<const uchar *>(record.constData());
        const uchar *end = p + record.size();
        const uchar *at = p;
        const std::optional<quint64> headerSize = varint(at, end);
        if (!headerSize || *headerSize > quint64(record.size()))
            return std::nullopt;
        const uchar *headerEnd = p + *headerSize;
        quint64 offset = *headerSize;
        quint64 lastType = 0;
        quint64 lastOffset = 0;
        while (at < headerEnd) {
            const std::optional<quint64> type = varint(at, headerEnd);
            if (!type)
                return std::nullopt;
            static constexpr quint64 kSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
            const quint64 size = *type >= 12 ? (*type - 12) / 2 : kSizes[*type];
            lastType = *type;
            lastOffset = offset;
            offset += size;
        }
        static constexpr quint64 kSizes2[] = {0, 1, 2, 3, 4, 6, 8};
        if (lastType == 8 || lastType == 9)
            return qint64(lastType - 8);
        if (lastType < 1 || lastType > 6 || offset > quint64(record.size()))
            return std::nullopt;
        const quint64 size = kSizes2[lastType];
        qint64 v = qint8(p[lastOffset]);
        for (quint64 i = 1; i < size; ++i)
            v = v * 256 + p[lastOffset + i];
        return v;
    };

    TableWalk walk;
    std::vector<quint32> level{quint32(root)};
    for (int depth = 0; depth < 40; ++depth) {
        visited += qint64(level.size());
        if (visited > pageCount)
            return std::nullopt;
        std::vector<std::vector<quint32>> children(level.size());
        struct LeafRead {
            qint64 first = 0, last = 0, cells = 0;
            quint64 hash = 0;
            std::vector<quint32> overflow;
            struct Spill {
                QByteArray record;
                quint64 size = 0;
                quint32 page = 0;
            };
            std::vector<Spill> spilled; // an index's records that go on in overflow pages
            std::vector<qint64> ids;
        };
        std::vector<LeafRead> leaves(level.size());
        // Called from the threads reading the level: it writes only the page's own place.
        auto parse = [&](size_t at, const uchar *page, int &kind) {
            const size_t off = level[at] == 1 ? 100 : 0;
            const int type = page[off];
            if ((type != interiorType && type != leafType) || (kind && type != kind))
                return false;
            kind = type;
            const quint32 cells = u16(page + off + 3);
            const size_t pointers = off + (type == interiorType ? 12 : 8);
            if (pointers + size_t(cells) * 2 > size_t(usable))
                return false;
            const uchar *end = page + usable;
            if (type == interiorType) {
                for (quint32 c = 0; c < cells; ++c) {
                    const quint32 cell = u16(page + pointers + c * 2);
                    if (cell + 4 > usable)
                        return false;
                    children[at].push_back(u32(page + cell));
                }
                children[at].push_back(u32(page + off + 8));
                // An index keeps entries in its interior pages as well.
                if (!tree.index)
                    return true;
            }
            const quint32 skip = type == interiorType ? 4 : 0; // an interior cell's child page
            LeafRead &leaf = leaves[at];
            leaf.hash = pageHash(key, page, size_t(pageSize));
            leaf.cells = cells;
            const bool listIds = tree.index && !tree.byId && known && !known->contains(leaf.hash);
            for (quint32 c = 0; c < cells; ++c) {
                const quint32 cell = u16(page + pointers + c * 2);
                if (cell >= usable)
                    return false;
                const uchar *p = page + cell + skip;
                const std::optional<quint64> payload = varint(p, end);
                if (!payload)
                    return false;
                // The record's header and first value always lie in its local part.
                if (tree.byId && type == leafType && (c == 0 || c + 1 == cells)) {
                    const std::optional<qint64> id = recordFirstInteger(p, end);
                    if (!id)
                        return false;
                    if (c == 0)
                        leaf.first = *id;
                    leaf.last = *id;
                }
                if (!tree.index) {
                    const std::optional<quint64> rowid = varint(p, end);
                    if (!rowid)
                        return false;
                    if (c == 0)
                        leaf.first = qint64(*rowid);
                    leaf.last = qint64(*rowid);
                }
                qint64 local = qint64(*payload);
                if (local > maxLocal) {
                    local = minLocal + qint64((*payload - quint64(minLocal)) % quint64(usable - 4));
                    if (local > maxLocal)
                        local = minLocal;
                    if (p + local + 4 > end)
                        return false;
                    leaf.overflow.push_back(u32(p + local));
                    if (listIds)
                        leaf.spilled.push_back(
                            {QByteArray(reinterpret_cast<const char *>(p), local), *payload, u32(p + local)});
                } else if (listIds) {
                    if (p + local > end)
                        return false;
                    const std::optional<qint64> id = recordRowid(
                        QByteArray::fromRawData(reinterpret_cast<const char *>(p), local));
                    if (!id)
                        return false;
                    leaf.ids.push_back(*id);
                }
            }
            return true;
        };
        const std::optional<int> read = readLevel(db, source, pageSize, pageCount, level, parse);
        if (!read)
            return std::nullopt;
        const int kind = *read;
        if (kind == interiorType && !tree.index) {
            std::vector<quint32> next;
            for (const auto &list : children)
                next.insert(next.end(), list.begin(), list.end());
            level.swap(next);
            continue;
        }
        // The leaves (and an index's interior pages), in key order; their
        // overflow pages fold into their hashes.
        for (LeafRead &leaf : leaves) {
            for (quint32 page : leaf.overflow) {
                if (!followChain(page, [&](const uchar *data) {
                        leaf.hash = mixed(leaf.hash ^ pageHash(key, data, size_t(pageSize)));
                        return true;
                    }))
                    return std::nullopt;
            }
            // An index record that goes on in overflow pages: put together to read its row id.
            for (auto &spill : leaf.spilled) {
                if (!followChain(spill.page, [&](const uchar *data) {
                        const qint64 take = qMin(usable - 4, qint64(spill.size) - qint64(spill.record.size()));
                        spill.record.append(reinterpret_cast<const char *>(data) + 4, take);
                        return quint64(spill.record.size()) < spill.size;
                    }))
                    return std::nullopt;
                const std::optional<qint64> id = recordRowid(spill.record);
                if (!id)
                    return std::nullopt;
                leaf.ids.push_back(*id);
            }
            if (tree.byId && kind == interiorType) {
                walk.rows += leaf.cells;
                continue;
            }
            if (tree.index && !tree.byId) {
                walk.leaves.push_back({0, 0, leaf.hash});
                walk.rows += leaf.cells;
                walk.changedIds.insert(walk.changedIds.end(), leaf.ids.begin(), leaf.ids.end());
                continue;
            }
            if (leaf.cells == 0) {
                // Only an empty table has an empty leaf (its root).
                if (level.size() != 1)
                    return std::nullopt;
                continue;
            }
            const qint64 low = walk.leaves.empty() ? leaf.first - 1 : walk.leaves.back().high;
            if (leaf.first <= low || leaf.last < leaf.first)
                return std::nullopt;
            walk.leaves.push_back({low, leaf.last, leaf.hash});
            walk.rows += leaf.cells;
        }
        if (kind == interiorType) {
            std::vector<quint32> next;
            for (const auto &list : children)
                next.insert(next.end(), list.begin(), list.end());
            level.swap(next);
            continue;
        }
        return walk;
    }
    return std::nullopt;
}

QByteArray packedLeaves(const std::vector<Leaf> &leaves)
{
    QByteArray out;
    out.reserve(qsizetype(leaves.size() * 24));
    for (const Leaf &leaf : leaves) {
        for (quint64 v : {quint64(leaf.low), quint64(leaf.high), leaf.hash})
            out.append(reinterpret_cast<const char *>(&v), 8);
    }
    return out;
}

// The leaves a kind was last made equal to, when read from the same b-tree.
std::optional<std::vector<Leaf>> storedLeaves(sqlite3 *db, const char *kind, const char *table, const QByteArray &tree)
{
    Statement q(db, "SELECT map FROM search.page_map WHERE kind = ? AND tbl = ? AND tree = ?");
    q.bindText(1, kind);
    q.bindText(2, table);
    q.bindText(3, tree);
    if (!q.step())
        return std::nullopt;
    const auto *data = static_cast<const char *>(sqlite3_column_blob(q.get(), 0));
    const int n = sqlite3_column_bytes(q.get(), 0);
    if (n % 24)
        return std::nullopt;
    std::vector<Leaf> leaves(size_t(n / 24));
    for (size_t i = 0; i < leaves.size(); ++i) {
        quint64 v[3];
        std::memcpy(v, data + i * 24, 24);
        leaves[i] = {qint64(v[0]), qint64(v[1]), v[2]};
    }
    return leaves;
}

void storeLeaves(sqlite3 *db, const char *kind, const char *table, const QByteArray &tree,
                 const std::vector<Leaf> &leaves)
{
    Statement q(db, "INSERT OR REPLACE INTO search.page_map (kind, tbl, tree, map) VALUES (?, ?, ?, ?)");
    q.bindText(1, kind);
    q.bindText(2, table);
    q.bindText(3, tree);
    const QByteArray map = packedLeaves(leaves);
    sqlite3_bind_blob(q.get(), 4, map.constData(), int(map.size()), SQLITE_TRANSIENT);
    q.step();
}

// The id ranges low < id <= high whose rows may differ between two walks of a
// table: those of every leaf found in one and not in the other, and the stretch
// between their last ids. None when they span too many parts to be worth it.
std::optional<std::vector<std::pair<qint64, qint64>>> changedRanges(const std::vector<Leaf> &before,
                                                                    const std::vector<Leaf> &now)
{
    std::vector<std::pair<qint64, qint64>> ranges;
    // The leaves of each walk that the other lacks, found in key order (on a
    // sorted copy of a map that is not in it).
    std::vector<Leaf> sortedBefore;
    std::vector<Leaf> sortedNow;
    auto inOrder = [](const std::vector<Leaf> &leaves, std::vector<Leaf> &copy) -> const std::vector<Leaf> & {
        if (std::is_sorted(leaves.begin(), leaves.end(), leafOrder))
            return leaves;
        copy = leaves;
        std::sort(copy.begin(), copy.end(), leafOrder);
        return copy;
    };
    const std::vector<Leaf> &a = inOrder(before, sortedBefore);
    const std::vector<Leaf> &b = inOrder(now, sortedNow);
    std::vector<Leaf> changed;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(changed), leafOrder);
    for (const Leaf &leaf : changed)
        ranges.emplace_back(leaf.low, leaf.high);
    if (!before.empty() && !now.empty() && before.back().high != now.back().high)
        ranges.emplace_back(qMin(before.back().high, now.back().high), qMax(before.back().high, now.back().high));
    // Overlapping or touching ranges as one, in id order.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<qint64, qint64>> merged;
    for (const auto &range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = qMax(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    qint64 parts = 0;
    for (const auto &[low, high] : merged) {
        parts += partOf(high) - partOf(low + 1) + 1;
        if (parts > 4096)
            return std::nullopt;
    }
    return merged;
}

bool inRanges(const std::vector<std::pair<qint64, qint64>> &ranges, qint64 id)
{
    // The first range whose end is at or past the id.
    const auto at = std::lower_bound(ranges.begin(), ranges.end(), id,
                                     [](const std::pair<qint64, qint64> &range, qint64 v) { return range.second < v; });
    return at != ranges.end() && at->first < id;
}

// Whether a kind has a map of its source tables' leaves to compare with.
bool hasLeafMaps(sqlite3 *db, ArchiveSearchIndex::Kind kind)
{
    Statement q(db, "SELECT count(*) FROM search.page_map WHERE kind = ?");
    q.bindText(1, kindName(kind));
    return q.step() && sqlite3_column_int64(q.get(), 0) == qint64(sourcesOf(kind).size());
}

// The b-tree a kind reads a source table's rows from: the index with the
// fewest columns that holds every column its derived text rows are made of
// (all rows, no expressions), one whose first key is the row id before any
// other (the rows another program deletes are then found by their leaves as
// well), otherwise the table. The documents' status needs the tables
// themselves (every party's column goes into the pending list).
Btree btreeFor(sqlite3 *db, ArchiveSearchIndex::Kind kind, const char *source)
{
    Btree table{source, false};
    if (kind == ArchiveSearchIndex::Kind::DocumentStates)
        return table;
    QSet<QByteArray> needed;
    for (const DerivedTable *derived : tablesOf(kind)) {
        if (qstrcmp(derived->from, source) == 0) {
            for (const QByteArray &column : QByteArray(derived->reads ? derived->reads : derived->columns).split(','))
                needed.insert(column.trimmed());
        }
    }
    // The row id's own column (an INTEGER PRIMARY KEY), if the table has one.
    QByteArray rowIdColumn;
    {
        Statement pk(db,
                     "SELECT name, type, (SELECT count(*) FROM pragma_table_info(?1, 'main') WHERE pk > 0)"
                     " FROM pragma_table_info(?1, 'main') WHERE pk = 1");
        pk.bindText(1, source);
        if (pk.step() && sqlite3_column_int64(pk.get(), 2) == 1
            && pk.text(1).value_or(QByteArray()).toUpper() == "INTEGER")
            rowIdColumn = pk.text(0).value_or(QByteArray());
    }
    Btree best = table;
    qsizetype bestColumns = std::numeric_limits<qsizetype>::max();
    Statement list(db, "SELECT name FROM pragma_index_list(?, 'main') WHERE partial = 0 ORDER BY name");
    list.bindText(1, source);
    Statement info(db, "SELECT name, desc FROM pragma_index_xinfo(?, 'main') WHERE key = 1 ORDER BY seqno");
    while (list.step()) {
        const QByteArray name = list.text(0).value_or(QByteArray());
        info.bindText(1, name);
        QSet<QByteArray> columns;
        qsizetype count = 0;
        bool byId = false;
        while (info.step()) {
            const std::optional<QByteArray> column = info.text(0);
            if (count == 0)
                byId = !rowIdColumn.isEmpty() && column == rowIdColumn && sqlite3_column_int64(info.get(), 1) == 0;
            ++count;
            if (column)
                columns.insert(*column);
        }
        info.reset();
        if (!columns.contains(needed))
            continue;
        if ((byId && !best.byId) || (byId == best.byId && count < bestColumns)) {
            best = {name, true, byId};
            bestColumns = count;
        }
    }
    return best;
}

// The document ids of the parties with ids in `ranges`, as the derived file
// had them and as the index has them now.
std::set<qint64> documentsOfParties(sqlite3 *db, const std::vector<std::pair<qint64, qint64>> &ranges)
{
    std::set<qint64> documents;
    Statement before(db, "SELECT document_id FROM search.party_document WHERE id > ? AND id <= ?");
    Statement now(db, "SELECT document_id FROM main.people WHERE id > ? AND id <= ?");
    for (const auto &[low, high] : ranges) {
        for (Statement *q : {&before, &now}) {
            sqlite3_bind_int64(q->get(), 1, low);
            sqlite3_bind_int64(q->get(), 2, high);
            while (q->step()) {
                if (sqlite3_column_type(q->get(), 0) == SQLITE_INTEGER)
                    documents.insert(sqlite3_column_int64(q->get(), 0));
            }
            q->reset();
        }
    }
    return documents;
}

// Makes the derived rows of a kind equal to the index's after a write the
// update hook did not see; true when it went by the leaf maps alone. With a
// leaf map of every source b-tree, only what lies under leaves that changed is
// compared row by row: for a table (or an index by id), the ids each changed,
// new or gone leaf stands for, so rows deleted are found
// there too; for another index, the rows in its changed or new leaves (a row
// gone leaves fewer source rows than derived ones); a document's status also
// for the parties that changed. Otherwise, or when the derived rows then
// number otherwise than the source rows (rows lost from the derived file
// behind its back, or gone from an index not by id), every part by its sums.
// The leaf maps are stored for the next time.
bool compareKind(sqlite3 *db, ArchiveSearchIndex::Kind kind, quint64 key, IndexPageMap *map)
{
    const char *name = kindName(kind);
    struct SourceWalk {
        Btree tree;
        TableWalk walk;
        std::optional<std::vector<Leaf>> before;
    };
    std::map<QByteArray, SourceWalk> walks;
    std::map<QByteArray, std::vector<std::pair<qint64, qint64>>> ranges; // in id order, apart
    std::map<QByteArray, std::set<qint64>> ids; // an index's rows in changed leaves (spread over many parts)
    bool byLeaves = true;
    for (const char *source : sourcesOf(kind)) {
        SourceWalk sourceWalk{btreeFor(db, kind, source), {}, std::nullopt};
        sourceWalk.before = storedLeaves(db, name, source, sourceWalk.tree.name);
        // An index not by id lists the rows of its leaves not met before.
        const bool listsRows = sourceWalk.tree.index && !sourceWalk.tree.byId;
        std::unordered_set<quint64> known;
        if (sourceWalk.before && listsRows) {
            for (const Leaf &leaf : *sourceWalk.before)
                known.insert(leaf.hash);
        }
        std::optional<TableWalk> walk = walkBtree(db, sourceWalk.tree, key, map, sourceWalk.before ? &known : nullptr);
        if (!walk) {
            walks.clear();
            byLeaves = false;
            break;
        }
        sourceWalk.walk = std::move(*walk);
        if (!sourceWalk.before) {
            byLeaves = false;
        } else if (sourceWalk.tree.index && !sourceWalk.tree.byId) {
            ids[source].insert(sourceWalk.walk.changedIds.begin(), sourceWalk.walk.changedIds.end());
        } else if (const auto changed = changedRanges(*sourceWalk.before, sourceWalk.walk.leaves)) {
            ranges[source] = *changed;
        } else {
            byLeaves = false;
        }
        walks.emplace(source, std::move(sourceWalk));
    }
    if (byLeaves) {
        if (kind == ArchiveSearchIndex::Kind::DocumentStates) {
            // A party's change moves the status of the document it belonged to and of the one it
            // belongs to now: those documents alone (their parts' sums are then compared again
            // when next summed).
            const std::set<qint64> documents = documentsOfParties(db, ranges["people"]);
            ids["documents"].insert(documents.begin(), documents.end());
        }
        for (const DerivedTable *table : tablesOf(kind)) {
            const std::vector<std::pair<qint64, qint64>> &tableRanges = ranges[table->from];
            for (const auto &range : tableRanges)
                syncTable(db, *table, range, key);
            std::set<qint64> rows = ids[table->from];
            for (auto row = rows.begin(); row != rows.end();)
                row = inRanges(tableRanges, *row) ? rows.erase(row) : std::next(row);
            refreshRows(db, *table, rows);
        }
    }
    for (const DerivedTable *table : tablesOf(kind)) {
        if (!byLeaves) {
            syncStaleParts(db, *table, key);
            continue;
        }
        const auto walk = walks.find(table->from);
        std::optional<qint64> expected;
        if (table == &kPendingDocument)
            expected = firstText(db, "SELECT count(*) FROM search.document_state WHERE completed = 0").toLongLong();
        else if (walk != walks.end())
            expected = walk->second.walk.rows;
        if (!expected || derivedRows(db, *table) != *expected) {
            syncStaleParts(db, *table, key);
            byLeaves = false;
        }
    }
    for (const auto &[source, sourceWalk] : walks) {
        if (sourceWalk.before != sourceWalk.walk.leaves)
            storeLeaves(db, name, source.constData(), sourceWalk.tree.name, sourceWalk.walk.leaves);
    }
    return byLeaves;
}

// "SELECT doc FROM ... WHERE term >= ? AND term < ? ..." naming the rows whose
// texts hold a short key; bind the key twice.
QString rowsStartingSql(QSqlDatabase &db, const char *table)
{
    const QString name = QString::fromLatin1(table);
    // The index's terms with their rows, on this connection only (its temporary schema).
    ArchiveSql::exec(db,
                     QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.") + name
                         + QStringLiteral("_terms USING fts5vocab(search, ") + name + QStringLiteral(", instance)"));
    // Every term that begins with the key: at least the key, less than the key
    // followed by a byte no character of a term starts with (the tokenizer
    // writes even a code point past U+10FFFF, read from bytes that are no
    // UTF-8, with a first byte up to F7).
    return QStringLiteral("SELECT doc FROM temp.") + name
        + QStringLiteral("_terms WHERE term >= ? AND term < ? || CAST(x'F8' AS TEXT)");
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
    // Whether the lists' connection has the derived file attached: a damaged file
    // that no one else holds is dropped by the build ahead itself (Windows deletes
    // no file a connection holds open).
    std::atomic<bool> listsHold{false};
    std::condition_variable wake;
    std::thread thread;
};

ArchiveSearchIndex::ArchiveSearchIndex() = default;

ArchiveSearchIndex::~ArchiveSearchIndex() { stopBuilding(); }

void ArchiveSearchIndex::setBuildAhead(bool on) { g_buildAhead = on; }

void ArchiveSearchIndex::setBuildStepForTesting(qint64 rows) { g_buildStep = rows > 0 ? rows : 2048; }

void ArchiveSearchIndex::setWalkRunPagesForTesting(int pages) { g_walkRunPages = pages > 0 ? pages : kWalkRunPages; }

void ArchiveSearchIndex::setPageMapForTesting(bool on) { g_mapPages = on; }

qint64 ArchiveSearchIndex::pagesReadInPlace() { return g_pagesReadInPlace; }

bool ArchiveSearchIndex::isBuilding() const { return m_builder && m_builder->running && !m_builder->idle; }

void ArchiveSearchIndex::setBuildStepHookForTesting(std::function<void()> hook) { g_buildStepHook = std::move(hook); }

void ArchiveSearchIndex::setDropHookForTesting(std::function<void()> hook) { g_dropHook = std::move(hook); }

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
        m_builder->listsHold = m_attached;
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
        // SQLite takes file names in UTF-8 everywhere (on Windows, not in the ANSI code page).
        const QByteArray path = ArchivePaths::dbPath(root).toUtf8();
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
            // The counter the stored anchors were last made at.
            bool anchoredValid = false;
            quint32 anchoredCounter = 0;
            for (;;) {
                Kinds wantedKinds;
                bool anchorsOnly = false;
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
                    wantedKinds.swap(builder->wanted);
                    if (wantedKinds.empty()) {
                        // Commits of the lists' own connection are brought in by it, row by row
                        // (the anchors it stepped over meanwhile it keeps in memory).
                        const std::optional<quint32> counter = changeCounter(db);
                        const quint32 ownCommits = builder->ownCommits->load();
                        const quint32 now = counter.value_or(0);
                        const quint32 before = seenCounter;
                        const bool moved = !counter || !seenValid
                            || (now != seenCounter && now - seenCounter != ownCommits - seenOwnCommits);
                        seenValid = counter.has_value();
                        seenCounter = now;
                        seenOwnCommits = ownCommits;
                        // Its anchors, though, are made again once the index has been
                        // still for a look: not after each of a run of commits.
                        anchorsOnly = !moved && now == before && (!anchoredValid || now != anchoredCounter);
                        if (!moved && !anchorsOnly)
                            continue;
                        wantedKinds.assign(std::begin(kAllKinds), std::end(kAllKinds));
                    }
                    builder->idle = false;
                }
                // The state the anchors are made at, or an older one (then they are made once more).
                const std::optional<quint32> roundCounter = changeCounter(db);
                anchoredValid = roundCounter.has_value();
                anchoredCounter = roundCounter.value_or(0);
                if (anchorsOnly) {
                    own.buildAnchors(db, root, wantedKinds, builder->stop);
                    continue;
                }
                builder->failed = !own.buildAll(db, root, wantedKinds, builder->stop, &builder->listsHold);
                // Then the anchors of the whole lists, for the present state (a kind that
                // could not be made current leaves those on its derived rows out).
                own.buildAnchors(db, root, wantedKinds, builder->stop);
                // The log's pages are copied into the file here, in the background (its
                // syncs with them), rather than by a list's commit that fills the log.
                if (!builder->failed)
                    sqlite3_wal_checkpoint_v2(db, "search", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                // A round that failed (the derived file replaced or locked meanwhile) is
                // tried again a few times at the next looks, as if the index had moved;
                // one that met a damaged file, until the file is sound again.
                retries = builder->failed ? retries + 1 : 0;
                if (builder->failed && (retries <= 3 || own.m_metDamage))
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

namespace {

std::optional<ArchiveSearchIndex::Kind> kindNamed(const QByteArray &name)
{
    for (ArchiveSearchIndex::Kind kind : kAllKinds) {
        if (name == kindName(kind))
            return kind;
    }
    return std::nullopt;
}

// The stored token of a list's side, when made with `spacing`.
std::optional<QByteArray> anchorToken(sqlite3 *db, const QByteArray &list, int side, qint64 spacing)
{
    Statement q(db, "SELECT token FROM search.page_anchor WHERE list = ? AND side = ? AND spacing = ?");
    sqlite3_bind_blob(q.get(), 1, list.constData(), int(list.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(q.get(), 2, side);
    sqlite3_bind_int64(q.get(), 3, spacing);
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

// Both sides' anchors of one list, made at the state of the open transaction.
void makeAnchors(sqlite3 *db, const ArchiveSearchIndex::AnchoredList &anchored, qint64 spacing)
{
    const QByteArray token = tokenOf(db, anchored.kind);
    if (anchored.derivedRows) {
        Statement q(db, "SELECT token FROM search.derived_state WHERE kind = ?");
        q.bindText(1, kindName(anchored.kind));
        if (!q.step() || q.text(0) != token)
            return; // the lists make their own until the kind is current
    }
    const RecordSql::PageAnchors::List &list = anchored.list;
    const QByteArray name = RecordSql::PageAnchors::listKey(list);
    if (anchorToken(db, name, 0, spacing) == token && anchorToken(db, name, 1, spacing) == token)
        return;
    const QString where = list.condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + list.condition;
    auto prepared = [&](const QString &sql) {
        auto statement = std::make_unique<Statement>(db, sql.toUtf8());
        for (int i = 0; i < list.binds.size(); ++i)
            ArchiveSql::bindValue(statement->get(), i + 1, list.binds.at(i));
        return statement;
    };
    qint64 total = 0;
    {
        const auto count = prepared(QStringLiteral("SELECT COUNT(*)") + list.from + where);
        total = count->step() ? sqlite3_column_int64(count->get(), 0) : 0;
    }
    const QStringList columns = RecordSql::PageAnchors::keyColumns(list.order);
    RecordSql::PageAnchors::Gatherer gatherer(total, spacing);
    {
        const auto walk = prepared(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + list.from + where
                                   + list.order);
        while (walk->step()) {
            if (!gatherer.wants()) {
                gatherer.skip();
                continue;
            }
            QVariantList key;
            for (int c = 0; c < columns.size(); ++c)
                key << ArchiveSql::columnValue(walk->get(), c);
            gatherer.add(key);
        }
    }
    Statement write(db,
                    "INSERT OR REPLACE INTO search.page_anchor (list, side, kind, spacing, token, total, keys)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (int side = 0; side < 2; ++side) {
        const QByteArray keys = RecordSql::PageAnchors::encodeKeys(gatherer.side(side));
        sqlite3_bind_blob(write.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(write.get(), 2, side);
        write.bindText(3, kindName(anchored.kind));
        sqlite3_bind_int64(write.get(), 4, spacing);
        write.bindText(5, token);
        sqlite3_bind_int64(write.get(), 6, total);
        sqlite3_bind_blob(write.get(), 7, keys.constData(), int(keys.size()), SQLITE_TRANSIENT);
        write.step();
        write.reset();
    }
}

} // namespace

void ArchiveSearchIndex::setAnchoredLists(std::vector<AnchoredList> lists)
{
    std::lock_guard lock(g_anchoredMutex);
    g_anchoredLists = std::move(lists);
}

void ArchiveSearchIndex::buildAnchors(sqlite3 *db, const QString &root, const Kinds &kinds,
                                      const std::atomic<bool> &stop)
{
    std::vector<AnchoredList> lists;
    {
        std::lock_guard lock(g_anchoredMutex);
        lists = g_anchoredLists;
    }
    const qint64 spacing = RecordSql::PageAnchors::spacing();
    try {
        if (lists.empty() || !attach(db, root, false))
            return;
    } catch (const Failure &) {
        return;
    }
    // The lists' connections look for stored anchors again once these are in.
    bool made = false;
    const auto tell = qScopeGuard([&made] {
        if (made)
            RecordSql::PageAnchors::storedMade();
    });
    for (const AnchoredList &anchored : lists) {
        if (stop)
            return;
        if (std::find(kinds.begin(), kinds.end(), anchored.kind) == kinds.end())
            continue;
        try {
            execSql(db, "BEGIN");
            try {
                makeAnchors(db, anchored, spacing);
                execSql(db, "COMMIT");
                made = true;
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } catch (const Failure &failure) {
            // A lock held too long, a table this index lacks: the lists gather their own.
            if (!stop)
                qWarning().noquote() << "archive search index: anchors skipped" << kindName(anchored.kind)
                                     << failure.text;
        }
    }
}

std::optional<RecordSql::PageAnchors::StoredSide> ArchiveSearchIndex::storedAnchors(QSqlDatabase &qdb,
                                                                                    const QByteArray &list, int side,
                                                                                    qint64 spacing)
{
    sqlite3 *db = ArchiveSql::rawHandle(qdb);
    if (!g_enabled || !m_attached || !db || sqlite3_get_autocommit(db))
        return std::nullopt;
    try {
        Statement q(db,
                    "SELECT kind, token, keys, total FROM search.page_anchor"
                    " WHERE list = ? AND side = ? AND spacing = ?");
        sqlite3_bind_blob(q.get(), 1, list.constData(), int(list.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(q.get(), 2, side);
        sqlite3_bind_int64(q.get(), 3, spacing);
        if (!q.step())
            return std::nullopt;
        const std::optional<Kind> kind = kindNamed(q.text(0).value_or(QByteArray()));
        // Made for another state of the index (an older one, another program's
        // write or this connection's own since): of no use.
        if (!kind || q.text(1) != tokenOf(db, *kind))
            return std::nullopt;
        const auto *data = static_cast<const char *>(sqlite3_column_blob(q.get(), 2));
        std::optional<QList<QVariantList>> keys = RecordSql::PageAnchors::decodeKeys(
            QByteArray(data, sqlite3_column_bytes(q.get(), 2)));
        if (!keys)
            return std::nullopt;
        return RecordSql::PageAnchors::StoredSide{std::move(*keys), sqlite3_column_int64(q.get(), 3)};
    } catch (const Failure &) {
        return std::nullopt;
    }
}

bool ArchiveSearchIndex::attachTo(QSqlDatabase &qdb, const QString &root)
{
    sqlite3 *db = ArchiveSql::rawHandle(qdb);
    if (!g_enabled || !db || !sqlite3_get_autocommit(db) || root.isEmpty())
        return false;
    try {
        return attach(db, root);
    } catch (const Failure &failure) {
        qWarning().noquote() << "archive search index:" << failure.code << failure.text;
        return false;
    }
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

bool ArchiveSearchIndex::buildAll(sqlite3 *db, const QString &root, const Kinds &kinds, const std::atomic<bool> &stop,
                                  const std::atomic<bool> *listsHold)
{
    bool done = true;
    const bool retried = std::exchange(m_metDamage, false);
    try {
        // A foreign or damaged file is not dropped here while the lists' connection has it open.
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
        if (!retried)
            qWarning().noquote() << "archive search index: build ahead stopped:" << failure.code << failure.text;
        if (failure.damaged()) {
            // Let go of a damaged file, so the lists' connection can drop it; when that
            // holds none, drop it here: the next round makes it anew.
            detach(db);
            if (listsHold && !*listsHold)
                removeJudgedFile(filePath(root));
            // Windows deletes no file that another connection (or a virus scanner) holds open.
            m_metDamage = true;
        }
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
    // Made current before: the leaves that changed since tell what to compare, in one short step.
    if (hasLeafMaps(db, kind)) {
        inTransaction([&] { bringUpToDate(db, kind); });
        return;
    }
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
const char *const kTextTables[] = {"pdf_text", "delivery_text", "document_text", "letter_text", "pdf_name_rest"};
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

namespace {

// Characters without case: printable ASCII other than letters, the Arabic
// script and the joiners. The tokenizer folds no character into one of them.
bool caseless(char16_t c)
{
    const bool asciiLetter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    return (c >= 0x20 && c < 0x7F && !asciiLetter) || (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F)
        || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) || c == 0x200C || c == 0x200D;
}

} // namespace

std::optional<QString> ArchiveSearchIndex::shortKey(const QString &term)
{
    if (term.isEmpty() || covers(term))
        return std::nullopt;
    QString key;
    for (const QChar ch : term) {
        const char16_t c = ch.unicode();
        // Characters whose folding by the tokenizer is known: ASCII letters (to
        // lower case, as LIKE folds them) and those without case.
        if (c >= u'A' && c <= u'Z')
            key += QChar(c + 32);
        else if ((c >= u'a' && c <= u'z') || caseless(c))
            key += ch;
        else
            return std::nullopt;
    }
    return key;
}

namespace {
// Up to this many rows a trigram of a search term counts as rare (probing a
// common one reads no more than this many of its rows).
constexpr qint64 kRareTrigramRows = 1000;

// Appends the ids of the first column of `sql`'s rows to `ids` (a JSON array
// without its brackets); false once `found` passes kSelectiveRows.
bool appendIds(QSqlDatabase &db, const QString &sql, const QVariantList &binds, QString &ids, qint64 *found)
{
    ArchiveSql::Rows q(db, sql, binds);
    while (q.next()) {
        if (++*found > ArchiveSearchIndex::kSelectiveRows)
            return false;
        if (!ids.isEmpty())
            ids += QLatin1Char(',');
        ids += QString::number(q.integer(0));
    }
    return true;
}
} // namespace

bool ArchiveSearchIndex::decides(const QString &term)
{
    return !term.isEmpty() && std::all_of(term.begin(), term.end(), [](QChar c) { return caseless(c.unicode()); });
}

std::optional<QString> ArchiveSearchIndex::rowIds(QSqlDatabase &db, TextTable table, const QString &match,
                                                  const std::optional<QString> &shortKey, qint64 *found)
{
    if (!shortKey)
        return rowIds(db, table, QStringList{match}, found);
    try {
        const qint64 limit = kSelectiveRows + 1;
        const QString sql = QStringLiteral("SELECT DISTINCT doc FROM (") + rowsStartingSql(db, kTextTables[int(table)])
            + QStringLiteral(") LIMIT ?");
        QString ids;
        if (!appendIds(db, sql, {*shortKey, *shortKey, limit}, ids, found))
            return std::nullopt;
        return QLatin1Char('[') + ids + QLatin1Char(']');
    } catch (const std::exception &e) {
        // The caller runs its plain query.
        qWarning().noquote() << "archive search index:" << e.what();
        return std::nullopt;
    }
}

std::optional<QString> ArchiveSearchIndex::rowIds(QSqlDatabase &db, TextTable table, const QStringList &matches,
                                                  qint64 *found)
{
    try {
        const qint64 limit = kSelectiveRows + 1;
        const QString sql = QStringLiteral("SELECT rowid FROM search.%1 WHERE %1 MATCH ? LIMIT ?")
                                .arg(QString::fromLatin1(kTextTables[int(table)]));
        // One statement per expression: an OR of phrases in one expression reads
        // the lists of the trigrams they share once for each.
        QString ids;
        for (const QString &match : matches) {
            if (!appendIds(db, sql, {match, limit}, ids, found))
                return std::nullopt;
        }
        return QLatin1Char('[') + ids + QLatin1Char(']');
    } catch (const std::exception &e) {
        // The caller runs its plain query.
        qWarning().noquote() << "archive search index:" << e.what();
        return std::nullopt;
    }
}

QStringList ArchiveSearchIndex::narrowPhrasesIn(QSqlDatabase &db, TextTable table,
                                                const QList<std::pair<QString, QString>> &columnsAndTerms)
{
    QStringList out;
    sqlite3 *raw = ArchiveSql::rawHandle(db);
    try {
        const QByteArray name(kTextTables[int(table)]);
        // Counting stops past the limit, so probing a common trigram reads only
        // the first pages of its list.
        std::optional<Statement> probe;
        // Each trigram probed once for all the terms.
        QHash<QString, bool> rareTrigrams;
        auto isRare = [&](const QString &trigram) {
            const auto known = rareTrigrams.constFind(trigram);
            if (known != rareTrigrams.cend())
                return *known;
            if (!probe)
                probe.emplace(raw,
                              "SELECT count(*) FROM (SELECT 1 FROM search." + name + " WHERE " + name
                                  + " MATCH ? LIMIT " + QByteArray::number(kRareTrigramRows + 1) + ")");
            probe->bindText(1, phrase(trigram).toUtf8());
            const bool rare = probe->step() && sqlite3_column_int64(probe->get(), 0) <= kRareTrigramRows;
            probe->reset();
            rareTrigrams.insert(trigram, rare);
            return rare;
        };
        for (const auto &[columns, term] : columnsAndTerms) {
            // The term's characters (code points, as the tokenizer counts them).
            QStringList chars;
            for (qsizetype i = 0; i < term.size(); ++i) {
                const qsizetype length
                    = term.at(i).isHighSurrogate() && i + 1 < term.size() && term.at(i + 1).isLowSurrogate() ? 2 : 1;
                chars << term.mid(i, length);
                i += length - 1;
            }
            // A term of one trigram is its own phrase.
            if (chars.size() <= 3 || !raw) {
                out << phraseIn(columns, term);
                continue;
            }
            std::vector<bool> rare(size_t(chars.size() - 2));
            for (size_t at = 0; at < rare.size(); ++at)
                rare[at] = isRare(chars.mid(qsizetype(at), 3).join(QString()));
            // Each run of rare trigrams is matched as the run of characters they cover.
            QStringList runs;
            for (size_t at = 0; at < rare.size();) {
                if (!rare[at]) {
                    ++at;
                    continue;
                }
                size_t end = at;
                while (end + 1 < rare.size() && rare[end + 1])
                    ++end;
                runs << phrase(chars.mid(qsizetype(at), qsizetype(end - at + 3)).join(QString()));
                at = end + 1;
            }
            out << (runs.isEmpty() ? phraseIn(columns, term)
                                   : QLatin1Char('{') + columns + QStringLiteral("} : (")
                            + runs.join(QStringLiteral(" AND ")) + QLatin1Char(')'));
        }
        return out;
    } catch (const Failure &failure) {
        qWarning().noquote() << "archive search index:" << failure.code << failure.text;
        out.clear();
        for (const auto &[columns, term] : columnsAndTerms)
            out << phraseIn(columns, term);
        return out;
    }
}

void ArchiveSearchIndex::forget()
{
    m_attached = false;
    m_pageMap.reset();
    if (m_builder)
        m_builder->listsHold = false;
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
    refreshRows(db, kDocumentText, documents);
}

void ArchiveSearchIndex::dropFile(sqlite3 *db, const QString &root)
{
    detach(db);
    if (removeJudgedFile(filePath(root)))
        qWarning().noquote() << "archive search index: derived file dropped, it is built again at the next search";
    // A build ahead that met the dropped file stopped its round: it makes every kind anew.
    if (m_builder && m_builder->root == root) {
        m_builder->failed = false;
        refreshInBackground(root, Kinds(std::begin(kAllKinds), std::end(kAllKinds)));
    }
}

bool ArchiveSearchIndex::removeJudgedFile(const QString &path) const
{
    if (g_dropHook)
        g_dropHook();
    const std::lock_guard lock(g_attachMutex);
    quint64 &generation = g_fileGenerations[path];
    if (generation != m_fileGeneration)
        return false;
    if (!removeFiles(path))
        return false;
    ++generation;
    return true;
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
                // A write-ahead log and its shared memory left where the file was
                // deleted belong to the old file, which another connection (a build
                // ahead's round) may still be writing: a new file made beside them
                // would share them, and each would spoil the other's.
                const std::lock_guard lock(g_attachMutex);
                quint64 &generation = g_fileGenerations[path];
                if (!QFileInfo::exists(path)) {
                    removeFiles(path);
                    ++generation;
                }
                m_fileGeneration = generation;
                Statement attachStatement(db, "ATTACH DATABASE ? AS search");
                attachStatement.bindText(1, path.toUtf8());
                attachStatement.step();
            }
            m_attached = true;
            m_root = root;
            RecordSql::registerNameWithoutOwnDate(db);
            sqlite3_create_function_v2(db, "search_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                       nullptr, &searchText, nullptr, nullptr, nullptr);
            sqlite3_create_function_v2(db, "plain_texts", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                       nullptr, &plainTexts, nullptr, nullptr, nullptr);
            if (m_builder)
                m_builder->listsHold = true;
            sqlite3_update_hook(db, &ArchiveSearchIndex::noteWrite, this);
            sqlite3_commit_hook(db, &ArchiveSearchIndex::noteCommit, this);
            sqlite3_rollback_hook(db, &ArchiveSearchIndex::noteRollback, this);
            // An attached file has a page cache of its own: one that holds the text
            // indexes keeps a search from rereading them.
            execSql(db, "PRAGMA search.cache_size = -32768");
            // The derived file needs its commits whole, not kept through a power
            // loss (one lost leaves an older state whose token no longer matches,
            // and the kind is compared again): a write-ahead log without syncs at
            // commit spares the lists' catch-ups the waits for the disk. Where the
            // log cannot be had, the file keeps its rollback journal.
            sqlite3_exec(db, "PRAGMA search.journal_mode = WAL", nullptr, nullptr, nullptr);
            execSql(db, "PRAGMA search.synchronous = NORMAL");
            const QByteArray objects = firstText(db, "SELECT count(*) FROM search.sqlite_master");
            if (objects == "0") {
                execSql(db, "BEGIN");
                try {
                    execSql(db, "CREATE TABLE IF NOT EXISTS search.derived_meta (key TEXT PRIMARY KEY, value TEXT)");
                    execSql(db, "CREATE TABLE IF NOT EXISTS search.derived_state (kind TEXT PRIMARY KEY, token TEXT)");
                    execSql(db,
                            "CREATE TABLE IF NOT EXISTS search.range_sum (tbl TEXT NOT NULL, part INTEGER NOT NULL,"
                            " sum INTEGER, PRIMARY KEY (tbl, part)) WITHOUT ROWID");
                    execSql(db, kLeafMapTable);
                    execSql(db, kPageAnchorTable);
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
            // A file made before the leaf maps gets their table (a read-only one goes without: its lists
            // run their plain queries after another program's write anyway).
            if (firstText(db, "SELECT count(*) FROM search.sqlite_master WHERE name = 'page_map'") == "0")
                sqlite3_exec(db, kLeafMapTable, nullptr, nullptr, nullptr);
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
        if (!m_pageMap)
            m_pageMap = pageMapOf(db);
        if (compareKind(db, plan.kind, m_sumKey, m_pageMap.get()))
            ++m_leafCompares;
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
