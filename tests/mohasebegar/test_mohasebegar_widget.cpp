/*
 * Drives the fee calculator page through its widgets, found by object name. The tests type into
 * fields and click counters, ticks and tiles, then read result labels and the page's state. The
 * helpers below look up a result row's amount label, click a button anywhere or inside a named
 * row, and replace a field's text by typing. Checks cover a fresh page's zeros, live formatting of
 * the amount field, the coupled registration ticks, and rows that show only for some choices.
 * Pixel tests confirm that the right-to-left tiles and ticked boxes are drawn as expected, and the
 * last test repeats a state-test row through the page.
 */
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "core/ui/app_theme.h"
#include "mohasebegar/mohasebegar_widget.h"
#include "typing.h"

using namespace velunor;

class TestMohasebegarWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void freshPageShowsZeros();
    void percentChipsUseThePersianDecimalSeparator();
    void eitherRegistrationTickDimsBoth();
    void minusStopsAtZero();
    void amountFieldFormatsAsTyped();
    void longAmountGivesGroupedResults();
    void otherInquiriesKeepTheirTextWhileHidden();
    void percentRowOnlyForRealEstate();
    void tickedBoxesShowTheirTick();
    void docTypeTilesStartAtTheRight();
    void wholeCalculationThroughThePage();

private:
    // Each result row is a widget named result_<row> holding a label named amount. The lookup
    // assumes both exist.
    static QString amountOf(QWidget &page, const QString &row)
    {
        return page.findChild<QWidget *>(QStringLiteral("result_") + row)
            ->findChild<QLabel *>(QStringLiteral("amount"))
            ->text();
    }
    static void click(QWidget &page, const QString &name)
    {
        auto *b = page.findChild<QAbstractButton *>(name);
        QVERIFY2(b, qPrintable(name));
        b->click();
    }
    // Buttons such as tick, plus and minus share names across rows, so the row widget is found
    // first to reach the right one.
    static void clickIn(QWidget &page, const QString &row, const QString &button)
    {
        auto *b = page.findChild<QWidget *>(row)->findChild<QAbstractButton *>(button);
        QVERIFY2(b, qPrintable(row + QLatin1Char('/') + button));
        b->click();
    }
    // Selecting all first makes the typed text replace whatever the field holds, including its
    // starting 0.
    static void type(QWidget &page, const QString &field, const QString &text)
    {
        auto *edit = page.findChild<QLineEdit *>(field);
        edit->selectAll();
        test::typeText(edit, text);
    }
};

void TestMohasebegarWidget::initTestCase()
{
    // Right-to-left is set on the application before the theme and before any page is built, and
    // the tile test depends on it.
    qApp->setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(*qApp);
}

void TestMohasebegarWidget::freshPageShowsZeros()
{
    MohasebegarWidget page;
    page.show();
    // Every result row reads zero with the ریال suffix, while the total shows a bare zero and the
    // amount field starts at an ASCII 0.
    for (const char *row : {"registration", "registration2", "writing", "tax", "valueAdded", "electronic"})
        QCOMPARE(amountOf(page, QLatin1String(row)), QStringLiteral("۰ ریال"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("total"))->text(), QStringLiteral("۰"));
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("amount"))->text(), QStringLiteral("0"));
}

void TestMohasebegarWidget::percentChipsUseThePersianDecimalSeparator()
{
    MohasebegarWidget page;
    // The half chip uses the Persian decimal separator U+066B and percent sign U+066A, not an
    // ASCII point.
    QCOMPARE(page.findChild<QAbstractButton *>(QStringLiteral("percentHalf"))->text(), QStringLiteral("۰٫۵٪"));
    QCOMPARE(page.findChild<QAbstractButton *>(QStringLiteral("percentNine"))->text(), QStringLiteral("۹٪"));
}

