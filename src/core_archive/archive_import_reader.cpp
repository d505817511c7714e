// Reading a backup file: its special entries, its file table and its entries' bytes.

#include "core_archive/archive_import_parts.h"

namespace velunor::ArchiveImport {

// Opens a backup both as a zip archive and as a raw file, then walks its file table once to index
// the manifest, the records file and every entry under files/ by name. Callers receive an entry's
// bytes through a sink callback. readWhole and readLines build on stream, which takes one of three
// paths: a direct read of stored entries from the raw handle, a read-ahead thread for large stored
// entries, or QuaZip's decompression. Each path returns false on a short read, a checksum mismatch
// or a refusing sink, so callers must discard what the sink received when false comes back.
Backup::Backup(const QString &path)
    : m_zip(path)
    , m_raw(path)
{
    if (!m_zip.open(QuaZip::mdUnzip) || !m_raw.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw TaskRefusal(invalidBackupMessage());
    m_zip.setFileNameCodec("UTF-8");
    for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!m_zip.getCurrentFileInfo(&info))
            throw TaskRefusal(invalidBackupMessage());
        const QString name = info.name;
        if (name.endsWith(QLatin1Char('/')))
            continue;
        // Names only serve as keys, but a backup naming an entry that would
        // climb out of a folder is not one this program wrote.
        if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || name.split(QLatin1Char('/')).contains(QStringLiteral("..")) || name.contains(QLatin1Char(':')))
            throw TaskRefusal(invalidBackupMessage());
        Entry entry;
        entry.name = name;
        entry.size = info.uncompressedSize;
        entry.compressedSize = info.compressedSize;
        entry.crc = info.crc;
        // In the zip format, method 0 means no compression and flag bit 0 marks encryption; only
        // such plain entries can be read straight from the raw file.
        entry.stored = info.method == 0 && (info.flags & 1) == 0;
        if (name == QLatin1String("manifest.json"))
            m_manifest = entry;
        else if (name == QLatin1String("records.jsonl"))
            m_records = entry;
        else if (name.startsWith(QLatin1String("files/")))
            m_files.insert(name.mid(6), entry);
    }
    // goToNextFile returns false both at the end and on a read error; the error code tells the two
    // apart.
    if (m_zip.getZipError() != UNZ_OK)
        throw TaskRefusal(invalidBackupMessage());
}

std::optional<QByteArray> Backup::readWhole(const Entry &entry, qint64 limit)
{
    // The declared size is checked first, so an oversized entry is refused without reading; the
    // lambda also bounds the bytes that actually arrive.
    if (entry.size > quint64(limit))
        return std::nullopt;
    QByteArray out;
    const bool whole = stream(entry, [&out, limit](QByteArrayView chunk) {
        if (out.size() + chunk.size() > limit)
            return false;
        out += chunk;
        return true;
    });
    // A refusal, a short read or a checksum failure yields nullopt, never a partial array.
    return whole ? std::optional<QByteArray>(out) : std::nullopt;
}

// bounds.line caps the bytes in one line, and bounds.lines caps the number of non-blank lines,
// where a negative value means no cap.
bool Backup::readLines(const Entry &entry, LineBounds bounds, const std::function<void(const QString &)> &onLine)
{
    QByteArray pending;
    qint64 count = 0;
    bool refused = false;
    std::exception_ptr error;
    // The decoder is stateless, so each line is decoded on its own and an invalid sequence shows
    // up in hasError for that line.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const auto emitLine = [&]() {
        if (pending.isEmpty())
            return true;
        const QString line = utf8.decode(pending);
        pending.clear();
        if (utf8.hasError())
            return false;
        // Whitespace-only lines neither reach onLine nor count toward bounds.lines; with
        // bounds.lines set to 2, the third non-blank line refuses.
        if (line.trimmed().isEmpty())
            return true;
        if (bounds.lines >= 0 && ++count > bounds.lines)
            return false;
        // An exception from onLine is held rather than thrown through stream, and it is rethrown
        // once streaming has finished.
        try {
            onLine(line);
        } catch (...) {
            error = std::current_exception();
            return false;
        }
        return true;
    };
    const bool whole = stream(entry, [&](QByteArrayView chunk) {
        qsizetype start = 0;
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            if (chunk[i] != '\n' && chunk[i] != '\r')
                continue;
            // Both CR and LF end a line, so "ab\r\ncd" gives "ab", then an empty pending that
            // emitLine skips, then "cd", which is left for the final flush.
            pending += chunk.sliced(start, i - start);
            start = i + 1;
            if (pending.size() > bounds.line || !emitLine()) {
                refused = true;
                return false;
            }
        }
        pending += chunk.sliced(start);
        // The tail of a chunk waits for the next chunk, but it may not grow past bounds.line
        // either.
        if (pending.size() > bounds.line) {
            refused = true;
            return false;
        }
        return true;
    });
    // The last line needs no terminator; it is emitted only if streaming completed.
    const bool ok = whole && !refused && emitLine();
    if (error)
        std::rethrow_exception(error);
    return ok;
}

