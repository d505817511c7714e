/*
 * Tests the Letterhead value type and its LetterheadRules helpers with Qt Test's data-driven
 * slots. The single-field rules are checked on their own: they normalise digits, separators and
 * letters but do not judge length. validate() is checked by taking the letterhead from valid(),
 * changing one field and expecting exactly one (field, message) pair back. Further slots pin down
 * the order in which errors are reported, the exact JSON text with its round trip, how fromJson
 * treats wrong types, and how officeTitle and isEmpty behave.
 */
#include <QTest>

#include "core_archive/letterhead.h"

using namespace velunor;
using namespace Qt::StringLiterals;

// QTest::addColumn<Letterhead> and QFETCH can only carry the type through data rows once it is
// registered as a metatype.
Q_DECLARE_METATYPE(velunor::Letterhead)

namespace {
// Builds a letterhead that passes validation with no errors (checked in
// validOnePassesWithNoMessage). Every validate_data row starts from a copy of it, so only the
// changed field can fail.
Letterhead valid()
{
    Letterhead h;
    h.officeNumber = u"۱۲"_s;
    h.city = u"تهران"_s;
    h.notaryName = u"علی رضایی"_s;
    h.address = u"خیابان آزادی پلاک ۵"_s;
    h.phone1 = u"۰۲۱۱۲۳۴"_s;
    // Left empty because phone2 is optional; the round-trip test expects it to be written as an
    // empty string.
    h.phone2 = QString();
    h.email = u"office@example.ir"_s;
    return h;
}
} // namespace

class TestLettersLetterhead : public QObject {
    Q_OBJECT
private slots:
    void fieldRules_data();
    void fieldRules();
    void validate_data();
    void validate();
    void validOnePassesWithNoMessage();
    void firstFailureComesFirst();
    void oneMessagePerField();
    void jsonRoundTrip();
    void fromJsonIgnoresWrongTypes();
    void titleAndEmptiness();
};

// The rule column chooses which LetterheadRules function runs. Digits in Latin or Arabic-Indic
// form come out as Persian digits, phone separators are dropped, tabs and runs of spaces become
// one space, and email keeps its case while losing its spaces.
void TestLettersLetterhead::fieldRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("phone latin with separators") << u"phone"_s << u"0912-345 67"_s << u"۰۹۱۲۳۴۵۶۷"_s;
    QTest::newRow("phone arabic-indic") << u"phone"_s << u"٠٩١"_s << u"۰۹۱"_s;
    // The office rule keeps all five digits; the four-digit limit is reported only by validate
    // (the "office five digits" row).
    QTest::newRow("office number five digits kept") << u"office"_s << u"12345"_s << u"۱۲۳۴۵"_s;
    QTest::newRow("city hyphen removed") << u"city"_s << u"قم-نو"_s << u"قمنو"_s;
    QTest::newRow("city spaces collapsed") << u"city"_s << u"شهر   ری"_s << u"شهر ری"_s;
    QTest::newRow("name arabic yeh unified") << u"name"_s << u"علي\tرضا"_s << u"علی رضا"_s;
    // Latin letters and digits are removed but the spaces around them stay, and nothing is
    // trimmed: "Ali علی 12" leaves one space on each side of the Persian word.
    QTest::newRow("name drops latin and digits") << u"name"_s << u"Ali علی 12"_s << u" علی "_s;
    QTest::newRow("address commas gone, digits persian")
        << u"address"_s << u"خیابان ۱۲، کوچه 5, پلاک ٣"_s << u"خیابان ۱۲ کوچه ۵ پلاک "_s;
    QTest::newRow("email spaces removed") << u"email"_s << u"a b@x.co"_s << u"ab@x.co"_s;
    QTest::newRow("email keeps case") << u"email"_s << u"Ali.R+1@Mail.COM"_s << u"Ali.R+1@Mail.COM"_s;
}

void TestLettersLetterhead::fieldRules()
{
    QFETCH(QString, rule);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QString got;
    // Any rule name not matched above, including "email", goes to the email rule.
    if (rule == u"phone")
        got = LetterheadRules::phone(input);
    else if (rule == u"office")
        got = LetterheadRules::officeNumber(input);
    else if (rule == u"city")
        got = LetterheadRules::city(input);
    else if (rule == u"name")
        got = LetterheadRules::notaryName(input);
    else if (rule == u"address")
        got = LetterheadRules::address(input);
    else
        got = LetterheadRules::email(input);
    QCOMPARE(got, expected);
}