void TestMohasebegarWidget::eitherRegistrationTickDimsBoth()
{
    MohasebegarWidget page;
    page.show();
    type(page, QStringLiteral("amount"), QStringLiteral("100000000"));
    // The page's defaults give the same 62670900 as the state test's 1405 real-estate row for this
    // amount.
    QCOMPARE(page.state().results.total, 62670900.0);

    // Unticking the second registration row unticks and dims the first as well, and the total
    // loses 2 × 45000.
    clickIn(page, QStringLiteral("result_registration2"), QStringLiteral("tick"));
    for (const char *row : {"result_registration", "result_registration2"}) {
        auto *w = page.findChild<QWidget *>(QLatin1String(row));
        QVERIFY(w->property("dimmed").toBool());
        QVERIFY(!w->findChild<QCheckBox *>(QStringLiteral("tick"))->isChecked());
    }
    QCOMPARE(page.state().results.total, 62670900.0 - 2 * 45000);
    // Only the two registration rows dim.
    QVERIFY(!page.findChild<QWidget *>(QStringLiteral("result_writing"))->property("dimmed").toBool());

    // Ticking either row again brings both back.
    clickIn(page, QStringLiteral("result_registration"), QStringLiteral("tick"));
    QVERIFY(!page.findChild<QWidget *>(QStringLiteral("result_registration2"))->property("dimmed").toBool());
    QCOMPARE(page.state().results.total, 62670900.0);
}

void TestMohasebegarWidget::minusStopsAtZero()
{
    MohasebegarWidget page;
    page.show();
    auto *row = page.findChild<QWidget *>(QStringLiteral("counter_persons"));
    // Minus at zero leaves the count at 0, and a zero count hides the charge label.
    clickIn(page, QStringLiteral("counter_persons"), QStringLiteral("minus"));
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("count"))->text(), QStringLiteral("۰"));
    QVERIFY(row->findChild<QLabel *>(QStringLiteral("charge"))->isHidden());
    QCOMPARE(page.state().extraPersons, 0);

    clickIn(page, QStringLiteral("counter_persons"), QStringLiteral("plus"));
    clickIn(page, QStringLiteral("counter_persons"), QStringLiteral("plus"));
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("count"))->text(), QStringLiteral("۲"));
    QVERIFY(!row->findChild<QLabel *>(QStringLiteral("charge"))->isHidden());
    // Each extra person costs 200000. With no amount there is no VAT or electronic fee, so the
    // total equals the charge.
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("charge"))->text(), QStringLiteral("۴۰۰،۰۰۰ ریال"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("total"))->text(), QStringLiteral("۴۰۰،۰۰۰"));
}

void TestMohasebegarWidget::amountFieldFormatsAsTyped()
{
    MohasebegarWidget page;
    page.show();
    auto *field = page.findChild<QLineEdit *>(QStringLiteral("amount"));
    // Persian digits with leading zeros become 12,345, and the caret stays at the end after
    // regrouping.
    type(page, QStringLiteral("amount"), QStringLiteral("۰۰۱۲۳۴۵"));
    QCOMPARE(field->text(), QStringLiteral("12,345"));
    QCOMPARE(field->cursorPosition(), int(field->text().size()));
    type(page, QStringLiteral("amount"), QStringLiteral("000"));
    QCOMPARE(field->text(), QStringLiteral("0"));
    field->selectAll();
    // An emptied field stays empty rather than showing 0, and it counts as zero.
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QString());
    QCOMPARE(page.state().results.total, 0.0);
    type(page, QStringLiteral("amount"), QStringLiteral("1a-2.3"));
    QCOMPARE(field->text(), QStringLiteral("123"));
}

void TestMohasebegarWidget::longAmountGivesGroupedResults()
{
    MohasebegarWidget page;
    page.show();
    // The field groups all 25 digits with ASCII commas.
    type(page, QStringLiteral("amount"), QStringLiteral("1234567890123456789012345"));
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("amount"))->text(),
             QStringLiteral("1,234,567,890,123,456,789,012,345"));
    const QString total = page.findChild<QLabel *>(QStringLiteral("total"))->text();
    // The total prints in full as more than 25 characters of Persian digits and Arabic commas,
    // with no exponent.
    QVERIFY(total.size() > 25);
    for (const QChar c : total)
        QVERIFY2(c == QChar(0x060C) || (c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9), qPrintable(total));
}

