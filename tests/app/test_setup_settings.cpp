/*
 * Unit tests for the setup reply parser and the helpers around it. SetupReply::parse turns a
 * response body into a SetupFetchResult: its failure field says why parsing failed, and its
 * settings carry the app version, whether that version is accepted, and the routes that were kept.
 * The file also checks the address and host name checks, the failure messages, the request address
 * and RetryCountdown. Most cases are data-driven: each _data method lists rows of input and
 * expected output, and the matching method runs once per row.
 */
#include <QtTest>

#include "app/retry_countdown.h"
#include "app/setup_settings.h"
#include "hostile_input.h"
#include "vpn/vpn_server.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestSetupSettings : public QObject {
    Q_OBJECT
private slots:
    void version_data();
    void version();
    void routes_data();
    void routes();
    void malformed_data();
    void malformed();
    void ipv4_data();
    void ipv4();
    void hostName_data();
    void hostName();
    void messages();
    void requestUrl();
    void countdownRunsDownThenFires();
};

// Only the text values "25" and "26" are accepted. Any other text is still shown as given, and a
// JSON number is shown as its text but rejected. A missing, null or empty value shows as empty.
// Text is not trimmed, so " 26" is rejected.
void TestSetupSettings::version_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("shown");
    QTest::newRow("26") << QByteArray(R"({"app_version":"26"})") << true << u"26"_s;
    QTest::newRow("25") << QByteArray(R"({"app_version":"25"})") << true << u"25"_s;
    QTest::newRow("27") << QByteArray(R"({"app_version":"27"})") << false << u"27"_s;
    QTest::newRow("empty") << QByteArray(R"({"app_version":""})") << false << QString();
    QTest::newRow("missing") << QByteArray(R"({})") << false << QString();
    QTest::newRow("null") << QByteArray(R"({"app_version":null})") << false << QString();
    QTest::newRow("number 26") << QByteArray(R"({"app_version":26})") << false << u"26"_s;
    QTest::newRow("padded") << QByteArray(R"({"app_version":" 26"})") << false << u" 26"_s;
}

void TestSetupSettings::version()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    QFETCH(QString, shown);
    const SetupFetchResult r = SetupReply::parse(body);
    QVERIFY(r.ok());
    QCOMPARE(r.settings.versionAccepted, accepted);
    QCOMPARE(r.settings.appVersion, shown);
    // A body without vpn_routes leaves the routes unset rather than giving an empty list.
    QVERIFY(!r.settings.vpnRoutes.has_value());
}

// Each bad route is dropped on its own and the rest are kept in order, so the ips column lists the
// expected survivors. Dropped are a domain holding a line feed or a space, an ip out of range,
// with a leading zero or with extra text, and a route missing either field.
void TestSetupSettings::routes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("ips"); // of the kept routes

    QTest::newRow("two good") << QByteArray(
        R"({"vpn_routes":[{"ip":"10.1.2.3","domain":"sabt.ssaa.ir"},{"ip":"192.168.0.1","domain":"ssaa.ir"}]})")
                              << QStringList{u"10.1.2.3"_s, u"192.168.0.1"_s};
    QTest::newRow("empty list") << QByteArray(R"({"vpn_routes":[]})") << QStringList{};
    // Only the first route is dropped; the second, valid one is still kept.
    QTest::newRow("line feed in domain") << QByteArray(
        R"({"vpn_routes":[{"ip":"10.0.0.1","domain":"a.ir\n1.2.3.4 bank.ir"},{"ip":"10.0.0.2","domain":"b.ir"}]})")
                                         << QStringList{u"10.0.0.2"_s};
    QTest::newRow("space in domain") << QByteArray(R"({"vpn_routes":[{"ip":"10.0.0.1","domain":"a ir"}]})")
                                     << QStringList{};
    QTest::newRow("ip out of range") << QByteArray(R"({"vpn_routes":[{"ip":"10.0.0.256","domain":"a.ir"}]})")
                                     << QStringList{};
    QTest::newRow("ip with leading zero")
        << QByteArray(R"({"vpn_routes":[{"ip":"010.0.0.1","domain":"a.ir"}]})") << QStringList{};
    QTest::newRow("ip with command") << QByteArray(R"({"vpn_routes":[{"ip":"10.0.0.1 & calc","domain":"a.ir"}]})")
                                     << QStringList{};
    QTest::newRow("missing domain") << QByteArray(R"({"vpn_routes":[{"ip":"10.0.0.1"}]})") << QStringList{};
    QTest::newRow("missing ip") << QByteArray(R"({"vpn_routes":[{"domain":"a.ir"}]})") << QStringList{};
}

void TestSetupSettings::routes()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, ips);
    const SetupFetchResult r = SetupReply::parse(body);
    QVERIFY(r.ok());
    QVERIFY(r.settings.vpnRoutes.has_value());
    QStringList kept;
    for (const auto &route : *r.settings.vpnRoutes)
        kept << route.value(u"ip"_s);
    QCOMPARE(kept, ips);
}

