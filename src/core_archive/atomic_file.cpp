#include "core_archive/atomic_file.h"

#include <QFile>
#include <QStringList>
#include <QMutex>
#include <QMutexLocker>

#include "core_archive/archive_error.h"
#include "platform/file_sync.h"
#include "platform/file_system.h"

namespace velunor {

bool FileReplacer::replace(const QString &from, const QString &to, QString *error)
{
    return FileSystem::renameReplacing(from, to, error);
}

namespace AtomicFile {

namespace {

QMutex g_mutex;
std::shared_ptr<FileReplacer> g_replacer;

std::shared_ptr<FileReplacer> replacer()
{
    QMutexLocker lock(&g_mutex);
    if (!g_replacer)
        g_replacer = std::make_shared<FileReplacer>();
    return g_replacer;
}

[[noreturn]] void fail(const QString &tmpPath, const QString &path, const QString &reason)
{
    QFile::remove(tmpPath);
    throw ArchiveError(ArchiveError::Kind::File,
                       QStringLiteral("ذخیره فایل ممکن نشد: %1 (%2)").arg(path, reason));
}

} // namespace

void write(const QString &path, const QByteArray &bytes)
{
    const QString tmpPath = path + QStringLiteral(".tmp");
    // A stale temporary (or a link planted in its place) must not be written through.
    QFile::remove(tmpPath);

    QFile file(tmpPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(tmpPath, path, file.errorString());
    if (file.write(bytes) != bytes.size() || !flushToDisk(file)) {
        const QString reason = file.errorString();
        file.close();
        fail(tmpPath, path, reason);
    }
    file.close();

    QString reason;
    if (!replacer()->replace(tmpPath, path, &reason))
        fail(tmpPath, path, reason);
}

void writeAll(const QList<QPair<QString, QByteArray>> &files)
{
    QStringList temporaries;
    const auto failAll = [&temporaries](const QString &path, const QString &reason) {
        for (const QString &tmp : temporaries)
            QFile::remove(tmp);
        throw ArchiveError(ArchiveError::Kind::File,
                           QStringLiteral("ذخیره فایل ممکن نشد: %1 (%2)").arg(path, reason));
    };
    for (const auto &[path, bytes] : files) {
        const QString tmpPath = path + QStringLiteral(".tmp");
        QFile::remove(tmpPath);
        temporaries << tmpPath;
        QFile file(tmpPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            failAll(path, file.errorString());
        if (file.write(bytes) != bytes.size() || !flushToDisk(file)) {
            const QString reason = file.errorString();
            file.close();
            failAll(path, reason);
        }
        file.close();
    }
    for (const auto &[path, bytes] : files) {
        QString reason;
        if (!replacer()->replace(path + QStringLiteral(".tmp"), path, &reason))
            failAll(path, reason);
    }
}

void setReplacer(std::shared_ptr<FileReplacer> replacer)
{
    QMutexLocker lock(&g_mutex);
    g_replacer = std::move(replacer);
}

} // namespace AtomicFile

} // namespace velunor