void TestMohasebegarWidget::otherInquiriesKeepTheirTextWhileHidden()
{
    MohasebegarWidget page;
    page.show();
    auto *field = page.findChild<QLineEdit *>(QStringLiteral("otherInquiries"));
    // The other-inquiries field stays hidden until its tick is set.
    QVERIFY(!field->isVisible());
    clickIn(page, QStringLiteral("check_other"), QStringLiteral("tick"));
    QVERIFY(field->isVisible());
    type(page, QStringLiteral("otherInquiries"), QStringLiteral("1000"));
    // The total is 1000 alone, since with no amount nothing else is charged.
    QCOMPARE(page.state().results.total, 1000.0);

    clickIn(page, QStringLiteral("check_other"), QStringLiteral("tick"));
    // Unticking hides the field and drops its charge but keeps its formatted text, so ticking
    // again restores 1000 without retyping.
    QVERIFY(!field->isVisible());
    QCOMPARE(field->text(), QStringLiteral("1,000"));
    QCOMPARE(page.state().results.otherInquiries, 0.0);

    clickIn(page, QStringLiteral("check_other"), QStringLiteral("tick"));
    QCOMPARE(page.state().results.otherInquiries, 1000.0);
}

void TestMohasebegarWidget::percentRowOnlyForRealEstate()
{
    MohasebegarWidget page;
    page.show();
    auto *row = page.findChild<QWidget *>(QStringLiteral("percentRow"));
    // The percent row shows for document type 0, the page's default.
    QVERIFY(row->isVisible());
    click(page, QStringLiteral("percentHalf"));
    click(page, QStringLiteral("docType2"));
    QVERIFY(!row->isVisible());
    click(page, QStringLiteral("docType0"));
    QVERIFY(row->isVisible());
    // The half-percent choice survives the row being hidden and shown again.
    QVERIFY(page.findChild<QPushButton *>(QStringLiteral("percentHalf"))->isChecked());
    QVERIFY(page.state().halfPercent);
}

// A ticked box is drawn filled with its tick in white over the fill; a sheet rule
// that fills the indicator would leave the box without its tick.
void TestMohasebegarWidget::tickedBoxesShowTheirTick()
{
    MohasebegarWidget page;
    page.resize(1000, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (const char *row : {"check_asset", "check_other", "result_registration"}) {
        auto *box = page.findChild<QWidget *>(QLatin1String(row))->findChild<QCheckBox *>(QStringLiteral("tick"));
        if (!box->isChecked())
            box->click();
        QVERIFY2(box->isChecked(), row);
        QStyleOptionButton option;
        option.initFrom(box);
        // SE_CheckBoxIndicator gives the box's rectangle inside the check box widget under the
        // current style.
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        // The middle of the box: inside its fill, clear of its rounded corners.
        const int inset = indicator.width() / 4;
        const QImage image = box->grab(indicator.adjusted(inset, inset, -inset, -inset)).toImage();
        // Near-white pixels are counted as the tick and strongly saturated ones as the fill; other
        // pixels count as neither.
        int white = 0;
        int filled = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 235 && c.green() > 235 && c.blue() > 235)
                    ++white;
                else if (c.saturation() > 120)
                    ++filled;
            }
        }
        // More than half the sampled area must be fill and more than four pixels must be white. A
        // fill without its tick fails the second check.
        QVERIFY2(filled > image.width() * image.height() / 2, row);
        QVERIFY2(white > 4, row);
    }
}

