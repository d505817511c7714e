#pragma once

#include <optional>

#include <QDateTime>
#include <QException>
#include <QList>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "core/jalali.h"
#include "core_archive/archive_date_filter.h"

namespace velunor {

// A refusal of the letter store; its Persian message is shown to the user unchanged.
class LetterException : public QException {
public:
    explicit LetterException(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    LetterException *clone() const override { return new LetterException(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
};

namespace LetterKind {
inline const QString Out = QStringLiteral("out");
inline const QString In = QStringLiteral("in");
} // namespace LetterKind

// "صادره" for "out", "وارده" for anything else.
QString letterKindLabel(const QString &kind);
// The six status values in the order choosers list them.
const QStringList &letterStatuses();
bool isLetterStatus(const QString &status);
// The label of a status, or the value itself when it is none of the six.
QString letterStatusLabel(const QString &status);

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
    nlohmann::ordered_json toJson() const;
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
    nlohmann::ordered_json toMetaJson() const;
};

// The filter of a register page or picker; an empty field filters nothing.
struct LetterQuery {
    QString text;
    QString kind; // "out" or "in"; anything else filters nothing
    QString status; // one of the six; anything else filters nothing
    QString party; // a saved name's search form, matched exactly
    std::optional<JalaliRange> range; // first and last day, both included
};

// One page of a letter query and the number of all matches.
struct LetterPage {
    QList<LetterRecord> items;
    int total = 0;
};

// A picked file that passed the attachment checks and is not yet copied.
struct LetterAttachmentInfo {
    QString sourcePath;
    QString originalName;
    qint64 size = 0;
    QString ext;
    QString mime;
};

// A saved recipient or sender name.
struct LetterContact {
    qint64 id = 0;
    QString name;
    QString nameNorm;
};

// What the letter form hands to the store's save.
struct LetterDraft {
    QString kind;
    QString numberText;
    bool autoNumber = false;
    JalaliDate date;
    QString timeHm;
    QString party;
    bool saveContact = false;
    std::optional<QString> status;
    QString subject;
    QString body;
    QStringList newAttachmentPaths;
    QSet<qint64> removedAttachmentIds;
    QSet<qint64> relatedIds;
};

struct LetterSaveResult {
    LetterRecord record;
    QStringList warnings;
};

// Letter figures of one month, by the letters' own dates.
struct LetterMonthSummary {
    qint64 bytes = 0;
    int count = 0;
};

// Outcome of deleting every letter of a month.
struct LetterMonthDeletion {
    qint64 bytes = 0;
    int failed = 0;
    int files = 0;
    int letters = 0;
};

// UTF-8 bridges between Qt text and JSON values.
inline std::string toJsonText(const QString &text) { return text.toStdString(); }
inline QString fromJsonText(const std::string &text) { return QString::fromStdString(text); }

} // namespace velunor
