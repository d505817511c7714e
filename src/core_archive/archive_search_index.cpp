/*
 * Keeps a separate SQLite file of full-text (FTS5 trigram) and ordering tables, derived from the
 * archive index's pdfs, deliveries, letters, documents and people, so that list queries can match
 * substrings and sort by prepared keys. A background thread builds the file under the name
 * "<path>.new" from the index, attached as idx, a chunk of rows at a time. On the lists'
 * connection, prepare notices a finished build and checks with data_version, total_changes and
 * schema_version that the index did not change meanwhile. It then renames the file into place and
 * attaches it as "search", with temporary triggers that keep it in step with later writes. current
 * marks the data stale when the index's versions move; stale data is detached and built again.
 * Callers call open first, then prepare before a list query, and close at the end.
 */
#include "core_archive/archive_search_index.h"

#include <algorithm>

#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include "core_archive/archive_paths.h"
#include "platform/file_operations.h"

namespace velunor {

namespace {

// Shared by the whole process: while it is off, open starts no build and prepare returns false.
std::atomic<bool> g_enabled{false};
// Gives each build its own connection name, since a QSqlDatabase connection name must be unique
// and builds of several instances may overlap.
std::atomic<int> g_buildSerial{0};

// One list's derived tables: made from its index table by the build, and kept
// by triggers on the lists' connection. In the SQL, "$" stands for the row
// ("new." or "old." in a trigger, nothing in the build) and "@" for the
// index's schema in the build ("idx.", nothing in a trigger).
struct Table {
    const char *name;
    const char *key; // "rowid" for a text table, "id" otherwise
    // The table first, then any indexes on it.
    QStringList create;
    const char *columns;
    const char *values; // the row's values, of the index row "$"
};

// One index table and the derived tables made from its rows.
struct Kind {
    const char *table;
    QList<Table> tables;
};

QList<Kind> rowKinds()
{
    // The trigram tokenizer indexes every three-character substring, which is why serves asks for
    // at least three characters.
    const QString trigram = QStringLiteral(" tokenize = 'trigram')");
    // dk packs the date into one integer, jy * 10000 + jm * 100 + jd: 1402/7/3 becomes 14020703,
    // so a date range is one comparison.
    return {
        {"pdfs",
         {{"pdf_text",
           "rowid",
           {QStringLiteral("CREATE VIRTUAL TABLE main.pdf_text USING fts5(file_name,") + trigram},
           "rowid, file_name",
           "$id, $file_name"},
          {"pdf_order",
           "id",
           {QStringLiteral("CREATE TABLE main.pdf_order (id INTEGER PRIMARY KEY, jym, jd, time_hm, added_at, dk)"),
            QStringLiteral("CREATE INDEX main.pdf_order_list ON pdf_order (jym, jd, time_hm, added_at, id, dk)")},
           "id, jym, jd, time_hm, added_at, dk",
           "$id, $jym, $jd, $time_hm, $added_at, $jy * 10000 + $jm * 100 + $jd"}}},
        {"deliveries",
         {{"delivery_text",
           "rowid",
           {QStringLiteral("CREATE VIRTUAL TABLE main.delivery_text USING fts5(full_name, doc_number,") + trigram},
           "rowid, full_name, doc_number",
           "$id, $full_name, $doc_number"},
          {"delivery_order",
           "id",
           {QStringLiteral(
                "CREATE TABLE main.delivery_order (id INTEGER PRIMARY KEY, jym, jd, time_hm, created_at, dk)"),
            QStringLiteral(
                "CREATE INDEX main.delivery_order_list ON delivery_order (jym, jd, time_hm, created_at, id, dk)")},
           "id, jym, jd, time_hm, created_at, dk",
           "$id, $jym, $jd, $time_hm, $created_at, $jy * 10000 + $jm * 100 + $jd"}}},
        {"letters",
         {{"letter_text",
           "rowid",
           {QStringLiteral("CREATE VIRTUAL TABLE main.letter_text USING fts5(party_norm, subject_norm,") + trigram},
           "rowid, party_norm, subject_norm",
           "$id, $party_norm, $subject_norm"},
          {"letter_order",
           "id",
           {QStringLiteral("CREATE TABLE main.letter_order (id INTEGER PRIMARY KEY, jy, jm, jd, time_hm, number,"
                           " jym, dk)"),
            QStringLiteral("CREATE INDEX main.letter_order_list ON letter_order (jy, jm, jd, time_hm, id, jym, dk)"),
            QStringLiteral("CREATE INDEX main.letter_order_number ON letter_order (number)")},
           "id, jy, jm, jd, time_hm, number, jym, dk",
           "$id, $jy, $jm, $jd, $time_hm, $number, $jym, $jy * 10000 + $jm * 100 + $jd"}}},
    };
}

// The documents' rows are made from a document and its parties: the text of
// its number, kind and every party's name and national id, and its status and
// place in the list (completed ones by their latest recording).
const QString &documentText()
{
    // The body joins the number, the type and each party's name and national id with newlines
    // (char(10)). NULL parts become empty, and a document with no parties ends in an empty part.
    static const QString sql = QStringLiteral(
        "SELECT d.id, d.doc_id || char(10) || coalesce(d.doc_type, '') || char(10) || coalesce((SELECT"
        " group_concat(coalesce(p.full_name, '') || char(10) || coalesce(p.national_id, ''), char(10))"
        " FROM @people p WHERE p.document_id = d.id), '') FROM @documents d");
    return sql;
}

const QString &documentState()
{
    // completed is true only when the document has at least one party and every party has recorded
    // = 1. A completed document sorts by its latest recorded_at, falling back to created_at when
    // every recorded_at is NULL; an open one sorts by created_at. %1 takes the WHERE clause that
    // limits the documents.
    static const QString sql = QStringLiteral(
        "SELECT id, completed, CASE WHEN completed THEN coalesce(latest, created_at) ELSE created_at END, jym, dk"
        " FROM (SELECT d.id, d.created_at, d.jym, d.jy * 10000 + d.jm * 100 + d.jd AS dk,"
        " (SELECT count(*) > 0 AND coalesce(sum(p.recorded = 1), 0) = count(*) FROM @people p"
        " WHERE p.document_id = d.id) AS completed,"
        " (SELECT max(p.recorded_at) FROM @people p WHERE p.document_id = d.id) AS latest"
        " FROM @documents d %1)");
    return sql;
}

const QStringList &documentTables()
{
    // The list index runs completed first, then newest sort_key and id, matching the order in
    // which documents are listed.
    static const QStringList create = {
        QStringLiteral("CREATE VIRTUAL TABLE main.document_text USING fts5(body, tokenize = 'trigram')"),
        QStringLiteral("CREATE TABLE main.document_state (id INTEGER PRIMARY KEY, completed, sort_key, jym, dk)"),
        QStringLiteral(
            "CREATE INDEX main.document_state_list ON document_state (completed, sort_key DESC, id DESC, jym, dk)"),
    };
    return create;
}

// Statements that make one document's rows again; `id` is its id in the trigger.
QStringList documentRefresh(const QString &id)
{
    // Delete then insert: when the document no longer exists, the inserts select nothing and its
    // rows are simply gone.
    return {
        QStringLiteral("DELETE FROM document_text WHERE rowid = %1").arg(id),
        QStringLiteral("DELETE FROM document_state WHERE id = %1").arg(id),
        QStringLiteral("INSERT INTO document_text (rowid, body) ") + QString(documentText()).remove(u'@')
            + QStringLiteral(" WHERE d.id = %1").arg(id),
        QStringLiteral("INSERT INTO document_state ")
            + documentState().arg(QStringLiteral("WHERE d.id = %1").arg(id)).remove(u'@'),
    };
}

// With "new." the values "$id, $file_name" become "new.id, new.file_name"; with an empty row they
// become "id, file_name".
QString rowValues(const char *values, const QString &row) { return QString::fromLatin1(values).replace(u'$', row); }

QStringList triggers()
{
    // For each row kind, an insert adds the derived rows, a delete removes them, and an update
    // removes the old id's rows before adding the new ones, so a changed id is handled too.
    QStringList out;
    const auto trigger = [&out](const QString &name, const QString &event, const QString &table,
                                const QStringList &body) {
        out << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS search_%1 AFTER %2 ON main.%3 BEGIN %4; END")
                   .arg(name, event, table, body.join(QStringLiteral("; ")));
    };
    for (const Kind &kind : rowKinds()) {
        QStringList removeOld, insertNew;
        for (const Table &t : kind.tables) {
            removeOld
                << QStringLiteral("DELETE FROM %1 WHERE %2 = old.id").arg(QLatin1String(t.name), QLatin1String(t.key));
            insertNew << QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(QLatin1String(t.name), QLatin1String(t.columns),
                                  rowValues(t.values, QStringLiteral("new.")));
        }
        const QString table = QLatin1String(kind.table);
        trigger(table + QStringLiteral("_insert"), QStringLiteral("INSERT"), table, insertNew);
        trigger(table + QStringLiteral("_update"), QStringLiteral("UPDATE"), table, removeOld + insertNew);
        trigger(table + QStringLiteral("_delete"), QStringLiteral("DELETE"), table, removeOld);
    }
    // Any change to a document or one of its parties makes that document's rows again. An update
    // refreshes both the old and the new id, so a party moved between documents corrects both.
    const QString newDoc = QStringLiteral("new.id"), oldDoc = QStringLiteral("old.id");
    trigger(QStringLiteral("documents_insert"), QStringLiteral("INSERT"), QStringLiteral("documents"),
            documentRefresh(newDoc));
    trigger(QStringLiteral("documents_update"), QStringLiteral("UPDATE"), QStringLiteral("documents"),
            documentRefresh(oldDoc) + documentRefresh(newDoc));
    trigger(QStringLiteral("documents_delete"), QStringLiteral("DELETE"), QStringLiteral("documents"),
            documentRefresh(oldDoc));
    const QString newParty = QStringLiteral("new.document_id"), oldParty = QStringLiteral("old.document_id");
    trigger(QStringLiteral("people_insert"), QStringLiteral("INSERT"), QStringLiteral("people"),
            documentRefresh(newParty));
    trigger(QStringLiteral("people_update"), QStringLiteral("UPDATE"), QStringLiteral("people"),
            documentRefresh(oldParty) + documentRefresh(newParty));
    trigger(QStringLiteral("people_delete"), QStringLiteral("DELETE"), QStringLiteral("people"),
            documentRefresh(oldParty));
    return out;
}

// Must name exactly the triggers that triggers() creates: five tables with three events each,
// fifteen names. letGo drops them by these names.
QStringList triggerNames()
{
    QStringList names;
    for (const char *table : {"pdfs", "deliveries", "letters", "documents", "people"}) {
        for (const char *event : {"_insert", "_update", "_delete"})
            names << QStringLiteral("search_") + QLatin1String(table) + QLatin1String(event);
    }
    return names;
}

// What makes a new derived file (attached as main) from the index (attached as
// idx): its tables, and the statements that fill them from an index table, each
// for the rows whose id is between its two parameters.
struct BuildPlan {
    QStringList create;
    QList<std::pair<QString, QString>> fill; // index table, statement
};

BuildPlan buildPlan()
{
    BuildPlan plan;
    // The two placeholders are the first and last id of one chunk, bound by fill.
    const QString chunk = QStringLiteral(" WHERE %1 BETWEEN ? AND ?");
    for (const Kind &kind : rowKinds()) {
        const QString table = QLatin1String(kind.table);
        for (const Table &t : kind.tables) {
            plan.create << t.create;
            plan.fill << std::pair(
                table,
                QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM idx.%4")
                        .arg(QLatin1String(t.name), QLatin1String(t.columns), rowValues(t.values, QString()), table)
                    + chunk.arg(QStringLiteral("id")));
        }
    }
    plan.create << documentTables();
    const QString documents = QStringLiteral("documents");
    const QString byDocument = chunk.arg(QStringLiteral("d.id"));
    // Both document fills chunk by the ids of documents, the table named with them in the plan.
    plan.fill << std::pair(documents,
                           QStringLiteral("INSERT INTO main.document_text (rowid, body) ")
                               + QString(documentText()).replace(u'@', QStringLiteral("idx.")) + byDocument);
    plan.fill << std::pair(documents,
                           QStringLiteral("INSERT INTO main.document_state ")
                               + documentState().arg(byDocument).replace(u'@', QStringLiteral("idx.")));
    return plan;
}

// The message is written only on failure, and callers that pass no pointer discard it.
bool exec(QSqlDatabase &db, const QString &sql, QString *error = nullptr)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// Rows of the index read in one transaction of a build: a writer of the index
// (this program or velunor-worker) waits for at most one such read, not for
// the whole build. The lists' connection compares the index's state at the
// start of the build with the one at its end, so the reads together are one
// state of the index.
constexpr qint64 kRowsPerRead = 5000;

// Runs `sql` (a fill statement of the plan) over every row of the index's
// `table`, kRowsPerRead rows at a time in the order of their ids.
bool fill(QSqlDatabase &db, const QString &table, const QString &sql, QString *error)
{
    // Takes the message from whichever query failed and gives false, so each failing step can end
    // with one return.
    const auto failed = [error](const QSqlQuery &q) {
        if (error)
            *error = q.lastError().text();
        return false;
    };
    QSqlQuery ends(db);
    if (!ends.exec(QStringLiteral("SELECT min(id), max(id) FROM idx.") + table) || !ends.next())
        return failed(ends);
    // An empty table has a NULL min(id) and nothing to fill.
    if (ends.value(0).isNull())
        return true;
    qint64 from = ends.value(0).toLongLong();
    const qint64 last = ends.value(1).toLongLong();
    // Ends the read of the bounds before the chunked reads begin.
    ends.finish();
    QSqlQuery step(db);
    QSqlQuery q(db);
    // The step query skips by count of rows, not by id values, so gaps in the ids still give
    // chunks of kRowsPerRead rows.
    if (!step.prepare(QStringLiteral("SELECT id FROM idx.%1 WHERE id >= ? ORDER BY id LIMIT 1 OFFSET ?").arg(table))
        || !q.prepare(sql))
        return failed(step.lastError().isValid() ? step : q);
    for (;;) {
        step.addBindValue(from);
        step.addBindValue(kRowsPerRead - 1);
        if (!step.exec())
            return failed(step);
        // With ids 1 to 12000 and no gaps, the chunks run 1-5000, 5001-10000 and then 10001-12000,
        // where no row lies at offset 4999 and `to` becomes last. qMin keeps rows added after the
        // bounds were read out of this build.
        const qint64 to = step.next() ? qMin(step.value(0).toLongLong(), last) : last;
        step.finish();
        q.addBindValue(from);
        q.addBindValue(to);
        if (!q.exec())
            return failed(q);
        if (to == last)
            return true;
        from = to + 1;
    }
}

// Returns -1 when the statement fails or gives no row.
qint64 pragma(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// data_version moves only when another connection commits to the index; this connection's own
// writes show up in total_changes instead, so both are read.
qint64 indexVersion(QSqlDatabase &db) { return pragma(db, QStringLiteral("PRAGMA main.data_version")); }
qint64 schemaVersion(QSqlDatabase &db) { return pragma(db, QStringLiteral("PRAGMA main.schema_version")); }
qint64 ownChanges(QSqlDatabase &db) { return pragma(db, QStringLiteral("SELECT total_changes()")); }

void removeFile(const QString &path)
{
    // Removes the file together with its rollback journal.
    for (const QString &suffix : {QString(), QStringLiteral("-journal")})
        QFile::remove(path + suffix);
}

} // namespace

ArchiveSearchIndex::ArchiveSearchIndex() = default;

ArchiveSearchIndex::~ArchiveSearchIndex()
{
    // The build thread writes into the Build this object owns, so it is joined before that Build
    // goes away.
    if (m_build && m_build->thread.joinable())
        m_build->thread.join();
}

QString ArchiveSearchIndex::filePath(const QString &root)
{
    return ArchivePaths::systemDir(root) + QStringLiteral("/index-search.db");
}

// Counts code points, not UTF-16 units, since trigrams are made of characters.
bool ArchiveSearchIndex::serves(const QString &term) { return term.toUcs4().size() >= 3; }

// The match alone decides a term only when the term has no newline and no character with another
// case form: "123" decides, "abc" does not, and then the caller's own test is kept beside the
// match.
bool ArchiveSearchIndex::decides(const QString &term)
{
    if (!serves(term))
        return false;
    const QList<uint> chars = term.toUcs4();
    return std::none_of(chars.begin(), chars.end(), [](uint c) {
        return c == '\n' || QChar::toLower(c) != c || QChar::toUpper(c) != c || QChar::toTitleCase(c) != c;
    });
}

// A term under three characters leaves the test and binds untouched.
void ArchiveSearchIndex::findFirst(const QString &table, const QString &id, const QString &term, QString &test,
                                   QVariantList &binds)
{
    if (!serves(term))
        return;
    const QString found = QStringLiteral("%1 IN (SELECT rowid FROM %2 WHERE %2 MATCH ?)").arg(id, table);
    // A deciding term replaces the test and all its binds. Otherwise the match is put in front of
    // the test and its bind prepended, so the placeholders stay in textual order.
    if (decides(term)) {
        test = found;
        binds = {phrase(term)};
    } else {
        test = QLatin1Char('(') + found + QStringLiteral(" AND ") + test + QLatin1Char(')');
        binds.prepend(phrase(term));
    }
}

QString ArchiveSearchIndex::phrase(const QString &term)
{
    // Makes the term one FTS5 string, doubling its quotes: ab"c becomes "ab""c".
    return QLatin1Char('"') + QString(term).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

void ArchiveSearchIndex::setEnabled(bool on) { g_enabled = on; }

bool ArchiveSearchIndex::enabled() { return g_enabled; }

bool ArchiveSearchIndex::build(const QString &indexPath, const QString &target, QString *error)
{
    const QString name = QStringLiteral("velunor_search_build_%1").arg(++g_buildSerial);
    bool ok = false;
    {
        // A leftover file from an earlier build is removed first, so the tables are created into
        // an empty database.
        removeFile(target);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(target);
        // Waits up to ten seconds for a writer of the index instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        ok = db.open();
        if (!ok && error)
            *error = db.lastError().text();
        QSqlQuery attach(db);
        // No journal and no sync: the file is thrown away on any failure and made anew at each
        // opening.
        ok = ok && exec(db, QStringLiteral("PRAGMA journal_mode = OFF"), error)
            && exec(db, QStringLiteral("PRAGMA synchronous = OFF"), error)
            && attach.prepare(QStringLiteral("ATTACH ? AS idx"));
        if (ok) {
            attach.addBindValue(indexPath);
            ok = attach.exec();
            if (!ok && error)
                *error = attach.lastError().text();
        }
        // Each loop stops at the first failure, leaving its message in error.
        const BuildPlan plan = buildPlan();
        for (const QString &sql : plan.create) {
            if (!ok)
                break;
            ok = exec(db, sql, error);
        }
        for (const auto &[table, sql] : plan.fill) {
            if (!ok)
                break;
            ok = fill(db, table, sql, error);
        }
        // The planner's figures of the file: without them SQLite walks an order
        // index and tests every row against a rare term's few ids.
        ok = ok && exec(db, QStringLiteral("ANALYZE main"), error);
        db.close();
    }
    // The connection is removed only after the block has destroyed every handle to it.
    QSqlDatabase::removeDatabase(name);
    // A failed build leaves no partial file behind.
    if (!ok)
        removeFile(target);
    return ok;
}

void ArchiveSearchIndex::open(QSqlDatabase &db, const QString &root)
{
    // Joins any running build before a new root is taken.
    close(db);
    m_root = root;
    if (enabled())
        startBuild(db);
}

void ArchiveSearchIndex::close(QSqlDatabase &db)
{
    if (m_build && m_build->thread.joinable())
        m_build->thread.join();
    m_build.reset();
    letGo(db);
    m_root.clear();
}

void ArchiveSearchIndex::letGo(QSqlDatabase &db)
{
    // Nothing to do when the data is not attached or the connection is closed.
    if (!m_attached || !db.isOpen())
        return;
    for (const QString &name : triggerNames())
        exec(db, QStringLiteral("DROP TRIGGER IF EXISTS temp.") + name);
    // DETACH fails inside a transaction, in which case m_attached stays true; prepare relies on
    // this to put the rebuild off.
    if (exec(db, QStringLiteral("DETACH search")))
        m_attached = false;
}

void ArchiveSearchIndex::startBuild(QSqlDatabase &db)
{
    // The index's state at launch, compared with its state once the build is done.
    m_launchVersion = indexVersion(db);
    m_launchChanges = ownChanges(db);
    m_launchSchema = schemaVersion(db);
    m_build = std::make_unique<Build>();
    Build *build = m_build.get();
    const QString index = ArchivePaths::dbPath(m_root);
    const QString target = filePath(m_root) + QStringLiteral(".new");
    // The thread touches only Build and its own copies of the paths; done is set after ok and
    // error.
    build->thread = std::thread([build, index, target] {
        build->ok = ArchiveSearchIndex::build(index, target, &build->error);
        build->done = true;
    });
}

bool ArchiveSearchIndex::attach(QSqlDatabase &db)
{
    QSqlQuery attach(db);
    if (!attach.prepare(QStringLiteral("ATTACH ? AS search")))
        return false;
    attach.addBindValue(filePath(m_root));
    if (!attach.exec()) {
        qWarning().noquote() << "archive search data" << filePath(m_root)
                             << "not attached:" << attach.lastError().text();
        return false;
    }
    m_attached = true;
    // The file is made anew at every opening: a commit lost to a power cut costs nothing.
    QString error;
    // Its own page cache, as the index has: the text tables' lists of a common
    // word are read again at every search.
    bool ok = exec(db, QStringLiteral("PRAGMA search.synchronous = OFF"), &error)
        && exec(db, QStringLiteral("PRAGMA search.cache_size = -32768"), &error)
        && exec(db, QStringLiteral("PRAGMA recursive_triggers = ON"), &error);
    // Stops at the first failed trigger; letGo then drops the triggers already made and detaches
    // the file.
    for (const QString &sql : triggers()) {
        if (!ok)
            break;
        ok = exec(db, sql, &error);
    }
    if (!ok) {
        qWarning().noquote() << "archive search data" << filePath(m_root) << "left aside:" << error;
        letGo(db);
    }
    return ok;
}

void ArchiveSearchIndex::finishBuild(QSqlDatabase &db)
{
    // Called only once done is set, so the join does not wait long.
    m_build->thread.join();
    const bool ok = m_build->ok;
    const QString error = m_build->error;
    m_build.reset();
    const QString target = filePath(m_root) + QStringLiteral(".new");
    // Written meanwhile, by this connection or another: the new file may lack
    // it, or a read of the build failed on a table changed between its reads.
    if (indexVersion(db) != m_launchVersion || ownChanges(db) != m_launchChanges
        || schemaVersion(db) != m_launchSchema) {
        startBuild(db);
        return;
    }
    if (!ok) {
        // Until the next opening the lists take their plain queries.
        qWarning().noquote() << "archive search data" << target << "not built:" << error;
        return;
    }
    // A journal left by the file being replaced is removed before the rename, so SQLite does not
    // roll it back into the new file.
    QFile::remove(filePath(m_root) + QStringLiteral("-journal"));
    QString reason;
    if (!FileOperations::current()->rename(target, filePath(m_root), &reason)) {
        qWarning().noquote() << "archive search data" << filePath(m_root) << "not replaced:" << reason;
        return;
    }
    if (attach(db)) {
        // The launch figures equal the current ones here, since any difference has already
        // restarted the build.
        m_version = m_launchVersion;
        m_schema = m_launchSchema;
        m_stale = false;
    }
}

bool ArchiveSearchIndex::prepare(QSqlDatabase &db)
{
    if (m_root.isEmpty() || !enabled())
        return false;
    // Stale attached data is detached first, and the rebuild starts only once the detach succeeds.
    if (m_stale && m_attached) {
        letGo(db);
        if (m_attached) // inside a transaction: later
            return true;
        startBuild(db);
    }
    if (m_build && m_build->done)
        finishBuild(db);
    // True only while fresh data is attached; otherwise the lists use their plain queries.
    return m_attached && !m_stale;
}

bool ArchiveSearchIndex::current(QSqlDatabase &db)
{
    if (!m_attached || m_stale)
        return false;
    // Once stale, the data stays stale until a build attaches a new file.
    if (indexVersion(db) != m_version || schemaVersion(db) != m_schema)
        m_stale = true;
    return !m_stale;
}

void ArchiveSearchIndex::failed(const QString &error)
{
    qWarning().noquote() << "archive search data" << filePath(m_root) << "failed:" << error
                         << "; the lists read the index itself until it is built anew";
    // Only marks the data stale; the next prepare detaches it and starts a rebuild.
    m_stale = true;
}

void ArchiveSearchIndex::waitForBuild(QSqlDatabase &db)
{
    // The first prepare may start a rebuild; the wait then spins until the thread is done, and the
    // second prepare attaches the result. If that result is discarded and a new build started, it
    // is not waited for.
    prepare(db);
    if (m_build && m_build->thread.joinable()) {
        while (!m_build->done)
            std::this_thread::yield();
    }
    prepare(db);
}

} // namespace velunor
