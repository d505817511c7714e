#include "core_archive/archive_import.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentMap>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/unzip.h>
#include <zlib.h>

#include "core/clock.h"
#include "core_archive/archive_backup.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_letters_numbering.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_reconcile.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_sql.h"
#include "core_archive/archive_task_worker.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"
#include "platform/atomic_writer.h"
#include "platform/file_operations.h"
#include "platform/file_sync.h"

namespace velunor::ArchiveImport {

namespace {

constexpr qint64 kChunk = 1 << 20;
// Stored bytes are copied in blocks that stay in the processor's cache between the
// read, the CRC and the write (a 1 MiB block is slower here by half).
constexpr qint64 kStoredBlock = 128 << 10;
// Stored entries from this size on are read ahead on a helper thread.
constexpr qint64 kReadAheadFrom = 8LL << 20;
// A batch of restored files made durable together: small enough that memory and
// the work a kill can undo stay small, large enough that one sync serves many files.
constexpr int kBatchFiles = 256;
constexpr qint64 kBatchBytes = 64LL << 20;
constexpr int kCopyThreads = 4;
// Documents whose videos and first meta.json are made durable together (besides
// the count, a batch is bounded by its videos' files and bytes).
constexpr int kDocumentsPerBatch = 128;
// Deliveries and letters whose files and meta.json are made durable together.
constexpr int kRecordsPerBatch = 128;
constexpr qint64 kVideoBatchBytes = 1LL << 30;
constexpr qint64 kWritebackStretch = 16LL << 20;
// The manifest is a few hundred bytes; a record line holds at most a letter of
// 50,000 characters with its attachments, escaped.
constexpr qint64 kMaxManifestBytes = 64 << 10;
constexpr qint64 kMaxRecordLine = 4 << 20;

QString required(const OrderedJson &params, const char *key)
{
    const auto it = params.find(key);
    if (it == params.end() || !it->is_string())
        throw TaskRefusal(QStringLiteral("پارامتر %1 نامعتبر است").arg(QString::fromLatin1(key)));
    return ArchiveJson::toQString(*it);
}

QString textOf(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? ArchiveJson::toQString(*it) : QString();
}

int intOf(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : 0;
}

std::optional<QString> optionalText(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return ArchiveJson::toQString(*it);
}

// A failure no later record escapes (the index cannot be written, the disk is
// full) ends the import with its own words instead of failing record after record.
bool endsTheImport(const std::exception &e)
{
    const auto *error = dynamic_cast<const ArchiveError *>(&e);
    return error && (error->message() == ArchiveError::ReadOnlyText || error->message() == ArchiveError::DiskFullText);
}

struct Entry {
    QString name;
    quint64 size = 0;
    quint64 compressedSize = 0;
    quint32 crc = 0;
    bool stored = false; // neither compressed nor encrypted: its bytes lie in the file as they are
};

// The backup opened for reading: the special entries and the file table.
class Backup {
public:
    explicit Backup(const QString &path)
        : m_zip(path)
        , m_raw(path)
    {
        if (!m_zip.open(QuaZip::mdUnzip) || !m_raw.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw TaskRefusal(invalidBackupMessage());
        m_zip.setFileNameCodec("UTF-8");
        for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile()) {
            QuaZipFileInfo64 info;
            if (!m_zip.getCurrentFileInfo(&info))
                throw TaskRefusal(invalidBackupMessage());
            const QString name = info.name;
            if (name.endsWith(QLatin1Char('/')))
                continue;
            // Names only serve as keys, but a backup naming an entry that would
            // climb out of a folder is not one this program wrote.
            if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
                || name.split(QLatin1Char('/')).contains(QStringLiteral("..")) || name.contains(QLatin1Char(':')))
                throw TaskRefusal(invalidBackupMessage());
            Entry entry;
            entry.name = name;
            entry.size = info.uncompressedSize;
            entry.compressedSize = info.compressedSize;
            entry.crc = info.crc;
            entry.stored = info.method == 0 && (info.flags & 1) == 0;
            if (name == QLatin1String("manifest.json"))
                m_manifest = entry;
            else if (name == QLatin1String("records.jsonl"))
                m_records = entry;
            else if (name.startsWith(QLatin1String("files/")))
                m_files.insert(name.mid(6), entry);
        }
        if (m_zip.getZipError() != UNZ_OK)
            throw TaskRefusal(invalidBackupMessage());
    }

    std::optional<Entry> manifest() const { return m_manifest; }
    std::optional<Entry> records() const { return m_records; }
    const QHash<QString, Entry> &files() const { return m_files; }

    // The whole entry, read and checked against its CRC; none when it is damaged
    // or holds more than `limit` bytes.
    std::optional<QByteArray> readWhole(const Entry &entry, qint64 limit)
    {
        if (entry.size > quint64(limit))
            return std::nullopt;
        QByteArray out;
        const bool whole = stream(entry, [&out, limit](QByteArrayView chunk) {
            if (out.size() + chunk.size() > limit)
                return false;
            out += chunk;
            return true;
        });
        return whole ? std::optional<QByteArray>(out) : std::nullopt;
    }

