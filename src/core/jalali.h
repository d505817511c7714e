#pragma once

#include <optional>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace velunor {

// A date of the Solar Hijri (Jalali) calendar, on the break-table algorithm used
// by the common Jalali libraries. Years 1300 to 1500 are valid for the program;
// the arithmetic itself holds from -61 to 3177.
struct JalaliDate {
    int year = 0;
    int month = 0; // 1..12
    int day = 0; // 1..31

    static constexpr int MinYear = 1300;
    static constexpr int MaxYear = 1500;

    // Refuses an impossible date (out of range, month 1..12, day beyond the month).
    static std::optional<JalaliDate> fromYmd(int year, int month, int day);
    static JalaliDate fromGregorian(const QDate &date);
    static JalaliDate fromDateTime(const QDateTime &dateTime);
    static JalaliDate fromJulianDay(qint64 jdn);
    static JalaliDate today(); // from Clock

    static bool isValid(int year, int month, int day);
    static bool isLeapYear(int year);
    static int monthLength(int year, int month);

    QDate toGregorian() const;
    qint64 julianDay() const;
    int weekday() const; // Qt::DayOfWeek: 1 Monday .. 7 Sunday
    // The column of an Iranian week, which starts on Saturday: 0 Saturday .. 6 Friday.
    int weekdayFromSaturday() const;
    // "فروردین" .. "اسفند"; empty outside 1..12.
    static QString monthName(int month);
    int monthKey() const { return year * 100 + month; }
    int dayKey() const { return year * 10000 + month * 100 + day; }
    bool isValid() const { return isValid(year, month, day); }
    JalaliDate addDays(qint64 days) const { return fromJulianDay(julianDay() + days); }

    friend auto operator<=>(const JalaliDate &, const JalaliDate &) = default;
};

} // namespace velunor
