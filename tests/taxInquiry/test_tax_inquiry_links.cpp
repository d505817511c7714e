/*
 * Checks that each link built by TaxInquiryLinks is an https address on the host that
 * OutsideServices assigns to its service, and that the Tehran dialog's tile and button lists have
 * the expected sizes and labels. addresses_data pairs each link with a service and with the path
 * expected after the host. addresses then rebuilds the full string from those pieces and parses it
 * with QUrl.
 */
#include <QTest>
#include <QUrl>

#include "core/outside_services.h"
#include "taxInquiry/tax_inquiry_links.h"

using namespace velunor;

class TestTaxInquiryLinks : public QObject {
    Q_OBJECT
private slots:
    void addresses_data();
    void addresses();
    void tehranDialog();
};

void TestTaxInquiryLinks::addresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<OutsideService>("service");
    QTest::addColumn<QString>("pieces");
    QTest::newRow("block and row") << TaxInquiryLinks::blockAndRow() << OutsideService::TaxSite
                                   << QStringLiteral("/action/do/getaddressgeolocation/");
    QTest::newRow("payment") << TaxInquiryLinks::taxPayment() << OutsideService::TaxPayment << QStringLiteral("/");
    QTest::newRow("certificate") << TaxInquiryLinks::certificate() << OutsideService::TaxSite
                                 << QStringLiteral("/action/do/Get187CertificateConfirmation");
    QTest::newRow("postal code") << TaxInquiryLinks::postalCode() << OutsideService::PostMap
                                 << QStringLiteral("/#5/31.77/54.82");
    // tiles is indexed from zero, so row "tile 1" is tiles[0] and "tile 8" is tiles[7];
    // tehranButtons()[2] is the third button.
    const auto tiles = TaxInquiryLinks::tehranTiles();
    QTest::newRow("tile 1") << tiles[0].address << OutsideService::TaxSite
                            << QStringLiteral("/action/do/getaddressgeolocation/30");
    QTest::newRow("tile 3") << tiles[2].address << OutsideService::CoordinateMap
                            << QStringLiteral("/?z=11;p=35.68992,51.39094;;");
    QTest::newRow("tile 8") << tiles[7].address << OutsideService::TehranInquiry << QStringLiteral("/#/login");
    QTest::newRow("electricity") << TaxInquiryLinks::tehranButtons()[2].address << OutsideService::Electricity
                                 << QStringLiteral("/auth");
}

void TestTaxInquiryLinks::addresses()
{
    QFETCH(QString, address);
    QFETCH(OutsideService, service);
    QFETCH(QString, pieces);
    // The string comparison pins the exact text, and the QUrl checks then confirm it parses to the
    // same scheme and host, so a path that broke the host part fails here too.
    QCOMPARE(address, QStringLiteral("https://") + OutsideServices::host(service) + pieces);
    const QUrl url(address);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.host(), OutsideServices::host(service));
}

void TestTaxInquiryLinks::tehranDialog()
{
    const auto tiles = TaxInquiryLinks::tehranTiles();
    // Nine tiles, so index 8 is the last one; its label is checked verbatim.
    QCOMPARE(tiles.size(), 9);
    QCOMPARE(tiles[8].label, QStringLiteral("ادارات امور مالیاتی شهر و استان تهران"));
    const auto buttons = TaxInquiryLinks::tehranButtons();
    QCOMPARE(buttons.size(), 4);
    QStringList labels;
    for (const auto &b : buttons)
        labels.append(b.label);
    // Comparing the whole list checks both the four labels and their order.
    QCOMPARE(labels,
             (QStringList{QStringLiteral("تلفن"), QStringLiteral("کار"), QStringLiteral("برق"), QStringLiteral("آب")}));
}

QTEST_GUILESS_MAIN(TestTaxInquiryLinks)
#include "test_tax_inquiry_links.moc"
