/*
 * Turns a property's national geographic identifier into UTM figures and latitude/longitude, and
 * builds the labels and web addresses that show that point on outside maps. validateAndCalculate
 * makes Persian digits Latin, parseNationalId slices and checks the digits, utmToLatLon converts
 * them, and the results become texts. mapAddress joins those texts into a path on a host from
 * OutsideServices. The tax map also needs a province number, which the province list and filter
 * supply.
 */
#include "core/jam_location.h"

#include <cmath>

#include "core/outside_services.h"
#include "core/public.h"

namespace velunor::jam {

namespace {

constexpr int IdLength = 15;

// Takes its argument by value and rewrites it in place; only Arabic yeh and Arabic kaf change, so
// the length stays the same.
QString foldYehKaf(QString text)
{
    for (QChar &c : text) {
        if (c == QChar(0x064A))
            c = QChar(0x06CC);
        else if (c == QChar(0x0643))
            c = QChar(0x06A9);
    }
    return text;
}

// Every character must be ASCII '0'..'9' before converting, because toInt alone would also take a
// sign such as "+12" or surrounding spaces; Persian digits are refused here, which is why
// validateAndCalculate passes the text through faToEn first.
std::optional<int> digitsValue(QStringView digits)
{
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return digits.toInt();
}

} // namespace

const QList<Province> &provinces()
{
    // A function-local static, built once on the first call and shared by reference with every
    // caller; the numbers go into the tax map address unchanged.
    static const QList<Province> list = {
        {13, QStringLiteral("آذربايجان شرقي")},
        {14, QStringLiteral("آذربايجان غربي")},
        {61, QStringLiteral("اردبيل")},
        {20, QStringLiteral("اصفهان")},
        {49, QStringLiteral("البرز")},
        {27, QStringLiteral("ايلام")},
        {88, QStringLiteral("بوشهر")},
        {30, QStringLiteral("تهران")},
        {25, QStringLiteral("چهارمحال و بختياري")},
        {31, QStringLiteral("خراسان جنوبي")},
        {19, QStringLiteral("خراسان رضوي")},
        {21, QStringLiteral("خراسان شمالي")},
        {16, QStringLiteral("خوزستان")},
        {29, QStringLiteral("زنجان")},
        {99, QStringLiteral("سمنان")},
        {66, QStringLiteral("سيستان و بلوچستان")},
        {17, QStringLiteral("فارس")},
        {63, QStringLiteral("قزوين")},
        {62, QStringLiteral("قم")},
        {22, QStringLiteral("كردستان")},
        {18, QStringLiteral("كرمان")},
        {15, QStringLiteral("كرمانشاه")},
        {28, QStringLiteral("كهگيلويه و بويراحمد")},
        {64, QStringLiteral("گلستان")},
        {55, QStringLiteral("گيلان")},
        {26, QStringLiteral("لرستان")},
        {12, QStringLiteral("مازندران")},
        {44, QStringLiteral("مركزي")},
        {23, QStringLiteral("هرمزگان")},
        {24, QStringLiteral("همدان")},
        {77, QStringLiteral("يزد")},
    };
    return list;
}

QList<Province> filterProvinces(const QString &search)
{
    if (search.isEmpty())
        return provinces();
    // Both sides are folded, so the match works whichever letter form either uses; contains
    // matches anywhere in the name, not only at its start.
    const QString needle = foldYehKaf(search);
    QList<Province> found;
    for (const Province &p : provinces()) {
        if (foldYehKaf(p.name).contains(needle))
            found.append(p);
    }
    return found;
}

LatLon utmToLatLon(int zone, double easting, double northing)
{
    // WGS84 semi-major axis in metres and first eccentricity; ep2 is the second eccentricity
    // squared, k0 the UTM scale factor and 500000 m the false easting of every zone.
    constexpr double a = 6378137;
    constexpr double e = 0.081819190842622;
    constexpr double e2 = e * e;
    constexpr double ep2 = e2 / (1 - e2);
    constexpr double k0 = 0.9996;
    constexpr double falseEasting = 500000;
    constexpr double pi = 3.141592653589793;
    // Central meridian in degrees: zone 39 gives 6*39-183 = 51.
    const int lambda0 = 6 * zone - 183;

    // With no false northing, northing over k0 is the meridional arc; mu turns it into a
    // rectifying latitude and the e1 series into the footpoint latitude phi1.
    const double m = northing / k0;
    const double mu = m / (a * (1 - e2 / 4 - 3 * e2 * e2 / 64 - 5 * e2 * e2 * e2 / 256));
    const double root = std::sqrt(1 - e2);
    const double e1 = (1 - root) / (1 + root);
    const double phi1 = mu + (3 * e1 / 2 - 27 * std::pow(e1, 3) / 32) * std::sin(2 * mu)
        + (21 * e1 * e1 / 16 - 55 * std::pow(e1, 4) / 32) * std::sin(4 * mu)
        + (151 * std::pow(e1, 3) / 96) * std::sin(6 * mu);

    const double sinPhi1 = std::sin(phi1);
    const double cosPhi1 = std::cos(phi1);
    const double tanPhi1 = std::tan(phi1);
    const double n1 = a / std::sqrt(1 - e2 * sinPhi1 * sinPhi1);
    const double t1 = tanPhi1 * tanPhi1;
    const double c1 = ep2 * cosPhi1 * cosPhi1;
    const double r1 = a * (1 - e2) / std::pow(1 - e2 * sinPhi1 * sinPhi1, 1.5);
    // d is the scaled distance from the central meridian; an easting below 500000 gives a negative
    // d, so a point west of it.
    const double d = (easting - falseEasting) / (n1 * k0);

    const double phi = phi1
        - (n1 * tanPhi1 / r1)
            * (d * d / 2 - (5 + 3 * t1 + 10 * c1 - 4 * c1 * c1 - 9 * ep2) * std::pow(d, 4) / 24
               + (61 + 90 * t1 + 298 * c1 + 45 * t1 * t1 - 252 * ep2 - 3 * c1 * c1) * std::pow(d, 6) / 720);
    const double lambda = (d - (1 + 2 * t1 + c1) * std::pow(d, 3) / 6
                           + (5 - 2 * c1 + 28 * t1 - 3 * c1 * c1 + 8 * ep2 + 24 * t1 * t1) * std::pow(d, 5) / 120)
        / cosPhi1;

    // Example: zone 39 with easting 538000 gives d > 0, so the longitude comes out a little above
    // 51 degrees.
    return {phi * 180 / pi, lambda0 + lambda * 180 / pi};
}

std::optional<NationalIdLocation> parseNationalId(const QString &id)
{
    // Failing short texts first keeps the fixed slices below inside the string.
    if (id.size() < IdLength)
        return std::nullopt;
    const QStringView view(id);
    // Example: "538000" + "3950000" + "39" gives easting 538000, northing 3950000 and zone 39; a
    // zone of "00" or "61" fails the 1..60 check.
    const auto easting = digitsValue(view.sliced(0, 6));
    const auto northing = digitsValue(view.sliced(6, 7));
    const auto zone = digitsValue(view.sliced(13, 2));
    if (!easting || !northing || !zone || *zone < 1 || *zone > 60)
        return std::nullopt;
    const LatLon ll = utmToLatLon(*zone, *easting, *northing);
    return NationalIdLocation{*zone, double(*easting), double(*northing), ll.latitude, ll.longitude};
}

std::optional<LocationTexts> validateAndCalculate(const QString &fieldText)
{
    const auto location = parseNationalId(faToEn(fieldText));
    if (!location)
        return std::nullopt;
    // Easting and northing are whole numbers, so zero decimals print them without a fraction;
    // QString::number writes '.' and no grouping, so the coordinate texts go straight into a map
    // address.
    return LocationTexts{
        QString::number(location->easting, 'f', 0),
        QString::number(location->northing, 'f', 0),
        QString::number(location->zone),
        QString::number(location->latitude, 'f', 6),
        QString::number(location->longitude, 'f', 6),
    };
}

QString mapButtonLabel(MapService service)
{
    switch (service) {
    case MapService::TaxMap:
        // The tax map and national map labels take the host from OutsideServices, so they follow
        // the host the build sets.
        return QStringLiteral("نمایش در نقشه ") + OutsideServices::host(OutsideService::TaxSite);
    case MapService::PostMap:
        return QStringLiteral("نمایش در سامانه سیما (جستجوی کدپستی)");
    case MapService::GoogleMaps:
        return QStringLiteral("نمایش در Google Maps");
    case MapService::Balad:
        return QStringLiteral("نمایش در بلد");
    case MapService::Neshan:
        return QStringLiteral("نمایش در نشان");
    case MapService::NationalMap:
        return QStringLiteral("نمایش در ") + OutsideServices::host(OutsideService::NationalMap);
    }
    return {};
}

QString mapAddress(MapService service, const QString &lat, const QString &lon, int provinceNumber)
{
    // The coordinate texts are joined as given, without encoding; Balad takes longitude before
    // latitude, and Neshan repeats the pair in its fragment.
    const QString slash = QStringLiteral("/");
    const QString comma = QStringLiteral(",");
    switch (service) {
    case MapService::TaxMap:
        return OutsideServices::address(OutsideService::TaxSite,
                                        QStringLiteral("/action/do/getaddressgeolocation/")
                                            + QString::number(provinceNumber) + slash + lat + slash + lon);
    case MapService::PostMap:
        return OutsideServices::address(OutsideService::PostMap, QStringLiteral("/#18/") + lat + slash + lon);
    case MapService::GoogleMaps:
        return OutsideServices::address(OutsideService::GoogleMaps,
                                        QStringLiteral("/maps/@") + lat + comma + lon + QStringLiteral(",19z"));
    case MapService::Balad:
        return OutsideServices::address(OutsideService::Balad,
                                        QStringLiteral("/directions/driving?destination=") + lon + comma + lat);
    case MapService::Neshan:
        return OutsideServices::address(OutsideService::Neshan,
                                        QStringLiteral("/maps/routing/car/destination/") + lat + comma + lon
                                            + QStringLiteral("#c") + lat + QStringLiteral("-") + lon
                                            + QStringLiteral("-15z-0p"));
    case MapService::NationalMap:
        return OutsideServices::address(OutsideService::NationalMap,
                                        QStringLiteral("/lat/") + lat + QStringLiteral("/lng/") + lon
                                            + QStringLiteral("/z/18"));
    }
    return {};
}

} // namespace velunor::jam
