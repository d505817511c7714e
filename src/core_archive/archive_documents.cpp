// Documents and their parties in the index, with the document's meta.json mirror.

#include "core_archive/archive_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"
#include "core_archive/ordered_json.h"
#include "platform/atomic_writer.h"

#include <sqlite3.h>

namespace velunor {

namespace {

using RecordSql::Filter;
using RecordSql::nullableText;

// A document is completed when it has parties and every one is recorded;
// otherwise it is pending. The completed set is read once from the parties'
// index; the pending test is per document, so that a page of pending documents
// asks only about the documents it walks through.
QString completedCondition()
{
    return QStringLiteral("d.id IN (SELECT document_id FROM people GROUP BY document_id"
                          " HAVING MIN(recorded IS 1) = 1)");
}

QString pendingCondition()
{
    return QStringLiteral("(NOT EXISTS (SELECT 1 FROM people p WHERE p.document_id = d.id)"
                          " OR EXISTS (SELECT 1 FROM people p WHERE p.document_id = d.id AND p.recorded IS NOT 1))");
}

// A document `d` whose number or kind, or one of whose parties' name or
// national id, holds the text: bind its pattern four times.
const QString &textCondition()
{
    static const QString condition = QStringLiteral(
        "d.doc_id LIKE ? ESCAPE '\\' OR d.doc_type LIKE ? ESCAPE '\\'"
        " OR EXISTS (SELECT 1 FROM people q WHERE q.document_id = d.id"
        " AND (q.full_name LIKE ? ESCAPE '\\' OR q.national_id LIKE ? ESCAPE '\\'))");
    return condition;
}

// With `matched` (the ids of the documents whose own columns or parties match
// the text, worked out beforehand through the derived text index, as a JSON
// array), the text condition is membership in that list.
void addDocumentSearch(Filter &filter, const QString &search, const std::optional<QString> &matched)
{
    const QString t = search.trimmed();
    if (t.isEmpty())
        return;
    QStringList orParts;
    QVariantList binds;
    if (matched) {
        orParts << QStringLiteral("d.id IN (SELECT value FROM json_each(?))");
        binds << *matched;
    } else {
        const QString p = RecordSql::containsPattern(t);
        orParts << textCondition();
        binds << p << p << p << p;
    }
    RecordSql::addJalaliQuery(orParts, binds, t, QStringLiteral("d"));
    filter.clauses << QLatin1Char('(') + orParts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    filter.binds << binds;
}

// The parties of the given documents, by party id, grouped by document.
QHash<qint64, QList<PersonRecord>> partiesOf(QSqlDatabase &db, const QList<qint64> &documentIds)
{
    QHash<qint64, QList<PersonRecord>> byDocument;
    for (qsizetype start = 0; start < documentIds.size(); start += RecordSql::kMaxInList) {
        const QList<qint64> chunk = documentIds.mid(start, RecordSql::kMaxInList);
        QVariantList binds;
        for (qint64 id : chunk)
            binds << id;
        ArchiveSql::Rows q(db,
                           QStringLiteral("SELECT * FROM people WHERE document_id IN (%1) ORDER BY id")
                               .arg(RecordSql::placeholders(int(chunk.size()))),
                           binds);
        const PersonRecord::Columns columns(q);
        while (q.next()) {
            PersonRecord p = PersonRecord::fromRow(q, columns);
            byDocument[p.documentId].append(std::move(p));
        }
    }
    return byDocument;
}

// The name a party's video takes when its document's number changes: the old
// number's folder segment and "_" at its start become the new one's.
QString renamedVideo(const QString &name, const QString &oldDocId, const QString &newDocId)
{
    const QString oldSeg = ArchivePaths::sanitizeSegment(oldDocId);
    if (!name.startsWith(oldSeg + QLatin1Char('_')))
        return name;
    return ArchivePaths::sanitizeSegment(newDocId) + name.mid(oldSeg.size());
}

bool isFileAt(const std::optional<QString> &path) { return path && QFileInfo(*path).isFile(); }

// A party's recording that a renumber may move: a file beneath the document's
// own folder. A row of the older layout has no folder; its recording may move
// when the file is named after the document and lies outside the folders of
// other records and of the index.
bool isOwnRecording(const QString &relPath, const QString &relDir, const QString &docId)
{
    const QString path = QDir::cleanPath(relPath);
    if (!relDir.isEmpty()) {
        return ArchivePaths::isRecordFolder(relDir, ArchiveKind::video())
            && path.startsWith(QDir::cleanPath(relDir) + QLatin1Char('/'));
    }
    const QString top = path.section(QLatin1Char('/'), 0, 0);
    for (const QString &other :
         {ArchiveKind::pdf(), ArchiveKind::delivery(), ArchiveKind::letters(), QStringLiteral(".archive")}) {
        if (top.compare(other, Qt::CaseInsensitive) == 0)
            return false;
    }
    if (ArchivePaths::isRecordFolder(path.section(QLatin1Char('/'), 0, -2), ArchiveKind::video()))
        return false;
    const QString name = path.section(QLatin1Char('/'), -1);
    return name.startsWith(ArchivePaths::sanitizeSegment(docId) + QLatin1Char('_'));
}

// File moves of one renumber, undone when the index update fails.
class MoveLog {
public:
    bool move(const QString &from, const QString &to)
    {
        if (!QFile::rename(from, to))
            return false;
        m_moves.emplace_back(from, to);
        return true;
    }
    bool moveDir(const QString &from, const QString &to)
    {
        if (!QDir().rename(from, to))
            return false;
        m_moves.emplace_back(from, to);
        return true;
    }
    void undo()
    {
        for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it)
            QDir().rename(it->second, it->first);
        m_moves.clear();
    }

private:
    std::vector<std::pair<QString, QString>> m_moves;
};

} // namespace

std::optional<DocumentRecord> ArchiveDatabase::readDocument(QSqlDatabase &db, qint64 documentId)
{
    QSqlQuery doc = ArchiveSql::run(db, QStringLiteral("SELECT * FROM documents WHERE id = ?"), {documentId});
    if (!doc.next())
        return std::nullopt;
    QList<PersonRecord> people;
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT * FROM people WHERE document_id = ? ORDER BY id"),
                                  {documentId});
    const PersonRecord::Columns columns(q.record());
    while (q.next())
        people.append(PersonRecord::fromRow(q, columns));
    return DocumentRecord::fromRow(doc, QStringLiteral("id"), std::move(people));
}

void ArchiveDatabase::ensureDocumentDir(const QString &relDir)
{
    if (!m_open || relDir.isEmpty())
        return;
    if (const auto dir = ArchivePaths::absoluteInside(m_root, relDir))
        QDir().mkpath(*dir);
}

