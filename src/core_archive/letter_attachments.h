#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velunor {

// Checks and names for files attached to letters. The type always comes from the
// file's content, never from its name.
namespace LetterAttachmentFiles {

inline constexpr qint64 MaxBytes = 20 * 1024 * 1024;
inline constexpr int SniffBytes = 1024;
inline constexpr int MaxOriginalNameLength = 150;

struct Type {
    QString ext; // "jpg", "png", "webp" or "pdf"
    QString mime; // the matching MIME type
};

// The first matching type of the leading bytes: JPEG, PNG, WEBP, then a PDF marker
// anywhere in the bytes given.
std::optional<Type> detectType(const QByteArray &head);

// The MIME type stored for a file name's extension when the content is not read again.
QString mimeForFileName(const QString &fileName);

// A picked file's name made safe for storing: no control characters, quotes or path
// characters, never empty, at most 150 characters with its extension kept.
QString safeOriginalName(const QString &name, const QString &ext);

struct Inspection {
    QString error; // Persian message; empty when the file passed
    QString sourcePath;
    QString originalName;
    qint64 size = 0;
    Type type;

    bool ok() const { return error.isEmpty(); }
};

// Existence, size (1 byte to 20 MiB) and type by content of a picked file. Reads at
// most the first 1,024 bytes.
Inspection inspect(const QString &path);

struct Copy {
    QString error; // Persian message; empty when read and hashed
    QByteArray bytes;
    QString sha256; // 64 lower-case hexadecimal digits
};

// The whole file read into memory and hashed, refusing a file that grew past 20 MiB
// since it was inspected. `shownName` names the file in the message.
Copy readForCopy(const QString &path, const QString &shownName);

QString tooLargeMessage(const QString &name);
QString copyFailedMessage();

} // namespace LetterAttachmentFiles

} // namespace velunor