bool Backup::stream(const Entry &entry, const std::function<bool(QByteArrayView)> &sink)
{
    // A positive offset means the entry can be read as raw bytes; zero sends it through QuaZip.
    const qint64 at = storedDataAt(entry);
    if (at > 0 && entry.size >= quint64(kReadAheadFrom))
        return readStoredAhead(path(), entry, at, sink);
    if (at > 0)
        return readStored(m_raw, entry, at, m_buffer, sink);
    // QuaZip keeps the directory it walked: finding an entry by name is a lookup.
    if (!m_zip.setCurrentFile(entry.name, QuaZip::csSensitive))
        return false;
    QuaZipFile file(&m_zip);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = true;
    for (;;) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        if (!sink(chunk)) {
            ok = false;
            break;
        }
    }
    file.close();
    // Besides any error reported on close, the byte count must equal the file table's size, so a
    // short stream fails.
    return ok && file.getZipError() == UNZ_OK && quint64(file.usize()) == entry.size;
}

qint64 Backup::storedDataAt(const Entry &entry)
{
    // Only unencrypted stored entries whose two sizes agree qualify; opening the entry lets
    // minizip report where its data starts in the archive.
    if (!entry.stored || entry.compressedSize != entry.size || !m_zip.setCurrentFile(entry.name, QuaZip::csSensitive))
        return 0;
    QuaZipFile file(&m_zip);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 at = qint64(unzGetCurrentFileZStreamPos64(m_zip.getUnzFile()));
    file.close();
    return at;
}

bool Backup::readStored(QFile &raw, const Entry &entry, qint64 at, QByteArray &buffer,
                        const std::function<bool(QByteArrayView)> &sink)
{
    if (at <= 0 || !raw.seek(at))
        return false;
    if (buffer.size() != kStoredBlock)
        buffer.resize(kStoredBlock);
    quint64 left = entry.size;
    uLong crc = ::crc32(0, nullptr, 0);
    while (left > 0) {
        const qint64 n = raw.read(buffer.data(), qint64(qMin<quint64>(left, quint64(kStoredBlock))));
        if (n <= 0)
            return false;
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(buffer.constData()), uInt(n));
        if (!sink(QByteArrayView(buffer.constData(), n)))
            return false;
        left -= quint64(n);
    }
    // The CRC is checked only after the sink has seen every byte, so a false here means the data
    // already handed over must be dropped.
    return quint32(crc) == entry.crc;
}

bool Backup::readStoredAhead(const QString &path, const Entry &entry, qint64 at,
                             const std::function<bool(QByteArrayView)> &sink)
{
    // Eight blocks form a ring: filled minus drained is the number waiting, and the reader stalls
    // when all eight are full. With filled at 10 and drained at 3, the reader fills slot 2 while
    // the consumer reads slot 3; a slot is refilled only after it has been drained.
    constexpr qint64 kSlots = 8;
    std::array<QByteArray, kSlots> blocks;
    std::array<qint64, kSlots> sizes{};
    std::mutex mutex;
    std::condition_variable changed;
    qint64 filled = 0; // blocks read
    qint64 drained = 0; // blocks written
    bool readerDone = false;
    bool readerOk = false;
    bool stop = false;
    std::thread reader([&] {
        // The thread opens its own handle, so m_raw is never used from two threads.
        QFile raw(path);
        bool ok = at > 0 && raw.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && raw.seek(at);
        quint64 left = entry.size;
        uLong crc = ::crc32(0, nullptr, 0);
        while (ok && left > 0) {
            qint64 slot = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || filled - drained < kSlots; });
                if (stop) {
                    ok = false;
                    break;
                }
                slot = filled % kSlots;
            }
            // The block is written outside the lock; the consumer cannot touch this slot until
            // filled is raised.
            QByteArray &block = blocks[size_t(slot)];
            if (block.size() != kStoredBlock)
                block.resize(kStoredBlock);
            const qint64 n = raw.read(block.data(), qint64(qMin<quint64>(left, quint64(kStoredBlock))));
            if (n <= 0) {
                ok = false;
                break;
            }
            crc = ::crc32(crc, reinterpret_cast<const Bytef *>(block.constData()), uInt(n));
            sizes[size_t(slot)] = n;
            left -= quint64(n);
            {
                std::lock_guard lock(mutex);
                ++filled;
            }
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        // readerOk is set under the lock together with readerDone, so the consumer sees both at
        // once.
        readerOk = ok && quint32(crc) == entry.crc;
        readerDone = true;
        changed.notify_all();
    });
    bool ok = true;
    for (;;) {
        qint64 slot = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return filled > drained || readerDone; });
            // If nothing is waiting after the wait, the reader has finished and every block it
            // filled has been drained.
            if (filled == drained)
                break;
            slot = drained % kSlots;
        }
        if (!sink(QByteArrayView(blocks[size_t(slot)].constData(), sizes[size_t(slot)]))) {
            ok = false;
            std::lock_guard lock(mutex);
            // stop wakes a reader that is waiting for a free slot, so it ends instead of waiting
            // forever.
            stop = true;
            changed.notify_all();
            break;
        }
        {
            std::lock_guard lock(mutex);
            ++drained;
        }
        changed.notify_all();
    }
    // The thread captures locals by reference, so it must end before they go out of scope.
    reader.join();
    return ok && readerOk;
}

} // namespace velunor::ArchiveImport
