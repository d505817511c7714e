#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace velunor {

// Outgoing letter numbers: one sequence per Jalali year, its next value kept in the
// index's meta table under "letter_out_seq_<year>". The counter only ever grows.
class LetterNumbering {
public:
    static constexpr qint64 MaxSeq = 999'999'999;
    // Counters read back from side files or backups may hold up to this value.
    static constexpr qint64 MaxStoredCounterValue = 1'000'000'000;
    static constexpr int MinYear = 1300;
    static constexpr int MaxYear = 1500;

    static QString counterKey(int year);
    // The year of a counter key; nothing for other keys or an unparsable year.
    static std::optional<int> yearOfCounterKey(const QString &key);

    // A sequence as typed, in Persian or Latin digits with spaces around it: 1 to
    // 999,999,999, else nothing.
    static std::optional<qint64> parseTypedSeq(const QString &text);
    // The year and the sequence written together: 1403 and 7 give "14037".
    static QString numberText(int year, qint64 seq);
    // The counter stored in meta: 1 when missing, unparsable or below 1.
    static qint64 counterFromText(const std::optional<QString> &value);
    // The greater of the stored counter and one more than the highest used sequence.
    static qint64 nextSeqFrom(qint64 storedCounter, qint64 highestUsed);
    // A counter value brought back from outside, capped so that the next sequence it
    // offers is still a valid one.
    static qint64 capRestoredCounter(qint64 value);
    // The number year of a save: a changed outgoing letter keeps its year; otherwise
    // the Jalali year of the letter's first save, or of this save for a new letter.
    static int numberYear(std::optional<int> changedNumberYear, const std::optional<QDateTime> &changedCreatedAt,
                          const QDateTime &saveTime);

    // Primitives on an open connection (inside or outside a transaction). Database
    // failures throw ArchiveError.
    static qint64 storedCounter(QSqlDatabase &db, int year);
    static qint64 nextSeq(QSqlDatabase &db, int year);
    static void bumpCounter(QSqlDatabase &db, int year, qint64 usedSeq);
    static void setCounter(QSqlDatabase &db, int year, qint64 value);
    // Every counter whose year and value parse as integers, in the order the rows come.
    static QList<QPair<int, qint64>> counters(QSqlDatabase &db);
    // True when another outgoing letter (any but `exceptId`) has this year and sequence.
    static bool isTaken(QSqlDatabase &db, int year, qint64 seq, std::optional<qint64> exceptId);
};

} // namespace velunor
