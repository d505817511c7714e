/*
 * Formats Jalali stamps as zero-padded folder and display text, builds stamps from a QDateTime
 * through JalaliDate, and parses a user's search text into a JalaliQuery. Month keys are
 * year*100+month throughout, so a query's bounds compare directly with JalaliStamp::monthKey.
 * Month names map 1..12 to Persian, and a month out of that range gives an empty name or the bare
 * year.
 */
#include "core_archive/jalali_stamp.h"

#include <array>

#include "core/clock.h"
#include "core/jalali.h"

namespace velunor {

namespace {

// pad(7, 2) gives "07". A value wider than the width is kept whole, since rightJustified does not
// truncate by default.
QString pad(int value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

bool isAsciiDigits(const QString &text)
{
    // Digits are checked by code-point range, so digits of other scripts fail. An empty string
    // passes, but parse rejects empty text before calling this.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

QString JalaliStamp::folderYear() const { return pad(jy, 4); }

QString JalaliStamp::folderMonth() const { return folderYear() + QLatin1Char('-') + pad(jm, 2); }

QString JalaliStamp::display() const
{
    return pad(jy, 4) + QLatin1Char('/') + pad(jm, 2) + QLatin1Char('/') + pad(jd, 2);
}

JalaliStamp JalaliStamp::now() { return fromDateTime(Clock::currentLocal(), StampSource::fallback()); }

JalaliStamp JalaliStamp::fromDateTime(const QDateTime &time, const QString &source)
{
    // The time is converted to local time first, so both the Jalali date and the HHMM text follow
    // the local clock and not the zone the value came in.
    const QDateTime local = time.toLocalTime();
    const JalaliDate date = JalaliDate::fromGregorian(local.date());
    // The hour and minute are padded to "HHMM": 9:05 gives "0905".
    return JalaliStamp{date.year, date.month, date.day, pad(local.time().hour(), 2) + pad(local.time().minute(), 2),
                       source};
}

bool JalaliStamp::isValid(int year, int month, int day) { return JalaliDate::isValid(year, month, day); }

std::optional<JalaliQuery> JalaliQuery::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    QString digits;
    for (const QChar c : trimmed) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c.isSpace())
            continue;
        digits.append(c);
    }
    // Any other leftover character, such as a letter, means the text is not a date.
    if (digits.isEmpty() || !isAsciiDigits(digits))
        return std::nullopt;

    // The first four digits are always the year. Input shorter than four digits falls to the
    // default case below.
    const int year = digits.left(4).toInt();
    const bool yearOk = year >= JalaliDate::MinYear && year <= JalaliDate::MaxYear;
    switch (digits.size()) {
    case 4:
        if (!yearOk)
            return std::nullopt;
        return JalaliQuery{year * 100 + 1, year * 100 + 12, std::nullopt};
    case 5:
    case 6: {
        // Five or six digits make the rest the month, so "14027" and "140207" both give 140207 to
        // 140207.
        const int month = digits.mid(4).toInt();
        if (!yearOk || month < 1 || month > 12)
            return std::nullopt;
        return JalaliQuery{year * 100 + month, year * 100 + month, std::nullopt};
    }
    case 7:
    case 8: {
        // The month is always the two digits after the year, so "1402075" is month 07, day 5,
        // while "1402/7/5" gives only six digits and fails as month 75. isValid also checks the
        // year, so yearOk is not needed here.
        const int month = digits.mid(4, 2).toInt();
        const int day = digits.mid(6).toInt();
        if (!JalaliStamp::isValid(year, month, day))
            return std::nullopt;
        return JalaliQuery{year * 100 + month, year * 100 + month, day};
    }
    default:
        // Fewer than four or more than eight digits are not a date.
        return std::nullopt;
    }
}

QString jalaliMonthName(int month)
{
    static const std::array<QString, 12> names{
        QStringLiteral("فروردین"), QStringLiteral("اردیبهشت"), QStringLiteral("خرداد"), QStringLiteral("تیر"),
        QStringLiteral("مرداد"),   QStringLiteral("شهریور"),   QStringLiteral("مهر"),   QStringLiteral("آبان"),
        QStringLiteral("آذر"),     QStringLiteral("دی"),       QStringLiteral("بهمن"),  QStringLiteral("اسفند")};
    // An out-of-range month gives an empty string rather than indexing outside the array.
    if (month < 1 || month > 12)
        return {};
    return names[size_t(month - 1)];
}

QString formatJalaliMonth(int monthKey)
{
    // For 140207 this gives year 1402 and month 7, so the month's name then "1402". For 140213 it
    // gives just "1402".
    const int year = monthKey / 100;
    const int month = monthKey % 100;
    if (month < 1 || month > 12)
        return QString::number(year);
    return jalaliMonthName(month) + QLatin1Char(' ') + QString::number(year);
}

} // namespace velunor
