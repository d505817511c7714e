/*
 * Resolves a delivery record's stored archive-relative paths to absolute ones and acts on them:
 * opening a receipt or a folder with the platform's URL opener, building fingerprint thumbnails,
 * deleting a delivery on the archive database thread, and wording the delete question. Paths that
 * open or feed thumbnails go through ArchivePaths::absoluteInside, and a file is opened only when
 * its last segment passes the delivery PDF or fingerprint name check. Thumbnails decode through
 * ImageFileCache and keep their scaled pixmaps in QPixmapCache. After the database delete
 * finishes, remove evicts the fingerprint's image from ImageFileCache.
 */
#include "delivery/delivery_files.h"

#include "core/image_file_cache.h"
#include "core/public.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_paths.h"
#include "platform/platform.h"
#include "platform/url_opener.h"

#include <QDebug>
#include <QFileInfo>
#include <QPixmapCache>
#include <QUrl>

namespace velunor::DeliveryFiles {

bool openFile(const QString &root, const std::optional<QString> &relPath)
{
    if (!relPath || relPath->isEmpty())
        return false;
    // Only the last segment is checked; "a/b/fingerprint.png" is judged by "fingerprint.png". The
    // folders before it are left to absoluteInside.
    const QString name = relPath->section(QLatin1Char('/'), -1);
    if (!ArchivePaths::isDeliveryPdfName(name) && !ArchivePaths::isDeliveryFingerprintName(name))
        return false;
    const auto path = ArchivePaths::absoluteInside(root, *relPath);
    if (!path || !QFileInfo(*path).isFile())
        return false;
    // When the opener refuses to launch, the failure is only logged and the result stays true,
    // since the file was found.
    if (!Platform::urlOpener().openUrl(QUrl::fromLocalFile(*path)))
        qWarning().noquote() << QStringLiteral("خطا در باز کردن فایل: ") + *path;
    return true;
}

bool openRecordFolder(const QString &root, const QString &relDir)
{
    if (relDir.isEmpty())
        return false;
    const auto path = ArchivePaths::absoluteInside(root, relDir);
    if (!path || !QFileInfo(*path).isDir())
        return false;
    if (!Platform::urlOpener().openUrl(QUrl::fromLocalFile(*path)))
        qWarning().noquote() << QStringLiteral("خطا در باز کردن پوشه: ") + *path;
    return true;
}

namespace {

// The fingerprint image a thumbnail may read: a "fingerprint.png" inside the root.
std::optional<QString> fingerprintPath(const QString &root, const DeliveryRecord &record)
{
    // A record with no fingerprint path, or one whose last segment fails the name check, gets no
    // thumbnail and no preload.
    if (!record.fingerprintFile || !ArchivePaths::isDeliveryFingerprintName(record.fingerprintFile->section(u'/', -1)))
        return std::nullopt;
    return ArchivePaths::absoluteInside(root, *record.fingerprintFile);
}

} // namespace

void preloadThumbnails(const QString &root, const QList<DeliveryRecord> &records)
{
    for (const DeliveryRecord &record : records) {
        // The decoded image is dropped here. The call only warms ImageFileCache so that a later
        // thumbnail call finds it there.
        if (const auto path = fingerprintPath(root, record))
            ImageFileCache::image(*path);
    }
}

QPixmap thumbnail(const QString &root, const DeliveryRecord &record, const QSize &size)
{
    const auto path = fingerprintPath(root, record);
    if (!path)
        return {};
    // One element per delivery and fingerprint hash: a new image builds a new one.
    const QString key = QStringLiteral("delivery-thumb:") + record.uid + QLatin1Char('_')
        + record.fingerprintSha256.value_or(QString()) + QLatin1Char(':') + QString::number(size.width())
        + QLatin1Char('x') + QString::number(size.height());
    QPixmap pixmap;
    // A hit skips both decoding and scaling; uid "a1", hash "ff" and size 64×64 look up
    // "delivery-thumb:a1_ff:64x64".
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    const QImage image = ImageFileCache::image(*path);
    if (image.isNull())
        return {};
    // The image is scaled to fit inside the requested size with its aspect ratio kept, so one side
    // may come out smaller than asked.
    pixmap = QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QFuture<void> remove(const QString &root, const DeliveryRecord &record)
{
    const qint64 id = record.id;
    // Both continuations run after this call returns, so everything they need is copied out of the
    // referenced record here and captured by value.
    const std::optional<QString> fingerprint = record.fingerprintFile
        ? std::optional(ArchivePaths::absolute(root, *record.fingerprintFile))
        : std::nullopt;
    return ArchiveDb::run([root, id](ArchiveDatabase &db) {
               db.initialize(root);
               db.deliveries().deleteDelivery(id);
           })
        .then([fingerprint] {
            if (fingerprint)
                ImageFileCache::evict(*fingerprint);
        });
}

QString deleteQuestion(const DeliveryRecord &record)
{
    return enToFa(QStringLiteral("آیا از حذف تحویل سند ") + leftToRight(record.docNumber) + QStringLiteral(" به \"")
                  + record.fullName + QStringLiteral("\" و فایل‌های آن مطمئنید؟"));
}

} // namespace velunor::DeliveryFiles
