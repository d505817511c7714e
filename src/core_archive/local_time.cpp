#include "core_archive/local_time.h"

#include <QLocale>
#include <QRegularExpression>

#include <type_traits>

#include "core/clock.h"
#include "platform/local_zone.h"

namespace velunor::LocalTime {

namespace {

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
    // A time read under a Snapshot keeps the offset it was read with: its own
    // date and time of day are its text, even after the system's zone changed.
    const QDateTime local = time.timeSpec() == Qt::OffsetFromUTC ? time : time.toLocalTime();
    const QString text = QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (micros <= 0 || micros > 999)
        return text;
    return text + QString::number(micros).rightJustified(3, QLatin1Char('0'));
}

QString now() { return format(Clock::currentLocal()); }

QDateTime orNow(const std::optional<QDateTime> &time) { return time ? *time : Clock::currentLocal(); }

namespace {

thread_local int snapshotDepth = 0;
thread_local int lastOffset = 0;

// A zone's offsets all lie within 14 hours of UTC, so two offsets differ by
// less than this.
constexpr qint64 kOffsetSpan = 28 * 3600;

// A stretch of UTC seconds known to keep one offset under the current
// snapshot: checked at points no more than kOffsetSpan apart (given that no
// zone changes its offset and back within 28 hours, the offset then holds
// between them). A list reads many times close to each other, so most need
// one look at the zone or none.
struct Stretch {
    qint64 from = 0;
    qint64 to = -1;
    int offset = 0;
    bool contains(qint64 utc) const { return from <= utc && utc <= to; }
};
thread_local Stretch known;

// True when the offset is `offset` all over [low, high], as far as the checks
// above can tell; the known stretch grows by what was checked.
bool offsetHolds(qint64 low, qint64 high, int offset)
{
    if (known.offset != offset || known.to < known.from || high < known.from - kOffsetSpan
        || low > known.to + kOffsetSpan) {
        if (LocalZone::offsetAt(low) != offset)
            return false;
        known = Stretch{low, low, offset};
    }
    // A last step short of a whole span looks a whole span on first: where the
    // offset holds there too, the next times of the list, close by, need no look.
    while (known.from > low) {
        const qint64 far = known.from - kOffsetSpan;
        if (far < low && LocalZone::offsetAt(far) == offset) {
            known.from = far;
            break;
        }
        const qint64 at = qMax(low, far);
        if (LocalZone::offsetAt(at) != offset)
            return false;
        known.from = at;
    }
    while (known.to < high) {
        const qint64 far = known.to + kOffsetSpan;
        if (far > high && LocalZone::offsetAt(far) == offset) {
            known.to = far;
            break;
        }
        const qint64 at = qMin(high, far);
        if (LocalZone::offsetAt(at) != offset)
            return false;
        known.to = at;
    }
    return true;
}

// `date` `time` as a local time, through the zone as last read. When the
// offset o is the same at u = wall - o and all over 28 hours either side of u,
// no other offset o' gives an instant wall - o' that shows this wall time
// (that instant lies in the same stretch of offset o): the time is neither
// skipped nor repeated, and mktime, which QDateTime asks, gives o as well.
std::optional<QDateTime> throughSnapshot(QDate date, QTime time)
{
    if (date.year() < 1971 || date.year() > 2037)
        return std::nullopt;
    const qint64 wall = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400
        + time.msecsSinceStartOfDay() / 1000;
    int offset = lastOffset;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const qint64 utc = wall - offset;
        const std::optional<int> at = known.offset == offset && known.contains(utc) ? std::optional(offset)
                                                                                    : LocalZone::offsetAt(utc);
        if (!at)
            return std::nullopt;
        if (*at != offset) {
            offset = *at;
            continue;
        }
        if (!offsetHolds(utc - kOffsetSpan, utc + kOffsetSpan, offset))
            return std::nullopt;
        lastOffset = offset;
        return QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    return std::nullopt;
}

// The form the archive writes itself ("yyyy-MM-ddTHH:mm:ss.zzz", three more
// digits of microseconds or not), read without the pattern: record lists read
// several per row. Anything else (or an invalid date) goes the general way.
// `Char` is a UTF-16 unit or a byte of UTF-8 (the form is ASCII only).
template<typename Char>
std::optional<QDateTime> parseOwnForm(const Char *c, qsizetype n)
{
    if (n != 23 && n != 26)
        return std::nullopt;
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
    int y, mo, d, h, mi, s, ms, us = 0;
    if (!digits(0, 4, &y) || !digits(5, 2, &mo) || !digits(8, 2, &d) || !digits(11, 2, &h) || !digits(14, 2, &mi)
        || !digits(17, 2, &s) || !digits(20, 3, &ms) || (n == 26 && !digits(23, 3, &us)))
        return std::nullopt;
    const QDate date(y, mo, d);
    const QTime time(h, mi, s, ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (snapshotDepth > 0)
        if (std::optional<QDateTime> fast = throughSnapshot(date, time))
            return fast;
    return QDateTime(date, time, Qt::LocalTime);
}

} // namespace

Snapshot::Snapshot()
{
    if (snapshotDepth++ == 0) {
        LocalZone::refresh();
        known = Stretch{};
    }
}

Snapshot::~Snapshot() { --snapshotDepth; }

std::optional<QDateTime> parse(const QString &text)
{
    if (std::optional<QDateTime> own = parseOwnForm(reinterpret_cast<const char16_t *>(text.constData()), text.size()))
        return own;
    const auto m = isoPattern().match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;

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
    if (zone != QStringLiteral("Z")) {
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        offsetSeconds = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
        if (zone.startsWith(QLatin1Char('-')))
            offsetSeconds = -offsetSeconds;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toLocalTime();
}

std::optional<QDateTime> parseUtf8(QByteArrayView text)
{
    if (std::optional<QDateTime> own = parseOwnForm(text.data(), text.size()))
        return own;
    return parse(QString::fromUtf8(text));
}

int microsOf(const QString &text)
{
    const auto m = isoPattern().match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    const QString fraction = m.captured(7);
    return fraction.size() > 3 ? (fraction.mid(3) + QStringLiteral("00")).left(3).toInt() : 0;
}

std::optional<QString> normalized(const QString &text)
{
    const std::optional<QDateTime> time = parse(text);
    if (!time)
        return std::nullopt;
    return format(*time, microsOf(text));
}

} // namespace velunor::LocalTime
