// Documents and their parties in the index, with the document's meta.json mirror.

#include "core_archive/archive_documents.h"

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

namespace velunor {

namespace {

using RecordSql::Filter;
using RecordSql::nullableText;

// The name a party's video takes when its document's number changes: the old
// number's folder segment and "_" at its start become the new one's.
QString renamedVideo(const QString &name, const QString &oldDocId, const QString &newDocId)
{
    // The old number's folder segment plus "_" must open the name. If the sanitized old number is
    // S and the name is "S_a.mp4", the result is the sanitized new number followed by "_a.mp4".
    // The "_" keeps old number 12 from matching a name such as "123_a.mp4".
    const QString oldSeg = ArchivePaths::sanitizeSegment(oldDocId);
    if (!name.startsWith(oldSeg + QLatin1Char('_')))
        return name;
    // mid(oldSeg.size()) keeps the "_" and everything after it, so only the leading number segment
    // changes.
    return ArchivePaths::sanitizeSegment(newDocId) + name.mid(oldSeg.size());
}

// False both for a path that resolved to nothing (outside the root) and for a path that is missing
// or is a directory.
bool isFileAt(const std::optional<QString> &path) { return path && QFileInfo(*path).isFile(); }

// A party's recording that a renumber may move: a file beneath the document's
// own folder. A row of the older layout has no folder; its recording may move
// when the file is named after the document and lies outside the folders of
// other records and of the index.
bool isOwnRecording(const QString &relPath, const QString &relDir, const QString &docId)
{
    // Cleaned so the prefix tests below compare normalized forms rather than raw stored text.
    const QString path = QDir::cleanPath(relPath);
    // With a stored folder, the path must lie strictly beneath it. The added "/" stops a sibling
    // folder whose name only begins with the folder's name from matching. The folder itself must
    // also be a video record folder.
    if (!relDir.isEmpty()) {
        return ArchivePaths::isRecordFolder(relDir, ArchiveKind::video())
            && path.startsWith(QDir::cleanPath(relDir) + QLatin1Char('/'));
    }
    // The first path segment. For a row of the older layout, this is what shows whether the file
    // sits in another kind's top folder.
    const QString top = path.section(QLatin1Char('/'), 0, 0);
    // Files under the pdf, delivery or letters folders, or under ".archive", never belong to the
    // document. The test ignores case.
    for (const QString &other :
         {ArchiveKind::pdf(), ArchiveKind::delivery(), ArchiveKind::letters(), QStringLiteral(".archive")}) {
        if (top.compare(other, Qt::CaseInsensitive) == 0)
            return false;
    }
    // A file whose parent folder is some video record's folder belongs to that record, not to this
    // folder-less row.
    if (ArchivePaths::isRecordFolder(path.section(QLatin1Char('/'), 0, -2), ArchiveKind::video()))
        return false;
    // The last rule: only a file named after this document's sanitized number plus "_" counts as
    // its own.
    const QString name = path.section(QLatin1Char('/'), -1);
    return name.startsWith(ArchivePaths::sanitizeSegment(docId) + QLatin1Char('_'));
}

// File moves of one renumber, undone when the index update fails.
class MoveLog {
public:
    // Only a rename that succeeded is logged, so undo reverses exactly what happened and nothing
    // else.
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
    // Moves are reversed newest first, so a file moved into a folder that was moved earlier is put
    // back before the folder is. Failed reversals are ignored. The log is cleared, so a second
    // undo does nothing.
    void undo()
    {
        for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it)
            QDir().rename(it->second, it->first);
        m_moves.clear();
    }

private:
    // Each pair is (original path, path it was moved to).
    std::vector<std::pair<QString, QString>> m_moves;
};

} // namespace

