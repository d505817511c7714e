// PDF rows of the index. PDFs have no meta.json; nothing here touches a file.

#include "core_archive/archive_pdfs.h"

#include "core_archive/archive_database.h"

#include <QSqlQuery>

#include <QSqlRecord>

#include "core_archive/archive_error.h"
#include "core_archive/archive_record_page.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"

namespace velunor {

namespace {

using RecordSql::Filter;

// Newest first by Jalali month key, then day, time, time added and id. The id comes last so rows
// that tie on every date column still come back in the same order on each query, and pages neither
// repeat nor skip them.
const QString &pdfOrder()
{
    static const QString order = QStringLiteral(" ORDER BY jym DESC, jd DESC, time_hm DESC, added_at DESC, id DESC");
    return order;
}

// Takes a query that has already run and reads it to the end. The column lookup is built once from
// the query's record and reused for every row.
QList<PdfRecord> readPdfs(QSqlQuery &q)
{
    QList<PdfRecord> out;
    const PdfRecord::Columns columns(q.record());
    while (q.next())
        out.append(PdfRecord::fromRow(q, columns));
    return out;
}

} // namespace

void PdfStore::upsertPdf(const QString &fileName, qint64 fileSize, const QString &relPath, const QString &source,
                         const JalaliStamp &stamp, const UpsertPdfOptions &options)
{
    QSqlDatabase &db = m_index.require();
    const QString now = LocalTime::now();
    // Replacing is by file name only; a uid another PDF has takes the next one.
    // Inside a sync's own transaction this one is a savepoint of it.
    ArchiveSql::Transaction tx(db);
    // The condition "file_name <> ?" means only rows of other file names count as holding a uid. A
    // repeated upsert of the same file therefore keeps its uid, while a uid taken by another PDF
    // makes the lambda supply the next candidate.
    const QString uid = ArchiveSql::unusedUid(
        db, QStringLiteral("pdfs"), options.uid ? *options.uid : m_index.uids().newUid(),
        [this] { return m_index.uids().newUid(); }, QStringLiteral("file_name <> ?"), {fileName});
    // The row is written whole: jym is the stamp's month key, time_hm is NULL when the stamp has
    // no time, and updated_at is always now. added_at comes from options.addedAt when it is given,
    // so a caller re-indexing a file can keep its first added time.
    ArchiveSql::run(db,
                    QStringLiteral("INSERT OR REPLACE INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm,"
                                   " date_source, added_at, updated_at, file_size, source)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {uid, fileName, relPath, stamp.jy, stamp.jm, stamp.jd, stamp.monthKey(),
                     RecordSql::nullableText(stamp.timeHm), stamp.source,
                     options.addedAt ? LocalTime::format(*options.addedAt) : now, now, fileSize, source});
    // Nothing is committed until the insert has run; an exception from run leaves this point
    // unreached.
    tx.commit();
}

bool PdfStore::pdfExists(const QString &fileName)
{
    QSqlQuery q = ArchiveSql::run(m_index.require(), QStringLiteral("SELECT 1 FROM pdfs WHERE file_name = ? LIMIT 1"),
                                  {fileName});
    // True as soon as one row with that exact file name exists.
    return q.next();
}

std::optional<PdfRecord> PdfStore::getPdfByFileName(const QString &fileName)
{
    QSqlQuery q = ArchiveSql::run(m_index.require(), QStringLiteral("SELECT * FROM pdfs WHERE file_name = ? LIMIT 1"),
                                  {fileName});
    if (!q.next())
        return std::nullopt;
    // With LIMIT 1, only the first matching row is read, using fromRow's own column lookup.
    return PdfRecord::fromRow(q);
}

void PdfStore::deletePdfByFileName(const QString &fileName)
{
    // Removes every row with that name; when there is none, it does nothing and raises no error.
    ArchiveSql::run(m_index.require(), QStringLiteral("DELETE FROM pdfs WHERE file_name = ?"), {fileName});
}

QList<PdfRecord> PdfStore::getAllPdfs(std::optional<int> limit)
{
    QSqlDatabase &db = m_index.require();
    // A limit is bound as a parameter. Without one, the whole table is read in the same order.
    if (limit) {
        QSqlQuery q = ArchiveSql::run(
            db, QStringLiteral("SELECT * FROM pdfs") + pdfOrder() + QStringLiteral(" LIMIT ?"), {*limit});
        return readPdfs(q);
    }
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT * FROM pdfs") + pdfOrder());
    return readPdfs(q);
}

QList<PdfRecord> PdfStore::findPdfsByDocId(const QString &docId)
{
    // docId must start the file name. The pattern is read with "\" as LIKE's escape character. The
    // result is ordered only by added_at, newest first, unlike the paged order.
    QSqlQuery q = ArchiveSql::run(m_index.require(),
                                  QStringLiteral("SELECT * FROM pdfs WHERE file_name LIKE ? ESCAPE '\\'"
                                                 " ORDER BY added_at DESC"),
                                  {RecordSql::prefixPattern(docId)});
    return readPdfs(q);
}

namespace {

// The PDFs' condition: a text search (its date, or the file name holding it)
// and a range. With `derived`, the name is asked of the derived text table first
// and the whole list or a range read from the derived order.
Filter pdfFilter(const std::optional<JalaliRange> &range, const QString &t, bool derived)
{
    Filter filter;
    if (!t.isEmpty()) {
        QStringList orParts;
        QVariantList binds;
        // Date-like search text adds its Jalali conditions as alternatives, alongside the
        // file-name match.
        RecordSql::addJalaliQuery(orParts, binds, t);
        QString text = QStringLiteral("file_name LIKE ? ESCAPE '\\'");
        QVariantList textBinds{RecordSql::containsPattern(t)};
        // findFirst may rewrite the file-name condition and its binds so that the pdf_text table
        // is asked first.
        if (derived)
            ArchiveSearchIndex::findFirst(QStringLiteral("pdf_text"), QStringLiteral("id"), t, text, textBinds);
        orParts << text;
        binds << textBinds;
        // The alternatives are parenthesised as one group, so the range clauses added below are
        // ANDed with the whole group and not with its last part.
        filter.clauses << QLatin1Char('(') + orParts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        filter.binds << binds;
    }
    // With the derived order and no search text, the range is applied by day key, since rows are
    // read from pdf_order. Otherwise the ordinary range on pdfs is used.
    if (derived && t.isEmpty())
        RecordSql::addDayKeyRange(filter, range);
    else
        RecordSql::addRange(filter, range);
    return filter;
}

PdfPageResult pdfPage(QSqlDatabase &db, const QString &from, const Filter &filter, qint64 offset, bool byIds)
{
    return RecordSql::page<PdfPageResult>(db, QStringLiteral("pdfs"), from, filter, pdfOrder(), PdfStore::kPageSize,
                                          offset, byIds, readPdfs);
}

} // namespace

PdfPageResult PdfStore::getPdfsPaginated(int page, const std::optional<JalaliRange> &range, const QString &search)
{
    QSqlDatabase &db = m_index.require();
    const QString t = search.trimmed();
    // Pages count from 1, and anything below 1 is read as page 1. For example, page 3 gives 20 × 2
    // = 40 rows skipped. The multiplication is done in qint64.
    const qint64 offset = qint64(kPageSize) * (qMax(page, 1) - 1);
    const bool derived = m_index.searchIndex().prepare(db);
    // One read transaction covers both attempts below, so a fallback reads the same state as the
    // derived try.
    const ArchiveSql::ReadTransaction read(db);
    if (derived && m_index.searchIndex().current(db)) {
        try {
            // With empty search text, the page is read from pdf_order by ids. With text, it is
            // read from pdfs, using the derived text lookup.
            return pdfPage(db, t.isEmpty() ? QStringLiteral(" FROM pdf_order") : QStringLiteral(" FROM pdfs"),
                           pdfFilter(range, t, true), offset, t.isEmpty());
        } catch (const ArchiveError &e) {
            // Only an ArchiveError from the derived path is reported to the search index. The
            // query then falls through to the plain read of pdfs below.
            m_index.searchIndex().failed(e.message());
        }
    }
    return pdfPage(db, QStringLiteral(" FROM pdfs"), pdfFilter(range, t, false), offset, false);
}

} // namespace velunor
