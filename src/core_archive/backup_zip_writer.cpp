/*
 * Streams files into a ZIP archive, always in Zip64 form, on a file the caller has opened. For
 * each entry, add() writes a local header with placeholder CRC and sizes, and copies the data
 * stored or deflated through two reusable 128 KiB buffers. It then seeks back to fill in the CRC
 * and sizes, and returns to the end. m_offset follows the absolute write position, and m_entries
 * gathers what finish() needs for the central directory. finish() writes that directory, the Zip64
 * end record and locator, and the classic end record, so it comes once after the last add(). After
 * any false return the reason is in m_error.
 */
#include "core_archive/backup_zip_writer.h"

#include <QtEndian>

#include <zlib.h>

#include "platform/file_operations.h"
#include "platform/file_sync.h"

namespace velunor {

namespace {

// Blocks small enough to stay in the processor's cache between the read, the
// CRC and the write.
constexpr qint64 kBlock = 128 << 10;
// Every stretch this long behind the writer is sent on to the disk.
constexpr qint64 kWritebackStretch = 16LL << 20;

// Record signatures as defined by the ZIP format.
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kZip64End = 0x06064b50;
constexpr quint32 kZip64Locator = 0x07064b50;
constexpr quint32 kEnd = 0x06054b50;
constexpr quint16 kZip64Extra = 0x0001;
constexpr quint16 kVersion = 45; // 4.5: Zip64
// The high byte 3 marks Unix, so readers take the file mode from the upper half of the external
// attributes.
constexpr quint16 kMadeBy = (3 << 8) | kVersion; // Unix, so the mode in the external attributes counts
constexpr quint16 kUtf8Names = 0x0800;
// Octal: a regular file with permissions rw-r--r--.
constexpr quint32 kFileMode = 0100644;
// All-ones 32- and 16-bit values tell readers to take the real value from the Zip64 fields.
constexpr quint32 kMax32 = 0xffffffffu;
constexpr quint16 kMax16 = 0xffffu;

// Little-endian fields appended to a record.
class Record {
public:
    // Each helper appends its value in little-endian order and returns the record, so the fields
    // chain in file order.
    Record &u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        m_bytes.append(b, 2);
        return *this;
    }
    Record &u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_bytes.append(b, 4);
        return *this;
    }
    Record &u64(quint64 v)
    {
        char b[8];
        qToLittleEndian(v, b);
        m_bytes.append(b, 8);
        return *this;
    }
    Record &bytes(const QByteArray &b)
    {
        m_bytes.append(b);
        return *this;
    }
    const QByteArray &data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Invalid times use the current time. Years before 1980 become 1980-01-01 at midnight, and years
// after 2107, the last year the 7-bit field can hold, are capped. Seconds are halved. For example,
// 2024-03-05 10:20:31 gives date (44<<9)|(3<<5)|5 = 22629 and time (10<<11)|(20<<5)|15 = 21135.
void dosStamp(const QDateTime &time, quint16 *dosTime, quint16 *dosDate)
{
    const QDateTime local = time.isValid() ? time.toLocalTime() : QDateTime::currentDateTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980) {
        *dosDate = (1 << 5) | 1;
        *dosTime = 0;
        return;
    }
    *dosDate = quint16(((qMin(d.year(), 2107) - 1980) << 9) | (d.month() << 5) | d.day());
    *dosTime = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}

} // namespace

BackupZipWriter::BackupZipWriter(QFile &file)
    : m_file(file)
    , m_operations(FileOperations::current())
{
    // Starts at the file's current position, so every offset written into the archive is absolute
    // even when the file already holds bytes; a negative position counts as 0.
    m_offset = quint64(qMax<qint64>(m_file.pos(), 0));
    m_hinted = qint64(m_offset);
}

BackupZipWriter::~BackupZipWriter() = default;

bool BackupZipWriter::fail(const QString &reason)
{
    // An empty reason still leaves a message, so m_error is never empty after a failure.
    m_error = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    return false;
}

// m_offset only grows after a successful write, so it always matches the bytes actually written.
bool BackupZipWriter::write(QByteArrayView bytes)
{
    QString reason;
    if (!m_operations->write(m_file, bytes, &reason))
        return fail(reason);
    m_offset += quint64(bytes.size());
    return true;
}

