/*
 * Runs the date-repair task over every pdfs row. A row takes the Jalali date its file name
 * carries; when the name carries none and the stored date lies after today, it takes the file's
 * modification time instead. When the month folder changes, the file is copied to its new place.
 * Rows are committed in batches together with a meta list of the old copies, which are deleted
 * only after that commit. A run cut short leaves the list behind, and the next run deletes those
 * copies first; when anything moved, emptied folders are removed and the month folder states
 * cleared.
 */
#include "core_archive/archive_maintenance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include "core/clock.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_reconcile.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_sql.h"
#include "core_archive/archive_task_worker.h"
#include "core_archive/local_time.h"
#include "core_archive/ordered_json.h"

namespace velunor::ArchiveMaintenance {

namespace {

// Rows per transaction; a cut-short run loses at most one uncommitted batch of updates.
constexpr int kBatch = 200;

// The old places of files already copied to their new month folder, written
// with the rows that name the new places: once those rows are committed the
// old copies are deleted, also by a later run when this one was cut short.
const QString kPendingKey = QStringLiteral("date_repair_pending");

struct Row {
    qint64 id = 0;
    QString fileName;
    QString relPath;
    int jy = 0;
    int jm = 0;
    int jd = 0;
    std::optional<QString> timeHm;
};

struct Update {
    qint64 id = 0;
    JalaliStamp stamp;
    QString relPath;
};

struct Leftover {
    QString from;
    QString to;
};

// Unparsable JSON, or pairs that are not two strings, are skipped silently, so a damaged list only
// means fewer old copies get deleted.
QList<Leftover> readPending(ArchiveDatabase &db)
{
    QList<Leftover> out;
    const auto text = db.getMeta(kPendingKey);
    if (!text)
        return out;
    const auto json = ArchiveJson::parse(text->toUtf8());
    if (!json || !json->is_array())
        return out;
    for (const OrderedJson &pair : *json)
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
            out.append({ArchiveJson::toQString(pair[0]), ArchiveJson::toQString(pair[1])});
    return out;
}

// Deletes an old copy only while its new place holds the same content.
void removeLeftovers(const QString &root, const QList<Leftover> &leftovers)
{
    for (const Leftover &item : leftovers) {
        const auto from = ArchivePaths::absoluteInside(root, item.from);
        const auto to = ArchivePaths::absoluteInside(root, item.to);
        // A path that does not resolve inside the root, or whose new place is missing or differs,
        // keeps the old copy.
        if (from && to && QFileInfo(*from).isFile() && QFileInfo(*to).isFile() && sameContent(*from, *to))
            QFile::remove(*from);
    }
}

void clearPending(ArchiveDatabase &db)
{
    ArchiveSql::run(db.require(), QStringLiteral("DELETE FROM meta WHERE key = ?"), {kPendingKey});
}

// The meta list is written in the same transaction as the row updates, so both are committed or
// neither is. Files are removed only after tx.commit, so an interruption before it leaves the rows
// still naming the old places, whose files are still there.
void commit(ArchiveDatabase &db, const QString &root, QList<Update> &updates, QList<Leftover> &leftovers)
{
    if (updates.isEmpty())
        return;
    QSqlDatabase &sql = db.require();
    {
        ArchiveSql::Transaction tx(sql);
        const QString now = LocalTime::now();
        for (const Update &update : std::as_const(updates))
            ArchiveSql::run(sql,
                            QStringLiteral("UPDATE pdfs SET jy = ?, jm = ?, jd = ?, jym = ?, time_hm = ?,"
                                           " date_source = ?, rel_path = ?, updated_at = ? WHERE id = ?"),
                            {update.stamp.jy, update.stamp.jm, update.stamp.jd, update.stamp.monthKey(),
                             RecordSql::nullableText(update.stamp.timeHm), update.stamp.source, update.relPath, now,
                             update.id});
        if (!leftovers.isEmpty()) {
            OrderedJson list = OrderedJson::array();
            for (const Leftover &item : std::as_const(leftovers))
                list.push_back(OrderedJson::array({ArchiveJson::text(item.from), ArchiveJson::text(item.to)}));
            db.setMeta(kPendingKey, QString::fromStdString(list.dump()));
        }
        tx.commit();
    }
    if (!leftovers.isEmpty()) {
        removeLeftovers(root, leftovers);
        clearPending(db);
    }
    // Both lists are emptied so the caller's next batch starts fresh.
    updates.clear();
    leftovers.clear();
}

// Read in full before any update, so the later commits do not touch a table that an open SELECT is
// still walking.
QList<Row> readRows(ArchiveDatabase &db)
{
    QList<Row> rows;
    QSqlQuery q = ArchiveSql::run(db.require(),
                                  QStringLiteral("SELECT id, file_name, rel_path, jy, jm, jd, time_hm FROM pdfs"));
    while (q.next()) {
        Row row;
        row.id = q.value(0).toLongLong();
        row.fileName = q.value(1).toString();
        // A NULL rel_path becomes empty, which the loop treats as no stored file.
        row.relPath = q.value(2).isNull() ? QString() : q.value(2).toString();
        row.jy = q.value(3).toInt();
        row.jm = q.value(4).toInt();
        row.jd = q.value(5).toInt();
        if (!q.value(6).isNull())
            row.timeHm = q.value(6).toString();
        rows.append(row);
    }
    return rows;
}

} // namespace

OrderedJson repairDates(const OrderedJson &params, TaskReporter &reporter)
{
    const QString root = TaskParams::text(params, "archivePath");
    // The task owns its connection to the index for as long as it runs.
    ArchiveDatabase db;
    db.initialize(root);
    reporter.send({QStringLiteral("خواندن فهرست اسناد"), QString(), 0, 0, 0, 0}, true);

    // What a run cut short after its commit left behind.
    if (const QList<Leftover> leftovers = readPending(db); !leftovers.isEmpty()) {
        removeLeftovers(root, leftovers);
        clearPending(db);
    }

    const int today = JalaliStamp::fromDateTime(Clock::currentLocal(), StampSource::fallback()).dayKey();
    const QList<Row> rows = readRows(db);
    OrderedJson data = OrderedJson::object();
    // An empty table returns zero counts without writing anything.
    if (rows.isEmpty()) {
        db.close();
        data["fixed"] = 0;
        data["moved"] = 0;
        return data;
    }

    int fixed = 0;
    int moved = 0;
    QList<Update> updates;
    QList<Leftover> leftovers;
    const QString phase = QStringLiteral("اصلاح تاریخ اسناد");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        // Progress is sent only when the reporter says one is due, not for every row.
        if (reporter.due())
            reporter.send({phase, row.fileName, i + 1, rows.size(), 0, 0});
        const std::optional<QString> stored = row.relPath.isEmpty() ? std::nullopt
                                                                    : ArchivePaths::absoluteInside(root, row.relPath);

        JalaliStamp target = ArchivePaths::stampFromPdfName(row.fileName);
        // A name without a date leaves a row with a stored date of today or earlier as it is; only
        // a future stored date is replaced from the file's modification time.
        if (target.source != StampSource::fileName()) {
            if (row.jy * 10000 + row.jm * 100 + row.jd <= today)
                continue;
            const QDateTime modified = stored ? QFileInfo(*stored).fileTime(QFileDevice::FileModificationTime)
                                              : QDateTime();
            // Without a readable file and a valid modification time there is nothing to derive a
            // date from, so the row is neither changed nor counted.
            if (!stored || !QFileInfo(*stored).isFile() || !modified.isValid())
                continue;
            target = JalaliStamp::fromDateTime(modified.toLocalTime(), StampSource::fileMtime());
        }
        const QString targetRel = ArchivePaths::pdfRelPath(target, row.fileName);
        // A row already matching in date, time and place is not rewritten.
        if (row.jy == target.jy && row.jm == target.jm && row.jd == target.jd && row.timeHm == target.timeHm
            && row.relPath == targetRel)
            continue;

        QString relPath = row.relPath;
        const std::optional<QString> targetPath = ArchivePaths::absoluteInside(root, targetRel);
        // Without a copy the row still gets the new date but keeps its old rel_path.
        if (row.relPath != targetRel && stored && targetPath && QFileInfo(*stored).isFile()) {
            // Never over an existing file: a copy already there with the same
            // content is the file itself; another file keeps its place.
            const bool placed = QFileInfo::exists(*targetPath) ? sameContent(*stored, *targetPath)
                                                               : copyIntoPlace(*stored, *targetPath);
            if (placed) {
                // The old place is recorded so its copy is deleted only after this row's update is
                // committed.
                leftovers.append({row.relPath, targetRel});
                relPath = targetRel;
                ++moved;
            }
        }
        updates.append({row.id, target, relPath});
        ++fixed;
        if (updates.size() >= kBatch)
            commit(db, root, updates, leftovers);
    }
    // Commits the final partial batch that the loop left behind.
    commit(db, root, updates, leftovers);

    // Folder cleanup runs only when files were moved, since only moves can empty a month folder.
    if (moved > 0) {
        reporter.send(
            {QStringLiteral("پاک‌سازی پوشه‌های خالی"), QString(), rows.size(), rows.size(), 0, 0},
            true);
        const QString pdfFolder = ArchivePaths::absolute(root, ArchiveKind::pdf());
        if (QFileInfo(pdfFolder).isDir())
            for (const ArchiveReconcile::DirEntry &entry : ArchiveReconcile::listFolder(pdfFolder))
                if (entry.isDir)
                    deleteEmptyDirs(entry.path);
        // The saved folder states described the folders before the moves, so they are cleared.
        db.months().clearFolderStates();
    }
    db.close();
    data["fixed"] = fixed;
    data["moved"] = moved;
    return data;
}

} // namespace velunor::ArchiveMaintenance
