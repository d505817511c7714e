/*
 * Checks the fee calculator state. This covers the writing fee per document type under each of the
 * two tariff tables and the full _calculate pass that fills results from text fields, counters and
 * ticks. It also covers the helpers that parse field text and format amounts. Tests set public
 * fields on a MohasebegarState, call _calculate and read results; the two writing-fee functions
 * can also be called alone once documentType is set. Amounts enter as text with commas or Persian
 * digits and come out as Persian digits grouped with the Arabic comma.
 */
#include <QTest>

#include "mohasebegar/mohasebegar_state.h"

using namespace velunor;
using Formatter = mohasebegar::PersianNumberFormatter;

class TestMohasebegarState : public QObject {
    Q_OBJECT
private slots:
    void writingFee_data();
    void writingFee();
    void bracketBoundsGiveTheirBase_data();
    void bracketBoundsGiveTheirBase();
    void wholeCalculation_data();
    void wholeCalculation();
    void registrationPercent_data();
    void registrationPercent();
    void otherInquiriesCountOnlyWhileTicked();
    void formatNumber_data();
    void formatNumber();
    void parseField_data();
    void parseField();
    void formatter_data();
    void formatter();
    void longAmountStaysFinite();
};

void TestMohasebegarState::writingFee_data()
{
    // Rows trace the bracket rates. In 1403, type 0 is flat at 3500000 up to 2000000, then adds
    // 0.88 per rial, so one rial above gives 3500000.88. In 1405, type 0 rises 1.188 per rial up
    // to 10000000, hence 14229000 − 1.188 for one rial less.
    QTest::addColumn<bool>("y1405");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("fee");

    QTest::newRow("1403 t0 below first bound") << false << 0 << 1999999.0 << 3500000.0;
    QTest::newRow("1403 t0 first bound") << false << 0 << 2000000.0 << 3500000.0;
    QTest::newRow("1403 t0 one above") << false << 0 << 2000001.0 << 3500000.88;
    QTest::newRow("1405 t0 flat") << true << 0 << 1500000.0 << 4725000.0;
    QTest::newRow("1405 t0 below 10M") << true << 0 << 9999999.0 << 14228998.812;
    QTest::newRow("1405 t0 10M") << true << 0 << 10000000.0 << 14229000.0;
    QTest::newRow("1405 t0 2G") << true << 0 << 2000000000.0 << 118044000.0;
    QTest::newRow("1405 t1 flat up to 10M") << true << 1 << 9999999.0 << 2875000.0;
    // Type 1 in 1405 is flat at 2875000 through 10000000, then adds 0.0429 per rial. So 5000 above
    // adds 214.5, and 2345678 above adds 100629.5862.
    QTest::newRow("1405 t1 just above 10M") << true << 1 << 10005000.0 << 2875214.5;
    QTest::newRow("1405 t1 12,345,678") << true << 1 << 12345678.0 << 2975629.5862;
    // Amounts past the last bound keep rising: 150G in 1405 adds 6000000 over the 100G base of
    // 140476000.
    QTest::newRow("1403 t1 100G") << false << 1 << 100000000000.0 << 109770000.0;
    QTest::newRow("1405 t1 150G") << true << 1 << 150000000000.0 << 146476000.0;
    // Type 2 in 1405 adds 0.0189 per rial up to 200000000 and 0.01206 after it. So 500000000 gives
    // 5573400 + 300000000 × 0.01206 = 9191400.
    QTest::newRow("1405 t2 below 200M") << true << 2 << 199999999.0 << 5573399.9811;
    QTest::newRow("1405 t2 per hundred thousand") << true << 2 << 500000000.0 << 9191400.0;
    QTest::newRow("1405 t3 per hundred thousand") << true << 3 << 2000000000.0 << 44669000.0;
    QTest::newRow("1405 t3 3G") << true << 3 << 3000000000.0 << 54699000.0;
    QTest::newRow("1403 t3 3G") << false << 3 << 3000000000.0 << 44250000.0;
    // A zero amount gives a zero fee, not the first bracket's flat base.
    QTest::newRow("zero") << true << 0 << 0.0 << 0.0;
}