void BackupZipWriter::wroteMore()
{
    // For example, once 16 MiB or more lie past m_hinted, that whole stretch is handed to the disk
    // and the mark moves up to m_offset.
    if (qint64(m_offset) - m_hinted >= kWritebackStretch) {
        FileSync::startWriteback(m_file, m_hinted, qint64(m_offset) - m_hinted);
        m_hinted = qint64(m_offset);
    }
}

bool BackupZipWriter::add(const QString &name, const QDateTime &time, QIODevice &source, bool store, qint64 *read)
{
    Written entry;
    entry.name = name.toUtf8();
    // The name's byte length has to fit the header's 16-bit field.
    if (entry.name.size() > kMax16)
        return fail(QStringLiteral("entry name too long"));
    entry.offset = m_offset;
    // Method 0 means stored and 8 (Z_DEFLATED) means deflated.
    entry.method = store ? 0 : Z_DEFLATED;
    dosStamp(time, &entry.dosTime, &entry.dosDate);
    // The sizes live in the Zip64 field, the CRC is completed after the data.
    Record header;
    // The CRC falls at byte 14 of this header. The fixed part is 30 bytes, followed by the name
    // and an extra field of 20 bytes: a 4-byte tag and length, then two 64-bit sizes filled in
    // later.
    header.u32(kLocalHeader)
        .u16(kVersion)
        .u16(kUtf8Names)
        .u16(entry.method)
        .u16(entry.dosTime)
        .u16(entry.dosDate)
        .u32(0)
        .u32(kMax32)
        .u32(kMax32)
        .u16(quint16(entry.name.size()))
        .u16(20)
        .bytes(entry.name)
        .u16(kZip64Extra)
        .u16(16)
        .u64(0)
        .u64(0);
    if (!write(header.data()))
        return false;
    const quint64 dataStart = m_offset;
    if (!(store ? copyStored(source, entry) : copyDeflated(source, entry)))
        return false;
    // The compressed size is whatever the copy wrote; for a stored entry it equals the input size.
    entry.compressedSize = m_offset - dataStart;
    if (read)
        *read = qint64(entry.size);

    Record crc;
    crc.u32(entry.crc);
    Record sizes;
    sizes.u64(entry.size).u64(entry.compressedSize);
    const quint64 end = m_offset;
    QString reason;
    // These overwrites bypass write(), so m_offset stays at the end; the last seek puts the file
    // back there for the next entry. When a seek fails there is no reason text, so the file's own
    // error is used instead.
    if (!m_file.seek(qint64(entry.offset) + 14) || !m_operations->write(m_file, crc.data(), &reason)
        || !m_file.seek(qint64(entry.offset) + 30 + entry.name.size() + 4)
        || !m_operations->write(m_file, sizes.data(), &reason) || !m_file.seek(qint64(end)))
        return fail(reason.isEmpty() ? m_file.errorString() : reason);
    m_entries.push_back(std::move(entry));
    return true;
}

// Reads until a read gives zero or less, hashing and writing each block as it comes and offering
// writeback after each block.
bool BackupZipWriter::copyStored(QIODevice &source, Written &entry)
{
    if (m_in.size() != kBlock)
        m_in.resize(kBlock);
    // This call returns zlib's initial CRC value.
    uLong crc = ::crc32(0, nullptr, 0);
    for (;;) {
        const qint64 n = source.read(m_in.data(), kBlock);
        if (n <= 0)
            break;
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(m_in.constData()), uInt(n));
        if (!write(QByteArrayView(m_in.constData(), n)))
            return false;
        entry.size += quint64(n);
        wroteMore();
    }
    entry.crc = quint32(crc);
    return true;
}

