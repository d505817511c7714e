#pragma once

// The import task's parts, shared by its files: reading the backup
// (archive_import_reader.cpp), restoring files in batches (archive_import_files.cpp),
// PDFs and documents (archive_import_documents.cpp), deliveries and letters
// (archive_import_records.cpp); the task itself is in archive_import.cpp.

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
#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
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
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/unzip.h>
#include <thread>
#include <utility>
#include <zlib.h>

#include "core_archive/archive_import.h"

namespace velunor::ArchiveImport {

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

inline QString required(const OrderedJson &params, const char *key)
{
    const auto it = params.find(key);
    if (it == params.end() || !it->is_string())
        throw TaskRefusal(QStringLiteral("پارامتر %1 نامعتبر است").arg(QString::fromLatin1(key)));
    return ArchiveJson::toQString(*it);
}

inline QString textOf(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? ArchiveJson::toQString(*it) : QString();
}

inline int intOf(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : 0;
}

inline std::optional<QString> optionalText(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return ArchiveJson::toQString(*it);
}

// A failure no later record escapes (the index cannot be written, the disk is
// full) ends the import with its own words instead of failing record after record.
inline bool endsTheImport(const std::exception &e)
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
    explicit Backup(const QString &path);

    std::optional<Entry> manifest() const { return m_manifest; }
    std::optional<Entry> records() const { return m_records; }
    const QHash<QString, Entry> &files() const { return m_files; }

    // The whole entry, read and checked against its CRC; none when it is damaged
    // or holds more than `limit` bytes.
    std::optional<QByteArray> readWhole(const Entry &entry, qint64 limit);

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
    bool readLines(const Entry &entry, LineBounds bounds, const std::function<void(const QString &)> &onLine);

    // Streams the entry to `sink`; false when it cannot be read whole and checked.
    bool stream(const Entry &entry, const std::function<bool(QByteArrayView)> &sink);

    // Where a stored entry's bytes start in the file, once its local header has
    // been checked against the directory; 0 for any other entry (read through QuaZip).
    qint64 storedDataAt(const Entry &entry);

    QString path() const { return m_zip.getZipName(); }

    // A stored entry's bytes read straight from `raw` (the backup, opened by the
    // caller) in large blocks, its CRC checked. Any thread, each with its own `raw`.
    static bool readStored(QFile &raw, const Entry &entry, qint64 at, QByteArray &buffer,
                           const std::function<bool(QByteArrayView)> &sink);

    // A large stored entry: a helper thread reads its bytes and their CRC a few
    // blocks ahead while the caller's sink writes them (the two copies and the
    // CRC would otherwise take turns on one core).
    static bool readStoredAhead(const QString &path, const Entry &entry, qint64 at,
                                const std::function<bool(QByteArrayView)> &sink);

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
    Importer(const QString &root, Backup &backup, ArchiveDatabase &db);

    Counters counters;
    bool lettersReady = false;
    bool lettersTouched = false;
    QSet<qint64> insertedLetters;
    QSet<qint64> rewriteLetters; // existing letters whose meta.json is written again
    LetterPendingLinks pending;

    // Consecutive PDF records: their files are written as one batch (see flushPdfs()).
    void queuePdf(const OrderedJson &record);

    // The queued PDFs: every file is written to its temporary name and checked,
    // then the whole batch is made durable in one sync, which runs while the next
    // batch is written; only after it are the files renamed into place and their
    // rows written to the index, in one transaction (completePdfs()). A run cut
    // short at any point leaves temporaries (removed by the next run) or files
    // without rows (added by the next run), never a partial file under its name
    // nor a row without its file.
    void flushPdfs();

    // The batch whose sync is running: once the sync is through, its files are
    // renamed into place and its rows written. When the sync fails none of its
    // files is renamed and each counts as failed.
    void completePdfs();

    // A new document's first meta.json, its parties' videos and its row go with the
    // next few documents' (see flushDocuments()); an existing one only gets the
    // videos of its parties not yet recorded.
    void queueDocument(const OrderedJson &record);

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
    void flushDocuments();

    // A new delivery's files and meta.json go with the next few records' (see
    // flushRecords()); an existing one only gets its meta.json checked.
    void queueDelivery(const OrderedJson &record);

    // A new letter's attachments and meta.json go with the next few records' (see
    // flushRecords()).
    void queueLetter(const OrderedJson &record);

    // The queued deliveries and letters: their files are written to temporaries and
    // checked, then each record's meta.json is written (a delivery's names only the
    // files that arrived whole), then all of them are made durable by one sync and
    // renamed into place, files first; then the rows go in, in one transaction.
    // When the sync fails nothing of the batch is renamed and each of its records
    // counts as failed (the next run adds it). A run cut short at any point leaves
    // temporaries or files without rows, which the next run completes.
    void flushRecords();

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

