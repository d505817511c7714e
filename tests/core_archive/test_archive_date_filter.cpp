/*
 * Drives the Jalali date-range dialog and the filter button that opens it through their widgets.
 * The tests type into the six year/month/day line edits found by object name, click buttons, and
 * read back selectedRange and errorText. The helpers in the anonymous namespace find child widgets
 * by object name or by a presetName property, and they type text key by key so the fields' own
 * input rules apply. Data-driven rows pin how partial, invalid or reversed input is completed or
 * refused on Apply. The preset tests fix today with FixedClock, and the button tests check that
 * every dialog answer reaches the owner's callback while only setRange changes what the button
 * shows.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "core/clock.h"
#include "core/jalali.h"
#include "core_archive/archive_text.h"
#include "core_archive/ui/date_range_filter.h"

using namespace velunor;
using namespace Qt::StringLiterals;

// Registers the optional range with the meta-type system so that QTest data columns, QFETCH and
// QCOMPARE can carry it. In these rows std::nullopt stands for a removed filter.
Q_DECLARE_METATYPE(std::optional<velunor::JalaliRange>)

namespace {

// The six field texts in the dialog's own order, so a whole row can be typed in or read back as
// one value.
struct Fields {
    QString fromYear, fromMonth, fromDay, toYear, toMonth, toDay;
};

// Returns null when no line edit has that name. Callers dereference the result unchecked, so each
// name used here must match an object name in the dialog.
QLineEdit *edit(QWidget *dialog, const QString &name) { return dialog->findChild<QLineEdit *>(name); }

// Types text key by key; Persian and Arabic-Indic characters included.
void typeText(QLineEdit *e, const QString &text)
{
    // Each character is sent as its own key event carrying the character as text. The field
    // therefore filters it as typing, character by character, unlike setText.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void type(JalaliRangeDialog &dialog, const Fields &f)
{
    // The same order as Fields, so typed[0..5] in submitRules map to fromYear through toDay.
    const QList<QPair<QString, QString>> values = {{u"fromYear"_s, f.fromYear}, {u"fromMonth"_s, f.fromMonth},
                                                   {u"fromDay"_s, f.fromDay},   {u"toYear"_s, f.toYear},
                                                   {u"toMonth"_s, f.toMonth},   {u"toDay"_s, f.toDay}};
    for (const auto &[name, text] : values) {
        QLineEdit *e = edit(&dialog, name);
        // Clearing first keeps text from an initial range or an earlier typing from being appended
        // to.
        e->clear();
        typeText(e, text);
    }
}

Fields fieldsOf(QWidget *dialog)
{
    return {edit(dialog, u"fromYear"_s)->text(), edit(dialog, u"fromMonth"_s)->text(),
            edit(dialog, u"fromDay"_s)->text(),  edit(dialog, u"toYear"_s)->text(),
            edit(dialog, u"toMonth"_s)->text(),  edit(dialog, u"toDay"_s)->text()};
}

QPushButton *preset(QWidget *dialog, const QString &name)
{
    // Presets are found by the dynamic presetName property, not by object name. The function
    // returns nullptr when no button carries that name, which presetsUseToday checks before
    // clicking.
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->property("presetName").toString() == name)
            return b;
    }
    return nullptr;
}

QPushButton *button(QWidget *dialog, const QString &name) { return dialog->findChild<QPushButton *>(name); }

// Wraps the parts in an optional so that expected values compare directly with selectedRange().
std::optional<JalaliRange> range(int fy, int fm, int fd, int ty, int tm, int td)
{
    return JalaliRange{fy, fm, fd, ty, tm, td};
}

} // namespace

class TestArchiveDateFilter : public QObject {
    Q_OBJECT

private slots:
    // Each row types six parts and states whether Apply closes the dialog and what range results.
    // An empty from month/day becomes 1/1, and an empty to month/day becomes the last month and
    // its last day. So 1402 alone gives 1402/1/1 to 1402/12/29, while 1403 ends on 12/30. A lone
    // to year is also used as the from year.
    void submitRules_data()
    {
        QTest::addColumn<QStringList>("typed"); // from y/m/d, to y/m/d
        QTest::addColumn<bool>("closes");
        QTest::addColumn<std::optional<JalaliRange>>("expected");
        const auto row = [](const char *tag, QStringList typed, bool closes, std::optional<JalaliRange> r) {
            QTest::newRow(tag) << typed << closes << r;
        };
        row("first year only", {u"1402"_s, {}, {}, {}, {}, {}}, true, range(1402, 1, 1, 1402, 12, 29));
        row("leap year end", {u"1403"_s, {}, {}, {}, {}, {}}, true, range(1403, 1, 1, 1403, 12, 30));
        row("one month", {u"1402"_s, u"7"_s, {}, u"1402"_s, u"7"_s, {}}, true, range(1402, 7, 1, 1402, 7, 30));
        row("last year only", {{}, {}, {}, u"1401"_s, {}, {}}, true, range(1401, 1, 1, 1401, 12, 29));
        // Invalid parts act as if empty rather than being pulled to the nearest bound: month 13
        // and day 32 give 1/1 on the from side, and day 0 with no month gives 12/29 on the to
        // side.
        row("impossible parts clamped", {u"1402"_s, u"13"_s, u"32"_s, u"1402"_s, {}, u"0"_s}, true,
            range(1402, 1, 1, 1402, 12, 29));
        // Month 7 of 1402 has 30 days, so day 31 is treated as missing on both sides: the from
        // side gets 7/1 and the to side 7/30.
        row("day beyond month", {u"1402"_s, u"7"_s, u"31"_s, u"1402"_s, u"7"_s, u"31"_s}, true,
            range(1402, 7, 1, 1402, 7, 30));
        row("persian digits", {u"۱۴۰۲"_s, u"۷"_s, u"۵"_s, u"۱۴۰۲"_s, u"۷"_s, u"۵"_s}, true,
            range(1402, 7, 5, 1402, 7, 5));
        // With no year on either side, the months and days are ignored and the filter is removed.
        row("no years removes filter", {{}, u"7"_s, u"5"_s, {}, u"8"_s, u"1"_s}, true, std::nullopt);
        row("reversed", {u"1402"_s, u"12"_s, u"15"_s, u"1402"_s, u"1"_s, u"1"_s}, false, std::nullopt);
        // Years 1299 and 1501 are refused outright rather than completed.
        row("year 1299", {u"1299"_s, {}, {}, u"1402"_s, {}, {}}, false, std::nullopt);
        row("year 1501", {u"1402"_s, {}, {}, u"1501"_s, {}, {}}, false, std::nullopt);
    }
    // An accepted Apply emits finished exactly once and leaves the error text empty. A refused
    // Apply emits nothing, shows the error and leaves the fields as typed, not normalised.
    void submitRules()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, closes);
        QFETCH(std::optional<JalaliRange>, expected);
        // Starting with no range means any value after Apply comes only from the typed row.
        JalaliRangeDialog dialog(std::nullopt);
        QSignalSpy finished(&dialog, &QDialog::finished);
        type(dialog, {typed[0], typed[1], typed[2], typed[3], typed[4], typed[5]});
        QTest::mouseClick(button(&dialog, u"applyButton"_s), Qt::LeftButton);

        QCOMPARE(finished.size(), closes ? 1 : 0);
        if (closes) {
            QCOMPARE(dialog.selectedRange(), expected);
            QCOMPARE(dialog.errorText(), QString());
        } else {
            QCOMPARE(dialog.errorText(), u"تاریخ وارد شده معتبر نیست یا شروع بعد از پایان است"_s);
            // The fields stay as typed.
            QCOMPARE(edit(&dialog, u"fromYear"_s)->text(), typed[0]);
        }
    }

    // Latin and Persian digits are kept as typed and not converted, giving 1۴2. The letter, the
    // dash and the Arabic-Indic digit are dropped. A paste through insert is filtered the same
    // way. The year field stops at four digits, so a fifth key is ignored, and the month field
    // stops at two.
    void fieldsAdmitOnlyDigits()
    {
        JalaliRangeDialog dialog(std::nullopt);
        QLineEdit *year = edit(&dialog, u"fromYear"_s);
        typeText(year, u"1a۴-٠2"_s); // Latin, a letter, Persian, a dash, Arabic-Indic
        QCOMPARE(year->text(), u"1۴2"_s);
        year->clear();
        year->insert(u"x14 02y"_s); // a paste
        QCOMPARE(year->text(), u"1402"_s);
        typeText(year, u"5"_s); // the field holds four digits
        QCOMPARE(year->text(), u"1402"_s);
        QLineEdit *month = edit(&dialog, u"fromMonth"_s);
        typeText(month, u"123"_s);
        QCOMPARE(month->text(), u"12"_s);
    }

    // A given range fills the fields in Latin digits without leading zeros (7, not 07), and no
    // range leaves them blank.
    void opensWithRangeInPlainDigits()
    {
        JalaliRangeDialog dialog(range(1402, 7, 5, 1403, 1, 31));
        const Fields f = fieldsOf(&dialog);
        QCOMPARE(QStringList({f.fromYear, f.fromMonth, f.fromDay, f.toYear, f.toMonth, f.toDay}),
                 QStringList({u"1402"_s, u"7"_s, u"5"_s, u"1403"_s, u"1"_s, u"31"_s}));
        QCOMPARE(dialog.windowTitle(), u"فیلتر بازه تاریخ"_s);
        JalaliRangeDialog empty(std::nullopt);
        QCOMPARE(fieldsOf(&empty).fromYear, QString());
    }

    // Each preset is worked out from the fixed day 1403/2/15. The month presets end on day 31 of
    // month 2 and start on the first of the month: the current one, two months back (1402/12) or
    // five back (1402/9). This year runs to 12/30. Labels use zero-padded Latin digits, and a
    // single day has no separator.
    void presetsUseToday_data()
    {
        QTest::addColumn<QString>("presetName");
        QTest::addColumn<std::optional<JalaliRange>>("expected");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << u"presetToday"_s << range(1403, 2, 15, 1403, 2, 15) << u"1403/02/15"_s;
        QTest::newRow("this month") << u"presetThisMonth"_s << range(1403, 2, 1, 1403, 2, 31)
                                    << u"1403/02/01 تا 1403/02/31"_s;
        QTest::newRow("three months") << u"presetThreeMonths"_s << range(1402, 12, 1, 1403, 2, 31)
                                      << u"1402/12/01 تا 1403/02/31"_s;
        QTest::newRow("six months") << u"presetSixMonths"_s << range(1402, 9, 1, 1403, 2, 31)
                                    << u"1402/09/01 تا 1403/02/31"_s;
        QTest::newRow("this year") << u"presetThisYear"_s << range(1403, 1, 1, 1403, 12, 30)
                                   << u"1403/01/01 تا 1403/12/30"_s;
    }
    void presetsUseToday()
    {
        QFETCH(QString, presetName);
        QFETCH(std::optional<JalaliRange>, expected);
        QFETCH(QString, label);
        // Fixes now at 10:00 on Jalali 1403/2/15 while clock lives, which every expected preset
        // assumes.
        FixedClock clock(QDateTime(JalaliDate{1403, 2, 15}.toGregorian(), QTime(10, 0)), true);

        JalaliRangeDialog dialog(std::nullopt);
        // A reversed range is applied first so that an error is showing, which lets the preset
        // prove it clears it.
        type(dialog, {u"1402"_s, u"12"_s, u"15"_s, u"1402"_s, u"1"_s, u"1"_s});
        QTest::mouseClick(button(&dialog, u"applyButton"_s), Qt::LeftButton);
        QVERIFY(!dialog.errorText().isEmpty());

        QPushButton *chip = preset(&dialog, presetName);
        QVERIFY(chip);
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(dialog.errorText(), QString()); // a preset clears the error
        // A preset only fills the fields: result() is still 0, so the dialog is accepted only by
        // the following Apply.
        QVERIFY(!dialog.result());
        QTest::mouseClick(button(&dialog, u"applyButton"_s), Qt::LeftButton);
        QCOMPARE(dialog.selectedRange(), expected);
        QCOMPARE(dialog.selectedRange()->label(), label);
    }

    // Cancel answers the initial range even after edits, while Remove, Escape and a click outside
    // the card each answer nullopt.
    void exitsAnswerAsSpecified()
    {
        const auto initial = range(1402, 7, 1, 1402, 7, 30);
        {
            JalaliRangeDialog dialog(initial);
            type(dialog, {u"1400"_s, {}, {}, {}, {}, {}});
            QTest::mouseClick(button(&dialog, u"cancelButton"_s), Qt::LeftButton);
            QCOMPARE(dialog.selectedRange(), initial);
        }
        {
            JalaliRangeDialog dialog(initial);
            QTest::mouseClick(button(&dialog, u"removeButton"_s), Qt::LeftButton);
            QCOMPARE(dialog.selectedRange(), std::nullopt);
        }
        {
            JalaliRangeDialog dialog(initial);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.selectedRange(), std::nullopt);
        }
        {
            // Over a window: a card on the dimmed window, and a click beside the card dismisses it.
            QWidget window;
            window.resize(1000, 700);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // With a parent, open() shows the dialog as an overlay with the window's exact
            // geometry. The point (5,5) therefore falls on the dimmed area outside the card.
            JalaliRangeDialog dialog(initial, &window);
            dialog.open();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY(dialog.hasBarrier());
            QCOMPARE(dialog.geometry(), window.geometry());
            type(dialog, {u"1400"_s, {}, {}, {}, {}, {}});
            QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(5, 5));
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.selectedRange(), std::nullopt);
        }
    }

    // Month keys pack year and month as yyyymm, and day keys pack them as yyyymmdd: 1402/7 gives
    // 140207, and 1402/9/10 gives 14020910. 14020704 is one day before the start and 14020911 one
    // day after the end, so both are outside. build gives no range when the to year is missing.
    void rangeKeysAndContains()
    {
        const JalaliRange r{1402, 7, 5, 1402, 9, 10};
        QCOMPARE(r.fromMonthKey(), 140207);
        QCOMPARE(r.toDayKey(), 14020910);
        QVERIFY(r.contains(140208, 14020801));
        QVERIFY(r.contains(140207, 14020705));
        QVERIFY(!r.contains(140207, 14020704));
        QVERIFY(!r.contains(140209, 14020911));
        QVERIFY(!JalaliRange::build(1402, 1, 1, std::nullopt, 1, 1));
    }

    // Without a range only the icon shows. With one, the chip shows its text in Persian digits,
    // unlike the dialog's Latin fields and labels.
    void filterButtonShowsPersianLabel()
    {
        QList<std::optional<JalaliRange>> changes;
        DateRangeFilterButton button(std::nullopt, [&changes](std::optional<JalaliRange> r) { changes << r; });
        button.show();
        QVERIFY(button.findChild<QToolButton *>(u"dateFilterIcon"_s)->isVisible());
        QVERIFY(!button.findChild<QWidget *>(u"dateFilterChip"_s)->isVisible());

        button.setRange(range(1402, 7, 1, 1402, 7, 30));
        QVERIFY(!button.findChild<QToolButton *>(u"dateFilterIcon"_s)->isVisible());
        QCOMPARE(button.chipText(), u"۱۴۰۲/۰۷/۰۱ تا ۱۴۰۲/۰۷/۳۰"_s);
        QVERIFY(button.findChild<QPushButton *>(u"dateFilterChipLabel"_s)->text().contains(button.chipText()));

        // Clearing reports nullopt through the callback once, yet the button keeps showing the old
        // range.
        QTest::mouseClick(button.findChild<QToolButton *>(u"dateFilterClear"_s), Qt::LeftButton);
        QCOMPARE(changes, QList<std::optional<JalaliRange>>{std::nullopt});
        // The control keeps no state: only the owner's setRange changes it.
        QCOMPARE(button.range(), range(1402, 7, 1, 1402, 7, 30));
    }

    // Every dialog close reaches the callback, Cancel included, which hands on the unchanged
    // range. With no range, the icon opens the dialog.
    void filterButtonHandsOnDialogAnswer()
    {
        QList<std::optional<JalaliRange>> changes;
        const auto current = range(1402, 7, 5, 1402, 7, 5);
        DateRangeFilterButton button(current, [&changes](std::optional<JalaliRange> r) { changes << r; });
        QCOMPARE(button.chipText(), u"۱۴۰۲/۰۷/۰۵"_s);
        button.show();

        QTest::mouseClick(button.findChild<QPushButton *>(u"dateFilterChipLabel"_s), Qt::LeftButton);
        auto *dialog = button.findChild<JalaliRangeDialog *>();
        QVERIFY(dialog);
        QCOMPARE(fieldsOf(dialog).fromDay, u"5"_s);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
        QCOMPARE(changes, QList<std::optional<JalaliRange>>{current}); // unchanged, still handed on

        button.setRange(std::nullopt);
        QTest::mouseClick(button.findChild<QToolButton *>(u"dateFilterIcon"_s), Qt::LeftButton);
        // The count reaches one only after the cancelled dialog has left the button's children, so
        // QTRY_VERIFY keeps processing events until then.
        QTRY_VERIFY(button.findChildren<JalaliRangeDialog *>().size() == 1);
        dialog = button.findChildren<JalaliRangeDialog *>().constLast();
        QCOMPARE(fieldsOf(dialog).fromYear, QString());
        // The button had no range, so rejecting answers nullopt, which becomes the second callback
        // entry.
        dialog->reject();
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.last(), std::nullopt);
    }
};

// QTEST_MAIN creates a QApplication, which these widget tests need.
QTEST_MAIN(TestArchiveDateFilter)
#include "test_archive_date_filter.moc"
