/*
 * Checks the modal dialog that showTimeInputPicker opens for an hour box and a minute box. drive
 * queues a zero-delay timer and then makes the blocking call; the timer fires inside the dialog's
 * own event loop, finds the active modal dialog, and passes its boxes, looked up by object name,
 * to a test lambda. If the lambda leaves the dialog open, drive rejects it so the call returns.
 * The call returns the chosen QTime, or nullopt when the dialog is cancelled. typeText sends text
 * to a box one key at a time.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "core/clock.h"
#include "core/ui/time_picker.h"
#include "typing.h"

using namespace velunor;

class TestTimePicker : public QObject {
    Q_OBJECT
private slots:
    void openingSelectsHour();
    void hourTyping_data();
    void hourTyping();
    void minuteTyping_data();
    void minuteTyping();
    void sameHourAgainDoesNotMoveOn();
    void backspaceInEmptyMinuteGoesBack();
    void leavingABoxPadsIt();
    void incompleteTimeShowsErrorUntilTyping();
    void confirmNowCancelAndEscape();
};

using velunor::test::typeText;

struct Boxes {
    QDialog *dialog;
    QLineEdit *hour;
    QLineEdit *minute;
};
using Driver = std::function<void(const Boxes &)>;

static std::optional<QTime> drive(const QTime &initial, const Driver &driver)
{
    // The timer fires only once showTimeInputPicker has entered its modal loop, which blocks until
    // the dialog closes.
    QTimer::singleShot(0, [driver] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTest::qFail("no dialog", __FILE__, __LINE__);
            return;
        }
        // QVERIFY here returns only from this lambda, and the dialog is left open.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        driver({dialog, dialog->findChild<QLineEdit *>(QStringLiteral("hourBox")),
                dialog->findChild<QLineEdit *>(QStringLiteral("minuteBox"))});
        // Rejecting ensures that showTimeInputPicker returns even when a check ended the lambda
        // early.
        if (dialog->isVisible())
            dialog->reject();
    });
    return showTimeInputPicker(nullptr, initial, QStringLiteral("ساعت نامه"));
}

static QString errorText(const Boxes &b)
{
    auto *label = b.dialog->findChild<QLabel *>(QStringLiteral("errorText"));
    // The label's text counts only while it is shown; a hidden label reads as no error.
    return label->isVisible() ? label->text() : QString();
}

void TestTimePicker::openingSelectsHour()
{
    drive(QTime(7, 5), [](const Boxes &b) {
        // Both values are padded to two digits, and the hour is focused and fully selected, so the
        // first key typed replaces it.
        QCOMPARE(b.hour->text(), QStringLiteral("07"));
        QCOMPARE(b.minute->text(), QStringLiteral("05"));
        QCOMPARE(QApplication::focusWidget(), b.hour);
        QCOMPARE(b.hour->selectedText(), QStringLiteral("07"));
        QCOMPARE(b.dialog->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("ساعت نامه"));
    });
}

void TestTimePicker::hourTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("movesOn");
    QTest::newRow("9 is padded") << QStringLiteral("9") << QStringLiteral("09") << true;
    // A leading 2 is held, since a second digit could still follow.
    QTest::newRow("2 waits") << QStringLiteral("2") << QStringLiteral("2") << false;
    QTest::newRow("2 then 3") << QStringLiteral("23") << QStringLiteral("23") << true;
    // A second digit that would make the hour 24 is refused, so the 2 stays.
    QTest::newRow("24 refused") << QStringLiteral("24") << QStringLiteral("2") << false;
    // A colon, point or slash after one digit pads it and moves on.
    QTest::newRow("1 then colon") << QStringLiteral("1:") << QStringLiteral("01") << true;
    QTest::newRow("1 then point") << QStringLiteral("1.") << QStringLiteral("01") << true;
    QTest::newRow("1 then slash") << QStringLiteral("1/") << QStringLiteral("01") << true;
    QTest::newRow("separator alone") << QStringLiteral(":") << QString() << false;
    // Persian and Arabic-Indic digits are shown as ASCII digits.
    QTest::newRow("Persian digits") << QStringLiteral("۱۴") << QStringLiteral("14") << true;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٤") << QStringLiteral("14") << true;
    QTest::newRow("letters ignored") << QStringLiteral("a1b") << QStringLiteral("1") << false;
}

void TestTimePicker::hourTyping()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, movesOn);
    drive(QTime(10, 30), [&](const Boxes &b) {
        // The opening selection makes a single backspace clear the whole hour.
        QTest::keyClick(b.hour, Qt::Key_Backspace); // empties the selected hour
        QCOMPARE(b.hour->text(), QString());
        typeText(b.hour, typed);
        QCOMPARE(b.hour->text(), shown);
        // Focus is checked after a short wait, so the move to the minute box need not happen in
        // the same event.
        QTest::qWait(20);
        if (movesOn) {
            QCOMPARE(QApplication::focusWidget(), b.minute);
            // Moving on selects the whole minute, ready to be replaced.
            QCOMPARE(b.minute->selectedText(), QStringLiteral("30"));
        } else {
            QCOMPARE(QApplication::focusWidget(), b.hour);
        }
    });
}

void TestTimePicker::minuteTyping_data()
{
    // The text is inserted at once, as a paste would be; an invalid paste leaves the box empty
    // rather than keeping a part of it.
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::newRow("7 is padded") << QStringLiteral("7") << QStringLiteral("07");
    QTest::newRow("5 waits") << QStringLiteral("5") << QStringLiteral("5");
    QTest::newRow("59") << QStringLiteral("59") << QStringLiteral("59");
    QTest::newRow("60 refused") << QStringLiteral("60") << QString();
    QTest::newRow("1230 refused") << QStringLiteral("1230") << QString();
}

void TestTimePicker::minuteTyping()
{
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    drive(QTime(10, 30), [&](const Boxes &b) {
        b.minute->setFocus();
        b.minute->selectAll();
        QTest::keyClick(b.minute, Qt::Key_Backspace);
        b.minute->insert(pasted);
        QCOMPARE(b.minute->text(), shown);
        // The cursor ends after whatever text was kept.
        QCOMPARE(b.minute->cursorPosition(), int(shown.size()));
    });
}

void TestTimePicker::sameHourAgainDoesNotMoveOn()
{
    drive(QTime(9, 15), [](const Boxes &b) {
        QCOMPARE(b.hour->selectedText(), QStringLiteral("09"));
        // Retyping the digit already shown changes nothing, so focus stays on the hour.
        typeText(b.hour, QStringLiteral("9")); // gives 09 again: nothing changed
        QCOMPARE(b.hour->text(), QStringLiteral("09"));
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), b.hour);
    });
}

void TestTimePicker::backspaceInEmptyMinuteGoesBack()
{
    drive(QTime(12, 0), [](const Boxes &b) {
        b.minute->setFocus();
        b.minute->selectAll();
        QTest::keyClick(b.minute, Qt::Key_Backspace);
        typeText(b.minute, QStringLiteral("3"));
        QCOMPARE(b.minute->text(), QStringLiteral("3"));
        QTest::keyClick(b.minute, Qt::Key_Backspace); // deletes the 3, stays
        QCOMPARE(b.minute->text(), QString());
        QCOMPARE(QApplication::focusWidget(), b.minute);
        // Backspace in an empty minute box returns to the hour with the cursor at its end and
        // nothing selected, so typing there does not replace the hour.
        QTest::keyClick(b.minute, Qt::Key_Backspace); // empty: back to the hour
        QCOMPARE(QApplication::focusWidget(), b.hour);
        QCOMPARE(b.hour->text(), QStringLiteral("12"));
        QCOMPARE(b.hour->cursorPosition(), 2);
        QVERIFY(!b.hour->hasSelectedText());
    });
}

void TestTimePicker::leavingABoxPadsIt()
{
    drive(QTime(10, 30), [](const Boxes &b) {
        QTest::keyClick(b.hour, Qt::Key_Backspace);
        typeText(b.hour, QStringLiteral("1"));
        // Leaving a box with one digit pads it to two.
        b.minute->setFocus();
        QCOMPARE(b.hour->text(), QStringLiteral("01"));
        QTest::qWait(20);
        b.minute->selectAll();
        QTest::keyClick(b.minute, Qt::Key_Backspace);
        typeText(b.minute, QStringLiteral("5"));
        b.hour->setFocus();
        QCOMPARE(b.minute->text(), QStringLiteral("05"));
    });
}

void TestTimePicker::incompleteTimeShowsErrorUntilTyping()
{
    const auto result = drive(QTime(8, 45), [](const Boxes &b) {
        b.minute->setFocus();
        b.minute->selectAll();
        QTest::keyClick(b.minute, Qt::Key_Backspace);
        // Return with an empty minute keeps the dialog open and shows the error.
        QTest::keyClick(b.minute, Qt::Key_Return);
        QVERIFY(b.dialog->isVisible());
        QCOMPARE(errorText(b), QStringLiteral("ساعت و دقیقه را کامل وارد کنید"));
        typeText(b.minute, QStringLiteral("4"));
        // The first digit typed hides the error again.
        QCOMPARE(errorText(b), QString());
        typeText(b.minute, QStringLiteral("0"));
        // Enter on the keypad confirms as well as Return.
        QTest::keyClick(b.minute, Qt::Key_Enter);
    });
    QCOMPARE(result, std::optional<QTime>(QTime(8, 40)));
}

void TestTimePicker::confirmNowCancelAndEscape()
{
    // The clock is fixed, so the now button's result is known.
    FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(16, 7, 42)), true);
    auto clickNamed = [](const char *name) {
        return [name](const Boxes &b) { b.dialog->findChild<QAbstractButton *>(QString::fromLatin1(name))->click(); };
    };
    QCOMPARE(drive(QTime(8, 5), clickNamed("okButton")), std::optional<QTime>(QTime(8, 5)));
    // The now button takes the clock's hour and minute and drops the seconds.
    QCOMPARE(drive(QTime(8, 5), clickNamed("nowButton")), std::optional<QTime>(QTime(16, 7)));
    QCOMPARE(drive(QTime(8, 5), clickNamed("cancelButton")), std::nullopt);
    // Escape cancels like the cancel button and returns nullopt.
    QCOMPARE(drive(QTime(8, 5), [](const Boxes &b) { QTest::keyClick(b.hour, Qt::Key_Escape); }), std::nullopt);
}

QTEST_MAIN(TestTimePicker)
#include "test_time_picker.moc"
