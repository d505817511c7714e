// Restoring files from the backup in batches: checks, copies, one sync, renames.

#include "core_archive/archive_import_parts.h"

namespace velunor::ArchiveImport {

Importer::Importer(const QString &root, Backup &backup, ArchiveDatabase &db)
    : m_root(root)
    , m_backup(backup)
    , m_db(db)
{
    // Stored entries are copied on at most kCopyThreads (4) threads at once.
    m_copiers.setMaxThreadCount(kCopyThreads);
}

Restore Importer::prepare(const QString &key, const QString &relDestination, const std::optional<QString> &sha256,
                          Copy *out)
{
    const auto destination = ArchivePaths::absoluteInside(m_root, relDestination);
    if (!destination || !ArchiveBackup::isSafeEntryPath(relDestination))
        return Restore::Failed;
    // Listed twice within the batches not yet in place: written once.
    if (m_queued.contains(*destination))
        return Restore::AlreadyThere;
    // A temporary left by a run cut short never stays beside its file.
    const QString partial = *destination + QStringLiteral(".tmp");
    QFile::remove(partial);
    if (QFileInfo::exists(*destination))
        return Restore::AlreadyThere;
    // A missing entry fails after any stale temporary has already been removed.
    const auto entry = m_backup.files().constFind(key);
    if (entry == m_backup.files().constEnd())
        return Restore::Failed;
    makeFolder(QFileInfo(*destination).absolutePath());
    *out = Copy();
    // The pointer refers into the backup's file table, which stays unchanged while the import
    // runs.
    out->entry = &*entry;
    out->partial = partial;
    out->destination = *destination;
    out->sha256 = sha256;
    out->dataAt = m_backup.storedDataAt(*entry);
    // The destination stays queued until settle(), or until a full disk ends the batch.
    m_queued.insert(*destination);
    return Restore::Written;
}

void Importer::copy(Copy &job, QFile *raw)
{
    const std::shared_ptr<FileOperations> ops = FileOperations::current();
    QFile file(job.partial);
    QString reason;
    if (!ops->open(file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, {}, &reason)) {
        // m_diskFull is atomic because copies on the pool threads set it.
        if (ArchiveError::isDiskFull(reason))
            m_diskFull = true;
        return;
    }
    const bool checkSha = job.sha256 && !job.sha256->isEmpty();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 written = 0;
    qint64 hinted = 0;
    // Returning false stops the read.
    const auto sink = [&](QByteArrayView chunk) {
        if (checkSha)
            hash.addData(chunk);
        if (!ops->write(file, chunk, &reason)) {
            if (ArchiveError::isDiskFull(reason))
                m_diskFull = true;
            return false;
        }
        written += chunk.size();
        // A large file goes to the disk as it is written, so the flush or
        // sync at the end has little left to wait for.
        if (written - hinted >= kWritebackStretch) {
            FileSync::startWriteback(file, hinted, written - hinted);
            // `hinted` marks where the range not yet handed to writeback starts, so each call
            // covers a fresh 16 MiB or more.
            hinted = written;
        }
        return true;
    };
    QByteArray buffer;
    // The direct read needs both a raw handle and a stored entry. Otherwise the entry is read
    // through m_backup on this thread.
    bool ok = raw && job.dataAt > 0 ? Backup::readStored(*raw, *job.entry, job.dataAt, buffer, sink)
                                    : m_backup.stream(*job.entry, sink);
    file.close();
    const QString found = checkSha ? QString::fromLatin1(hash.result().toHex()) : QString();
    // A hash that differs from the record's fails the job unless keepOnMismatch is set; then the
    // found hash goes into `mismatch`.
    job.ok = ok && (!checkSha || found == job.sha256->toLower() || job.keepOnMismatch);
    if (job.ok && checkSha && found != job.sha256->toLower())
        job.mismatch = found;
}

QList<qsizetype> Importer::copyAll(QList<Copy> &jobs, QStringList &partials)
{
    QList<Copy *> parallel;
    for (Copy &job : jobs) {
        // Jobs read through QuaZip are copied first, one after another on this thread, and only
        // then the stored ones on the pool. blockingMap() waits for all of them.
        if (job.dataAt > 0)
            parallel.append(&job);
        else
            copy(job, nullptr);
    }
    const QString backupPath = m_backup.path();
    QtConcurrent::blockingMap(&m_copiers, parallel, [this, &backupPath](Copy *job) {
        QFile raw(backupPath);
        // A handle that cannot open leaves job.ok false, so copied() later counts the job as
        // failed.
        if (raw.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            copy(*job, &raw);
    });
    if (m_diskFull) {
        // A full disk drops every temporary of the batch and unqueues its destinations before
        // throwing. endsTheImport() recognizes DiskFullText and ends the import.
        for (const Copy &job : std::as_const(jobs)) {
            QFile::remove(job.partial);
            m_queued.remove(job.destination);
        }
        throw ArchiveError(ArchiveError::Kind::File, ArchiveError::DiskFullText);
    }
    QList<qsizetype> ready;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (copied(jobs[i])) {
            ready.append(i);
            partials << jobs[i].partial;
        }
    }
    return ready;
}

bool Importer::copied(const Copy &job)
{
    if (job.ok)
        return true;
    QFile::remove(job.partial);
    ++counters.failed;
    return false;
}

bool Importer::putInPlace(const Copy &job)
{
    QString reason;
    // A destination that appeared meanwhile is never overwritten; the temporary goes and the job
    // counts as failed.
    if (QFileInfo::exists(job.destination)
        || !FileOperations::current()->rename(job.partial, job.destination, &reason)) {
        QFile::remove(job.partial);
        ++counters.failed;
        return false;
    }
    ++counters.copiedFiles;
    if (job.countBytes)
        counters.bytesDone += qint64(job.entry->size);
    return true;
}

bool Importer::synced(const QStringList &partials)
{
    QString reason;
    return partials.isEmpty() || FileOperations::current()->syncFiles(partials, &reason);
}

QSet<qsizetype> Importer::settle(const QList<Copy> &jobs, const QList<qsizetype> &ready, bool durable,
                                 bool countUnsynced)
{
    QSet<qsizetype> placed;
    for (const qsizetype i : ready) {
        // Without a durable sync nothing is renamed, and the temporaries are removed.
        if (!durable) {
            QFile::remove(jobs[i].partial);
            if (countUnsynced)
                ++counters.failed;
        } else if (putInPlace(jobs[i])) {
            placed.insert(i);
        }
    }
    // Every job is unqueued, the failed ones included, so later records may try the same
    // destination again.
    for (const Copy &job : jobs)
        m_queued.remove(job.destination);
    return placed;
}

void Importer::makeFolder(const QString &folder)
{
    // The cache avoids repeated mkpath() calls. The result of mkpath() is not checked, so the
    // folder is cached either way.
    if (!m_folders.contains(folder)) {
        QDir().mkpath(folder);
        m_folders.insert(folder);
    }
}

} // namespace velunor::ArchiveImport
