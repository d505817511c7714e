// Month-wide operations, folder state and the archive-wide checks.

#include "core_archive/archive_months.h"

#include "core_archive/archive_database.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSqlQuery>

#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/local_time.h"

namespace velunor {

namespace {

// Bytes of the files under a folder; links are neither followed nor counted.
qint64 folderSize(const QString &dir)
{
    if (!QFileInfo(dir).isDir())
        return 0;
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.exists())
            total += info.size();
    }
    return total;
}

QStringList subfolders(const QString &dir)
{
    return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
}

} // namespace

QList<int> MonthStore::getAvailableMonths()
{
    QSqlDatabase &db = m_index.require();
    static const QString base = QStringLiteral("SELECT DISTINCT jym FROM pdfs WHERE jym > 0"
                                               " UNION SELECT DISTINCT jym FROM documents WHERE jym > 0"
                                               " UNION SELECT DISTINCT jym FROM deliveries WHERE jym > 0");
    static const QString withLetters = base + QStringLiteral(" UNION SELECT DISTINCT jym FROM letters WHERE jym > 0");
    static const QString order = QStringLiteral(" ORDER BY 1 DESC");

    auto read = [&db](const QString &sql) {
        QList<int> months;
        QSqlQuery q = ArchiveSql::run(db, sql);
        while (q.next())
            months << q.value(0).toInt();
        return months;
    };
    try {
        return read(withLetters + order);
    } catch (const ArchiveError &) {
        return read(base + order); // an index without the letters tables
    }
}

MonthSummary MonthStore::getMonthSummary(int monthKey)
{
    QSqlDatabase &db = m_index.require();
    MonthSummary s;
    {
        QSqlQuery q = ArchiveSql::run(
            db, QStringLiteral("SELECT COUNT(*), COALESCE(SUM(file_size), 0) FROM pdfs WHERE jym = ?"), {monthKey});
        if (q.next()) {
            s.pdfCount = q.value(0).toLongLong();
            s.pdfBytes = q.value(1).toLongLong();
        }
    }
    s.documentCount = ArchiveSql::scalar(db, QStringLiteral("SELECT COUNT(*) FROM documents WHERE jym = ?"),
                                         {monthKey});
    s.videoCount = ArchiveSql::scalar(
        db,
        QStringLiteral("SELECT COUNT(*) FROM people p JOIN documents d ON d.id = p.document_id"
                       " WHERE d.jym = ? AND p.video_file_name IS NOT NULL"),
        {monthKey});
    s.deliveryCount = ArchiveSql::scalar(db, QStringLiteral("SELECT COUNT(*) FROM deliveries WHERE jym = ?"),
                                         {monthKey});
    s.videoBytes = folderSize(
        ArchivePaths::absolute(m_index.root(), ArchivePaths::monthRelDir(ArchiveKind::video(), monthKey)));
    s.deliveryBytes = folderSize(
        ArchivePaths::absolute(m_index.root(), ArchivePaths::monthRelDir(ArchiveKind::delivery(), monthKey)));

    try {
        const LetterMonthSummary letters = m_index.letters().monthSummary(m_index.root(), monthKey);
        s.letterCount = letters.count;
        s.letterBytes = letters.bytes;
    } catch (const std::exception &e) {
        qWarning().noquote() << "letters month summary failed:" << QString::fromUtf8(e.what());
    }
    return s;
}

void MonthStore::deleteMonth(int monthKey, bool deliveries, bool pdfs, bool documents)
{
    QSqlDatabase &db = m_index.require();
    {
        ArchiveSql::Transaction tx(db);
        if (pdfs)
            ArchiveSql::run(db, QStringLiteral("DELETE FROM pdfs WHERE jym = ?"), {monthKey});
        if (documents) {
            ArchiveSql::run(db,
                            QStringLiteral("DELETE FROM people WHERE document_id IN"
                                           " (SELECT id FROM documents WHERE jym = ?)"),
                            {monthKey});
            ArchiveSql::run(db, QStringLiteral("DELETE FROM documents WHERE jym = ?"), {monthKey});
        }
        if (deliveries)
            ArchiveSql::run(db, QStringLiteral("DELETE FROM deliveries WHERE jym = ?"), {monthKey});
        tx.commit();
    }
    const QString sql = QStringLiteral("DELETE FROM folder_state WHERE rel_folder = ?");
    if (pdfs)
        ArchiveSql::run(db, sql, {ArchivePaths::monthRelDir(ArchiveKind::pdf(), monthKey)});
    if (documents)
        ArchiveSql::run(db, sql, {ArchivePaths::monthRelDir(ArchiveKind::video(), monthKey)});
    if (deliveries)
        ArchiveSql::run(db, sql, {ArchivePaths::monthRelDir(ArchiveKind::delivery(), monthKey)});
}

