// Delivery rows of the index, with the delivery's meta.json mirror.

#include "core_archive/archive_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/clock.h"
#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/archive_sql.h"
#include "core_archive/local_time.h"
#include "core_archive/ordered_json.h"
#include "platform/atomic_writer.h"

#include <algorithm>
#include <memory>

namespace velunor {

namespace {

using RecordSql::nullableText;

const QString &deliveryOrder()
{
    static const QString order = QStringLiteral(" ORDER BY jym DESC, jd DESC, time_hm DESC, created_at DESC, id DESC");
    return order;
}

std::optional<DeliveryRecord> firstDelivery(QSqlQuery &q)
{
    if (!q.next())
        return std::nullopt;
    return DeliveryRecord::fromRow(q);
}

QList<DeliveryRecord> readDeliveries(QSqlQuery &q)
{
    QList<DeliveryRecord> out;
    const DeliveryRecord::Columns columns(q.record());
    while (q.next())
        out.append(DeliveryRecord::fromRow(q, columns));
    return out;
}

// The delivery's meta.json, made ready in its folder; none when the row names no
// folder of a delivery's own (the mirror never goes over another record's meta.json).
std::optional<QString> metaPathOf(const QString &root, const DeliveryRecord &delivery)
{
    if (delivery.relDir.isEmpty())
        return std::nullopt;
    const std::optional<QString> dir = ArchivePaths::absoluteInside(root, delivery.relDir);
    if (!dir || !ArchivePaths::isRecordFolder(ArchivePaths::relative(root, *dir), QStringLiteral("delivery"))
        || !QDir().mkpath(*dir))
        return std::nullopt;
    return *dir + QStringLiteral("/meta.json");
}

} // namespace

RecordSql::PageAnchors::List wholeDeliveryList()
{
    return {QStringLiteral(" FROM deliveries"), QString(), {}, deliveryOrder(), true};
}

qint64 ArchiveDatabase::saveDelivery(const SaveDeliveryArgs &args)
{
    QSqlDatabase &db = require();
    const QString now = LocalTime::now();
    const QVariantList values{
        args.uid,
        args.fullName,
        args.docNumber,
        args.relDir,
        args.stamp.jy,
        args.stamp.jm,
        args.stamp.jd,
        args.stamp.monthKey(),
        nullableText(ArchivePaths::normalizeTimeHm(args.stamp.timeHm)),
        nullableText(args.fingerprintFile),
        nullableText(args.pdfFile),
        nullableText(args.fingerprintSha256),
        nullableText(args.pdfSha256),
        args.updatedAt ? LocalTime::format(*args.updatedAt) : now,
    };

    qint64 id = 0;
    // The row's meta.json is written to its temporary file and flushed before the
    // commit, and put in place right after it: a process killed before the commit
    // leaves only a temporary file, and the gap between the row and its meta.json
    // is one rename.
    std::unique_ptr<AtomicWriter> meta;
    ArchiveSql::Transaction transaction(db);
    if (!args.id) {
        QVariantList binds = values;
        binds << (args.createdAt ? LocalTime::format(*args.createdAt) : now);
        QSqlQuery q = ArchiveSql::run(
            db,
            QStringLiteral("INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, time_hm,"
                           " fingerprint_file, pdf_file, fingerprint_sha256, pdf_sha256, updated_at, created_at)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            binds);
        id = q.lastInsertId().toLongLong();
    } else {
        id = *args.id;
        QVariantList binds = values;
        binds << id;
        QSqlQuery q = ArchiveSql::run(
            db,
            QStringLiteral("UPDATE deliveries SET uid = ?, full_name = ?, doc_number = ?, rel_dir = ?, jy = ?,"
                           " jm = ?, jd = ?, jym = ?, time_hm = ?, fingerprint_file = ?, pdf_file = ?,"
                           " fingerprint_sha256 = ?, pdf_sha256 = ?, updated_at = ? WHERE id = ?"),
            binds);
        if (q.numRowsAffected() == 0)
            throw ArchiveError(ArchiveError::Kind::NotFound, QStringLiteral("رکورد مورد نظر در بایگانی پیدا نشد"));
    }
    if (args.metaInPlace) {
        transaction.commit();
        return id;
    }
    const std::optional<DeliveryRecord> saved = getDeliveryById(id);
    try {
        if (const std::optional<QString> path = saved ? metaPathOf(m_root, *saved) : std::nullopt) {
            meta = std::make_unique<AtomicWriter>(*path);
            if (!meta->open() || !meta->write(ArchiveJson::toBytes(saved->toMetaJson())) || !meta->flush())
                meta.reset();
        }
    } catch (const std::exception &) {
        meta.reset();
    }
    transaction.commit();
    // A mirror that could not be prepared is written the ordinary way; that failing
    // too is left to a later rewrite or sync, as the index is the master.
    if (!meta || !meta->commit())
        writeDeliveryMeta(id);
    return id;
}

void ArchiveDatabase::writeDeliveryMeta(qint64 deliveryId) noexcept
{
    try {
        if (!m_open)
            return;
        const std::optional<DeliveryRecord> delivery = getDeliveryById(deliveryId);
        if (!delivery)
            return;
        if (const std::optional<QString> path = metaPathOf(m_root, *delivery))
            ArchiveJson::write(*path, delivery->toMetaJson());
    } catch (...) {
        // The index is the master; a later rewrite or sync repairs the mirror.
    }
}

std::optional<DeliveryRecord> ArchiveDatabase::getDeliveryById(qint64 deliveryId)
{
    QSqlQuery q = ArchiveSql::run(require(), QStringLiteral("SELECT * FROM deliveries WHERE id = ? LIMIT 1"),
                                  {deliveryId});
    return firstDelivery(q);
}

std::optional<DeliveryRecord> ArchiveDatabase::getDeliveryByUid(const QString &uid)
{
    QSqlQuery q = ArchiveSql::run(require(), QStringLiteral("SELECT * FROM deliveries WHERE uid = ? LIMIT 1"), {uid});
    return firstDelivery(q);
}

std::optional<DeliveryRecord> ArchiveDatabase::getDeliveryByRelDir(const QString &relDir)
{
    QSqlQuery q = ArchiveSql::run(require(), QStringLiteral("SELECT * FROM deliveries WHERE rel_dir = ? LIMIT 1"),
                                  {relDir});
    return firstDelivery(q);
}

QList<DeliveryRecord> ArchiveDatabase::getAllDeliveries()
{
    QSqlQuery q = ArchiveSql::run(require(), QStringLiteral("SELECT * FROM deliveries") + deliveryOrder());
    return readDeliveries(q);
}

DeliveryPageResult ArchiveDatabase::getDeliveriesPaginated(int page, const std::optional<JalaliRange> &range,
                                                           const QString &search)
{
    QSqlDatabase &db = require();
    const QString t = search.trimmed();
    const qint64 offset = qint64(kDeliveryPageSize) * (qMax(page, 1) - 1);
    // Declared before the queries: it ends its read transaction after them.
    std::optional<ArchiveSearchIndex::Snapshot> derived;
    if (!t.isEmpty() && ArchiveSearchIndex::enabled() && JalaliQuery::parse(t)) {
        // A date whose rows alone make the term frequent: the rows of its dates
        // straight from the list index, the texts holding it from the text index.
        derived.emplace(*m_search, db, m_root, ArchiveSearchIndex::Kinds{ArchiveSearchIndex::Kind::Deliveries});
        const ArchiveSql::ReadTransaction read(db);
        const QString p = RecordSql::containsPattern(t);
        RecordSql::DatedSearch dated{QStringLiteral("deliveries"),
                                     deliveryOrder(),
                                     QStringLiteral("full_name LIKE ? ESCAPE '\\' OR doc_number LIKE ? ESCAPE '\\'"),
                                     {p, p},
                                     {}};
        if (derived->ready()) {
            dated.candidates = [&db, &t]() -> std::optional<RecordSql::DatedSearch::Candidates> {
                const QString match = ArchiveSearchIndex::phrase(t);
                if (ArchiveSearchIndex::rowsMatching(db, ArchiveSearchIndex::TextTable::Deliveries, match)
                    > ArchiveSearchIndex::kSelectiveRows)
                    return std::nullopt;
                return RecordSql::DatedSearch::Candidates{
                    QStringLiteral("id IN (SELECT rowid FROM search.delivery_text WHERE delivery_text MATCH ?)"),
                    {match}};
            };
        }
        if (const auto found = RecordSql::datedSearchPage(db, dated, t, range, offset, kDeliveryPageSize)) {
            DeliveryPageResult result;
            result.total = found->count.total;
            result.totalCapped = found->count.capped;
            const RecordSql::ByIds byIds = RecordSql::rowsById(QStringLiteral("deliveries"), found->ids,
                                                               deliveryOrder());
            ArchiveSql::Rows q(db, byIds.sql, byIds.binds);
            const DeliveryRecord::Columns columns(q);
            while (q.next())
                result.items.append(DeliveryRecord::fromRow(q, columns));
            return result;
        }
    }
    // A term of one or two characters is looked up by the index's terms that begin with it.
    const std::optional<QString> shortKey = ArchiveSearchIndex::shortKey(t);
    if ((ArchiveSearchIndex::covers(t) || shortKey) && !derived)
        derived.emplace(*m_search, db, m_root, ArchiveSearchIndex::Kinds{ArchiveSearchIndex::Kind::Deliveries});
    RecordSql::Filter filter;
    // A search the text index does not serve walks the list: its count stops too.
    bool walks = false;
    bool dated = false; // the text is a date too: its rows are found by the month index
    if (!t.isEmpty()) {
        const QString p = RecordSql::containsPattern(t);
        QStringList orParts;
        QVariantList binds;
        // The candidates' ids are taken from the text index once, for the count and the page.
        qint64 named = 0;
        const std::optional<QString> candidates = derived && derived->ready()
            ? ArchiveSearchIndex::rowIds(db, ArchiveSearchIndex::TextTable::Deliveries, ArchiveSearchIndex::phrase(t),
                                         shortKey, &named)
            : std::nullopt;
        walks = !candidates;
        if (!walks) {
            orParts << QStringLiteral("(id IN (SELECT value FROM json_each(?))"
                                      " AND (full_name LIKE ? ESCAPE '\\' OR doc_number LIKE ? ESCAPE '\\'))");
            binds << *candidates << p << p;
        } else {
            orParts << QStringLiteral("full_name LIKE ? ESCAPE '\\'")
                    << QStringLiteral("doc_number LIKE ? ESCAPE '\\'");
            binds << p << p;
        }
        dated = RecordSql::addJalaliQuery(orParts, binds, t);
        filter.clauses << QLatin1Char('(') + orParts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        filter.binds << binds;
    }
    RecordSql::addRange(filter, range);

    DeliveryPageResult result;
    // The count and its page see the same rows: a page read from the end needs it.
    const ArchiveSql::ReadTransaction read(db);
    if (walks) {
        const RecordSql::Count count = RecordSql::countUpTo(db, QStringLiteral("FROM deliveries") + filter.where(),
                                                            filter.binds,
                                                            RecordSql::countLimit(offset, kDeliveryPageSize));
        result.total = count.total;
        result.totalCapped = count.capped;
    }
    // A served search's candidates are tested and ordered on the index by id, so
    // only the page's rows are read from the table.
    const bool byId = !t.isEmpty() && !walks && !dated
        && ArchiveSql::scalar(db,
                              QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"
                                             " AND name = 'records_deliveries_by_id'"))
            > 0;
    const QString from = byId ? QStringLiteral("FROM deliveries INDEXED BY records_deliveries_by_id")
                              : QStringLiteral("FROM deliveries");
    if (!walks && t.isEmpty()) {
        // The whole list or a range: kept from the page before while nothing was written,
        // or stored with the whole list's anchors.
        const std::optional<qint64> stored = filter.clauses.isEmpty()
            ? m_anchors.storedTotal(db, m_statements, wholeDeliveryList())
            : std::nullopt;
        result.total = stored ? *stored
                              : ArchiveSql::keptCount(db, QStringLiteral("SELECT COUNT(*) ") + from + filter.where(),
                                                      filter.binds, m_statements);
    } else if (!walks) {
        ArchiveSql::Rows count(db, QStringLiteral("SELECT COUNT(*) ") + from + filter.where(), filter.binds,
                               &m_statements);
        result.total = count.next() ? count.integer(0) : 0;
    }
    if (t.isEmpty()) {
        // A page far from both ends of the whole list or a range: from the anchor before it.
        const std::optional<QList<qint64>> ids = m_anchors.page(db, m_statements,
                                                                {QStringLiteral(" FROM deliveries"),
                                                                 filter.clauses.join(QStringLiteral(" AND ")),
                                                                 filter.binds, deliveryOrder(), true},
                                                                offset, kDeliveryPageSize, result.total);
        if (ids) {
            const RecordSql::ByIds byIds = RecordSql::rowsById(QStringLiteral("deliveries"), *ids, deliveryOrder());
            ArchiveSql::Rows q(db, byIds.sql, byIds.binds, &m_statements);
            const DeliveryRecord::Columns columns(q);
            while (q.next())
                result.items.append(DeliveryRecord::fromRow(q, columns));
            return result;
        }
    }
    const RecordSql::PageRead pageRead = RecordSql::pageRead(deliveryOrder(), offset, kDeliveryPageSize,
                                                             result.totalCapped ? std::nullopt
                                                                                : std::optional<qint64>(result.total));
    QVariantList binds = filter.binds;
    binds << pageRead.limit << pageRead.offset;
    const QString pageSql = filter.where() + pageRead.order + QStringLiteral(" LIMIT ? OFFSET ?");
    ArchiveSql::Rows q(db,
                       byId ? QStringLiteral("SELECT * FROM deliveries WHERE id IN (SELECT id ") + from + pageSql
                               + QLatin1Char(')') + pageRead.order
                            : QStringLiteral("SELECT * FROM deliveries") + pageSql,
                       binds, &m_statements);
    const DeliveryRecord::Columns columns(q);
    while (q.next())
        result.items.append(DeliveryRecord::fromRow(q, columns));
    if (pageRead.reversed)
        std::reverse(result.items.begin(), result.items.end());
    return result;
}

void ArchiveDatabase::clearDeliveryFile(qint64 deliveryId, bool clearFingerprint, bool clearPdf)
{
    QString sql = QStringLiteral("UPDATE deliveries SET updated_at = ?");
    if (clearFingerprint)
        sql += QStringLiteral(", fingerprint_file = NULL, fingerprint_sha256 = NULL");
    if (clearPdf)
        sql += QStringLiteral(", pdf_file = NULL, pdf_sha256 = NULL");
    ArchiveSql::run(require(), sql + QStringLiteral(" WHERE id = ?"), {LocalTime::now(), deliveryId});
}

void ArchiveDatabase::deleteDelivery(qint64 deliveryId)
{
    QSqlDatabase &db = require();
    // Only a folder strictly inside the root is ever touched; a row pointing
    // elsewhere counts as having no folder.
    std::optional<QString> folder;
    if (const std::optional<DeliveryRecord> delivery = getDeliveryById(deliveryId);
        delivery && !delivery->relDir.isEmpty()) {
        folder = ArchivePaths::absoluteInside(m_root, delivery->relDir);
    }
    // A row naming a letter's folder, a month folder or any other place gets its row
    // deleted and nothing on disk touched.
    if (folder && !ArchivePaths::isRecordFolder(ArchivePaths::relative(m_root, *folder), QStringLiteral("delivery")))
        folder.reset();
    if (folder) {
        const QString meta = *folder + QStringLiteral("/meta.json");
        if (QFileInfo::exists(meta) && !QFile::remove(meta))
            throw ArchiveError(ArchiveError::Kind::File,
                               QStringLiteral("حذف فایل meta.json تحویل ممکن نشد: %1").arg(meta));
    }
    ArchiveSql::run(db, QStringLiteral("DELETE FROM deliveries WHERE id = ?"), {deliveryId});
    if (folder && QFileInfo(*folder).isDir())
        QDir(*folder).removeRecursively();
}

} // namespace velunor
