#include "core_archive/atomic_file.h"

#include "core_archive/archive_error.h"
#include "platform/atomic_writer.h"

namespace velunor::AtomicFile {

void write(const QString &path, const QByteArray &bytes)
{
    QString reason;
    if (!AtomicWriter::write(path, bytes, &reason))
        throw ArchiveError(ArchiveError::Kind::File, QStringLiteral("ذخیره فایل ممکن نشد: %1 (%2)").arg(path, reason));
}

} // namespace velunor::AtomicFile
