// Delivery rows of the index, with the delivery's meta.json mirror.

#include "core_archive/archive_deliveries.h"

#include "core_archive/archive_database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/clock.h"
#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_record_page.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/archive_sql.h"
#include "core_archive/atomic_file.h"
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

qint64 DeliveryStore::saveDelivery(const SaveDeliveryArgs &args)
{
    QSqlDatabase &db = m_index.require();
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
        if (const std::optional<QString> path = saved ? metaPathOf(m_index.root(), *saved) : std::nullopt) {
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

void DeliveryStore::writeDeliveryMeta(qint64 deliveryId) noexcept
{
    try {
        if (!m_index.isOpen())
            return;
        const std::optional<DeliveryRecord> delivery = getDeliveryById(deliveryId);
        if (!delivery)
            return;
        if (const std::optional<QString> path = metaPathOf(m_index.root(), *delivery))
            ArchiveJson::write(*path, delivery->toMetaJson());
    } catch (...) {
        // The index is the master; a later rewrite or sync repairs the mirror.
    }
}

std::optional<DeliveryRecord> DeliveryStore::getDeliveryById(qint64 deliveryId)
{
    QSqlQuery q = ArchiveSql::run(m_index.require(), QStringLiteral("SELECT * FROM deliveries WHERE id = ? LIMIT 1"),
                                  {deliveryId});
    return firstDelivery(q);
}

std::optional<DeliveryRecord> DeliveryStore::getDeliveryByUid(const QString &uid)
{
    QSqlQuery q = ArchiveSql::run(m_index.require(), QStringLiteral("SELECT * FROM deliveries WHERE uid = ? LIMIT 1"),
                                  {uid});
    return firstDelivery(q);
}

std::optional<DeliveryRecord> DeliveryStore::getDeliveryByRelDir(const QString &relDir)
{
    QSqlQuery q = ArchiveSql::run(m_index.require(),
                                  QStringLiteral("SELECT * FROM deliveries WHERE rel_dir = ? LIMIT 1"), {relDir});
    return firstDelivery(q);
}

QList<DeliveryRecord> DeliveryStore::getAllDeliveries()
{
    QSqlQuery q = ArchiveSql::run(m_index.require(), QStringLiteral("SELECT * FROM deliveries") + deliveryOrder());
    return readDeliveries(q);
}

namespace {

// The deliveries' condition: a text search (the name or document number holding
// it, or its date) and a range. With `derived`, the text is asked of the derived
// text table first and the whole list or a range read from the derived order.
RecordSql::Filter deliveryFilter(const std::optional<JalaliRange> &range, const QString &t, bool derived)
{
    RecordSql::Filter filter;
    if (!t.isEmpty()) {
        const QString p = RecordSql::containsPattern(t);
        QString text = QStringLiteral("(full_name LIKE ? ESCAPE '\\' OR doc_number LIKE ? ESCAPE '\\')");
        QVariantList binds{p, p};
        if (derived)
            ArchiveSearchIndex::findFirst(QStringLiteral("delivery_text"), QStringLiteral("id"), t, text, binds);
        QStringList orParts{text};
        RecordSql::addJalaliQuery(orParts, binds, t);
        filter.clauses << QLatin1Char('(') + orParts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        filter.binds << binds;
    }
    if (derived && t.isEmpty())
        RecordSql::addDayKeyRange(filter, range);
    else
        RecordSql::addRange(filter, range);
    return filter;
}

DeliveryPageResult deliveryPage(QSqlDatabase &db, const QString &from, const RecordSql::Filter &filter, qint64 offset,
                                bool byIds)
{
    return RecordSql::page<DeliveryPageResult>(db, QStringLiteral("deliveries"), from, filter, deliveryOrder(),
                                               DeliveryStore::kPageSize, offset, byIds, readDeliveries);
}

} // namespace

DeliveryPageResult DeliveryStore::getDeliveriesPaginated(int page, const std::optional<JalaliRange> &range,
                                                         const QString &search)
{
    QSqlDatabase &db = m_index.require();
    const QString t = search.trimmed();
    const qint64 offset = qint64(kPageSize) * (qMax(page, 1) - 1);
    const bool derived = m_index.searchIndex().prepare(db);
    const ArchiveSql::ReadTransaction read(db);
    if (derived && m_index.searchIndex().current(db)) {
        try {
            return deliveryPage(
                db, t.isEmpty() ? QStringLiteral(" FROM delivery_order") : QStringLiteral(" FROM deliveries"),
                deliveryFilter(range, t, true), offset, t.isEmpty());
        } catch (const ArchiveError &e) {
            m_index.searchIndex().failed(e.message());
        }
    }
    return deliveryPage(db, QStringLiteral(" FROM deliveries"), deliveryFilter(range, t, false), offset, false);
}

void DeliveryStore::clearDeliveryFile(qint64 deliveryId, bool clearFingerprint, bool clearPdf)
{
    QString sql = QStringLiteral("UPDATE deliveries SET updated_at = ?");
    if (clearFingerprint)
        sql += QStringLiteral(", fingerprint_file = NULL, fingerprint_sha256 = NULL");
    if (clearPdf)
        sql += QStringLiteral(", pdf_file = NULL, pdf_sha256 = NULL");
    ArchiveSql::run(m_index.require(), sql + QStringLiteral(" WHERE id = ?"), {LocalTime::now(), deliveryId});
}

void DeliveryStore::deleteDelivery(qint64 deliveryId)
{
    QSqlDatabase &db = m_index.require();
    // Only a folder strictly inside the root is ever touched; a row pointing
    // elsewhere counts as having no folder.
    std::optional<QString> folder;
    if (const std::optional<DeliveryRecord> delivery = getDeliveryById(deliveryId);
        delivery && !delivery->relDir.isEmpty()) {
        folder = ArchivePaths::absoluteInside(m_index.root(), delivery->relDir);
    }
    // A row naming a letter's folder, a month folder or any other place gets its row
    // deleted and nothing on disk touched.
    if (folder
        && !ArchivePaths::isRecordFolder(ArchivePaths::relative(m_index.root(), *folder), QStringLiteral("delivery")))
        folder.reset();
    const QString meta = folder ? *folder + QStringLiteral("/meta.json") : QString();
    QString aside;
    if (folder) {
        const std::optional<QString> moved = AtomicFile::setAside(meta);
        if (!moved)
            throw ArchiveError(ArchiveError::Kind::File,
                               QStringLiteral("حذف فایل meta.json تحویل ممکن نشد: %1").arg(meta));
        aside = *moved;
    }
    try {
        ArchiveSql::run(db, QStringLiteral("DELETE FROM deliveries WHERE id = ?"), {deliveryId});
    } catch (...) {
        // A refused deletion (a read-only index, a full disk) leaves the delivery
        // whole: its meta.json goes back, or is written again from the row.
        if (!aside.isEmpty() && !AtomicFile::putBack(aside, meta))
            writeDeliveryMeta(deliveryId);
        throw;
    }
    if (folder && QFileInfo(*folder).isDir())
        QDir(*folder).removeRecursively();
}

} // namespace velunor
