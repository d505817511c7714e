// The import's deliveries and letters with their files and meta.json.

#include "core_archive/archive_import_parts.h"

namespace velunor::ArchiveImport {

void Importer::queueDelivery(const OrderedJson &record)
{
    const QString uid = textOf(record, "uid");
    const int y = intOf(record, "jy"), m = intOf(record, "jm"), d = intOf(record, "jd");
    // An unsafe uid or an impossible date counts as a failure and queues nothing.
    if (!ArchivePaths::isSafeUid(uid) || !JalaliStamp::isValid(y, m, d)) {
        ++counters.failed;
        return;
    }
    // A uid listed twice: the first one's row goes in before the second is looked up.
    if (m_recordUids.contains(QStringLiteral("delivery/") + uid))
        flushRecords();
    // An existing row wins: only its meta.json is checked, and it is rewritten when it differs.
    if (const std::optional<DeliveryRecord> existing = m_db.deliveries().getDeliveryByUid(uid)) {
        completeDeliveryMeta(*existing);
        ++counters.skipped;
        return;
    }
    QueuedRecord queued;
    SaveDeliveryArgs &args = queued.args;
    args.uid = uid;
    args.stamp = JalaliStamp{y, m, d, ArchivePaths::normalizeTimeHm(optionalText(record, "timeHm")),
                             StampSource::database()};
    args.relDir = ArchivePaths::deliveryRelDir(args.stamp, uid);
    args.fingerprintSha256 = optionalText(record, "fingerprintSha256");
    args.pdfSha256 = optionalText(record, "pdfSha256");
    // The job index is written only when a copy is actually queued; the returned path is kept even
    // when no copy is needed.
    args.fingerprintFile = queueDeliveryFile(record.value("fingerprintFile", OrderedJson()), args.relDir, true,
                                             args.fingerprintSha256, queued, &queued.fingerprintJob);
    args.pdfFile = queueDeliveryFile(record.value("pdfFile", OrderedJson()), args.relDir, false, args.pdfSha256, queued,
                                     &queued.pdfJob);
    const QDateTime now = Clock::currentLocal();
    // Missing and unreadable timestamps both fall back to the same current time, so metaOf can
    // dereference them.
    args.createdAt = LocalTime::parse(textOf(record, "createdAt")).value_or(now);
    args.updatedAt = LocalTime::parse(textOf(record, "updatedAt")).value_or(now);
    args.docNumber = textOf(record, "docNumber");
    args.fullName = textOf(record, "fullName");
    // metaPath stays empty when the path does not resolve inside the root; then no meta.json is
    // written and the row is saved with metaInPlace false.
    if (const auto metaPath = ArchivePaths::absoluteInside(m_root, args.relDir + QStringLiteral("/meta.json")))
        queued.metaPath = *metaPath;
    m_recordUids.insert(QStringLiteral("delivery/") + uid);
    queueRecord(std::move(queued));
}

void Importer::queueLetter(const OrderedJson &record)
{
    const QString uid = textOf(record, "uid");
    // While lettersReady is false, every letter counts as a failure.
    if (!lettersReady || !ArchivePaths::isSafeUid(uid)) {
        ++counters.failed;
        return;
    }
    // Whatever the outcome, the letters' side files are brought up to date at
    // the end, so a run cut short before that step is completed by the next.
    lettersTouched = true;
    if (m_recordUids.contains(QStringLiteral("letter/") + uid))
        flushRecords();
    if (m_db.letters().existsUid(m_root, uid)) {
        // Its links are collected again: a run cut short before linking
        // leaves them to this one.
        LetterStore::collectLinks(record, uid, pending);
        completeLetterMeta(uid);
        noteOutgoingNumber(record);
        ++counters.skipped;
        return;
    }
    const QDateTime created = LocalTime::parse(textOf(record, "createdAt")).value_or(Clock::currentLocal());
    QueuedRecord queued;
    queued.letter = true;
    queued.record = record;
    // The destination folder comes from createdAt and the uid; the record's relDir only locates
    // its attachments inside the backup.
    queued.relDir = ArchivePaths::letterRelDir(JalaliStamp::fromDateTime(created, StampSource::database()), uid);
    const QString sourceDir = textOf(record, "relDir");
    if (record.contains("attachments") && record.at("attachments").is_array()) {
        for (const OrderedJson &attachment : record.at("attachments")) {
            if (!attachment.is_object())
                continue;
            const QString name = textOf(attachment, "fileName");
            // Attachments that are not objects or have an unaccepted name are dropped without
            // counting a failure.
            if (!ArchivePaths::isLetterAttachmentName(name))
                continue;
            Copy job;
            // Only a Written outcome queues a copy, and its index is kept so commitRecordMeta can
            // check that the file landed.
            if (prepare(sourceDir + QLatin1Char('/') + name, queued.relDir + QLatin1Char('/') + name,
                        optionalText(attachment, "sha256"), &job)
                == Restore::Written)
                queued.jobs.append(queueRecordFile(job));
        }
    }
    // The letter's meta.json goes before its row: a run cut short between them
    // leaves a folder the next import or a sync completes, never a row without
    // its meta.json. One left by such a run is kept.
    const QString metaPath = ArchivePaths::absolute(m_root, queued.relDir + QStringLiteral("/meta.json"));
    // A kept meta.json leaves metaPath empty, so writeRecordMeta skips it and a failed insert does
    // not remove it.
    if (!QFileInfo::exists(metaPath))
        queued.metaPath = metaPath;
    m_recordUids.insert(QStringLiteral("letter/") + uid);
    queueRecord(std::move(queued));
}

void Importer::flushRecords()
{
    if (m_records.empty())
        return;
    // Batch state is taken and reset before any work, so the next batch starts empty even if an
    // insert throws.
    std::vector<QueuedRecord> records = std::exchange(m_records, {});
    QList<Copy> jobs = std::exchange(m_recordJobs, {});
    m_recordUids.clear();
    m_recordBytes = 0;
    QStringList partials;
    // copyAll returns the indices of copies that are ready to be moved into place and adds their
    // temporary paths to partials.
    const QList<qsizetype> ready = copyAll(jobs, partials);
    for (QueuedRecord &queued : records) {
        // Only deliveries carry the fingerprint and PDF fields that keepArrivedFiles adjusts.
        if (!queued.letter)
            keepArrivedFiles(queued, jobs);
        writeRecordMeta(queued, partials);
    }
    // One sync covers every copied file and every meta.json temporary, and renames happen only
    // after it.
    const bool durable = synced(partials);
    const QSet<qsizetype> placed = settle(jobs, ready, durable, false);
    for (QueuedRecord &queued : records)
        commitRecordMeta(queued, ready, placed, durable);
    insertRecords(records, jobs, placed);
}

void Importer::keepArrivedFiles(QueuedRecord &queued, const QList<Copy> &jobs)
{
    SaveDeliveryArgs &args = queued.args;
    // A copy that failed drops its file from the record, and with it, below, the file's hash.
    if (queued.fingerprintJob >= 0 && !jobs[queued.fingerprintJob].ok)
        args.fingerprintFile.reset();
    if (queued.pdfJob >= 0 && !jobs[queued.pdfJob].ok)
        args.pdfFile.reset();
    for (const auto &[job, sha] :
         {std::pair{queued.fingerprintJob, &args.fingerprintSha256}, std::pair{queued.pdfJob, &args.pdfSha256}}) {
        // Because keepOnMismatch is set, a file whose hash differs from the record is kept, and
        // the record takes the hash of the bytes that arrived.
        if (job < 0 || !jobs[job].ok || !jobs[job].mismatch)
            continue;
        qWarning().noquote() << "import: delivery" << args.uid << "file" << QFileInfo(jobs[job].destination).fileName()
                             << "does not match the hash its record names; imported with its own";
        *sha = jobs[job].mismatch;
        ++counters.mismatchedFiles;
    }
    if (!args.fingerprintFile)
        args.fingerprintSha256.reset();
    if (!args.pdfFile)
        args.pdfSha256.reset();
}

void Importer::writeRecordMeta(QueuedRecord &queued, QStringList &partials)
{
    // Records whose meta.json is kept, or whose path did not resolve, write nothing here.
    if (queued.metaPath.isEmpty())
        return;
    makeFolder(QFileInfo(queued.metaPath).absolutePath());
    auto meta = std::make_unique<AtomicWriter>(queued.metaPath);
    if (meta->open() && meta->write(ArchiveJson::toBytes(metaOf(queued))) && meta->closeForSync()) {
        // The temporary is listed for the batch sync, and the writer is kept so commitRecordMeta
        // can commit it.
        partials << meta->temporaryPath();
        queued.meta = std::move(meta);
    } else {
        // As a record whose meta.json cannot be written: it is not added.
        queued.failed = true;
        ++counters.failed;
    }
}

void Importer::commitRecordMeta(QueuedRecord &queued, const QList<qsizetype> &ready, const QSet<qsizetype> &placed,
                                bool durable)
{
    if (queued.failed)
        return;
    // inSync means the record depends on the batch sync, because it has a meta.json temporary or a
    // copy that was ready. With jobs 4 and 5 both ready but only 4 placed, whole becomes false.
    bool inSync = bool(queued.meta);
    bool whole = true;
    for (const qsizetype job : std::as_const(queued.jobs)) {
        if (ready.contains(job)) {
            inSync = true;
            whole = whole && placed.contains(job);
        }
    }
    // A failed sync fails only the records that depended on it; the others go on.
    if (!durable && inSync) {
        queued.failed = true;
        ++counters.failed;
    } else if (!whole) {
        // A file that could not be renamed (counted): the record waits for the next run.
        queued.failed = true;
    } else if (queued.meta && !queued.meta->commit()) {
        queued.failed = true;
        ++counters.failed;
    }
    // The writer is released whether or not it was committed.
    queued.meta.reset();
}

void Importer::insertRecords(const std::vector<QueuedRecord> &records, const QList<Copy> &jobs,
                             const QSet<qsizetype> &placed)
{
    // There is one transaction per batch. A failing row is counted and skipped, unless
    // endsTheImport says the import must stop, in which case the exception is rethrown before
    // commit.
    ArchiveSql::Transaction rows(m_db.require());
    for (const QueuedRecord &queued : records) {
        if (queued.failed)
            continue;
        if (queued.letter) {
            insertLetter(queued, jobs, placed);
            continue;
        }
        try {
            SaveDeliveryArgs args = queued.args;
            // This tells saveDelivery whether a meta.json was written for this record here.
            args.metaInPlace = !queued.metaPath.isEmpty();
            m_db.deliveries().saveDelivery(args);
            ++counters.addedDeliveries;
        } catch (const std::exception &e) {
            if (endsTheImport(e))
                throw;
            ++counters.failed;
        }
    }
    rows.commit();
}

qsizetype Importer::queueRecordFile(Copy job)
{
    job.countBytes = true;
    // The bytes count toward kBatchBytes. The returned index matches the position in the jobs list
    // that flushRecords passes on, since it moves m_recordJobs over unchanged.
    m_recordBytes += qint64(job.entry->size);
    m_recordJobs.append(job);
    return m_recordJobs.size() - 1;
}

void Importer::queueRecord(QueuedRecord queued)
{
    m_records.push_back(std::move(queued));
    // Reaching any one limit flushes the whole batch, including the record just added.
    if (int(m_records.size()) >= kRecordsPerBatch || m_recordJobs.size() >= kBatchFiles || m_recordBytes >= kBatchBytes)
        flushRecords();
}

std::optional<QString> Importer::queueDeliveryFile(const OrderedJson &path, const QString &folder, bool fingerprint,
                                                   const std::optional<QString> &sha256, QueuedRecord &queued,
                                                   qsizetype *job)
{
    if (!path.is_string())
        return std::nullopt;
    const QString key = ArchiveJson::toQString(path);
    if (key.isEmpty())
        return std::nullopt;
    // Only the last path segment names the destination, so a key "a/b/c" is placed as c in the
    // record's folder.
    const QString name = key.section(QLatin1Char('/'), -1);
    if (!ArchiveReconcile::isAllowedDeliveryFile(name, fingerprint))
        return std::nullopt;
    const QString rel = ArchivePaths::videoRelPath(folder, name);
    Copy copy;
    const Restore prepared = prepare(key, rel, sha256, &copy);
    // Only Failed drops the file; any other outcome keeps the path, and only Written also queues a
    // copy.
    if (prepared == Restore::Failed)
        return std::nullopt;
    copy.keepOnMismatch = true;
    if (prepared == Restore::Written) {
        *job = queueRecordFile(copy);
        queued.jobs.append(*job);
    }
    return rel;
}

OrderedJson Importer::metaOf(const QueuedRecord &queued)
{
    if (queued.letter) {
        // A letter's meta.json is its record minus relDir, which names the letter's folder in the
        // backup.
        OrderedJson meta = queued.record;
        meta.erase("relDir");
        return meta;
    }
    const SaveDeliveryArgs &args = queued.args;
    DeliveryRecord provisional;
    provisional.uid = args.uid;
    provisional.fullName = args.fullName;
    provisional.docNumber = args.docNumber;
    provisional.relDir = args.relDir;
    provisional.jy = args.stamp.jy;
    provisional.jm = args.stamp.jm;
    provisional.jd = args.stamp.jd;
    provisional.timeHm = args.stamp.timeHm;
    provisional.fingerprintFile = args.fingerprintFile;
    provisional.pdfFile = args.pdfFile;
    provisional.fingerprintSha256 = args.fingerprintSha256;
    provisional.pdfSha256 = args.pdfSha256;
    // queueDelivery always sets both timestamps before a record is queued, so these hold values.
    provisional.createdAt = *args.createdAt;
    provisional.updatedAt = *args.updatedAt;
    return provisional.toMetaJson();
}

void Importer::insertLetter(const QueuedRecord &queued, const QList<Copy> &jobs, const QSet<qsizetype> &placed)
{
    const QString uid = textOf(queued.record, "uid");
    try {
        const qint64 id = m_db.letters().insertFromJson(m_root, queued.relDir, queued.record);
        insertedLetters.insert(id);
        noteOutgoingNumber(queued.record);
        LetterStore::collectLinks(queued.record, uid, pending);
        ++counters.addedLetters;
    } catch (const std::exception &e) {
        if (endsTheImport(e))
            throw;
        // A row that fails to insert takes its placed files and its new meta.json with it; rmdir
        // then removes the folder only if it is empty.
        for (const qsizetype job : queued.jobs)
            if (placed.contains(job))
                QFile::remove(jobs[job].destination);
        if (!queued.metaPath.isEmpty())
            QFile::remove(queued.metaPath);
        QDir().rmdir(ArchivePaths::absolute(m_root, queued.relDir));
        ++counters.failed;
    }
}

void Importer::completeDeliveryMeta(const DeliveryRecord &existing)
{
    if (const auto path = ArchivePaths::absoluteInside(m_root, existing.relDir + QStringLiteral("/meta.json"))) {
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly)) {
            const std::optional<OrderedJson> meta = ArchiveJson::parse(file.readAll());
            // The meta.json is rewritten from the row unless it parses and equals what the row
            // would write; a missing, unreadable or unresolvable file also leads to a rewrite.
            if (meta && *meta == existing.toMetaJson())
                return;
        }
    }
    m_db.deliveries().writeDeliveryMeta(existing.id);
}