// Bodies that are not valid JSON give NotJson, while valid JSON of the wrong shape gives
// Unexpected. A route entry of the wrong type fails the whole reply, unlike bad content inside a
// route's text, which only drops that route.
void TestSetupSettings::malformed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("failure");
    QTest::newRow("html") << QByteArray("<html>bad gateway</html>") << int(SetupFailure::NotJson);
    QTest::newRow("cut off") << QByteArray(R"({"app_version":"26")") << int(SetupFailure::NotJson);
    QTest::newRow("empty body") << QByteArray() << int(SetupFailure::NotJson);
    QTest::newRow("array") << QByteArray(R"([1,2])") << int(SetupFailure::Unexpected);
    QTest::newRow("scalar") << QByteArray(R"("26")") << int(SetupFailure::Unexpected);
    QTest::newRow("routes not a list") << QByteArray(R"({"app_version":"26","vpn_routes":"10.0.0.1"})")
                                       << int(SetupFailure::Unexpected);
    QTest::newRow("route not an object") << QByteArray(R"({"app_version":"26","vpn_routes":["10.0.0.1"]})")
                                         << int(SetupFailure::Unexpected);
    QTest::newRow("route value not text")
        << QByteArray(R"({"app_version":"26","vpn_routes":[{"ip":10}]})") << int(SetupFailure::Unexpected);
    // The enclosing object adds one level to the arrays from test::nestedArrays, and nesting this
    // deep is reported as NotJson.
    QTest::newRow("nested 65") << QByteArray(R"({"app_version":"26","x":)" + test::nestedArrays(64) + "}")
                               << int(SetupFailure::NotJson);
    QTest::newRow("nested 50000") << QByteArray(R"({"app_version":"26","x":)" + test::nestedArrays(49999) + "}")
                                  << int(SetupFailure::NotJson);
}

void TestSetupSettings::malformed()
{
    QFETCH(QByteArray, body);
    QFETCH(int, failure);
    int found = -1;
    // Parsing runs inside test::onSmallStack, so each row also checks that parse completes there,
    // even on deeply nested input.
    test::onSmallStack([&] { found = int(SetupReply::parse(body).failure); });
    QCOMPARE(found, failure);
}

// Only four dot-separated decimal parts pass, with 255 as the top value. Non-ASCII digits, a
// trailing line feed, three parts or empty text all fail.
void TestSetupSettings::ipv4_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << u"185.12.0.9"_s << true;
    QTest::newRow("zeros") << u"0.0.0.0"_s << true;
    QTest::newRow("top") << u"255.255.255.255"_s << true;
    QTest::newRow("three parts") << u"10.0.1"_s << false;
    QTest::newRow("trailing newline") << u"10.0.0.1\n"_s << false;
    QTest::newRow("persian digits") << u"۱۰.0.0.1"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSetupSettings::ipv4()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isDottedIpv4(text), valid);
}

// Labels are separated by dots and may hold a hyphen only inside. Empty labels, whitespace, other
// signs and a text of 254 characters fail, while a single label passes.
void TestSetupSettings::hostName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("domain") << u"sabt.ssaa.ir"_s << true;
    QTest::newRow("single label") << u"intranet"_s << true;
    QTest::newRow("hyphen inside") << u"e-notary.ir"_s << true;
    QTest::newRow("leading hyphen") << u"-x.ir"_s << false;
    QTest::newRow("empty label") << u"a..ir"_s << false;
    QTest::newRow("tab") << u"a.ir\tb.ir"_s << false;
    QTest::newRow("hash") << u"a.ir#"_s << false;
    QTest::newRow("too long") << QString(254, QLatin1Char('a')) << false;
}

void TestSetupSettings::hostName()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isHostName(text), valid);
}

void TestSetupSettings::messages()
{
    // Each failure kind maps to a fixed message; only the HttpStatus one includes the code from
    // httpStatus, here 503.
    SetupFetchResult r;
    r.failure = SetupFailure::HttpStatus;
    r.httpStatus = 503;
    QCOMPARE(r.message(), u"سرور پاسخ مناسبی نداد (کد 503)"_s);
    r.failure = SetupFailure::TimedOut;
    QCOMPARE(r.message(), u"زمان اتصال به سرور به پایان رسید"_s);
    r.failure = SetupFailure::NoConnection;
    QCOMPARE(r.message(), u"اتصال به اینترنت برقرار نیست"_s);
    r.failure = SetupFailure::NotJson;
    QCOMPARE(r.message(), u"اطلاعات دریافتی از سرور قابل پردازش نیست"_s);
    r.failure = SetupFailure::Unexpected;
    QCOMPARE(r.message(), u"خطای غیرمنتظره رخ داد"_s);
}

void TestSetupSettings::requestUrl()
{
    // The path /setup is added to the base address, and the given number becomes the value of the
    // cache query.
    QCOMPARE(SetupReply::requestUrl(u"https://x.ir/app-api"_s, 1734567890123).toString(),
             u"https://x.ir/app-api/setup?cache=1734567890123"_s);
}

void TestSetupSettings::countdownRunsDownThenFires()
{
    RetryCountdown countdown;
    // A one-hour interval keeps the timer from ticking on its own, so the test drives each tick by
    // hand.
    countdown.setTickInterval(3600 * 1000);
    QSignalSpy shown(&countdown, &RetryCountdown::remainingChanged);
    QSignalSpy fired(&countdown, &RetryCountdown::elapsed);
    countdown.start(3);
    countdown.tick();
    countdown.tick();
    QCOMPARE(fired.count(), 0);
    countdown.tick();
    QCOMPARE(fired.count(), 1);
    QList<int> seen;
    for (const auto &args : shown)
        seen << args.at(0).toInt();
    // start(3) reports 3, and the first two ticks report 2 and 1. The third tick emits elapsed
    // instead of reporting 0.
    QCOMPARE(seen, (QList<int>{3, 2, 1}));
    QVERIFY(!countdown.isActive());
    // Once elapsed, the countdown is inactive and a further tick fires nothing.
    countdown.tick();
    QCOMPARE(fired.count(), 1);
}

QTEST_GUILESS_MAIN(TestSetupSettings)
#include "test_setup_settings.moc"