void TestLettersLetterhead::validate_data()
{
    QTest::addColumn<Letterhead>("letterhead");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    // A generic lambda that copies valid(), applies one change to the copy and returns it, so each
    // row differs from a passing letterhead in a single field.
    auto with = [](auto change) {
        Letterhead h = valid();
        change(h);
        return h;
    };
    // "-" is stripped to nothing before the emptiness check, so it yields the "required" message
    // rather than a format message.
    QTest::newRow("office empty") << with([](Letterhead &h) { h.officeNumber = u"-"_s; }) << u"officeNumber"_s
                                  << u"شماره دفتر الزامی است"_s;
    QTest::newRow("office five digits") << with([](Letterhead &h) { h.officeNumber = u"12345"_s; }) << u"officeNumber"_s
                                        << u"شماره دفتر حداکثر ۴ رقم است"_s;
    QTest::newRow("city empty") << with([](Letterhead &h) { h.city = u"  "_s; }) << u"city"_s << u"شهر الزامی است"_s;
    // 41 copies of one letter are over the city limit; 40 are accepted in
    // validOnePassesWithNoMessage.
    QTest::newRow("city 41") << with([](Letterhead &h) { h.city = QString(41, QChar(0x0628)); }) << u"city"_s
                             << u"نام شهر بیش از حد طولانی است"_s;
    // A name made only of Latin letters is emptied by the name rule, so it counts as missing.
    QTest::newRow("notary empty") << with([](Letterhead &h) { h.notaryName = u"Ali"_s; }) << u"notaryName"_s
                                  << u"نام و نام خانوادگی سردفتر الزامی است"_s;
    QTest::newRow("address empty") << with([](Letterhead &h) { h.address = u",,"_s; }) << u"address"_s
                                   << u"آدرس الزامی است"_s;
    QTest::newRow("phone1 empty") << with([](Letterhead &h) { h.phone1 = u"--"_s; }) << u"phone1"_s
                                  << u"تلفن اول الزامی است"_s;
    // Sixteen digits are over the phone limit, while a short phone with a hyphen passes in
    // validOnePassesWithNoMessage.
    QTest::newRow("phone1 16") << with([](Letterhead &h) { h.phone1 = QString(16, u'1'); }) << u"phone1"_s
                               << u"تلفن اول بیش از حد طولانی است"_s;
    QTest::newRow("phone2 16") << with([](Letterhead &h) { h.phone2 = QString(16, u'2'); }) << u"phone2"_s
                               << u"تلفن دوم بیش از حد طولانی است"_s;
    // The duplicate check compares the phones after digit normalisation, so Persian and Latin
    // forms of the same number are equal.
    QTest::newRow("phone2 equals phone1 across digit forms") << with([](Letterhead &h) {
        h.phone1 = u"۰۹۱۲۱۲۳۴۵۶۷"_s;
        h.phone2 = u"09121234567"_s;
    }) << u"phone2"_s << u"تلفن دوم نباید با تلفن اول یکسان باشد"_s;
    QTest::newRow("email without dot") << with([](Letterhead &h) { h.email = u"a@b"_s; }) << u"email"_s
                                       << u"قالب ایمیل معتبر نیست"_s;
    // 112 letters plus "@mail.com" (9 characters) make 121 characters; the overlong address is
    // reported with the format message, not a length message.
    QTest::newRow("email 121") << with([](Letterhead &h) { h.email = QString(112, u'a') + u"@mail.com"_s; })
                               << u"email"_s << u"قالب ایمیل معتبر نیست"_s;
    // 121 characters are over the name limit; 120 are accepted in validOnePassesWithNoMessage.
    QTest::newRow("notary 121") << with([](Letterhead &h) { h.notaryName = QString(121, QChar(0x0628)); })
                                << u"notaryName"_s << u"نام سردفتر بیش از حد طولانی است"_s;
    // 301 characters are over the address limit; 300 are accepted.
    QTest::newRow("address 301") << with([](Letterhead &h) { h.address = QString(301, QChar(0x0628)); }) << u"address"_s
                                 << u"آدرس بیش از حد طولانی است"_s;
}

