/*
 * Exercises TaxInquirySheet without widgets: the field keys, how a field's text reads as a number,
 * digit filtering, per-block sums and totals, clearing, the focus order between fields and the
 * naming of screenshot files. Each test builds its own sheet, sets field texts by key with setText
 * and reads results through the underscore-prefixed helpers, so no state carries from one test to
 * the next.
 */
#include <QTemporaryDir>
#include <QTest>

#include "taxInquiry/tax_inquiry_sheet.h"

using namespace velunor;

class TestTaxInquirySheet : public QObject {
    Q_OBJECT
private slots:
    void keys();
    void value_data();
    void value();
    void keepDigits_data();
    void keepDigits();
    void totals();
    void carriedValueAlone();
    void sumsNeverWrap();
    void clearAll();
    void focusOrder_data();
    void focusOrder();
    void screenshotFolder();
    void screenshotFileName();
};

void TestTaxInquirySheet::keys()
{
    const QStringList keys = TaxInquirySheet::keys();
    // 138 is three blocks (apt, storage, parking) of 45 numbered fields plus one carried-over
    // "_before" field each, 3 × 46; the set having the same size shows no key repeats.
    QCOMPARE(keys.size(), 138);
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 138);
    // Keys interleave the blocks by number (apt_1, storage_1, parking_1, then apt_2), and the
    // carried fields come after all numbered ones.
    QCOMPARE(keys.mid(0, 4),
             (QStringList{QStringLiteral("apt_1"), QStringLiteral("storage_1"), QStringLiteral("parking_1"),
                          QStringLiteral("apt_2")}));
    QCOMPARE(keys.last(), QStringLiteral("parking_before"));
    QVERIFY(keys.contains(QStringLiteral("storage_45")));
}

void TestTaxInquirySheet::value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("latin") << QStringLiteral("125") << qint64(125);
    QTest::newRow("persian") << QStringLiteral("۱۲۵") << qint64(125);
    QTest::newRow("leading zeros") << QStringLiteral("007") << qint64(7);
    QTest::newRow("int64 max") << QStringLiteral("9223372036854775807") << std::numeric_limits<qint64>::max();
    // Text beyond the qint64 range, such as twenty nines, reads as 0 rather than a clipped value,
    // and so do Arabic-Indic digits; only Latin and Persian digits count.
    QTest::newRow("twenty nines") << QString(20, QLatin1Char('9')) << qint64(0);
    QTest::newRow("arabic-indic stays") << QStringLiteral("١٢") << qint64(0);
}

void TestTaxInquirySheet::value()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    TaxInquirySheet sheet;
    sheet.setText(QStringLiteral("apt_3"), text);
    QCOMPARE(sheet._getValue(QStringLiteral("apt_3")), value);
    // A key that is not on the sheet also reads as 0 instead of failing.
    QCOMPARE(sheet._getValue(QStringLiteral("nowhere_1")), qint64(0));
}

void TestTaxInquirySheet::keepDigits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // keepDigits drops every non-digit, so a grouped paste loses its commas and "-12.5ab" keeps
    // only 1, 2 and 5; Arabic-Indic digits are dropped like letters while Persian digits stay as
    // typed.
    QTest::newRow("grouped paste") << QStringLiteral("1,250") << QStringLiteral("1250");
    QTest::newRow("signs and letters") << QStringLiteral("-12.5ab") << QStringLiteral("125");
    QTest::newRow("persian kept") << QStringLiteral("۱۲۵") << QStringLiteral("۱۲۵");
    QTest::newRow("arabic-indic dropped") << QStringLiteral("١٢") << QString();
}

void TestTaxInquirySheet::keepDigits()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(TaxInquirySheet::keepDigits(typed), kept);
}

void TestTaxInquirySheet::totals()
{
    TaxInquirySheet sheet;
    sheet.setText(QStringLiteral("apt_3"), QStringLiteral("100"));
    sheet.setText(QStringLiteral("apt_before"), QStringLiteral("20"));
    sheet.setText(QStringLiteral("storage_45"), QStringLiteral("۵"));
    sheet.setText(QStringLiteral("parking_16"), QStringLiteral("7"));
    // sum holds a block's fields 1 to 45 and total adds its carried field: apt gives sum 100 and
    // total 100 + 20 = 120, storage 5, parking 7, and grandTotal 120 + 5 + 7 = 132; display
    // renders with Persian digits.
    const auto t = sheet._calculateTotals();
    QCOMPARE(TaxInquirySheet::display(t.sum[0]), QStringLiteral("۱۰۰"));
    QCOMPARE(TaxInquirySheet::display(t.total[0]), QStringLiteral("۱۲۰"));
    QCOMPARE(TaxInquirySheet::display(t.total[1]), QStringLiteral("۵"));
    QCOMPARE(TaxInquirySheet::display(t.total[2]), QStringLiteral("۷"));
    QCOMPARE(TaxInquirySheet::display(t.grandTotal), QStringLiteral("۱۳۲"));
}

