/*
 * Turns QDateTime values into the archive's local time text and reads such text back. format
 * writes the local time with C locale digits and appends three microsecond digits only when micros
 * is 1..999. parse first tries a fixed-width reader for the archive's own form, then falls back to
 * an anchored ISO pattern that also accepts a bare date, any fraction length and a zone. microsOf
 * matches the same pattern again to pick out the digits below milliseconds, and normalized chains
 * parse, microsOf and format.
 */
#include "core_archive/local_time.h"

#include <QLocale>
#include <QRegularExpression>

#include <type_traits>

#include "core/clock.h"

namespace velunor::LocalTime {

namespace {

// Compiled once on first use and shared by parse and microsOf; groups 1-3 are the date, 4-6 the
// time, 7 the fraction digits and 8 the zone ("Z", ±hh, ±hhmm or ±hh:mm), which may only follow an
// hour and minute.
const QRegularExpression &isoPattern()
{
    static const QRegularExpression iso(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})"
                       "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
                       "(Z|[+-][0-9]{2}(?::?[0-9]{2})?)?)?")));
    return iso;
}

} // namespace

QString format(const QDateTime &time, int micros)
{
    const QDateTime local = time.toLocalTime();
    const QString text = QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    // Zero and out-of-range values leave the millisecond text as it is.
    if (micros <= 0 || micros > 999)
        return text;
    // Pads to three digits, so micros 45 on "…09.123" gives "…09.123045".
    return text + QString::number(micros).rightJustified(3, QLatin1Char('0'));
}

QString now() { return format(Clock::currentLocal()); }

QDateTime orNow(const std::optional<QDateTime> &time) { return time ? *time : Clock::currentLocal(); }

namespace {

// The form the archive writes itself ("yyyy-MM-ddTHH:mm:ss.zzz", three more
// digits of microseconds or not), read without the pattern: record lists read
// several per row. Anything else (or an invalid date) goes the general way.
// `Char` is a UTF-16 unit or a byte of UTF-8 (the form is ASCII only).
template<typename Char>
std::optional<QDateTime> parseOwnForm(const Char *c, qsizetype n)
{
    // 23 is "yyyy-MM-ddTHH:mm:ss.zzz" and 26 adds three microsecond digits; any other length,
    // including text with surrounding blanks, goes to the pattern.
    if (n != 23 && n != 26)
        return std::nullopt;
    // Widening through the unsigned type keeps a UTF-8 byte above 0x7F from turning negative, so
    // such a byte simply fails the digit or separator checks.
    auto unit = [c](qsizetype i) { return char16_t(std::make_unsigned_t<Char>(c[i])); };
    auto digits = [&unit](qsizetype from, qsizetype count, int *out) {
        int v = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t d = unit(i);
            if (d < u'0' || d > u'9')
                return false;
            v = v * 10 + (d - u'0');
        }
        *out = v;
        return true;
    };
    if (unit(4) != u'-' || unit(7) != u'-' || unit(10) != u'T' || unit(13) != u':' || unit(16) != u':'
        || unit(19) != u'.')
        return std::nullopt;
    // us is only checked for being digits; the returned QDateTime keeps milliseconds, and microsOf
    // reads the last three digits from the text.
    int y, mo, d, h, mi, s, ms, us = 0;
    if (!digits(0, 4, &y) || !digits(5, 2, &mo) || !digits(8, 2, &d) || !digits(11, 2, &h) || !digits(14, 2, &mi)
        || !digits(17, 2, &s) || !digits(20, 3, &ms) || (n == 26 && !digits(23, 3, &us)))
        return std::nullopt;
    const QDate date(y, mo, d);
    const QTime time(h, mi, s, ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::LocalTime);
}

} // namespace

std::optional<QDateTime> parse(const QString &text)
{
    // The fixed-width reader sees the text untrimmed; only the pattern path trims it.
    if (std::optional<QDateTime> own = parseOwnForm(reinterpret_cast<const char16_t *>(text.constData()), text.size()))
        return own;
    const auto m = isoPattern().match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;

    // For a bare date, captures 4-6 are empty and toInt gives 0, so the time becomes midnight
    // local.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        ms = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid())
        return std::nullopt;

    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offsetSeconds = 0;
    // "Z" keeps the offset at zero, which means UTC.
    if (zone != QStringLiteral("Z")) {
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        // "+03:30" gives digits "0330" → 3*3600 + 30*60 = 12600 s; "+03" gives "03", its empty
        // mid(2, 2) counts 0 → 10800 s.
        offsetSeconds = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
        if (zone.startsWith(QLatin1Char('-')))
            offsetSeconds = -offsetSeconds;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toLocalTime();
}

int microsOf(const QString &text)
{
    const auto m = isoPattern().match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    const QString fraction = m.captured(7);
    // Only digits past the third are microseconds: "123456" → "456" → 456, "1234" → "400" → 400;
    // three or fewer digits give 0.
    return fraction.size() > 3 ? (fraction.mid(3) + QStringLiteral("00")).left(3).toInt() : 0;
}

std::optional<QString> normalized(const QString &text)
{
    const std::optional<QDateTime> time = parse(text);
    if (!time)
        return std::nullopt;
    // The microseconds come from the original text because parse keeps only milliseconds.
    return format(*time, microsOf(text));
}

} // namespace velunor::LocalTime