qint64 ArchiveDatabase::insertDocument(const QString &docId, const std::optional<QString> &docType,
                                       const QList<NewParty> &people, const QString &source,
                                       const InsertDocumentOptions &options)
{
    QSqlDatabase &db = require();
    const QDateTime nowTime = Clock::currentLocal();
    const JalaliStamp stamp = options.stamp.value_or(JalaliStamp::fromDateTime(nowTime, StampSource::database()));
    const QString relDir = ArchivePaths::documentRelDir(stamp, docId);
    const QString now = LocalTime::format(nowTime);
    const QString createdAt = options.createdAt ? LocalTime::format(*options.createdAt) : now;

    qint64 id = 0;
    {
        ArchiveSql::Transaction tx(db);
        const auto next = [this] { return uids().newUid(); };
        QSqlQuery insert = ArchiveSql::run(
            db,
            QStringLiteral("INSERT INTO documents (uid, doc_id, doc_type, rel_dir, jy, jm, jd, jym, date_source,"
                           " created_at, updated_at, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            // A uid the caller brings is the record's identity: a clash refuses it.
            {options.uid ? *options.uid : ArchiveSql::unusedUid(db, QStringLiteral("documents"), next(), next), docId,
             nullableText(docType), relDir, stamp.jy, stamp.jm, stamp.jd, stamp.monthKey(), stamp.source, createdAt,
             now, source});
        id = insert.lastInsertId().toLongLong();
        for (const NewParty &party : people) {
            ArchiveSql::run(db,
                            QStringLiteral("INSERT INTO people (uid, document_id, full_name, national_id, recorded,"
                                           " created_at, updated_at) VALUES (?, ?, ?, ?, 0, ?, ?)"),
                            {ArchiveSql::unusedUid(db, QStringLiteral("people"), next(), next), id, party.fullName,
                             nullableText(party.nationalId), now, now});
        }
        tx.commit();
    }
    ensureDocumentDir(relDir);
    if (!options.metaInPlace)
        writeDocumentMeta(id);
    return id;
}

void ArchiveDatabase::updateDocId(qint64 documentId, const QString &newDocId)
{
    QSqlDatabase &db = require();
    const std::optional<DocumentRecord> doc = readDocument(db, documentId);
    if (!doc)
        return;
    const JalaliStamp stamp{doc->jy, doc->jm, doc->jd, std::nullopt, doc->dateSource};
    const QString newDir = ArchivePaths::documentRelDir(stamp, newDocId);
    const QString now = LocalTime::now();
    const std::optional<QString> newDirAbs = ArchivePaths::absoluteInside(m_root, newDir);

    MoveLog moves;
    if (!doc->relDir.isEmpty() && doc->relDir != newDir && newDirAbs) {
        const std::optional<QString> oldDirAbs = ArchivePaths::absoluteInside(m_root, doc->relDir);
        QDir().mkpath(QFileInfo(*newDirAbs).absolutePath());
        if (oldDirAbs && QFileInfo(*oldDirAbs).isDir() && !QFileInfo::exists(*newDirAbs))
            moves.moveDir(*oldDirAbs, *newDirAbs);
    }

    // Where each party's video ends up: a path is rewritten only to where the
    // file really is, so no recording loses its link.
    std::vector<std::pair<qint64, QString>> videoPaths;
    for (const PersonRecord &party : doc->people) {
        if (!party.videoFileName)
            continue;
        const QString stored = *party.videoFileName;
        const QString oldName = stored.section(QLatin1Char('/'), -1);
        if (!ArchivePaths::isSafeFileName(oldName) || !newDirAbs)
            continue;
        const QString newName = renamedVideo(oldName, doc->docId, newDocId);
        const QString targetRel = newDir + QLatin1Char('/') + newName;
        const std::optional<QString> target = ArchivePaths::absoluteInside(m_root, targetRel);

        // The file is where the row says, or it travelled with the folder. Only a
        // file of this document's own folder moves: a path naming another record's
        // file or a side file is left where it is.
        std::optional<QString> currentRel;
        QStringList candidates{newDir + QLatin1Char('/') + oldName};
        if (isOwnRecording(stored, doc->relDir, doc->docId))
            candidates.prepend(stored);
        for (const QString &candidate : std::as_const(candidates)) {
            if (isFileAt(ArchivePaths::absoluteInside(m_root, candidate))) {
                currentRel = candidate;
                break;
            }
        }
        QString finalRel = stored;
        if (currentRel && *currentRel == targetRel) {
            finalRel = targetRel;
        } else if (currentRel) {
            finalRel = *currentRel;
            if (target && !QFileInfo::exists(*target)) {
                QDir().mkpath(*newDirAbs);
                if (moves.move(*ArchivePaths::absoluteInside(m_root, *currentRel), *target))
                    finalRel = targetRel;
            }
        } else if (isFileAt(target)) {
            finalRel = targetRel;
        }
        if (finalRel != stored)
            videoPaths.emplace_back(party.id, finalRel);
    }

    try {
        ArchiveSql::Transaction tx(db);
        ArchiveSql::run(db, QStringLiteral("UPDATE documents SET doc_id = ?, rel_dir = ?, updated_at = ? WHERE id = ?"),
                        {newDocId, newDir, now, documentId});
        for (const auto &[partyId, path] : videoPaths) {
            ArchiveSql::run(db, QStringLiteral("UPDATE people SET video_file_name = ?, updated_at = ? WHERE id = ?"),
                            {path, now, partyId});
        }
        tx.commit();
    } catch (...) {
        moves.undo();
        throw;
    }
    writeDocumentMeta(documentId);
}

void ArchiveDatabase::deleteDocument(qint64 documentId)
{
    QSqlDatabase &db = require();
    const std::optional<DocumentRecord> doc = readDocument(db, documentId);
    {
        ArchiveSql::Transaction tx(db);
        ArchiveSql::run(db, QStringLiteral("DELETE FROM people WHERE document_id = ?"), {documentId});
        ArchiveSql::run(db, QStringLiteral("DELETE FROM documents WHERE id = ?"), {documentId});
        tx.commit();
    }
    if (!doc || doc->relDir.isEmpty())
        return;
    if (const auto dir = ArchivePaths::absoluteInside(m_root, doc->relDir); dir && QFileInfo(*dir).isDir()
        && ArchivePaths::isRecordFolder(ArchivePaths::relative(m_root, *dir), QStringLiteral("video")))
        QDir(*dir).removeRecursively();
}

QString ArchiveDatabase::resolveDocumentDir(qint64 documentId)
{
    QSqlDatabase &db = require();
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT doc_id, rel_dir, created_at FROM documents WHERE id = ?"),
                                  {documentId});
    if (!q.next())
        throw ArchiveError(ArchiveError::Kind::NotFound, QStringLiteral("Document not found"));
    QString relDir = q.value(1).toString();
    // A stored folder outside the root counts as none: the folder is worked out
    // again like that of an old row, so callers never get a place outside.
    if (relDir.isEmpty() || !ArchivePaths::absoluteInside(m_root, relDir)) {
        const QDateTime createdAt = (q.value(2).isNull() ? std::nullopt : LocalTime::parse(q.value(2).toString()))
                                        .value_or(Clock::currentLocal());
        relDir = ArchivePaths::documentRelDir(JalaliStamp::fromDateTime(createdAt, StampSource::database()),
                                              q.value(0).toString());
        q.finish();
        ArchiveSql::run(db, QStringLiteral("UPDATE documents SET rel_dir = ? WHERE id = ?"), {relDir, documentId});
    }
    ensureDocumentDir(relDir);
    return relDir;
}