void TestMohasebegarState::writingFee()
{
    QFETCH(bool, y1405);
    QFETCH(int, type);
    QFETCH(double, amount);
    QFETCH(double, fee);
    MohasebegarState s;
    s.documentType = type;
    // The fee depends on documentType, which must be set before the call. Each table has its own
    // function, called here without _calculate.
    const double got = y1405 ? s._calcHagholTahrir405(amount) : s._calcHagholTahrir403(amount);
    // The fee is compared within 1e-6 rather than exactly, because rates such as 1.188 have no
    // exact binary form.
    QVERIFY2(qAbs(got - fee) < 1e-6, qPrintable(QString::number(got, 'f', 6)));
}

// Each bracket's lower bound, with the base the tariff names for it in each year.
// The fee just below a bound must meet that base too: that checks every rate
// of the bracket before it.
void TestMohasebegarState::bracketBoundsGiveTheirBase_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("bound");
    QTest::addColumn<double>("base1403");
    QTest::addColumn<double>("base1405");
    struct Row {
        double bound, b1403, b1405;
    };
    // There is one list per document type, 0 to 3, indexed by type in the loop below. Each Row
    // pairs a lower bound with its base in each table.
    const QList<QList<Row>> tables = {
        {{2e6, 3500000, 4725000},
         {1e7, 10540000, 14229000},
         {5e7, 32940000, 44469000},
         {1e8, 41940000, 56619000},
         {2e8, 49940000, 67419000},
         {5e8, 64940000, 87669000},
         {1e9, 77440000, 104544000}},
        {{1e7, 2300000, 2875000},
         {1e8, 5270000, 6736000},
         {2e8, 7770000, 9986000},
         {5e8, 12270000, 15881000},
         {1e9, 17770000, 23086000},
         {3e9, 29770000, 38686000},
         {6e9, 38770000, 50116000},
         {1e10, 46770000, 60676000},
         {2e10, 61770000, 80476000},
         {1e11, 109770000, 140476000}},
        {{2e6, 800000, 1112000}, {1e7, 1440000, 1982400}, {2e8, 4100000, 5573400}, {1e9, 11300000, 15221400}},
        {{2e6, 1850000, 2627000},
         {1e7, 4250000, 5819000},
         {5e7, 12250000, 16299000},
         {1e8, 14750000, 19549000},
         {2e8, 17750000, 23239000},
         {5e8, 22250000, 28639000},
         {1e9, 27250000, 34639000},
         {3e9, 44250000, 54699000}},
    };
    for (int type = 0; type < tables.size(); ++type) {
        for (const Row &r : tables[type]) {
            QTest::addRow("type %d from %.0f", type, r.bound) << type << r.bound << r.b1403 << r.b1405;
        }
    }
}

void TestMohasebegarState::bracketBoundsGiveTheirBase()
{
    QFETCH(int, type);
    QFETCH(double, bound);
    QFETCH(double, base1403);
    QFETCH(double, base1405);
    MohasebegarState s;
    s.documentType = type;
    // At the bound itself, the fee equals the base exactly.
    QCOMPARE(s._calcHagholTahrir403(bound), base1403);
    QCOMPARE(s._calcHagholTahrir405(bound), base1405);
    // A thousandth of a rial below the bound, the fee must be within 0.01 of the base. That holds
    // only if the previous bracket's rate lands on this base and stays under 10 per rial.
    QVERIFY(qAbs(s._calcHagholTahrir403(bound - 0.001) - base1403) < 0.01);
    QVERIFY(qAbs(s._calcHagholTahrir405(bound - 0.001) - base1405) < 0.01);
}

