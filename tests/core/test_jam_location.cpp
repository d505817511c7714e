/*
 * Table-driven Qt tests for the jam location helpers. validateAndCalculate turns a 15-digit
 * identifier into easting, northing, zone and latitude/longitude texts, and parseNationalId must
 * reject the same malformed identifiers. mapAddress builds one link per map service, and provinces
 * and filterProvinces give the fixed province list and a text search over it. Each `_data` slot
 * fills rows that its namesake slot fetches and checks, so the expected values live only in the
 * row tables.
 */
#include <QTest>

#include "core/jam_location.h"
#include "core/outside_services.h"

using namespace velunor;
using namespace velunor::jam;

// Builds a QStringList from Latin-1 literals so each row's expected texts can be written as plain
// C strings.
static QStringList ascii(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out.append(QString::fromLatin1(t));
    return out;
}

class TestJamLocation : public QObject {
    Q_OBJECT
private slots:
    void identifier_data();
    void identifier();
    void invalidIdentifier_data();
    void invalidIdentifier();
    void mapAddresses_data();
    void mapAddresses();
    void provinceList();
    void filter_data();
    void filter();
};

void TestJamLocation::identifier_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("texts"); // easting, northing, zone, latitude, longitude
    // The 15 digits split as six for easting, seven for northing and two for zone: 538123 |
    // 3980456 | 39.
    QTest::newRow("example") << QStringLiteral("538123398045639")
                             << ascii({"538123", "3980456", "39", "35.967767", "51.422816"});
    // Only the first 15 digits are read, so the trailing 123 leaves every text unchanged.
    QTest::newRow("digits after the 15th ignored")
        << QStringLiteral("538123398045639123") << ascii({"538123", "3980456", "39", "35.967767", "51.422816"});
    // Persian digits give exactly the same texts as their Latin counterparts in the first row.
    QTest::newRow("Persian digits") << QStringLiteral("۵۳۸۱۲۳۳۹۸۰۴۵۶۳۹")
                                    << ascii({"538123", "3980456", "39", "35.967767", "51.422816"});
    // With easting 500000 the longitude is the zone's central meridian: 51 in zone 39 and 45 in
    // zone 38, six degrees per zone, and the latitude matches in both rows.
    QTest::newRow("central meridian zone 39")
        << QStringLiteral("500000398045639") << ascii({"500000", "3980456", "39", "35.968512", "51.000000"});
    QTest::newRow("central meridian zone 38")
        << QStringLiteral("500000398045638") << ascii({"500000", "3980456", "38", "35.968512", "45.000000"});
    // By that six-degree step the meridians of zones 40 and 41 are 57 and 63, so easting 300000
    // lands west (54.64) and 720000 lands east (65.20).
    QTest::newRow("west of the meridian")
        << QStringLiteral("300000450000040") << ascii({"300000", "4500000", "40", "40.626640", "54.635319"});
    QTest::newRow("east of the meridian")
        << QStringLiteral("720000290000041") << ascii({"720000", "2900000", "41", "26.202709", "65.201753"});
    // Leading zeros are dropped from the texts: 050000 gives "50000" and zone 09 gives "9", whose
    // meridian far to the west yields a negative longitude.
    QTest::newRow("leading zeros") << QStringLiteral("050000398045609")
                                   << ascii({"50000", "3980456", "9", "35.865006", "-133.982456"});
}

void TestJamLocation::identifier()
{
    QFETCH(QString, id);
    QFETCH(QStringList, texts);
    // The result tests false on failure, so its presence is checked before any field is read.
    const auto got = validateAndCalculate(id);
    QVERIFY(got);
    // All five fields are compared as one list, so a mismatch prints every value at once.
    QCOMPARE((QStringList{got->easting, got->northing, got->zone, got->latitude, got->longitude}), texts);
}

void TestJamLocation::invalidIdentifier_data()
{
    QTest::addColumn<QString>("id");
    // Wrong length, empty input, a non-digit and a minus sign fail, and zones 00 and 61 fall
    // outside the accepted range.
    QTest::newRow("fourteen digits") << QStringLiteral("53812339804563");
    QTest::newRow("empty") << QString();
    QTest::newRow("zone 00") << QStringLiteral("500000398045600");
    QTest::newRow("zone 61") << QStringLiteral("500000398045661");
    QTest::newRow("not digits") << QStringLiteral("5381233980456x9");
    QTest::newRow("sign inside") << QStringLiteral("-38123398045639");
}

void TestJamLocation::invalidIdentifier()
{
    QFETCH(QString, id);
    // Both the full calculation and the plain parse must reject every row.
    QVERIFY(!validateAndCalculate(id));
    QVERIFY(!parseNationalId(id));
}

