/*
 * Converts Jalali dates to and from Gregorian ones through Julian day numbers, using the
 * break-year arithmetic. For a Jalali year, yearInfo finds its leap state, the Gregorian year it
 * starts in and the March day of Farvardin 1. Every conversion anchors on that day and then counts
 * 31-day months, then 30-day months.
 */
#include "core/jalali.h"

#include <array>

#include "core/clock.h"

namespace velunor {

namespace {

// Years at which the 33-year leap pattern of the Jalali calendar breaks.
constexpr std::array<int, 20> kBreaks{-61,  9,    38,   199,  426,  686,  756,  818,  1111, 1181,
                                      1210, 1635, 2060, 2097, 2192, 2262, 2324, 2394, 2456, 3178};

struct YearInfo {
    int leap; // 0 for a leap year; years since the last leap year otherwise
    int gy; // the Gregorian year in which the Jalali year begins
    int march; // the day of March on which Farvardin 1 falls
};

constexpr int divInt(int a, int b)
{
    return a / b; // truncates toward zero, as the algorithm expects
}

// The remainder takes the sign of a, so modInt(-5, 33) is -5; this is why a leap value of -1
// appears below.
constexpr int modInt(int a, int b) { return a - a / b * b; }

YearInfo yearInfo(int jy)
{
    const int gy = jy + 621;
    int leapJ = -14;
    int jp = kBreaks[0];
    int jump = 0;
    // Adds the leap days of each whole span between break years before jy. A span of 33k+r years
    // gives 8k leap days plus r/4.
    for (size_t i = 1; i < kBreaks.size(); ++i) {
        const int jm = kBreaks[i];
        jump = jm - jp;
        if (jy < jm)
            break;
        leapJ += divInt(jump, 33) * 8 + divInt(modInt(jump, 33), 4);
        jp = jm;
    }
    // n counts years since the last break before jy.
    int n = jy - jp;
    leapJ += divInt(n, 33) * 8 + divInt(modInt(n, 33) + 3, 4);
    if (modInt(jump, 33) == 4 && jump - n == 4)
        leapJ += 1;
    const int leapG = divInt(gy, 4) - divInt((divInt(gy, 100) + 1) * 3, 4) - 150;
    const int march = 20 + leapJ - leapG;
    if (jump - n < 6)
        n = n - jump + divInt(jump + 4, 33) * 33;
    int leap = modInt(modInt(n + 1, 33) - 1, 4);
    // -1 arises when (n+1) is a multiple of 33; it is taken as 4, a non-leap year.
    if (leap == -1)
        leap = 4;
    return {leap, gy, march};
}

qint64 gregorianToJdn(int gy, int gm, int gd) { return QDate(gy, gm, gd).toJulianDay(); }

// Strictly between the first and last break years; outside that range isLeapYear is false.
bool inArithmeticRange(int year) { return year > kBreaks.front() && year < kBreaks.back(); }

} // namespace

bool JalaliDate::isLeapYear(int year) { return inArithmeticRange(year) && yearInfo(year).leap == 0; }

// Months 1 to 6 have 31 days and months 7 to 11 have 30. Month 12 has 30 days in a leap year and
// 29 otherwise; months outside 1 to 12 give 0.
int JalaliDate::monthLength(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    if (month <= 6)
        return 31;
    if (month <= 11)
        return 30;
    return isLeapYear(year) ? 30 : 29;
}

bool JalaliDate::isValid(int year, int month, int day)
{
    return year >= MinYear && year <= MaxYear && month >= 1 && month <= 12 && day >= 1
        && day <= monthLength(year, month);
}

std::optional<JalaliDate> JalaliDate::fromYmd(int year, int month, int day)
{
    if (!isValid(year, month, day))
        return std::nullopt;
    return JalaliDate{year, month, day};
}

qint64 JalaliDate::julianDay() const
{
    const YearInfo info = yearInfo(year);
    // Counts the days before the month: 31 for each month through month 6, then 30. For month 8:
    // 7*31 - 1*1 = 216 = 6*31 + 30.
    return gregorianToJdn(info.gy, 3, info.march) + (month - 1) * 31 - divInt(month, 7) * (month - 7) + day - 1;
}

JalaliDate JalaliDate::fromJulianDay(qint64 jdn)
{
    // Starts from jy = gy - 621; days before that year's Farvardin 1 belong to the previous Jalali
    // year.
    const int gy = QDate::fromJulianDay(jdn).year();
    int jy = gy - 621;
    const YearInfo info = yearInfo(jy);
    const qint64 firstDay = gregorianToJdn(gy, 3, info.march);
    qint64 k = jdn - firstDay;
    if (k >= 0) {
        // k from 0 to 185 falls in the 31-day months: k = 185 gives month 6, day 31.
        if (k <= 185)
            return JalaliDate{jy, int(1 + k / 31), int(k % 31 + 1)};
        k -= 186;
    } else {
        jy -= 1;
        // Counts back from month 7 of the previous year. k = -1 becomes 178, month 12 day 29. When
        // the previous year is leap (this year's leap is 1), it becomes 179, month 12 day 30.
        k += 179;
        if (info.leap == 1)
            k += 1;
    }
    return JalaliDate{jy, int(7 + k / 30), int(k % 30 + 1)};
}

JalaliDate JalaliDate::fromGregorian(const QDate &date) { return fromJulianDay(date.toJulianDay()); }

JalaliDate JalaliDate::fromDateTime(const QDateTime &dateTime) { return fromGregorian(dateTime.date()); }

JalaliDate JalaliDate::today() { return fromDateTime(Clock::currentLocal()); }

QDate JalaliDate::toGregorian() const { return QDate::fromJulianDay(julianDay()); }

int JalaliDate::weekday() const { return toGregorian().dayOfWeek(); }

int JalaliDate::weekdayFromSaturday() const
{
    // Saturday maps to 0 and Friday to 6. The negative branch covers days before Julian day -2.
    const qint64 r = (julianDay() + 2) % 7;
    return int(r < 0 ? r + 7 : r);
}

QString JalaliDate::monthName(int month)
{
    static const QString names[] = {
        QStringLiteral("فروردین"), QStringLiteral("اردیبهشت"), QStringLiteral("خرداد"), QStringLiteral("تیر"),
        QStringLiteral("مرداد"),   QStringLiteral("شهریور"),   QStringLiteral("مهر"),   QStringLiteral("آبان"),
        QStringLiteral("آذر"),     QStringLiteral("دی"),       QStringLiteral("بهمن"),  QStringLiteral("اسفند"),
    };
    // A month outside 1 to 12 gives an empty string.
    return month >= 1 && month <= 12 ? names[month - 1] : QString();
}

} // namespace velunor