void TestMohasebegarState::wholeCalculation_data()
{
    QTest::addColumn<bool>("y1405");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("persons");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("asset");
    QTest::addColumn<QString>("other"); // empty: not ticked
    QTest::addColumn<bool>("writingOn");
    QTest::addColumn<QList<double>>("expected"); // registration, writing, tax, VAT, e-fee, total
    QTest::addColumn<QString>("shownTotal");

    using L = QList<double>;
    // With base 0, registration is 9% of half a percent of the amount: 100000000 × 0.00045 =
    // 45000. Writing is the type-0 base at 100000000, and VAT is 10% of writing. The total counts
    // registration twice: 2 × 45000 + 56619000 + 5661900 + 300000 = 62670900.
    QTest::newRow("1405 real estate 9%") << true << 0 << QStringLiteral("100,000,000") << QStringLiteral("0") << 0 << 0
                                         << false << QString() << true
                                         << L{45000, 56619000, 0, 5661900, 300000, 62670900}
                                         << QStringLiteral("۶۲،۶۷۰،۹۰۰");
    // Type 2 also carries a tax of 1% of the amount, 123456.5 rounded to 123457, and registration
    // rounds 61728.25 up to 61729. The total keeps its fraction, while the shown text drops it.
    QTest::newRow("1403 movable") << false << 2 << QStringLiteral("12,345,650") << QString() << 0 << 0 << false
                                  << QString() << true << L{61729, 1472839.1, 123457, 147283.91, 300000, 2167038.01}
                                  << QStringLiteral("۲،۱۶۷،۰۳۸");
    // The base, not the amount, sets registration: 0.5% of 400000000. VAT is 10% of 8670000, the
    // sum of writing 6520000, one person 200000, two pages 200000, the asset inquiry 1500000 and
    // other 250000. Those extras, twice the registration, the VAT and the 300000 electronic fee
    // make 13837000.
    QTest::newRow("1403 mortgage with extras")
        << false << 1 << QStringLiteral("150,000,000") << QStringLiteral("400,000,000") << 1 << 2 << true
        << QStringLiteral("250,000") << true << L{2000000, 6520000, 0, 867000, 300000, 13837000}
        << QStringLiteral("۱۳،۸۳۷،۰۰۰");
    QTest::newRow("1405 mortgage ignores the percent")
        << true << 1 << QStringLiteral("10,000,000") << QString() << 0 << 0 << false << QString() << true
        << L{50000, 2875000, 0, 287500, 300000, 3562500} << QStringLiteral("۳،۵۶۲،۵۰۰");
    // With the writing fee off, VAT still falls on the person charge: 10% of 200000.
    QTest::newRow("writing off, one person")
        << true << 0 << QStringLiteral("100,000,000") << QString() << 1 << 0 << false << QString() << false
        << L{45000, 0, 0, 20000, 300000, 610000} << QStringLiteral("۶۱۰،۰۰۰");
    // With no amount and no base there is no VAT and no electronic fee, so the asset inquiry
    // 1500000 and other 1000 make the whole total.
    QTest::newRow("no amount: inquiries only")
        << false << 0 << QStringLiteral("0") << QStringLiteral("0") << 0 << 0 << true << QStringLiteral("1,000") << true
        << L{0, 0, 0, 0, 0, 1501000} << QStringLiteral("۱،۵۰۱،۰۰۰");
    // A base alone gives registration (0.5% of 1000000) and the 300000 electronic fee, but no
    // writing fee or VAT.
    QTest::newRow("base only") << true << 1 << QString() << QStringLiteral("1,000,000") << 0 << 0 << false << QString()
                               << true << L{5000, 0, 0, 0, 300000, 310000} << QStringLiteral("۳۱۰،۰۰۰");
    // Two persons and three pages with nothing else come to 2 × 200000 + 3 × 100000, with no VAT.
    QTest::newRow("counters without amount") << true << 0 << QString() << QString() << 2 << 3 << false << QString()
                                             << true << L{0, 0, 0, 0, 0, 700000} << QStringLiteral("۷۰۰،۰۰۰");
}

