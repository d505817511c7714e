/*
 * Computes notarial fees from the calculator's inputs and formats numbers for display. _calculate
 * parses the three text fields and applies the registration percentage, the bracketed writing-fee
 * tariff of the chosen document type and year, the movable-document tax, fixed fees and value
 * added tax. It then stores every figure and their sum in results. The bracket tables feed
 * writingFee through tariffOf and a member pointer that picks the year's column, while number text
 * moves between Persian, Arabic-Indic and Latin digits through _normalize and _toFarsiDigits, with
 * grouped inserting separators.
 */
#include "mohasebegar/mohasebegar_state.h"

#include <cmath>
#include <span>

namespace velunor {

namespace {

// The part of the amount above a bracket's lower bound pays `rate` per
// `divisor`: per thousand, except the two cells of the 1405 tariff that are
// written as n per hundred thousand.
struct Rate {
    double base;
    double rate;
    double divisor;
};

// One bracket, from `from` (included) to the next bracket's `from` (excluded).
// The first bracket of each type is the flat minimum of amounts below the
// second one's bound; its `from` and rates are unused.
struct Bracket {
    double from;
    Rate y1403;
    Rate y1405;
};

constexpr double PerThousand = 1000;
constexpr double PerHundredThousand = 100000;

// A zero rate leaves only the base, so the bracket charges a fixed amount.
constexpr Rate flat(double base) { return {base, 0, PerThousand}; }

constexpr Rate perMille(double base, double rate) { return {base, rate, PerThousand}; }

// Brackets must stay in ascending `from` order: writingFee takes the highest one whose bound the
// amount reaches.
constexpr Bracket RealEstate[] = {
    {0, flat(3500000), flat(4725000)},
    {2000000, perMille(3500000, 880), perMille(4725000, 1188)},
    {10000000, perMille(10540000, 560), perMille(14229000, 756)},
    {50000000, perMille(32940000, 180), perMille(44469000, 243)},
    {100000000, perMille(41940000, 80), perMille(56619000, 108)},
    {200000000, perMille(49940000, 50), perMille(67419000, 67.5)},
    {500000000, perMille(64940000, 25), perMille(87669000, 33.75)},
    {1000000000, perMille(77440000, 10), perMille(104544000, 13.5)},
};

constexpr Bracket Mortgage[] = {
    {0, flat(2300000), flat(2875000)},
    {10000000, perMille(2300000, 33), perMille(2875000, 42.9)},
    {100000000, perMille(5270000, 25), perMille(6736000, 32.5)},
    {200000000, perMille(7770000, 15), perMille(9986000, 19.65)},
    {500000000, perMille(12270000, 11), perMille(15881000, 14.41)},
    {1000000000, perMille(17770000, 6), perMille(23086000, 7.8)},
    {3000000000, perMille(29770000, 3), perMille(38686000, 3.81)},
    {6000000000, perMille(38770000, 2), perMille(50116000, 2.64)},
    {10000000000, perMille(46770000, 1.5), perMille(60676000, 1.98)},
    {20000000000, perMille(61770000, 0.6), perMille(80476000, 0.75)},
    {100000000000, perMille(109770000, 0.1), perMille(140476000, 0.12)},
};

constexpr Bracket Movable[] = {
    {0, flat(800000), flat(1112000)},
    {2000000, perMille(800000, 80), perMille(1112000, 108.8)},
    {10000000, perMille(1440000, 14), perMille(1982400, 18.9)},
    {200000000, perMille(4100000, 9), {5573400, 1206, PerHundredThousand}},
    {1000000000, perMille(11300000, 2), perMille(15221400, 2.66)},
};

constexpr Bracket Lease[] = {
    {0, flat(1850000), flat(2627000)},
    {2000000, perMille(1850000, 300), perMille(2627000, 399)},
    {10000000, perMille(4250000, 200), perMille(5819000, 262)},
    {50000000, perMille(12250000, 50), perMille(16299000, 65)},
    {100000000, perMille(14750000, 30), perMille(19549000, 36.9)},
    {200000000, perMille(17750000, 15), perMille(23239000, 18)},
    {500000000, perMille(22250000, 10), perMille(28639000, 12)},
    {1000000000, perMille(27250000, 8.5), {34639000, 1003, PerHundredThousand}},
    {3000000000, perMille(44250000, 5), perMille(54699000, 5.85)},
};

// Any value other than the three listed, including RealEstate itself, selects the real-estate
// table.
std::span<const Bracket> tariffOf(int documentType)
{
    switch (documentType) {
    case MohasebegarState::Mortgage:
        return Mortgage;
    case MohasebegarState::Movable:
        return Movable;
    case MohasebegarState::Lease:
        return Lease;
    default:
        return RealEstate;
    }
}

// `year` picks the 1403 or 1405 column of each bracket. Example: real estate under 1405 with an
// amount of 20,000,000 lands in the 10,000,000 bracket and gives (20,000,000 − 10,000,000) × 756 /
// 1000 + 14,229,000 = 21,789,000.
double writingFee(std::span<const Bracket> brackets, double amount, Rate Bracket::*year)
{
    if (amount == 0)
        return 0;
    // Scans from the top bracket down and stops at index 1, so the flat first bracket is reached
    // only by the fallback below; every table here has at least two brackets.
    for (std::size_t i = brackets.size() - 1; i >= 1; --i) {
        const Bracket &b = brackets[i];
        if (amount >= b.from) {
            const Rate &r = b.*year;
            return ((amount - b.from) * r.rate) / r.divisor + r.base;
        }
    }
    // Amounts under the second bracket's bound, such as 1,000,000 of real estate, pay the flat
    // base: 4,725,000 under 1405.
    return (brackets[0].*year).base;
}

constexpr char16_t PersianZero = 0x06F0;
constexpr char16_t ArabicIndicZero = 0x0660;

// `separator` before every digit but the first that has a multiple of three digits from it to the end.
QString grouped(const QString &digits, QChar separator)
{
    QString out;
    // Room for the digits plus at most one separator per three digits.
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // For "1234567" (7 digits) separators go before indexes 1 and 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.append(separator);
        out.append(digits.at(i));
    }
    return out;
}

} // namespace