void Importer::completeLetterMeta(const QString &uid)
{
    QSqlQuery found = ArchiveSql::run(m_db.letters().open(m_root),
                                      QStringLiteral("SELECT id, rel_dir FROM letters WHERE uid = ? LIMIT 1"), {uid});
    if (!found.next())
        return;
    const std::optional<QString> folder = LetterStore::letterFolder(m_root, found.value(1).toString(), uid);
    if (!folder)
        return;
    const QString stale = QDir(*folder).filePath(QStringLiteral("meta.json.tmp"));
    // The letter's id goes into rewriteLetters only when a leftover meta.json.tmp was found and
    // removed.
    if (QFileInfo(stale).isFile() && QFile::remove(stale))
        rewriteLetters.insert(found.value(0).toLongLong());
}

void Importer::noteOutgoingNumber(const OrderedJson &record)
{
    // Only outgoing letters with integer numberYear and numberSeq move the numbering counter; all
    // other letters leave it untouched.
    if (textOf(record, "letterKind") == LetterKind::Out && record.contains("numberYear")
        && record.at("numberYear").is_number_integer() && record.contains("numberSeq")
        && record.at("numberSeq").is_number_integer())
        LetterNumbering::bumpCounter(m_db.letters().open(m_root), record.at("numberYear").get<int>(),
                                     record.at("numberSeq").get<qint64>());
}

} // namespace velunor::ArchiveImport