// Gives none when no document row has this id. Parties are read in id order. The caller's
// connection is used, so this works inside the caller's transaction.
std::optional<DocumentRecord> DocumentStore::readDocument(QSqlDatabase &db, qint64 documentId)
{
    QSqlQuery doc = ArchiveSql::run(db, QStringLiteral("SELECT * FROM documents WHERE id = ?"), {documentId});
    if (!doc.next())
        return std::nullopt;
    QList<PersonRecord> people;
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT * FROM people WHERE document_id = ? ORDER BY id"),
                                  {documentId});
    // Column positions are resolved once from the result's record and reused for every row.
    const PersonRecord::Columns columns(q.record());
    while (q.next())
        people.append(PersonRecord::fromRow(q, columns));
    return DocumentRecord::fromRow(doc, QStringLiteral("id"), std::move(people));
}

// Does nothing when the index is closed or the folder is empty. A folder that resolves outside the
// root is not made, and a mkpath failure is ignored.
void DocumentStore::ensureDocumentDir(const QString &relDir)
{
    if (!m_index.isOpen() || relDir.isEmpty())
        return;
    if (const auto dir = ArchivePaths::absoluteInside(m_index.root(), relDir))
        QDir().mkpath(*dir);
}

// The stamp defaults to the current local time, and the folder is derived from the stamp and the
// number. created_at may come from the options, but updated_at is always now.
qint64 DocumentStore::insertDocument(const QString &docId, const std::optional<QString> &docType,
                                     const QList<NewParty> &people, const QString &source,
                                     const InsertDocumentOptions &options)
{
    QSqlDatabase &db = m_index.require();
    const QDateTime nowTime = Clock::currentLocal();
    const JalaliStamp stamp = options.stamp.value_or(JalaliStamp::fromDateTime(nowTime, StampSource::database()));
    const QString relDir = ArchivePaths::documentRelDir(stamp, docId);
    const QString now = LocalTime::format(nowTime);
    const QString createdAt = options.createdAt ? LocalTime::format(*options.createdAt) : now;

    qint64 id = 0;
    {
        // The document and all its parties are written in one transaction, committed only after
        // every insert has run.
        ArchiveSql::Transaction tx(db);
        // Each call draws a fresh uid from the index's uid source. unusedUid gets a first
        // candidate from next() and the generator itself.
        const auto next = [this] { return m_index.uids().newUid(); };
        QSqlQuery insert = ArchiveSql::run(
            db,
            QStringLiteral("INSERT INTO documents (uid, doc_id, doc_type, rel_dir, jy, jm, jd, jym, date_source,"
                           " created_at, updated_at, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            // A uid the caller brings is the record's identity: a clash refuses it.
            {options.uid ? *options.uid : ArchiveSql::unusedUid(db, QStringLiteral("documents"), next(), next), docId,
             nullableText(docType), relDir, stamp.jy, stamp.jm, stamp.jd, stamp.monthKey(), stamp.source, createdAt,
             now, source});
        // The new row id becomes each party's document_id below.
        id = insert.lastInsertId().toLongLong();
        // Parties start unrecorded (recorded = 0). An absent national id is stored as NULL.
        for (const NewParty &party : people) {
            ArchiveSql::run(db,
                            QStringLiteral("INSERT INTO people (uid, document_id, full_name, national_id, recorded,"
                                           " created_at, updated_at) VALUES (?, ?, ?, ?, 0, ?, ?)"),
                            {ArchiveSql::unusedUid(db, QStringLiteral("people"), next(), next), id, party.fullName,
                             nullableText(party.nationalId), now, now});
        }
        tx.commit();
    }
    // The folder is made after the commit. The meta.json is skipped when the caller says it is
    // already in place.
    ensureDocumentDir(relDir);
    if (!options.metaInPlace)
        writeDocumentMeta(id);
    return id;
}

// A missing document makes this a no-op. Otherwise it moves the folder and the parties' recordings
// to match the new number, then updates the rows in one transaction. If that update throws, every
// file move is undone first, so the disk and the index stay on the old number.
void DocumentStore::updateDocId(qint64 documentId, const QString &newDocId)
{
    QSqlDatabase &db = m_index.require();
    const std::optional<DocumentRecord> doc = readDocument(db, documentId);
    if (!doc)
        return;
    // The stored date is kept with no time, so only the number part of the folder changes.
    const JalaliStamp stamp{doc->jy, doc->jm, doc->jd, std::nullopt, doc->dateSource};
    const QString newDir = ArchivePaths::documentRelDir(stamp, newDocId);
    const QString now = LocalTime::now();
    // Empty when the new folder would fall outside the root. In that case neither the folder nor
    // any video is moved (see the check in the party loop).
    const std::optional<QString> newDirAbs = ArchivePaths::absoluteInside(m_index.root(), newDir);

    MoveLog moves;
    // The folder moves only when the row has one, the folder actually changes, and the target lies
    // inside the root.
    if (!doc->relDir.isEmpty() && doc->relDir != newDir && newDirAbs) {
        const std::optional<QString> oldDirAbs = ArchivePaths::absoluteInside(m_index.root(), doc->relDir);
        // The target's parent is made first so that the rename has somewhere to land.
        QDir().mkpath(QFileInfo(*newDirAbs).absolutePath());
        // Skipped when the old folder is gone or the target already exists, so nothing is ever
        // overwritten. The per-party search below copes with either outcome.
        if (oldDirAbs && QFileInfo(*oldDirAbs).isDir() && !QFileInfo::exists(*newDirAbs))
            moves.moveDir(*oldDirAbs, *newDirAbs);
    }

    // Where each party's video ends up: a path is rewritten only to where the
    // file really is, so no recording loses its link.
    std::vector<std::pair<qint64, QString>> videoPaths;
    for (const PersonRecord &party : doc->people) {
        if (!party.videoFileName)
            continue;
        // The stored value may hold folders. Only its last segment is the file name that gets
        // renamed.
        const QString stored = *party.videoFileName;
        const QString oldName = stored.section(QLatin1Char('/'), -1);
        // An unsafe file name, or no usable new folder, leaves this party's path exactly as
        // stored.
        if (!ArchivePaths::isSafeFileName(oldName) || !newDirAbs)
            continue;
        const QString newName = renamedVideo(oldName, doc->docId, newDocId);
        const QString targetRel = newDir + QLatin1Char('/') + newName;
        const std::optional<QString> target = ArchivePaths::absoluteInside(m_index.root(), targetRel);

        // The file is where the row says, or it travelled with the folder. Only a
        // file of this document's own folder moves: a path naming another record's
        // file or a side file is left where it is.
        std::optional<QString> currentRel;
        // The old name inside the new folder covers a file that travelled with the folder move
        // above.
        QStringList candidates{newDir + QLatin1Char('/') + oldName};
        // The stored path is tried first, but only when it is this document's own recording.
        if (isOwnRecording(stored, doc->relDir, doc->docId))
            candidates.prepend(stored);
        // The first candidate that is an existing file inside the root is where the recording is
        // now.
        for (const QString &candidate : std::as_const(candidates)) {
            if (isFileAt(ArchivePaths::absoluteInside(m_index.root(), candidate))) {
                currentRel = candidate;
                break;
            }
        }
        QString finalRel = stored;
        // Already at its target name: the path just becomes the target.
        if (currentRel && *currentRel == targetRel) {
            finalRel = targetRel;
        } else if (currentRel) {
            finalRel = *currentRel;
            if (target && !QFileInfo::exists(*target)) {
                QDir().mkpath(*newDirAbs);
                if (moves.move(*ArchivePaths::absoluteInside(m_index.root(), *currentRel), *target))
                    finalRel = targetRel;
            }
        } else if (isFileAt(target)) {
            finalRel = targetRel;
        }
        // Only changed paths are collected, so unchanged parties keep their updated_at.
        if (finalRel != stored)
            videoPaths.emplace_back(party.id, finalRel);
    }

    // The document and its parties' paths are updated in one transaction. Any exception undoes the
    // file moves in reverse order and is rethrown to the caller.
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
    // Written after the commit, so the meta.json lands in the folder the row now names.
    writeDocumentMeta(documentId);
}

// The document is read before the rows are deleted, because that is the only way to learn its
// folder. People are deleted before their document in one transaction. The folder is removed only
// if it exists inside the root and is a video record folder.
void DocumentStore::deleteDocument(qint64 documentId)
{
    QSqlDatabase &db = m_index.require();
    const std::optional<DocumentRecord> doc = readDocument(db, documentId);
    {
        ArchiveSql::Transaction tx(db);
        ArchiveSql::run(db, QStringLiteral("DELETE FROM people WHERE document_id = ?"), {documentId});
        ArchiveSql::run(db, QStringLiteral("DELETE FROM documents WHERE id = ?"), {documentId});
        tx.commit();
    }
    if (!doc || doc->relDir.isEmpty())
        return;
    if (const auto dir = ArchivePaths::absoluteInside(m_index.root(), doc->relDir); dir && QFileInfo(*dir).isDir()
        && ArchivePaths::isRecordFolder(ArchivePaths::relative(m_index.root(), *dir), QStringLiteral("video")))
        QDir(*dir).removeRecursively();
}

// Throws NotFound for an unknown id. It always returns a folder inside the root and makes sure
// that folder exists.
QString DocumentStore::resolveDocumentDir(qint64 documentId)
{
    QSqlDatabase &db = m_index.require();
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT doc_id, rel_dir, created_at FROM documents WHERE id = ?"),
                                  {documentId});
    if (!q.next())
        throw ArchiveError(ArchiveError::Kind::NotFound, QStringLiteral("Document not found"));
    QString relDir = q.value(1).toString();
    // A stored folder outside the root counts as none: the folder is worked out
    // again like that of an old row, so callers never get a place outside.
    if (relDir.isEmpty() || !ArchivePaths::absoluteInside(m_index.root(), relDir)) {
        // Rebuilt from created_at. When created_at is NULL or parse gives none, the current local
        // time is used instead.
        const QDateTime createdAt = (q.value(2).isNull() ? std::nullopt : LocalTime::parse(q.value(2).toString()))
                                        .value_or(Clock::currentLocal());
        relDir = ArchivePaths::documentRelDir(JalaliStamp::fromDateTime(createdAt, StampSource::database()),
                                              q.value(0).toString());
        // The SELECT is finished before the UPDATE runs on the same connection.
        q.finish();
        // The rebuilt folder is stored, so later calls return the same place.
        ArchiveSql::run(db, QStringLiteral("UPDATE documents SET rel_dir = ? WHERE id = ?"), {relDir, documentId});
    }
    ensureDocumentDir(relDir);
    return relDir;
}