void MohasebegarState::_calculate()
{
    const double amount = _parseField(amountText);
    const double registrationInput = _parseField(registrationBaseText);
    const double otherAmount = _parseField(otherInquiriesText);
    Results r;

    // An empty, zero or unreadable registration base falls back to the document amount.
    const double registrationBase = registrationInput != 0 ? registrationInput : amount;
    if (includeRegistration && registrationBase != 0) {
        // Five per thousand of the base; for real estate with the nine-percent option it is then
        // cut to 9% of that, so a base of 100,000,000 gives 500,000, then 45,000.
        double fee = registrationBase * 5 / 1000;
        if (documentType == RealEstate && !halfPercent)
            fee = fee * 9 / 100;
        r.registrationFee = std::ceil(fee);
    }
    // The second registration fee always equals the first.
    r.registrationFee2 = r.registrationFee;

    if (includeWritingFee && amount != 0)
        r.writingFee = tariff1405 ? _calcHagholTahrir405(amount) : _calcHagholTahrir403(amount);

    // Tax is one percent of the amount and applies only to movable documents.
    if (includeTax && documentType == Movable && amount != 0)
        r.tax = std::round(amount / 100);

    // The issuance fee needs either a document amount or a registration base.
    if (includeElectronicIssuance && (amount != 0 || registrationInput != 0))
        r.electronicIssuanceFee = ElectronicIssuanceFee;

    r.assetInquiry = assetInquiry ? AssetInquiryFee : 0;
    r.otherInquiries = otherInquiries ? otherAmount : 0;
    r.extraPersonsCharge = extraPersons * ExtraPersonFee;
    r.extraPagesCharge = extraPages * ExtraPageFee;

    // Value added tax is 10% of the writing fee, the extra persons and pages and both inquiries;
    // registration fees, tax and the issuance fee are left out, and nothing is charged when the
    // amount is 0.
    if (includeValueAddedTax && amount != 0) {
        r.valueAddedTax = (r.writingFee + r.extraPersonsCharge + r.extraPagesCharge + r.otherInquiries + r.assetInquiry)
            * 10 / 100;
    }

    r.total = r.registrationFee + r.registrationFee2 + r.writingFee + r.tax + r.valueAddedTax + r.electronicIssuanceFee
        + r.extraPersonsCharge + r.extraPagesCharge + r.assetInquiry + r.otherInquiries;
    results = r;
}

double MohasebegarState::_calcHagholTahrir403(double amount) const
{
    return writingFee(tariffOf(documentType), amount, &Bracket::y1403);
}

double MohasebegarState::_calcHagholTahrir405(double amount) const
{
    return writingFee(tariffOf(documentType), amount, &Bracket::y1405);
}

double MohasebegarState::_parseField(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char(','));
    bool ok = false;
    const double value = mohasebegar::PersianNumberFormatter::_normalize(cleaned).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

QString MohasebegarState::_formatNumber(double value)
{
    if (value == 0)
        return _toFarsiDigits(QStringLiteral("0"));
    // Rounds to a whole number with no exponent, so large amounts keep all their digits.
    QString digits = QString::number(value, 'f', 0);
    QString sign;
    // The sign is split off so that grouping counts digits only: -1234.6 becomes "-1235", then
    // "-1،235" in Persian digits.
    if (digits.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        digits.remove(0, 1);
    }
    return _toFarsiDigits(sign + grouped(digits, QChar(0x060C)));
}

QString MohasebegarState::_toFarsiDigits(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // Only ASCII digits change; separators, signs and other characters pass through.
        if (c >= u'0' && c <= u'9')
            c = QChar(char16_t(PersianZero + (c.unicode() - u'0')));
    }
    return out;
}

namespace mohasebegar {

QString PersianNumberFormatter::_normalize(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= PersianZero && u <= PersianZero + 9)
            c = QChar(char16_t(u'0' + (u - PersianZero)));
        else if (u >= ArabicIndicZero && u <= ArabicIndicZero + 9)
            c = QChar(char16_t(u'0' + (u - ArabicIndicZero)));
    }
    return out;
}

QString PersianNumberFormatter::_addCommas(const QString &digits) { return grouped(digits, QLatin1Char(',')); }

QString PersianNumberFormatter::format(const QString &text)
{
    QString digits;
    for (const QChar c : _normalize(text)) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    // Text with no digit at all clears the field.
    if (digits.isEmpty())
        return {};
    qsizetype firstNonZero = 0;
    while (firstNonZero < digits.size() && digits.at(firstNonZero) == u'0')
        ++firstNonZero;
    digits.remove(0, firstNonZero);
    // All zeros collapse to a single "0" rather than an empty field: "۰۰۰" gives "0", and "۰۰۱۲۳۴"
    // gives "1,234".
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    return _addCommas(digits);
}

} // namespace mohasebegar

} // namespace velunor