    // A text entry streamed line by line (lines end at a line feed, a carriage
    // return or both), never held whole: each line that is not blank goes to
    // `onLine` decoded from UTF-8. False when the entry is damaged (CRC, cut
    // short, not UTF-8), a line is longer than `bounds.line`, or there are more
    // than `bounds.lines` lines (when not negative); `onLine` may already have
    // had lines then. An exception of `onLine` ends the reading and goes on to the caller.
    struct LineBounds {
        qint64 line = 0;
        qint64 lines = -1;
    };
    bool readLines(const Entry &entry, LineBounds bounds, const std::function<void(const QString &)> &onLine)
    {
        QByteArray pending;
        qint64 count = 0;
        bool refused = false;
        std::exception_ptr error;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const auto emitLine = [&]() {
            if (pending.isEmpty())
                return true;
            const QString line = utf8.decode(pending);
            pending.clear();
            if (utf8.hasError())
                return false;
            if (line.trimmed().isEmpty())
                return true;
            if (bounds.lines >= 0 && ++count > bounds.lines)
                return false;
            try {
                onLine(line);
            } catch (...) {
                error = std::current_exception();
                return false;
            }
            return true;
        };
        const bool whole = stream(entry, [&](QByteArrayView chunk) {
            qsizetype start = 0;
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                if (chunk[i] != '\n' && chunk[i] != '\r')
                    continue;
                pending += chunk.sliced(start, i - start);
                start = i + 1;
                if (pending.size() > bounds.line || !emitLine()) {
                    refused = true;
                    return false;
                }
            }
            pending += chunk.sliced(start);
            if (pending.size() > bounds.line) {
                refused = true;
                return false;
            }
            return true;
        });
        const bool ok = whole && !refused && emitLine();
        if (error)
            std::rethrow_exception(error);
        return ok;
    }

    // Streams the entry to `sink`; false when it cannot be read whole and checked.
    bool stream(const Entry &entry, const std::function<bool(QByteArrayView)> &sink)
    {
        const qint64 at = storedDataAt(entry);
        if (at > 0 && entry.size >= quint64(kReadAheadFrom))
            return readStoredAhead(path(), entry, at, sink);
        if (at > 0)
            return readStored(m_raw, entry, at, m_buffer, sink);
        // QuaZip keeps the directory it walked: finding an entry by name is a lookup.
        if (!m_zip.setCurrentFile(entry.name, QuaZip::csSensitive))
            return false;
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        bool ok = true;
        for (;;) {
            const QByteArray chunk = file.read(kChunk);
            if (chunk.isEmpty())
                break;
            if (!sink(chunk)) {
                ok = false;
                break;
            }
        }
        file.close();
        return ok && file.getZipError() == UNZ_OK && quint64(file.usize()) == entry.size;
    }

    // Where a stored entry's bytes start in the file, once its local header has
    // been checked against the directory; 0 for any other entry (read through QuaZip).
    qint64 storedDataAt(const Entry &entry)
    {
        if (!entry.stored || entry.compressedSize != entry.size
            || !m_zip.setCurrentFile(entry.name, QuaZip::csSensitive))
            return 0;
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const qint64 at = qint64(unzGetCurrentFileZStreamPos64(m_zip.getUnzFile()));
        file.close();
        return at;
    }

    QString path() const { return m_zip.getZipName(); }

    // A stored entry's bytes read straight from `raw` (the backup, opened by the
    // caller) in large blocks, its CRC checked. Any thread, each with its own `raw`.
    static bool readStored(QFile &raw, const Entry &entry, qint64 at, QByteArray &buffer,
                           const std::function<bool(QByteArrayView)> &sink)
    {
        if (at <= 0 || !raw.seek(at))
            return false;
        if (buffer.size() != kStoredBlock)
            buffer.resize(kStoredBlock);
        quint64 left = entry.size;
        uLong crc = ::crc32(0, nullptr, 0);
        while (left > 0) {
            const qint64 n = raw.read(buffer.data(), qint64(qMin<quint64>(left, quint64(kStoredBlock))));
            if (n <= 0)
                return false;
            crc = ::crc32(crc, reinterpret_cast<const Bytef *>(buffer.constData()), uInt(n));
            if (!sink(QByteArrayView(buffer.constData(), n)))
                return false;
            left -= quint64(n);
        }
        return quint32(crc) == entry.crc;
    }

    // A large stored entry: a helper thread reads its bytes and their CRC a few
    // blocks ahead while the caller's sink writes them (the two copies and the
    // CRC would otherwise take turns on one core).
    static bool readStoredAhead(const QString &path, const Entry &entry, qint64 at,
                                const std::function<bool(QByteArrayView)> &sink)
    {
        constexpr qint64 kSlots = 8;
        std::array<QByteArray, kSlots> blocks;
        std::array<qint64, kSlots> sizes{};
        std::mutex mutex;
        std::condition_variable changed;
        qint64 filled = 0; // blocks read
        qint64 drained = 0; // blocks written
        bool readerDone = false;
        bool readerOk = false;
        bool stop = false;
        std::thread reader([&] {
            QFile raw(path);
            bool ok = at > 0 && raw.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && raw.seek(at);
            quint64 left = entry.size;
            uLong crc = ::crc32(0, nullptr, 0);
            while (ok && left > 0) {
                qint64 slot = 0;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || filled - drained < kSlots; });
                    if (stop) {
                        ok = false;
                        break;
                    }
                    slot = filled % kSlots;
                }
                QByteArray &block = blocks[size_t(slot)];
                if (block.size() != kStoredBlock)
                    block.resize(kStoredBlock);
                const qint64 n = raw.read(block.data(), qint64(qMin<quint64>(left, quint64(kStoredBlock))));
                if (n <= 0) {
                    ok = false;
                    break;
                }
                crc = ::crc32(crc, reinterpret_cast<const Bytef *>(block.constData()), uInt(n));
                sizes[size_t(slot)] = n;
                left -= quint64(n);
                {
                    std::lock_guard lock(mutex);
                    ++filled;
                }
                changed.notify_all();
            }
            std::lock_guard lock(mutex);
            readerOk = ok && quint32(crc) == entry.crc;
            readerDone = true;
            changed.notify_all();
        });
        bool ok = true;
        for (;;) {
            qint64 slot = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return filled > drained || readerDone; });
                if (filled == drained)
                    break;
                slot = drained % kSlots;
            }
            if (!sink(QByteArrayView(blocks[size_t(slot)].constData(), sizes[size_t(slot)]))) {
                ok = false;
                std::lock_guard lock(mutex);
                stop = true;
                changed.notify_all();
                break;
            }
            {
                std::lock_guard lock(mutex);
                ++drained;
            }
            changed.notify_all();
        }
        reader.join();
        return ok && readerOk;
    }