    // A delivery names only the files that arrived whole. A file whose bytes are
    // not those its record vouches for comes in with the hash of its bytes, and is told.
    void keepArrivedFiles(QueuedRecord &queued, const QList<Copy> &jobs);

    // The record's meta.json under its temporary name, waiting for the batch's sync.
    void writeRecordMeta(QueuedRecord &queued, QStringList &partials);

    // After the batch's sync: the record's meta.json goes in place when the record
    // and its files are whole and durable; otherwise the record waits for the next run.
    void commitRecordMeta(QueuedRecord &queued, const QList<qsizetype> &ready, const QSet<qsizetype> &placed,
                          bool durable);

    // The rows of the batch's records that came whole, in one transaction.
    void insertRecords(const std::vector<QueuedRecord> &records, const QList<Copy> &jobs,
                       const QSet<qsizetype> &placed);

    // Checks the destination, removes a temporary left by a run cut short and makes
    // the folder. Written: `out` is ready for copy(). Failed: the entry is missing
    // from the backup or the destination is refused.
    Restore prepare(const QString &key, const QString &relDestination, const std::optional<QString> &sha256, Copy *out);

    // The entry to its temporary, read whole with its CRC checked (and its
    // SHA-256 where the record carries one); its sync is the batch's. With `raw`
    // (the backup opened by this thread) it touches nothing else of the importer
    // and runs on any thread; without, it reads through this thread's backup.
    void copy(Copy &job, QFile *raw);

    // The jobs copied side by side: stored entries on a few threads, each with its
    // own handle on the backup (writing a batch of files is mostly the copy into
    // the system's cache, which scales with cores); the others on this thread.
    // Answers the indices of the jobs copied and adds their temporary files to
    // `partials`; a failed one is handled by copied().
    QList<qsizetype> copyAll(QList<Copy> &jobs, QStringList &partials);

    // After copy(): a failed job leaves nothing and counts in `failed`.
    bool copied(const Copy &job);

    // A copied file (on the disk already) renamed into place.
    bool putInPlace(const Copy &job);

    // The sync of a batch's written files; true when there is nothing to sync.
    static bool synced(const QStringList &partials);

    // The end of a batch: once its sync went through, each file copied whole is
    // renamed into place (the answer); when the sync failed, none is and the
    // temporaries go (each counted as failed when `countUnsynced`).
    QSet<qsizetype> settle(const QList<Copy> &jobs, const QList<qsizetype> &ready, bool durable, bool countUnsynced);

    void makeFolder(const QString &folder);

    qsizetype queueRecordFile(Copy job);

    void queueRecord(QueuedRecord queued);

    // A delivery file of the backup's record (any value) for the delivery's folder:
    // its path there when it is in place or queued, none otherwise.
    std::optional<QString> queueDeliveryFile(const OrderedJson &path, const QString &folder, bool fingerprint,
                                             const std::optional<QString> &sha256, QueuedRecord &queued,
                                             qsizetype *job);

    // The meta.json a queued record's row will have.
    static OrderedJson metaOf(const QueuedRecord &queued);

    // A letter whose files are in place: its row. Refused by the letters register,
    // its files written by this run go again.
    void insertLetter(const QueuedRecord &queued, const QList<Copy> &jobs, const QSet<qsizetype> &placed);

    // An existing delivery's meta.json is written again from its row when it is
    // missing or differs: a run cut short between the row and its file leaves
    // that to this one.
    void completeDeliveryMeta(const DeliveryRecord &existing);

    // A temporary meta.json beside an existing letter is a rewrite cut short: it
    // goes, and the letter's meta.json is written again at the finishing step.
    void completeLetterMeta(const QString &uid);

    // An imported outgoing number counts as used, as a saved one does: the
    // counter (and counters.json) move past it. The counter only grows, so a
    // second import of the same letter changes nothing.
    void noteOutgoingNumber(const OrderedJson &record);

    // A row of another PDF with this uid is never replaced: the import takes a new uid.
    bool pdfUidTaken(const QString &uid, const QString &fileName);

    bool documentUidTaken(const QString &uid);

    qint64 existingDocumentId(const QString &docId);

    // The videos of the parties of existing document `id` not yet recorded, to be
    // written at flushDocuments().
    void queueVideos(qint64 id, const QList<OrderedJson> &people);

    // The video of the backup's party `person` for the document's `folder`, when
    // the record names one that is in place or can be restored.
    void queueVideo(const OrderedJson &person, const QString &folder, qint64 personId, qsizetype party,
                    QueuedDocument &queued);

    void queueDocumentBatch(QueuedDocument queued);

    // The parties of a document whose videos are in place (or were already) marked
    // recorded; its meta.json is written afterwards for the whole batch.
    void markRecorded(const QueuedDocument &document, const QSet<qsizetype> &placed);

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

} // namespace velunor::ArchiveImport
