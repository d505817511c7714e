/*
 * Builds the worker requests for the archive maintenance tasks, holds the process-wide
 * ArchiveService, and gives small readers over a task's result data. It also holds the test for
 * the older flat layout. Each ArchiveRequests function starts from a params object whose first key
 * is archivePath, adds its own keys and sets a title. The service pointer is shared state behind
 * one mutex: instance() creates the unavailable default on first use, and setInstance() replaces
 * it. The default service answers every task at once with a ready, failed future; only its
 * migration test runs on the database thread.
 */
#include "core_archive/archive_tasks.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include "core_archive/archive_database.h"
#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/jalali_stamp.h"

namespace velunor {

namespace {

// Guards g_service for both instance() and setInstance(); an empty g_service means the default has
// not been built yet.
QMutex g_serviceMutex;
std::shared_ptr<ArchiveService> g_service;

// Already finished, so a caller's continuation sees the failure without waiting on any thread.
QFuture<ArchiveService::Result> unavailable()
{
    return QtFuture::makeReadyFuture<ArchiveService::Result>(
        TaskResult::failure(UnavailableArchiveService::unavailableMessage()));
}

} // namespace

// A missing key gives an invalid QVariant and text that is not a number fails the conversion; both
// read as 0, so "12" gives 12 while "abc" gives 0.
qint64 TaskResult::count(const QString &key) const
{
    const QVariant value = data.value(key);
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok ? n : 0;
}

// A missing key reads as false.
bool TaskResult::flag(const QString &key) const { return data.value(key).toBool(); }

TaskResult TaskResult::failure(const QString &error)
{
    TaskResult result;
    result.error = error;
    return result;
}

TaskResult TaskResult::cancelledResult()
{
    TaskResult result;
    result.cancelled = true;
    return result;
}

// For example, a failed move from /a to /b answers /a (fromPath), while a successful one answers
// /b (archivePath). A missing or non-text key answers an empty string.
QString TaskRequest::reopenRoot(bool succeeded) const
{
    if (action == QLatin1String("move") && !succeeded) {
        const auto from = params.find("fromPath");
        if (from != params.end() && from->is_string())
            return ArchiveJson::toQString(*from);
    }
    const auto root = params.find("archivePath");
    return root != params.end() && root->is_string() ? ArchiveJson::toQString(*root) : QString();
}

namespace ArchiveRequests {

namespace {

// Only reconcile passes cancellable as true; every other request keeps the default of false.
TaskRequest request(const char *action, OrderedJson params, const QString &title, bool cancellable = false)
{
    return TaskRequest{QString::fromLatin1(action), std::move(params), title, cancellable};
}

// archivePath is set first, so it leads the params of every request.
OrderedJson withRoot(const QString &root)
{
    OrderedJson params = OrderedJson::object();
    params["archivePath"] = ArchiveJson::text(root);
    return params;
}

// Packs a date as yyyymmdd in 64 bits, for example 1402, 7, 15 becomes 14020715.
OrderedJson dayKey(int year, int month, int day) { return qint64(year) * 10000 + month * 100 + day; }

} // namespace

TaskRequest reconcile(const QString &root, bool full)
{
    OrderedJson params = withRoot(root);
    params["full"] = full;
    return request("reconcile", std::move(params),
                   full ? QStringLiteral("بازسازی کامل فهرست") : QStringLiteral("همگام‌سازی با دیسک"),
                   true);
}

TaskRequest migrate(const QString &root)
{
    return request("migrate", withRoot(root), QStringLiteral("بروزرسانی ساختار بایگانی"));
}

TaskRequest repairDates(const QString &root)
{
    return request("repairDates", withRoot(root), QStringLiteral("اصلاح تاریخ اسناد بایگانی"));
}

// archivePath carries the destination and fromPath the source, which is what reopenRoot relies on
// after a failed move.
TaskRequest moveArchive(const QString &fromRoot, const QString &toRoot)
{
    OrderedJson params = withRoot(toRoot);
    params["fromPath"] = ArchiveJson::text(fromRoot);
    return request("move", std::move(params), QStringLiteral("انتقال بایگانی به مسیر جدید"));
}

// An absent kinds list is sent as null, which is not the same as an empty list; an empty list is
// sent as an empty array.
TaskRequest deleteMonth(const QString &root, int monthKey, const std::optional<QStringList> &kinds)
{
    OrderedJson params = withRoot(root);
    params["jym"] = monthKey;
    if (kinds) {
        OrderedJson list = OrderedJson::array();
        for (const QString &kind : *kinds)
            list.push_back(ArchiveJson::text(kind));
        params["kinds"] = std::move(list);
    } else {
        params["kinds"] = nullptr;
    }
    return request("deleteMonth", std::move(params), QStringLiteral("حذف بایگانی ") + formatJalaliMonth(monthKey));
}

TaskRequest importBackup(const QString &root, const QString &backupPath)
{
    OrderedJson params = withRoot(root);
    params["backupPath"] = ArchiveJson::text(backupPath);
    return request("import", std::move(params), QStringLiteral("وارد کردن فایل پشتیبان"));
}

TaskRequest backup(const QString &root, const QString &outputPath, const QString &mode,
                   const std::optional<JalaliRange> &range)
{
    OrderedJson params = withRoot(root);
    params["outputPath"] = ArchiveJson::text(outputPath);
    params["mode"] = ArchiveJson::text(mode);
    // Both ends are null when no range is given, so the worker never gets only one end.
    params["fromKey"] = range ? dayKey(range->fromYear, range->fromMonth, range->fromDay) : OrderedJson(nullptr);
    params["toKey"] = range ? dayKey(range->toYear, range->toMonth, range->toDay) : OrderedJson(nullptr);
    return request("backup", std::move(params), QStringLiteral("ساخت فایل پشتیبان"));
}

} // namespace ArchiveRequests

// The reference outlives the lock; setInstance(nullptr) empties the pointer, so the next call
// builds a fresh default.
ArchiveService &ArchiveService::instance()
{
    QMutexLocker lock(&g_serviceMutex);
    if (!g_service)
        g_service = std::make_shared<UnavailableArchiveService>();
    return *g_service;
}

void ArchiveService::setInstance(std::shared_ptr<ArchiveService> service)
{
    QMutexLocker lock(&g_serviceMutex);
    g_service = std::move(service);
}

// An empty root, an index that fails to open or read, or a migrated_v2 flag of "true" all answer
// false before the directory is scanned.
bool rootNeedsMigration(ArchiveDatabase &db, const QString &root)
{
    if (root.isEmpty())
        return false;
    try {
        db.initialize(root);
        if (db.getMeta(QStringLiteral("migrated_v2")) == QStringLiteral("true"))
            return false;
    } catch (...) {
        return false;
    }
    return hasLegacyContent(root);
}

// Looks only at the root's own entries, including hidden and system files and excluding links, and
// never descends into subfolders.
bool hasLegacyContent(const QString &root)
{
    try {
        if (root.isEmpty() || !QFileInfo(root).isDir())
            return false;
        const QFileInfoList entries = QDir(root).entryInfoList(QDir::Files | QDir::Hidden | QDir::System
                                                               | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries) {
            // The whole lowercased path is compared, so names such as SCAN.PDF or Video.MP4 also
            // match.
            const QString path = entry.filePath().toLower();
            if (path.endsWith(QLatin1String(".pdf")) || path.endsWith(QLatin1String(".mp4"))
                || path.endsWith(QLatin1String("pdf_archive.db")) || path.endsWith(QLatin1String("video_archive.db")))
                return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

QString UnavailableArchiveService::unavailableMessage()
{
    return QStringLiteral(
        "این عملیات بایگانی در این نسخه از نرم‌افزار هنوز در دسترس نیست.");
}

// root is captured by value because the lambda runs later on the database thread.
QFuture<bool> UnavailableArchiveService::needsMigration(const QString &root)
{
    return ArchiveDb::run([root](ArchiveDatabase &db) { return rootNeedsMigration(db, root); });
}

QFuture<ArchiveService::Result> UnavailableArchiveService::migrate(QWidget *, const QString &) { return unavailable(); }

QFuture<ArchiveService::Result> UnavailableArchiveService::repairDates(QWidget *, const QString &)
{
    return unavailable();
}

QFuture<ArchiveService::Result> UnavailableArchiveService::reconcile(QWidget *, const QString &, bool)
{
    return unavailable();
}

QFuture<ArchiveService::Result> UnavailableArchiveService::moveArchive(QWidget *, const QString &, const QString &)
{
    return unavailable();
}

QFuture<ArchiveService::Result> UnavailableArchiveService::deleteMonth(QWidget *, const QString &, int,
                                                                       const std::optional<QStringList> &)
{
    return unavailable();
}

QFuture<ArchiveService::Result> UnavailableArchiveService::importBackup(QWidget *, const QString &, const QString &)
{
    return unavailable();
}

QFuture<ArchiveService::Result> UnavailableArchiveService::backup(QWidget *, const QString &, const QString &,
                                                                  const QString &, const std::optional<JalaliRange> &)
{
    return unavailable();
}

} // namespace velunor
