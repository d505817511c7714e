/*
 * Keeps outgoing letter numbers: one counter per Jalali year in the meta table, checked against
 * the highest sequence already used in the letters table. Pure helpers parse typed sequences,
 * build number text and combine the stored counter with the highest used value. The database
 * primitives build on them: nextSeq reads both sources, bumpCounter writes back a value never
 * below what nextSeq gave, and isTaken checks a chosen sequence for clashes. Every query goes
 * through ArchiveSql::run on a connection the caller has already opened.
 */
#include "core_archive/archive_letters_numbering.h"

#include "core/jalali.h"
#include "core_archive/archive_letters_sql.h"
#include "core_archive/letter_text.h"

#include <QSqlError>

namespace velunor {

namespace {
const QString CounterPrefix = QStringLiteral("letter_out_seq_");

// Base 10 only. Any text toLongLong rejects, including an empty string, gives nothing rather than
// 0.
std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}
} // namespace

QString LetterNumbering::counterKey(int year) { return CounterPrefix + QString::number(year); }

std::optional<int> LetterNumbering::yearOfCounterKey(const QString &key)
{
    if (!key.startsWith(CounterPrefix))
        return std::nullopt;
    bool ok = false;
    // Takes everything after the prefix, so "letter_out_seq_1403" gives 1403 and
    // "letter_out_seq_x" gives nothing.
    const int year = key.mid(CounterPrefix.size()).toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return year;
}

std::optional<qint64> LetterNumbering::parseTypedSeq(const QString &text)
{
    // Persian digits are folded to Latin first, so " ۰۰۷ " becomes "007" and parses as 7.
    const QString digits = LetterText::foldDigits(text.trimmed());
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // Nine digits and more may overflow; more than ten digits are always too large.
    if (digits.size() > 18)
        return std::nullopt;
    const std::optional<qint64> value = parseInteger(digits);
    if (!value || *value < 1 || *value > MaxSeq)
        return std::nullopt;
    return value;
}

QString LetterNumbering::numberText(int year, qint64 seq) { return QString::number(year) + QString::number(seq); }

// Missing gives 1, "abc" gives 1, "0" gives 1 and "42" gives 42, so the first letter of a year
// gets sequence 1.
qint64 LetterNumbering::counterFromText(const std::optional<QString> &value)
{
    if (!value)
        return 1;
    const std::optional<qint64> parsed = parseInteger(*value);
    if (!parsed || *parsed < 1)
        return 1;
    return *parsed;
}

qint64 LetterNumbering::nextSeqFrom(qint64 storedCounter, qint64 highestUsed)
{
    // With stored 5 and highest 9 this gives 10; with stored 12 and highest 9 it gives 12, so a
    // counter ahead of the used numbers is kept.
    return std::max(storedCounter, highestUsed + 1);
}

// A counter of 1,000,000,000 from a backup becomes 999,999,999, which is still a sequence
// parseTypedSeq accepts.
qint64 LetterNumbering::capRestoredCounter(qint64 value) { return std::min(value, MaxSeq); }

int LetterNumbering::numberYear(std::optional<int> changedNumberYear, const std::optional<QDateTime> &changedCreatedAt,
                                const QDateTime &saveTime)
{
    if (changedNumberYear)
        return *changedNumberYear;
    return JalaliDate::fromDateTime(changedCreatedAt ? *changedCreatedAt : saveTime).year;
}

qint64 LetterNumbering::storedCounter(QSqlDatabase &db, int year)
{
    QSqlQuery query = ArchiveSql::run(db, QStringLiteral("SELECT value FROM meta WHERE key = ? LIMIT 1"),
                                      {counterKey(year)});
    // A missing row and a NULL value are treated alike, as counter 1.
    if (!query.next() || query.value(0).isNull())
        return counterFromText(std::nullopt);
    return counterFromText(query.value(0).toString());
}

qint64 LetterNumbering::nextSeq(QSqlDatabase &db, int year)
{
    // Only outgoing letters of that number year count. Incoming letters have no number_seq.
    QSqlQuery query = ArchiveSql::run(
        db, QStringLiteral("SELECT MAX(number_seq) FROM letters WHERE kind = 'out' AND number_year = ?"), {year});
    // With no outgoing letter in the year, highest is 0, so the result is the stored counter or 1.
    const qint64 highest = query.next() && !query.value(0).isNull() ? query.value(0).toLongLong() : 0;
    return nextSeqFrom(storedCounter(db, year), highest);
}

void LetterNumbering::bumpCounter(QSqlDatabase &db, int year, qint64 usedSeq)
{
    // usedSeq + 1 covers a sequence not yet in the letters table. Typing 50 when the counter is 10
    // moves it to 51. Typing 3 leaves it at 10, because nextSeq is never below the stored counter.
    setCounter(db, year, std::max(nextSeq(db, year), usedSeq + 1));
}

void LetterNumbering::setCounter(QSqlDatabase &db, int year, qint64 value)
{
    // INSERT OR REPLACE overwrites the row of that year, so each year keeps one counter row.
    ArchiveSql::run(db, QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"),
                    {counterKey(year), QString::number(value)});
}

QList<QPair<int, qint64>> LetterNumbering::counters(QSqlDatabase &db)
{
    QList<QPair<int, qint64>> result;
    QSqlQuery query = ArchiveSql::run(db,
                                      QStringLiteral("SELECT key, value FROM meta WHERE key LIKE 'letter_out_seq_%'"));
    while (query.next()) {
        const QString key = query.value(0).toString();
        // LIKE treats "_" as a wildcard; only the exact prefix names a counter.
        const std::optional<int> year = yearOfCounterKey(key);
        const std::optional<qint64> value = parseInteger(query.value(1).toString());
        // Rows whose value does not parse are skipped rather than read as 1.
        if (year && value)
            result.append({*year, *value});
    }
    return result;
}

bool LetterNumbering::isTaken(QSqlDatabase &db, int year, qint64 seq, std::optional<qint64> exceptId)
{
    QSqlQuery query = ArchiveSql::run(db,
                                      QStringLiteral("SELECT 1 FROM letters WHERE kind = 'out' AND number_year = ? "
                                                     "AND number_seq = ? AND id <> ? LIMIT 1"),
                                      {year, seq, exceptId.value_or(-1)});
    return query.next();
}

} // namespace velunor
