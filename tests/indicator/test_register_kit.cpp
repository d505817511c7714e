/*
 * Checks the letter-register helpers. These are the text filters that fold digits, drop characters
 * and cut input to a length, and the formatter that keeps or moves the selection when a filter
 * changes the text. They also include the status and kind colours with their chips and badges, and
 * the single app-wide toast. Filters travel as plain function pointers in data columns, so one
 * test body serves every filter. The toast tests show that a new toast replaces the old one at
 * once and sits 36 pixels above its window's bottom. They also show that it moves into an open
 * overlay dialog and back out to the window when the dialog closes.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "core/ui/app_theme.h"
#include "core/ui/modal_overlay_host.h"
#include "indicator/app_toast.h"
#include "indicator/letter_badges.h"
#include "indicator/letter_input_filters.h"

using namespace velunor;

using FilterFn = QString (*)(const QString &);
// Registering the function-pointer type lets QTest::addColumn and QFETCH carry a filter as row
// data.
Q_DECLARE_METATYPE(FilterFn)

class TestRegisterKit : public QObject {
    Q_OBJECT
private slots:
    // The theme is installed once for the whole run, before any widget below is built.
    void initTestCase() { AppTheme::install(*qApp); }
    void filters_data();
    void filters();
    void formatterCaret_data();
    void formatterCaret();
    void pastedTextIsCleanedInTheField();
    void colours_data();
    void colours();
    void badgeTextsAndTints();
    void toastReplacesAndTimesOut();
    void toastWithoutWindowDoesNothing();
    void toastShowsAboveAnOpenDialog();
};

void TestRegisterKit::filters_data()
{
    QTest::addColumn<FilterFn>("filter");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // seq folds Persian and Arabic-Indic digits to ASCII and drops the letters. Of the eleven
    // digits here it keeps only the first nine.
    QTest::newRow("seq mixed digits, cut at 9")
        << FilterFn(&LetterFilters::seq) << QStringLiteral("۱۲۳٤٥abc678901") << QStringLiteral("123456789");
    QTest::newRow("incoming keeps digits and slash")
        << FilterFn(&LetterFilters::incoming) << QStringLiteral("۱۲/ab-3") << QStringLiteral("12/3");
    QTest::newRow("incoming cut at 40") << FilterFn(&LetterFilters::incoming) << QString(45, u'1') << QString(40, u'1');
    // search maps the Arabic kaf and yeh to their Persian forms, so either spelling gives the same
    // text. Unlike seq it keeps letters and spaces.
    QTest::newRow("search unifies kaf and yeh")
        << FilterFn(&LetterFilters::search) << QStringLiteral("ك ي") << QStringLiteral("ک ی");
    QTest::newRow("search folds digits, drops a new line")
        << FilterFn(&LetterFilters::search) << QStringLiteral("نامه\n۱۲٣") << QStringLiteral("نامه123");
    QTest::newRow("search cut at 100") << FilterFn(&LetterFilters::search) << QString(150, u'a') << QString(100, u'a');
    // party removes control characters (new line, tab, DEL) but, unlike seq and search, leaves
    // Persian digits as they are.
    QTest::newRow("party drops controls")
        << FilterFn(&LetterFilters::party) << QStringLiteral("x\ny\t\x7fz") << QStringLiteral("xyz");
    QTest::newRow("party keeps digits as typed")
        << FilterFn(&LetterFilters::party) << QStringLiteral("۱۲") << QStringLiteral("۱۲");
    QTest::newRow("party cut at 200") << FilterFn(&LetterFilters::party) << QString(210, u'ب') << QString(200, u'ب');
    // officeNumber goes the other way: ASCII digits become Persian ones, cut to four.
    QTest::newRow("office number cut at 4")
        << FilterFn(&LetterFilters::officeNumber) << QStringLiteral("12345") << QStringLiteral("۱۲۳۴");
}

// Each row runs its own filter on the input, and the whole output must match, length included.
void TestRegisterKit::filters()
{
    QFETCH(FilterFn, filter);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(filter(input), expected);
}

void TestRegisterKit::formatterCaret_data()
{
    // Every row starts from an empty previous value, so only the new text and its selection decide
    // the outcome.
    QTest::addColumn<FilterFn>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expStart");
    QTest::addColumn<int>("expEnd");
    // Unchanged: kept as it came.
    QTest::newRow("kept") << FilterFn(&LetterFilters::seq) << QStringLiteral("123") << 1 << 2 << QStringLiteral("123")
                          << 1 << 2;
    // Same length (digits made Latin): the selection stays.
    QTest::newRow("replaced") << FilterFn(&LetterFilters::seq) << QStringLiteral("1۲3") << 2 << 2
                              << QStringLiteral("123") << 2 << 2;
    // Shorter: the caret goes to the end.
    QTest::newRow("removed") << FilterFn(&LetterFilters::seq) << QStringLiteral("1a23") << 2 << 2
                             << QStringLiteral("123") << 3 << 3;
}

void TestRegisterKit::formatterCaret()
{
    QFETCH(FilterFn, filter);
    QFETCH(QString, typed);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, text);
    QFETCH(int, expStart);
    QFETCH(int, expEnd);
    // The formatter wraps one filter and applies it to an edit update. Given the previous and the
    // proposed value (text plus selection start and end), it returns the cleaned value with its
    // selection.
    const FilterFormatter formatter(filter);
    const EditValue out = formatter.formatEditUpdate(EditValue{}, EditValue{typed, selStart, selEnd});
    // Text and both selection ends are compared together. In the removed row, 1a23 with the caret
    // at 2 becomes 123 with the caret at 3.
    QCOMPARE(out, (EditValue{text, expStart, expEnd}));
}

void TestRegisterKit::pastedTextIsCleanedInTheField()
{
    QLineEdit edit;
    // installLetterFilter ties seq to the field, so text inserted in code is cleaned just as typed
    // text is.
    installLetterFilter(&edit, &LetterFilters::seq);
    edit.show();
    edit.setFocus();
    // Twelve Persian digits arrive at once, as a paste would. They are folded to ASCII, cut to
    // nine, and the caret ends after the last kept digit.
    edit.insert(QStringLiteral("۱۲۳۴۵۶۷۸۹۰۱۲"));
    QCOMPARE(edit.text(), QStringLiteral("123456789"));
    QCOMPARE(edit.cursorPosition(), 9);
}

void TestRegisterKit::colours_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<QString>("label");
    QTest::newRow("sent") << QStringLiteral("sent") << QRgb(0xFF1976D2) << QStringLiteral("ارسال شده");
    QTest::newRow("needs_reply") << QStringLiteral("needs_reply") << QRgb(0xFFEF6C00) << QStringLiteral("نیازمند پاسخ");
    QTest::newRow("final") << QStringLiteral("final") << QRgb(0xFF388E3C) << QStringLiteral("ثبت نهایی");
    QTest::newRow("archived") << QStringLiteral("archived") << QRgb(0xFF546E7A) << QStringLiteral("بایگانی شده");
    QTest::newRow("reviewing") << QStringLiteral("reviewing") << QRgb(0xFF8E24AA) << QStringLiteral("در حال بررسی");
    QTest::newRow("draft") << QStringLiteral("draft") << QRgb(0xFF616161) << QStringLiteral("پیش نویس");
    // An unknown status gets the same colour as draft and shows its own raw text as the label.
    QTest::newRow("unknown") << QStringLiteral("odd") << QRgb(0xFF616161) << QStringLiteral("odd");
}

void TestRegisterKit::colours()
{
    QFETCH(QString, status);
    QFETCH(QRgb, colour);
    QFETCH(QString, label);
    // The free function and the chip must agree on the colour for every status row.
    QCOMPARE(letterStatusColor(status).rgba(), colour);
    StatusChip chip(status);
    QCOMPARE(chip.text(), label);
    QCOMPARE(chip.color().rgba(), colour);
}

void TestRegisterKit::badgeTextsAndTints()
{
    QCOMPARE(letterKindColor(QStringLiteral("out")).rgba(), QRgb(0xFF3949AB));
    QCOMPARE(letterKindColor(QStringLiteral("in")).rgba(), QRgb(0xFF00796B));
    // Any kind other than out, here x, gets the same colour as in.
    QCOMPARE(letterKindColor(QStringLiteral("x")).rgba(), QRgb(0xFF00796B));
    KindBadge out(QStringLiteral("out"));
    KindBadge other(QStringLiteral("zzz"));
    QCOMPARE(out.text(), QStringLiteral("صادره"));
    // An unknown kind also reads as the in label, matching its colour.
    QCOMPARE(other.text(), QStringLiteral("وارده"));

    // The tint shows in the painted badge: a pale ground of the kind colour.
    out.resize(out.sizeHint());
    QImage image(out.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    out.render(&image);
    // The image is filled white before rendering, so any other colour at this point near the left
    // edge, at half height, was painted by the badge.
    const QColor ground = image.pixelColor(3, out.height() / 2);
    QVERIFY(ground != QColor(Qt::white));
    // Red above 200 with blue higher still means a light colour leaning to blue rather than plain
    // white.
    QVERIFY(ground.red() > 200 && ground.blue() > ground.red());
}

void TestRegisterKit::toastReplacesAndTimesOut()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The text carries ASCII digits, and the label shows them as Persian digits.
    showAppToast(&window, QStringLiteral("نامه 12 ثبت شد"), QColor::fromRgba(ToastColor::Success), 1);
    QPointer<QWidget> first = currentAppToast();
    QVERIFY(first);
    QCOMPARE(static_cast<QLabel *>(first.data())->text(), QStringLiteral("نامه ۱۲ ثبت شد"));
    // Mouse events pass through the toast to the window beneath it.
    QVERIFY(first->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The bottom edge sits 36 px above the window's bottom, at y = 564 in this 800×600 window, and
    // the toast is centred on x = 400 within one pixel.
    QCOMPARE(first->geometry().bottom() + 1, 600 - 36);
    QVERIFY(qAbs(first->geometry().center().x() - 400) <= 1);

    // A second call while the first toast is showing replaces it.
    showAppToast(&window, QStringLiteral("دوم"), QColor::fromRgba(ToastColor::Error));
    QPointer<QWidget> second = currentAppToast();
    QVERIFY(!first); // gone at once
    QVERIFY(second);
    // The toast owns a QTimer named toastTimer whose timeout removes it. Called without the last
    // argument, it runs for 3000 ms.
    auto *timer = second->findChild<QTimer *>(QStringLiteral("toastTimer"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 3000);

    // Let its time run out at once.
    timer->start(0);
    // QTRY_VERIFY spins the event loop until the toast is deleted, which the QPointer sees as
    // null. After that no current toast is recorded.
    QTRY_VERIFY(!second);
    QCOMPARE(currentAppToast(), nullptr);
}

void TestRegisterKit::toastShowsAboveAnOpenDialog()
{
    QWidget window;
    window.resize(1000, 700);
    auto *page = new QWidget(&window);
    page->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The overlay dialog is built on the page inside the window. Its panel holds a 600×500 label
    // as content.
    auto *dialog = new ModalOverlayHost(page, 16);
    auto *content = new QLabel(QStringLiteral("نامه"), dialog->panel());
    content->setFixedSize(600, 500);
    dialog->open();

    showAppToast(page, QStringLiteral("برای چاپ نامه صادره ابتدا «تنظیمات سربرگ» را کامل کنید"),
                 QColor::fromRgba(ToastColor::Warning));
    QPointer<QWidget> toast = currentAppToast();
    // With a dialog open, the toast is shown in the dialog's window instead of the page's, so it
    // is drawn over the dialog.
    QCOMPARE(toast->window(), dialog);
    QVERIFY(toast->isVisible());
    // The same 36 px rule applies, measured from the dialog's bottom.
    QCOMPARE(toast->geometry().bottom() + 1, dialog->height() - 36);
    // Its colour is what the dialog's picture shows there.
    const QImage shot = dialog->grab().toImage();
    // A point inside the toast near its top edge must show the toast's own colour in the dialog's
    // rendering.
    const QPoint inside(toast->geometry().center().x(), toast->geometry().top() + 4);
    QCOMPARE(shot.pixelColor(inside), QColor::fromRgba(ToastColor::Warning));

    // The dialog closes before the toast's time is up: the toast goes on in the window.
    dialog->reject();
    // Closing the dialog neither removes nor replaces the toast: the current toast is still the
    // same object.
    QCOMPARE(currentAppToast(), toast.data());
    QCOMPARE(toast->window(), &window);
    QVERIFY(toast->isVisible());
    // Back in the 1000×700 window, the toast's bottom sits 36 px above that window's bottom, at y
    // = 664.
    QCOMPARE(toast->geometry().bottom() + 1, 700 - 36);
    delete dialog;
}

void TestRegisterKit::toastWithoutWindowDoesNothing()
{
    // A null parent gives no toast and no current toast is recorded.
    showAppToast(nullptr, QStringLiteral("x"), Qt::red);
    QCOMPARE(currentAppToast(), nullptr);
}

// QTEST_MAIN builds a QApplication, which these widget tests need.
QTEST_MAIN(TestRegisterKit)
#include "test_register_kit.moc"
