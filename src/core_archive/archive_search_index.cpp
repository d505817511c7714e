#include "core_archive/archive_search_index.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>

#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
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

constexpr const char *kFormat = "4";
std::atomic<bool> g_enabled{true};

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
};

QByteArray trigramTable(const char *name, const char *columns)
{
    return QByteArray("CREATE VIRTUAL TABLE search.") + name + " USING fts5(" + columns + ", tokenize = 'trigram');";
}

const DerivedTable kPdfText{"pdf_text", trigramTable("pdf_text", "file_name"),
                            "SELECT id, file_name FROM main.pdfs ORDER BY id", "file_name", 1};
const DerivedTable kDeliveryText{"delivery_text", trigramTable("delivery_text", "full_name, doc_number"),
                                 "SELECT id, full_name, doc_number FROM main.deliveries ORDER BY id",
                                 "full_name, doc_number", 2};
const DerivedTable kDocumentText{"document_text", trigramTable("document_text", "doc_id, doc_type"),
                                 "SELECT id, doc_id, doc_type FROM main.documents ORDER BY id", "doc_id, doc_type", 2};
const DerivedTable kPartyText{"party_text", trigramTable("party_text", "full_name, national_id, document_id UNINDEXED"),
                              "SELECT id, full_name, national_id, document_id FROM main.people ORDER BY id",
                              "full_name, national_id, document_id", 3};
const DerivedTable kLetterText{"letter_text", trigramTable("letter_text", "number, party_norm, subject_norm"),
                               "SELECT id, number, party_norm, subject_norm FROM main.letters ORDER BY id",
                               "number, party_norm, subject_norm", 3};
// Each document's status and its place in the video page's order: completed
// when it has parties and every one is recorded; pending ones by creation,
// completed ones by their latest recording (or creation), as text.
const DerivedTable kDocumentState{
    "document_state",
    "CREATE TABLE search.document_state (id INTEGER PRIMARY KEY, completed INTEGER NOT NULL, sort_key TEXT);"
    "CREATE INDEX search.document_state_order ON document_state (completed, sort_key);",
    "SELECT d.id, (COUNT(p.id) > 0 AND COUNT(p.id) = SUM(p.recorded IS 1)),"
    " CASE WHEN COUNT(p.id) > 0 AND COUNT(p.id) = SUM(p.recorded IS 1)"
    " THEN COALESCE(MAX(p.recorded_at), d.created_at) ELSE d.created_at END"
    " FROM main.documents d LEFT JOIN main.people p ON p.document_id = d.id GROUP BY d.id ORDER BY d.id",
    "completed, sort_key", 2};

const DerivedTable *const kAllTables[] = {&kPdfText,   &kDeliveryText, &kDocumentText,
                                          &kPartyText, &kLetterText,   &kDocumentState};

