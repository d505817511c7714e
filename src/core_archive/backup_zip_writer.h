#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

namespace velunor {

class FileOperations;

// Writes the backup's ZIP file straight to an open file: entries stored as they
// are or deflated, UTF-8 names, Zip64 records on every entry and at the end (so
// entries and files past 4 GiB need nothing else). Each entry's local header is
// written first and completed in place once its CRC-32 and sizes are known. The
// file's bytes go through FileOperations, so a failing disk fails the writer.
class BackupZipWriter {
public:
    // `file` is open for writing, empty, and stays open after finish().
    explicit BackupZipWriter(QFile &file);
    ~BackupZipWriter();
    BackupZipWriter(const BackupZipWriter &) = delete;
    BackupZipWriter &operator=(const BackupZipWriter &) = delete;

    // One entry with the bytes of `source` read to its end (or to a read
    // failure: the entry then holds what was read and the ZIP stays whole).
    // `*read` gets the bytes read. False when the ZIP itself could not be
    // written (errorString() says why); the file is then not a ZIP.
    bool add(const QString &name, const QDateTime &time, QIODevice &source, bool store, qint64 *read = nullptr);
    // The central directory and the end records.
    bool finish();

    QString errorString() const { return m_error; }

private:
    struct Written {
        QByteArray name;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint64 offset = 0;
        quint16 method = 0;
        quint16 dosTime = 0;
        quint16 dosDate = 0;
    };

    bool write(QByteArrayView bytes);
    bool copyStored(QIODevice &source, Written &entry);
    bool copyDeflated(QIODevice &source, Written &entry);
    bool fail(const QString &reason);
    void wroteMore();

    QFile &m_file;
    std::shared_ptr<FileOperations> m_operations;
    std::vector<Written> m_entries;
    quint64 m_offset = 0;
    qint64 m_hinted = 0;
    QByteArray m_in;
    QByteArray m_out;
    QString m_error;
};

} // namespace velunor