private:
    QuaZip m_zip;
    QFile m_raw; // the same file, for the bytes of stored entries
    QByteArray m_buffer;
    std::optional<Entry> m_manifest;
    std::optional<Entry> m_records;
    QHash<QString, Entry> m_files;
};

// Entries under one name: the first is read (the writer only repeats a name
// for the same file listed twice).

struct Counters {
    int addedPdfs = 0;
    int addedDocs = 0;
    int addedDeliveries = 0;
    int addedLetters = 0;
    int skipped = 0;
    int failed = 0;
    int copiedFiles = 0;
    int mismatchedFiles = 0; // restored although their hash differs from their record's
    qint64 bytesDone = 0;
};

enum class Restore { Written, AlreadyThere, Failed };

class Importer {
public:
    Importer(const QString &root, Backup &backup, ArchiveDatabase &db)
        : m_root(root)
        , m_backup(backup)
        , m_db(db)
    {
        m_copiers.setMaxThreadCount(kCopyThreads);
    }

    Counters counters;
    bool lettersReady = false;
    bool lettersTouched = false;
    QSet<qint64> insertedLetters;
    QSet<qint64> rewriteLetters; // existing letters whose meta.json is written again
    LetterPendingLinks pending;

    // Consecutive PDF records: their files are written as one batch (see flushPdfs()).
    void queuePdf(const OrderedJson &record)
    {
        const QString key = textOf(record, "relPath");
        const auto entry = m_backup.files().constFind(key);
        m_pdfBatchBytes += entry == m_backup.files().constEnd() ? 0 : qint64(entry->size);
        m_pdfBatch.append(record);
        if (m_pdfBatch.size() >= kBatchFiles || m_pdfBatchBytes >= kBatchBytes)
            flushPdfs();
    }

    // The queued PDFs: every file is written to its temporary name and checked,
    // then the whole batch is made durable in one sync, which runs while the next
    // batch is written; only after it are the files renamed into place and their
    // rows written to the index, in one transaction (completePdfs()). A run cut
    // short at any point leaves temporaries (removed by the next run) or files
    // without rows (added by the next run), never a partial file under its name
    // nor a row without its file.
    void flushPdfs()
    {
        if (m_pdfBatch.isEmpty())
            return;
        auto batch = std::make_unique<PdfBatch>();
        batch->records = std::exchange(m_pdfBatch, {});
        m_pdfBatchBytes = 0;
        // A name listed twice counts once, also across the batch whose sync is running.
        QSet<QString> names;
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
            counters.bytesDone += size;
            if (name.isEmpty() || ArchivePaths::hasPathSeparator(name) || !ArchivePaths::isSafeFileName(name)) {
                ++counters.failed;
                continue;
            }
            if (names.contains(name) || m_db.pdfExists(name)) {
                ++counters.skipped;
                continue;
            }
            names.insert(name);
            JalaliStamp stamp{intOf(record, "jy"), intOf(record, "jm"), intOf(record, "jd"),
                              optionalText(record, "timeHm"),
                              optionalText(record, "dateSource").value_or(QStringLiteral("fallback"))};
            const QString rel = QStringLiteral("pdf/%1/%2/%3").arg(stamp.folderYear(), stamp.folderMonth(), name);
            // The entry under the record's own path, or under this archive's path for it.
            QString key = optionalText(record, "relPath").value_or(rel);
            if (!m_backup.files().contains(key))
                key = rel;
            Copy job;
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
        batch->ready = copyAll(batch->jobs, partials);
        // The batch before is completed now that its sync has had this batch's copying to run alongside.
        completePdfs();
        if (!partials.isEmpty()) {
            QString *reason = &batch->reason;
            batch->synced = std::async(std::launch::async, [partials, reason] {
                return FileOperations::current()->syncFiles(partials, reason);
            });
        }
        m_syncing = std::move(batch);
    }

    // The batch whose sync is running: once the sync is through, its files are
    // renamed into place and its rows written. When the sync fails none of its
    // files is renamed and each counts as failed.
    void completePdfs()
    {
        if (!m_syncing)
            return;
        const std::unique_ptr<PdfBatch> batch = std::move(m_syncing);
        const QSet<qsizetype> placed = settle(batch->jobs, batch->ready, batch->ready.isEmpty() || batch->synced.get(),
                                              true);
        if (batch->rows.isEmpty())
            return;
        ArchiveSql::Transaction rows(m_db.require());
        for (const PdfRow &row : std::as_const(batch->rows)) {
            if (row.job >= 0 && !placed.contains(row.job))
                continue;
            try {
                const OrderedJson &record = batch->records[row.record];
                UpsertPdfOptions options;
                options.uid = optionalText(record, "uid");
                if (options.uid && pdfUidTaken(*options.uid, row.name))
                    options.uid.reset();
                options.addedAt = LocalTime::orNow(LocalTime::parse(textOf(record, "addedAt")));
                m_db.upsertPdf(row.name, row.size, row.rel,
                               optionalText(record, "source").value_or(QStringLiteral("import")), row.stamp, options);
                ++counters.addedPdfs;
            } catch (const std::exception &e) {
                if (endsTheImport(e))
                    throw;
                ++counters.failed;
            }
        }
        rows.commit();
    }

