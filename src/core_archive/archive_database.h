#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "core_archive/archive_ids.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_records.h"
#include "core_archive/archive_sql.h"
#include "core_archive/jalali_stamp.h"

namespace velunor {

struct JalaliRange;
class ArchiveSearchIndex;

// The only door to an archive's index (root/.archive/index.db, SQLite, user
// version 2). Synchronous; one instance per thread that uses it, since a Qt SQL
// connection belongs to the thread that opened it. In the program all index work
// runs on the database thread (ArchiveDb). The uid state lives in the instance.
class ArchiveDatabase {
public:
    // Runs in `initialize` after the index's own schema and meta, with the open
    // connection and the root. A throwing hook is logged and ignored.
    using SchemaHook = std::function<void(QSqlDatabase &db, const QString &root)>;

    static QString notInitializedMessage()
    {
        return QStringLiteral("Archive database not initialized. Call initialize() first.");
    }

    ArchiveDatabase();
    ~ArchiveDatabase();
    ArchiveDatabase(const ArchiveDatabase &) = delete;
    ArchiveDatabase &operator=(const ArchiveDatabase &) = delete;

    // This thread's instance, made at first use.
    static ArchiveDatabase &instance();

    // Checks once that the SQLite driver is there; throws ArchiveError otherwise.
    static void ensureDriver();
    // Opens every index for reading only, as a write-protected archive (a CD, a
    // share without write rights) does. Tests only; false restores normal opens.
    static void setReadOnlyForTesting(bool readOnly);

    // Process-wide; hooks run in registration order. Returns an id for unregistering.
    static int registerSchemaHook(SchemaHook hook);
    static void unregisterSchemaHook(int id);

    // Opens the root's index. A damaged one (a file that is no index at all, or
    // one in which quickCheck() found damage: `found`) is moved aside to
    // ".archive/index.db.damaged-<time>" and a fresh, empty one opened in its
    // place, so the start-up checks offer the rebuild from the files. True when
    // that happened. The database thread only.
    bool replaceDamagedIndex(const QString &root, const std::optional<QString> &found = std::nullopt);
    // PRAGMA quick_check of the root's index through a connection of its own, on
    // any thread: what it found when the index is damaged; nothing when it is whole
    // or could not be checked (no index, or a writer held it too long). It reads
    // the whole file (seconds on a large index read cold) while the database
    // thread's connection goes on serving the lists; its read lock holds off the
    // index's commits meanwhile, and this process's writers wait for it to end
    // rather than give up after their usual wait (ArchiveSql::LongRead). It cannot
    // be cancelled: Qt's driver offers no interrupt.
    static std::optional<QString> quickCheck(const QString &root);
    // Tests: called on the quick check's thread while it holds its read lock on the index.
    static void setQuickCheckHookForTesting(std::function<void()> hook);

    // Opens the root's index, or keeps it open when it is open on the same text.
    // Refused (ArchiveError) when the driver's SQLite is not `builtSqlite`.
    QSqlDatabase &initialize(const QString &root, const QString &builtSqlite = ArchiveSql::builtSqliteVersion());
    void close();
    bool isOpen() const { return m_open; }
    QString root() const { return m_root; }

    // The open connection, or ArchiveError(State) with notInitializedMessage().
    QSqlDatabase &require();

    // nullopt when the key has no row (or a NULL value).
    std::optional<QString> getMeta(const QString &key);
    void setMeta(const QString &key, const QString &value);

    UidGenerator &uids() { return m_uids; }
    // The derived full-text data of the searches (attached to this connection).
    ArchiveSearchIndex &searchIndex() { return *m_search; }

    static void createSchema(QSqlDatabase &db);
    static void createDeliverySchema(QSqlDatabase &db);

    // ---- Records: documents and parties, PDFs, deliveries, months ----------
    // (archive_documents.cpp, archive_pdfs.cpp, archive_deliveries.cpp, archive_months.cpp)

    static constexpr int kPdfPageSize = 20;
    static constexpr int kDeliveryPageSize = 20;

