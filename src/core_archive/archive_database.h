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

#include "core_archive/archive_deliveries.h"
#include "core_archive/archive_documents.h"
#include "core_archive/archive_ids.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_months.h"
#include "core_archive/archive_pdfs.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_sql.h"
#include "core_archive/jalali_stamp.h"

namespace velunor {

struct JalaliRange;
class ArchiveSearchIndex;

// The only door to an archive's index (root/.archive/index.db, SQLite, user
// version 2): one connection, with every schema of the index (the records', the
// letters') made by `initialize`. Synchronous; a Qt SQL connection belongs to the
// thread that opened it, so whoever opens an archive owns one of these on its
// thread and hands it to the stores: the program's database thread (ArchiveDb),
// each task of velunor-worker, each test. The uid state lives in the object.
class ArchiveDatabase {
public:
    static QString notInitializedMessage()
    {
        return QStringLiteral("Archive database not initialized. Call initialize() first.");
    }

    ArchiveDatabase();
    ~ArchiveDatabase();
    ArchiveDatabase(const ArchiveDatabase &) = delete;
    ArchiveDatabase &operator=(const ArchiveDatabase &) = delete;

    // Checks once that the SQLite driver is there; throws ArchiveError otherwise.
    static void ensureDriver();
    // Opens every index for reading only, as a write-protected archive (a CD, a
    // share without write rights) does. Tests only; false restores normal opens.
    static void setReadOnlyForTesting(bool readOnly);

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
    // The stores of the record kinds on this connection.
    DocumentStore documents() { return DocumentStore(*this); }
    PdfStore pdfs() { return PdfStore(*this); }
    DeliveryStore deliveries() { return DeliveryStore(*this); }
    MonthStore months() { return MonthStore(*this); }
    LetterStore letters() { return LetterStore(*this); }

    static void createSchema(QSqlDatabase &db);
    static void createDeliverySchema(QSqlDatabase &db);

    // The page cache of the record lists, and the indexes earlier versions added
    // to the index dropped; run at every opening.
    static void prepareRecordQueries(QSqlDatabase &db);

private:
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
