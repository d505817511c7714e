/*
 * Writes to path + ".tmp" and renames that file over the target on commit, so the target changes
 * only at the rename. All file work goes through the FileOperations captured at construction. Any
 * failing step records its reason and discards the temporary, as does destroying a writer that was
 * never committed. The call order is open, then write (and optionally flush) any number of times,
 * then commit. commitAll instead closes every writer, syncs all the temporaries in one call, then
 * renames each in turn.
 */
#include "platform/atomic_writer.h"

#include "platform/file_operations.h"

namespace velunor {

AtomicWriter::AtomicWriter(QString path, QFileDevice::Permissions permissions)
    : m_path(std::move(path))
    , m_permissions(permissions)
    , m_operations(FileOperations::current())
    , m_file(m_path + QStringLiteral(".tmp"))
{
}

AtomicWriter::~AtomicWriter()
{
    if (!m_committed)
        discard();
}

bool AtomicWriter::open()
{
    // A leftover temporary is removed first, because NewOnly makes the open fail when the file
    // already exists.
    QFile::remove(m_file.fileName());
    QString reason;
    if (!m_operations->open(m_file, QIODevice::WriteOnly | QIODevice::NewOnly, m_permissions, &reason))
        return fail(reason);
    return true;
}

bool AtomicWriter::write(QByteArrayView bytes)
{
    QString reason;
    if (!m_file.isOpen())
        return fail(QStringLiteral("file not open"));
    if (!m_operations->write(m_file, bytes, &reason))
        return fail(reason);
    // Each write clears m_flushed so that commit knows to flush again.
    m_flushed = false;
    return true;
}

bool AtomicWriter::flush()
{
    QString reason;
    if (!m_file.isOpen())
        return fail(QStringLiteral("file not open"));
    if (!m_operations->flush(m_file, &reason))
        return fail(reason);
    m_flushed = true;
    return true;
}

bool AtomicWriter::closeForSync()
{
    if (!m_file.isOpen())
        return fail(QStringLiteral("file not open"));
    // Qt's buffer goes to the system here; an error on the way shows in the file's state.
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return fail(m_file.errorString());
    m_closedForSync = true;
    return true;
}

bool AtomicWriter::commit()
{
    QString reason;
    if (!m_closedForSync) {
        if (!m_file.isOpen())
            return fail(QStringLiteral("file not open"));
        // commit flushes only when there were writes after the last flush; after closeForSync this
        // whole block is skipped because the file is already closed.
        if (!m_flushed && !m_operations->flush(m_file, &reason))
            return fail(reason);
        m_file.close();
    }
    if (!m_operations->rename(m_file.fileName(), m_path, &reason))
        return fail(reason);
    m_committed = true;
    return true;
}

bool AtomicWriter::commitAll(const QList<AtomicWriter *> &writers, QString *error)
{
    const auto failed = [&](const AtomicWriter *writer, const QString &reason) {
        if (error)
            *error = writer ? writer->path() + QStringLiteral(": ") + reason : reason;
        // Writers that were already renamed keep their new files; only the uncommitted ones are
        // discarded.
        for (AtomicWriter *each : writers)
            if (!each->m_committed)
                each->discard();
        return false;
    };
    QStringList temporaries;
    for (AtomicWriter *writer : writers) {
        if (!writer->closeForSync())
            return failed(writer, writer->errorString());
        temporaries << writer->temporaryPath();
    }
    QString reason;
    // The temporaries are synced in one call before any rename, so no target is replaced before
    // its data is synced. The call is skipped when there are no writers.
    if (!temporaries.isEmpty() && !FileOperations::current()->syncFiles(temporaries, &reason))
        return failed(nullptr, reason);
    for (AtomicWriter *writer : writers)
        if (!writer->commit())
            return failed(writer, writer->errorString());
    return true;
}

void AtomicWriter::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_file.exists())
        m_file.remove();
}

bool AtomicWriter::fail(const QString &reason)
{
    // An empty reason is stored as "unknown error", so errorString is never empty after a failure.
    m_error = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    discard();
    return false;
}

bool AtomicWriter::write(const QString &path, QByteArrayView bytes, QString *error,
                         QFileDevice::Permissions permissions)
{
    AtomicWriter writer(path, permissions);
    // The chain stops at the first failing step, and fail has already discarded the temporary by
    // then.
    if (writer.open() && writer.write(bytes) && writer.commit())
        return true;
    if (error)
        *error = writer.errorString();
    return false;
}

} // namespace velunor
