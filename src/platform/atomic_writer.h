#pragma once

#include <memory>

#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace velunor {

class FileOperations;

// The program's one way to write a file: the bytes go to "<path>.tmp", are
// flushed to the disk, and the temporary is renamed over the target. A reader
// sees the old content or the new, never half; on any failure the temporary is
// removed and the target keeps its old content.
class AtomicWriter {
public:
    // `permissions` empty: the system's default for a new file.
    explicit AtomicWriter(QString path, QFileDevice::Permissions permissions = {});
    ~AtomicWriter(); // without commit() the temporary is removed
    AtomicWriter(const AtomicWriter &) = delete;
    AtomicWriter &operator=(const AtomicWriter &) = delete;

    // Creates the temporary afresh (a stale one, or a link planted in its place,
    // is never written through).
    bool open();
    bool write(QByteArrayView bytes);
    // What was written so far reaches the disk; a commit() right after only renames.
    // Lets a caller put a file's bytes on the disk before its index commit and the
    // file in place right after, leaving the shortest gap between the two.
    bool flush();
    // For a batch of files made durable in one step: closes the temporary without
    // flushing it to the disk. The caller syncs temporaryPath() with the batch's
    // other files (FileOperations::syncFiles); commit() after that sync only renames.
    bool closeForSync();
    // Flush, close, rename over the target. After a failure nothing is left.
    bool commit();
    // Drops what was written; the target stays as it was.
    void discard();

    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    QString temporaryPath() const { return m_file.fileName(); }
    // The reason of the last failure, in the system's words.
    QString errorString() const { return m_error; }

    // The whole write in one call; false with the reason in `error` on failure.
    static bool write(const QString &path, QByteArrayView bytes, QString *error = nullptr,
                      QFileDevice::Permissions permissions = {});
    // Open writers committed as one batch: every temporary closed, all made durable
    // by one sync step, then each renamed over its target in order. A failed sync
    // renames none (each temporary is removed); a failed rename stops there, the
    // writers before it staying committed. False with the reason in `error`.
    static bool commitAll(const QList<AtomicWriter *> &writers, QString *error = nullptr);

private:
    bool fail(const QString &reason);

    QString m_path;
    QFileDevice::Permissions m_permissions;
    std::shared_ptr<FileOperations> m_operations;
    QFile m_file;
    QString m_error;
    bool m_committed = false;
    bool m_flushed = false;
    bool m_closedForSync = false;
};

} // namespace velunor
