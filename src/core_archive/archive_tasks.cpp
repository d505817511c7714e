#include "core_archive/archive_tasks.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"

namespace velunor {

namespace {

QMutex g_serviceMutex;
std::shared_ptr<ArchiveService> g_service;

QFuture<ArchiveService::Result> unavailable()
{
    return QtFuture::makeReadyFuture<ArchiveService::Result>(
        TaskResult::failure(UnavailableArchiveService::unavailableMessage()));
}

} // namespace

qint64 TaskResult::count(const QString &key) const
{
    const QVariant value = data.value(key);
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok ? n : 0;
}

bool TaskResult::flag(const QString &key) const
{
    return data.value(key).toBool();
}

TaskResult TaskResult::failure(const QString &error)
{
    TaskResult result;
    result.error = error;
    return result;
}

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

bool rootNeedsMigration(ArchiveDatabase &db, const QString &root)
{
    if (root.isEmpty())
        return false;
    try {
        db.initialize(root);
        if (db.getMeta(QStringLiteral("migrated_v2")) == QStringLiteral("true"))
            return false;
        const QFileInfoList entries = QDir(root).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries) {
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
    return QStringLiteral("این عملیات بایگانی در این نسخه از نرم‌افزار هنوز در دسترس نیست.");
}

QFuture<bool> UnavailableArchiveService::needsMigration(const QString &root)
{
    return ArchiveDb::run([root](ArchiveDatabase &db) { return rootNeedsMigration(db, root); });
}

QFuture<ArchiveService::Result> UnavailableArchiveService::migrate(QWidget *, const QString &)
{
    return unavailable();
}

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

} // namespace velunor
