#pragma once

#include <QString>

namespace velunor {

// The fee calculator's inputs and results, without any widget: the page stores
// what the user chose here and shows what `_calculate` leaves in `results`.
// All amounts are rials in double precision; nothing is rounded but the
// registration fee and the tax (the display rounds the rest).
class MohasebegarState {
public:
    enum DocumentType {
        RealEstate = 0, // "غیرمنقول و پیش‌فروش"
        Mortgage = 1, // "رهنی و سایر مالی"
        Movable = 2, // "اسناد منقول"
        Lease = 3, // "اسناد اجاره"
    };
    static constexpr int DocumentTypeCount = 4;

    static constexpr double ElectronicIssuanceFee = 300000;
    static constexpr double AssetInquiryFee = 1500000;
    static constexpr double ExtraPersonFee = 200000;
    static constexpr double ExtraPageFee = 100000;

    struct Results {
        double registrationFee = 0;
        double registrationFee2 = 0;
        double writingFee = 0;
        double tax = 0;
        double valueAddedTax = 0;
        double electronicIssuanceFee = 0;
        double assetInquiry = 0;
        double otherInquiries = 0;
        double extraPersonsCharge = 0;
        double extraPagesCharge = 0;
        double total = 0;
    };

    bool tariff1405 = true;
    int documentType = RealEstate;
    bool halfPercent = false; // false: the "۹٪" option
    bool includeRegistration = true;
    bool includeWritingFee = true;
    bool includeTax = true;
    bool includeValueAddedTax = true;
    bool includeElectronicIssuance = true;
    bool assetInquiry = false;
    bool otherInquiries = false;
    QString amountText = QStringLiteral("0");
    QString registrationBaseText = QStringLiteral("0");
    QString otherInquiriesText = QStringLiteral("0");
    int extraPersons = 0;
    int extraPages = 0;

    Results results;

    // Recomputes every result from the inputs above.
    void _calculate();
    // The writing fee of the selected document type under each year's tariff.
    double _calcHagholTahrir403(double amount) const;
    double _calcHagholTahrir405(double amount) const;

    // A field's number: "," removed, digits made Latin, read as a decimal number;
    // anything that does not read as a finite number is 0.
    static double _parseField(const QString &text);
    // "۰" for zero; otherwise whole rials (halves away from zero), "،" between
    // groups of three, Persian digits. Never narrowed to an integer type, since
    // a field may hold any number of digits.
    static QString _formatNumber(double value);
    static QString _toFarsiDigits(const QString &text);
};

namespace mohasebegar {

// The calculator's own number entry: only digits are kept (Persian and
// Arabic-Indic ones made Latin), leading zeros dropped and "," put between
// groups of three. The caret always goes to the end.
class PersianNumberFormatter {
public:
    static QString _normalize(const QString &text);
    static QString _addCommas(const QString &digits);
    // The text the field shows after an edit that left `text` in it.
    static QString format(const QString &text);
};

} // namespace mohasebegar

} // namespace velunor