// The page reads right to left: each document type's icon and label stand at the
// tile's right edge, the icon first.
void TestMohasebegarWidget::docTypeTilesStartAtTheRight()
{
    MohasebegarWidget page;
    page.resize(1000, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // This covers the four tiles, docType0 to docType3.
    for (int type = 0; type < 4; ++type) {
        auto *tile = page.findChild<QPushButton *>(QStringLiteral("docType%1").arg(type));
        // Each tile must be wider than 200 px so that the half-width check below is meaningful.
        QVERIFY(tile->width() > 200);
        // Inside the border: where the icon (accent) and the label (dark) are drawn.
        const int inset = 5;
        const QImage image = tile->grab(tile->rect().adjusted(inset, inset, -inset, -inset)).toImage();
        int left = image.width();
        int right = -1;
        int iconRight = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Light pixels, gray 200 or more, are taken as the tile's ground and skipped.
                if (qGray(c.rgb()) >= 200)
                    continue;
                left = qMin(left, x);
                right = qMax(right, x);
                // Pixels with blue well above red are counted as the accent icon.
                if (c.blue() > c.red() + 80)
                    iconRight = qMax(iconRight, x);
            }
        }
        const QString where = QStringLiteral("tile %1: drawn from %2 to %3 of %4, icon to %5")
                                  .arg(type)
                                  .arg(left)
                                  .arg(right)
                                  .arg(image.width())
                                  .arg(iconRight);
        // All drawing must lie in the right half and reach within 40 px of the right edge. The
        // icon's rightmost pixel must also be the rightmost drawn pixel.
        QVERIFY2(left > image.width() / 2, qPrintable(where));
        QVERIFY2(right > image.width() - 40, qPrintable(where));
        QVERIFY2(iconRight == right, qPrintable(where)); // the icon leads, at the right edge
    }
}

void TestMohasebegarWidget::wholeCalculationThroughThePage()
{
    MohasebegarWidget page;
    page.resize(1000, 900);
    page.show();
    // These are the same inputs as the state test's 1403 mortgage-with-extras row, entered through
    // the page.
    click(page, QStringLiteral("tariff1403"));
    click(page, QStringLiteral("docType1"));
    type(page, QStringLiteral("amount"), QStringLiteral("150000000"));
    type(page, QStringLiteral("registrationBase"), QStringLiteral("400000000"));
    clickIn(page, QStringLiteral("counter_persons"), QStringLiteral("plus"));
    clickIn(page, QStringLiteral("counter_pages"), QStringLiteral("plus"));
    clickIn(page, QStringLiteral("counter_pages"), QStringLiteral("plus"));
    clickIn(page, QStringLiteral("check_asset"), QStringLiteral("tick"));
    clickIn(page, QStringLiteral("check_other"), QStringLiteral("tick"));
    type(page, QStringLiteral("otherInquiries"), QStringLiteral("250000"));

    // Each row shows its result with the ریال suffix, and the figures match that state row, total
    // 13837000.
    QCOMPARE(amountOf(page, QStringLiteral("registration")), QStringLiteral("۲،۰۰۰،۰۰۰ ریال"));
    QCOMPARE(amountOf(page, QStringLiteral("registration2")), QStringLiteral("۲،۰۰۰،۰۰۰ ریال"));
    QCOMPARE(amountOf(page, QStringLiteral("writing")), QStringLiteral("۶،۵۲۰،۰۰۰ ریال"));
    QCOMPARE(amountOf(page, QStringLiteral("tax")), QStringLiteral("۰ ریال"));
    QCOMPARE(amountOf(page, QStringLiteral("valueAdded")), QStringLiteral("۸۶۷،۰۰۰ ریال"));
    QCOMPARE(amountOf(page, QStringLiteral("electronic")), QStringLiteral("۳۰۰،۰۰۰ ریال"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("total"))->text(), QStringLiteral("۱۳،۸۳۷،۰۰۰"));

    // Under a real display, a picture of the page for a person to look at.
    const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR");
    if (!shots.isEmpty()) {
        // The grab waits until FadeMs, plus 200 ms of margin, has passed.
        QTest::qWait(MohasebegarWidget::FadeMs + 200);
        QVERIFY(page.grab().save(QDir(shots).filePath(QStringLiteral("mohasebegar.png"))));
    }
}

// QTEST_MAIN builds a QApplication for the page under test.
QTEST_MAIN(TestMohasebegarWidget)
#include "test_mohasebegar_widget.moc"
