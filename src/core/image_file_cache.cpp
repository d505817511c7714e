/*
 * Keeps decoded images in one process-wide cache keyed by cleaned path. A mutex guards it only for
 * lookups, inserts and removals, never while a file is decoding.
 */
#include "core/image_file_cache.h"

#include <QCache>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace velunor::ImageFileCache {

namespace {

QMutex g_mutex;
// Cost in kilobytes; about 64 MiB of decoded images.
QCache<QString, QImage> g_cache(64 * 1024);

// The path is normalised with QDir::cleanPath, so "a/./b.png" and "a/b.png" share one entry.
QString key(const QString &path) { return QDir::cleanPath(path); }

} // namespace

QImage image(const QString &path)
{
    const QString k = key(path);
    {
        QMutexLocker lock(&g_mutex);
        if (const QImage *cached = g_cache.object(k))
            return *cached;
    }
    // Decoded unlocked, so two threads missing together may both decode; the later insert replaces
    // the earlier one.
    QImage decoded(path);
    // Null images are not cached, so an unreadable file is tried again on each call.
    if (decoded.isNull())
        return decoded;
    QMutexLocker lock(&g_mutex);
    // The cost is in KiB, at least 1: 40000 bytes cost 39, and anything under 1024 bytes costs 1.
    g_cache.insert(k, new QImage(decoded), std::max<qsizetype>(1, decoded.sizeInBytes() / 1024));
    return decoded;
}

void evict(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_cache.remove(key(path));
}

bool contains(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    return g_cache.contains(key(path));
}

} // namespace velunor::ImageFileCache