void TestLettersLetterhead::validate()
{
    QFETCH(Letterhead, letterhead);
    QFETCH(QString, field);
    QFETCH(QString, message);
    // Each error is a pair of field name and message; a row passes only if its change causes
    // exactly that one pair.
    const LetterheadErrors errors = LetterheadRules::validate(letterhead);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first, field);
    QCOMPARE(errors.first().second, message);
}

// Checks the upper bounds from inside: empty email, a separated phone2, a four-digit office number
// and lengths of exactly 40, 120 and 300 all give no error.
void TestLettersLetterhead::validOnePassesWithNoMessage()
{
    QVERIFY(LetterheadRules::validate(valid()).isEmpty());
    Letterhead h = valid();
    h.email.clear();
    h.phone2 = u"021-5555"_s;
    h.officeNumber = u"1234"_s;
    h.city = QString(40, QChar(0x0628));
    h.notaryName = QString(120, QChar(0x0628));
    h.address = QString(300, QChar(0x0628));
    QVERIFY(LetterheadRules::validate(h).isEmpty());
}

// Three fields fail at once. The expected order is office number, email, then the overlong name,
// so the order of validate's checks is part of what callers see.
void TestLettersLetterhead::firstFailureComesFirst()
{
    Letterhead h = valid();
    h.notaryName = QString(121, QChar(0x0628));
    h.officeNumber.clear();
    h.email = u"bad"_s;
    const LetterheadErrors errors = LetterheadRules::validate(h);
    QCOMPARE(errors.size(), 3);
    QCOMPARE(errors.at(0), qMakePair(u"officeNumber"_s, u"شماره دفتر الزامی است"_s));
    QCOMPARE(errors.at(1), qMakePair(u"email"_s, u"قالب ایمیل معتبر نیست"_s));
    QCOMPARE(errors.at(2), qMakePair(u"notaryName"_s, u"نام سردفتر بیش از حد طولانی است"_s));
}

// A default Letterhead reports each of its five required fields once. The empty phone2 and email
// produce no message because they are optional.
void TestLettersLetterhead::oneMessagePerField()
{
    Letterhead h;
    const LetterheadErrors errors = LetterheadRules::validate(h);
    QStringList fields;
    for (const auto &e : errors)
        fields << e.first;
    QCOMPARE(fields, (QStringList{u"officeNumber"_s, u"city"_s, u"notaryName"_s, u"address"_s, u"phone1"_s}));
}

// toJson writes the keys in a fixed order with empty fields as "". fromJson(toJson(h)) must
// compare equal to h.
void TestLettersLetterhead::jsonRoundTrip()
{
    const Letterhead h = valid();
    QCOMPARE(
        h.toJson().dump(),
        std::string(R"({"officeNumber":"۱۲","city":"تهران","notaryName":"علی رضایی",)"
                    R"("address":"خیابان آزادی پلاک ۵","phone1":"۰۲۱۱۲۳۴","phone2":"","email":"office@example.ir"})"));
    QCOMPARE(Letterhead::fromJson(h.toJson()), h);
}

void TestLettersLetterhead::fromJsonIgnoresWrongTypes()
{
    // A number or null leaves the field at its default, and an unknown key is skipped. A JSON
    // array instead of an object gives an empty letterhead.
    const auto j = nlohmann::ordered_json::parse(R"({"city": 5, "phone1": "۱", "other": "x", "email": null})");
    const Letterhead h = Letterhead::fromJson(j);
    QCOMPARE(h.city, QString());
    QCOMPARE(h.phone1, u"۱"_s);
    QCOMPARE(h.email, QString());
    QVERIFY(Letterhead::fromJson(nlohmann::ordered_json::parse("[1,2]")).isEmpty());
}

// officeTitle is the office number alone, or the office number and city joined by one space once
// the city is set. Any non-empty field makes isEmpty false.
void TestLettersLetterhead::titleAndEmptiness()
{
    Letterhead h;
    QVERIFY(h.isEmpty());
    h.officeNumber = u"۱۲"_s;
    QVERIFY(!h.isEmpty());
    QCOMPARE(h.officeTitle(), u"۱۲"_s);
    h.city = u"قم"_s;
    QCOMPARE(h.officeTitle(), u"۱۲ قم"_s);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLettersLetterhead)
#include "test_letters_letterhead.moc"