std::optional<QVariantMap> MonthStore::getFolderState(const QString &relFolder)
{
    QSqlQuery q = ArchiveSql::run(m_index.require(),
                                  QStringLiteral("SELECT rel_folder, mtime, file_count, total_size, checked_at"
                                                 " FROM folder_state WHERE rel_folder = ?"),
                                  {relFolder});
    if (!q.next())
        return std::nullopt;
    QVariantMap row;
    const QStringList columns{QStringLiteral("rel_folder"), QStringLiteral("mtime"), QStringLiteral("file_count"),
                              QStringLiteral("total_size"), QStringLiteral("checked_at")};
    for (int i = 0; i < columns.size(); ++i)
        row.insert(columns[i], q.value(i));
    return row;
}

void MonthStore::setFolderState(const QString &relFolder, qint64 mtimeMs)
{
    ArchiveSql::run(m_index.require(),
                    QStringLiteral("INSERT OR REPLACE INTO folder_state (rel_folder, mtime, file_count, total_size,"
                                   " checked_at) VALUES (?, ?, 0, 0, ?)"),
                    {relFolder, mtimeMs, LocalTime::now()});
}

void MonthStore::clearFolderStates() { ArchiveSql::run(m_index.require(), QStringLiteral("DELETE FROM folder_state")); }

bool MonthStore::isIndexEmpty()
{
    QSqlDatabase &db = m_index.require();
    for (const char *table : {"pdfs", "documents", "deliveries"}) {
        QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(QLatin1String(table)));
        if (q.next())
            return false;
    }
    try {
        QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT 1 FROM letters LIMIT 1"));
        if (q.next())
            return false;
    } catch (const ArchiveError &) {
        // No letters tables: nothing there.
    }
    return true;
}

bool MonthStore::hasFilesOnDisk()
{
    if (!m_index.isOpen())
        return false;
    for (const QString &kind :
         {ArchiveKind::pdf(), ArchiveKind::video(), ArchiveKind::delivery(), ArchiveKind::letters()}) {
        const QString kindDir = ArchivePaths::absolute(m_index.root(), kind);
        const QFileInfo kindInfo(kindDir);
        if (!kindInfo.isDir() || kindInfo.isSymLink())
            continue;
        for (const QString &year : subfolders(kindDir)) {
            const QString yearDir = kindDir + QLatin1Char('/') + year;
            for (const QString &month : subfolders(yearDir)) {
                QDirIterator it(yearDir + QLatin1Char('/') + month,
                                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
                if (it.hasNext())
                    return true;
            }
        }
    }
    return false;
}

void ArchiveDatabase::prepareRecordQueries(QSqlDatabase &db)
{
    // The record lists page through the whole index: a page cache that holds
    // the lists' tables keeps a search from rereading them from the disk.
    ArchiveSql::exec(db, QStringLiteral("PRAGMA cache_size = -65536"));
    // Indexes earlier versions added to the index for their lists; what the lists
    // need beyond the index's own schema now lives in the derived file.
    static const char *const added[] = {
        "records_pdfs_list",       "records_pdfs_days",        "records_pdfs_by_id",      "records_deliveries_list",
        "records_deliveries_days", "records_deliveries_by_id", "records_docs_created_at", "records_docs_days",
        "records_people_status",   "idx_letters_order",        "idx_letters_jym_day",     "idx_letters_search",
        "idx_letters_by_id",       "idx_letters_register",
    };
    for (const char *name : added) {
        try {
            ArchiveSql::exec(db, QStringLiteral("DROP INDEX IF EXISTS ") + QLatin1String(name));
        } catch (const ArchiveError &) {
            // A read-only archive keeps them; the lists do not use them.
        }
    }
}

} // namespace velunor
