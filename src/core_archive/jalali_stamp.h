#pragma once

#include <optional>
#include <QDateTime>
#include <QString>

namespace velunor {

// Where a record's date came from; stored in `date_source` and in meta.json.
namespace StampSource {
inline QString fileName() { return QStringLiteral("filename"); }
inline QString fileMtime() { return QStringLiteral("file_mtime"); }
inline QString database() { return QStringLiteral("database"); }
inline QString fallback() { return QStringLiteral("fallback"); }
} // namespace StampSource

// The Jalali date of a record, with an optional time of day ("HHMM").
struct JalaliStamp {
    int jy = 0;
    int jm = 0;
    int jd = 0;
    std::optional<QString> timeHm;
    QString source;

    QString folderYear() const; // "1402"
    QString folderMonth() const; // "1402-07"
    QString display() const; // "1402/07/05"
    int monthKey() const { return jy * 100 + jm; }
    int dayKey() const { return jy * 10000 + jm * 100 + jd; }

    static JalaliStamp now(); // Clock's present, source "fallback"
    static JalaliStamp fromDateTime(const QDateTime &time, const QString &source);
    // A real Jalali date of the years 1300 to 1500.
    static bool isValid(int year, int month, int day);

    friend bool operator==(const JalaliStamp &, const JalaliStamp &) = default;
};

// A Jalali month range, and maybe a day, read from a user's search text.
struct JalaliQuery {
    int jymFrom = 0;
    int jymTo = 0;
    std::optional<int> day;

    // "1402", "1402/7", "1402-07-05", "14020705"...; nullopt when the text is no date.
    static std::optional<JalaliQuery> parse(const QString &text);

    friend bool operator==(const JalaliQuery &, const JalaliQuery &) = default;
};

// "مهر 1402" for 140207 (Latin digits); the year alone when the month is not 1..12.
QString formatJalaliMonth(int monthKey);

// The Persian month names, 1..12.
QString jalaliMonthName(int month);

} // namespace velunor
