/*
 * Brings the archive index in line with the folders on disk. run opens its own connection, notes
 * the last row of each table and a cut-off time, lists every month folder of each kind, and visits
 * each folder that is not being deleted and, unless the run is full, has a modification time
 * different from the stored one. The PDF, video, delivery and letters visits add rows for
 * unindexed files, rebuild records from meta.json files, clear or delete rows whose files are
 * gone, remove old temporaries and move old unknown folders and files into lost+found. Rows newer
 * than the start and files changed after the cut-off are left alone. A full run then prunes
 * missing files index-wide, and letter links gathered on the way are finished at the end.
 */
#include "core_archive/archive_reconcile.h"

#include <filesystem>
#include <system_error>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

#include "core/clock.h"
#include "core/public.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_maintenance.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_sql.h"
#include "core_archive/archive_task_worker.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"

namespace velunor::ArchiveReconcile {

namespace {

// A visit's two tallies: first counts rows added or restored, and second counts rows deleted or
// cleared.
struct Pair {
    int first = 0;
    int second = 0;
};

// Totals reported by run. scannedFolders counts only the folders actually visited, not those
// skipped as unchanged or being deleted.
struct Counts {
    int added = 0;
    int removed = 0;
    int restored = 0;
    int restoredDeliveries = 0;
    int restoredLetters = 0;
    int scannedFolders = 0;
    int lostAndFound = 0;
    QStringList numberClashes;
};

// The last row of each table when the walk of the disk began. A row after it is
// another writer's, committed meanwhile, whose file the walk may have listed
// before it was there: such a row is never taken for one whose file is gone.
// Likewise a file or folder changed since a while before the walk began may be
// another writer's save under way (a temporary being written, a record's files
// before its row): only older ones are left-overs of interrupted writes.
struct WalkStart {
    qint64 pdf = 0;
    qint64 document = 0;
    qint64 person = 0;
    qint64 delivery = 0;
    // Only entries last modified before this time, which is kLeftOverAgeMs before the walk began,
    // can be treated as left-overs.
    QDateTime leftOversBefore;

