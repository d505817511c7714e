#pragma once

#include <optional>

#include <QList>
#include <QString>

namespace velunor::jam {

// A province as the tax administration's map addresses it.
struct Province {
    int number = 0;
    QString name; // spelled as the tax administration spells it (Arabic yeh and kaf)
};

// The 31 provinces, in their fixed order.
const QList<Province> &provinces();

// The provinces whose name holds `search`, in their fixed order; all of them for
// an empty search. Arabic yeh and kaf count as their Persian letters on both
// sides, so a search typed on a Persian keyboard finds the stored names.
QList<Province> filterProvinces(const QString &search);

struct LatLon {
    double latitude = 0;
    double longitude = 0;
};

// Inverse transverse Mercator (northern hemisphere, no false northing) on the
// WGS84 ellipsoid: UTM zone, easting and northing in metres to degrees.
LatLon utmToLatLon(int zone, double easting, double northing);

struct NationalIdLocation {
    int zone = 0;
    double easting = 0;
    double northing = 0;
    double latitude = 0;
    double longitude = 0;
};

// The first 15 digits of a property's national geographic identifier: easting
// (digits 1-6), northing (7-13) and zone (14-15); the rest is not read.
// Nothing for fewer than 15 characters, parts that are not digits, or a zone
// outside 1-60 (no such UTM zone exists).
std::optional<NationalIdLocation> parseNationalId(const QString &id);

// The five texts the location dialog shows for an identifier as typed.
struct LocationTexts {
    QString easting;
    QString northing;
    QString zone;
    QString latitude; // six decimals, "." and no grouping
    QString longitude;
};

// Persian digits made Latin first; nothing while the identifier gives no location.
std::optional<LocationTexts> validateAndCalculate(const QString &fieldText);

// The six web maps the location dialog opens, in the dialog's order.
enum class MapService { TaxMap, PostMap, GoogleMaps, Balad, Neshan, NationalMap };
inline constexpr MapService MapServices[] = {MapService::TaxMap, MapService::PostMap, MapService::GoogleMaps,
                                             MapService::Balad,  MapService::Neshan,  MapService::NationalMap};

QString mapButtonLabel(MapService service);
// The address that shows the point on the map, from the texts the dialog shows;
// the tax map also needs the province's number.
QString mapAddress(MapService service, const QString &latitude, const QString &longitude, int provinceNumber = 0);

} // namespace velunor::jam
