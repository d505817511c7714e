/*
 * Checks files picked as letter attachments and prepares them for copying. inspect checks
 * existence and size, reads only the first SniffBytes, takes the type from detectType and makes a
 * storable name with safeOriginalName. readForCopy later reads the whole file again, checks the
 * size limit again and hashes the bytes with SHA-256. Failures come back as Persian messages in
 * the result's error field rather than as exceptions, and quoted puts the file's name between
 * guillemets.
 */
#include "core_archive/letter_attachments.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "core_archive/archive_paths.h"

namespace velunor::LetterAttachmentFiles {

namespace {

bool startsWith(const QByteArray &bytes, const char *magic, qsizetype length, qsizetype offset = 0)
{
    // The size check comes first, so a head too short for the signature fails instead of comparing
    // a shorter slice. The explicit length builds the magic from exactly that many bytes.
    return bytes.size() >= offset + length && bytes.mid(offset, length) == QByteArray(magic, length);
}

QString quoted(const QString &before, const QString &name, const QString &after)
{
    return before + u'«' + name + u'»' + after;
}

} // namespace

std::optional<Type> detectType(const QByteArray &head)
{
    // Signatures are tried in order: JPEG, PNG, WEBP (RIFF at byte 0 and WEBP at byte 8), then
    // PDF.
    if (startsWith(head, "\xFF\xD8\xFF", 3))
        return Type{QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
    if (startsWith(head, "\x89PNG\r\n\x1A\n", 8))
        return Type{QStringLiteral("png"), QStringLiteral("image/png")};
    if (startsWith(head, "RIFF", 4) && startsWith(head, "WEBP", 4, 8))
        return Type{QStringLiteral("webp"), QStringLiteral("image/webp")};
    // The PDF marker may appear anywhere in the bytes given, not only at the start. inspect passes
    // only the first 1,024 bytes, so a marker further in is not seen.
    if (head.contains(QByteArrayLiteral("%PDF-")))
        return Type{QStringLiteral("pdf"), QStringLiteral("application/pdf")};
    return std::nullopt;
}

QString mimeForFileName(const QString &fileName)
{
    // A name with no dot yields the whole name as its "extension", which then falls through to
    // JPEG.
    const QString ext = fileName.section(u'.', -1).toLower();
    if (ext == u"pdf")
        return QStringLiteral("application/pdf");
    if (ext == u"png")
        return QStringLiteral("image/png");
    if (ext == u"webp")
        return QStringLiteral("image/webp");
    // Any other extension, or none, maps to JPEG.
    return QStringLiteral("image/jpeg");
}

QString safeOriginalName(const QString &name, const QString &ext)
{
    QString safe = name;
    for (QChar &c : safe) {
        // Forbidden characters become underscores before trimming, so a name made only of them
        // survives as underscores rather than emptying.
        if (ArchivePaths::isWindowsForbiddenChar(c))
            c = u'_';
    }
    safe = safe.trimmed();
    // The name is written into a folder the clerk picks: a Windows name, which
    // ends in neither a dot nor a space and names no device.
    while (safe.endsWith(u'.') || safe.endsWith(u' '))
        safe.chop(1);
    if (safe.isEmpty())
        return QStringLiteral("attachment.") + ext;
    if (ArchivePaths::isWindowsDeviceName(safe))
        safe.prepend(u'_');
    if (safe.size() <= MaxOriginalNameLength)
        return safe;
    QString extension;
    const qsizetype dot = safe.lastIndexOf(u'.');
    // An extension is kept only if the last dot is at most 10 characters from the end, counting
    // the dot. A 200-character "x….pdf" becomes 146 stem characters plus ".pdf". With no such dot,
    // the name is simply cut at 150.
    if (dot >= 0 && safe.size() - dot <= 10)
        extension = safe.mid(dot);
    safe = safe.left(MaxOriginalNameLength - extension.size()) + extension;
    // This matters when no extension was kept: the cut at 150 can land on a dot or a space.
    while (safe.endsWith(u'.') || safe.endsWith(u' '))
        safe.chop(1);
    return safe;
}

QString tooLargeMessage(const QString &name)
{
    return quoted(QStringLiteral("حجم فایل "), name, QStringLiteral(" بیشتر از ۲۰ مگابایت است"));
}

QString copyFailedMessage()
{
    return QStringLiteral("کپی فایل پیوست در بایگانی ناموفق بود. اگر فایل باز است آن را ببندید و دوباره تلاش کنید.");
}

Inspection inspect(const QString &path)
{
    Inspection result;
    result.sourcePath = path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists() || !info.isFile()) {
        result.error = quoted(QStringLiteral("فایل "), name, QStringLiteral(" پیدا نشد"));
        return result;
    }
    const qint64 size = info.size();
    // A zero-byte file is refused, since its content could never match a type.
    if (size < 1) {
        result.error = quoted(QStringLiteral("فایل "), name, QStringLiteral(" خالی است"));
        return result;
    }
    if (size > MaxBytes) {
        result.error = tooLargeMessage(name);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = quoted(QStringLiteral("خواندن فایل "), name, QStringLiteral(" ناموفق بود"));
        return result;
    }
    // Only the head is read here; the full read is left to readForCopy.
    const QByteArray head = file.read(SniffBytes);
    file.close();
    const std::optional<Type> type = detectType(head);
    if (!type) {
        result.error = quoted(QStringLiteral("فرمت فایل "), name,
                              QStringLiteral(" مجاز نیست. فقط JPG، PNG، WEBP و PDF قابل پیوست است"));
        return result;
    }
    // The stored name is built from the picked file's name, with the detected type's extension
    // used only if the name empties.
    result.originalName = safeOriginalName(name, type->ext);
    result.size = size;
    result.type = *type;
    return result;
}

Copy readForCopy(const QString &path, const QString &shownName)
{
    Copy result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = copyFailedMessage();
        return result;
    }
    // One byte more than the limit is enough to know the file grew too large.
    result.bytes = file.read(MaxBytes + 1);
    // The error is read right after the read. On failure, any bytes that were read are dropped, so
    // the result never holds a partial file.
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed) {
        result.error = copyFailedMessage();
        result.bytes.clear();
        return result;
    }
    // The size is checked again because the file may have grown after inspect passed it.
    if (result.bytes.size() > MaxBytes) {
        result.error = tooLargeMessage(shownName);
        result.bytes.clear();
        return result;
    }
    // The digest is stored as hex text: 64 lower-case digits.
    result.sha256 = QString::fromLatin1(QCryptographicHash::hash(result.bytes, QCryptographicHash::Sha256).toHex());
    return result;
}

} // namespace velunor::LetterAttachmentFiles