    static WalkStart of(ArchiveDatabase &db)
    {
        // COALESCE gives 0 for an empty table, so no existing row is ever counted as older than
        // the walk.
        const auto last = [&db](const char *table) {
            return ArchiveSql::scalar(db.require(),
                                      QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM %1").arg(QLatin1String(table)));
        };
        // File times are the system's: compared with its clock, not the program's.
        return {last("pdfs"), last("documents"), last("people"), last("deliveries"),
                QDateTime::currentDateTimeUtc().addMSecs(-kLeftOverAgeMs)};
    }
};

// Gives an empty string both for a missing key and for a non-string value, so callers cannot tell
// these apart from an empty text.
QString textOf(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? ArchiveJson::toQString(*it) : QString();
}

// nullopt when the file cannot be opened, does not parse, or holds something other than a JSON
// object at the top.
std::optional<OrderedJson> readJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto json = ArchiveJson::parse(file.readAll());
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

// 0 when the time cannot be read. This value is what run stores as a folder's state.
qint64 mtimeMs(const QString &path)
{
    const QDateTime time = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// Whether what the index does not name is a left-over to clear away; one changed
// lately (or of unknown age) may be a save under way and waits for a later sync.
bool isLeftOver(const DirEntry &entry, const WalkStart &start)
{
    const QDateTime changed = QFileInfo(entry.path).fileTime(QFileDevice::FileModificationTime);
    return changed.isValid() && changed < start.leftOversBefore;
}

// Only files, never folders, whose name ends in ".tmp", compared with case.
bool isTemporary(const DirEntry &entry) { return !entry.isDir && entry.name.endsWith(QLatin1String(".tmp")); }

// Left-over temporaries of interrupted writes: never a final file.
void removeTemporaries(const QList<DirEntry> &entries, const WalkStart &start)
{
    // For example, a ".tmp" file written a moment ago stays, while one last changed before the
    // cut-off is removed. A failed removal is ignored and is tried again on a later sync.
    for (const DirEntry &entry : entries)
        if (isTemporary(entry) && isLeftOver(entry, start))
            QFile::remove(entry.path);
}

bool isVideoName(const QString &name)
{
    // Checked with the host's name rules; the extension is compared without case, so "A.MP4" is
    // accepted.
    return ArchivePaths::isSafeFileName(name) && name.toLower().endsWith(QLatin1String(".mp4"));
}

// A party's video as a meta.json names it: only a .mp4 directly inside the
// document's own folder (where the meta.json lay, or where the document goes).
std::optional<QString> acceptedVideo(const QString &root, const OrderedJson &party, const QStringList &folders)
{
    const auto it = party.find("videoFileName");
    if (it == party.end() || !it->is_string())
        return std::nullopt;
    const QString rel = ArchiveJson::toQString(*it);
    // The folder is everything before the last "/". For example, "video/yyyy/yyyy-mm/N/a.mp4"
    // gives the folder "video/yyyy/yyyy-mm/N" and the name "a.mp4", so a video in a subfolder or a
    // sibling folder is refused.
    const QString folder = rel.section(QLatin1Char('/'), 0, -2);
    const QString name = rel.section(QLatin1Char('/'), -1);
    if (!folders.contains(folder) || !isVideoName(name))
        return std::nullopt;
    // The path must also stay inside the root, and there must be a file at it.
    const auto path = ArchivePaths::absoluteInside(root, rel);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return rel;
}

// The document of a meta.json, inserted with its parties and their recordings
// in one transaction, then its meta.json written from the row: a kill can leave
// the document absent or whole, never without the recordings its file named.
std::optional<QString> restoreDocument(ArchiveDatabase &db, const QString &root, const QString &recordRel,
                                       const QString &metaPath)
{
    // Any refusal returns nullopt before anything is written. This covers an unreadable meta.json,
    // a missing or empty docId, a docId already in the index, a malformed date or people list, or
    // a folder outside the root.
    const auto meta = readJsonObject(metaPath);
    if (!meta)
        return std::nullopt;
    const auto docIdValue = meta->find("docId");
    if (docIdValue == meta->end() || !docIdValue->is_string())
        return std::nullopt;
    const QString docId = ArchiveJson::toQString(*docIdValue);
    if (docId.isEmpty() || db.documents().documentExists(docId))
        return std::nullopt;

    const QDateTime now = Clock::currentLocal();
    const QDateTime createdAt = LocalTime::parse(textOf(*meta, "createdAt")).value_or(now);
    JalaliStamp stamp;
    const auto jalali = meta->find("jalali");
    // Without "jalali", the date is taken from createdAt and the time is dropped. With it, y, m
    // and d must all be integers, or the whole restore is refused.
    if (jalali == meta->end()) {
        stamp = JalaliStamp::fromDateTime(createdAt, StampSource::database());
        stamp.timeHm.reset();
    } else {
        if (!jalali->is_object())
            return std::nullopt;
        for (const char *key : {"y", "m", "d"})
            if (!jalali->contains(key) || !jalali->at(key).is_number_integer())
                return std::nullopt;
        stamp.jy = jalali->at("y").get<int>();
        stamp.jm = jalali->at("m").get<int>();
        stamp.jd = jalali->at("d").get<int>();
        const QString source = textOf(*jalali, "source");
        // The stamp's source comes from the meta.json only when it is a string; otherwise it is
        // marked as coming from the database.
        stamp.source = jalali->contains("source") && jalali->at("source").is_string() ? source
                                                                                      : StampSource::database();
    }

    QList<OrderedJson> people;
    // "people" is optional. When present, it must be an array of objects, and one bad entry
    // refuses the whole document.
    if (const auto list = meta->find("people"); list != meta->end()) {
        if (!list->is_array())
            return std::nullopt;
        for (const OrderedJson &party : *list) {
            if (!party.is_object())
                return std::nullopt;
            people.append(party);
        }
    }
    const auto docTypeValue = meta->find("docType");
    const QVariant docType = docTypeValue != meta->end() && docTypeValue->is_string()
        ? QVariant(ArchiveJson::toQString(*docTypeValue))
        : QVariant(QMetaType::fromType<QString>());
    const QString source = meta->contains("source") && meta->at("source").is_string() ? textOf(*meta, "source")
                                                                                      : QStringLiteral("restored");
    // The folder is derived from the date and docId, so it can differ from the folder where the
    // meta.json was found. A docId that would lead out of the root refuses the restore.
    const QString relDir = ArchivePaths::documentRelDir(stamp, docId);
    if (!ArchivePaths::absoluteInside(root, relDir))
        return std::nullopt;

    QSqlDatabase &sql = db.require();
    QString uid = textOf(*meta, "uid");
    // The meta.json's uid is kept unless it is empty or another document already holds it; in that
    // case a fresh uid is used.
    if (uid.isEmpty() || ArchiveSql::scalar(sql, QStringLiteral("SELECT COUNT(*) FROM documents WHERE uid = ?"), {uid}))
        uid = db.uids().newUid();
    const QString stampNow = LocalTime::format(now);
    // Videos are accepted from the folder where the meta.json lay or from the document's derived
    // folder.
    const QStringList videoFolders{recordRel, relDir};

    qint64 id = 0;
    {
        ArchiveSql::Transaction tx(sql);
        QSqlQuery insert = ArchiveSql::run(
            sql,
            QStringLiteral("INSERT INTO documents (uid, doc_id, doc_type, rel_dir, jy, jm, jd, jym, date_source,"
                           " created_at, updated_at, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {uid, docId, docType, relDir, stamp.jy, stamp.jm, stamp.jd, stamp.monthKey(), stamp.source,
             LocalTime::format(createdAt), stampNow, source});
        // The new document's id becomes each party's document_id.
        id = insert.lastInsertId().toLongLong();
        for (const OrderedJson &party : std::as_const(people)) {
            // Each party gets a fresh uid. recorded is 1, and recorded_at is now, only when its
            // video was accepted. A missing nationalId is stored as NULL.
            const std::optional<QString> video = acceptedVideo(root, party, videoFolders);
            const auto nationalId = party.find("nationalId");
            ArchiveSql::run(
                sql,
                QStringLiteral("INSERT INTO people (uid, document_id, full_name, national_id, recorded,"
                               " video_file_name, recorded_at, created_at, updated_at)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {db.uids().newUid(), id, textOf(party, "fullName"),
                 nationalId != party.end() && nationalId->is_string() ? QVariant(ArchiveJson::toQString(*nationalId))
                                                                      : QVariant(QMetaType::fromType<QString>()),
                 video ? 1 : 0, RecordSql::nullableText(video),
                 video ? QVariant(stampNow) : QVariant(QMetaType::fromType<QString>()), stampNow, stampNow});
        }
        tx.commit();
    }
    // The folder is created only after the rows are committed; the meta.json is then written from
    // the stored row, not copied from the one that was read.
    QDir().mkpath(ArchivePaths::absolute(root, relDir));
    db.documents().writeDocumentMeta(id);
    return relDir;
}

// True when the folder held nothing the index knows and was set aside.
bool setAsideUnknownFolder(const QString &root, const DirEntry &entry, const WalkStart &start, Counts &counts)
{
    // A folder holding a meta.json is never set aside here, and neither is one changed too
    // recently. The count rises only when the move succeeds.
    if (QFileInfo::exists(QDir(entry.path).filePath(QStringLiteral("meta.json"))) || !isLeftOver(entry, start))
        return false;
    if (!moveToLostAndFound(root, entry.path))
        return false;
    ++counts.lostAndFound;
    return true;
}

Pair reconcilePdfFolder(ArchiveDatabase &db, const QString &folder, const QString &relFolder, const WalkStart &start)
{
    // first counts files newly indexed; second counts rows deleted because their file is no longer
    // in this folder.
    Pair pair;
    const QList<DirEntry> entries = listFolder(folder);
    removeTemporaries(entries, start);
    // One transaction per month folder: thousands of rows are one write to the disk.
    ArchiveSql::Transaction tx(db.require());
    QSet<QString> seen;
    for (const DirEntry &entry : entries) {
        // Only files ending in ".pdf", without case, are considered; subfolders and other files
        // are ignored.
        if (entry.isDir || !entry.name.toLower().endsWith(QLatin1String(".pdf")))
            continue;
        // Files are tracked by name, since the index holds one row per file name.
        seen.insert(entry.name);
        const QString rel = relFolder + QLatin1Char('/') + entry.name;
        const std::optional<PdfRecord> existing = db.pdfs().getPdfByFileName(entry.name);
        // A row already pointing at this exact path needs nothing. A row under another path means
        // the file has moved: its rel_path is updated, its uid, added time and source are kept,
        // and it does not count as added.
        if (existing && existing->relPath == rel)
            continue;
        const QFileInfo info(entry.path);
        const QDateTime modified = info.exists() && info.lastModified().isValid() ? info.lastModified()
                                                                                  : Clock::currentLocal();
        UpsertPdfOptions options;
        options.uid = existing ? std::optional<QString>(existing->uid) : std::nullopt;
        options.addedAt = existing ? existing->addedAt : modified;
        // The size is 0 if the file vanished after listing. The date comes from the file name, or
        // else from the modification time.
        db.pdfs().upsertPdf(entry.name, info.exists() ? info.size() : 0, rel,
                            existing ? existing->source : QStringLiteral("disk_scan"),
                            ArchivePaths::stampFromPdfName(entry.name, modified), options);
        if (!existing)
            ++pair.first;
    }
    // Rows are taken under this folder's prefix with a trailing "/", so a folder whose name merely
    // starts the same way is not matched. Only rows that existed when the walk began are taken.
    QSqlQuery rows = ArchiveSql::run(
        db.require(), QStringLiteral("SELECT file_name FROM pdfs WHERE rel_path LIKE ? ESCAPE '\\' AND id <= ?"),
        {RecordSql::prefixPattern(relFolder + QLatin1Char('/')), start.pdf});
    // The names are gathered before any deletion, so the open query is not read while its table
    // changes.
    QStringList gone;
    while (rows.next())
        if (!seen.contains(rows.value(0).toString()))
            gone << rows.value(0).toString();
    for (const QString &name : std::as_const(gone)) {
        db.pdfs().deletePdfByFileName(name);
        ++pair.second;
    }
    tx.commit();
    return pair;
}

Pair reconcileVideoFolder(ArchiveDatabase &db, const QString &root, const QString &folder, const QString &relFolder,
                          const WalkStart &start, Counts &counts)
{
    // first counts documents restored from meta.json files; second counts recordings cleared and
    // documents deleted.
    Pair pair;
    const QList<DirEntry> entries = listFolder(folder);
    removeTemporaries(entries, start);
    QSet<QString> seen;
    QSqlDatabase &sql = db.require();
    for (const DirEntry &entry : entries) {
        if (!entry.isDir)
            continue;
        const QString rel = relFolder + QLatin1Char('/') + entry.name;
        // Temporaries are also cleared inside each document folder, not only at the month level.
        removeTemporaries(listFolder(entry.path), start);
        QSqlQuery row = ArchiveSql::run(sql, QStringLiteral("SELECT id FROM documents WHERE rel_dir = ? LIMIT 1"),
                                        {rel});
        if (!row.next()) {
            const QString metaPath = QDir(entry.path).filePath(QStringLiteral("meta.json"));
            // A folder with neither a row nor a meta.json is set aside, unless it is the folder
            // kept for recordings without a document.
            if (!QFileInfo(metaPath).isFile()) {
                if (entry.name != ArchiveMaintenance::noDocumentFolder())
                    setAsideUnknownFolder(root, entry, start, counts);
                continue;
            }
            // Marked before restoring, so a document restored into this same folder is not pruned
            // below.
            seen.insert(rel);
            try {
                if (const auto restoredDir = restoreDocument(db, root, rel, metaPath)) {
                    ++pair.first;
                    // Restored into a folder of its own: not pruned in this visit.
                    seen.insert(*restoredDir);
                }
            } catch (const ArchiveError &e) {
                // Only database errors stop the run; any other ArchiveError leaves this folder as
                // it is and moves on.
                if (e.kind() == ArchiveError::Kind::Database)
                    throw;
            }
            continue;
        }
        seen.insert(rel);
        const qint64 id = row.value(0).toLongLong();
        // Each person's video must still exist inside the root; when it is missing, the recording
        // is cleared and counted. The meta.json is rewritten from the row on every visit.
        if (const std::optional<DocumentRecord> doc = db.documents().getDocumentById(id)) {
            for (const PersonRecord &person : doc->people) {
                if (!person.videoFileName)
                    continue;
                const auto path = ArchivePaths::absoluteInside(root, *person.videoFileName);
                if (!path || !QFileInfo::exists(*path)) {
                    db.documents().clearPersonRecording(person.id);
                    ++pair.second;
                }
            }
        }
        db.documents().writeDocumentMeta(id);
    }
    // Documents recorded under this month when the walk began whose folder was not met in the
    // listing are deleted with their rows.
    QSqlQuery rows = ArchiveSql::run(
        sql, QStringLiteral("SELECT id, rel_dir FROM documents WHERE rel_dir LIKE ? ESCAPE '\\' AND id <= ?"),
        {RecordSql::prefixPattern(relFolder + QLatin1Char('/')), start.document});
    QList<qint64> gone;
    while (rows.next())
        if (!seen.contains(rows.value(1).toString()))
            gone << rows.value(0).toLongLong();
    for (const qint64 id : std::as_const(gone)) {
        db.documents().deleteDocument(id);
        ++pair.second;
    }
    return pair;
}

std::optional<QString> existingDeliveryFile(const QString &root, const QString &recordRel, const OrderedJson &name,
                                            bool fingerprint)
{
    // Accepted only when the name is a string of the allowed kind for its slot and a file exists
    // directly in the record folder. The archive-relative path is returned.
    if (!name.is_string())
        return std::nullopt;
    const QString file = ArchiveJson::toQString(name);
    if (!isAllowedDeliveryFile(file, fingerprint))
        return std::nullopt;
    const QString rel = recordRel + QLatin1Char('/') + file;
    const auto path = ArchivePaths::absoluteInside(root, rel);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return rel;
}

bool restoreDelivery(ArchiveDatabase &db, const QString &root, const QString &recordRel, const QString &folderName,
                     const QString &metaPath)
{
    const auto meta = readJsonObject(metaPath);
    // Restored only when the meta.json says it is a delivery, its uid is safe, equals the folder's
    // name and is not yet in the index.
    if (!meta || textOf(*meta, "kind") != QLatin1String("delivery"))
        return false;
    const QString uid = textOf(*meta, "uid");
    if (!ArchivePaths::isSafeUid(uid) || uid != folderName || db.deliveries().getDeliveryByUid(uid))
        return false;
    int y = 0, m = 0, d = 0;
    if (const auto jalali = meta->find("jalali"); jalali != meta->end()) {
        if (!jalali->is_object())
            return false;
        // A missing date part stays 0 and a non-integer one refuses the restore. After that, the
        // three parts must form a valid Jalali date.
        const auto part = [&jalali](const char *key, int &out) {
            const auto it = jalali->find(key);
            if (it == jalali->end())
                return true;
            if (!it->is_number_integer())
                return false;
            out = it->get<int>();
            return true;
        };
        if (!part("y", y) || !part("m", m) || !part("d", d))
            return false;
    }
    if (!JalaliStamp::isValid(y, m, d))
        return false;
    const QDateTime now = Clock::currentLocal();
    SaveDeliveryArgs args;
    args.uid = uid;
    args.relDir = recordRel;
    args.stamp = JalaliStamp{y, m, d, std::nullopt, StampSource::database()};
    if (meta->contains("timeHm") && meta->at("timeHm").is_string())
        args.stamp.timeHm = ArchivePaths::normalizeTimeHm(textOf(*meta, "timeHm"));
    args.fullName = textOf(*meta, "fullName");
    args.docNumber = textOf(*meta, "docNumber");
    args.fingerprintFile = existingDeliveryFile(root, recordRel, meta->value("fingerprintFile", OrderedJson()), true);
    args.pdfFile = existingDeliveryFile(root, recordRel, meta->value("pdfFile", OrderedJson()), false);
    // The hashes are those of the files found, not the ones the meta.json claims:
    // a file changed or swapped since would otherwise be vouched for.
    if (args.fingerprintFile)
        args.fingerprintSha256 = fileSha256(ArchivePaths::absolute(root, *args.fingerprintFile));
    if (args.pdfFile)
        args.pdfSha256 = fileSha256(ArchivePaths::absolute(root, *args.pdfFile));
    // Missing or unparsable times fall back to now.
    args.createdAt = LocalTime::parse(textOf(*meta, "createdAt")).value_or(now);
    args.updatedAt = LocalTime::parse(textOf(*meta, "updatedAt")).value_or(now);
    const qint64 id = db.deliveries().saveDelivery(args);
    // The meta.json is rewritten from the saved row.
    db.deliveries().writeDeliveryMeta(id);
    return true;
}

Pair reconcileDeliveryFolder(ArchiveDatabase &db, const QString &root, const QString &folder, const QString &relFolder,
                             const WalkStart &start, Counts &counts)
{
    // first counts deliveries restored; second counts records with a missing file cleared.
    Pair pair;
    const QList<DirEntry> entries = listFolder(folder);
    removeTemporaries(entries, start);
    for (const DirEntry &entry : entries) {
        if (!entry.isDir)
            continue;
        const QString rel = relFolder + QLatin1Char('/') + entry.name;
        removeTemporaries(listFolder(entry.path), start);
        const std::optional<DeliveryRecord> delivery = db.deliveries().getDeliveryByRelDir(rel);
        const QString metaPath = QDir(entry.path).filePath(QStringLiteral("meta.json"));
        if (!delivery) {
            if (!QFileInfo(metaPath).isFile()) {
                setAsideUnknownFolder(root, entry, start, counts);
                continue;
            }
            try {
                if (restoreDelivery(db, root, rel, entry.name, metaPath))
                    ++pair.first;
            } catch (const ArchiveError &e) {
                if (e.kind() == ArchiveError::Kind::Database)
                    throw;
            }
            continue;
        }
        // Only a file the row names can be missing; a named path that would leave the root also
        // counts as missing.
        const auto missing = [&root](const std::optional<QString> &file) {
            if (!file)
                return false;
            const auto path = ArchivePaths::absoluteInside(root, *file);
            return !path || !QFileInfo::exists(*path);
        };
        const bool noFingerprint = missing(delivery->fingerprintFile);
        const bool noPdf = missing(delivery->pdfFile);
        // A record whose file is missing has that file cleared and its meta.json rewritten, and
        // the comparison below is skipped.
        if (noFingerprint || noPdf) {
            db.deliveries().clearDeliveryFile(delivery->id, noFingerprint, noPdf);
            db.deliveries().writeDeliveryMeta(delivery->id);
            ++pair.second;
            continue;
        }
        // A meta.json cut off or left behind by an interrupted save is written
        // again from the row, which holds the truth for a record it has.
        const auto meta = readJsonObject(metaPath);
        if (!meta || *meta != delivery->toMetaJson())
            db.deliveries().writeDeliveryMeta(delivery->id);
    }
    return pair;
}

// After the letters store's own visit: meta.json files that disagree with their
// row are rewritten, attachment files no row names and folders with neither row
// nor readable meta.json are set aside.
void healLetterFolders(LetterStore letters, const QString &root, const QString &folder, const QString &relFolder,
                       const WalkStart &start, Counts &counts)
{
    // The letter rows are read through the letters store's own connection for this root.
    QSqlDatabase &sql = letters.open(root);
    const QList<DirEntry> entries = listFolder(folder);
    removeTemporaries(entries, start);
    for (const DirEntry &entry : entries) {
        if (!entry.isDir)
            continue;
        const QString rel = relFolder + QLatin1Char('/') + entry.name;
        const QList<DirEntry> files = listFolder(entry.path);
        removeTemporaries(files, start);
        QSqlQuery row = ArchiveSql::run(sql, QStringLiteral("SELECT id FROM letters WHERE rel_dir = ? LIMIT 1"), {rel});
        // A folder with no row is set aside only if its meta.json cannot be read as an object and
        // the folder is old. A readable one is left alone.
        if (!row.next()) {
            const auto meta = readJsonObject(QDir(entry.path).filePath(QStringLiteral("meta.json")));
            if (!meta && isLeftOver(entry, start) && moveToLostAndFound(root, entry.path))
                ++counts.lostAndFound;
            continue;
        }
        const qint64 id = row.value(0).toLongLong();
        const std::optional<LetterRecord> letter = letters.getById(root, id);
        if (!letter)
            continue;
        QSet<QString> named;
        for (const auto &attachment : letter->attachments)
            named.insert(attachment.fileName);
        // Subfolders, the meta.json and temporaries are skipped. Any other old file that no
        // attachment names is moved aside.
        for (const DirEntry &file : files) {
            if (file.isDir || file.name == QLatin1String("meta.json") || isTemporary(file))
                continue;
            if (!named.contains(file.name) && isLeftOver(file, start) && moveToLostAndFound(root, file.path))
                ++counts.lostAndFound;
        }
        const auto meta = readJsonObject(QDir(entry.path).filePath(QStringLiteral("meta.json")));
        if (!meta || *meta != letter->toMetaJson())
            letters.writeMeta(root, id);
    }
}

// The links each letter's meta.json names, collected again for letters already
// in the index: a run cut short between restoring letters and linking them
// leaves them to the next run instead of losing them.
void collectStoredLinks(LetterStore letters, const QString &root, const QString &folder, const QString &relFolder,
                        LetterPendingLinks &pending)
{
    QSqlDatabase &sql = letters.open(root);
    for (const DirEntry &entry : listFolder(folder)) {
        // Only folders named like a safe uid are read. Links are taken from a meta.json only when
        // its uid matches the row's.
        if (!entry.isDir || !ArchivePaths::isSafeUid(entry.name))
            continue;
        QSqlQuery row = ArchiveSql::run(sql, QStringLiteral("SELECT uid FROM letters WHERE rel_dir = ? LIMIT 1"),
                                        {relFolder + QLatin1Char('/') + entry.name});
        if (!row.next())
            continue;
        const auto meta = readJsonObject(QDir(entry.path).filePath(QStringLiteral("meta.json")));
        if (meta && textOf(*meta, "uid") == row.value(0).toString())
            LetterStore::collectLinks(*meta, row.value(0).toString(), pending);
    }
}

// Links whose two letters are both in the index now are made at once, so a
// cancel later in the run cannot lose them; the rest wait for the end of the run.
void applyResolvableLinks(LetterStore letters, const QString &root, LetterPendingLinks &pending)
{
    if (pending.isEmpty())
        return;
    // Each letter given a link has its meta.json rewritten to show it.
    const QSet<qint64> linked = letters.applyPendingLinks(root, pending);
    for (const qint64 id : linked)
        letters.writeMeta(root, id);
    LetterPendingLinks waiting;
    // For example, with pending pairs (A,B) and (A,C) while C is not yet indexed, (A,B) is applied
    // and only (A,C) is kept for later.
    for (const auto &pair : std::as_const(pending))
        if (!letters.existsUid(root, pair.first) || !letters.existsUid(root, pair.second))
            waiting.append(pair);
    pending = waiting;
}

// Index-wide and run only on a full sync. It covers rows from before the walk, counting every PDF
// row deleted and every recording or delivery file cleared.
int pruneMissingRecords(ArchiveDatabase &db, const QString &root, const WalkStart &start)
{
    int changed = 0;
    const auto missing = [&root](const QString &rel) {
        const auto path = ArchivePaths::absoluteInside(root, rel);
        return !path || !QFileInfo::exists(*path);
    };
    QSqlQuery pdfs = ArchiveSql::run(
        db.require(), QStringLiteral("SELECT file_name, rel_path FROM pdfs WHERE id <= ? AND rel_path <> ''"),
        {start.pdf});
    QStringList gone;
    while (pdfs.next())
        if (missing(pdfs.value(1).toString()))
            gone << pdfs.value(0).toString();
    for (const QString &name : std::as_const(gone)) {
        db.pdfs().deletePdfByFileName(name);
        ++changed;
    }
    QSqlQuery people = ArchiveSql::run(db.require(),
                                       QStringLiteral("SELECT id, video_file_name FROM people WHERE id <= ?"
                                                      " AND video_file_name IS NOT NULL AND video_file_name <> ''"),
                                       {start.person});
    QList<qint64> cleared;
    while (people.next())
        if (missing(people.value(1).toString()))
            cleared << people.value(0).toLongLong();
    for (const qint64 id : std::as_const(cleared)) {
        db.documents().clearPersonRecording(id);
        ++changed;
    }
    // Deliveries are all read, then filtered by id, since only those from before the walk are
    // considered.
    for (const DeliveryRecord &delivery : db.deliveries().getAllDeliveries()) {
        if (delivery.id > start.delivery)
            continue;
        const bool noFingerprint = delivery.fingerprintFile && missing(*delivery.fingerprintFile);
        const bool noPdf = delivery.pdfFile && missing(*delivery.pdfFile);
        if (noFingerprint || noPdf) {
            db.deliveries().clearDeliveryFile(delivery.id, noFingerprint, noPdf);
            ++changed;
        }
    }
    return changed;
}

} // namespace

// The name must pass the host's safe-name rules and then the naming rule for its slot, fingerprint
// or PDF.
bool isAllowedDeliveryFile(const QString &name, bool fingerprint)
{
    if (!ArchivePaths::isSafeFileName(name))
        return false;
    return fingerprint ? ArchivePaths::isDeliveryFingerprintName(name) : ArchivePaths::isDeliveryPdfName(name);
}

// The whole file is hashed. It gives the digest as lowercase hex, or nullopt when the file cannot
// be opened or read.
std::optional<QString> fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

// Symbolic links are never listed, and neither is anything that is not a folder or a regular file.
// An entry whose status cannot be read is skipped. Failing to open the folder, or failing while
// stepping through it, throws a File error. Entries come in the file system's order.
QList<DirEntry> listFolder(const QString &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(fs::path(path.toStdU16String()), error);
    if (error)
        throw ArchiveError(ArchiveError::Kind::File,
                           QStringLiteral("خواندن پوشه ممکن نشد: %1 (%2)")
                               .arg(leftToRight(path), QString::fromStdString(error.message())));
    QList<DirEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const fs::file_status status = it->symlink_status(error);
        if (error || fs::is_symlink(status))
            continue;
        DirEntry entry;
        entry.name = QString::fromStdU16String(it->path().filename().u16string());
        entry.path = QString::fromStdU16String(it->path().u16string());
        entry.isDir = fs::is_directory(status);
        if (!entry.isDir && !fs::is_regular_file(status))
            continue;
        entries.append(entry);
    }
    if (error)
        throw ArchiveError(ArchiveError::Kind::File,
                           QStringLiteral("خواندن پوشه ممکن نشد: %1 (%2)")
                               .arg(leftToRight(path), QString::fromStdString(error.message())));
    return entries;
}

bool moveToLostAndFound(const QString &root, const QString &path)
{
    // Only paths strictly inside the root can be moved.
    if (!ArchivePaths::isInside(root, path))
        return false;
    const QString rel = ArchivePaths::relative(root, path);
    // The target mirrors the archive-relative path under the system folder's lost+found. For
    // example, if "…/lost+found/pdf/y/x.pdf" is taken, then "… (1)" is tried, then "… (2)", and so
    // on.
    const QString base = ArchivePaths::systemDir(root) + QStringLiteral("/lost+found/") + rel;
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral(" (%1)").arg(n);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // False when the parent folder cannot be made or the rename fails; the entry then stays where
    // it was.
    return QDir().rename(path, target);
}

namespace {

// Every month folder of every kind, by the folders on disk.
QStringList monthFolders(const QString &root)
{
    // Month folders are found at a depth of three, kind/year/month, with names not checked. A kind
    // folder that is itself a link is skipped; year and month links are already left out by
    // listFolder.
    QStringList months;
    for (const char *kind : {"pdf", "video", "delivery", "letters"}) {
        const QString kindFolder = root + QLatin1Char('/') + QLatin1String(kind);
        if (!QFileInfo(kindFolder).isDir() || QFileInfo(kindFolder).isSymLink())
            continue;
        for (const DirEntry &year : listFolder(kindFolder)) {
            if (!year.isDir)
                continue;
            for (const DirEntry &month : listFolder(year.path))
                if (month.isDir)
                    months << month.path;
        }
    }
    return months;
}

// A month deletion cut short leaves files whose rows are already gone: they
// are not records to take back. Their folders wait (state unwritten) for the
// deletion to be finished.
QSet<QString> foldersBeingDeleted(const QString &root)
{
    QSet<QString> deleting;
    for (const ArchiveMaintenance::PendingMonthDeletion &pendingDeletion :
         ArchiveMaintenance::pendingMonthDeletions(root)) {
        for (const QString &kind : {ArchiveKind::pdf(), ArchiveKind::video(), ArchiveKind::delivery()})
            if (pendingDeletion.kinds.contains(kind))
                deleting.insert(ArchivePaths::monthRelDir(kind, pendingDeletion.jym));
        for (const QString &letterDir : pendingDeletion.letterDirs)
            deleting.insert(letterDir.section(QLatin1Char('/'), 0, 2));
    }
    return deleting;
}

} // namespace

OrderedJson run(const OrderedJson &params, TaskReporter &reporter)
{
    const QString root = TaskParams::text(params, "archivePath");
    const bool full = TaskParams::isTrue(params, "full");
    // The task owns its connection to the index for as long as it runs.
    ArchiveDatabase db;
    db.initialize(root);
    // A full run forgets every stored folder time, so every month folder is visited again.
    if (full)
        db.months().clearFolderStates();
    reporter.send({QStringLiteral("بررسی پوشه‌ها"), QString(), 0, 0, 0, 0}, true);

    // Taken after the index is opened and before any folder is listed, so anything another writer
    // adds from now on is newer than the walk.
    const WalkStart start = WalkStart::of(db);
    const QStringList months = monthFolders(root);
    const QSet<QString> deleting = foldersBeingDeleted(root);

    const bool lettersReady = db.letters().isReady(root);
    LetterPendingLinks pending;
    Counts counts;
    for (qsizetype i = 0; i < months.size(); ++i) {
        const QString &folder = months[i];
        const QString rel = ArchivePaths::relative(root, folder);
        const qint64 mtime = mtimeMs(folder);
        reporter.send({QStringLiteral("همگام‌سازی با دیسک"), rel, i + 1, months.size(), 0, 0});
        if (deleting.contains(rel))
            continue;
        if (!full) {
            const std::optional<QVariantMap> state = db.months().getFolderState(rel);
            // A folder whose modification time equals the stored one is skipped as unchanged.
            if (state && state->value(QStringLiteral("mtime")).toLongLong() == mtime)
                continue;
        }
        ++counts.scannedFolders;
        if (rel.startsWith(QLatin1String("pdf/"))) {
            const Pair pair = reconcilePdfFolder(db, folder, rel, start);
            counts.added += pair.first;
            counts.removed += pair.second;
        } else if (rel.startsWith(QLatin1String("video/"))) {
            const Pair pair = reconcileVideoFolder(db, root, folder, rel, start, counts);
            counts.restored += pair.first;
            counts.removed += pair.second;
        } else if (rel.startsWith(QLatin1String("delivery/"))) {
            const Pair pair = reconcileDeliveryFolder(db, root, folder, rel, start, counts);
            counts.restoredDeliveries += pair.first;
            counts.removed += pair.second;
        } else {
            // Letter folders are skipped without storing a state while the letters store is not
            // ready, so a later run still visits them.
            if (!lettersReady)
                continue;
            // This order matters: the store's own visit restores letters first, then links from
            // letters already indexed are gathered, then links whose two ends both exist are
            // applied, and only then are the folders healed.
            const LetterReconcileCounts letters = db.letters().reconcileMonthFolder(root, folder, pending);
            counts.restoredLetters += letters.restored;
            counts.numberClashes += letters.numberClashes;
            collectStoredLinks(db.letters(), root, folder, rel, pending);
            applyResolvableLinks(db.letters(), root, pending);
            healLetterFolders(db.letters(), root, folder, rel, start, counts);
        }
        // The state is stored only after a visit completes. An exception before this leaves the
        // folder to be visited again.
        db.months().setFolderState(rel, mtime);
    }

    if (full) {
        reporter.send({QStringLiteral("حذف رکوردهای بدون فایل"), QString(), 0, 0, 0, 0}, true);
        counts.removed += pruneMissingRecords(db, root, start);
    }
    if (lettersReady) {
        reporter.send({QStringLiteral("بازیابی اطلاعات دفتر اندیکاتور"), QString(), 0, 0, 0, 0}, true);
        // Links still pending are handed over to be finished at the end of the run.
        db.letters().finishRestore(root, pending);
    }
    db.close();

    OrderedJson data = OrderedJson::object();
    data["added"] = counts.added;
    data["removed"] = counts.removed;
    data["restored"] = counts.restored;
    data["restoredDeliveries"] = counts.restoredDeliveries;
    data["restoredLetters"] = counts.restoredLetters;
    data["scannedFolders"] = counts.scannedFolders;
    data["lostAndFound"] = counts.lostAndFound;
    // Outgoing numbers that two letters on disk share: both stay in the index.
    if (!counts.numberClashes.isEmpty()) {
        OrderedJson clashes = OrderedJson::array();
        for (const QString &number : std::as_const(counts.numberClashes))
            clashes.push_back(number.toStdString());
        data["numberClashes"] = clashes;
    }
    return data;
}

} // namespace velunor::ArchiveReconcile
