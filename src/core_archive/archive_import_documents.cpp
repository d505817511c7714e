// The import's PDFs and documents with their parties' videos.

#include "core_archive/archive_import_parts.h"

namespace velunor::ArchiveImport {

void Importer::queuePdf(const OrderedJson &record)
{
    // The size comes from the backup's table under the record's relPath, or 0 when that key is
    // missing. The batch flushes at kBatchFiles (256) records or kBatchBytes (64 MiB). For
    // example, three records of 30 MiB each reach 90 MiB, so the batch flushes on the third.
    const QString key = textOf(record, "relPath");
    const auto entry = m_backup.files().constFind(key);
    m_pdfBatchBytes += entry == m_backup.files().constEnd() ? 0 : qint64(entry->size);
    m_pdfBatch.append(record);
    if (m_pdfBatch.size() >= kBatchFiles || m_pdfBatchBytes >= kBatchBytes)
        flushPdfs();
}

void Importer::flushPdfs()
{
    // An empty batch returns before completePdfs(), so the batch whose sync is running keeps
    // waiting.
    if (m_pdfBatch.isEmpty())
        return;
    auto batch = std::make_unique<PdfBatch>();
    // The queue and its byte count start over, so records queued from here on go to the next
    // batch.
    batch->records = std::exchange(m_pdfBatch, {});
    m_pdfBatchBytes = 0;
    // A name listed twice counts once, also across the batch whose sync is running.
    QSet<QString> names;
    // The syncing batch's rows are not in the index yet, so pdfExists() would not see its names.
    if (m_syncing)
        for (const PdfRow &row : std::as_const(m_syncing->rows))
            names.insert(row.name);
    for (qsizetype r = 0; r < batch->records.size(); ++r) {
        const OrderedJson &record = batch->records[r];
        const auto fileName = record.find("fileName");
        const QString name = fileName != record.end() && fileName->is_string() ? ArchiveJson::toQString(*fileName)
                                                                               : QString();
        const qint64 size = record.contains("fileSize") && record.at("fileSize").is_number_integer()
            ? record.at("fileSize").get<qint64>()
            : 0;
        // Progress counts each record's declared fileSize whether the record fails, is skipped or
        // is added. PDF jobs leave countBytes false, so putInPlace() does not add the bytes a
        // second time.
        counters.bytesDone += size;
        if (name.isEmpty() || ArchivePaths::hasPathSeparator(name) || !ArchivePaths::isSafeFileName(name)) {
            ++counters.failed;
            continue;
        }
        if (names.contains(name) || m_db.pdfs().pdfExists(name)) {
            ++counters.skipped;
            continue;
        }
        // The name is taken before prepare(), so a later record with the same name is skipped even
        // when this one fails.
        names.insert(name);
        JalaliStamp stamp{intOf(record, "jy"), intOf(record, "jm"), intOf(record, "jd"), optionalText(record, "timeHm"),
                          optionalText(record, "dateSource").value_or(QStringLiteral("fallback"))};
        const QString rel = QStringLiteral("pdf/%1/%2/%3").arg(stamp.folderYear(), stamp.folderMonth(), name);
        // The entry under the record's own path, or under this archive's path for it.
        QString key = optionalText(record, "relPath").value_or(rel);
        if (!m_backup.files().contains(key))
            key = rel;
        Copy job;
        // With AlreadyThere the row keeps job -1 and still goes in without a copy. With Written it
        // gets the index of its job in the batch.
        const Restore prepared = prepare(key, rel, std::nullopt, &job);
        if (prepared == Restore::Failed) {
            ++counters.failed;
            continue;
        }
        PdfRow row{r, name, rel, size, stamp, -1};
        if (prepared == Restore::Written) {
            row.job = int(batch->jobs.size());
            batch->jobs.append(job);
        }
        batch->rows.append(row);
    }
    QStringList partials;
    // copyAll() throws when the disk is full. Otherwise `ready` holds the jobs copied whole, and
    // `partials` holds their temporaries.
    batch->ready = copyAll(batch->jobs, partials);
    // The batch before is completed now that its sync has had this batch's copying to run alongside.
    completePdfs();
    // `partials` is empty exactly when `ready` is, so no future is started for a batch with
    // nothing copied. completePdfs() then skips get() on it.
    if (!partials.isEmpty()) {
        // The pointer stays valid because the batch lives on the heap and only the unique_ptr
        // moves into m_syncing. `partials` is captured by value.
        QString *reason = &batch->reason;
        batch->synced = std::async(
            std::launch::async, [partials, reason] { return FileOperations::current()->syncFiles(partials, reason); });
    }
    m_syncing = std::move(batch);
}

void Importer::completePdfs()
{
    if (!m_syncing)
        return;
    // Taking the batch clears m_syncing. An empty `ready` counts as durable without waiting, and a
    // failed sync leaves every copied file out, each counted as failed.
    const std::unique_ptr<PdfBatch> batch = std::move(m_syncing);
    const QSet<qsizetype> placed = settle(batch->jobs, batch->ready, batch->ready.isEmpty() || batch->synced.get(),
                                          true);
    if (batch->rows.isEmpty())
        return;
    ArchiveSql::Transaction rows(m_db.require());
    for (const PdfRow &row : std::as_const(batch->rows)) {
        // A row whose copy was not renamed into place is left out. Rows with job -1 have their
        // file in place already and go in.
        if (row.job >= 0 && !placed.contains(row.job))
            continue;
        try {
            const OrderedJson &record = batch->records[row.record];
            UpsertPdfOptions options;
            options.uid = optionalText(record, "uid");
            // Only another file's row holding the uid counts, so a file imported a second time
            // keeps its own uid.
            if (options.uid && pdfUidTaken(*options.uid, row.name))
                options.uid.reset();
            options.addedAt = LocalTime::orNow(LocalTime::parse(textOf(record, "addedAt")));
            m_db.pdfs().upsertPdf(row.name, row.size, row.rel,
                                  optionalText(record, "source").value_or(QStringLiteral("import")), row.stamp,
                                  options);
            ++counters.addedPdfs;
        } catch (const std::exception &e) {
            // A failure that ends the import is rethrown before the transaction commits. Any other
            // failure counts against the record alone.
            if (endsTheImport(e))
                throw;
            ++counters.failed;
        }
    }
    rows.commit();
}

bool Importer::pdfUidTaken(const QString &uid, const QString &fileName)
{
    return ArchiveSql::scalar(m_db.require(),
                              QStringLiteral("SELECT COUNT(*) FROM pdfs WHERE uid = ? AND file_name <> ?"),
                              {uid, fileName})
        > 0;
}

void Importer::queueDocument(const OrderedJson &record)
{
    const auto docIdValue = record.find("docId");
    // Without a string docId the whole task is refused.
    if (docIdValue == record.end() || !docIdValue->is_string())
        throw TaskRefusal(QStringLiteral("docId"));
    const QString docId = ArchiveJson::toQString(*docIdValue);
    QList<OrderedJson> people;
    if (record.contains("people") && record.at("people").is_array())
        for (const OrderedJson &p : record.at("people"))
            people.append(p.is_object() ? p : OrderedJson::object());
    const JalaliStamp stamp{intOf(record, "jy"), intOf(record, "jm"), intOf(record, "jd"), std::nullopt,
                            optionalText(record, "dateSource").value_or(QStringLiteral("fallback"))};
    const QString relDir = ArchivePaths::documentRelDir(stamp, docId);
    const std::optional<QString> uid = optionalText(record, "uid");
    const auto metaPath = ArchivePaths::absoluteInside(m_root, relDir + QStringLiteral("/meta.json"));
    // A number or uid listed twice, or two numbers sharing a folder: the first
    // one's row goes in before the second is looked up.
    const QString numberKey = QStringLiteral("number/") + docId;
    const QString uidKey = QStringLiteral("uid/") + uid.value_or(QString());
    const QString metaKey = QStringLiteral("meta/") + metaPath.value_or(QString());
    // flushDocuments() clears m_documentKeys, so the keys inserted after it belong to the new
    // batch alone.
    if (m_documentKeys.contains(numberKey) || (uid && m_documentKeys.contains(uidKey))
        || (metaPath && m_documentKeys.contains(metaKey)))
        flushDocuments();
    m_documentKeys.insert(numberKey);
    // Existing documents count as skipped but still get their missing videos.
    if (m_db.documents().documentExists(docId)) {
        ++counters.skipped;
        // A run cut short after the document's row leaves parties without
        // their videos; they are completed now.
        const qint64 existing = existingDocumentId(docId);
        // A 0 id queues nothing.
        if (existing)
            queueVideos(existing, people);
        return;
    }
    QueuedDocument queued;
    queued.added = true;
    queued.docId = docId;
    queued.docType = optionalText(record, "docType");
    queued.source = optionalText(record, "source").value_or(QStringLiteral("import"));
    for (const OrderedJson &p : std::as_const(people))
        queued.parties.append(NewParty{textOf(p, "fullName"), optionalText(p, "nationalId")});
    InsertDocumentOptions &options = queued.options;
    options.stamp = stamp;
    options.uid = uid;
    // Only the index is checked here; a uid repeated within the batch was already flushed above.
    if (options.uid && documentUidTaken(*options.uid))
        options.uid.reset();
    options.createdAt = LocalTime::orNow(LocalTime::parse(textOf(record, "createdAt")));
    // The document's meta.json goes in place before its row, as the row would
    // write it: a run cut short between the two never leaves a row without its
    // meta.json. Without a uid the row writes it (inside the batch's transaction).
    if (metaPath && options.uid && !options.uid->isEmpty()) {
        DocumentRecord provisional;
        provisional.uid = *options.uid;
        provisional.docId = docId;
        provisional.docType = queued.docType.value_or(QString());
        provisional.source = queued.source;
        provisional.createdAt = *options.createdAt;
        provisional.updatedAt = *options.createdAt;
        provisional.jy = stamp.jy;
        provisional.jm = stamp.jm;
        provisional.jd = stamp.jd;
        provisional.dateSource = stamp.source;
        for (const NewParty &party : std::as_const(queued.parties)) {
            PersonRecord person;
            person.fullName = party.fullName;
            person.nationalId = party.nationalId;
            provisional.people.append(person);
        }
        queued.metaPath = *metaPath;
        queued.metaBytes = ArchiveJson::toBytes(provisional.toMetaJson());
        // Written again from the row once the parties' videos are in (flushDocuments()).
        options.metaInPlace = true;
    }
    // The keys are inserted after a taken uid is dropped, so a dropped uid blocks no later record.
    if (options.uid)
        m_documentKeys.insert(QStringLiteral("uid/") + *options.uid);
    if (metaPath)
        m_documentKeys.insert(metaKey);
    // A new document's parties have no rows yet, so they go by position i with personId 0.
    for (qsizetype i = 0; i < people.size(); ++i)
        queueVideo(people[i], relDir, 0, i, queued);
    queueDocumentBatch(std::move(queued));
}

void Importer::flushDocuments()
{
    if (m_documents.empty())
        return;
    std::vector<QueuedDocument> documents = std::exchange(m_documents, {});
    QList<Copy> jobs = std::exchange(m_videoJobs, {});
    m_documentKeys.clear();
    m_videoBytes = 0;
    QStringList partials;
    // `ready` is the set of video jobs copied whole, for the lookups below.
    const QList<qsizetype> copiedJobs = copyAll(jobs, partials);
    const QSet<qsizetype> ready(copiedJobs.cbegin(), copiedJobs.cend());
    for (QueuedDocument &document : documents) {
        if (document.metaPath.isEmpty())
            continue;
        makeFolder(QFileInfo(document.metaPath).absolutePath());
        auto meta = std::make_unique<AtomicWriter>(document.metaPath);
        if (meta->open() && meta->write(document.metaBytes) && meta->closeForSync()) {
            // The meta.json temporaries join the videos' temporaries, so one sync covers both.
            partials << meta->temporaryPath();
            document.meta = std::move(meta);
        } else {
            // As a document whose meta.json cannot be written: it is not added.
            document.failed = true;
            ++counters.failed;
        }
    }
    const bool durable = synced(partials);
    // Failures are not counted per file here; the loop below counts them per document.
    const QSet<qsizetype> placed = settle(jobs, copiedJobs, durable, false);
    for (QueuedDocument &document : documents) {
        if (document.failed)
            continue;
        // These are the document's videos copied whole, which a failed sync loses.
        int unsynced = 0;
        for (const QueuedVideo &video : std::as_const(document.videos))
            unsynced += ready.contains(video.job) ? 1 : 0;
        // If the sync fails, a new document with anything to sync fails once. An existing document
        // instead counts each lost video; for example, two copied videos add 2 to failed.
        if (!durable && document.added && (document.meta || unsynced > 0)) {
            document.failed = true;
            ++counters.failed;
        } else if (!durable) {
            counters.failed += unsynced;
        } else if (document.meta && !document.meta->commit()) {
            document.failed = true;
            ++counters.failed;
        }
        document.meta.reset();
    }
    QList<qint64> ids;
    {
        ArchiveSql::Transaction rows(m_db.require());
        for (QueuedDocument &document : documents) {
            if (document.failed)
                continue;
            try {
                ArchiveSql::Transaction row(m_db.require());
                if (document.added)
                    document.id = m_db.documents().insertDocument(document.docId, document.docType, document.parties,
                                                                  document.source, document.options);
                // The row commits only after both its insert and the marking of its parties
                // succeed.
                markRecorded(document, placed);
                row.commit();
                // Existing documents are listed too, so their meta.json is rewritten with the
                // parties newly recorded.
                ids << document.id;
                if (document.added)
                    ++counters.addedDocs;
            } catch (const std::exception &e) {
                if (endsTheImport(e))
                    throw;
                ++counters.failed;
            }
        }
        rows.commit();
    }
    // The metas are rewritten only after the outer transaction commits, from the rows as they now
    // stand.
    m_db.documents().writeDocumentMetas(ids);
}

bool Importer::documentUidTaken(const QString &uid)
{
    // Any document counts here; unlike pdfUidTaken() there is no own row to exclude, because a new
    // document has none.
    return ArchiveSql::scalar(m_db.require(), QStringLiteral("SELECT COUNT(*) FROM documents WHERE uid = ?"), {uid})
        > 0;
}

qint64 Importer::existingDocumentId(const QString &docId)
{
    return ArchiveSql::scalar(m_db.require(), QStringLiteral("SELECT id FROM documents WHERE doc_id = ? LIMIT 1"),
                              {docId});
}

void Importer::queueVideos(qint64 id, const QList<OrderedJson> &people)
{
    QueuedDocument queued;
    queued.id = id;
    const QString folder = m_db.documents().resolveDocumentDir(id);
    if (const std::optional<DocumentRecord> doc = m_db.documents().getDocumentById(id)) {
        // The backup's people and the row's people are paired by position, up to the shorter list.
        // Only unrecorded parties are queued, each with its row id.
        for (qsizetype i = 0; i < people.size() && i < doc->people.size(); ++i)
            if (!doc->people[i].recorded)
                queueVideo(people[i], folder, doc->people[i].id, -1, queued);
    }
    // The entry has `added` false and no metaPath, so flushDocuments() inserts nothing for it and
    // only marks its parties. Even an empty entry counts toward kDocumentsPerBatch.
    queueDocumentBatch(std::move(queued));
}

void Importer::queueVideo(const OrderedJson &person, const QString &folder, qint64 personId, qsizetype party,
                          QueuedDocument &queued)
{
    const auto video = optionalText(person, "videoFileName");
    if (!video)
        return;
    // The backup key is the full videoFileName, but the file lands in the folder under its last
    // segment alone.
    const QString name = video->section(QLatin1Char('/'), -1);
    if (ArchivePaths::hasPathSeparator(name) || !ArchivePaths::isSafeFileName(name))
        return;
    const QString rel = folder + QLatin1Char('/') + name;
    Copy job;
    const Restore prepared = prepare(*video, rel, std::nullopt, &job);
    // A refused name or a missing entry drops the video without counting it as failed, and the
    // party stays unrecorded.
    if (prepared == Restore::Failed)
        return;
    QueuedVideo queuedVideo{-1, personId, party, rel};
    if (prepared == Restore::Written) {
        // After the rename, putInPlace() adds the entry's size to bytesDone.
        job.countBytes = true;
        queuedVideo.job = m_videoJobs.size();
        m_videoJobs.append(job);
        m_videoBytes += qint64(job.entry->size);
    }
    queued.videos.append(queuedVideo);
}

void Importer::queueDocumentBatch(QueuedDocument queued)
{
    m_documents.push_back(std::move(queued));
    // A batch flushes at 128 documents, 256 video jobs or 1 GiB of video bytes, whichever comes
    // first.
    if (int(m_documents.size()) >= kDocumentsPerBatch || m_videoJobs.size() >= kBatchFiles
        || m_videoBytes >= kVideoBatchBytes)
        flushDocuments();
}

void Importer::markRecorded(const QueuedDocument &document, const QSet<qsizetype> &placed)
{
    std::optional<DocumentRecord> row;
    for (const QueuedVideo &video : document.videos) {
        // A video whose copy was not renamed stays unrecorded. One already in place (job -1) is
        // marked.
        if (video.job >= 0 && !placed.contains(video.job))
            continue;
        qint64 personId = video.personId;
        if (video.party >= 0) {
            // The new document's row, with its party ids, is read once and only when a new party
            // needs it.
            if (!row)
                row = m_db.documents().getDocumentById(document.id);
            if (!row || video.party >= row->people.size())
                continue;
            personId = row->people[video.party].id;
        }
        m_db.documents().updatePersonRecorded(personId, video.rel, false);
    }
}

} // namespace velunor::ArchiveImport
