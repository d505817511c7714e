/*
 * Tests velunor's shared helpers: digit and decimal conversion between Latin and Persian, bidi
 * isolation of file names, Arabic-to-Persian letter normalization with its presentation-form
 * table, file-size and Jalali date formatting, base addresses read from the environment, and the
 * browser launch path. The launch tests put fake URL openers and notifiers into Platform, and
 * cleanup clears them after each test. opalw and opalw2 return futures whose waitForFinished
 * rethrows a BrowserLaunchError, and opalw2 chooses the Edge or the legacy IE route from a stored
 * preference.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimeZone>

#include "core/arabic_presentation_forms.h"
#include "core/public.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "fakes.h"
#include "platform/platform.h"

using namespace velunor;

class TestPublic : public QObject {
    Q_OBJECT
private slots:
    void digits_data();
    void digits();
    void decimalDigits_data();
    void decimalDigits();
    void leftToRightIsolate_data();
    void leftToRightIsolate();
    void arabicToPersian_data();
    void arabicToPersian();
    void presentationTableSize();
    void formatFileSize_data();
    void formatFileSize();
    void formatJalaliDate_data();
    void formatJalaliDate();
    void formatDateUsesItsOwnZone();
    void baseAddressesFollowEnvironment();
    void safeBrowserAddress_data();
    void safeBrowserAddress();
    void edgeCommandKeepsAddressAsOneArgument();
    void ieScript_data();
    void ieScript();
    void ieScriptFileAndCommand();
    void opalwOpensThroughUrlOpener();
    void opalwFailsWhenNothingOpens();
    void opalwRefusesUnsafeAddress();
    void opalw2ChoosesBrowser_data();
    void opalw2ChoosesBrowser();
    void showNotificationNeedsSetUp();
    void cleanup();
};

// Builds a QString from raw UTF-16 units, so rows can name single code points, lone presentation
// forms or a surrogate pair such as 0xD83D, 0xDE00.
static QString u(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t c : units)
        s.append(QChar(c));
    return s;
}

void TestPublic::cleanup()
{
    // Cleared after every test so a fake installed by one test cannot serve the next.
    Platform::setUrlOpener(nullptr);
    Platform::setNotifier(nullptr);
}

void TestPublic::digits_data()
{
    QTest::addColumn<QString>("latin");
    QTest::addColumn<QString>("persian");
    // enToFa and faToEn must be exact inverses on each row: digits change, while punctuation,
    // letters and spaces stay.
    QTest::newRow("time and date") << QStringLiteral("12:05 - 1403/07/05") << QStringLiteral("۱۲:۰۵ - ۱۴۰۳/۰۷/۰۵");
    QTest::newRow("all digits") << QStringLiteral("0123456789") << QStringLiteral("۰۱۲۳۴۵۶۷۸۹");
    QTest::newRow("no digits") << QStringLiteral("abc ولونور") << QStringLiteral("abc ولونور");
    QTest::newRow("empty") << QString() << QString();
}

void TestPublic::digits()
{
    QFETCH(QString, latin);
    QFETCH(QString, persian);
    QCOMPARE(enToFa(latin), persian);
    QCOMPARE(faToEn(persian), latin);
    // persianDigitsToEnglish must agree with faToEn on every row.
    QCOMPARE(persianDigitsToEnglish(persian), latin);
    // Arabic-Indic digits are not Persian digits: faToEn leaves them.
    QCOMPARE(faToEn(QStringLiteral("۱٢3")), QStringLiteral("1٢3"));
}

void TestPublic::decimalDigits_data()
{
    QTest::addColumn<QString>("latin");
    QTest::addColumn<QString>("persian");
    // A dot becomes the Arabic decimal separator only with a digit on both sides: "1.25" turns
    // into "۱٫۲۵", but "v2.x", ".5" and "5." keep the plain dot.
    QTest::newRow("percent") << QStringLiteral("0.5%") << QStringLiteral("۰٫۵%");
    QTest::newRow("file size") << QStringLiteral("حجم: 1.25 MB") << QStringLiteral("حجم: ۱٫۲۵ MB");
    QTest::newRow("sentence full stop stays") << QStringLiteral("3 فایل.") << QStringLiteral("۳ فایل.");
    QTest::newRow("dot before a letter stays") << QStringLiteral("v2.x") << QStringLiteral("v۲.x");
    QTest::newRow("leading and trailing dots") << QStringLiteral(".5 5.") << QStringLiteral(".۵ ۵.");
    QTest::newRow("two numbers") << QStringLiteral("1.5 / 10.75") << QStringLiteral("۱٫۵ / ۱۰٫۷۵");
    QTest::newRow("empty") << QString() << QString();
}

void TestPublic::decimalDigits()
{
    QFETCH(QString, latin);
    QFETCH(QString, persian);
    QCOMPARE(enToFaDecimal(latin), persian);
}

void TestPublic::leftToRightIsolate_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("file name") << QStringLiteral("14050925_0930.pdf");
    QTest::newRow("pattern") << QStringLiteral("*.vlb");
    QTest::newRow("path") << QStringLiteral("C:\\Archive\\pdf");
}

void TestPublic::leftToRightIsolate()
{
    QFETCH(QString, text);
    const QString isolated = leftToRight(text);
    // The text is wrapped in U+2066 LEFT-TO-RIGHT ISOLATE and U+2069 POP DIRECTIONAL ISOLATE.
    QCOMPARE(isolated, QChar(0x2066) + text + QChar(0x2069));
    // Empty input stays empty and does not become a bare pair of marks.
    QVERIFY(leftToRight(QString()).isEmpty());

    // Laid out in a right-to-left sentence, the name's first character stays left of its last.
    const QString sentence = QStringLiteral("فایل ") + isolated + QStringLiteral(" حذف شد");
    QTextLayout layout(sentence);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The wide line keeps the whole sentence on one line, so both cursor positions share one x
    // axis.
    line.setLineWidth(1000);
    layout.endLayout();
    // Cursor places inside the name (a place at its ends also borders the Persian text).
    const int second = sentence.indexOf(text) + 1;
    // For the 17-character file name, second is one place after its start and last is one place
    // before its end, 15 places apart.
    const int last = second + text.size() - 2;
    // Inside the isolated left-to-right run, earlier characters sit further left, so second must
    // have the smaller x.
    QVERIFY2(line.cursorToX(second) < line.cursorToX(last), "the name reads right to left");
}

void TestPublic::arabicToPersian_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Arabic kaf and yeh become their Persian forms, teh marbuta becomes heh and the fatha is
    // dropped, so four units yield three.
    QTest::newRow("kaf, yeh, teh marbuta, fatha") << u({0x0643, 0x064A, 0x0629, 0x064E}) << u({0x06A9, 0x06CC, 0x0647});
    QTest::newRow("alef maksura, yeh hamza, waw hamza") << u({0x0649, 0x0626, 0x0624}) << u({0x06CC, 0x06CC, 0x0648});
    QTest::newRow("alef forms") << u({0x0625, 0x0623, 0x0671}) << u({0x0627, 0x0627, 0x0627});
    QTest::newRow("keheh isolated") << u({0xFB8E}) << u({0x06A9});
    // A presentation form is first reduced to its base letter and then passes through the
    // Arabic-to-Persian mapping, ending as Persian kaf.
    QTest::newRow("kaf initial through both tables") << u({0xFEDB}) << u({0x06A9});
    QTest::newRow("yeh hamza initial") << u({0xFE8B}) << u({0x06CC});
    QTest::newRow("alef wasla isolated") << u({0xFB50}) << u({0x0627});
    // A ligature reduces to a single base letter: lam-alef keeps only lam.
    QTest::newRow("lam-alef keeps only lam") << u({0xFEFB}) << u({0x0644});
    QTest::newRow("Allah ligature") << u({0xFDF2}) << u({0x0627});
    QTest::newRow("rial sign") << u({0xFDFC}) << u({0x0631});
    // Isolated mark forms become spaces one for one, so six units give six spaces.
    QTest::newRow("isolated marks become spaces")
        << u({0xFE70, 0xFE72, 0xFE74, 0xFE76, 0xFC5E, 0xFC63}) << QStringLiteral("      ");
    QTest::newRow("tatweel with mark") << u({0xFE71, 0xFE77, 0xFE7F}) << u({0x0640, 0x0640, 0x0640});
    QTest::newRow("Arabic-Indic digits") << u({0x0660, 0x0665, 0x0669}) << QStringLiteral("۰۵۹");
    // All 21 listed combining marks are removed, leaving an empty string; U+0659 in the next row
    // is not among them.
    QTest::newRow("all 21 marks dropped")
        << u({0x064B, 0x064C, 0x064D, 0x064E, 0x064F, 0x0650, 0x0651, 0x0652, 0x0653, 0x0654, 0x0655,
              0x0656, 0x0657, 0x0658, 0x065A, 0x065B, 0x065C, 0x065D, 0x065E, 0x065F, 0x0670})
        << QString();
    // Characters outside the mapping pass through unchanged, including ZWNJ and the surrogate
    // pair.
    QTest::newRow("unchanged: U+0659, madda alef, hamza, ZWNJ, Latin")
        << u({0x0659, 0x0622, 0x0621, 0x200C, u'a', u'Z', 0xD83D, 0xDE00})
        << u({0x0659, 0x0622, 0x0621, 0x200C, u'a', u'Z', 0xD83D, 0xDE00});
}

void TestPublic::arabicToPersian()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(velunor::arabicToPersian(input), expected);
}

void TestPublic::presentationTableSize()
{
    // The table holds exactly 731 entries.
    QCOMPARE(presentationFormTableSize(), 731);
    // The gaps between the listed ranges have no decomposition and stay out.
    QCOMPARE(presentationFormBase(0xFBB2), char16_t(0));
    QCOMPARE(presentationFormBase(0xFE73), char16_t(0));
    QCOMPARE(presentationFormBase(0xFE75), char16_t(0));
    QCOMPARE(presentationFormBase(0xFEFD), char16_t(0));
}

void TestPublic::formatFileSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Below 1024 bytes the count is printed whole with B, including zero and negative values.
    QTest::newRow("0") << qint64(0) << QStringLiteral("0 B");
    QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("negative") << qint64(-5) << QStringLiteral("-5 B");
    QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
    QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.5 KB");
    // The unit is chosen from the raw byte count, so 1048575 stays in KB and rounds to 1024.0 KB
    // rather than 1.0 MB.
    QTest::newRow("just under a MB") << qint64(1048575) << QStringLiteral("1024.0 KB");
    QTest::newRow("1 MB") << qint64(1048576) << QStringLiteral("1.0 MB");
    // 1310720 / 1048576 = 1.25, printed with one decimal as 1.3.
    QTest::newRow("half rounds away from zero") << qint64(1310720) << QStringLiteral("1.3 MB");
    QTest::newRow("just under a GB") << qint64(1073741823) << QStringLiteral("1024.0 MB");
    // Gigabytes get two decimals: 5905580032 / 1073741824 = 5.50.
    QTest::newRow("1 GB") << qint64(1073741824) << QStringLiteral("1.00 GB");
    QTest::newRow("5.5 GB") << qint64(5905580032) << QStringLiteral("5.50 GB");
}

void TestPublic::formatFileSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(velunor::formatFileSize(bytes), text);
}

void TestPublic::formatJalaliDate_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::addColumn<QString>("text");
    // The year is zero-padded to four digits and the month and day to two, so 999/1/9 gives
    // 0999/01/09.
    QTest::newRow("padded") << 1403 << 7 << 5 << QStringLiteral("1403/07/05");
    QTest::newRow("short year") << 999 << 1 << 9 << QStringLiteral("0999/01/09");
    QTest::newRow("two digits") << 1405 << 12 << 30 << QStringLiteral("1405/12/30");
}

void TestPublic::formatJalaliDate()
{
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, d);
    QFETCH(QString, text);
    QCOMPARE(velunor::formatJalaliDate(y, m, d), text);
}

void TestPublic::formatDateUsesItsOwnZone()
{
    // A QDateTime built without a zone is in local time: 26 Sep 2024 14:05 is 1403/07/05 14:05,
    // and 20 Mar 2025 is 1403/12/30.
    QCOMPARE(formatDate(QDateTime(QDate(2024, 9, 26), QTime(14, 5))), QStringLiteral("1403/07/05 14:05"));
    QCOMPARE(formatDate(QDateTime(QDate(2025, 3, 20), QTime(0, 0))), QStringLiteral("1403/12/30 00:00"));
    // 23:30 in Tehran is still 1403/07/05 there, though it is the next day in Tokyo.
    const QDateTime tehran(QDate(2024, 9, 26), QTime(23, 30), QTimeZone(QByteArrayLiteral("Asia/Tehran")));
    QCOMPARE(formatDate(tehran), QStringLiteral("1403/07/05 23:30"));
}

void TestPublic::baseAddressesFollowEnvironment()
{
    qputenv("VELUNOR_API_URL", "http://127.0.0.1:1/api");
    qputenv("VELUNOR_SOFTWARE_URL", "http://127.0.0.1:1/software");
    qputenv("VELUNOR_SITE_DOMAIN", "http://127.0.0.1:1");
    // Each environment variable replaces its base address exactly.
    QCOMPARE(API_URL(), QStringLiteral("http://127.0.0.1:1/api"));
    QCOMPARE(SOFTWARE_URL(), QStringLiteral("http://127.0.0.1:1/software"));
    QCOMPARE(SiteDomain(), QStringLiteral("http://127.0.0.1:1"));
    // The variables are unset before the test ends, so later tests in this process see the build's
    // values.
    qunsetenv("VELUNOR_API_URL");
    qunsetenv("VELUNOR_SOFTWARE_URL");
    qunsetenv("VELUNOR_SITE_DOMAIN");
    // Without an override the build's values hold.
    QVERIFY(API_URL().startsWith(QLatin1String("http")));
    QVERIFY(SOFTWARE_URL().startsWith(QLatin1String("http")));
    QVERIFY(!SiteDomain().isEmpty());
}

void TestPublic::safeBrowserAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("safe");
    // An address passes only with an http or https scheme, in any letter case, and a host; quotes
    // and ampersands inside it are allowed.
    QTest::newRow("https") << QStringLiteral("https://example.ir/a?b=1&c=2") << true;
    QTest::newRow("http upper-case scheme") << QStringLiteral("HTTP://example.ir") << true;
    QTest::newRow("quotes and ampersand") << QStringLiteral("https://example.ir/?q=\"x\"&y") << true;
    // A string starting with a dash, a javascript: or file: scheme, a scheme with no host, and
    // empty input all fail.
    QTest::newRow("leading dash") << QStringLiteral("--disable-web-security https://example.ir") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("no host") << QStringLiteral("https://") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestPublic::safeBrowserAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, safe);
    QCOMPARE(isSafeBrowserAddress(address), safe);
    // edgeLaunchCommand yields a command exactly when the address passes the check.
    QCOMPARE(edgeLaunchCommand(address).has_value(), safe);
}

void TestPublic::edgeCommandKeepsAddressAsOneArgument()
{
    // The address holds an ampersand, quotes and a pipe, and all of them must stay inside the
    // single argument.
    const QString address = QStringLiteral("https://example.ir/?a=1&b=\"2\"|calc");
    const std::optional<CommandRequest> cmd = edgeLaunchCommand(address);
    QVERIFY(cmd);
    QCOMPARE(cmd->program, QStringLiteral("msedge"));
    // The whole address is the only argument, neither split nor quoted.
    QCOMPARE(cmd->arguments, QStringList{address});
    // The command must not use RunMode::Cmd.
    QVERIFY(cmd->mode != RunMode::Cmd);
}

void TestPublic::ieScript_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("navigateLine");
    QTest::newRow("plain") << QStringLiteral("https://example.ir/x?a=1&b=2")
                           << QStringLiteral("ie.Navigate \"https://example.ir/x?a=1&b=2\"");
    // In VBScript a quote inside a string literal is written twice, so each quote in the address
    // becomes "" and the address stays one literal.
    QTest::newRow("quotes doubled")
        << QStringLiteral("https://e.ir/\"&CreateObject(\"WScript.Shell\").Run(\"calc\")&\"")
        << QStringLiteral(
               "ie.Navigate \"https://e.ir/\"\"&CreateObject(\"\"WScript.Shell\"\").Run(\"\"calc\"\")&\"\"\"");
}

void TestPublic::ieScript()
{
    QFETCH(QString, address);
    QFETCH(QString, navigateLine);
    const std::optional<QString> script = SimpleIELauncher::launchScript(address);
    QVERIFY(script);
    const QStringList lines = script->split(QLatin1Char('\n'));
    // The script has exactly three lines: create the object, make it visible, navigate.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("Set ie = CreateObject(\"InternetExplorer.Application\")"));
    QCOMPARE(lines[1], QStringLiteral("ie.Visible = True"));
    QCOMPARE(lines[2], navigateLine);
}

void TestPublic::ieScriptFileAndCommand()
{
    // A newline, a carriage return or U+2028 would end the navigate statement early, so no script
    // is made for such an address.
    QVERIFY(!SimpleIELauncher::launchScript(QStringLiteral("https://e.ir/\nCreateObject(\"WScript.Shell\")")));
    QVERIFY(!SimpleIELauncher::launchScript(QStringLiteral("https://e.ir/\r")));
    QVERIFY(!SimpleIELauncher::launchScript(u({u'h', 0x2028, u'x'})));
    // The file name is launch_ie_, the given number and .vbs.
    QCOMPARE(SimpleIELauncher::scriptFileName(1700000000123), QStringLiteral("launch_ie_1700000000123.vbs"));
    // wscript.exe runs the script with the file path as its only argument, in Direct mode.
    const CommandRequest cmd = SimpleIELauncher::scriptCommand(QStringLiteral("C:\\Temp\\launch_ie_1.vbs"));
    QCOMPARE(cmd.program, QStringLiteral("wscript.exe"));
    QCOMPARE(cmd.arguments, QStringList{QStringLiteral("C:\\Temp\\launch_ie_1.vbs")});
    QCOMPARE(cmd.mode, RunMode::Direct);
}

void TestPublic::opalwOpensThroughUrlOpener()
{
    auto opener = std::make_shared<test::RecordingUrlOpener>();
    Platform::setUrlOpener(opener);
    // opalw opens the address through the platform URL opener, and the future finishes once the
    // attempt is made.
    QFuture<void> f = opalw(QStringLiteral("https://example.ir/a?b=1&c=\"2\""));
    QTRY_VERIFY(f.isFinished());
    f.waitForFinished(); // throws if it failed
    QCOMPARE(opener->opened.size(), 1);
    QCOMPARE(opener->opened.first().host(), QStringLiteral("example.ir"));
    // The decoded query still holds its quotes and ampersand, so the address reached the opener
    // whole.
    QCOMPARE(opener->opened.first().query(QUrl::FullyDecoded), QStringLiteral("b=1&c=\"2\""));
}

void TestPublic::opalwFailsWhenNothingOpens()
{
    auto opener = std::make_shared<test::RecordingUrlOpener>();
    // A false result from the opener makes the future fail with BrowserLaunchError.
    opener->result = false;
    Platform::setUrlOpener(opener);
    QFuture<void> f = opalw(QStringLiteral("https://example.ir"));
    QTRY_VERIFY(f.isFinished());
    try {
        f.waitForFinished();
        QFAIL("expected a failure");
    } catch (const BrowserLaunchError &e) {
        QCOMPARE(e.message(), QStringLiteral("Could not launch browser"));
    }
}

void TestPublic::opalwRefusesUnsafeAddress()
{
    auto opener = std::make_shared<test::RecordingUrlOpener>();
    Platform::setUrlOpener(opener);
    QFuture<void> f = opalw(QStringLiteral("-foo https://example.ir"));
    // A rejected address fails without reaching either the openUrl path or the legacy path.
    QVERIFY_THROWS_EXCEPTION(BrowserLaunchError, f.waitForFinished());
    QVERIFY(opener->opened.isEmpty());
    QVERIFY(opener->legacyOpened.isEmpty());
}

void TestPublic::opalw2ChoosesBrowser_data()
{
    QTest::addColumn<std::optional<QString>>("state");
    QTest::addColumn<bool>("edgeWorks");
    QTest::addColumn<int>("edge");
    QTest::addColumn<int>("ie");
    using S = std::optional<QString>;
    // Only the exact stored value "installed" under IEMod tries Edge, and a failed Edge attempt
    // falls back to IE; an absent, empty or differently cased value goes straight to IE.
    QTest::newRow("installed: Edge") << S(QStringLiteral("installed")) << true << 1 << 0;
    QTest::newRow("installed, Edge fails: IE") << S(QStringLiteral("installed")) << false << 1 << 1;
    QTest::newRow("absent: IE") << S() << true << 0 << 1;
    QTest::newRow("empty: IE") << S(QString()) << true << 0 << 1;
    QTest::newRow("anything else: IE") << S(QStringLiteral("Installed")) << true << 0 << 1;
}

void TestPublic::opalw2ChoosesBrowser()
{
    QFETCH(std::optional<QString>, state);
    QFETCH(bool, edgeWorks);
    QFETCH(int, edge);
    QFETCH(int, ie);
    // The fake records each openUrl call and returns edgeWorks, so opened counts Edge attempts and
    // legacyOpened counts IE launches.
    class Opener : public test::RecordingUrlOpener {
    public:
        bool edgeWorks = true;
        bool openUrl(const QUrl &url) override
        {
            opened.append(url);
            return edgeWorks;
        }
    };
    auto opener = std::make_shared<Opener>();
    opener->edgeWorks = edgeWorks;
    Platform::setUrlOpener(opener);
    QTemporaryDir dir;
    // A settings file in a fresh temporary directory keeps each row's stored value apart from the
    // others.
    SharedPreferencesManager prefs(std::make_shared<SettingsStore>(dir.filePath(QStringLiteral("settings.json"))));
    if (state)
        prefs.setCertThumbprint(QStringLiteral("IEMod"), *state).waitForFinished();
    QFuture<void> f = opalw2(QStringLiteral("https://example.ir/?a=1&b=2"), prefs);
    QTRY_VERIFY(f.isFinished());
    QCOMPARE(opener->opened.size(), edge);
    QCOMPARE(opener->legacyOpened.size(), ie);
}

void TestPublic::showNotificationNeedsSetUp()
{
    auto notifier = std::make_shared<test::RecordingNotifier>();
    // The notifier starts uninitialized, so showNotification must return false and show nothing.
    notifier->initialized = false;
    Platform::setNotifier(notifier);
    QVERIFY(!showNotification(QStringLiteral("عنوان"), QStringLiteral("متن")));
    QVERIFY(notifier->shown.isEmpty());
    notifier->initialize();
    // After initialize the notification goes through and keeps its title.
    QVERIFY(showNotification(QStringLiteral("اطلاعیه‌ی جدید"), QStringLiteral("متن")));
    QCOMPARE(notifier->shown.size(), 1);
    QCOMPARE(notifier->shown.first().first, QStringLiteral("اطلاعیه‌ی جدید"));
}

// QTEST_MAIN provides the GUI application that QTextLayout in leftToRightIsolate needs.
QTEST_MAIN(TestPublic)
#include "test_public.moc"