namespace {

// Where a document's meta.json goes, its folder made; none when the row names no folder inside the root.
std::optional<QString> documentMetaPath(const QString &root, const DocumentRecord &doc)
{
    // Unlike a delivery's mirror, the only check is that the folder lies inside the root. When
    // mkpath fails, there is no path.
    if (doc.relDir.isEmpty())
        return std::nullopt;
    const std::optional<QString> dir = ArchivePaths::absoluteInside(root, doc.relDir);
    if (!dir || !QDir().mkpath(*dir))
        return std::nullopt;
    return *dir + QStringLiteral("/meta.json");
}

} // namespace

// Never throws. Does nothing when the index is closed or the document is gone.
void DocumentStore::writeDocumentMeta(qint64 documentId) noexcept
{
    try {
        if (!m_index.isOpen())
            return;
        const std::optional<DocumentRecord> doc = getDocumentById(documentId);
        if (const std::optional<QString> path = doc ? documentMetaPath(m_index.root(), *doc) : std::nullopt)
            ArchiveJson::write(*path, doc->toMetaJson());
    } catch (...) {
        // The index is the master; a later rewrite or sync repairs the mirror.
    }
}

void DocumentStore::writeDocumentMetas(const QList<qint64> &documentIds) noexcept
{
    // Files are prepared and then committed together in groups of 256. For example, 600 ids make
    // three groups: 256, 256 and 88.
    constexpr qsizetype kBatch = 256;
    for (qsizetype from = 0; from < documentIds.size(); from += kBatch) {
        std::vector<std::unique_ptr<AtomicWriter>> writers;
        QList<AtomicWriter *> batch;
        QList<qint64> batchIds;
        // A closed index ends the whole call at once, and the group prepared so far is not
        // committed.
        for (qsizetype i = from; i < std::min(documentIds.size(), from + kBatch); ++i) {
            try {
                if (!m_index.isOpen())
                    return;
                const std::optional<DocumentRecord> doc = getDocumentById(documentIds[i]);
                const std::optional<QString> path = doc ? documentMetaPath(m_index.root(), *doc) : std::nullopt;
                if (!path)
                    continue;
                const QByteArray bytes = ArchiveJson::toBytes(doc->toMetaJson());
                // A meta.json whose bytes already match is left alone, so an unchanged document
                // costs no write.
                QFile current(*path);
                if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
                    continue;
                auto writer = std::make_unique<AtomicWriter>(*path);
                // A writer that cannot be opened or filled falls back to the single-file path for
                // that document.
                if (!writer->open() || !writer->write(bytes)) {
                    writeDocumentMeta(documentIds[i]);
                    continue;
                }
                // The writers live in `writers` until the group is committed. `batch` holds only
                // non-owning pointers to them.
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

// Only updated_at changes. The meta.json is not rewritten here.
void DocumentStore::touchDocument(qint64 documentId)
{
    ArchiveSql::run(m_index.require(), QStringLiteral("UPDATE documents SET updated_at = ? WHERE id = ?"),
                    {LocalTime::now(), documentId});
}

// The party's uid comes straight from the index's uid source. The party starts unrecorded, and its
// document is then touched and its mirror rewritten.
void DocumentStore::insertPersonToDocument(qint64 documentId, const QString &fullName)
{
    QSqlDatabase &db = m_index.require();
    const QString now = LocalTime::now();
    ArchiveSql::run(db,
                    QStringLiteral("INSERT INTO people (uid, document_id, full_name, national_id, recorded,"
                                   " created_at, updated_at) VALUES (?, ?, ?, NULL, 0, ?, ?)"),
                    {m_index.uids().newUid(), documentId, fullName, now, now});
    touchDocument(documentId);
    writeDocumentMeta(documentId);
}

namespace {

// Gives none when no party has this id.
std::optional<qint64> documentOfParty(QSqlDatabase &db, qint64 personId)
{
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT document_id FROM people WHERE id = ?"), {personId});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

} // namespace

// For an unknown party the UPDATE changes nothing, and no document is touched.
void DocumentStore::updatePersonName(qint64 personId, const QString &fullName)
{
    QSqlDatabase &db = m_index.require();
    ArchiveSql::run(db, QStringLiteral("UPDATE people SET full_name = ?, updated_at = ? WHERE id = ?"),
                    {fullName, LocalTime::now(), personId});
    if (const auto documentId = documentOfParty(db, personId)) {
        touchDocument(*documentId);
        writeDocumentMeta(*documentId);
    }
}

void DocumentStore::deletePerson(qint64 personId)
{
    QSqlDatabase &db = m_index.require();
    // The document is looked up before the delete, because the party's row is its only link to
    // that document.
    const std::optional<qint64> documentId = documentOfParty(db, personId);
    ArchiveSql::run(db, QStringLiteral("DELETE FROM people WHERE id = ?"), {personId});
    if (documentId) {
        touchDocument(*documentId);
        writeDocumentMeta(*documentId);
    }
}

// recorded_at and updated_at get the same instant. With writeMeta false, the document is touched
// but its meta.json is left for the caller to write.
void DocumentStore::updatePersonRecorded(qint64 personId, const QString &videoRelPath, bool writeMeta)
{
    QSqlDatabase &db = m_index.require();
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

// The document is neither touched nor rewritten, and no file is removed. Only the party's row
// changes.
void DocumentStore::clearPersonRecording(qint64 personId)
{
    ArchiveSql::run(m_index.require(),
                    QStringLiteral("UPDATE people SET recorded = 0, video_file_name = NULL, recorded_at = NULL,"
                                   " updated_at = ? WHERE id = ?"),
                    {LocalTime::now(), personId});
}

std::optional<DocumentRecord> DocumentStore::getDocumentById(qint64 documentId)
{
    return readDocument(m_index.require(), documentId);
}

// Uses two queries in total rather than one per document. A document with no parties gets an empty
// list from value().
QList<DocumentRecord> DocumentStore::getAllDocuments()
{
    QSqlDatabase &db = m_index.require();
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
    // Newest created first.
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT * FROM documents ORDER BY created_at DESC"));
    const DocumentRecord::Columns columns(q.record(), QStringLiteral("id"));
    while (q.next()) {
        const qint64 id = q.value(columns.id).toLongLong();
        out.append(DocumentRecord::fromRow(q, columns, byDocument.value(id)));
    }
    return out;
}

// Matches on the document number, not on the row id.
bool DocumentStore::documentExists(const QString &docId)
{
    QSqlQuery q = ArchiveSql::run(m_index.require(), QStringLiteral("SELECT 1 FROM documents WHERE doc_id = ? LIMIT 1"),
                                  {docId});
    return q.next();
}

// Only parties that have a video path are included, in party id order.
QStringList DocumentStore::getVideoFileNamesForDocument(qint64 documentId)
{
    QSqlQuery q = ArchiveSql::run(m_index.require(),
                                  QStringLiteral("SELECT video_file_name FROM people WHERE document_id = ?"
                                                 " AND video_file_name IS NOT NULL ORDER BY id"),
                                  {documentId});
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

namespace {

// The list order: documents not completed first, newest created first; then the
// completed ones, the most recently recorded (else created) first. The row id
// breaks ties, so that two reads of one page agree.
const QString &summarySql()
{
    // Builds one row per document. The LEFT JOIN keeps documents with no parties, which get
    // total_people 0. SUM over no rows is NULL, so COALESCE turns recorded_count into 0. d.id is
    // also exposed as doc_id_pk.
    static const QString sql = QStringLiteral(
        "SELECT d.*, d.id AS doc_id_pk, COUNT(p.id) AS total_people,"
        " COALESCE(SUM(p.recorded = 1), 0) AS recorded_count, MAX(p.recorded_at) AS latest_recorded_at"
        " FROM documents d LEFT JOIN people p ON p.document_id = d.id GROUP BY d.id");
    return sql;
}

const QString &completedTest()
{
    // A document with no parties is never completed. For example, 3 parties with 3 recorded is
    // completed, while 3 parties with 2 recorded is pending.
    static const QString test = QStringLiteral("(s.total_people > 0 AND s.recorded_count = s.total_people)");
    return test;
}

// Any other status, including an empty one, adds no condition and lists every document.
QString statusCondition(const QString &status, const QString &completed)
{
    if (status == QStringLiteral("completed"))
        return completed;
    if (status == QStringLiteral("pending"))
        return QStringLiteral("NOT ") + completed;
    return QString();
}

// The search of the documents `alias` (columns of `documents`): its number, kind,
// a party's name or national id, or the date the text reads as. With `derived`,
// the text part asks the derived text table first.
void addDocumentSearch(Filter &filter, const QString &search, const QString &alias, bool derived)
{
    // A search that is blank after trimming adds nothing.
    const QString t = search.trimmed();
    if (t.isEmpty())
        return;
    const QString p = RecordSql::containsPattern(t);
    QString text = QStringLiteral("%1.doc_id LIKE ? ESCAPE '\\' OR %1.doc_type LIKE ? ESCAPE '\\'"
                                  " OR EXISTS (SELECT 1 FROM people q WHERE q.document_id = %1.id"
                                  " AND (q.full_name LIKE ? ESCAPE '\\' OR q.national_id LIKE ? ESCAPE '\\'))")
                       .arg(alias);
    // The same contains-pattern is bound to all four LIKEs: number, kind, party name and national
    // id.
    QVariantList binds{p, p, p, p};
    // Parenthesized as a unit so findFirst and the date alternatives can be OR-joined around it.
    text = QLatin1Char('(') + text + QLatin1Char(')');
    if (derived)
        ArchiveSearchIndex::findFirst(QStringLiteral("document_text"), alias + QStringLiteral(".id"), t, text, binds);
    QStringList orParts{text};
    RecordSql::addJalaliQuery(orParts, binds, t, alias);
    filter.clauses << QLatin1Char('(') + orParts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    filter.binds << binds;
}

// The query of the list, as read from the index alone.
Filter plainFilter(const std::optional<JalaliRange> &range, const QString &search, const QString &status)
{
    // Works over the summary subquery aliased `s`, which supplies the counts that completedTest
    // reads.
    Filter filter;
    if (const QString condition = statusCondition(status, completedTest()); !condition.isEmpty())
        filter.clauses << condition;
    addDocumentSearch(filter, search, QStringLiteral("s"), false);
    RecordSql::addRange(filter, range, QStringLiteral("s"));
    return filter;
}

const QString &plainOrder()
{
    // The completed test sorts false before true, so pending documents come first. Completed ones
    // are ordered by their latest recording, falling back to created_at. The id keeps equal keys
    // in a stable order.
    static const QString order
        = QStringLiteral(
              " ORDER BY %1 ASC, CASE WHEN %1 THEN COALESCE(s.latest_recorded_at, s.created_at) ELSE s.created_at END DESC,"
              " s.id DESC")
              .arg(completedTest());
    return order;
}

// The same list from the derived status and order (`o`), with the search tested on the document (`s`).
Filter derivedFilter(const std::optional<JalaliRange> &range, const QString &search, const QString &status)
{
    // Status comes from the derived o.completed and the range from o's day key. Only the search
    // reads the document columns under `s`.
    Filter filter;
    if (const QString condition = statusCondition(status, QStringLiteral("o.completed = 1")); !condition.isEmpty())
        filter.clauses << condition;
    addDocumentSearch(filter, search, QStringLiteral("s"), true);
    RecordSql::addDayKeyRange(filter, range, QStringLiteral("o"));
    return filter;
}

QString derivedFrom(const QString &search)
{
    // The documents join is added only when searching, because only the search clauses refer to
    // `s`.
    return search.trimmed().isEmpty() ? QStringLiteral(" FROM document_state o")
                                      : QStringLiteral(" FROM document_state o JOIN documents s ON s.id = o.id");
}

const QString &derivedOrder()
{
    static const QString order = QStringLiteral(" ORDER BY o.completed ASC, o.sort_key DESC, o.id DESC");
    return order;
}

// The parties of the given documents, by party id, grouped by document.
QHash<qint64, QList<PersonRecord>> partiesOf(QSqlDatabase &db, const QList<qint64> &documentIds)
{
    // The ids are queried in chunks of RecordSql::kMaxInList, which bounds the parameters per
    // statement. With a limit of N, 2N+1 ids take three queries.
    QHash<qint64, QList<PersonRecord>> byDocument;
    for (qsizetype start = 0; start < documentIds.size(); start += RecordSql::kMaxInList) {
        const QList<qint64> chunk = documentIds.mid(start, RecordSql::kMaxInList);
        QVariantList binds;
        for (qint64 id : chunk)
            binds << id;
        QSqlQuery q = ArchiveSql::run(db,
                                      QStringLiteral("SELECT * FROM people WHERE document_id IN (%1) ORDER BY id")
                                          .arg(RecordSql::placeholders(int(chunk.size()))),
                                      binds);
        const PersonRecord::Columns columns(q.record());
        while (q.next()) {
            PersonRecord p = PersonRecord::fromRow(q, columns);
            byDocument[p.documentId].append(std::move(p));
        }
    }
    return byDocument;
}

// The documents of `ids` in that order, each with its parties.
QList<DocumentRecord> documentsByIds(QSqlDatabase &db, const QList<qint64> &ids)
{
    // Rows arrive in whatever order the database returns them. They are gathered by id, then
    // emitted in the order of `ids`. Ids with no row are dropped.
    QHash<qint64, DocumentRecord> byId;
    const QHash<qint64, QList<PersonRecord>> parties = partiesOf(db, ids);
    for (qsizetype start = 0; start < ids.size(); start += RecordSql::kMaxInList) {
        const RecordSql::ByIds byIds = RecordSql::rowsById(QStringLiteral("documents"),
                                                           ids.mid(start, RecordSql::kMaxInList));
        QSqlQuery q = ArchiveSql::run(db, byIds.sql, byIds.binds);
        const DocumentRecord::Columns columns(q.record(), QStringLiteral("id"));
        while (q.next()) {
            const qint64 id = q.value(columns.id).toLongLong();
            byId.insert(id, DocumentRecord::fromRow(q, columns, parties.value(id)));
        }
    }
    QList<DocumentRecord> out;
    for (qint64 id : ids) {
        if (const auto it = byId.constFind(id); it != byId.constEnd())
            out << *it;
    }
    return out;
}

} // namespace

QList<DocumentRecord> DocumentStore::getDocumentsPaginated(int page, int pageSize,
                                                           const std::optional<JalaliRange> &range,
                                                           const QString &search, const QString &status)
{
    QSqlDatabase &db = m_index.require();
    // A negative size counts as 0 and a page below 1 counts as page 1. For example, page 3 with
    // size 20 gives offset 40.
    const qint64 size = qMax(pageSize, 0);
    const qint64 offset = size * (qMax(page, 1) - 1);
    // prepare runs before the read transaction opens. Everything read afterwards, including
    // documentsByIds, shares that one transaction.
    const bool derived = m_index.searchIndex().prepare(db);
    const ArchiveSql::ReadTransaction read(db);
    QList<qint64> ids;
    bool done = false;
    // The derived tables are used only when prepared and current. An ArchiveError there is
    // reported through failed() and the plain query runs instead.
    if (derived && m_index.searchIndex().current(db)) {
        const Filter filter = derivedFilter(range, search, status);
        try {
            QSqlQuery q = ArchiveSql::run(db,
                                          QStringLiteral("SELECT o.id") + derivedFrom(search) + filter.where()
                                              + derivedOrder() + QStringLiteral(" LIMIT ? OFFSET ?"),
                                          filter.binds + QVariantList{size, offset});
            ids = RecordSql::idsOf(q);
            // Set only after the derived query has returned ids, so any failure falls through to
            // the plain query.
            done = true;
        } catch (const ArchiveError &e) {
            m_index.searchIndex().failed(e.message());
        }
    }
    if (!done) {
        const Filter filter = plainFilter(range, search, status);
        QSqlQuery q = ArchiveSql::run(db,
                                      QStringLiteral("SELECT s.id FROM (") + summarySql() + QStringLiteral(") s")
                                          + filter.where() + plainOrder() + QStringLiteral(" LIMIT ? OFFSET ?"),
                                      filter.binds + QVariantList{size, offset});
        ids = RecordSql::idsOf(q);
    }
    return documentsByIds(db, ids);
}

// The status is fixed to "completed", so this counts only completed documents within the range and
// search. It uses the derived tables when they are current, else the summary query.
qint64 DocumentStore::getDocumentsCount(const std::optional<JalaliRange> &range, const QString &search)
{
    QSqlDatabase &db = m_index.require();
    const bool derived = m_index.searchIndex().prepare(db);
    const ArchiveSql::ReadTransaction read(db);
    const QString completed = QStringLiteral("completed");
    if (derived && m_index.searchIndex().current(db)) {
        const Filter filter = derivedFilter(range, search, completed);
        try {
            return ArchiveSql::scalar(db, QStringLiteral("SELECT COUNT(*)") + derivedFrom(search) + filter.where(),
                                      filter.binds);
        } catch (const ArchiveError &e) {
            m_index.searchIndex().failed(e.message());
        }
    }
    const Filter filter = plainFilter(range, search, completed);
    return ArchiveSql::scalar(
        db, QStringLiteral("SELECT COUNT(*) FROM (") + summarySql() + QStringLiteral(") s") + filter.where(),
        filter.binds);
}

} // namespace velunor
