/*
 * Builds the backup ZIP of an archive for the worker's backup task. run reads the params and opens
 * the index. collectRecords turns each pdf, document, delivery and letter row whose day passes the
 * range test into a JSON record, and gathers the paths those rows name. keptFiles drops paths that
 * are unsafe, outside the root or not regular files, and sums the sizes of the rest. run then
 * fills the manifest, closes the index and joins the records into JSON lines, and writeBackup
 * streams the manifest, the records and the files into a temporary ZIP that is renamed to the
 * output path only once complete.
 */
#include "core_archive/archive_backup.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <functional>
#include <vector>

#include "core/clock.h"
#include "core/public.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_task_worker.h"
#include "core_archive/backup_zip_writer.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"
#include "platform/file_operations.h"

namespace velunor::ArchiveBackup {

namespace {

// Gives the string value of key. It throws TaskRefusal when the key is absent or is not a string,
// so run stops before it touches the archive.
QString required(const OrderedJson &params, const char *key)
{
    const auto it = params.find(key);
    if (it == params.end() || !it->is_string())
        throw TaskRefusal(QStringLiteral("پارامتر %1 نامعتبر است").arg(QString::fromLatin1(key)));
    return ArchiveJson::toQString(*it);
}

// Times are written as text in LocalTime's format, not as numbers.
OrderedJson timeJson(const QDateTime &time) { return ArchiveJson::text(LocalTime::format(time)); }

// The "kind" field tells the lines of records.jsonl apart. timeHm goes through textOrNull, unlike
// the other text fields.
OrderedJson pdfRecord(const PdfRecord &pdf)
{
    OrderedJson j = OrderedJson::object();
    j["kind"] = "pdf";
    j["uid"] = ArchiveJson::text(pdf.uid);
    j["fileName"] = ArchiveJson::text(pdf.fileName);
    j["relPath"] = ArchiveJson::text(pdf.relPath);
    j["jy"] = pdf.jy;
    j["jm"] = pdf.jm;
    j["jd"] = pdf.jd;
    j["timeHm"] = ArchiveJson::textOrNull(pdf.timeHm);
    j["dateSource"] = ArchiveJson::text(pdf.dateSource);
    j["addedAt"] = timeJson(pdf.addedAt);
    j["updatedAt"] = timeJson(pdf.updatedAt);
    j["fileSize"] = pdf.fileSize;
    j["source"] = ArchiveJson::text(pdf.source);
    return j;
}

OrderedJson documentRecord(const DocumentRecord &doc)
{
    // A document's people are nested inside its record rather than written as lines of their own.
    OrderedJson people = OrderedJson::array();
    for (const PersonRecord &p : doc.people)
        people.push_back(p.toJson());
    OrderedJson j = OrderedJson::object();
    j["kind"] = "document";
    j["uid"] = ArchiveJson::text(doc.uid);
    j["docId"] = ArchiveJson::text(doc.docId);
    j["docType"] = ArchiveJson::text(doc.docType);
    j["relDir"] = ArchiveJson::text(doc.relDir);
    j["jy"] = doc.jy;
    j["jm"] = doc.jm;
    j["jd"] = doc.jd;
    j["dateSource"] = ArchiveJson::text(doc.dateSource);
    j["createdAt"] = timeJson(doc.createdAt);
    j["updatedAt"] = timeJson(doc.updatedAt);
    j["source"] = ArchiveJson::text(doc.source);
    j["people"] = std::move(people);
    return j;
}

// Picks, by extension and in any case (e.g. "scan.PDF"), the files whose zip entries are added
// with the stored flag set.
bool isStored(const QString &path)
{
    const QString lower = path.toLower();
    for (const char *ext : {".pdf", ".mp4", ".png", ".jpg", ".jpeg", ".webp"})
        if (lower.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

} // namespace

bool isSafeEntryPath(const QString &relPath)
{
    // A doubled or trailing slash yields an empty segment and fails as well: "pdf//a.pdf" and
    // "pdf/" are refused, while "pdf/1402/a.pdf" passes.
    if (relPath.isEmpty() || relPath.contains(QLatin1Char('\\')) || relPath.contains(QLatin1Char(':'))
        || relPath.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &segment : relPath.split(QLatin1Char('/')))
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

namespace {

// What the backup takes from the index: the records' lines and the files they name.
struct Collected {
    // One JSON object per row that passed the range test, in the order pdfs, documents,
    // deliveries, letters.
    std::vector<OrderedJson> records;
    // Archive-relative paths taken straight from the rows and not yet checked. keptFiles filters
    // them.
    QStringList paths;
    int deliveries = 0;
    // Counts only letter records of kind "letter", not the other records the letter store returns.
    int letters = 0;
};

using DateTest = std::function<bool(int, int, int)>;

Collected collectRecords(ArchiveDatabase &db, const QString &root, const DateTest &inRange)
{
    Collected c;
    for (const PdfRecord &pdf : db.pdfs().getAllPdfs()) {
        // Every row source is filtered by the same inRange test on its row's year, month and day.
        if (!inRange(pdf.jy, pdf.jm, pdf.jd))
            continue;
        c.records.push_back(pdfRecord(pdf));
        c.paths << pdf.relPath;
    }
    for (const DocumentRecord &doc : db.documents().getAllDocuments()) {
        if (!inRange(doc.jy, doc.jm, doc.jd))
            continue;
        c.records.push_back(documentRecord(doc));
        for (const PersonRecord &p : doc.people)
            if (p.videoFileName)
                c.paths << *p.videoFileName;
        // A document with a folder also brings that folder's meta.json. One with an empty relDir
        // brings no side file.
        if (!doc.relDir.isEmpty())
            c.paths << doc.relDir + QStringLiteral("/meta.json");
    }
    for (const DeliveryRecord &delivery : db.deliveries().getAllDeliveries()) {
        if (!inRange(delivery.jy, delivery.jm, delivery.jd))
            continue;
        c.records.push_back(delivery.toBackupJson());
        ++c.deliveries;
        if (delivery.fingerprintFile)
            c.paths << *delivery.fingerprintFile;
        if (delivery.pdfFile)
            c.paths << *delivery.pdfFile;
        if (!delivery.relDir.isEmpty())
            c.paths << delivery.relDir + QStringLiteral("/meta.json");
    }
    // Letters are included only when their store is ready for this root. Otherwise the backup
    // simply holds no letter records or files.
    if (db.letters().isReady(root)) {
        const LetterBackupRecords letterRecords = db.letters().backupRecords(root, inRange);
        for (const OrderedJson &record : letterRecords.records) {
            // All letter records are kept, but only those of kind "letter" raise the count.
            if (record.value("kind", std::string()) == "letter")
                ++c.letters;
            c.records.push_back(record);
        }
        c.paths << letterRecords.files;
    }
    return c;
}

// Only paths that stay inside the archive become entries: an index from
// elsewhere cannot carry outside files in, nor entry names that climb out.
QStringList keptFiles(const QString &root, const QStringList &paths, qint64 *totalBytes)
{
    QStringList kept;
    for (const QString &path : paths) {
        // Paths that absoluteInside refuses, and paths that are not regular files (missing, or
        // folders), are dropped without error.
        if (!isSafeEntryPath(path))
            continue;
        const auto absolute = ArchivePaths::absoluteInside(root, path);
        if (!absolute || !QFileInfo(*absolute).isFile())
            continue;
        kept << path;
        *totalBytes += QFileInfo(*absolute).size();
    }
    return kept;
}

// The entries of a backup: its manifest, its records' lines and the files.
struct Contents {
    OrderedJson manifest;
    QByteArray recordsText;
    QStringList files;
    // The sum of the kept files' sizes at collection time. It is the byte total that progress is
    // reported against.
    qint64 totalBytes = 0;
};

// Writes the backup under a temporary name and renames it when whole, so a backup
// cut off by a kill or a full disk never lies under the name the user chose. Gives
// the number of files written whole.
int writeBackup(const QString &root, const QString &outputPath, Contents &contents, TaskReporter &reporter)
{
    const QStringList &kept = contents.files;
    const QString partial = outputPath + QStringLiteral(".tmp");
    // Clears any partial file of the same name that an earlier run left behind.
    QFile::remove(partial);
    const std::shared_ptr<FileOperations> files = FileOperations::current();
    QString reason;
    int written = 0;
    {
        QFile file(partial);
        if (!files->open(file, QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered, {}, &reason))
            throw ArchiveError(ArchiveError::Kind::File,
                               QStringLiteral("ساخت فایل پشتیبان ممکن نشد: %1").arg(leftToRight(outputPath)));
        BackupZipWriter zip(file);
        // Closes and deletes the partial file, then builds the error to throw. A zip error that
        // reads as a full disk becomes the shared disk-full text.
        const auto failed = [&](const QString &text) {
            file.close();
            QFile::remove(partial);
            if (ArchiveError::isDiskFull(zip.errorString()))
                return ArchiveError(ArchiveError::Kind::File, ArchiveError::DiskFullText);
            return ArchiveError(ArchiveError::Kind::File, QStringLiteral("%1 (%2)").arg(text, zip.errorString()));
        };
        const QString writeFailed = QStringLiteral("نوشتن فایل پشتیبان ممکن نشد: ") + leftToRight(outputPath);
        const QDateTime now = Clock::currentLocal();
        QByteArray manifestBytes = ArchiveJson::toBytes(contents.manifest);
        QBuffer manifestSource(&manifestBytes);
        manifestSource.open(QIODevice::ReadOnly);
        QBuffer recordsSource(&contents.recordsText);
        recordsSource.open(QIODevice::ReadOnly);
        // The manifest and the record lines are the first two entries, both added without the
        // stored flag.
        if (!zip.add(QStringLiteral("manifest.json"), now, manifestSource, false)
            || !zip.add(QStringLiteral("records.jsonl"), now, recordsSource, false))
            throw failed(writeFailed);

        qint64 bytesDone = 0;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const QString absolute = ArchivePaths::absolute(root, kept[i]);
            QFile source(absolute);
            // A source that cannot be opened is skipped without error. It still advances progress,
            // but it is not counted as written.
            if (source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                qint64 entryBytes = 0;
                if (!zip.add(QStringLiteral("files/") + kept[i], source.fileTime(QFileDevice::FileModificationTime),
                             source, isStored(kept[i]), &entryBytes))
                    throw failed(writeFailed);
                // A file counts as written only when the bytes added equal its size as seen after
                // opening. A file that changed size during the copy stays in the zip but not in
                // the count.
                if (entryBytes == source.size()) {
                    ++written;
                    bytesDone += entryBytes;
                }
            }
            // Progress is sent after each file as step i+1 of kept.size(), with bytesDone against
            // totalBytes: the third of ten files reports 3 of 10.
            reporter.send({QStringLiteral("ساخت فایل پشتیبان"), kept[i].section(QLatin1Char('/'), -1), i + 1,
                           kept.size(), bytesDone, contents.totalBytes});
        }
        reporter.send({QStringLiteral("بستن فایل پشتیبان"), QString(), 0, 0, 0, 0}, true);
        if (!zip.finish())
            throw failed(QStringLiteral("بستن فایل پشتیبان ممکن نشد: ") + leftToRight(outputPath));
        // Flushing after finish lets a late failure, such as a full disk, surface before the
        // rename. On failure the partial file is removed.
        if (!files->flush(file, &reason)) {
            file.close();
            QFile::remove(partial);
            if (ArchiveError::isDiskFull(reason))
                throw ArchiveError(ArchiveError::Kind::File, ArchiveError::DiskFullText);
            throw ArchiveError(
                ArchiveError::Kind::File,
                QStringLiteral("بستن فایل پشتیبان ممکن نشد: %1 (%2)").arg(leftToRight(outputPath), reason));
        }
        file.close();
    }
    // Only a whole, flushed file gets the chosen name. If the rename fails, the partial file is
    // removed too.
    if (!files->rename(partial, outputPath, &reason)) {
        QFile::remove(partial);
        throw ArchiveError(ArchiveError::Kind::File,
                           QStringLiteral("ذخیره فایل پشتیبان ممکن نشد: %1").arg(leftToRight(outputPath)));
    }
    return written;
}

} // namespace

OrderedJson run(const OrderedJson &params, TaskReporter &reporter)
{
    const QString root = required(params, "archivePath");
    const QString outputPath = required(params, "outputPath");
    const QString mode = required(params, "mode");
    const std::optional<qint64> fromKey = TaskParams::integer(params, "fromKey");
    const std::optional<qint64> toKey = TaskParams::integer(params, "toKey");
    // Builds a day key yyyymmdd: 1402/7/5 gives 14020705. The key passes when it lies within
    // fromKey..toKey, both ends included, and a missing bound does not limit. In any mode other
    // than "range", every row passes.
    const auto inRange = [&](int y, int m, int d) {
        if (mode != QLatin1String("range"))
            return true;
        const qint64 key = qint64(y) * 10000 + m * 100 + d;
        return !(fromKey && key < *fromKey) && !(toKey && key > *toKey);
    };

    // The task owns its connection to the index for as long as it runs.
    ArchiveDatabase db;
    db.initialize(root);
    reporter.send({QStringLiteral("جمع‌آوری اطلاعات"), QString(), 0, 0, 0, 0}, true);
    const Collected collected = collectRecords(db, root, inRange);

    Contents contents;
    contents.files = keptFiles(root, collected.paths, &contents.totalBytes);
    OrderedJson &manifest = contents.manifest;
    manifest = OrderedJson::object();
    manifest["format"] = "vlb";
    manifest["schema"] = 2;
    manifest["mode"] = ArchiveJson::text(mode);
    // Meta keys that are absent are written as "false" or as empty text.
    manifest["v21_bug_fix"] = ArchiveJson::text(
        db.getMeta(QStringLiteral("v21_bug_fix")).value_or(QStringLiteral("false")));
    manifest["deviceId"] = ArchiveJson::text(db.getMeta(QStringLiteral("device_id")).value_or(QString()));
    manifest["archiveUid"] = ArchiveJson::text(db.getMeta(QStringLiteral("archive_uid")).value_or(QString()));
    manifest["createdAt"] = ArchiveJson::text(LocalTime::now());
    manifest["jalaliCreatedAt"] = ArchiveJson::text(JalaliStamp::now().display());
    manifest["recordCount"] = qint64(collected.records.size());
    manifest["deliveryCount"] = collected.deliveries;
    manifest["letterCount"] = collected.letters;
    manifest["fileCount"] = qint64(contents.files.size());
    manifest["totalBytes"] = contents.totalBytes;
    // Missing bounds are written as null.
    manifest["fromKey"] = fromKey ? OrderedJson(*fromKey) : OrderedJson(nullptr);
    manifest["toKey"] = toKey ? OrderedJson(*toKey) : OrderedJson(nullptr);
    // The index is closed before the long file copy, since every row needed is already in memory.
    db.close();

    // Each record becomes one line of records.jsonl.
    for (const OrderedJson &record : collected.records)
        contents.recordsText += TaskMessages::line(record);
    const int written = writeBackup(root, outputPath, contents, reporter);

    OrderedJson data = OrderedJson::object();
    data["records"] = qint64(collected.records.size());
    // Counts only the files written whole, which can be fewer than the manifest's fileCount.
    data["files"] = written;
    data["outputPath"] = ArchiveJson::text(outputPath);
    // Read from the renamed file on disk.
    data["outputSize"] = QFileInfo(outputPath).size();
    return data;
}

} // namespace velunor::ArchiveBackup