void TestTaxInquirySheet::carriedValueAlone()
{
    TaxInquirySheet sheet;
    sheet.setText(QStringLiteral("storage_before"), QStringLiteral("45"));
    const auto t = sheet._calculateTotals();
    // A carried value alone leaves the block's sum at zero but still reaches its total and the
    // grand total.
    QCOMPARE(TaxInquirySheet::display(t.sum[1]), QStringLiteral("۰"));
    QCOMPARE(TaxInquirySheet::display(t.total[1]), QStringLiteral("۴۵"));
    QCOMPARE(TaxInquirySheet::display(t.grandTotal), QStringLiteral("۴۵"));
}

void TestTaxInquirySheet::sumsNeverWrap()
{
    TaxInquirySheet sheet;
    const QString max = QStringLiteral("9223372036854775807");
    sheet.setText(QStringLiteral("apt_1"), max);
    sheet.setText(QStringLiteral("apt_2"), max);
    auto t = sheet._calculateTotals();
    // Two fields at qint64 max sum to 18446744073709551614, past 2^63 − 1, so the sums must carry
    // beyond 64 bits instead of wrapping negative.
    QCOMPARE(TaxInquirySheet::display(t.sum[0]), QStringLiteral("۱۸۴۴۶۷۴۴۰۷۳۷۰۹۵۵۱۶۱۴"));

    // Every field at the largest value: 138 × (2^63 − 1).
    for (const QString &key : TaxInquirySheet::keys())
        sheet.setText(key, max);
    t = sheet._calculateTotals();
    // The product is 1272825341085959061366, again far past the qint64 range.
    QCOMPARE(TaxInquirySheet::display(t.grandTotal), QStringLiteral("۱۲۷۲۸۲۵۳۴۱۰۸۵۹۵۹۰۶۱۳۶۶"));
}

void TestTaxInquirySheet::clearAll()
{
    TaxInquirySheet sheet;
    for (const QString &key : TaxInquirySheet::keys())
        sheet.setText(key, QStringLiteral("3"));
    // After _clearAll every field text is empty and the totals recompute to zero, so no earlier
    // sum survives.
    sheet._clearAll();
    for (const QString &key : TaxInquirySheet::keys())
        QVERIFY(sheet.text(key).isEmpty());
    QCOMPARE(TaxInquirySheet::display(sheet._calculateTotals().grandTotal), QStringLiteral("۰"));
}

void TestTaxInquirySheet::focusOrder_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<int>("number"); // 0: the carried-over field
    QTest::addColumn<QString>("next");
    // Fields run down a block by number: 15 and 30 lead to 16 and 31, 45 leads to the block's
    // carried field, and each carried field leads to the next block's first field, with parking
    // wrapping round to apt_1.
    QTest::newRow("down a column") << QStringLiteral("apt") << 1 << QStringLiteral("apt_2");
    QTest::newRow("15 to the next column") << QStringLiteral("storage") << 15 << QStringLiteral("storage_16");
    QTest::newRow("30 to 31") << QStringLiteral("apt") << 30 << QStringLiteral("apt_31");
    QTest::newRow("45 to carried") << QStringLiteral("parking") << 45 << QStringLiteral("parking_before");
    QTest::newRow("apartments carried") << QStringLiteral("apt") << 0 << QStringLiteral("storage_1");
    QTest::newRow("storerooms carried") << QStringLiteral("storage") << 0 << QStringLiteral("parking_1");
    QTest::newRow("parking carried goes round") << QStringLiteral("parking") << 0 << QStringLiteral("apt_1");
}

void TestTaxInquirySheet::focusOrder()
{
    QFETCH(QString, block);
    QFETCH(int, number);
    QFETCH(QString, next);
    // Number 0 selects _focusNextBlock, the move out of a carried field; any other number goes
    // through _focusNext.
    QCOMPARE(number == 0 ? TaxInquirySheet::_focusNextBlock(block) : TaxInquirySheet::_focusNext(block, number), next);
}

void TestTaxInquirySheet::screenshotFolder()
{
    QTemporaryDir users;
    QVERIFY(users.isValid());
    QDir root(users.path());
    const QString desktop = root.filePath(QStringLiteral("sara/Desktop"));
    const QString oneDrive = root.filePath(QStringLiteral("sara/OneDrive/Desktop"));
    // The plain Desktop path is returned even before it exists; once OneDrive/Desktop exists it
    // wins over Desktop.
    QCOMPARE(TaxInquirySheet::screenshotFolder(users.path(), QStringLiteral("sara")), desktop);
    QVERIFY(root.mkpath(QStringLiteral("sara/Desktop")));
    QCOMPARE(TaxInquirySheet::screenshotFolder(users.path(), QStringLiteral("sara")), desktop);
    QVERIFY(root.mkpath(QStringLiteral("sara/OneDrive/Desktop")));
    QCOMPARE(TaxInquirySheet::screenshotFolder(users.path(), QStringLiteral("sara")), oneDrive);
}

void TestTaxInquirySheet::screenshotFileName()
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    // The name carries milliseconds in three digits, so two shots one millisecond apart get
    // different files.
    QCOMPARE(TaxInquirySheet::screenshotFileName(at), QStringLiteral("tax_inquiry_2026-03-04 05-06-07-089.png"));
    QVERIFY(TaxInquirySheet::screenshotFileName(at) != TaxInquirySheet::screenshotFileName(at.addMSecs(1)));
}

QTEST_GUILESS_MAIN(TestTaxInquirySheet)
#include "test_tax_inquiry_sheet.moc"
