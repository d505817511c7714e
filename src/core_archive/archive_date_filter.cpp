/*
 * Builds and describes inclusive Jalali date ranges. `build` clamps loose month and day input to
 * defaults, the presets derive ranges from today's Jalali date, and `label` formats the two ends
 * as zero-padded text. Month lengths come from JalaliDate, so the leap-year rule lives there.
 */
#include "core_archive/archive_date_filter.h"

#include "core/jalali.h"

namespace velunor {

namespace {

// rightJustified pads but never truncates: pad(7, 2) gives "07", while a five-digit year stays
// whole.
QString pad(int value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

QString dateText(int y, int m, int d)
{
    return pad(y, 4) + QLatin1Char('/') + pad(m, 2) + QLatin1Char('/') + pad(d, 2);
}

} // namespace

int JalaliRange::monthLength(int year, int month) { return JalaliDate::monthLength(year, month); }

std::optional<JalaliRange> JalaliRange::build(std::optional<int> fromYear, std::optional<int> fromMonth,
                                              std::optional<int> fromDay, std::optional<int> toYear,
                                              std::optional<int> toMonth, std::optional<int> toDay)
{
    const auto yearOk = [](const std::optional<int> &y) {
        return y && *y >= JalaliDate::MinYear && *y <= JalaliDate::MaxYear;
    };
    // The years are checked first because the month and day defaults below are computed from them.
    if (!yearOk(fromYear) || !yearOk(toYear))
        return std::nullopt;
    const auto monthOk = [](const std::optional<int> &m) { return m && *m >= 1 && *m <= 12; };

    JalaliRange r;
    r.fromYear = *fromYear;
    r.toYear = *toYear;
    r.fromMonth = monthOk(fromMonth) ? *fromMonth : 1;
    r.toMonth = monthOk(toMonth) ? *toMonth : 12;
    // Day limits use the month chosen after defaulting, so an out-of-range day falls back relative
    // to the month actually used.
    const int fromLength = monthLength(r.fromYear, r.fromMonth);
    const int toLength = monthLength(r.toYear, r.toMonth);
    r.fromDay = fromDay && *fromDay >= 1 && *fromDay <= fromLength ? *fromDay : 1;
    // A missing or bad end day becomes the month's last day, so the end month is covered in full.
    r.toDay = toDay && *toDay >= 1 && *toDay <= toLength ? *toDay : toLength;
    // Only reversed ends fail here, as every field has already been brought into range.
    if (!r.isValid())
        return std::nullopt;
    return r;
}

JalaliRange JalaliRange::today()
{
    const JalaliDate d = JalaliDate::today();
    return {d.year, d.month, d.day, d.year, d.month, d.day};
}

JalaliRange JalaliRange::lastMonths(int months)
{
    const JalaliDate d = JalaliDate::today();
    int year = d.year;
    // The current month counts as one of `months`: in month 2, lastMonths(3) starts at 2 - 3 + 1 =
    // 0, which the loop turns into month 12 of the previous year.
    int month = d.month - months + 1;
    while (month < 1) {
        month += 12;
        --year;
    }
    return {year, month, 1, d.year, d.month, monthLength(d.year, d.month)};
}

JalaliRange JalaliRange::currentYear()
{
    const int year = JalaliDate::today().year;
    return {year, 1, 1, year, 12, monthLength(year, 12)};
}

QString JalaliRange::label() const
{
    const QString from = dateText(fromYear, fromMonth, fromDay);
    if (fromDayKey() == toDayKey())
        return from;
    return from + QStringLiteral(" تا ") + dateText(toYear, toMonth, toDay);
}

} // namespace velunor