void TestMohasebegarState::wholeCalculation()
{
    QFETCH(bool, y1405);
    QFETCH(int, type);
    QFETCH(QString, amount);
    QFETCH(QString, base);
    QFETCH(int, persons);
    QFETCH(int, pages);
    QFETCH(bool, asset);
    QFETCH(QString, other);
    QFETCH(bool, writingOn);
    QFETCH(QList<double>, expected);
    QFETCH(QString, shownTotal);

    MohasebegarState s;
    s.tariff1405 = y1405;
    s.documentType = type;
    s.amountText = amount;
    s.registrationBaseText = base;
    s.extraPersons = persons;
    s.extraPages = pages;
    s.assetInquiry = asset;
    // The other-inquiries tick is derived from the text column, where an empty string means
    // unticked.
    s.otherInquiries = !other.isEmpty();
    s.otherInquiriesText = other;
    s.includeWritingFee = writingOn;
    s._calculate();

    const auto &r = s.results;
    const QList<double> got{r.registrationFee, r.writingFee, r.tax, r.valueAddedTax, r.electronicIssuanceFee, r.total};
    // Each column is checked on its own so that a failure names the column and the value got.
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(qAbs(got[i] - expected[i]) < 1e-6,
                 qPrintable(QStringLiteral("column %1: %2").arg(i).arg(got[i], 0, 'f', 6)));
    // The registration fee is counted twice.
    QCOMPARE(r.registrationFee2, r.registrationFee);
    // The shown total rounds the stored one, so 2167038.01 prints as 2,167,038 in Persian digits.
    QCOMPARE(MohasebegarState::_formatNumber(r.total), shownTotal);
}

void TestMohasebegarState::registrationPercent_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("halfPercent");
    QTest::addColumn<QString>("base");
    QTest::addColumn<double>("fee");
    QTest::addColumn<double>("total");
    // Nine percent means 9% of the half percent. So 12345678 × 0.00045 = 5555.56 is rounded up to
    // 5556, and half a percent, 61728.39, is rounded up to 61729.
    QTest::newRow("half percent") << 0 << true << QStringLiteral("12,345,678") << 61729.0 << -1.0;
    QTest::newRow("nine percent") << 0 << false << QStringLiteral("12,345,678") << 5556.0 << -1.0;
    // An empty base falls back to the amount: 0.5% of 100000000 = 500000. The total then becomes
    // 62670900 + 2 × (500000 − 45000) = 63580900.
    QTest::newRow("half percent, 100M amount") << 0 << true << QString() << 500000.0 << 63580900.0;
    // Type 3 takes half a percent even with halfPercent false.
    QTest::newRow("other types ignore the choice") << 3 << false << QStringLiteral("12,345,678") << 61729.0 << -1.0;
}

void TestMohasebegarState::registrationPercent()
{
    QFETCH(int, type);
    QFETCH(bool, halfPercent);
    QFETCH(QString, base);
    QFETCH(double, fee);
    QFETCH(double, total);
    MohasebegarState s;
    s.documentType = type;
    s.halfPercent = halfPercent;
    s.amountText = QStringLiteral("100,000,000");
    s.registrationBaseText = base;
    s._calculate();
    QCOMPARE(s.results.registrationFee, fee);
    // A total of -1 marks a row with no total to check.
    if (total >= 0)
        QCOMPARE(s.results.total, total);

    s.includeRegistration = false;
    const double before = total >= 0 ? total : s.results.total;
    s._calculate();
    QCOMPARE(s.results.registrationFee, 0.0);
    QCOMPARE(s.results.registrationFee2, 0.0);
    // Turning registration off empties both registration results, so the total falls by twice the
    // fee.
    QCOMPARE(s.results.total, before - 2 * fee);
}

void TestMohasebegarState::otherInquiriesCountOnlyWhileTicked()
{
    // With no amount or base nothing else is charged, so the total is the other-inquiries figure
    // alone. The text counts only once otherInquiries is true.
    MohasebegarState s;
    s.otherInquiriesText = QStringLiteral("250,000");
    s._calculate();
    QCOMPARE(s.results.otherInquiries, 0.0);
    QCOMPARE(s.results.total, 0.0);
    s.otherInquiries = true;
    s._calculate();
    QCOMPARE(s.results.otherInquiries, 250000.0);
    QCOMPARE(s.results.total, 250000.0);
}

