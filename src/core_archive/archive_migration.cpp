#include "core_archive/archive_maintenance.h"

#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include "core/clock.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_reconcile.h"
#include "core_archive/archive_sql.h"
#include "core_archive/archive_task_worker.h"
#include "core_archive/local_time.h"

namespace velunor::ArchiveMaintenance {

namespace {

struct LegacyPdf {
    std::optional<QString> source;
    std::optional<QString> addedAt;
};

struct LegacyDocument {
    QVariant id;
    QVariant docId;
    QVariant createdAt;
    QVariant docType;
    QVariant source;
};

struct LegacyPerson {
    QVariant fullName;
    QVariant nationalId;
    QVariant videoFileName;
    QVariant recordedAt;
};

struct Legacy {
    QHash<QString, LegacyPdf> pdfs;
    QList<LegacyDocument> documents;
    std::map<qint64, QList<LegacyPerson>> people;
};

bool isInteger(const QVariant &value)
{
    const int type = value.metaType().id();
    return !value.isNull()
        && (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong
            || type == QMetaType::UInt);
}

bool isText(const QVariant &value) { return !value.isNull() && value.metaType().id() == QMetaType::QString; }

// Text, or a number the old program stored as an integer read as its digits;
// nullopt for null and anything else.
std::optional<QString> textOrNumber(const QVariant &value)
{
    if (isText(value))
        return value.toString();
    if (isInteger(value))
        return QString::number(value.toLongLong());
    return std::nullopt;
}

// A column that must be text (or an integer read as text) or null; anything
// else fails the task.
std::optional<QString> nullableText(const QVariant &value, const char *column)
{
    if (value.isNull())
        return std::nullopt;
    if (const auto text = textOrNumber(value))
        return text;
    throw ArchiveError(ArchiveError::Kind::Invalid,
                       QStringLiteral("مقدار نامعتبر در پایگاه داده قدیمی (%1)").arg(QString::fromLatin1(column)));
}

// Reads one old database read-only on a connection of its own; whatever was
// read before a failure stays.
void readLegacy(const QString &path, const std::function<void(QSqlDatabase &)> &read)
{
    if (!QFileInfo(path).isFile())
        return;
    const QString name = QStringLiteral("legacy-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            try {
                read(db);
            } catch (...) {
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

Legacy readLegacyDatabases(const QString &root)
{
    Legacy legacy;
    readLegacy(QDir(root).filePath(QStringLiteral("pdf_archive.db")), [&legacy](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT file_name, source, added_at FROM pdfs")))
            return;
        while (q.next()) {
            const auto name = textOrNumber(q.value(0));
            if (name)
                legacy.pdfs.insert(*name, {textOrNumber(q.value(1)), textOrNumber(q.value(2))});
        }
    });
    readLegacy(QDir(root).filePath(QStringLiteral("video_archive.db")), [&legacy](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT id, doc_id, created_at, doc_type, source FROM documents")))
            return;
        while (q.next())
            legacy.documents.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)});
        QSqlQuery p(db);
        if (!p.exec(
                QStringLiteral("SELECT document_id, full_name, national_id, video_file_name, recorded_at FROM people")))
            return;
        while (p.next())
            legacy.people[p.value(0).toLongLong()].append({p.value(1), p.value(2), p.value(3), p.value(4)});
    });
    return legacy;
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

struct FileFacts {
    qint64 size = 0;
    QDateTime modified;
};

FileFacts factsOf(const QString &path)
{
    const QFileInfo info(path);
    FileFacts facts;
    facts.size = info.exists() ? info.size() : 0;
    facts.modified = info.fileTime(QFileDevice::FileModificationTime).toLocalTime();
    if (!info.exists() || !facts.modified.isValid())
        facts.modified = Clock::currentLocal();
    return facts;
}

struct Progress {
    TaskReporter &reporter;
    qint64 total = 0;
    qint64 bytesTotal = 0;
    qint64 done = 0;
    qint64 bytesDone = 0;

