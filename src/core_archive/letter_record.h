#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "core_archive/letter_kinds.h"
#include "core_archive/ordered_json.h"

class QSqlRecord;

namespace velunor {

// One attachment file of a letter, as stored in the index.
struct LetterAttachment {
    qint64 id = 0;
    QString uid;
    QString fileName;
    QString originalName;
    QString mime;
    qint64 size = 0;
    std::optional<QString> sha256;
    QDateTime uploadedAt;
    int uploadedAtMicros = 0; // the digits below the milliseconds, kept as read

    bool isImage() const { return mime.startsWith(QStringLiteral("image/")); }

    // Throws std::invalid_argument when id, letter_id or file_name is missing.
    static LetterAttachment fromRow(const QSqlRecord &row);
    OrderedJson toJson() const;
};

// One letter as read from the index.
struct LetterRecord {
    qint64 id = 0;
    QString uid;
    QString kind = LetterKind::In;
    QString number;
    std::optional<int> numberYear;
    std::optional<int> numberSeq;
    int jy = 0;
    int jm = 0;
    int jd = 0;
    QString timeHm = QStringLiteral("0000");
    QString party;
    QString status;
    QString subject;
    QString body;
    QString relDir;
    QDateTime createdAt;
    QDateTime updatedAt;
    // The digits below the milliseconds of the stored times, written back as read.
    int createdAtMicros = 0;
    int updatedAtMicros = 0;
    int attCount = 0;
    int relCount = 0;
    QList<LetterAttachment> attachments;
    QList<LetterRecord> related;

    bool isOut() const { return kind == LetterKind::Out; }
    QString kindLabel() const { return letterKindLabel(kind); }
    QString statusLabel() const { return letterStatusLabel(status); }
    QString timeDisplay() const; // 0930 -> 09:30
    QString jalaliDisplay() const; // 1403/01/05, Latin digits

    // Builds a record from a row of the store's letter selects (all columns of
    // `letters`, plus att_count and rel_count where selected). Throws
    // std::invalid_argument when the row has no integer id.
    static LetterRecord fromRow(const QSqlRecord &row, QList<LetterAttachment> attachments = {},
                                QList<LetterRecord> related = {});
    // The letter's meta.json object; needs a record loaded with its attachments
    // and related letters.
    OrderedJson toMetaJson() const;
};

} // namespace velunor
