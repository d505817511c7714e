/*
 * Tests the parsing and file helpers behind VPN server handling: error-code extraction and its
 * message table, ping output parsing, host checks before pinging, server-list JSON parsing,
 * phone-book checks, merging and writing, and reading an interface address from command output.
 * Most slots are data-driven: each _data slot declares columns and rows, and QtTest runs the
 * matching slot once per row, reading values with QFETCH. Only badHostIsNeverPinged installs a
 * command runner, and it removes it again before asserting.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "platform/platform.h"
#include "scripted_command_runner.h"
#include "vpn/vpn_errors.h"
#include "vpn/vpn_server.h"
#include "vpn/vpn_system.h"
#include "vpn/vpn_widget_state.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestVpnServer : public QObject {
    Q_OBJECT
private slots:
    void errorCode_data();
    void errorCode();
    void pingOutput_data();
    void pingOutput();
    void badHostIsNeverPinged_data();
    void badHostIsNeverPinged();
    void serverListKeepsSafeEntriesOnly();
    void serverListFailsOnNonText_data();
    void serverListFailsOnNonText();
    void phoneBookSection_data();
    void phoneBookSection();
    void phoneBookMerge_data();
    void phoneBookMerge();
    void phoneBookWriteMakesFolders();
    void interfaceAddress_data();
    void interfaceAddress();
};

void TestVpnServer::errorCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("errorText");
    // Among several codes, a priority order rather than position decides: 691 beats 800, 711 beats
    // 720, 628 beats 619. Digits inside a longer number do not count (6910), a longer known code
    // beats its tail (13806, not 806), and no known code gives "default".
    QTest::newRow("691") << u"Remote Access error 691 - Access was denied"_s << u"691"_s
                         << u"خطا 691 : نام کاربری یا رمز عبور اشتباه"_s;
    QTest::newRow("800 then 691") << u"error 800 ... later 691"_s << u"691"_s
                                  << u"خطا 691 : نام کاربری یا رمز عبور اشتباه"_s;
    QTest::newRow("6910 only") << u"code 6910"_s << u"default"_s << u"خطا default : خطای ناشناخته"_s;
    QTest::newRow("13806 not 806") << u"13806"_s << u"13806"_s
                                   << u"خطا 13806 : خطای گواهی IKEv2: سرور دیگری را امتحان کنید"_s;
    QTest::newRow("711 before 720") << u"720 and 711"_s << u"711"_s << u"خطا 711 : عدم برقراری اتصال"_s;
    QTest::newRow("628 before 619") << u"619 628"_s << u"628"_s << u"خطا 628 : اتصال قطع شد"_s;
    // The expected title contains a zero-width non-joiner, and QCOMPARE is exact, so the table
    // text must carry that same character.
    QTest::newRow("809 zwnj")
        << u"809"_s << u"809"_s
        << u"خطا 809 : عدم برقراری اتصال: پورت‌های VPN مسدود است، سرور دیگری را امتحان کنید"_s;
    QTest::newRow("bare number from RAS") << u"691"_s << u"691"_s << u"خطا 691 : نام کاربری یا رمز عبور اشتباه"_s;
    QTest::newRow("empty") << QString() << u"default"_s << u"خطا default : خطای ناشناخته"_s;
}

void TestVpnServer::errorCode()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(QString, errorText);
    // Rebuilds the shown message from prefix, code and table title, so each row checks the
    // extraction and the table entry, including "default".
    const QString found = extractVpnErrorCode(text);
    QCOMPARE(found, code);
    QCOMPARE(u"خطا "_s + found + u" : "_s + vpnErrorRow(found).title, errorText);
}

void TestVpnServer::pingOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("reachable");
    // The expected ms is the number after time= or time<. It is 999 when a reply has TTL but no
    // time, and 9999 with reachable false when no TTL marker appears. A time alone does not make a
    // host reachable, and TTL is matched in either case.
    QTest::newRow("time") << u"Reply from 10.0.0.1: bytes=32 time=23ms TTL=57\r\n"_s << 23 << true;
    QTest::newRow("under one ms") << u"Reply from 10.0.0.1: bytes=32 time<1ms TTL=128\r\n"_s << 1 << true;
    QTest::newRow("ttl without time") << u"Reply from 10.0.0.1: bytes=32 TTL=57\r\n"_s << 999 << true;
    QTest::newRow("lower-case ttl") << u"64 bytes from 10.0.0.1: ttl=57 time=8ms"_s << 8 << true;
    QTest::newRow("timed out") << u"Request timed out.\r\n"_s << 9999 << false;
    QTest::newRow("time but no ttl") << u"Reply from 10.0.0.1: Destination host unreachable. time=3ms"_s << 9999
                                     << false;
}

void TestVpnServer::pingOutput()
{
    QFETCH(QString, output);
    QFETCH(int, ms);
    QFETCH(bool, reachable);
    // The host argument plays no part here; only the output is parsed.
    const PingResult r = parsePingOutput(u"h"_s, output);
    QCOMPARE(r.ms, ms);
    QCOMPARE(r.reachable, reachable);
}

void TestVpnServer::badHostIsNeverPinged_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("space") << u"a b"_s;
    QTest::newRow("leading hyphen") << u"-x"_s;
    QTest::newRow("leading dot") << u".x"_s;
    QTest::newRow("trailing line feed") << u"x\n"_s;
    QTest::newRow("empty") << QString();
    // 254 characters is already too long.
    QTest::newRow("too long") << QString(254, u'a');
}

void TestVpnServer::badHostIsNeverPinged()
{
    QFETCH(QString, host);
    auto runner = std::make_shared<test::ScriptedCommandRunner>();
    // A good reply is scripted, so a host that got through would come back reachable in 5 ms. The
    // 9999 result plus an empty call list shows the host was refused first.
    runner->answer(u"ping"_s, CommandResult::ok("Reply from 1.1.1.1: time=5ms TTL=50"));
    Platform::setCommandRunner(runner);
    const PingResult r = VPNWidgetState::_pingHost(host).result();
    // Removed before the checks, since a failing QCOMPARE returns from the slot and would leave
    // the runner installed.
    Platform::setCommandRunner(nullptr);
    QCOMPARE(r.ms, 9999);
    QVERIFY(!r.reachable);
    QVERIFY(runner->calls().isEmpty());
}

void TestVpnServer::serverListKeepsSafeEntriesOnly()
{
    // In this raw string the \r\n sequences are JSON escapes, which the parser decodes into real
    // line breaks.
    const QByteArray body = R"([
        {"name":"A","ping_host":"h1","data":"[VELUNOR]\r\nMEDIA=rastapi\r\n","internal":true},
        {"name":"B","ping_host":"h2","data":"\n[VELUNOR]\nMEDIA=rastapi\n","internal":"true"},
        {"name":"Dll","ping_host":"h3","data":"[VELUNOR]\r\n customrasdialdll = x.dll\r\n"},
        {"name":"Two","ping_host":"h4","data":"[VELUNOR]\r\nA=1\r\n[EVIL]\r\nB=2\r\n"},
        {"name":"Other","ping_host":"h5","data":"[OTHER]\r\nA=1\r\n"}
    ])";
    // Each ignoreMessage must come before the call, and an expected warning that never arrives
    // fails the test. So these lines also prove each rejected entry is reported by name: a DLL key
    // caught in lower case after spaces, a second section, and a different header.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"VPN server \"Dll\" left out"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"VPN server \"Two\" left out"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"VPN server \"Other\" left out"_s));
    const QList<VpnServer> servers = parseVpnServerList(body);
    QCOMPARE(servers.size(), 2);
    QCOMPARE(servers.at(0).name, u"A"_s);
    QVERIFY(servers.at(0).internal);
    // B is kept despite its leading line feed and LF-only line ends.
    QCOMPARE(servers.at(1).pingHost, u"h2"_s);
    QVERIFY(!servers.at(1).internal); // only the boolean true counts
}

void TestVpnServer::serverListFailsOnNonText_data()
{
    QTest::addColumn<QByteArray>("body");
    // Unsafe phone-book data only drops one entry, but a wrong type or shape anywhere makes the
    // whole body throw VpnServerListError. This includes 70 nested arrays.
    QTest::newRow("name a number") << QByteArray(R"([{"name":1,"ping_host":"h","data":"[VELUNOR]"}])");
    QTest::newRow("data missing") << QByteArray(R"([{"name":"a","ping_host":"h"}])");
    QTest::newRow("item not an object") << QByteArray(R"([{"name":"a","ping_host":"h","data":"[VELUNOR]"}, 3])");
    QTest::newRow("object, not a list") << QByteArray(R"({"name":"a"})");
    QTest::newRow("not JSON") << QByteArray("<html>");
    QTest::newRow("too deep") << QByteArray(70, '[') + QByteArray(70, ']');
}

void TestVpnServer::serverListFailsOnNonText()
{
    QFETCH(QByteArray, body);
    QVERIFY_THROWS_EXCEPTION(VpnServerListError, parseVpnServerList(body));
}

void TestVpnServer::phoneBookSection_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("accepted");
    // The header must be the exact upper-case line, after optional blank lines. A DLL key or any
    // second section, even an indented one, rejects the data; CRLF and LF ends both pass.
    QTest::newRow("plain") << u"[VELUNOR]\r\nMEDIA=rastapi\r\n"_s << true;
    QTest::newRow("leading blank lines") << u"\r\n\r\n[VELUNOR]\r\nA=1"_s << true;
    QTest::newRow("lower-case header") << u"[velunor]\r\nA=1"_s << false;
    QTest::newRow("no header") << u"MEDIA=rastapi"_s << false;
    QTest::newRow("custom dial dll") << u"[VELUNOR]\r\nCustomDialDll=a.dll"_s << false;
    QTest::newRow("second section") << u"[VELUNOR]\r\nA=1\r\n  [X]"_s << false;
    QTest::newRow("lf line ends") << u"[VELUNOR]\nMEDIA=rastapi\n"_s << true;
    // A lone CR is refused wherever it stands, even last. NEL, U+2028 and U+2029 are refused too,
    // even before a harmless key.
    QTest::newRow("lone cr before a dll key") << u"[VELUNOR]\r\nA=1\rCustomDialDll=a.dll"_s << false;
    QTest::newRow("lone cr before a section") << u"[VELUNOR]\r\nA=1\r[X]\r\n"_s << false;
    QTest::newRow("lone cr at the end") << u"[VELUNOR]\r\nA=1\r"_s << false;
    QTest::newRow("next line") << u"[VELUNOR]\r\nA=1\u0085CustomRasDialDll=a.dll"_s << false;
    QTest::newRow("line separator") << u"[VELUNOR]\r\nA=1\u2028B=2"_s << false;
    QTest::newRow("paragraph separator") << u"[VELUNOR]\r\nA=1\u2029CustomDialDll=a.dll"_s << false;
}

void TestVpnServer::phoneBookSection()
{
    QFETCH(QString, data);
    QFETCH(bool, accepted);
    QCOMPARE(isAcceptablePhoneBookSection(data), accepted);
}

void TestVpnServer::phoneBookMerge_data()
{
    // exists chooses between an existing file holding old, possibly empty, and no file (nullopt).
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("merged");
    // The section is replaced up to the next header and the other sections keep their bytes. The
    // new data's LF ends become CRLF, with a trailing CRLF added.
    QTest::newRow("replaced in place") << true << u"[OTHER]\r\nX=1\r\n[VELUNOR]\r\nold=1\r\n[Z]\r\nY=2\r\n"_s
                                       << u"[VELUNOR]\nnew=1"_s
                                       << u"[OTHER]\r\nX=1\r\n[VELUNOR]\r\nnew=1\r\n[Z]\r\nY=2\r\n"_s;
    QTest::newRow("last section") << true << u"[A]\r\n[VELUNOR]\r\nold=1\r\n"_s << u"[VELUNOR]\r\nnew=1\r\n"_s
                                  << u"[A]\r\n[VELUNOR]\r\nnew=1\r\n"_s;
    // An existing empty file gets a leading blank line, while a missing file (last row) does not.
    QTest::newRow("emptied file") << true << QString() << u"[VELUNOR]\nA=1\n"_s << u"\r\n[VELUNOR]\r\nA=1\r\n"_s;
    // Without a matching header, the section is appended after a blank line.
    QTest::newRow("appended") << true << u"[A]\r\nB=1\r\n"_s << u"[VELUNOR]\r\nA=1"_s
                              << u"[A]\r\nB=1\r\n\r\n[VELUNOR]\r\nA=1\r\n"_s;
    // Only a line that is exactly the header counts; the same text inside a value is ignored.
    QTest::newRow("name in another section's value")
        << true << u"[OTHER]\r\nComment=like [VELUNOR]\r\nPhoneNumber=1.2.3.4\r\n[VELUNOR]\r\nold=1\r\n"_s
        << u"[VELUNOR]\r\nnew=1"_s
        << u"[OTHER]\r\nComment=like [VELUNOR]\r\nPhoneNumber=1.2.3.4\r\n[VELUNOR]\r\nnew=1\r\n"_s;
    QTest::newRow("only named elsewhere: appended")
        << true << u"[OTHER]\r\nComment=[VELUNOR]\r\nPhoneNumber=1.2.3.4\r\n"_s << u"[VELUNOR]\r\nA=1"_s
        << u"[OTHER]\r\nComment=[VELUNOR]\r\nPhoneNumber=1.2.3.4\r\n\r\n[VELUNOR]\r\nA=1\r\n"_s;
    // Only the replaced section gets CRLF; the following section keeps its LF ends.
    QTest::newRow("header on the first line, lf ends")
        << true << u"[VELUNOR]\nold=1\n[Z]\nY=2\n"_s << u"[VELUNOR]\nnew=1"_s << u"[VELUNOR]\r\nnew=1\r\n[Z]\nY=2\n"_s;
    // A header at the very end, with no line end, is still replaced.
    QTest::newRow("header last, no line end")
        << true << u"[A]\r\n[VELUNOR]"_s << u"[VELUNOR]\r\nB=1"_s << u"[A]\r\n[VELUNOR]\r\nB=1\r\n"_s;
    QTest::newRow("no file") << false << QString() << u"[VELUNOR]\nA=1"_s << u"[VELUNOR]\r\nA=1\r\n"_s;
}

void TestVpnServer::phoneBookMerge()
{
    QFETCH(bool, exists);
    QFETCH(QString, old);
    QFETCH(QString, data);
    QFETCH(QString, merged);
    QCOMPARE(mergePhoneBook(exists ? std::optional<QString>(old) : std::nullopt, u"VELUNOR"_s, data), merged);
}

void TestVpnServer::phoneBookWriteMakesFolders()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a/b/rasphone.pbk"_s);
    // The parent folders a/b must be created. The file gets CRLF ends, and no ".tmp" file may
    // remain beside it.
    writePhoneBookEntry(path, u"VELUNOR"_s, u"[VELUNOR]\nA=1"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[VELUNOR]\r\nA=1\r\n"));
    QVERIFY(!QFile::exists(path + u".tmp"_s));
}

void TestVpnServer::interfaceAddress_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("address");
    // The address must come from the section headed with the expected interface name, not from the
    // first IP Address line. Rows spell that name in two cases, and both match.
    const QString two = u"\r\nConfiguration for interface \"Ethernet\"\r\n"
                        u"    DHCP enabled:                         Yes\r\n"
                        u"    IP Address:                           192.168.1.20\r\n"
                        u"\r\n"
                        u"Configuration for interface \"Velunor\"\r\n"
                        u"    DHCP enabled:                         No\r\n"
                        u"    IP Address:                           172.16.50.14\r\n"
                        u"\r\n"_s;
    QTest::newRow("two interfaces") << two << u"172.16.50.14"_s;
    // A blank line ends the section, so the later address is ignored.
    QTest::newRow("no address line")
        << u"Configuration for interface \"VELUNOR\"\r\n    DHCP enabled: No\r\n\r\n    IP Address: 1.2.3.4\r\n"_s
        << QString();
    // Another interface heading does not end the section, so the address under it is still
    // returned.
    QTest::newRow("other heading does not end the section")
        << u"Configuration for interface \"VELUNOR\"\nConfiguration for interface \"X\"\n    IP Address: 10.1.2.3\n"_s
        << u"10.1.2.3"_s;
    QTest::newRow("no section") << u"Configuration for interface \"Ethernet\"\n    IP Address: 10.0.0.2\n"_s
                                << QString();
    QTest::newRow("address label case matters")
        << u"Configuration for interface \"VELUNOR\"\n    ip address: 10.0.0.2\n"_s << QString();
}

void TestVpnServer::interfaceAddress()
{
    QFETCH(QString, output);
    QFETCH(QString, address);
    // value_or turns a missing address into an empty string, matching the QString() rows.
    QCOMPARE(vpnInterfaceAddress(output).value_or(QString()), address);
}

QTEST_GUILESS_MAIN(TestVpnServer)
#include "test_vpn_server.moc"