namespace {

// Where a document's meta.json goes, its folder made; none when the row names no folder inside the root.
std::optional<QString> documentMetaPath(const QString &root, const DocumentRecord &doc)
{
    if (doc.relDir.isEmpty())
        return std::nullopt;
    const std::optional<QString> dir = ArchivePaths::absoluteInside(root, doc.relDir);
    if (!dir || !QDir().mkpath(*dir))
        return std::nullopt;
    return *dir + QStringLiteral("/meta.json");
}

} // namespace

void ArchiveDatabase::writeDocumentMeta(qint64 documentId) noexcept
{
    try {
        if (!m_open)
            return;
        const std::optional<DocumentRecord> doc = getDocumentById(documentId);
        if (const std::optional<QString> path = doc ? documentMetaPath(m_root, *doc) : std::nullopt)
            ArchiveJson::write(*path, doc->toMetaJson());
    } catch (...) {
        // The index is the master; a later rewrite or sync repairs the mirror.
    }
}

void ArchiveDatabase::writeDocumentMetas(const QList<qint64> &documentIds) noexcept
{
    constexpr qsizetype kBatch = 256;
    for (qsizetype from = 0; from < documentIds.size(); from += kBatch) {
        std::vector<std::unique_ptr<AtomicWriter>> writers;
        QList<AtomicWriter *> batch;
        QList<qint64> batchIds;
        for (qsizetype i = from; i < std::min(documentIds.size(), from + kBatch); ++i) {
            try {
                if (!m_open)
                    return;
                const std::optional<DocumentRecord> doc = getDocumentById(documentIds[i]);
                const std::optional<QString> path = doc ? documentMetaPath(m_root, *doc) : std::nullopt;
                if (!path)
                    continue;
                const QByteArray bytes = ArchiveJson::toBytes(doc->toMetaJson());
                QFile current(*path);
                if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
                    continue;
                auto writer = std::make_unique<AtomicWriter>(*path);
                if (!writer->open() || !writer->write(bytes)) {
                    writeDocumentMeta(documentIds[i]);
                    continue;
                }
                batch << writer.get();
                batchIds << documentIds[i];
                writers.push_back(std::move(writer));
            } catch (...) {
                // As a single rewrite: a later rewrite or sync repairs the mirror.
            }
        }
        // A batch that cannot be committed is written one file at a time.
        if (!AtomicWriter::commitAll(batch))
            for (const qint64 id : std::as_const(batchIds))
                writeDocumentMeta(id);
    }
}

void ArchiveDatabase::touchDocument(qint64 documentId)
{
    ArchiveSql::run(require(), QStringLiteral("UPDATE documents SET updated_at = ? WHERE id = ?"),
                    {LocalTime::now(), documentId});
}

void ArchiveDatabase::insertPersonToDocument(qint64 documentId, const QString &fullName)
{
    QSqlDatabase &db = require();
    const QString now = LocalTime::now();
    ArchiveSql::run(db,
                    QStringLiteral("INSERT INTO people (uid, document_id, full_name, national_id, recorded,"
                                   " created_at, updated_at) VALUES (?, ?, ?, NULL, 0, ?, ?)"),
                    {uids().newUid(), documentId, fullName, now, now});
    touchDocument(documentId);
    writeDocumentMeta(documentId);
}