    qint64 insertDocument(const QString &docId, const std::optional<QString> &docType, const QList<NewParty> &people,
                          const QString &source, const InsertDocumentOptions &options = {});
    void updateDocId(qint64 documentId, const QString &newDocId);
    void deleteDocument(qint64 documentId);
    QString resolveDocumentDir(qint64 documentId);
    void writeDocumentMeta(qint64 documentId) noexcept;
    // The documents' meta.json files written from their rows, a batch at a time made
    // durable by one sync; a file that holds those bytes already is left as it is.
    void writeDocumentMetas(const QList<qint64> &documentIds) noexcept;
    void insertPersonToDocument(qint64 documentId, const QString &fullName);
    void updatePersonName(qint64 personId, const QString &fullName);
    void deletePerson(qint64 personId);
    // `writeMeta` false: the caller writes the document's meta.json afterwards.
    void updatePersonRecorded(qint64 personId, const QString &videoRelPath, bool writeMeta = true);
    void clearPersonRecording(qint64 personId);
    std::optional<DocumentRecord> getDocumentById(qint64 documentId);
    QList<DocumentRecord> getAllDocuments();
    bool documentExists(const QString &docId);
    QStringList getVideoFileNamesForDocument(qint64 documentId);
    // status: "completed", "pending", anything else for all.
    QList<DocumentRecord> getDocumentsPaginated(int page, int pageSize, const std::optional<JalaliRange> &range,
                                                const QString &search, const QString &status);
    qint64 getDocumentsCount(const std::optional<JalaliRange> &range, const QString &search);

    void upsertPdf(const QString &fileName, qint64 fileSize, const QString &relPath, const QString &source,
                   const JalaliStamp &stamp, const UpsertPdfOptions &options = {});
    bool pdfExists(const QString &fileName);
    std::optional<PdfRecord> getPdfByFileName(const QString &fileName);
    void deletePdfByFileName(const QString &fileName);
    QList<PdfRecord> getAllPdfs(std::optional<int> limit = std::nullopt);
    QList<PdfRecord> findPdfsByDocId(const QString &docId);
    PdfPageResult getPdfsPaginated(int page, const std::optional<JalaliRange> &range, const QString &search);

    qint64 saveDelivery(const SaveDeliveryArgs &args);
    void writeDeliveryMeta(qint64 deliveryId) noexcept;
    std::optional<DeliveryRecord> getDeliveryById(qint64 deliveryId);
    std::optional<DeliveryRecord> getDeliveryByUid(const QString &uid);
    std::optional<DeliveryRecord> getDeliveryByRelDir(const QString &relDir);
    QList<DeliveryRecord> getAllDeliveries();
    DeliveryPageResult getDeliveriesPaginated(int page, const std::optional<JalaliRange> &range, const QString &search);
    void clearDeliveryFile(qint64 deliveryId, bool clearFingerprint, bool clearPdf);
    void deleteDelivery(qint64 deliveryId);

    // Filled by the letters register; without it a month has no letters.
    using LetterMonthSummaryHook = std::function<LetterMonthFigures(const QString &root, int monthKey)>;
    static void setLetterMonthSummaryHook(LetterMonthSummaryHook hook);
    QList<int> getAvailableMonths();
    MonthSummary getMonthSummary(int monthKey);
    void deleteMonth(int monthKey, bool deliveries, bool pdfs, bool documents);
    std::optional<QVariantMap> getFolderState(const QString &relFolder);
    void setFolderState(const QString &relFolder, qint64 mtimeMs);
    void clearFolderStates();
    bool isIndexEmpty();
    bool hasFilesOnDisk();

    // The page cache of the record lists, and the indexes earlier versions added
    // to the index dropped; run at every opening.
    static void prepareRecordQueries(QSqlDatabase &db);

private:
    void touchDocument(qint64 documentId);
    void ensureDocumentDir(const QString &relDir);
    std::optional<DocumentRecord> readDocument(QSqlDatabase &db, qint64 documentId);
    // ---- end of records ----------------------------------------------------
    void openConnection(const QString &root, const QString &builtSqlite);
    void dropConnection();

    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_root;
    bool m_open = false;
    UidGenerator m_uids;
    std::unique_ptr<ArchiveSearchIndex> m_search;
};

} // namespace velunor
