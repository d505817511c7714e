/*
 * Tests the Jalali date helpers: the formatted getters and keys of JalaliStamp, its conversion
 * from a QDateTime, its range and month-length checks, the parsing of free-text date queries,
 * month naming, and the LocalTime text format and parser. Each data-driven slot is fed by a
 * matching _data slot that lists the edge cases row by row.
 */
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include "core/clock.h"
#include "core/jalali.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestJalaliStamp : public QObject {
    Q_OBJECT

private slots:
    void getters()
    {
        // Year 999 checks zero-padding to four digits. The time is left empty because the getters
        // ignore it.
        const JalaliStamp s{999, 7, 5, std::nullopt, StampSource::database()};
        QCOMPARE(s.folderYear(), QStringLiteral("0999"));
        QCOMPARE(s.folderMonth(), QStringLiteral("0999-07"));
        QCOMPARE(s.display(), QStringLiteral("0999/07/05"));
        // The month key is year*100+month, so 999*100+7 gives 99907.
        QCOMPARE(s.monthKey(), 99907);
        // The day key is year*10000+month*100+day, so 9990000+700+5 gives 9990705.
        QCOMPARE(s.dayKey(), 9990705);
    }

    void fromDateTime()
    {
        const JalaliStamp s = JalaliStamp::fromDateTime(QDateTime(QDate(2023, 9, 27), QTime(7, 4, 59)),
                                                        StampSource::fileMtime());
        // 27 September 2023 converts to 1402/07/05. The time keeps hours and minutes as "0704",
        // and the 59 seconds are dropped.
        QCOMPARE(s, (JalaliStamp{1402, 7, 5, QStringLiteral("0704"), StampSource::fileMtime()}));
    }

    void isValid_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<bool>("expected");
        // 1403 is a leap year, so Esfand has 30 days. In 1402 Esfand ends on the 29th.
        QTest::newRow("1403 leap 12/30") << 1403 << 12 << 30 << true;
        QTest::newRow("1402 not leap 12/30") << 1402 << 12 << 30 << false;
        QTest::newRow("1402 12/29") << 1402 << 12 << 29 << true;
        // The rows for months 6 and 7 show that the first six months have 31 days and month 7 has
        // only 30.
        QTest::newRow("month 7 day 31") << 1402 << 7 << 31 << false;
        QTest::newRow("month 6 day 31") << 1402 << 6 << 31 << true;
        // Years 1300 to 1500 inclusive are accepted. The four rows around them pin both ends of
        // that range.
        QTest::newRow("1299") << 1299 << 1 << 1 << false;
        QTest::newRow("1501") << 1501 << 1 << 1 << false;
        QTest::newRow("1300") << 1300 << 1 << 1 << true;
        QTest::newRow("1500") << 1500 << 1 << 1 << true;
        QTest::newRow("month 0") << 1402 << 0 << 1 << false;
        QTest::newRow("month 13") << 1402 << 13 << 1 << false;
        QTest::newRow("day 0") << 1402 << 1 << 0 << false;
    }
    void isValid()
    {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(bool, expected);
        QCOMPARE(JalaliStamp::isValid(y, m, d), expected);
    }

    void queryParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("day"); // 0: none
        // A bare year widens to the range from its first month (140201) to its last (140212).
        QTest::newRow("year") << u"1402"_s << true << 140201 << 140212 << 0;
        QTest::newRow("year month") << u"1402/7"_s << true << 140207 << 140207 << 0;
        QTest::newRow("year month padded") << u"140207"_s << true << 140207 << 140207 << 0;
        QTest::newRow("full dashes") << u"1402-07-05"_s << true << 140207 << 140207 << 5;
        QTest::newRow("full compact") << u"14020705"_s << true << 140207 << 140207 << 5;
        // With seven digits the month takes two digits and the day one: 1402, then 07, then 5.
        QTest::newRow("seven digits") << u"1402075"_s << true << 140207 << 140207 << 5;
        // Spaces, dots, slashes, dashes and backslashes all act as separators and may be mixed.
        QTest::newRow("spaces and dots") << u" 1402 . 07 \\ 05 "_s << true << 140207 << 140207 << 5;
        // Five digits read as year plus a one-digit month, and month 0 is then rejected.
        QTest::newRow("month 0") << u"14020"_s << false << 0 << 0 << 0;
        QTest::newRow("month 13") << u"140213"_s << false << 0 << 0 << 0;
        QTest::newRow("day 31 in month 7") << u"14020731"_s << false << 0 << 0 << 0;
        QTest::newRow("year 1299") << u"1299"_s << false << 0 << 0 << 0;
        QTest::newRow("year 1501") << u"1501/01"_s << false << 0 << 0 << 0;
        // Only lengths from four to eight digits are accepted, so three and nine digits both fail.
        QTest::newRow("three digits") << u"140"_s << false << 0 << 0 << 0;
        QTest::newRow("nine digits") << u"140207051"_s << false << 0 << 0 << 0;
        // Only ASCII digits are parsed, so a year written in Persian digits is rejected.
        QTest::newRow("persian digits") << u"۱۴۰۲"_s << false << 0 << 0 << 0;
        QTest::newRow("letters") << u"1402a"_s << false << 0 << 0 << 0;
        QTest::newRow("empty") << u"   "_s << false << 0 << 0 << 0;
        QTest::newRow("only separators") << u"//"_s << false << 0 << 0 << 0;
    }
    void queryParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, day);
        const auto q = JalaliQuery::parse(text);
        QCOMPARE(q.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(q->jymFrom, from);
        QCOMPARE(q->jymTo, to);
        QCOMPARE(q->day.value_or(0), day);
    }

    void formatMonth_data()
    {
        QTest::addColumn<int>("jym");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mehr") << 140207 << QStringLiteral("مهر 1402");
        QTest::newRow("farvardin") << 140301 << QStringLiteral("فروردین 1403");
        QTest::newRow("esfand") << 140212 << QStringLiteral("اسفند 1402");
        // A month outside 1..12 falls back to printing the year alone instead of a month name.
        QTest::newRow("month 0") << 140200 << QStringLiteral("1402");
        QTest::newRow("month 13") << 140213 << QStringLiteral("1402");
    }
    void formatMonth()
    {
        QFETCH(int, jym);
        QFETCH(QString, expected);
        QCOMPARE(formatJalaliMonth(jym), expected);
    }

    void localTimeFormat()
    {
        const QDateTime at(QDate(2024, 3, 20), QTime(14, 5, 9, 123));
        // Milliseconds always take three digits, so a time with no fraction still ends in ".000".
        QCOMPARE(LocalTime::format(at), QStringLiteral("2024-03-20T14:05:09.123"));
        QCOMPARE(LocalTime::format(QDateTime(QDate(2024, 3, 20), QTime(1, 2, 3))),
                 QStringLiteral("2024-03-20T01:02:03.000"));
        // The fixed clock is in place while now() runs, but only the shape of its text is checked,
        // not its value.
        FixedClock clock(at, true);
        static const QRegularExpression shape(QRegularExpression::anchoredPattern(
            QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}")));
        QVERIFY(shape.match(LocalTime::now()).hasMatch());
    }

    void localTimeParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDate day(2024, 3, 20);
        QTest::newRow("ms") << u"2024-03-20T14:05:09.123"_s << QDateTime(day, QTime(14, 5, 9, 123));
        // Microseconds are truncated to milliseconds, not rounded.
        QTest::newRow("us") << u"2024-03-20T14:05:09.123456"_s << QDateTime(day, QTime(14, 5, 9, 123));
        QTest::newRow("no fraction") << u"2024-03-20T14:05:09"_s << QDateTime(day, QTime(14, 5, 9));
        // A date with no time parses as local midnight.
        QTest::newRow("date only") << u"2024-03-20"_s << QDateTime(day, QTime(0, 0));
        QTest::newRow("utc") << u"2024-03-20T14:05:09Z"_s
                             << QDateTime(day, QTime(14, 5, 9), QTimeZone::utc()).toLocalTime();
        // An offset of +03:30 is subtracted to give 10:35:09 UTC, and the expected value is then
        // turned into local time.
        QTest::newRow("offset") << u"2024-03-20T14:05:09+03:30"_s
                                << QDateTime(day, QTime(10, 35, 9), QTimeZone::utc()).toLocalTime();
        QTest::newRow("garbage") << u"yesterday"_s << QDateTime();
        QTest::newRow("bad month") << u"2024-13-01"_s << QDateTime();
        QTest::newRow("empty") << u""_s << QDateTime();
    }
    void localTimeParse()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto got = LocalTime::parse(text);
        // An invalid expected QDateTime marks the rows that must fail. Valid rows are compared as
        // milliseconds since the epoch, so a difference in time spec alone does not fail them.
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(got->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }
};

QTEST_GUILESS_MAIN(TestJalaliStamp)
#include "test_jalali_stamp.moc"
