/*
 * Builds the addresses of the outside pages the tax worksheet opens, each a path joined to the
 * base that OutsideServices::address gives for a service. Four functions give the single addresses
 * behind the worksheet's link chips. Two give labelled lists for the Tehran dialog, which numbers
 * its widgets by list position, so reordering a list renumbers them.
 */
#include "taxInquiry/tax_inquiry_links.h"

#include "core/outside_services.h"

namespace velunor::TaxInquiryLinks {

namespace {

// Paths are read as Latin-1 bytes; every path written here is plain ASCII.
QString at(OutsideService service, const char *pieces)
{
    return OutsideServices::address(service, QString::fromLatin1(pieces));
}

} // namespace

QString blockAndRow() { return at(OutsideService::TaxSite, "/action/do/getaddressgeolocation/"); }

QString taxPayment() { return at(OutsideService::TaxPayment, "/"); }

QString certificate() { return at(OutsideService::TaxSite, "/action/do/Get187CertificateConfirmation"); }

QString postalCode() { return at(OutsideService::PostMap, "/#5/31.77/54.82"); }

// Nine tiles, in the order the dialog stacks them; the first is blockAndRow's path with one more
// segment.
QList<TaxInquiryLink> tehranTiles()
{
    return {
        {QStringLiteral("جستجوی بلوک و ردیف و اداره مالیاتی مرتبط"),
         at(OutsideService::TaxSite, "/action/do/getaddressgeolocation/30")},
        {QStringLiteral("جستجوی کدپستی از طریق نقشه"), at(OutsideService::PostMap, "/#10.49/35.7087/51.4264")},
        {QStringLiteral("نقشه تهران برای یافتن مختصات ملک"),
         at(OutsideService::CoordinateMap, "/?z=11;p=35.68992,51.39094;;")},
        {QStringLiteral("نقشه تهران برای یافتن شماره شناسایی ملک"), at(OutsideService::TehranCityMap, "/")},
        {QStringLiteral("صحت سنجی شماره شناسایی ملک"), at(OutsideService::TehranCitizen, "/melk")},
        {QStringLiteral("خدمات ملک و شهرسازی سامانه تهران من"),
         at(OutsideService::TehranPortal, "/dashboard/estate-and-urban")},
        {QStringLiteral("استعلام پروانه و گواهی ساختمان (پایان کار)"), at(OutsideService::TehranUrban, "/Inquiry")},
        {QStringLiteral("سامانه استعلامات شهرداری تهران"), at(OutsideService::TehranInquiry, "/#/login")},
        {QStringLiteral("ادارات امور مالیاتی شهر و استان تهران"), at(OutsideService::TaxNews, "/tehran/offices")},
    };
}

QList<TaxInquiryLink> tehranButtons()
{
    return {
        {QStringLiteral("تلفن"), at(OutsideService::Telecom, "/")},
        {QStringLiteral("کار"), at(OutsideService::TehranGas, "/")},
        {QStringLiteral("برق"), at(OutsideService::Electricity, "/auth")},
        {QStringLiteral("آب"), at(OutsideService::TehranWater, "/")},
    };
}

} // namespace velunor::TaxInquiryLinks