std::vector<const DerivedTable *> tablesOf(ArchiveSearchIndex::Kind kind)
{
    switch (kind) {
    case ArchiveSearchIndex::Kind::Pdfs:
        return {&kPdfText};
    case ArchiveSearchIndex::Kind::Deliveries:
        return {&kDeliveryText};
    case ArchiveSearchIndex::Kind::Documents:
        return {&kDocumentText, &kPartyText};
    case ArchiveSearchIndex::Kind::DocumentStates:
        return {&kDocumentState};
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

sqlite3 *rawHandle(QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.constData())
        : nullptr;
}

// SQLite's file change counter (bytes 24..27 of the header), moved by every
// commit of any connection in rollback-journal mode. Read while this connection
// holds a read lock on the index, so no commit can move it meanwhile.
std::optional<quint32> changeCounter(const QString &indexPath)
{
    QFile file(indexPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(24))
        return std::nullopt;
    const QByteArray bytes = file.read(4);
    if (bytes.size() != 4)
        return std::nullopt;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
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
QByteArray tokenOf(sqlite3 *db, const QString &root, ArchiveSearchIndex::Kind kind)
{
    QByteArray token = firstText(db, "SELECT value FROM main.meta WHERE key = 'archive_uid'");
    for (const char *table : sourcesOf(kind))
        token += '|' + firstText(db, QByteArray("SELECT max(id) FROM main.") + table);
    const std::optional<quint32> counter = changeCounter(ArchivePaths::dbPath(root));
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

// Compares the derived table with its source, both in id order, and makes the
// derived rows equal to the source rows.
void syncTable(sqlite3 *db, const DerivedTable &table)
{
    std::vector<RowCopy> writes;
    std::vector<qint64> removals;
    {
        Statement source(db, table.source);
        Statement derived(
            db, QByteArray("SELECT rowid, ") + table.columns + " FROM search." + table.name + " ORDER BY rowid");
        bool hasSource = source.step();
        bool hasDerived = derived.step();
        while (hasSource || hasDerived) {
            const qint64 sid = hasSource ? sqlite3_column_int64(source.get(), 0) : 0;
            const qint64 did = hasDerived ? sqlite3_column_int64(derived.get(), 0) : 0;
            if (hasSource && (!hasDerived || sid < did)) {
                writes.emplace_back(source.get(), table.columnCount);
                hasSource = source.step();
            } else if (!hasSource || did < sid) {
                removals.push_back(did);
                hasDerived = derived.step();
            } else {
                bool same = true;
                for (int c = 1; c <= table.columnCount && same; ++c)
                    same = sameValue(source.get(), c, derived.get(), c);
                if (!same) {
                    removals.push_back(did);
                    writes.emplace_back(source.get(), table.columnCount);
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
}

} // namespace

QString ArchiveSearchIndex::filePath(const QString &root)
{
    return ArchivePaths::systemDir(root) + QDir::separator() + QStringLiteral("index-search.db");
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

qint64 ArchiveSearchIndex::rowsMatching(QSqlDatabase &db, TextTable table, const QString &match)
{
    static const char *const names[] = {"pdf_text", "delivery_text", "document_text", "party_text", "letter_text"};
    sqlite3 *raw = rawHandle(db);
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
}

void ArchiveSearchIndex::detach(sqlite3 *db)
{
    if (m_attached)
        sqlite3_exec(db, "DETACH DATABASE search", nullptr, nullptr, nullptr);
    forget();
}

void ArchiveSearchIndex::dropFile(sqlite3 *db, const QString &root)
{
    detach(db);
    const QString path = filePath(root);
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    qWarning().noquote() << "archive search index: derived file dropped, it is built again at the next search";
}

bool ArchiveSearchIndex::attach(sqlite3 *db, const QString &root)
{
    const QString path = filePath(root);
    if (m_attached && m_root == root && QFileInfo::exists(path))
        return true;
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
            const QByteArray objects = firstText(db, "SELECT count(*) FROM search.sqlite_master");
            if (objects == "0") {
                execSql(db, "BEGIN");
                try {
                    execSql(db, "CREATE TABLE search.derived_meta (key TEXT PRIMARY KEY, value TEXT)");
                    execSql(db, "CREATE TABLE search.derived_state (kind TEXT PRIMARY KEY, token TEXT)");
                    for (const DerivedTable *table : kAllTables)
                        execSql(db, table->create.constData());
                    execSql(db,
                            (QByteArray("INSERT INTO search.derived_meta (key, value) VALUES ('format', '") + kFormat
                             + "')")
                                .constData());
                    execSql(db, "COMMIT");
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
                return true;
            }
            if (firstText(db, "SELECT value FROM search.derived_meta WHERE key = 'format'") == kFormat)
                return true;
            throw Failure{SQLITE_FORMAT, QStringLiteral("derived file of another format")};
        } catch (const Failure &failure) {
            // A file of another format, or no database at all: it is only derived data.
            const bool foreign = failure.damaged() || failure.text.contains(QStringLiteral("no such table"));
            if (!foreign || attempt > 0)
                throw;
            dropFile(db, root);
        }
    }
    return false;
}

void ArchiveSearchIndex::bringUpToDate(sqlite3 *db, const QString &root, Kind kind)
{
    const QByteArray token = tokenOf(db, root, kind);
    Statement stored(db, "SELECT token FROM search.derived_state WHERE kind = ?");
    stored.bindText(1, kindName(kind));
    if (stored.step() && stored.text(0) == token)
        return;
    stored.reset();
    for (const DerivedTable *table : tablesOf(kind))
        syncTable(db, *table);
    Statement write(db, "INSERT OR REPLACE INTO search.derived_state (kind, token) VALUES (?, ?)");
    write.bindText(1, kindName(kind));
    write.bindText(2, token);
    write.step();
}

ArchiveSearchIndex::Snapshot::Snapshot(ArchiveSearchIndex &index, QSqlDatabase &db, const QString &root,
                                       const Kinds &kinds)
{
    if (!g_enabled || root.isEmpty())
        return;
    m_db = rawHandle(db);
    // Inside someone else's transaction the read lock and the derived writes
    // would belong to it; that caller gets the plain query.
    if (!m_db || !sqlite3_get_autocommit(m_db))
        return;
    try {
        if (!index.attach(m_db, root))
            return;
        execSql(m_db, "BEGIN");
        m_began = true;
        for (Kind kind : kinds)
            index.bringUpToDate(m_db, root, kind);
        m_ready = true;
    } catch (const Failure &failure) {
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