namespace {

std::optional<qint64> documentOfParty(QSqlDatabase &db, qint64 personId)
{
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT document_id FROM people WHERE id = ?"), {personId});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

} // namespace

void ArchiveDatabase::updatePersonName(qint64 personId, const QString &fullName)
{
    QSqlDatabase &db = require();
    ArchiveSql::run(db, QStringLiteral("UPDATE people SET full_name = ?, updated_at = ? WHERE id = ?"),
                    {fullName, LocalTime::now(), personId});
    if (const auto documentId = documentOfParty(db, personId)) {
        touchDocument(*documentId);
        writeDocumentMeta(*documentId);
    }
}

void ArchiveDatabase::deletePerson(qint64 personId)
{
    QSqlDatabase &db = require();
    const std::optional<qint64> documentId = documentOfParty(db, personId);
    ArchiveSql::run(db, QStringLiteral("DELETE FROM people WHERE id = ?"), {personId});
    if (documentId) {
        touchDocument(*documentId);
        writeDocumentMeta(*documentId);
    }
}

void ArchiveDatabase::updatePersonRecorded(qint64 personId, const QString &videoRelPath, bool writeMeta)
{
    QSqlDatabase &db = require();
    const QString now = LocalTime::now();
    ArchiveSql::run(db,
                    QStringLiteral("UPDATE people SET recorded = 1, video_file_name = ?, recorded_at = ?,"
                                   " updated_at = ? WHERE id = ?"),
                    {videoRelPath, now, now, personId});
    if (const auto documentId = documentOfParty(db, personId)) {
        touchDocument(*documentId);
        if (writeMeta)
            writeDocumentMeta(*documentId);
    }
}

void ArchiveDatabase::clearPersonRecording(qint64 personId)
{
    ArchiveSql::run(require(),
                    QStringLiteral("UPDATE people SET recorded = 0, video_file_name = NULL, recorded_at = NULL,"
                                   " updated_at = ? WHERE id = ?"),
                    {LocalTime::now(), personId});
}

std::optional<DocumentRecord> ArchiveDatabase::getDocumentById(qint64 documentId)
{
    return readDocument(require(), documentId);
}

QList<DocumentRecord> ArchiveDatabase::getAllDocuments()
{
    QSqlDatabase &db = require();
    QHash<qint64, QList<PersonRecord>> byDocument;
    {
        QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT * FROM people ORDER BY id"));
        const PersonRecord::Columns columns(q.record());
        while (q.next()) {
            PersonRecord p = PersonRecord::fromRow(q, columns);
            byDocument[p.documentId].append(std::move(p));
        }
    }
    QList<DocumentRecord> out;
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT * FROM documents ORDER BY created_at DESC"));
    const DocumentRecord::Columns columns(q.record(), QStringLiteral("id"));
    while (q.next()) {
        const qint64 id = q.value(columns.id).toLongLong();
        out.append(DocumentRecord::fromRow(q, columns, byDocument.value(id)));
    }
    return out;
}

bool ArchiveDatabase::documentExists(const QString &docId)
{
    QSqlQuery q = ArchiveSql::run(require(), QStringLiteral("SELECT 1 FROM documents WHERE doc_id = ? LIMIT 1"),
                                  {docId});
    return q.next();
}

QStringList ArchiveDatabase::getVideoFileNamesForDocument(qint64 documentId)
{
    QSqlQuery q = ArchiveSql::run(require(),
                                  QStringLiteral("SELECT video_file_name FROM people WHERE document_id = ?"
                                                 " AND video_file_name IS NOT NULL ORDER BY id"),
                                  {documentId});
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

namespace {

// The pending documents within a date range, newest first. The range's
// documents come from the month index and must be sorted anyway, so they are
// ordered first and the pending test, which reads each one's parties, runs on
// them in that order only until the page is full. "LIMIT -1" keeps the ordered
// set apart from the outer query.
QString pendingSliceSql(const Filter &f)
{
    return QStringLiteral("SELECT d.id FROM (SELECT d.id AS id FROM documents d") + f.where()
        + QStringLiteral(" ORDER BY d.created_at DESC, d.id DESC LIMIT -1) AS d WHERE ") + pendingCondition()
        + QStringLiteral(" LIMIT ? OFFSET ?");
}

// Ids of one slice of the pending or the completed documents under `filter`, in
// list order: pending by creation time, completed by their latest recording
// (or creation time), both newest first. Times compare as their text; among
// equal times the newer document (the greater id) comes first, as the walk of
// an index on the time gives them, in every way a list is read.
QList<qint64> slice(QSqlDatabase &db, const Filter &filter, bool hasRange, bool completed, qint64 limit, qint64 offset)
{
    QString sql;
    QVariantList binds = filter.binds;
    if (!completed && hasRange) {
        sql = pendingSliceSql(filter);
    } else {
        // Otherwise the pending list walks the creation-time index in order and
        // stops once the page is full.
        Filter f = filter;
        f.clauses << (completed ? completedCondition() : pendingCondition());
        const QString order = completed
            ? QStringLiteral(" ORDER BY COALESCE((SELECT MAX(p.recorded_at) FROM people p WHERE p.document_id = d.id),"
                             " d.created_at) DESC, d.id DESC")
            : QStringLiteral(" ORDER BY d.created_at DESC, d.id DESC");
        sql = QStringLiteral("SELECT d.id FROM documents d") + f.where() + order + QStringLiteral(" LIMIT ? OFFSET ?");
    }
    binds << limit << offset;
    QSqlQuery q = ArchiveSql::run(db, sql, binds);
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

// The pending or completed documents under `filter` on the derived status, which
// holds each document's state and its key in list order: the list walks its
// index and reads the documents only for the filter's own conditions.
Filter stateFilter(const Filter &filter, bool completed)
{
    Filter f = filter;
    f.clauses.prepend(QStringLiteral("s.completed = ?"));
    f.binds.prepend(completed ? 1 : 0);
    return f;
}

// A narrow filter (a range, a search the text index serves) picks its documents
// by their own indexes first and orders only those; otherwise the list walks the
// status index in its order and tests each document until the page is full.
QString stateFrom(const Filter &filter, bool narrow)
{
    if (filter.clauses.isEmpty())
        return QStringLiteral(" FROM search.document_state s");
    return narrow ? QStringLiteral(" FROM documents d CROSS JOIN search.document_state s ON s.id = d.id")
                  : QStringLiteral(" FROM search.document_state s CROSS JOIN documents d ON d.id = s.id");
}

// The list order on the derived status; the id makes it total, so that a page
// past the middle can be read from the end (RecordSql::pageRead).
const QString &stateOrder()
{
    static const QString order = QStringLiteral(" ORDER BY s.sort_key DESC, s.id DESC");
    return order;
}

// The whole pending or completed list on the derived status, for its position anchors.
RecordSql::PageAnchors::List stateList(bool completed)
{
    const Filter f = stateFilter(Filter{}, completed);
    return {stateFrom(Filter{}, false), f.clauses.join(QStringLiteral(" AND ")), f.binds, stateOrder()};
}

// One slice of the status list; with `total` (the exact number of rows under the
// filter) a slice past the middle is read from the end. `reversed` tells that
// its rows then come last first. A slice far from both ends of a whole list
// starts from the position anchor before it (with `anchors`, inside a read
// transaction): its ids are then picked by the anchors and put in order here.
struct StateSlice {
    QString sql; // "SELECT s.id ... LIMIT ? OFFSET ?"
    QVariantList binds;
    bool reversed = false;
};

struct Anchoring {
    QSqlDatabase &db;
    ArchiveSql::StatementCache &cache;
    RecordSql::PageAnchors &anchors;
};

StateSlice stateSliceSql(const Filter &filter, bool narrow, bool completed, qint64 limit, qint64 offset,
                         std::optional<qint64> total, const std::optional<Anchoring> &anchoring = std::nullopt)
{
    const Filter f = stateFilter(filter, completed);
    if (anchoring && total && filter.clauses.isEmpty()) {
        if (const std::optional<QList<qint64>> ids = anchoring->anchors.page(
                anchoring->db, anchoring->cache, stateList(completed), offset, limit, *total)) {
            StateSlice slice{QStringLiteral("SELECT s.id FROM search.document_state s WHERE s.id IN (")
                                 + RecordSql::placeholders(int(ids->size())) + QLatin1Char(')') + stateOrder()
                                 + QStringLiteral(" LIMIT ? OFFSET ?"),
                             {},
                             false};
            for (qint64 id : *ids)
                slice.binds << id;
            slice.binds << qint64(ids->size()) << qint64(0);
            return slice;
        }
    }
    const RecordSql::PageRead read = RecordSql::pageRead(stateOrder(), offset, limit, total);
    StateSlice slice{QStringLiteral("SELECT s.id") + stateFrom(filter, narrow) + f.where() + read.order
                         + QStringLiteral(" LIMIT ? OFFSET ?"),
                     f.binds, read.reversed};
    slice.binds << read.limit << read.offset;
    return slice;
}

QList<qint64> stateSlice(QSqlDatabase &db, const Filter &filter, bool narrow, bool completed, qint64 limit,
                         qint64 offset, std::optional<qint64> total = std::nullopt,
                         const std::optional<Anchoring> &anchoring = std::nullopt)
{
    const StateSlice slice = stateSliceSql(filter, narrow, completed, limit, offset, total, anchoring);
    QSqlQuery q = ArchiveSql::run(db, slice.sql, slice.binds);
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    if (slice.reversed)
        std::reverse(ids.begin(), ids.end());
    return ids;
}

// One slice of the pending or completed documents, read whole: the slice's ids
// in list order (the status walk of stateSlice) joined with their documents,
// then the parties of that same slice (picked again inside the query), so that
// no id list is sent back and forth. Its statements come from and go back to `cache`.
QList<DocumentRecord> stateDocuments(QSqlDatabase &db, ArchiveSql::StatementCache &cache, const Filter &filter,
                                     bool narrow, bool completed, qint64 limit, qint64 offset,
                                     std::optional<qint64> total = std::nullopt,
                                     RecordSql::PageAnchors *anchors = nullptr)
{
    const StateSlice sliced = stateSliceSql(filter, narrow, completed, limit, offset, total,
                                            anchors ? std::optional<Anchoring>(Anchoring{db, cache, *anchors})
                                                    : std::nullopt);
    const QString &slice = sliced.sql;
    const QVariantList &binds = sliced.binds;

    QHash<qint64, QList<PersonRecord>> parties;
    {
        ArchiveSql::Rows q(
            db, QStringLiteral("SELECT * FROM people WHERE document_id IN (") + slice + QStringLiteral(") ORDER BY id"),
            binds, &cache);
        const PersonRecord::Columns columns(q);
        while (q.next()) {
            PersonRecord p = PersonRecord::fromRow(q, columns);
            parties[p.documentId].append(std::move(p));
        }
    }
    // The ordered slice is the outer loop: its documents come in its order.
    QList<DocumentRecord> documents;
    ArchiveSql::Rows q(
        db, QStringLiteral("SELECT d.* FROM (") + slice + QStringLiteral(") x CROSS JOIN documents d ON d.id = x.id"),
        binds, &cache);
    const DocumentRecord::Columns columns(q, QStringLiteral("id"));
    while (q.next()) {
        const qint64 id = q.integer(columns.id);
        documents.append(DocumentRecord::fromRow(q, columns, parties.take(id)));
    }
    if (sliced.reversed)
        std::reverse(documents.begin(), documents.end());
    return documents;
}

// SQLite's `value LIKE '%t%' ESCAPE '\'` with t escaped (so taken literally),
// worked out on the value's UTF-8 text: t occurs in it, ASCII letters matched
// without regard to case (LIKE folds no other letter). SQLite reads a value up
// to its first NUL, and reads bytes that are not plain UTF-8 (a stray or
// missing continuation byte, an overlong form, a surrogate, U+FFFE, U+FFFF)
// as characters a byte search would not see: such a value gives nullopt, and
// the caller asks SQLite instead.
class LikeContains {
public:
    explicit LikeContains(const QString &term)
        : m_term(term.toUtf8())
    {
        // SQLite refuses patterns past 50,000 bytes; long terms are left to it.
        m_usable = !m_term.isEmpty() && m_term.size() <= 1000 && !m_term.contains('\0') && isPlainUtf8(m_term);
        for (char &c : m_term) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            m_folds |= c >= 'a' && c <= 'z';
        }
    }
    bool usable() const { return m_usable; }

    std::optional<bool> in(QByteArrayView value) const
    {
        if (const void *nul = std::memchr(value.data(), 0, size_t(value.size())))
            value = value.first(static_cast<const char *>(nul) - value.data());
        if (!isPlainUtf8(value))
            return std::nullopt;
        const std::string_view term(m_term.constData(), size_t(m_term.size()));
        if (!m_folds)
            return std::string_view(value.data(), size_t(value.size())).find(term) != std::string_view::npos;
        m_folded.assign(value.data(), size_t(value.size()));
        for (char &c : m_folded) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return m_folded.find(term) != std::string::npos;
    }

private:
    static bool isPlainUtf8(QByteArrayView text)
    {
        const auto *s = reinterpret_cast<const unsigned char *>(text.data());
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n;) {
            const unsigned char b = s[i];
            if (b < 0x80) {
                ++i;
                continue;
            }
            const int more = b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : -1;
            if (more < 0 || n - i <= more)
                return false;
            char32_t c = b & (0x3F >> more);
            for (int k = 1; k <= more; ++k) {
                if ((s[i + k] & 0xC0) != 0x80)
                    return false;
                c = (c << 6) | (s[i + k] & 0x3F);
            }
            const char32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
            if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
                return false;
            i += 1 + more;
        }
        return true;
    }

    QByteArray m_term; // ASCII letters in lower case
    bool m_usable = false;
    bool m_folds = false; // the term holds an ASCII letter
    mutable std::string m_folded;
};

// Reads the parties a pending document carries in the derived data: their
// number, ";", then seven packed values per party (id, uid, full_name,
// national_id, recorded = 1, video_file_name, recorded_at), each "~" for NULL
// or its length in bytes, ":" and its UTF-8 text. nullopt for anything else.
class PackedParties {
public:
    explicit PackedParties(QByteArrayView packed)
        : m_at(packed.data())
        , m_end(packed.data() + packed.size())
    {
    }

    std::optional<QList<PersonRecord>> read(qint64 documentId)
    {
        qint64 count = 0;
        if (!number(';', &count) || count > (m_end - m_at) / 9)
            return std::nullopt;
        QList<PersonRecord> parties;
        parties.reserve(count);
        for (qint64 i = 0; i < count; ++i) {
            std::optional<QByteArrayView> v[7];
            for (auto &value : v) {
                if (!this->value(&value))
                    return std::nullopt;
            }
            if (!v[0])
                return std::nullopt;
            PersonRecord &p = parties.emplace_back();
            bool ok = false;
            p.id = v[0]->toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            p.uid = text(v[1]);
            p.documentId = documentId;
            p.fullName = text(v[2]);
            p.nationalId = optionalText(v[3]);
            p.recorded = v[4] && *v[4] == "1";
            p.videoFileName = optionalText(v[5]);
            p.recordedAt = v[6] ? LocalTime::parseUtf8(*v[6]) : std::nullopt;
        }
        if (m_at != m_end)
            return std::nullopt;
        return parties;
    }

    // Whether a party's full name or national id holds the term, as LIKE finds
    // it; nullopt when the list cannot be read or a value needs SQLite.
    std::optional<bool> anyNameOrId(const LikeContains &term)
    {
        qint64 count = 0;
        if (!number(';', &count))
            return std::nullopt;
        for (qint64 i = 0; i < count; ++i) {
            std::optional<QByteArrayView> v[7];
            for (auto &value : v) {
                if (!this->value(&value))
                    return std::nullopt;
            }
            for (const auto &text : {v[2], v[3]}) {
                if (!text)
                    continue;
                const std::optional<bool> found = term.in(*text);
                if (!found || *found)
                    return found;
            }
        }
        return false;
    }

private:
    static QString text(const std::optional<QByteArrayView> &v) { return v ? QString::fromUtf8(*v) : QString(); }
    static std::optional<QString> optionalText(const std::optional<QByteArrayView> &v)
    {
        return v ? std::optional(QString::fromUtf8(*v)) : std::nullopt;
    }

    // Digits up to `stop`, which is taken too.
    bool number(char stop, qint64 *out)
    {
        const char *start = m_at;
        qint64 v = 0;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9' && m_at - start < 12)
            v = v * 10 + (*m_at++ - '0');
        if (m_at == start || m_at >= m_end || *m_at != stop)
            return false;
        ++m_at;
        *out = v;
        return true;
    }

    bool value(std::optional<QByteArrayView> *out)
    {
        if (m_at < m_end && *m_at == '~') {
            ++m_at;
            *out = std::nullopt;
            return true;
        }
        qint64 length = 0;
        if (!number(':', &length) || length > m_end - m_at)
            return false;
        *out = QByteArrayView(m_at, length);
        m_at += length;
        return true;
    }

    const char *m_at;
    const char *m_end;
};

// A slice of all pending documents, read from the derived pending list: one
// statement over a small table, in the list's order (creation time, newest
// first), each document with its parties packed beside it. nullopt when a
// packed list cannot be read (the caller then reads the index).
std::optional<QList<DocumentRecord>> pendingDocuments(QSqlDatabase &db, ArchiveSql::StatementCache &cache, qint64 limit,
                                                      qint64 offset)
{
    ArchiveSql::Rows q(
        db, QStringLiteral("SELECT * FROM search.pending_document ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?"),
        {limit, offset}, &cache);
    const DocumentRecord::Columns columns(q, QStringLiteral("id"));
    const int packed = q.column(QLatin1StringView("parties"));
    QList<DocumentRecord> documents;
    documents.reserve(qMin<qint64>(limit, 1024));
    while (q.next()) {
        const qint64 id = q.integer(columns.id);
        std::optional<QList<PersonRecord>> parties = PackedParties(q.bytes(packed)).read(id);
        if (!parties)
            return std::nullopt;
        documents.append(DocumentRecord::fromRow(q, columns, std::move(*parties)));
    }
    return documents;
}

// A slice of the pending documents whose number, kind, or a party's name or
// national id holds the term, read from the derived pending list (a small
// table, its parties packed beside each document) and tested here, without a
// read of the index's rows per document. Only records on the slice are built.
// nullopt when a packed list cannot be read or a value needs SQLite's own LIKE.
std::optional<QList<DocumentRecord>> pendingMatching(QSqlDatabase &db, const LikeContains &term, qint64 limit,
                                                     qint64 offset)
{
    ArchiveSql::Rows q(db, QStringLiteral("SELECT * FROM search.pending_document ORDER BY created_at DESC, id DESC"));
    const DocumentRecord::Columns columns(q, QStringLiteral("id"));
    const int packed = q.column(QLatin1StringView("parties"));
    const int docId = q.column(QLatin1StringView("doc_id"));
    const int docType = q.column(QLatin1StringView("doc_type"));
    QList<DocumentRecord> documents;
    qint64 skipped = 0;
    while (documents.size() < limit && q.next()) {
        std::optional<bool> found = term.in(q.bytes(docId));
        if (found && !*found)
            found = term.in(q.bytes(docType));
        if (found && !*found)
            found = PackedParties(q.bytes(packed)).anyNameOrId(term);
        if (!found)
            return std::nullopt;
        if (!*found)
            continue;
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        std::optional<QList<PersonRecord>> parties = PackedParties(q.bytes(packed)).read(q.integer(columns.id));
        if (!parties)
            return std::nullopt;
        documents.append(DocumentRecord::fromRow(q, columns, std::move(*parties)));
    }
    return documents;
}

qint64 stateCount(QSqlDatabase &db, const Filter &filter, bool narrow, bool completed)
{
    const Filter f = stateFilter(filter, completed);
    return ArchiveSql::scalar(db, QStringLiteral("SELECT COUNT(*)") + stateFrom(filter, narrow) + f.where(), f.binds);
}

// When the term is rare enough for the text index to serve the search: the
// documents whose number or kind, or one of whose parties' name or national
// id, match it. The text index names the candidate documents (every document
// whose texts hold the term, and, for a term whose characters it folds
// otherwise than LIKE, perhaps a few more, which are then tested with the
// list's own condition). The pending ones are put in list order on the
// derived pending list, once per list (once per scope); the completed ones
// are ordered only as far as a page asks (matchedCompleted).
std::optional<ArchiveDatabase::MatchedDocuments> matchedDocuments(QSqlDatabase &db, const QString &search)
{
    const QString t = search.trimmed();
    qint64 found = 0;
    std::optional<QString> candidates = ArchiveSearchIndex::rowIds(db, ArchiveSearchIndex::TextTable::Documents,
                                                                   ArchiveSearchIndex::phrase(t),
                                                                   ArchiveSearchIndex::shortKey(t), &found);
    if (!candidates)
        return std::nullopt;
    ArchiveDatabase::MatchedDocuments matched;
    if (ArchiveSearchIndex::decides(t)) {
        matched.ids = std::move(*candidates);
        matched.count = found;
    } else {
        const QString p = RecordSql::containsPattern(t);
        ArchiveSql::Rows q(db,
                           QStringLiteral("SELECT d.id FROM documents d WHERE d.id IN (SELECT value FROM json_each(?))"
                                          " AND (")
                               + textCondition() + QLatin1Char(')'),
                           {*candidates, p, p, p, p});
        matched.ids = QStringLiteral("[");
        while (q.next()) {
            if (matched.count++ > 0)
                matched.ids += QLatin1Char(',');
            matched.ids += QString::number(q.integer(0));
        }
        matched.ids += QLatin1Char(']');
    }
    // The pending list's order index, walked whole (a thousand entries or so);
    // "+" keeps SQLite from looking the ids up one by one and sorting them.
    ArchiveSql::Rows q(db,
                       QStringLiteral("SELECT id FROM search.pending_document WHERE +id IN (SELECT value FROM"
                                      " json_each(?)) ORDER BY created_at DESC, id DESC"),
                       {matched.ids});
    while (q.next())
        matched.pending.append(q.integer(0));
    return matched;
}

// A walk of the status index is taken while it passes at most this many
// entries per match: its entries lie a hundred or more to a page, where each
// match looked up by itself may cost a page read of its own.
constexpr double kWalkPerMatch = 16;

// One slice of the completed documents a search matched, in list order (past
// the middle read from the end). Where the matches are many among all
// documents, the status index is walked in its order and each entry tested
// against them, which finds a page within a short stretch of the index (a few
// pages of one file, where a cold disk reads each match's own status row from
// a page of its own); otherwise the matches' status rows are read and sorted.
QList<qint64> matchedCompleted(QSqlDatabase &db, const ArchiveDatabase::MatchedDocuments &matched, qint64 limit,
                               qint64 offset)
{
    const qint64 total = matched.count - matched.pending.size();
    if (limit <= 0 || offset >= total)
        return {};
    const RecordSql::PageRead read = RecordSql::pageRead(stateOrder(), offset, limit, total);
    // The entries a walk passes: the rows it skips and takes, spread over all
    // documents (their greatest id, a cheap bound) as the matches are.
    const qint64 documents = ArchiveSql::scalar(db, QStringLiteral("SELECT max(id) FROM documents"));
    const double walked = double(read.offset + read.limit) * double(documents) / double(total);
    const QString from = walked <= kWalkPerMatch * double(total)
        ? QStringLiteral(" FROM search.document_state s WHERE s.completed = 1"
                         " AND +s.id IN (SELECT value FROM json_each(?))")
        : QStringLiteral(" FROM json_each(?) j CROSS JOIN search.document_state s ON s.id = j.value"
                         " WHERE s.completed = 1");
    ArchiveSql::Rows q(db, QStringLiteral("SELECT s.id") + from + read.order + QStringLiteral(" LIMIT ? OFFSET ?"),
                       {matched.ids, read.limit, read.offset});
    QList<qint64> ids;
    while (q.next())
        ids.append(q.integer(0));
    if (read.reversed)
        std::reverse(ids.begin(), ids.end());
    return ids;
}

// The number of completed documents without a filter, on the derived data: every
// document that is not on the derived pending list (two counts SQLite takes
// from the b-trees' page headers, not by walking the status of tens of
// thousands of completed documents).
qint64 allCompleted(QSqlDatabase &db, ArchiveSql::StatementCache &cache, RecordSql::PageAnchors &anchors)
{
    // Stored with the list's anchors when they were made at this state.
    if (const std::optional<qint64> stored = anchors.storedTotal(db, cache, stateList(true)))
        return *stored;
    ArchiveSql::Rows q(db,
                       QStringLiteral("SELECT (SELECT COUNT(*) FROM main.documents)"
                                      " - (SELECT COUNT(*) FROM search.pending_document)"),
                       {}, &cache);
    return q.next() ? q.integer(0) : 0;
}

Filter documentFilter(const std::optional<JalaliRange> &range, const QString &search,
                      const std::optional<QString> &matched)
{
    Filter filter;
    addDocumentSearch(filter, search, matched);
    RecordSql::addRange(filter, range, QStringLiteral("d"));
    return filter;
}

// What the derived text data and the index are at, as seen by this connection
// inside its read transaction: another connection's commit moves a data
// version, a write of this one (the derived data's own upkeep included) its
// count of changes.
QByteArray connectionState(QSqlDatabase &db, const QString &root)
{
    sqlite3 *raw = ArchiveSql::rawHandle(db);
    return root.toUtf8() + '|' + QByteArray::number(quintptr(raw)) + '|'
        + QByteArray::number(sqlite3_total_changes(raw)) + '|'
        + QByteArray::number(ArchiveSql::scalar(db, QStringLiteral("PRAGMA main.data_version"))) + '|'
        + QByteArray::number(ArchiveSql::scalar(db, QStringLiteral("PRAGMA search.data_version")));
}

// The documents of `ids` with their parties, in that order.
QList<DocumentRecord> documentsByIds(QSqlDatabase &db, const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return {};
    QHash<qint64, DocumentRecord> byId;
    for (qsizetype start = 0; start < ids.size(); start += RecordSql::kMaxInList) {
        const QList<qint64> chunk = ids.mid(start, RecordSql::kMaxInList);
        QVariantList binds;
        for (qint64 id : chunk)
            binds << id;
        ArchiveSql::Rows q(
            db,
            QStringLiteral("SELECT * FROM documents WHERE id IN (%1)").arg(RecordSql::placeholders(int(chunk.size()))),
            binds);
        const DocumentRecord::Columns columns(q, QStringLiteral("id"));
        while (q.next()) {
            DocumentRecord doc = DocumentRecord::fromRow(q, columns, {});
            byId.insert(doc.id, std::move(doc));
        }
    }
    const QHash<qint64, QList<PersonRecord>> parties = partiesOf(db, ids);
    QList<DocumentRecord> documents;
    documents.reserve(ids.size());
    for (qint64 id : ids) {
        DocumentRecord doc = byId.take(id);
        doc.people = parties.value(id);
        documents.append(std::move(doc));
    }
    return documents;
}

// The pending documents of `ids` with their parties, in that order, as the
// derived pending list holds them (a few pages of one small table); the
// index's own rows where a packed list cannot be read.
QList<DocumentRecord> pendingByIds(QSqlDatabase &db, const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return {};
    QString json = QStringLiteral("[");
    for (qint64 id : ids) {
        if (json.size() > 1)
            json += QLatin1Char(',');
        json += QString::number(id);
    }
    json += QLatin1Char(']');
    QHash<qint64, DocumentRecord> byId;
    {
        ArchiveSql::Rows q(db,
                           QStringLiteral("SELECT p.* FROM json_each(?) j CROSS JOIN search.pending_document p"
                                          " ON p.id = j.value"),
                           {json});
        const DocumentRecord::Columns columns(q, QStringLiteral("id"));
        const int packed = q.column(QLatin1StringView("parties"));
        while (q.next()) {
            const qint64 id = q.integer(columns.id);
            std::optional<QList<PersonRecord>> parties = PackedParties(q.bytes(packed)).read(id);
            if (!parties)
                return documentsByIds(db, ids);
            byId.insert(id, DocumentRecord::fromRow(q, columns, std::move(*parties)));
        }
    }
    if (byId.size() != ids.size())
        return documentsByIds(db, ids);
    QList<DocumentRecord> documents;
    documents.reserve(ids.size());
    for (qint64 id : ids)
        documents.append(byId.take(id));
    return documents;
}

// A page of the documents a search matched, as getDocumentsPaginated gives it:
// all pending ones come before all completed ones.
QList<DocumentRecord> matchedPage(QSqlDatabase &db, const ArchiveDatabase::MatchedDocuments &matched,
                                  const QString &status, qint64 size, qint64 offset)
{
    const bool onlyCompleted = status == QStringLiteral("completed");
    const bool onlyPending = status == QStringLiteral("pending");
    QList<qint64> pending;
    if (!onlyCompleted)
        pending = matched.pending.mid(qsizetype(qMin<qint64>(offset, matched.pending.size())), qsizetype(size));
    QList<DocumentRecord> documents = pendingByIds(db, pending);
    if (!onlyPending && pending.size() < size) {
        const qint64 from = onlyCompleted ? offset : qMax<qint64>(0, offset - matched.pending.size());
        documents += documentsByIds(db, matchedCompleted(db, matched, size - pending.size(), from));
    }
    return documents;
}

} // namespace

RecordSql::PageAnchors::List completedDocumentList() { return stateList(true); }

// Either the derived data's own snapshot (its freshness checked), or, inside a
// DocumentSearchScope whose first list checked it, a read transaction in which
// nothing has changed since.
struct ArchiveDatabase::DocumentsSnapshot {
    std::optional<ArchiveSearchIndex::Snapshot> checked;
    std::optional<ArchiveSql::ReadTransaction> unchanged;
};

void ArchiveDatabase::DocumentsSnapshotDeleter::operator()(DocumentsSnapshot *snapshot) const { delete snapshot; }

bool ArchiveDatabase::documentsReady(QSqlDatabase &db, DocumentsSnapshotPtr &own)
{
    own.reset(new DocumentsSnapshot);
    sqlite3 *raw = ArchiveSql::rawHandle(db);
    if (m_documentSearchScopes > 0 && m_documentsChecked && raw && sqlite3_get_autocommit(raw)) {
        own->unchanged.emplace(db);
        try {
            if (connectionState(db, m_root) == m_documentsChecked->state)
                return true;
        } catch (const ArchiveError &) {
            // The derived file is no longer attached: checked afresh below.
        }
        own->unchanged.reset();
    }
    own->checked.emplace(*m_search, db, m_root, ArchiveSearchIndex::Kinds{ArchiveSearchIndex::Kind::DocumentStates});
    const bool ready = own->checked->ready();
    if (m_documentSearchScopes > 0)
        m_documentsChecked = ready ? std::optional(DocumentsChecked{connectionState(db, m_root)}) : std::nullopt;
    return ready;
}

ArchiveDatabase::DocumentSearchScope::DocumentSearchScope(ArchiveDatabase &db)
    : m_db(db)
{
    ++m_db.m_documentSearchScopes;
}

ArchiveDatabase::DocumentSearchScope::~DocumentSearchScope()
{
    if (--m_db.m_documentSearchScopes == 0) {
        m_db.m_documentMatches.reset();
        m_db.m_documentsChecked.reset();
    }
}

// Inside a ready snapshot of the derived data.
std::optional<ArchiveDatabase::MatchedDocuments> ArchiveDatabase::documentsMatching(QSqlDatabase &db,
                                                                                    const QString &search)
{
    if (m_documentSearchScopes == 0)
        return matchedDocuments(db, search);
    const QByteArray state = connectionState(db, m_root);
    if (!m_documentMatches || m_documentMatches->search != search || m_documentMatches->state != state)
        m_documentMatches = DocumentMatches{search, state, matchedDocuments(db, search)};
    return m_documentMatches->matched;
}

QList<DocumentRecord> ArchiveDatabase::getDocumentsPaginated(int page, int pageSize,
                                                             const std::optional<JalaliRange> &range,
                                                             const QString &search, const QString &status)
{
    QSqlDatabase &db = require();
    const QString t = search.trimmed();
    const qint64 size = qMax(pageSize, 0);
    const qint64 offset = size * (qMax(page, 1) - 1);
    const bool searches = ArchiveSearchIndex::covers(t) || ArchiveSearchIndex::shortKey(t);
    // Declared before the queries: it ends its read transaction after them.
    DocumentsSnapshotPtr own;
    const bool ready = documentsReady(db, own);
    const std::optional<MatchedDocuments> matched = searches && ready ? documentsMatching(db, search) : std::nullopt;
    const bool textIndex = matched.has_value();
    const bool onlyCompleted = status == QStringLiteral("completed");
    const bool onlyPending = status == QStringLiteral("pending");
    // A search the text index serves, and nothing else to filter by: its
    // documents are known, the pending ones in their order.
    if (matched && !range && !JalaliQuery::parse(t))
        return matchedPage(db, *matched, status, size, offset);
    // Pending documents searched by a text the index does not serve (a frequent
    // term, one or two letters) are tested on the derived pending list.
    if (ready && !textIndex && status == QStringLiteral("pending") && !range && !t.isEmpty()
        && !JalaliQuery::parse(t)) {
        if (const LikeContains term(t); term.usable()) {
            if (std::optional<QList<DocumentRecord>> pending = pendingMatching(db, term, size, offset))
                return *pending;
        }
    }
    const Filter filter = documentFilter(range, search, matched ? std::optional(matched->ids) : std::nullopt);
    const bool states = ready;
    const bool narrow = textIndex || range.has_value();
    // A completed slice past the middle of the list is read from its end, when
    // the number of completed documents is known cheaply (no filter) in this
    // snapshot.
    auto completedTotal = [&](qint64 from) -> std::optional<qint64> {
        if (!states || !filter.clauses.isEmpty() || from <= 0)
            return std::nullopt;
        return allCompleted(db, m_statements, m_anchors);
    };
    auto sliceOf = [&](bool completed, qint64 limit, qint64 from) {
        return states
            ? stateSlice(db, filter, narrow, completed, limit, from, completed ? completedTotal(from) : std::nullopt,
                         Anchoring{db, m_statements, m_anchors})
            : slice(db, filter, range.has_value(), completed, limit, from);
    };

    // Without a filter the slice is a walk of the status index alone, cheap to
    // take twice; a filtered slice is picked once below.
    if (states && onlyPending && filter.clauses.isEmpty()) {
        if (std::optional<QList<DocumentRecord>> pending = pendingDocuments(db, m_statements, size, offset))
            return *pending;
        return stateDocuments(db, m_statements, filter, narrow, false, size, offset);
    }
    if (states && onlyCompleted && filter.clauses.isEmpty())
        return stateDocuments(db, m_statements, filter, narrow, true, size, offset, completedTotal(offset), &m_anchors);

    // All pending documents come before all completed ones, so a page is a
    // slice of the pending list, then, when that runs out, of the completed one.
    QList<qint64> ids;
    if (!onlyCompleted)
        ids = sliceOf(false, size, offset);
    if (!onlyPending && ids.size() < size) {
        qint64 completedOffset = offset;
        if (!onlyCompleted) {
            if (ids.isEmpty()) {
                Filter pending = filter;
                pending.clauses << pendingCondition();
                completedOffset = offset
                    - (states ? stateCount(db, filter, narrow, false)
                              : ArchiveSql::scalar(db,
                                                   QStringLiteral("SELECT COUNT(*) FROM documents d") + pending.where(),
                                                   pending.binds));
            } else {
                completedOffset = 0;
            }
        }
        ids << sliceOf(true, size - ids.size(), completedOffset);
    }
    if (ids.isEmpty())
        return {};

    return documentsByIds(db, ids);
}

qint64 ArchiveDatabase::getDocumentsCount(const std::optional<JalaliRange> &range, const QString &search)
{
    return countCompleted(range, search, std::nullopt).total;
}

RecordSql::Count ArchiveDatabase::getDocumentsCountUpTo(const std::optional<JalaliRange> &range, const QString &search,
                                                        qint64 limit)
{
    return countCompleted(range, search, limit);
}

RecordSql::Count ArchiveDatabase::countCompleted(const std::optional<JalaliRange> &range, const QString &search,
                                                 std::optional<qint64> limit)
{
    QSqlDatabase &db = require();
    const bool searches = ArchiveSearchIndex::covers(search.trimmed())
        || ArchiveSearchIndex::shortKey(search.trimmed());
    DocumentsSnapshotPtr own;
    const bool ready = documentsReady(db, own);
    const std::optional<MatchedDocuments> matched = searches && ready ? documentsMatching(db, search) : std::nullopt;
    const bool textIndex = matched.has_value();
    if (matched && !range && !JalaliQuery::parse(search.trimmed()))
        return {matched->count - matched->pending.size(), false};
    Filter filter = documentFilter(range, search, matched ? std::optional(matched->ids) : std::nullopt);
    // Only a search the text index does not serve walks the documents and stops at the limit.
    const bool walks = limit && !search.trimmed().isEmpty() && !textIndex;
    if (ready && filter.clauses.isEmpty())
        return {allCompleted(db, m_statements, m_anchors), false};
    QString fromWhere;
    if (ready) {
        const Filter f = stateFilter(filter, true);
        fromWhere = stateFrom(filter, textIndex || range.has_value()) + f.where();
        filter = f;
    } else {
        filter.clauses << completedCondition();
        fromWhere = QStringLiteral(" FROM documents d") + filter.where();
    }
    if (walks)
        return RecordSql::countUpTo(db, fromWhere, filter.binds, *limit);
    return {ArchiveSql::scalar(db, QStringLiteral("SELECT COUNT(*)") + fromWhere, filter.binds), false};
}

} // namespace velunor
