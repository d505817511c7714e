#pragma once

#include <QString>

namespace velunor {

// The outside web services the calculators open. Their hosts are fixed when the
// program is built (cmake/OutsideServices.cmake); the pages only add paths.
enum class OutsideService {
    TaxSite,
    TaxPayment,
    TaxNews,
    PostMap,
    CoordinateMap,
    TehranCityMap,
    TehranCitizen,
    TehranPortal,
    TehranUrban,
    TehranInquiry,
    Telecom,
    TehranGas,
    Electricity,
    TehranWater,
    GoogleMaps,
    Balad,
    Neshan,
    NationalMap,
};

namespace OutsideServices {

QString host(OutsideService service);
// "https://" + the service's host + `pieces`, joined as they are.
QString address(OutsideService service, const QString &pieces);

} // namespace OutsideServices

} // namespace velunor
