#include "core_archive/atomic_file.h"

#include "core/public.h"
#include "core_archive/archive_error.h"
#include "platform/atomic_writer.h"
#include "platform/file_operations.h"

#include <QFileInfo>

#include <memory>
#include <vector>

namespace velunor::AtomicFile {

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    // A full disk is said as such; the other reasons keep the system's words.
    if (ArchiveError::isDiskFull(reason))
        throw ArchiveError(ArchiveError::Kind::File, ArchiveError::DiskFullText);
    throw ArchiveError(ArchiveError::Kind::File,
                       QStringLiteral("ذخیره فایل ممکن نشد: %1 (%2)").arg(leftToRight(path), reason));
}

} // namespace

void write(const QString &path, const QByteArray &bytes)
{
    QString reason;
    if (!AtomicWriter::write(path, bytes, &reason))
        fail(path, reason);
}

void writeAll(const QList<QPair<QString, QByteArray>> &files)
{
    // Writers not committed remove their temporaries when they go out of scope.
    std::vector<std::unique_ptr<AtomicWriter>> writers;
    for (const auto &[path, bytes] : files) {
        auto writer = std::make_unique<AtomicWriter>(path);
        if (!writer->open() || !writer->write(bytes))
            fail(path, writer->errorString());
        writers.push_back(std::move(writer));
    }
    for (auto &writer : writers) {
        if (!writer->commit())
            fail(writer->path(), writer->errorString());
    }
}

std::optional<QString> setAside(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists() && !file.isSymLink())
        return QString();
    // Only a file (or a link) is taken aside, as only a file could be deleted.
    if (file.isDir() && !file.isSymLink())
        return std::nullopt;
    // Ends in ".tmp": never a final name, and a sync clears one a run cut short left.
    const QString aside = path + QStringLiteral(".deleting.tmp");
    QString reason;
    if (!FileOperations::current()->rename(path, aside, &reason))
        return std::nullopt;
    return aside;
}

bool putBack(const QString &aside, const QString &path)
{
    QString reason;
    return FileOperations::current()->rename(aside, path, &reason);
}

} // namespace velunor::AtomicFile
