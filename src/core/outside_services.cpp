/*
 * Maps each outside service to a host fixed at build time and joins it into an https address.
 */
#include "core/outside_services.h"

namespace velunor::OutsideServices {

QString host(OutsideService service)
{
    // Each VELUNOR_HOST_* macro must expand to a string literal for QStringLiteral; the switch
    // names all 18 enumerators, so the empty return is reached only for a value outside them.
    switch (service) {
    case OutsideService::TaxSite:
        return QStringLiteral(VELUNOR_HOST_TAX_SITE);
    case OutsideService::TaxPayment:
        return QStringLiteral(VELUNOR_HOST_TAX_PAYMENT);
    case OutsideService::TaxNews:
        return QStringLiteral(VELUNOR_HOST_TAX_NEWS);
    case OutsideService::PostMap:
        return QStringLiteral(VELUNOR_HOST_POST_MAP);
    case OutsideService::CoordinateMap:
        return QStringLiteral(VELUNOR_HOST_COORDINATE_MAP);
    case OutsideService::TehranCityMap:
        return QStringLiteral(VELUNOR_HOST_TEHRAN_CITY_MAP);
    case OutsideService::TehranCitizen:
        return QStringLiteral(VELUNOR_HOST_TEHRAN_CITIZEN);
    case OutsideService::TehranPortal:
        return QStringLiteral(VELUNOR_HOST_TEHRAN_PORTAL);
    case OutsideService::TehranUrban:
        return QStringLiteral(VELUNOR_HOST_TEHRAN_URBAN);
    case OutsideService::TehranInquiry:
        return QStringLiteral(VELUNOR_HOST_TEHRAN_INQUIRY);
    case OutsideService::Telecom:
        return QStringLiteral(VELUNOR_HOST_TELECOM);
    case OutsideService::TehranGas:
        return QStringLiteral(VELUNOR_HOST_TEHRAN_GAS);
    case OutsideService::Electricity:
        return QStringLiteral(VELUNOR_HOST_ELECTRICITY);
    case OutsideService::TehranWater:
        return QStringLiteral(VELUNOR_HOST_TEHRAN_WATER);
    case OutsideService::GoogleMaps:
        return QStringLiteral(VELUNOR_HOST_GOOGLE_MAPS);
    case OutsideService::Balad:
        return QStringLiteral(VELUNOR_HOST_BALAD);
    case OutsideService::Neshan:
        return QStringLiteral(VELUNOR_HOST_NESHAN);
    case OutsideService::NationalMap:
        return QStringLiteral(VELUNOR_HOST_NATIONAL_MAP);
    }
    return {};
}

QString address(OutsideService service, const QString &pieces)
{
    return QStringLiteral("https://") + host(service) + pieces;
}

} // namespace velunor::OutsideServices