    // A new document's first meta.json, its parties' videos and its row go with the
    // next few documents' (see flushDocuments()); an existing one only gets the
    // videos of its parties not yet recorded.
    void queueDocument(const OrderedJson &record)
    {
        const auto docIdValue = record.find("docId");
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
        if (m_documentKeys.contains(numberKey) || (uid && m_documentKeys.contains(uidKey))
            || (metaPath && m_documentKeys.contains(metaKey)))
            flushDocuments();
        m_documentKeys.insert(numberKey);
        if (m_db.documentExists(docId)) {
            ++counters.skipped;
            // A run cut short after the document's row leaves parties without
            // their videos; they are completed now.
            const qint64 existing = existingDocumentId(docId);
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
        if (options.uid)
            m_documentKeys.insert(QStringLiteral("uid/") + *options.uid);
        if (metaPath)
            m_documentKeys.insert(metaKey);
        for (qsizetype i = 0; i < people.size(); ++i)
            queueVideo(people[i], relDir, 0, i, queued);
        queueDocumentBatch(std::move(queued));
    }

    // The queued documents: their videos are written to temporaries and checked,
    // each new document's first meta.json is written beside them, all of them are
    // made durable by one sync and renamed into place; then the new rows go in and
    // the parties whose videos arrived are marked recorded, in one transaction; then
    // the documents' meta.json files are written again from their rows, made durable
    // together. When the sync fails nothing of the batch is renamed: a new document
    // is not added and counts once as failed, an existing one's video counts as
    // failed and its party stays unrecorded (the next run completes both). A run cut
    // short at any point leaves temporaries or files without rows, never a row
    // without its meta.json.
    void flushDocuments()
    {
        if (m_documents.empty())
            return;
        std::vector<QueuedDocument> documents = std::exchange(m_documents, {});
        QList<Copy> jobs = std::exchange(m_videoJobs, {});
        m_documentKeys.clear();
        m_videoBytes = 0;
        QStringList partials;
        const QList<qsizetype> copiedJobs = copyAll(jobs, partials);
        const QSet<qsizetype> ready(copiedJobs.cbegin(), copiedJobs.cend());
        for (QueuedDocument &document : documents) {
            if (document.metaPath.isEmpty())
                continue;
            makeFolder(QFileInfo(document.metaPath).absolutePath());
            auto meta = std::make_unique<AtomicWriter>(document.metaPath);
            if (meta->open() && meta->write(document.metaBytes) && meta->closeForSync()) {
                partials << meta->temporaryPath();
                document.meta = std::move(meta);
            } else {
                // As a document whose meta.json cannot be written: it is not added.
                document.failed = true;
                ++counters.failed;
            }
        }
        const bool durable = synced(partials);
        const QSet<qsizetype> placed = settle(jobs, copiedJobs, durable, false);
        for (QueuedDocument &document : documents) {
            if (document.failed)
                continue;
            int unsynced = 0;
            for (const QueuedVideo &video : std::as_const(document.videos))
                unsynced += ready.contains(video.job) ? 1 : 0;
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
                        document.id = m_db.insertDocument(document.docId, document.docType, document.parties,
                                                          document.source, document.options);
                    markRecorded(document, placed);
                    row.commit();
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
        m_db.writeDocumentMetas(ids);
    }

    // A new delivery's files and meta.json go with the next few records' (see
    // flushRecords()); an existing one only gets its meta.json checked.
    void queueDelivery(const OrderedJson &record)
    {
        const QString uid = textOf(record, "uid");
        const int y = intOf(record, "jy"), m = intOf(record, "jm"), d = intOf(record, "jd");
        if (!ArchivePaths::isSafeUid(uid) || !JalaliStamp::isValid(y, m, d)) {
            ++counters.failed;
            return;
        }
        // A uid listed twice: the first one's row goes in before the second is looked up.
        if (m_recordUids.contains(QStringLiteral("delivery/") + uid))
            flushRecords();
        if (const std::optional<DeliveryRecord> existing = m_db.getDeliveryByUid(uid)) {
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
        args.fingerprintFile = queueDeliveryFile(record.value("fingerprintFile", OrderedJson()), args.relDir, true,
                                                 args.fingerprintSha256, queued, &queued.fingerprintJob);
        args.pdfFile = queueDeliveryFile(record.value("pdfFile", OrderedJson()), args.relDir, false, args.pdfSha256,
                                         queued, &queued.pdfJob);
        const QDateTime now = Clock::currentLocal();
        args.createdAt = LocalTime::parse(textOf(record, "createdAt")).value_or(now);
        args.updatedAt = LocalTime::parse(textOf(record, "updatedAt")).value_or(now);
        args.docNumber = textOf(record, "docNumber");
        args.fullName = textOf(record, "fullName");
        if (const auto metaPath = ArchivePaths::absoluteInside(m_root, args.relDir + QStringLiteral("/meta.json")))
            queued.metaPath = *metaPath;
        m_recordUids.insert(QStringLiteral("delivery/") + uid);
        queueRecord(std::move(queued));
    }

    // A new letter's attachments and meta.json go with the next few records' (see
    // flushRecords()).
    void queueLetter(const OrderedJson &record)
    {
        const QString uid = textOf(record, "uid");
        if (!lettersReady || !ArchivePaths::isSafeUid(uid)) {
            ++counters.failed;
            return;
        }
        // Whatever the outcome, the letters' side files are brought up to date at
        // the end, so a run cut short before that step is completed by the next.
        lettersTouched = true;
        if (m_recordUids.contains(QStringLiteral("letter/") + uid))
            flushRecords();
        if (LetterStore::existsUid(m_root, uid)) {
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
        queued.relDir = ArchivePaths::letterRelDir(JalaliStamp::fromDateTime(created, StampSource::database()), uid);
        const QString sourceDir = textOf(record, "relDir");
        if (record.contains("attachments") && record.at("attachments").is_array()) {
            for (const OrderedJson &attachment : record.at("attachments")) {
                if (!attachment.is_object())
                    continue;
                const QString name = textOf(attachment, "fileName");
                if (!ArchivePaths::isLetterAttachmentName(name))
                    continue;
                Copy job;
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
        if (!QFileInfo::exists(metaPath))
            queued.metaPath = metaPath;
        m_recordUids.insert(QStringLiteral("letter/") + uid);
        queueRecord(std::move(queued));
    }

    // The queued deliveries and letters: their files are written to temporaries and
    // checked, then each record's meta.json is written (a delivery's names only the
    // files that arrived whole), then all of them are made durable by one sync and
    // renamed into place, files first; then the rows go in, in one transaction.
    // When the sync fails nothing of the batch is renamed and each of its records
    // counts as failed (the next run adds it). A run cut short at any point leaves
    // temporaries or files without rows, which the next run completes.
    void flushRecords()
    {
        if (m_records.empty())
            return;
        std::vector<QueuedRecord> records = std::exchange(m_records, {});
        QList<Copy> jobs = std::exchange(m_recordJobs, {});
        m_recordUids.clear();
        m_recordBytes = 0;
        QStringList partials;
        const QList<qsizetype> ready = copyAll(jobs, partials);
        for (QueuedRecord &queued : records) {
            if (!queued.letter) {
                SaveDeliveryArgs &args = queued.args;
                if (queued.fingerprintJob >= 0 && !jobs[queued.fingerprintJob].ok)
                    args.fingerprintFile.reset();
                if (queued.pdfJob >= 0 && !jobs[queued.pdfJob].ok)
                    args.pdfFile.reset();
                // A file whose bytes are not those its record vouches for comes in
                // with the hash of its bytes, and is told.
                for (const auto &[job, sha] : {std::pair{queued.fingerprintJob, &args.fingerprintSha256},
                                               std::pair{queued.pdfJob, &args.pdfSha256}}) {
                    if (job < 0 || !jobs[job].ok || !jobs[job].mismatch)
                        continue;
                    qWarning().noquote() << "import: delivery" << args.uid << "file"
                                         << QFileInfo(jobs[job].destination).fileName()
                                         << "does not match the hash its record names; imported with its own";
                    *sha = jobs[job].mismatch;
                    ++counters.mismatchedFiles;
                }
                if (!args.fingerprintFile)
                    args.fingerprintSha256.reset();
                if (!args.pdfFile)
                    args.pdfSha256.reset();
            }
            if (queued.metaPath.isEmpty())
                continue;
            makeFolder(QFileInfo(queued.metaPath).absolutePath());
            auto meta = std::make_unique<AtomicWriter>(queued.metaPath);
            if (meta->open() && meta->write(ArchiveJson::toBytes(metaOf(queued))) && meta->closeForSync()) {
                partials << meta->temporaryPath();
                queued.meta = std::move(meta);
            } else {
                // As a record whose meta.json cannot be written: it is not added.
                queued.failed = true;
                ++counters.failed;
            }
        }
        const bool durable = synced(partials);
        const QSet<qsizetype> placed = settle(jobs, ready, durable, false);
        for (QueuedRecord &queued : records) {
            if (queued.failed)
                continue;
            bool inSync = bool(queued.meta);
            bool whole = true;
            for (const qsizetype job : std::as_const(queued.jobs)) {
                if (ready.contains(job)) {
                    inSync = true;
                    whole = whole && placed.contains(job);
                }
            }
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
            queued.meta.reset();
        }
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
                args.metaInPlace = !queued.metaPath.isEmpty();
                m_db.saveDelivery(args);
                ++counters.addedDeliveries;
            } catch (const std::exception &e) {
                if (endsTheImport(e))
                    throw;
                ++counters.failed;
            }
        }
        rows.commit();
    }

private:
    // One entry to be restored under "<destination>.tmp".
    struct Copy {
        const Entry *entry = nullptr;
        QString partial;
        QString destination;
        std::optional<QString> sha256;
        qint64 dataAt = 0; // a stored entry's bytes in the backup; 0: read through QuaZip
        bool countBytes = false;
        bool ok = false; // written whole and checked
        // A file whose bytes differ from `sha256` is still restored (a delivery's
        // files: the record keeps them), with its own hash in `mismatch`.
        bool keepOnMismatch = false;
        std::optional<QString> mismatch;
    };

    struct QueuedVideo {
        qsizetype job = -1; // in m_videoJobs, or -1 when the file was already in place
        qint64 personId = 0; // an existing document's party
        qsizetype party = -1; // a new document's party: its position
        QString rel;
    };

    // A document waiting for its batch (flushDocuments()).
    struct QueuedDocument {
        qint64 id = 0; // its row: an existing document's now, a new one's once it is in
        bool added = false; // new: its row goes in with the batch
        QList<QueuedVideo> videos;
        // A new document's row.
        QString docId;
        std::optional<QString> docType;
        QString source;
        QList<NewParty> parties;
        InsertDocumentOptions options;
        QString metaPath; // empty: this run writes no meta.json ahead of its row
        QByteArray metaBytes;
        std::unique_ptr<AtomicWriter> meta; // written, waiting for the batch's sync
        bool failed = false;
    };

    // A PDF record of a batch whose file is in place or on its way.
    struct PdfRow {
        qsizetype record = 0; // in the batch's records
        QString name;
        QString rel;
        qint64 size = 0;
        JalaliStamp stamp;
        qsizetype job = -1; // in the batch's jobs, or -1 when the file was already in place
    };

    struct PdfBatch {
        QList<OrderedJson> records;
        QList<PdfRow> rows;
        QList<Copy> jobs;
        QList<qsizetype> ready; // jobs copied whole, waiting for the sync
        std::future<bool> synced;
        QString reason;
    };

    // A new delivery or letter waiting for its batch (flushRecords()).
    struct QueuedRecord {
        bool letter = false;
        OrderedJson record; // letters: the backup's record
        QString relDir; // letters: the folder in this archive
        SaveDeliveryArgs args; // deliveries: the row
        qsizetype fingerprintJob = -1; // deliveries: in m_recordJobs, -1 when none is written
        qsizetype pdfJob = -1;
        QList<qsizetype> jobs; // every file of the record written in this batch
        QString metaPath; // empty: this run writes no meta.json for it
        std::unique_ptr<AtomicWriter> meta; // written, waiting for the batch's sync
        bool failed = false;
    };

    // Checks the destination, removes a temporary left by a run cut short and makes
    // the folder. Written: `out` is ready for copy(). Failed: the entry is missing
    // from the backup or the destination is refused.
    Restore prepare(const QString &key, const QString &relDestination, const std::optional<QString> &sha256, Copy *out)
    {
        const auto destination = ArchivePaths::absoluteInside(m_root, relDestination);
        if (!destination || !ArchiveBackup::isSafeEntryPath(relDestination))
            return Restore::Failed;
        // Listed twice within the batches not yet in place: written once.
        if (m_queued.contains(*destination))
            return Restore::AlreadyThere;
        // A temporary left by a run cut short never stays beside its file.
        const QString partial = *destination + QStringLiteral(".tmp");
        QFile::remove(partial);
        if (QFileInfo::exists(*destination))
            return Restore::AlreadyThere;
        const auto entry = m_backup.files().constFind(key);
        if (entry == m_backup.files().constEnd())
            return Restore::Failed;
        makeFolder(QFileInfo(*destination).absolutePath());
        *out = Copy();
        out->entry = &*entry;
        out->partial = partial;
        out->destination = *destination;
        out->sha256 = sha256;
        out->dataAt = m_backup.storedDataAt(*entry);
        m_queued.insert(*destination);
        return Restore::Written;
    }

    // The entry to its temporary, read whole with its CRC checked (and its
    // SHA-256 where the record carries one); its sync is the batch's. With `raw`
    // (the backup opened by this thread) it touches nothing else of the importer
    // and runs on any thread; without, it reads through this thread's backup.
    void copy(Copy &job, QFile *raw)
    {
        const std::shared_ptr<FileOperations> ops = FileOperations::current();
        QFile file(job.partial);
        QString reason;
        if (!ops->open(file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, {}, &reason)) {
            if (ArchiveError::isDiskFull(reason))
                m_diskFull = true;
            return;
        }
        const bool checkSha = job.sha256 && !job.sha256->isEmpty();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 written = 0;
        qint64 hinted = 0;
        const auto sink = [&](QByteArrayView chunk) {
            if (checkSha)
                hash.addData(chunk);
            if (!ops->write(file, chunk, &reason)) {
                if (ArchiveError::isDiskFull(reason))
                    m_diskFull = true;
                return false;
            }
            written += chunk.size();
            // A large file goes to the disk as it is written, so the flush or
            // sync at the end has little left to wait for.
            if (written - hinted >= kWritebackStretch) {
                FileSync::startWriteback(file, hinted, written - hinted);
                hinted = written;
            }
            return true;
        };
        QByteArray buffer;
        bool ok = raw && job.dataAt > 0 ? Backup::readStored(*raw, *job.entry, job.dataAt, buffer, sink)
                                        : m_backup.stream(*job.entry, sink);
        file.close();
        const QString found = checkSha ? QString::fromLatin1(hash.result().toHex()) : QString();
        job.ok = ok && (!checkSha || found == job.sha256->toLower() || job.keepOnMismatch);
        if (job.ok && checkSha && found != job.sha256->toLower())
            job.mismatch = found;
    }

    // The jobs copied side by side: stored entries on a few threads, each with its
    // own handle on the backup (writing a batch of files is mostly the copy into
    // the system's cache, which scales with cores); the others on this thread.
    // Answers the indices of the jobs copied and adds their temporary files to
    // `partials`; a failed one is handled by copied().
    QList<qsizetype> copyAll(QList<Copy> &jobs, QStringList &partials)
    {
        QList<Copy *> parallel;
        for (Copy &job : jobs) {
            if (job.dataAt > 0)
                parallel.append(&job);
            else
                copy(job, nullptr);
        }
        const QString backupPath = m_backup.path();
        QtConcurrent::blockingMap(&m_copiers, parallel, [this, &backupPath](Copy *job) {
            QFile raw(backupPath);
            if (raw.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                copy(*job, &raw);
        });
        if (m_diskFull) {
            for (const Copy &job : std::as_const(jobs)) {
                QFile::remove(job.partial);
                m_queued.remove(job.destination);
            }
            throw ArchiveError(ArchiveError::Kind::File, ArchiveError::DiskFullText);
        }
        QList<qsizetype> ready;
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            if (copied(jobs[i])) {
                ready.append(i);
                partials << jobs[i].partial;
            }
        }
        return ready;
    }

    // After copy(): a failed job leaves nothing and counts in `failed`.
    bool copied(const Copy &job)
    {
        if (job.ok)
            return true;
        QFile::remove(job.partial);
        ++counters.failed;
        return false;
    }

    // A copied file (on the disk already) renamed into place.
    bool putInPlace(const Copy &job)
    {
        QString reason;
        if (QFileInfo::exists(job.destination)
            || !FileOperations::current()->rename(job.partial, job.destination, &reason)) {
            QFile::remove(job.partial);
            ++counters.failed;
            return false;
        }
        ++counters.copiedFiles;
        if (job.countBytes)
            counters.bytesDone += qint64(job.entry->size);
        return true;
    }

    // The sync of a batch's written files; true when there is nothing to sync.
    static bool synced(const QStringList &partials)
    {
        QString reason;
        return partials.isEmpty() || FileOperations::current()->syncFiles(partials, &reason);
    }

    // The end of a batch: once its sync went through, each file copied whole is
    // renamed into place (the answer); when the sync failed, none is and the
    // temporaries go (each counted as failed when `countUnsynced`).
    QSet<qsizetype> settle(const QList<Copy> &jobs, const QList<qsizetype> &ready, bool durable, bool countUnsynced)
    {
        QSet<qsizetype> placed;
        for (const qsizetype i : ready) {
            if (!durable) {
                QFile::remove(jobs[i].partial);
                if (countUnsynced)
                    ++counters.failed;
            } else if (putInPlace(jobs[i])) {
                placed.insert(i);
            }
        }
        for (const Copy &job : jobs)
            m_queued.remove(job.destination);
        return placed;
    }

    void makeFolder(const QString &folder)
    {
        if (!m_folders.contains(folder)) {
            QDir().mkpath(folder);
            m_folders.insert(folder);
        }
    }

    qsizetype queueRecordFile(Copy job)
    {
        job.countBytes = true;
        m_recordBytes += qint64(job.entry->size);
        m_recordJobs.append(job);
        return m_recordJobs.size() - 1;
    }

    void queueRecord(QueuedRecord queued)
    {
        m_records.push_back(std::move(queued));
        if (int(m_records.size()) >= kRecordsPerBatch || m_recordJobs.size() >= kBatchFiles
            || m_recordBytes >= kBatchBytes)
            flushRecords();
    }

    // A delivery file of the backup's record (any value) for the delivery's folder:
    // its path there when it is in place or queued, none otherwise.
    std::optional<QString> queueDeliveryFile(const OrderedJson &path, const QString &folder, bool fingerprint,
                                             const std::optional<QString> &sha256, QueuedRecord &queued, qsizetype *job)
    {
        if (!path.is_string())
            return std::nullopt;
        const QString key = ArchiveJson::toQString(path);
        if (key.isEmpty())
            return std::nullopt;
        const QString name = key.section(QLatin1Char('/'), -1);
        if (!ArchiveReconcile::isAllowedDeliveryFile(name, fingerprint))
            return std::nullopt;
        const QString rel = ArchivePaths::videoRelPath(folder, name);
        Copy copy;
        const Restore prepared = prepare(key, rel, sha256, &copy);
        if (prepared == Restore::Failed)
            return std::nullopt;
        copy.keepOnMismatch = true;
        if (prepared == Restore::Written) {
            *job = queueRecordFile(copy);
            queued.jobs.append(*job);
        }
        return rel;
    }

    // The meta.json a queued record's row will have.
    static OrderedJson metaOf(const QueuedRecord &queued)
    {
        if (queued.letter) {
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
        provisional.createdAt = *args.createdAt;
        provisional.updatedAt = *args.updatedAt;
        return provisional.toMetaJson();
    }

    // A letter whose files are in place: its row. Refused by the letters register,
    // its files written by this run go again.
    void insertLetter(const QueuedRecord &queued, const QList<Copy> &jobs, const QSet<qsizetype> &placed)
    {
        const QString uid = textOf(queued.record, "uid");
        try {
            const qint64 id = LetterStore::insertFromJson(m_root, queued.relDir, queued.record);
            insertedLetters.insert(id);
            noteOutgoingNumber(queued.record);
            LetterStore::collectLinks(queued.record, uid, pending);
            ++counters.addedLetters;
        } catch (const std::exception &e) {
            if (endsTheImport(e))
                throw;
            for (const qsizetype job : queued.jobs)
                if (placed.contains(job))
                    QFile::remove(jobs[job].destination);
            if (!queued.metaPath.isEmpty())
                QFile::remove(queued.metaPath);
            QDir().rmdir(ArchivePaths::absolute(m_root, queued.relDir));
            ++counters.failed;
        }
    }

    // An existing delivery's meta.json is written again from its row when it is
    // missing or differs: a run cut short between the row and its file leaves
    // that to this one.
    void completeDeliveryMeta(const DeliveryRecord &existing)
    {
        if (const auto path = ArchivePaths::absoluteInside(m_root, existing.relDir + QStringLiteral("/meta.json"))) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly)) {
                const std::optional<OrderedJson> meta = ArchiveJson::parse(file.readAll());
                if (meta && *meta == existing.toMetaJson())
                    return;
            }
        }
        m_db.writeDeliveryMeta(existing.id);
    }

    // A temporary meta.json beside an existing letter is a rewrite cut short: it
    // goes, and the letter's meta.json is written again at the finishing step.
    void completeLetterMeta(const QString &uid)
    {
        QSqlQuery found = ArchiveSql::run(
            LetterStore::open(m_root), QStringLiteral("SELECT id, rel_dir FROM letters WHERE uid = ? LIMIT 1"), {uid});
        if (!found.next())
            return;
        const std::optional<QString> folder = LetterStore::letterFolder(m_root, found.value(1).toString(), uid);
        if (!folder)
            return;
        const QString stale = QDir(*folder).filePath(QStringLiteral("meta.json.tmp"));
        if (QFileInfo(stale).isFile() && QFile::remove(stale))
            rewriteLetters.insert(found.value(0).toLongLong());
    }

    // An imported outgoing number counts as used, as a saved one does: the
    // counter (and counters.json) move past it. The counter only grows, so a
    // second import of the same letter changes nothing.
    void noteOutgoingNumber(const OrderedJson &record)
    {
        if (textOf(record, "letterKind") == LetterKind::Out && record.contains("numberYear")
            && record.at("numberYear").is_number_integer() && record.contains("numberSeq")
            && record.at("numberSeq").is_number_integer())
            LetterNumbering::bumpCounter(LetterStore::open(m_root), record.at("numberYear").get<int>(),
                                         record.at("numberSeq").get<qint64>());
    }

    // A row of another PDF with this uid is never replaced: the import takes a new uid.
    bool pdfUidTaken(const QString &uid, const QString &fileName)
    {
        return ArchiveSql::scalar(m_db.require(),
                                  QStringLiteral("SELECT COUNT(*) FROM pdfs WHERE uid = ? AND file_name <> ?"),
                                  {uid, fileName})
            > 0;
    }

    bool documentUidTaken(const QString &uid)
    {
        return ArchiveSql::scalar(m_db.require(), QStringLiteral("SELECT COUNT(*) FROM documents WHERE uid = ?"), {uid})
            > 0;
    }

    qint64 existingDocumentId(const QString &docId)
    {
        return ArchiveSql::scalar(m_db.require(), QStringLiteral("SELECT id FROM documents WHERE doc_id = ? LIMIT 1"),
                                  {docId});
    }

    // The videos of the parties of existing document `id` not yet recorded, to be
    // written at flushDocuments().
    void queueVideos(qint64 id, const QList<OrderedJson> &people)
    {
        QueuedDocument queued;
        queued.id = id;
        const QString folder = m_db.resolveDocumentDir(id);
        if (const std::optional<DocumentRecord> doc = m_db.getDocumentById(id)) {
            for (qsizetype i = 0; i < people.size() && i < doc->people.size(); ++i)
                if (!doc->people[i].recorded)
                    queueVideo(people[i], folder, doc->people[i].id, -1, queued);
        }
        queueDocumentBatch(std::move(queued));
    }

    // The video of the backup's party `person` for the document's `folder`, when
    // the record names one that is in place or can be restored.
    void queueVideo(const OrderedJson &person, const QString &folder, qint64 personId, qsizetype party,
                    QueuedDocument &queued)
    {
        const auto video = optionalText(person, "videoFileName");
        if (!video)
            return;
        const QString name = video->section(QLatin1Char('/'), -1);
        if (ArchivePaths::hasPathSeparator(name) || !ArchivePaths::isSafeFileName(name))
            return;
        const QString rel = folder + QLatin1Char('/') + name;
        Copy job;
        const Restore prepared = prepare(*video, rel, std::nullopt, &job);
        if (prepared == Restore::Failed)
            return;
        QueuedVideo queuedVideo{-1, personId, party, rel};
        if (prepared == Restore::Written) {
            job.countBytes = true;
            queuedVideo.job = m_videoJobs.size();
            m_videoJobs.append(job);
            m_videoBytes += qint64(job.entry->size);
        }
        queued.videos.append(queuedVideo);
    }

    void queueDocumentBatch(QueuedDocument queued)
    {
        m_documents.push_back(std::move(queued));
        if (int(m_documents.size()) >= kDocumentsPerBatch || m_videoJobs.size() >= kBatchFiles
            || m_videoBytes >= kVideoBatchBytes)
            flushDocuments();
    }

    // The parties of a document whose videos are in place (or were already) marked
    // recorded; its meta.json is written afterwards for the whole batch.
    void markRecorded(const QueuedDocument &document, const QSet<qsizetype> &placed)
    {
        std::optional<DocumentRecord> row;
        for (const QueuedVideo &video : document.videos) {
            if (video.job >= 0 && !placed.contains(video.job))
                continue;
            qint64 personId = video.personId;
            if (video.party >= 0) {
                if (!row)
                    row = m_db.getDocumentById(document.id);
                if (!row || video.party >= row->people.size())
                    continue;
                personId = row->people[video.party].id;
            }
            m_db.updatePersonRecorded(personId, video.rel, false);
        }
    }

    QString m_root;
    Backup &m_backup;
    ArchiveDatabase &m_db;
    QSet<QString> m_folders; // folders made (or found) by this run
    QThreadPool m_copiers;
    QList<OrderedJson> m_pdfBatch;
    qint64 m_pdfBatchBytes = 0;
    std::unique_ptr<PdfBatch> m_syncing; // written, its sync running
    std::vector<QueuedDocument> m_documents; // waiting for their batch
    QSet<QString> m_documentKeys; // "number/<docId>", "uid/<uid>", "meta/<path>" of m_documents
    QList<Copy> m_videoJobs;
    qint64 m_videoBytes = 0;
    std::vector<QueuedRecord> m_records; // deliveries and letters waiting for their batch
    QList<Copy> m_recordJobs;
    QSet<QString> m_recordUids; // "delivery/<uid>", "letter/<uid>" of m_records
    qint64 m_recordBytes = 0;
    QSet<QString> m_queued; // destinations with a file on its way
    std::atomic<bool> m_diskFull{false}; // a copy found the disk full
};

} // namespace

QString invalidBackupMessage() { return QStringLiteral("فایل پشتیبان معتبر نیست"); }

QString oldBackupMessage()
{
    return QStringLiteral("این فایل پشتیبان با نسخه قدیمی برنامه ساخته شده و تاریخ اسناد آن نادرست است. "
                          "لطفاً از همان سیستم با نسخه جدید دوباره پشتیبان بگیرید.");
}

OrderedJson run(const OrderedJson &params, TaskReporter &reporter)
{
    const QString root = required(params, "archivePath");
    const QString backupPath = required(params, "backupPath");
    reporter.send({QStringLiteral("باز کردن فایل پشتیبان"), QString(), 0, 0, 0, 0}, true);

    Backup backup(backupPath);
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
    ArchiveDatabase &db = ArchiveTaskWorker::openDb(root);
    qint64 bytesTotal = manifest.contains("totalBytes") && manifest.at("totalBytes").is_number_integer()
        ? manifest.at("totalBytes").get<qint64>()
        : 0;
    if (bytesTotal == 0)
        for (const Entry &entry : backup.files())
            bytesTotal += qint64(entry.size);

    Importer importer(root, backup, db);
    importer.lettersReady = LetterStore::isReady(root);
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
               const QString kind = textOf(*record, "kind");
               // Consecutive PDFs go in batches; any other record first completes the batch before it.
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
                       importer.queuePdf(*record);
                   else if (kind == QLatin1String("document"))
                       importer.queueDocument(*record);
                   else if (kind == QLatin1String("delivery"))
                       importer.queueDelivery(*record);
                   else if (kind == QLatin1String("letter"))
                       importer.queueLetter(*record);
                   else if (kind == QLatin1String("letter_contact") && importer.lettersReady) {
                       LetterStore::importContact(root, record->value("name", OrderedJson()));
                       importer.lettersTouched = true;
                   } else if (kind == QLatin1String("letterhead") && importer.lettersReady) {
                       LetterStore::importLetterheadIfEmpty(root, *record);
                       importer.lettersTouched = true;
                   }
               } catch (const std::exception &e) {
                   if (endsTheImport(e))
                       throw;
                   ++importer.counters.failed;
               }
               QString detail = textOf(*record, "fileName");
               if (detail.isEmpty())
                   detail = textOf(*record, "docId");
               if (detail.isEmpty())
                   detail = textOf(*record, "number");
               reporter.send({QStringLiteral("وارد کردن اطلاعات"), detail, line, lineCount, importer.counters.bytesDone,
                              bytesTotal});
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
        LetterStore::finishRestore(root, importer.pending, importer.insertedLetters + importer.rewriteLetters);
    }
    db.close();

    const Counters &c = importer.counters;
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

} // namespace velunor::ArchiveImport
