#include "core_archive/archive_import.h"

#include "core_archive/archive_import_parts.h"

namespace velunor::ArchiveImport {

QString invalidBackupMessage() { return QStringLiteral("فایل پشتیبان معتبر نیست"); }

QString oldBackupMessage()
{
    return QStringLiteral("این فایل پشتیبان با نسخه قدیمی برنامه ساخته شده و تاریخ اسناد آن نادرست است. "
                          "لطفاً از همان سیستم با نسخه جدید دوباره پشتیبان بگیرید.");
}

namespace {

// The manifest of a backup made by a version whose dates are right; refuses any other.
OrderedJson readManifest(Backup &backup)
{
    if (!backup.records())
        throw TaskRefusal(invalidBackupMessage());
    OrderedJson manifest = OrderedJson::object();
    if (const auto entry = backup.manifest()) {
        const std::optional<QByteArray> bytes = backup.readWhole(*entry, kMaxManifestBytes);
        const auto parsed = bytes ? ArchiveJson::parse(*bytes) : std::nullopt;
        if (!parsed || !parsed->is_object())
            throw TaskRefusal(invalidBackupMessage());
        manifest = *parsed;
    }
    if (textOf(manifest, "v21_bug_fix") != QLatin1String("true"))
        throw TaskRefusal(oldBackupMessage());
    return manifest;
}

// A read-only index ends the import with its message before any record is
// read: found only by the first record that needs a write, a backup whose
// records the archive already holds would answer success instead. SQLite
// refuses any write statement on such an index, even one that changes no row;
// on a writable one this takes the write lock and gives it back untouched.
void refuseReadOnly(ArchiveDatabase &db)
{
    QSqlDatabase &sql = db.require();
    const ArchiveSql::Transaction probe(sql);
    ArchiveSql::run(sql, QStringLiteral("DELETE FROM meta WHERE 0"));
}

// One record line: consecutive PDFs go in batches; any other record first
// completes the batches before it. A failed record is counted and the import goes on.
void importRecord(Importer &importer, ArchiveDatabase &db, const QString &root, const OrderedJson &record)
{
    const QString kind = textOf(record, "kind");
    if (kind != QLatin1String("pdf")) {
        importer.flushPdfs();
        importer.completePdfs();
    }
    if (kind != QLatin1String("document"))
        importer.flushDocuments();
    if (kind != QLatin1String("delivery") && kind != QLatin1String("letter"))
        importer.flushRecords();
    try {
        if (kind == QLatin1String("pdf"))
            importer.queuePdf(record);
        else if (kind == QLatin1String("document"))
            importer.queueDocument(record);
        else if (kind == QLatin1String("delivery"))
            importer.queueDelivery(record);
        else if (kind == QLatin1String("letter"))
            importer.queueLetter(record);
        else if (kind == QLatin1String("letter_contact") && importer.lettersReady) {
            db.letters().importContact(root, record.value("name", OrderedJson()));
            importer.lettersTouched = true;
        } else if (kind == QLatin1String("letterhead") && importer.lettersReady) {
            db.letters().importLetterheadIfEmpty(root, record);
            importer.lettersTouched = true;
        }
    } catch (const std::exception &e) {
        if (endsTheImport(e))
            throw;
        ++importer.counters.failed;
    }
}

QString detailOf(const OrderedJson &record)
{
    for (const char *key : {"fileName", "docId", "number"}) {
        const QString detail = textOf(record, key);
        if (!detail.isEmpty())
            return detail;
    }
    return QString();
}

OrderedJson resultOf(const Counters &c)
{
    OrderedJson data = OrderedJson::object();
    data["addedPdfs"] = c.addedPdfs;
    data["addedDocs"] = c.addedDocs;
    data["addedDeliveries"] = c.addedDeliveries;
    data["addedLetters"] = c.addedLetters;
    data["skipped"] = c.skipped;
    data["failed"] = c.failed;
    data["copiedFiles"] = c.copiedFiles;
    data["mismatchedFiles"] = c.mismatchedFiles;
    return data;
}

} // namespace

OrderedJson run(const OrderedJson &params, TaskReporter &reporter)
{
    const QString root = required(params, "archivePath");
    const QString backupPath = required(params, "backupPath");
    reporter.send({QStringLiteral("باز کردن فایل پشتیبان"), QString(), 0, 0, 0, 0}, true);

    Backup backup(backupPath);
    const OrderedJson manifest = readManifest(backup);

    // The records are read twice as a stream: once whole, checked against their
    // CRC and bounds before anything changes, then record by record. A backup
    // holds no more lines than the records its manifest counts, nor longer lines
    // than a record can be.
    Backup::LineBounds bounds;
    bounds.line = kMaxRecordLine;
    if (manifest.contains("recordCount") && manifest.at("recordCount").is_number_integer())
        bounds.lines = std::max<qint64>(0, manifest.at("recordCount").get<qint64>());
    qsizetype lineCount = 0;
    if (!backup.readLines(*backup.records(), bounds, [&lineCount](const QString &) { ++lineCount; }))
        throw TaskRefusal(invalidBackupMessage());
    // The task owns its connection to the index for as long as it runs.
    ArchiveDatabase db;
    db.initialize(root);
    refuseReadOnly(db);
    qint64 bytesTotal = manifest.contains("totalBytes") && manifest.at("totalBytes").is_number_integer()
        ? manifest.at("totalBytes").get<qint64>()
        : 0;
    if (bytesTotal == 0)
        for (const Entry &entry : backup.files())
            bytesTotal += qint64(entry.size);

    Importer importer(root, backup, db);
    importer.lettersReady = db.letters().isReady(root);
    // The records' own reader: the importer reads the files through `backup` meanwhile.
    Backup recordSource(backupPath);
    qsizetype line = 0;
    const bool whole = recordSource.records()
        && recordSource.readLines(*recordSource.records(), bounds, [&](const QString &text) {
               ++line;
               const auto record = TaskMessages::parseLine(text.toUtf8());
               if (!record) {
                   ++importer.counters.failed;
                   return;
               }
               importRecord(importer, db, root, *record);
               reporter.send({QStringLiteral("وارد کردن اطلاعات"), detailOf(*record), line, lineCount,
                              importer.counters.bytesDone, bytesTotal});
           });
    importer.flushPdfs();
    importer.completePdfs();
    importer.flushDocuments();
    importer.flushRecords();
    // Changed since it was checked: what went in stays, as after any run cut short.
    if (!whole)
        throw TaskRefusal(invalidBackupMessage());

    if (importer.lettersReady && importer.lettersTouched) {
        reporter.send({QStringLiteral("تکمیل اطلاعات دفتر اندیکاتور"), QString(), 0, 0, 0, 0}, true);
        db.letters().finishRestore(root, importer.pending, importer.insertedLetters + importer.rewriteLetters);
    }
    db.close();
    return resultOf(importer.counters);
}

} // namespace velunor::ArchiveImport