    void step(const QString &phase, const QString &detail, qint64 bytes)
    {
        ++done;
        bytesDone += bytes;
        if (reporter.due())
            reporter.send({phase, detail, done, total, bytesDone, bytesTotal});
    }
};

// Places a top-level PDF and writes its row: the file is put in its month
// folder while the top-level one stays, the row is written, and only then is
// the top-level one deleted, so an interruption never leaves a placed PDF
// without its row. True when the PDF was placed and written.
bool migratePdf(ArchiveDatabase &db, const QString &root, const QString &file, const Legacy &legacy)
{
    const QString name = QFileInfo(file).fileName();
    const FileFacts facts = factsOf(file);
    const JalaliStamp stamp = ArchivePaths::stampFromPdfName(name, facts.modified);
    QString fileName = name;
    QString destination = ArchivePaths::absolute(root, ArchivePaths::pdfRelPath(stamp, fileName));
    if (exists(destination) && !sameContent(file, destination)) {
        // Another PDF of this name is already filed: this one goes beside it.
        destination = ArchivePaths::ensureUniqueFile(destination);
        fileName = QFileInfo(destination).fileName();
    }
    if (!exists(destination) && !copyIntoPlace(file, destination))
        return false;

    const auto row = legacy.pdfs.constFind(name);
    QString source = QStringLiteral("migrated");
    std::optional<QDateTime> addedAt;
    if (row != legacy.pdfs.cend()) {
        if (row->source && !row->source->isEmpty())
            source = *row->source;
        if (row->addedAt)
            addedAt = LocalTime::parse(*row->addedAt);
    }
    UpsertPdfOptions options;
    options.addedAt = addedAt.value_or(facts.modified);
    try {
        db.pdfs().upsertPdf(fileName, facts.size, ArchivePaths::pdfRelPath(stamp, fileName), source, stamp, options);
    } catch (const ArchiveError &) {
        return false;
    }
    QFile::remove(file);
    return true;
}

// The document an earlier run of this migration inserted for the same old row
// (same number, folder and source), whose parties it goes on with.
std::optional<qint64> earlierInsert(ArchiveDatabase &db, const QString &docId, const QString &relDir,
                                    const QString &source)
{
    QSqlQuery q = ArchiveSql::run(
        db.require(),
        QStringLiteral("SELECT id FROM documents WHERE doc_id = ? AND rel_dir = ? AND source = ?"
                       " ORDER BY id LIMIT 1"),
        {docId, relDir, source});
    if (q.next())
        return q.value(0).toLongLong();
    return std::nullopt;
}

// The PDFs and videos lying at the archive's top, as the older flat layout kept them.
struct TopFiles {
    QStringList pdfs;
    QStringList videos;
    QHash<QString, QString> videoByName;
};

TopFiles listTopFiles(const QString &root, Progress &progress)
{
    TopFiles top;
    for (const ArchiveReconcile::DirEntry &entry : ArchiveReconcile::listFolder(root)) {
        if (entry.isDir)
            continue;
        const QString lower = entry.name.toLower();
        if (lower.endsWith(QLatin1String(".pdf"))) {
            top.pdfs << entry.path;
        } else if (lower.endsWith(QLatin1String(".mp4"))) {
            top.videos << entry.path;
            top.videoByName.insert(entry.name, entry.path);
        } else {
            continue;
        }
        progress.bytesTotal += qMax<qint64>(0, QFileInfo(entry.path).size());
    }
    progress.total = top.pdfs.size() + top.videos.size();
    return top;
}

// Places one party's video in its document's folder and marks the party recorded.
// True when the video is in place.
bool placeVideo(ArchiveDatabase &db, const QString &root, const QString &relDir, const PersonRecord &party,
                const LegacyPerson &legacy, const TopFiles &top, Progress &progress)
{
    const std::optional<QString> name = textOrNumber(legacy.videoFileName);
    if (!name || name->isEmpty() || !ArchivePaths::isSafeFileName(*name) || party.recorded)
        return false;
    const QString destRel = relDir + QLatin1Char('/') + *name;
    const QString destination = ArchivePaths::absolute(root, destRel);
    const QString atTopPath = top.videoByName.value(*name);
    const bool atTop = !atTopPath.isEmpty() && QFileInfo(atTopPath).isFile();
    if (!atTop && !QFileInfo(destination).isFile())
        return false;
    const qint64 length = atTop ? qMax<qint64>(0, QFileInfo(atTopPath).size()) : 0;
    bool moved = true;
    if (atTop && !exists(destination))
        moved = moveFile(atTopPath, destination);
    else if (atTop && sameContent(atTopPath, destination))
        QFile::remove(atTopPath);
    if (moved) {
        try {
            db.documents().updatePersonRecorded(party.id, destRel);
            if (const auto recordedAt = textOrNumber(legacy.recordedAt))
                ArchiveSql::run(db.require(), QStringLiteral("UPDATE people SET recorded_at = ? WHERE id = ?"),
                                {*recordedAt, party.id});
        } catch (const ArchiveError &) {
        }
    }
    if (atTop)
        progress.step(QStringLiteral("انتقال ویدیوها"), *name, length);
    return moved;
}

// One document of the older video database with its parties' videos. The
// document, its parties' videos and their recording go in as one transaction; a
// run cut short leaves the document out, and the next one finds the videos it
// had already placed in the document's folder. Adds the placed videos' names and
// gives how many were placed.
int migrateDocument(ArchiveDatabase &db, const QString &root, const LegacyDocument &row, const Legacy &legacy,
                    const TopFiles &top, Progress &progress, QSet<QString> &placed)
{
    if (!isInteger(row.id))
        throw ArchiveError(ArchiveError::Kind::Invalid, QStringLiteral("شناسه نامعتبر در پایگاه داده قدیمی ویدیوها"));
    const auto docId = textOrNumber(row.docId);
    if (!docId)
        throw ArchiveError(ArchiveError::Kind::Invalid,
                           QStringLiteral("شماره سند نامعتبر در پایگاه داده قدیمی ویدیوها"));
    const auto createdText = nullableText(row.createdAt, "created_at");
    const auto docType = nullableText(row.docType, "doc_type");
    const QString source = nullableText(row.source, "source").value_or(QStringLiteral("manual"));
    const QDateTime createdAt = LocalTime::orNow(createdText ? LocalTime::parse(*createdText) : std::nullopt);
    const JalaliStamp stamp = JalaliStamp::fromDateTime(createdAt, StampSource::database());
    const QList<LegacyPerson> group = legacy.people.count(row.id.toLongLong()) ? legacy.people.at(row.id.toLongLong())
                                                                               : QList<LegacyPerson>();

    ArchiveSql::Transaction tx(db.require());
    qint64 id = 0;
    if (db.documents().documentExists(*docId)) {
        const auto earlier = earlierInsert(db, *docId, ArchivePaths::documentRelDir(stamp, *docId), source);
        if (!earlier)
            return 0;
        id = *earlier;
    } else {
        QList<NewParty> parties;
        for (const LegacyPerson &person : group)
            parties.append({textOrNumber(person.fullName).value_or(QString()), textOrNumber(person.nationalId)});
        InsertDocumentOptions options;
        options.createdAt = createdAt;
        options.stamp = stamp;
        id = db.documents().insertDocument(*docId, docType, parties, source, options);
    }
    const QString relDir = db.documents().resolveDocumentDir(id);
    const std::optional<DocumentRecord> document = db.documents().getDocumentById(id);
    if (!document) {
        tx.commit();
        return 0;
    }
    int count = 0;
    for (qsizetype k = 0; k < group.size() && k < document->people.size(); ++k) {
        if (placeVideo(db, root, relDir, document->people[k], group[k], top, progress)) {
            placed.insert(*textOrNumber(group[k].videoFileName));
            ++count;
        }
    }
    db.documents().writeDocumentMeta(id);
    tx.commit();
    return count;
}

// The top-level videos no document names go to their month's folder of videos
// without a document. Gives how many were moved.
int moveOrphanVideos(const QString &root, const QStringList &videos, const QSet<QString> &placed, Progress &progress)
{
    int moved = 0;
    for (const QString &file : videos) {
        const QString name = QFileInfo(file).fileName();
        if (placed.contains(name) || !QFileInfo(file).isFile())
            continue;
        const FileFacts facts = factsOf(file);
        const JalaliStamp stamp = JalaliStamp::fromDateTime(facts.modified, StampSource::fileMtime());
        const QString destination = ArchivePaths::absolute(
            root,
            QStringList{ArchiveKind::video(), stamp.folderYear(), stamp.folderMonth(), noDocumentFolder(), name}.join(
                QLatin1Char('/')));
        if (!exists(destination)) {
            if (moveFile(file, destination))
                ++moved;
        } else if (sameContent(file, destination) && QFile::remove(file)) {
            ++moved;
        }
        progress.step(QStringLiteral("انتقال ویدیوهای بدون سند"), name, facts.size);
    }
    return moved;
}

// The older databases are kept under the index's folder, out of the archive's top.
void setLegacyDatabasesAside(const QString &root)
{
    for (const QString &base : {QStringLiteral("pdf_archive"), QStringLiteral("video_archive")}) {
        const QString old = QDir(root).filePath(base + QStringLiteral(".db"));
        if (QFileInfo(old).isFile())
            moveFile(old,
                     ArchivePaths::ensureUniqueFile(
                         QDir(ArchivePaths::systemDir(root)).filePath(base + QStringLiteral("_legacy.db"))));
    }
}

} // namespace

OrderedJson migrate(const OrderedJson &params, TaskReporter &reporter)
{
    ArchiveDatabase::ensureDriver();
    reporter.send({QStringLiteral("آماده‌سازی مهاجرت"), QString(), 0, 0, 0, 0}, true);
    const QString root = TaskParams::text(params, "archivePath");
    OrderedJson data = OrderedJson::object();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        data["migrated"] = false;
        data["reason"] = "missing_path";
        return data;
    }
    // The task owns its connection to the index for as long as it runs.
    ArchiveDatabase db;
    db.initialize(root);
    const Legacy legacy = readLegacyDatabases(root);