void TestJamLocation::mapAddresses_data()
{
    QTest::addColumn<MapService>("service");
    QTest::addColumn<OutsideService>("host");
    QTest::addColumn<QString>("pieces");
    // Each row pairs a service with the host the link must start with; only the tax map path
    // carries the zoom argument 30, the others use fixed zoom levels.
    QTest::newRow("tax map") << MapService::TaxMap << OutsideService::TaxSite
                             << QStringLiteral("/action/do/getaddressgeolocation/30/35.967767/51.422816");
    QTest::newRow("post map") << MapService::PostMap << OutsideService::PostMap
                              << QStringLiteral("/#18/35.967767/51.422816");
    QTest::newRow("google") << MapService::GoogleMaps << OutsideService::GoogleMaps
                            << QStringLiteral("/maps/@35.967767,51.422816,19z");
    // This service takes longitude before latitude.
    QTest::newRow("balad: longitude first") << MapService::Balad << OutsideService::Balad
                                            << QStringLiteral("/directions/driving?destination=51.422816,35.967767");
    QTest::newRow("neshan") << MapService::Neshan << OutsideService::Neshan
                            << QStringLiteral("/maps/routing/car/destination/35.967767,51.422816"
                                              "#c35.967767-51.422816-15z-0p");
    QTest::newRow("national map") << MapService::NationalMap << OutsideService::NationalMap
                                  << QStringLiteral("/lat/35.967767/lng/51.422816/z/18");
}

void TestJamLocation::mapAddresses()
{
    QFETCH(MapService, service);
    QFETCH(OutsideService, host);
    QFETCH(QString, pieces);
    const QString address = mapAddress(service, QStringLiteral("35.967767"), QStringLiteral("51.422816"), 30);
    QCOMPARE(address, QStringLiteral("https://") + OutsideServices::host(host) + pieces);
    // An empty host would still let the comparison pass, so each host must also be set.
    QVERIFY(!OutsideServices::host(host).isEmpty());
}

void TestJamLocation::provinceList()
{
    const auto &all = provinces();
    // There are 31 provinces, and they must keep the order of the numbers list.
    QCOMPARE(all.size(), 31);
    const QList<int> numbers{13, 14, 61, 20, 49, 27, 88, 30, 25, 31, 19, 21, 16, 29, 99, 66,
                             17, 63, 62, 22, 18, 15, 28, 64, 55, 26, 12, 44, 23, 24, 77};
    int arabicSpelled = 0;
    for (int i = 0; i < all.size(); ++i) {
        QCOMPARE(all[i].number, numbers[i]);
        // No name may use U+06CC or U+06A9, while 17 names use U+064A or U+0643.
        QVERIFY(!all[i].name.contains(QChar(0x06CC)) && !all[i].name.contains(QChar(0x06A9)));
        if (all[i].name.contains(QChar(0x064A)) || all[i].name.contains(QChar(0x0643)))
            ++arabicSpelled;
    }
    QCOMPARE(arabicSpelled, 17);
    // Index 7 is number 30, the entry the tehran filter row finds.
    QCOMPARE(all[7].name, QStringLiteral("تهران"));
}

void TestJamLocation::filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("numbers");
    // Matches are substrings anywhere in a name and come back in provinces() order, e.g. 31, 19,
    // 21 for the khorasan row.
    QTest::newRow("rman") << QStringLiteral("رمان") << QList<int>{18, 15};
    QTest::newRow("khorasan") << QStringLiteral("خراسان") << QList<int>{31, 19, 21};
    QTest::newRow("stan") << QStringLiteral("ستان") << QList<int>{16, 66, 22, 64, 26};
    // The empty-search row expects every province, built from provinces() so it follows the list
    // order.
    QList<int> all;
    for (const Province &p : provinces())
        all.append(p.number);
    QTest::newRow("empty: all, in order") << QString() << all;
    QTest::newRow("tehran") << QStringLiteral("تهران") << QList<int>{30};
    // Spelling the search with either form of yeh or kaf matches the same provinces.
    QTest::newRow("Arabic yeh") << QStringLiteral("آذربايجان") << QList<int>{13, 14};
    QTest::newRow("Persian yeh") << QStringLiteral("آذربایجان") << QList<int>{13, 14};
    QTest::newRow("Persian kaf") << QStringLiteral("کرمان") << QList<int>{18, 15};
    QTest::newRow("Persian yeh and kaf") << QStringLiteral("یزد") << QList<int>{77};
    // The search is not trimmed, so a leading space finds nothing.
    QTest::newRow("no trimming") << QStringLiteral(" قم") << QList<int>{};
    QTest::newRow("no match") << QStringLiteral("پاریس") << QList<int>{};
}

void TestJamLocation::filter()
{
    QFETCH(QString, search);
    QFETCH(QList<int>, numbers);
    QList<int> got;
    for (const Province &p : filterProvinces(search))
        got.append(p.number);
    QCOMPARE(got, numbers);
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestJamLocation)
#include "test_jam_location.moc"
