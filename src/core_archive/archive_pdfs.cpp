// PDF rows of the index. PDFs have no meta.json; nothing here touches a file.

#include "core_archive/archive_database.h"

#include <QSqlQuery>

#include <algorithm>
#include <QSqlRecord>

#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"

namespace velunor {

namespace {

const QString &pdfOrder()
{
    static const QString order = QStringLiteral(" ORDER BY jym DESC, jd DESC, time_hm DESC, added_at DESC, id DESC");
    return order;
}

QList<PdfRecord> readPdfs(QSqlQuery &q)
{
    QList<PdfRecord> out;
    const PdfRecord::Columns columns(q.record());
    while (q.next())
        out.append(PdfRecord::fromRow(q, columns));
    return out;
}

} // namespace

RecordSql::PageAnchors::List wholePdfList() { return {QStringLiteral(" FROM pdfs"), QString(), {}, pdfOrder(), true}; }

void ArchiveDatabase::upsertPdf(const QString &fileName, qint64 fileSize, const QString &relPath, const QString &source,
                                const JalaliStamp &stamp, const UpsertPdfOptions &options)
{
    QSqlDatabase &db = require();
    const QString now = LocalTime::now();
    // Replacing is by file name only; a uid another PDF has takes the next one.
    // Inside a sync's own transaction this one is a savepoint of it.
    ArchiveSql::Transaction tx(db);
    const QString uid = ArchiveSql::unusedUid(db, QStringLiteral("pdfs"), options.uid ? *options.uid : uids().newUid(),
                                              [this] { return uids().newUid(); }, QStringLiteral("file_name <> ?"),
                                              {fileName});
    ArchiveSql::run(db,
                    QStringLiteral("INSERT OR REPLACE INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm,"
                                   " date_source, added_at, updated_at, file_size, source)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {uid, fileName, relPath, stamp.jy, stamp.jm, stamp.jd, stamp.monthKey(),
                     RecordSql::nullableText(stamp.timeHm), stamp.source,
                     options.addedAt ? LocalTime::format(*options.addedAt) : now, now, fileSize, source});
    tx.commit();
}

bool ArchiveDatabase::pdfExists(const QString &fileName)
{
    QSqlQuery q = ArchiveSql::run(require(), QStringLiteral("SELECT 1 FROM pdfs WHERE file_name = ? LIMIT 1"),
                                  {fileName});
    return q.next();
}

std::optional<PdfRecord> ArchiveDatabase::getPdfByFileName(const QString &fileName)
{
    QSqlQuery q = ArchiveSql::run(require(), QStringLiteral("SELECT * FROM pdfs WHERE file_name = ? LIMIT 1"),
                                  {fileName});
    if (!q.next())
        return std::nullopt;
    return PdfRecord::fromRow(q);
}

void ArchiveDatabase::deletePdfByFileName(const QString &fileName)
{
    ArchiveSql::run(require(), QStringLiteral("DELETE FROM pdfs WHERE file_name = ?"), {fileName});
}

QList<PdfRecord> ArchiveDatabase::getAllPdfs(std::optional<int> limit)
{
    QSqlDatabase &db = require();
    if (limit) {
        QSqlQuery q = ArchiveSql::run(
            db, QStringLiteral("SELECT * FROM pdfs") + pdfOrder() + QStringLiteral(" LIMIT ?"), {*limit});
        return readPdfs(q);
    }
    QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT * FROM pdfs") + pdfOrder());
    return readPdfs(q);
}

QList<PdfRecord> ArchiveDatabase::findPdfsByDocId(const QString &docId)
{
    QSqlQuery q = ArchiveSql::run(require(),
                                  QStringLiteral("SELECT * FROM pdfs WHERE file_name LIKE ? ESCAPE '\\'"
                                                 " ORDER BY added_at DESC"),
                                  {RecordSql::prefixPattern(docId)});
    return readPdfs(q);
}

PdfPageResult ArchiveDatabase::getPdfsPaginated(int page, const std::optional<JalaliRange> &range,
                                                const QString &search)
{
    QSqlDatabase &db = require();
    const QString t = search.trimmed();
    const qint64 offset = qint64(kPdfPageSize) * (qMax(page, 1) - 1);
    // Declared before the queries: it ends its read transaction after them.
    std::optional<ArchiveSearchIndex::Snapshot> derived;
    if (!t.isEmpty() && ArchiveSearchIndex::enabled() && JalaliQuery::parse(t)) {
        // A date whose rows alone make the term frequent: the rows of its dates
        // straight from the list index, the names holding it elsewhere from
        // the derived names without their own date.
        derived.emplace(*m_search, db, m_root, ArchiveSearchIndex::Kinds{ArchiveSearchIndex::Kind::Pdfs});
        const ArchiveSql::ReadTransaction read(db);
        RecordSql::DatedSearch dated{QStringLiteral("pdfs"),
                                     pdfOrder(),
                                     QStringLiteral("file_name LIKE ? ESCAPE '\\'"),
                                     {RecordSql::containsPattern(t)},
                                     {}};
        if (derived->ready() && RecordSql::nameWithoutOwnDateServes(t)) {
            dated.candidates = [&db, &t]() -> std::optional<RecordSql::DatedSearch::Candidates> {
                const QString match = ArchiveSearchIndex::phrase(t);
                if (ArchiveSearchIndex::rowsMatching(db, ArchiveSearchIndex::TextTable::PdfNameRests, match)
                    > ArchiveSearchIndex::kSelectiveRows)
                    return std::nullopt;
                return RecordSql::DatedSearch::Candidates{
                    QStringLiteral("id IN (SELECT rowid FROM search.pdf_name_rest WHERE pdf_name_rest MATCH ?)"),
                    {match}};
            };
        }
        if (const auto found = RecordSql::datedSearchPage(db, dated, t, range, offset, kPdfPageSize)) {
            PdfPageResult result;
            result.total = found->count.total;
            result.totalCapped = found->count.capped;
            const RecordSql::ByIds byIds = RecordSql::rowsById(QStringLiteral("pdfs"), found->ids, pdfOrder());
            ArchiveSql::Rows q(db, byIds.sql, byIds.binds);
            const PdfRecord::Columns columns(q);
            while (q.next())
                result.items.append(PdfRecord::fromRow(q, columns));
            return result;
        }
    }
    // A term of one or two characters is looked up by the index's terms that begin with it.
    const std::optional<QString> shortKey = ArchiveSearchIndex::shortKey(t);
    if ((ArchiveSearchIndex::covers(t) || shortKey) && !derived)
        derived.emplace(*m_search, db, m_root, ArchiveSearchIndex::Kinds{ArchiveSearchIndex::Kind::Pdfs});
    RecordSql::Filter filter;
    // A search the text index does not serve walks the list: its count stops too.
    bool walks = false;
    if (!t.isEmpty()) {
        QStringList orParts;
        QVariantList binds;
        RecordSql::addJalaliQuery(orParts, binds, t);
        // The candidates' ids are taken from the text index once, for the count and the page.
        qint64 named = 0;
        const std::optional<QString> candidates = derived && derived->ready()
            ? ArchiveSearchIndex::rowIds(db, ArchiveSearchIndex::TextTable::Pdfs, ArchiveSearchIndex::phrase(t),
                                         shortKey, &named)
            : std::nullopt;
        walks = !candidates;
        if (!walks) {
            orParts << QStringLiteral("(id IN (SELECT value FROM json_each(?)) AND file_name LIKE ? ESCAPE '\\')");
            binds << *candidates;
        } else {
            orParts << QStringLiteral("file_name LIKE ? ESCAPE '\\'");
        }
        binds << RecordSql::containsPattern(t);
        filter.clauses << QLatin1Char('(') + orParts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        filter.binds << binds;
    }
    RecordSql::addRange(filter, range);

    PdfPageResult result;
    // The count and its page see the same rows: a page read from the end needs it.
    const ArchiveSql::ReadTransaction read(db);
    if (walks) {
        // A frequent term of three letters or more is counted in row order, where the
        // months are mixed: the list index holds a year's rows together, so a year
        // (the commonest search) would be met only after all the years before it.
        const QString from = ArchiveSearchIndex::covers(t) ? QStringLiteral("FROM pdfs NOT INDEXED")
                                                           : QStringLiteral("FROM pdfs");
        const RecordSql::Count count = RecordSql::countUpTo(db, from + filter.where(), filter.binds,
                                                            RecordSql::countLimit(offset, kPdfPageSize));
        result.total = count.total;
        result.totalCapped = count.capped;
    } else if (t.isEmpty()) {
        // The whole list or a range: kept from the page before while nothing was written,
        // or stored with the whole list's anchors.
        const std::optional<qint64> stored = filter.clauses.isEmpty()
            ? m_anchors.storedTotal(db, m_statements, wholePdfList())
            : std::nullopt;
        result.total = stored ? *stored
                              : ArchiveSql::keptCount(db, QStringLiteral("SELECT COUNT(*) FROM pdfs") + filter.where(),
                                                      filter.binds, m_statements);
    } else {
        ArchiveSql::Rows count(db, QStringLiteral("SELECT COUNT(*) FROM pdfs") + filter.where(), filter.binds,
                               &m_statements);
        result.total = count.next() ? count.integer(0) : 0;
    }
    if (t.isEmpty()) {
        // A page far from both ends of the whole list or a range: from the anchor before it.
        const std::optional<QList<qint64>> ids = m_anchors.page(db, m_statements,
                                                                {QStringLiteral(" FROM pdfs"),
                                                                 filter.clauses.join(QStringLiteral(" AND ")),
                                                                 filter.binds, pdfOrder(), true},
                                                                offset, kPdfPageSize, result.total);
        if (ids) {
            const RecordSql::ByIds byIds = RecordSql::rowsById(QStringLiteral("pdfs"), *ids, pdfOrder());
            ArchiveSql::Rows q(db, byIds.sql, byIds.binds, &m_statements);
            const PdfRecord::Columns columns(q);
            while (q.next())
                result.items.append(PdfRecord::fromRow(q, columns));
            return result;
        }
    }
    const RecordSql::PageRead pageRead = RecordSql::pageRead(
        pdfOrder(), offset, kPdfPageSize, result.totalCapped ? std::nullopt : std::optional<qint64>(result.total));
    QVariantList binds = filter.binds;
    binds << pageRead.limit << pageRead.offset;
    ArchiveSql::Rows q(db,
                       QStringLiteral("SELECT * FROM pdfs") + filter.where() + pageRead.order
                           + QStringLiteral(" LIMIT ? OFFSET ?"),
                       binds, &m_statements);
    const PdfRecord::Columns columns(q);
    while (q.next())
        result.items.append(PdfRecord::fromRow(q, columns));
    if (pageRead.reversed)
        std::reverse(result.items.begin(), result.items.end());
    return result;
}

} // namespace velunor