    reporter.send({QStringLiteral("بررسی فایل‌های موجود"), QString(), 0, 0, 0, 0}, true);
    Progress progress{reporter};
    const TopFiles top = listTopFiles(root, progress);

    int pdfs = 0;
    for (const QString &file : top.pdfs) {
        const qint64 size = qMax<qint64>(0, QFileInfo(file).size());
        if (migratePdf(db, root, file, legacy))
            ++pdfs;
        progress.step(QStringLiteral("انتقال اسناد PDF"), QFileInfo(file).fileName(), size);
    }

    QSet<QString> placed;
    int placedCount = 0;
    for (const LegacyDocument &row : legacy.documents)
        placedCount += migrateDocument(db, root, row, legacy, top, progress, placed);
    const int orphanVideos = moveOrphanVideos(root, top.videos, placed, progress);

    reporter.send({QStringLiteral("پاک‌سازی نهایی"), QString(), 0, 0, 0, 0}, true);
    setLegacyDatabasesAside(root);
    db.setMeta(QStringLiteral("migrated_v2"), QStringLiteral("true"));
    db.setMeta(QStringLiteral("migrated_at"), LocalTime::now());
    db.close();

    data["migrated"] = true;
    data["pdfs"] = pdfs;
    data["videos"] = placedCount;
    data["orphanVideos"] = orphanVideos;
    return data;
}

QString noDocumentFolder() { return ArchivePaths::sanitizeSegment(QStringLiteral("_بدون_سند")); }

} // namespace velunor::ArchiveMaintenance