bool BackupZipWriter::copyDeflated(QIODevice &source, Written &entry)
{
    if (m_in.size() != kBlock)
        m_in.resize(kBlock);
    if (m_out.size() != kBlock)
        m_out.resize(kBlock);
    z_stream stream{};
    // Negative window bits give raw deflate with no zlib wrapper, as ZIP entries carry none; level
    // 6 is used.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(QStringLiteral("deflate"));
    uLong crc = ::crc32(0, nullptr, 0);
    bool ok = true;
    bool atEnd = false;
    // Each block is fed with Z_NO_FLUSH. The read that comes back empty feeds nothing and sends
    // Z_FINISH. The inner loop repeats while deflate fills the whole output buffer, since more
    // output may still be waiting.
    while (ok && !atEnd) {
        const qint64 n = source.read(m_in.data(), kBlock);
        atEnd = n <= 0;
        if (n > 0) {
            crc = ::crc32(crc, reinterpret_cast<const Bytef *>(m_in.constData()), uInt(n));
            entry.size += quint64(n);
        }
        stream.next_in = reinterpret_cast<Bytef *>(m_in.data());
        stream.avail_in = uInt(qMax<qint64>(n, 0));
        do {
            stream.next_out = reinterpret_cast<Bytef *>(m_out.data());
            stream.avail_out = uInt(m_out.size());
            const int result = deflate(&stream, atEnd ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) {
                ok = fail(QStringLiteral("deflate"));
                break;
            }
            const qint64 produced = m_out.size() - qint64(stream.avail_out);
            if (produced > 0 && !write(QByteArrayView(m_out.constData(), produced))) {
                ok = false;
                break;
            }
        } while (stream.avail_out == 0);
    }
    // Runs on every path, so the stream's state is freed after failures too.
    deflateEnd(&stream);
    entry.crc = quint32(crc);
    // For deflated entries writeback is offered only once, after the whole entry.
    wroteMore();
    return ok;
}

bool BackupZipWriter::finish()
{
    // Each central record's extra field is 28 bytes: a 4-byte tag and length, then size,
    // compressed size and offset as 64-bit values. Records gather into one buffer that is written
    // out once it reaches 128 KiB.
    const quint64 directoryStart = m_offset;
    QByteArray directory;
    for (const Written &entry : m_entries) {
        Record record;
        record.u32(kCentralHeader)
            .u16(kMadeBy)
            .u16(kVersion)
            .u16(kUtf8Names)
            .u16(entry.method)
            .u16(entry.dosTime)
            .u16(entry.dosDate)
            .u32(entry.crc)
            .u32(kMax32)
            .u32(kMax32)
            .u16(quint16(entry.name.size()))
            .u16(28)
            .u16(0) // comment
            .u16(0) // disk
            .u16(0) // internal attributes
            .u32(kFileMode << 16)
            .u32(kMax32)
            .bytes(entry.name)
            .u16(kZip64Extra)
            .u16(24)
            .u64(entry.size)
            .u64(entry.compressedSize)
            .u64(entry.offset);
        directory += record.data();
        if (directory.size() >= kBlock) {
            if (!write(directory))
                return false;
            directory.clear();
        }
    }
    if (!directory.isEmpty() && !write(directory))
        return false;
    const quint64 directorySize = m_offset - directoryStart;
    const quint64 count = m_entries.size();
    // The locator written below points at this offset.
    const quint64 zip64End = m_offset;
    Record end;
    // The 44 counts the bytes of the record that follow its signature and size field.
    end.u32(kZip64End)
        .u64(44)
        .u16(kMadeBy)
        .u16(kVersion)
        .u32(0)
        .u32(0)
        .u64(count)
        .u64(count)
        .u64(directorySize)
        .u64(directoryStart);
    // Locator fields: the disk holding the Zip64 end record (0), its offset, and the total number
    // of disks (1).
    end.u32(kZip64Locator).u32(0).u64(zip64End).u32(1);
    // Readers without Zip64 find the true values here while they fit.
    const quint16 count16 = count < kMax16 ? quint16(count) : kMax16;
    end.u32(kEnd)
        .u16(0)
        .u16(0)
        .u16(count16)
        .u16(count16)
        .u32(directorySize < kMax32 ? quint32(directorySize) : kMax32)
        .u32(directoryStart < kMax32 ? quint32(directoryStart) : kMax32)
        .u16(0);
    // The archive is complete only once this final write succeeds.
    return write(end.data());
}

} // namespace velunor
