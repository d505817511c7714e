/*
 * Tests JalaliDate. Checks cover conversion to and from Gregorian dates and Julian day numbers,
 * leap years and month lengths, and refusal of impossible dates or dates outside 1300 to 1500. A
 * day-by-day round trip walks the whole range, and further checks cover today() read through an
 * injected FixedClock, weekday columns counted from Saturday, and month names.
 */
#include <QTest>

#include "core/clock.h"
#include "core/jalali.h"

using velunor::FixedClock;
using velunor::JalaliDate;

class TestJalali : public QObject {
    Q_OBJECT
private slots:
    void gregorianToJalali_data();
    void gregorianToJalali();
    void leapYears_data();
    void leapYears();
    void impossibleDatesRefused_data();
    void impossibleDatesRefused();
    void roundTripEveryDay();
    void todayFollowsInjectedClock();
    void weekdayFromSaturday_data();
    void weekdayFromSaturday();
    void monthNames();
};

void TestJalali::gregorianToJalali_data()
{
    QTest::addColumn<QDate>("gregorian");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("weekday");
    // The weekday column uses Qt::DayOfWeek numbering, Monday 1 to Sunday 7.
    QTest::newRow("nowruz 1403") << QDate(2024, 3, 20) << 1403 << 1 << 1 << int(Qt::Wednesday);
    // 1403 is leap, so 2025-03-20 is Esfand 30 and the next day opens 1404.
    QTest::newRow("leap esfand 30") << QDate(2025, 3, 20) << 1403 << 12 << 30 << int(Qt::Thursday);
    QTest::newRow("nowruz 1404") << QDate(2025, 3, 21) << 1404 << 1 << 1 << int(Qt::Friday);
    QTest::newRow("azar 1405") << QDate(2026, 12, 12) << 1405 << 9 << 21 << int(Qt::Saturday);
    QTest::newRow("first of mehr") << QDate(2023, 9, 23) << 1402 << 7 << 1 << int(Qt::Saturday);
    QTest::newRow("1300/01/01") << QDate(1921, 3, 21) << 1300 << 1 << 1 << int(Qt::Monday);
}

void TestJalali::gregorianToJalali()
{
    QFETCH(QDate, gregorian);
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, d);
    QFETCH(int, weekday);
    const JalaliDate j = JalaliDate::fromGregorian(gregorian);
    QCOMPARE(j, (JalaliDate{y, m, d}));
    QCOMPARE(j.toGregorian(), gregorian);
    QCOMPARE(j.weekday(), weekday);
    QCOMPARE(j.julianDay(), gregorian.toJulianDay());
}

void TestJalali::leapYears_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<bool>("leap");
    // The leap years are not evenly spaced (1403 and 1408 are five apart), so a plain
    // every-fourth-year rule would fail these rows.
    for (int y : {1399, 1403, 1408, 1436, 1469})
        QTest::addRow("%d leap", y) << y << true;
    for (int y : {1402, 1404, 1437, 1470})
        QTest::addRow("%d common", y) << y << false;
}

void TestJalali::leapYears()
{
    QFETCH(int, year);
    QFETCH(bool, leap);
    QCOMPARE(JalaliDate::isLeapYear(year), leap);
    QCOMPARE(JalaliDate::monthLength(year, 12), leap ? 30 : 29);
    // fromYmd accepts Esfand 30 only in a leap year.
    QCOMPARE(JalaliDate::fromYmd(year, 12, 30).has_value(), leap);
}

void TestJalali::impossibleDatesRefused_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::newRow("month 13") << 1403 << 13 << 1;
    QTest::newRow("month 0") << 1403 << 0 << 1;
    QTest::newRow("day 0") << 1403 << 1 << 0;
    QTest::newRow("mehr 31") << 1403 << 7 << 31;
    QTest::newRow("esfand 30 in a common year") << 1404 << 12 << 30;
    // Dates outside 1300 to 1500 are refused even when otherwise valid.
    QTest::newRow("before 1300") << 1299 << 12 << 29;
    QTest::newRow("after 1500") << 1501 << 1 << 1;
}

void TestJalali::impossibleDatesRefused()
{
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, d);
    QVERIFY(!JalaliDate::fromYmd(y, m, d).has_value());
}

// Walks every Julian day from 1300/1/1 to the last day of 1500, advancing an expected date by hand
// with monthLength. The first mismatch in either direction fails the test.
void TestJalali::roundTripEveryDay()
{
    const JalaliDate first{1300, 1, 1};
    const JalaliDate last{1500, 12, JalaliDate::monthLength(1500, 12)};
    JalaliDate expected = first;
    for (qint64 jdn = first.julianDay(); jdn <= last.julianDay(); ++jdn) {
        const JalaliDate j = JalaliDate::fromJulianDay(jdn);
        if (j != expected)
            QFAIL(qPrintable(QStringLiteral("day %1 gave %2/%3/%4").arg(jdn).arg(j.year).arg(j.month).arg(j.day)));
        if (j.julianDay() != jdn)
            QFAIL("julian day does not round-trip");
        expected.day += 1;
        if (expected.day > JalaliDate::monthLength(expected.year, expected.month)) {
            expected.day = 1;
            if (++expected.month > 12) {
                expected.month = 1;
                ++expected.year;
            }
        }
    }
    // After the final increment the expected date rolls to 1501/1/1, which proves the loop reached
    // the last day.
    QCOMPARE(expected, (JalaliDate{1501, 1, 1}));
}

void TestJalali::todayFollowsInjectedClock()
{
    // The clock starts at 23:59; advancing one minute crosses midnight, so today() must move from
    // Azar 21 to Azar 22.
    FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(23, 59)), true);
    QCOMPARE(JalaliDate::today(), (JalaliDate{1405, 9, 21}));
    clock.advanceMs(60 * 1000);
    QCOMPARE(JalaliDate::today(), (JalaliDate{1405, 9, 22}));
}

// Columns run from Saturday 0 to Friday 6.
void TestJalali::weekdayFromSaturday_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("column");
    QTest::newRow("1 Mehr 1402, Saturday") << 1402 << 7 << 0;
    QTest::newRow("1 Ordibehesht 1402, Friday") << 1402 << 2 << 6;
    QTest::newRow("1 Farvardin 1403, Wednesday") << 1403 << 1 << 4;
    QTest::newRow("1 Farvardin 1300, Monday") << 1300 << 1 << 2;
}

void TestJalali::weekdayFromSaturday()
{
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, column);
    const JalaliDate first{y, m, 1};
    // Example: 1 Farvardin 1403 is Wednesday, Qt weekday 3, giving (3 + 1) % 7 = 4.
    QCOMPARE(first.weekdayFromSaturday(), column);
    // The same as Qt's weekday, counted from Saturday.
    QCOMPARE(first.weekdayFromSaturday(), (first.weekday() + 1) % 7);
}

void TestJalali::monthNames()
{
    QCOMPARE(JalaliDate::monthName(1), QStringLiteral("فروردین"));
    QCOMPARE(JalaliDate::monthName(9), QStringLiteral("آذر"));
    QCOMPARE(JalaliDate::monthName(12), QStringLiteral("اسفند"));
    // Month numbers outside 1 to 12 give an empty name.
    QVERIFY(JalaliDate::monthName(0).isEmpty());
    QVERIFY(JalaliDate::monthName(13).isEmpty());
}

QTEST_GUILESS_MAIN(TestJalali)
#include "test_jalali.moc"
