/*
 * Tests the modal Jalali date picker opened by showJalaliDatePicker. The dialog runs its own event
 * loop, so drive queues a zero-delay timer that finds the active modal dialog, runs a driver on
 * it, rejects it if it is still open, and then returns the picker's answer. The helpers find
 * children by object name: day cells dayN, blank padding cells, the banner and monthTitle labels,
 * and the buttons. The tests cover the grid layout, leap Esfand, the 1300 to 1500 navigation
 * bounds, selection across months, confirming, today, and three ways of closing without an answer.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "core/clock.h"
#include "core/ui/jalali_date_picker.h"

using namespace velunor;

class TestJalaliDatePicker : public QObject {
    Q_OBJECT
private slots:
    void bannerAndGrid_data();
    void bannerAndGrid();
    void leapEsfandAndNoImpossibleDay();
    void navigationStopsAtTheEnds_data();
    void navigationStopsAtTheEnds();
    void navigationKeepsSelection();
    void choosingADayAndConfirming();
    void todayIsMarkedAndReturned();
    void cancelEscapeAndClickOutsideAnswerNothing_data();
    void cancelEscapeAndClickOutsideAnswerNothing();
};

using Driver = std::function<void(QDialog *)>;

// Runs the picker and drives it from inside its event loop; closes it if the driver did not.
static std::optional<JalaliDate> drive(const JalaliDate &initial, const Driver &driver, QWidget *parent = nullptr)
{
    // The timer fires only once the dialog's event loop is running, so the driver sees the open
    // dialog. Without the final reject, a driver that leaves the dialog open would keep
    // showJalaliDatePicker waiting.
    QTimer::singleShot(0, [driver] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            // Records the failure; the driver is not run.
            QTest::qFail("no dialog", __FILE__, __LINE__);
            return;
        }
        driver(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    return showJalaliDatePicker(parent, initial);
}

static QList<QAbstractButton *> dayCells(QDialog *d)
{
    // The anchored pattern matches only names made of day followed by digits, such as day1 to
    // day31.
    return d->findChildren<QAbstractButton *>(QRegularExpression(QStringLiteral("^day\\d+$")));
}

// Blank cells pad the first row before day 1, so their count equals the first day's column from
// Saturday.
static int blanks(QDialog *d) { return int(d->findChildren<QWidget *>(QStringLiteral("blank")).size()); }

static QString label(QDialog *d, const char *name) { return d->findChild<QLabel *>(QString::fromLatin1(name))->text(); }

static void click(QDialog *d, const QString &name)
{
    auto *b = d->findChild<QAbstractButton *>(name);
    QVERIFY2(b, qPrintable(name));
    b->click();
}

static QStringList selectedCells(QDialog *d)
{
    QStringList names;
    for (QAbstractButton *b : dayCells(d)) {
        // Selection is read from each cell's dynamic selected property.
        if (b->property("selected").toBool())
            names << b->objectName();
    }
    return names;
}

// emptyCells equals the first day's column: Mehr 1402 starts on Saturday (0) and Ordibehesht on
// Friday (6).
void TestJalaliDatePicker::bannerAndGrid_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("emptyCells");
    QTest::newRow("Mehr 1402 starts on Saturday")
        << 1402 << 7 << 5 << QStringLiteral("۵ مهر ۱۴۰۲") << QStringLiteral("مهر ۱۴۰۲") << 30 << 0;
    QTest::newRow("Ordibehesht 1402 starts on Friday")
        << 1402 << 2 << 31 << QStringLiteral("۳۱ اردیبهشت ۱۴۰۲") << QStringLiteral("اردیبهشت ۱۴۰۲") << 31 << 6;
    QTest::newRow("Farvardin 1403 starts on Wednesday")
        << 1403 << 1 << 1 << QStringLiteral("۱ فروردین ۱۴۰۳") << QStringLiteral("فروردین ۱۴۰۳") << 31 << 4;
    // Azar 21 1405 is Saturday 2026-12-12. Day 1 is 20 days earlier, a Sunday, which gives one
    // blank cell.
    QTest::newRow("Azar 1405") << 1405 << 9 << 21 << QStringLiteral("۲۱ آذر ۱۴۰۵") << QStringLiteral("آذر ۱۴۰۵") << 30
                               << 1;
}

void TestJalaliDatePicker::bannerAndGrid()
{
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, d);
    QFETCH(QString, banner);
    QFETCH(QString, title);
    QFETCH(int, days);
    QFETCH(int, emptyCells);
    drive({y, m, d}, [&](QDialog *dlg) {
        QCOMPARE(label(dlg, "banner"), banner);
        QCOMPARE(label(dlg, "monthTitle"), title);
        QCOMPARE(int(dayCells(dlg).size()), days);
        QCOMPARE(blanks(dlg), emptyCells);
        QCOMPARE(selectedCells(dlg), QStringList{QStringLiteral("day%1").arg(d)});
        // The selected cell's text is the banner's first word, the day number in Persian digits.
        QCOMPARE(dlg->findChild<QAbstractButton *>(QStringLiteral("day%1").arg(d))->text(),
                 banner.section(QLatin1Char(' '), 0, 0));
    });
}

// Moving a year from leap Esfand 1403 to common Esfand 1404 must show 29 cells and no day30, while
// the banner keeps the selected date.
void TestJalaliDatePicker::leapEsfandAndNoImpossibleDay()
{
    drive({1403, 12, 30}, [](QDialog *d) {
        QCOMPARE(int(dayCells(d).size()), 30); // 1403 is a leap year
        click(d, QStringLiteral("nextYear"));
        QCOMPARE(label(d, "monthTitle"), QStringLiteral("اسفند ۱۴۰۴"));
        QCOMPARE(int(dayCells(d).size()), 29);
        QVERIFY(!d->findChild<QAbstractButton *>(QStringLiteral("day30")));
        // The banner keeps the selected date.
        QCOMPARE(label(d, "banner"), QStringLiteral("۳۰ اسفند ۱۴۰۳"));
        click(d, QStringLiteral("nextMonth"));
        QCOMPARE(label(d, "monthTitle"), QStringLiteral("فروردین ۱۴۰۵"));
    });
}

// The rows check both clamped ends, and that steps landing just inside the range still move:
// 1301/1 back to Esfand 1300, and 1499/5 forward to 1500.
void TestJalaliDatePicker::navigationStopsAtTheEnds_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("1500/12 next month") << 1500 << 12 << QStringLiteral("nextMonth") << QStringLiteral("اسفند ۱۵۰۰");
    QTest::newRow("1500/12 next year") << 1500 << 12 << QStringLiteral("nextYear") << QStringLiteral("اسفند ۱۵۰۰");
    QTest::newRow("1300/1 previous month")
        << 1300 << 1 << QStringLiteral("prevMonth") << QStringLiteral("فروردین ۱۳۰۰");
    QTest::newRow("1300/1 previous year") << 1300 << 1 << QStringLiteral("prevYear") << QStringLiteral("فروردین ۱۳۰۰");
    QTest::newRow("1301/1 previous month") << 1301 << 1 << QStringLiteral("prevMonth") << QStringLiteral("اسفند ۱۳۰۰");
    QTest::newRow("1499/5 next year") << 1499 << 5 << QStringLiteral("nextYear") << QStringLiteral("مرداد ۱۵۰۰");
}

void TestJalaliDatePicker::navigationStopsAtTheEnds()
{
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(QString, button);
    QFETCH(QString, title);
    drive({y, m, 1}, [&](QDialog *d) {
        click(d, button);
        QCOMPARE(label(d, "monthTitle"), title);
    });
}

// Selection belongs to the date rather than a cell position: no cell is selected in Aban, and
// returning to Mehr selects day5 again.
void TestJalaliDatePicker::navigationKeepsSelection()
{
    drive({1402, 7, 5}, [](QDialog *d) {
        click(d, QStringLiteral("nextMonth"));
        QCOMPARE(label(d, "monthTitle"), QStringLiteral("آبان ۱۴۰۲"));
        QVERIFY(selectedCells(d).isEmpty());
        click(d, QStringLiteral("prevMonth"));
        QCOMPARE(selectedCells(d), QStringList{QStringLiteral("day5")});
    });
}

// A day click changes the banner and selection; okButton then returns Mehr 17 of 1401, one year
// back from the initial date.
void TestJalaliDatePicker::choosingADayAndConfirming()
{
    const auto result = drive({1402, 7, 5}, [](QDialog *d) {
        click(d, QStringLiteral("prevYear"));
        click(d, QStringLiteral("day17"));
        QVERIFY(d->isVisible()); // a day click only selects
        QCOMPARE(label(d, "banner"), QStringLiteral("۱۷ مهر ۱۴۰۱"));
        QCOMPARE(selectedCells(d), QStringList{QStringLiteral("day17")});
        click(d, QStringLiteral("okButton"));
    });
    QCOMPARE(result, std::optional<JalaliDate>(JalaliDate{1401, 7, 17}));
}

void TestJalaliDatePicker::todayIsMarkedAndReturned()
{
    // The clock is fixed at 2026-12-12, which is Azar 21 1405, so that cell carries both today and
    // selected.
    FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(10, 0)), true);
    drive({1405, 9, 21}, [](QDialog *d) {
        auto *cell = d->findChild<QAbstractButton *>(QStringLiteral("day21"));
        QVERIFY(cell->property("today").toBool());
        QVERIFY(cell->property("selected").toBool());
    });
    // The clock moves to 2026-12-13 after the dialog opened, yet the result is Azar 22. So
    // todayButton reads the clock when clicked and returns that date without okButton.
    const auto result = drive({1402, 1, 1}, [&clock](QDialog *d) {
        click(d, QStringLiteral("nextMonth"));
        click(d, QStringLiteral("day3"));
        QCOMPARE(selectedCells(d), QStringList{QStringLiteral("day3")});
        clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 0))); // "today" is read at the click
        click(d, QStringLiteral("todayButton"));
    });
    QCOMPARE(result, std::optional<JalaliDate>(JalaliDate{1405, 9, 22}));
}

void TestJalaliDatePicker::cancelEscapeAndClickOutsideAnswerNothing_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("cancel") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("click outside") << 2;
}

// A real parent window is shown and exposed first. Each driver selects day9 before closing, so an
// empty result proves a selection alone is never returned.
void TestJalaliDatePicker::cancelEscapeAndClickOutsideAnswerNothing()
{
    QFETCH(int, how);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool closedByDriver = false;
    const auto result = drive(
        {1402, 7, 5},
        [&](QDialog *d) {
            click(d, QStringLiteral("day9"));
            if (how == 0)
                click(d, QStringLiteral("cancelButton"));
            else if (how == 1)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
            // Captured before drive's fallback reject, so it shows whether the dialog closed on
            // its own.
            closedByDriver = !d->isVisible();
        },
        &window);
    QVERIFY(closedByDriver);
    QVERIFY(!result.has_value());
}

QTEST_MAIN(TestJalaliDatePicker)
#include "test_jalali_date_picker.moc"
