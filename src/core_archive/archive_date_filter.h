#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace velunor {

// An inclusive span of Jalali dates. A record lies in it when its month key
// lies between fromMonthKey() and toMonthKey() and its day key between
// fromDayKey() and toDayKey(); every date-filtered query applies both tests.
struct JalaliRange {
    int fromYear = 0;
    int fromMonth = 0;
    int fromDay = 0;
    int toYear = 0;
    int toMonth = 0;
    int toDay = 0;

    // Years are required (1300..1500); a bad month becomes 1 / 12, a bad day
    // 1 / the month's length. nullopt when the years fail or the ends are reversed.
    static std::optional<JalaliRange> build(std::optional<int> fromYear, std::optional<int> fromMonth,
                                            std::optional<int> fromDay, std::optional<int> toYear,
                                            std::optional<int> toMonth, std::optional<int> toDay);
    static int monthLength(int year, int month);
    // Presets on the Jalali date of the Clock.
    static JalaliRange today();
    static JalaliRange lastMonths(int months);
    static JalaliRange currentYear();

    bool isValid() const { return toDayKey() >= fromDayKey(); }
    // "1402/07/01 تا 1402/07/30" in Latin digits; one date when both ends are the same day.
    QString label() const;

    int fromMonthKey() const { return fromYear * 100 + fromMonth; }
    int toMonthKey() const { return toYear * 100 + toMonth; }
    int fromDayKey() const { return fromYear * 10000 + fromMonth * 100 + fromDay; }
    int toDayKey() const { return toYear * 10000 + toMonth * 100 + toDay; }
    bool contains(int monthKey, int dayKey) const
    {
        return monthKey >= fromMonthKey() && monthKey <= toMonthKey() && dayKey >= fromDayKey() && dayKey <= toDayKey();
    }

    friend bool operator==(const JalaliRange &, const JalaliRange &) = default;
};

using RangeCallback = std::function<void(std::optional<JalaliRange>)>;

namespace DateFilterText {
inline QString title() { return QStringLiteral("فیلتر بازه تاریخ"); }
inline QString invalidRange() { return QStringLiteral("تاریخ وارد شده معتبر نیست یا شروع بعد از پایان است"); }
} // namespace DateFilterText

} // namespace velunor