void TestMohasebegarState::formatNumber_data()
{
    // Amounts round half away from zero to whole rials and print in Persian digits, grouped by
    // threes with U+060C.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("zero") << 0.0 << QStringLiteral("۰");
    QTest::newRow("below half") << 0.4 << QStringLiteral("۰");
    QTest::newRow("three digits") << 123.0 << QStringLiteral("۱۲۳");
    QTest::newRow("four digits") << 1234.0 << QStringLiteral("۱،۲۳۴");
    QTest::newRow("half away from zero") << 2875214.5 << QStringLiteral("۲،۸۷۵،۲۱۵");
    QTest::newRow("half carries") << 999.5 << QStringLiteral("۱،۰۰۰");
    QTest::newRow("fraction down") << 2975629.4 << QStringLiteral("۲،۹۷۵،۶۲۹");
    // The row demands every digit of 2^80 exactly, a value no 64-bit integer can hold.
    QTest::newRow("beyond 64 bits: 2^80")
        << 1208925819614629174706176.0 << QStringLiteral("۱،۲۰۸،۹۲۵،۸۱۹،۶۱۴،۶۲۹،۱۷۴،۷۰۶،۱۷۶");
}

void TestMohasebegarState::formatNumber()
{
    QFETCH(double, value);
    QFETCH(QString, shown);
    QCOMPARE(MohasebegarState::_formatNumber(value), shown);
}

void TestMohasebegarState::parseField_data()
{
    // Commas are stripped, and Persian or Arabic-Indic digits read as their ASCII values. Text
    // with no number and a number too large for a double both give 0.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("grouped") << QStringLiteral("12,345") << 12345.0;
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("letters") << QStringLiteral("abc") << 0.0;
    QTest::newRow("Persian digits") << QStringLiteral("۱۲") << 12.0;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢") << 12.0;
    QTest::newRow("too large for a double") << QString(400, QLatin1Char('9')) << 0.0;
}

void TestMohasebegarState::parseField()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(MohasebegarState::_parseField(text), value);
}

void TestMohasebegarState::formatter_data()
{
    // format keeps only digits and folds Persian and Arabic-Indic ones to ASCII. It drops leading
    // zeros but leaves one 0 for an all-zero input, and regroups with ASCII commas. Input with no
    // digits comes back empty.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Persian with leading zeros") << QStringLiteral("۰۰۱۲۳۴۵") << QStringLiteral("12,345");
    QTest::newRow("zeros only") << QStringLiteral("000") << QStringLiteral("0");
    QTest::newRow("emptied") << QString() << QString();
    // The sign and decimal point are dropped as non-digits, so 12a-3.4 becomes 1,234, not 12.34.
    QTest::newRow("signs and letters") << QStringLiteral("12a-3.4") << QStringLiteral("1,234");
    QTest::newRow("Arabic-Indic") << QStringLiteral("١٢٣") << QStringLiteral("123");
    QTest::newRow("digit typed into groups") << QStringLiteral("1,234,5") << QStringLiteral("12,345");
    QTest::newRow("no digits") << QStringLiteral("-.") << QString();
}

void TestMohasebegarState::formatter()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QCOMPARE(Formatter::format(typed), shown);
}

void TestMohasebegarState::longAmountStaysFinite()
{
    MohasebegarState s;
    // The amount is 25 digits, about 1.2e24, held as the page's field would hold it, with commas.
    s.amountText = Formatter::format(QStringLiteral("1234567890123456789012345"));
    s._calculate();
    // Every result must stay finite and positive, far beyond the last tariff bracket.
    for (double v : {s.results.registrationFee, s.results.writingFee, s.results.valueAddedTax, s.results.total})
        QVERIFY(std::isfinite(v) && v > 0);
    const QString shown = MohasebegarState::_formatNumber(s.results.writingFee);
    // The formatted fee must be all Persian digits and Arabic commas, with no exponent form or
    // other sign.
    QVERIFY(shown.contains(QChar(0x060C)));
    for (const QChar c : shown)
        QVERIFY(c == QChar(0x060C) || (c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9));
}

// The state is tested without a widget application.
QTEST_GUILESS_MAIN(TestMohasebegarState)
#include "test_mohasebegar_state.moc"
