/*
 * Tests the setup screen against a local development server process and a scripted command runner.
 * Each test scripts the server's /setup reply through control JSON, builds the screen inside a
 * stacked host, and then checks the screen's step, status text, retry countdown, stored routes and
 * the server's request log. init resets the server and gives every test a fresh runner, temporary
 * settings store and preferences manager. cleanup destroys them in reverse order and unhooks the
 * runner. makeScreen points the screen at the API through an environment variable and sets timings
 * so that hand-over and fades take no time and the retry countdown moves only when a test ticks
 * it.
 */
#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>

#include "app/pages_widget.h"
#include "app/retry_countdown.h"
#include "app/setup_widget.h"
#include "app/update_dialog.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "devserver_process.h"
#include "platform/platform.h"
#include "platform/single_instance.h"
#include "scripted_command_runner.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Builds a /setup reply body. versionJson is spliced in as raw JSON, so u"\"26\"" gives a string
// and u"26" gives a number. extra is appended raw after a comma. For example, setupBody(u"\"26\"")
// yields an object with update_link and "app_version":"26", and nothing else.
QString setupBody(const QString &versionJson, const QString &extra = {})
{
    QString body = u"{\"update_link\":\"https://x.ir/dl/setup.exe\""_s;
    // isNull rather than isEmpty, so QString() drops app_version entirely while u"\"\"" still
    // sends an empty string; otherVersionForcesUpdate relies on both rows.
    if (!versionJson.isNull())
        body += u",\"app_version\":"_s + versionJson;
    if (!extra.isEmpty())
        body += u","_s + extra;
    return body + u"}"_s;
}

// Serializes a control object compactly, in the form m_server->control() takes.
QString control(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

} // namespace

class TestSetupWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void acceptedVersionHandsOver_data();
    void acceptedVersionHandsOver();
    void otherVersionForcesUpdate_data();
    void otherVersionForcesUpdate();
    void replyWithoutRoutesKeepsStoredRoutes();
    void failureMessages_data();
    void failureMessages();
    void noServer();
    void countdownThenLongerCountdown();
    void enterRetriesOnlyWhileErrorShows();
    void badRoutesKeepRetrying();
    void withoutAdminRightsOnlyThePanelShows();
    void columnKeepsItsWidthInEveryState();
    void relaunchAsAdmin();
    void failedCleanupStillFetches();
    void unreadableStoredRoutesStillFetch();
    void failedRouteWriteKeepsRetrying();

private:
    // Constructs a new host and screen each call. A second call replaces m_host, which deletes the
    // earlier screen with it.
    Setupwidget *makeScreen(const QString &apiUrl = {});
    int setupRequests() const;

    std::unique_ptr<test::DevServerProcess> m_server;
    std::shared_ptr<test::ScriptedCommandRunner> m_runner;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<SettingsStore> m_store;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    std::unique_ptr<QStackedWidget> m_host;
    // A guarded pointer, because a screen that hands over is deleted; tests read m_screen.isNull()
    // or test !m_screen to see that.
    QPointer<Setupwidget> m_screen;
    // Exit codes recorded by the screen's exit handler, in place of the test process exiting.
    QList<int> m_exits;
};

void TestSetupWidget::initTestCase()
{
    // One server serves the whole test case; init resets it before every test.
    m_server = std::make_unique<test::DevServerProcess>();
    QVERIFY(m_server->start());
}

void TestSetupWidget::init()
{
    // The reset also clears the request log, so setupRequests() counts only the current test's
    // requests. The exact counts asserted below depend on this.
    QVERIFY(m_server->control(u"{\"reset\":true}"_s));
    m_runner = std::make_shared<test::ScriptedCommandRunner>();
    // Every command the code runs through Platform now goes to the scripted runner; cleanup
    // unhooks it again.
    Platform::setCommandRunner(m_runner);
    m_dir = std::make_unique<QTemporaryDir>();
    // A settings file in a per-test folder, so stored routes never carry over between tests.
    m_store = std::make_shared<SettingsStore>(m_dir->filePath(u"settings.json"_s));
    m_prefs = std::make_unique<SharedPreferencesManager>(m_store);
    m_exits.clear();
}

void TestSetupWidget::cleanup()
{
    // The host goes first because it owns the screen, and the screen was built on *m_prefs;
    // resetting prefs or store first would leave the screen referring to freed objects.
    m_host.reset();
    m_prefs.reset();
    m_store.reset();
    m_dir.reset();
    Platform::setCommandRunner(nullptr);
}

Setupwidget *TestSetupWidget::makeScreen(const QString &apiUrl)
{
    // An empty apiUrl means the dev server's own address; noServer and the width test pass an
    // address where nothing listens.
    qputenv("VELUNOR_API_URL", (apiUrl.isEmpty() ? m_server->apiUrl() : apiUrl).toUtf8());
    m_host = std::make_unique<QStackedWidget>();
    // addWidget below reparents the screen to m_host, so destroying the host destroys the screen.
    m_screen = new Setupwidget(*m_prefs);
    Setupwidget::Timings timings;
    timings.handOverDelayMs = 0;
    timings.fadeMs = 0;
    timings.requestTimeoutMs = 2000;
    // An hour-long tick means the countdown never advances by itself; tests call tick() or
    // retryNow() to move it.
    timings.retryTickMs = 3600 * 1000; // ticks are driven by the test
    m_screen->setTimings(timings);
    m_screen->setExitHandler([this](int code) { m_exits.append(code); });
    m_host->addWidget(m_screen);
    m_host->resize(1000, 700);
    m_host->show();
    return m_screen;
}

// Counts occurrences of the path in the log text, one for each logged request to /api/setup.
int TestSetupWidget::setupRequests() const { return int(m_server->requestLog().count(u"/api/setup"_s)); }

void TestSetupWidget::acceptedVersionHandsOver_data()
{
    QTest::addColumn<QString>("version");
    // Rows with the string versions the screen accepts and hands over on.
    QTest::newRow("26") << u"26"_s;
    QTest::newRow("25") << u"25"_s;
}

void TestSetupWidget::acceptedVersionHandsOver()
{
    QFETCH(QString, version);
    QVERIFY(m_server->control(control(
        {{u"endpoint"_s, u"/setup"_s},
         {u"body"_s,
          setupBody(u"\""_s + version + u"\""_s, u"\"vpn_routes\":[{\"ip\":\"10.1.1.1\",\"domain\":\"a.ir\"}]"_s)}})));
    Setupwidget *screen = makeScreen();
    QSignalSpy handedOver(screen, &Setupwidget::handedOver);
    // Read at the hand-over itself: the screen is deleted right after it.
    int stepAtHandOver = -1;
    bool readyAtHandOver = false;
    QString statusAtHandOver;
    // Connected after the spy and run synchronously inside the emission, so the state is read
    // before the screen deletes itself.
    connect(screen, &Setupwidget::handedOver, this, [&, screen] {
        stepAtHandOver = screen->step();
        readyAtHandOver = screen->isReady();
        statusAtHandOver = screen->shownStatus();
    });
    // Exactly one hand-over, even though QTRY keeps polling after it.
    QTRY_COMPARE(handedOver.count(), 1);
    QCOMPARE(stepAtHandOver, int(Setupwidget::DoneStep));
    QVERIFY(readyAtHandOver);
    QCOMPARE(statusAtHandOver, u"همه چیز آماده است، در حال ورود..."_s);
    QTRY_VERIFY(qobject_cast<PagesWidget *>(m_host->currentWidget()));
    QTRY_VERIFY(m_screen.isNull());

    // The admin check must be the very first command; the PowerShell clean-up runs after it.
    QCOMPARE(m_runner->commandLines().value(0), u"net session"_s);
    QVERIFY(m_runner->count(u"powershell"_s) > 0);
    QCOMPARE(m_prefs->getVpnRoutes().size(), 1);
    const QString log = m_server->requestLog();
    QCOMPARE(setupRequests(), 1);
    QVERIFY(log.contains(u"\"method\":\"GET\""_s));
    // The GET carries a cache query of 13 digits, so each fetch has its own query string.
    QVERIFY(QRegularExpression(u"\"query\":\"cache=\\d{13}\""_s).match(log).hasMatch());
}

void TestSetupWidget::otherVersionForcesUpdate_data()
{
    // A null QString in this column means the field is missing.
    QTest::addColumn<QString>("versionJson"); // null: the field is missing
    QTest::addColumn<QString>("offered");
    QTest::newRow("27") << u"\"27\""_s << u"27"_s;
    // An empty version string is offered to the dialog as a null version, the same as a missing
    // one.
    QTest::newRow("empty") << u"\"\""_s << QString();
    QTest::newRow("missing") << QString() << QString();
    // A JSON number is not accepted, even though the string "26" is. The dialog still shows the
    // number as text.
    QTest::newRow("number 26") << u"26"_s << u"26"_s;
}

void TestSetupWidget::otherVersionForcesUpdate()
{
    QFETCH(QString, versionJson);
    QFETCH(QString, offered);
    QVERIFY(m_server->control(control(
        {{u"endpoint"_s, u"/setup"_s},
         {u"body"_s, setupBody(versionJson, u"\"vpn_routes\":[{\"ip\":\"10.2.2.2\",\"domain\":\"b.ir\"}]"_s)}})));
    Setupwidget *screen = makeScreen();
    QTRY_VERIFY(screen->updateDialog());
    UpdateDialog *dialog = screen->updateDialog();
    QCOMPARE(dialog->address(), u"https://x.ir/dl/setup.exe"_s);
    QCOMPARE(dialog->version(), offered);
    QVERIFY(dialog->isVisible());
    // The screen stays on the settings step with no fetch running and no hand-over, so the dialog
    // is the only way forward.
    QCOMPARE(screen->step(), int(Setupwidget::SettingsStep));
    QCOMPARE(screen->shownStatus(), u"نسخه جدید در دسترس است"_s);
    QVERIFY(!screen->isFetching());
    QVERIFY(!screen->isHandedOver());
    // The routes are stored even though this version may not go on.
    QCOMPARE(m_prefs->getVpnRoutes().value(0).value(u"ip"_s), u"10.2.2.2"_s);
}

void TestSetupWidget::replyWithoutRoutesKeepsStoredRoutes()
{
    // A stored route that a reply without vpn_routes must leave untouched.
    const QList<VpnRoute> stored{{{u"ip"_s, u"10.9.9.9"_s}, {u"domain"_s, u"old.ir"_s}}};
    m_prefs->setVpnRoutes(stored).waitForFinished();
    QVERIFY(m_server->control(control({{u"endpoint"_s, u"/setup"_s}, {u"body"_s, setupBody(u"\"26\""_s)}})));
    makeScreen();
    // Either state ends the wait: a ready screen hands over at once, and the guarded pointer
    // becomes null when it is deleted.
    QTRY_VERIFY(!m_screen || m_screen->isReady()); // a ready screen hands over and is deleted
    QCOMPARE(m_prefs->getVpnRoutes(), stored);
}

void TestSetupWidget::failureMessages_data()
{
    QTest::addColumn<QString>("controlJson");
    QTest::addColumn<QString>("message");
    // Each row gives a control JSON for the server and the status text the screen must show after
    // the first failure. The 500 row's text carries the status code in Persian digits.
    QTest::newRow("500") << control({{u"endpoint"_s, u"/setup"_s}, {u"status"_s, 500}})
                         << u"سرور پاسخ مناسبی نداد (کد ۵۰۰)"_s;
    QTest::newRow("not JSON") << control({{u"endpoint"_s, u"/setup"_s}, {u"body"_s, u"<html>502 Bad Gateway</html>"_s}})
                              << u"اطلاعات دریافتی از سرور قابل پردازش نیست"_s;
    // A 6000 ms delay exceeds requestTimeoutMs of 2000, so the request times out. The stall row
    // reaches the same message through a body that never completes.
    QTest::newRow("slow reply") << control({{u"endpoint"_s, u"/setup"_s}, {u"delay_ms"_s, 6000}})
                                << u"زمان اتصال به سرور به پایان رسید"_s;
    QTest::newRow("stalled body") << control({{u"endpoint"_s, u"/setup"_s}, {u"stall"_s, true}})
                                  << u"زمان اتصال به سرور به پایان رسید"_s;
    // "[]" parses as JSON but is not an object, so it gets the generic error rather than the parse
    // error.
    QTest::newRow("not an object") << control({{u"endpoint"_s, u"/setup"_s}, {u"body"_s, u"[]"_s}})
                                   << u"خطای غیرمنتظره رخ داد"_s;
}

void TestSetupWidget::failureMessages()
{
    QFETCH(QString, controlJson);
    QFETCH(QString, message);
    QVERIFY(m_server->control(controlJson));
    Setupwidget *screen = makeScreen();
    // A longer wait than the QTRY default, since the timeout rows take at least the 2000 ms
    // request timeout.
    QTRY_VERIFY_WITH_TIMEOUT(screen->hasError(), 10000);
    QCOMPARE(screen->shownStatus(), message);
    QCOMPARE(screen->failures(), 1);
    // The first failure starts a countdown of 3, shown on an amber active second step.
    QCOMPARE(screen->countdown(), 3);
    QCOMPARE(screen->step(), int(Setupwidget::SettingsStep));
    QVERIFY(!screen->isFetching());
    QVERIFY(screen->retryCountdown()->isActive());
    QCOMPARE(screen->findChild<QWidget *>(u"step2"_s)->property("stepState").toInt(), 2); // active, amber
}

void TestSetupWidget::noServer()
{
    // Listens on a free port and then closes it, which leaves an address where connections are
    // refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString api = u"http://127.0.0.1:%1/api"_s.arg(closed.serverPort());
    closed.close();
    Setupwidget *screen = makeScreen(api);
    QTRY_VERIFY(screen->hasError());
    QCOMPARE(screen->shownStatus(), u"اتصال به اینترنت برقرار نیست"_s);
}

void TestSetupWidget::countdownThenLongerCountdown()
{
    QVERIFY(m_server->control(control({{u"endpoint"_s, u"/setup"_s}, {u"status"_s, 500}})));
    Setupwidget *screen = makeScreen();
    QList<QList<int>> rounds;
    // Five failures in a row. The first three count down from 3, and every later one counts down
    // from 10, as the expected retry text also shows.
    for (int failure = 1; failure <= 5; ++failure) {
        QTRY_COMPARE(screen->failures(), failure);
        QCOMPARE(screen->findChild<QLabel *>(u"setupRetryText"_s)->text(),
                 failure > 3 ? u"تلاش مجدد خودکار تا ۱۰ ثانیه دیگر"_s : u"تلاش مجدد خودکار تا ۳ ثانیه دیگر"_s);
        QList<int> shown{screen->countdown()};
        // Ticks until the countdown stops. The tick that reaches zero starts a fetch, which clears
        // the error, so hasError() keeps that tick's value out of the list.
        while (screen->retryCountdown()->isActive()) {
            screen->retryCountdown()->tick();
            if (screen->hasError())
                shown << screen->countdown();
        }
        QVERIFY(screen->isFetching()); // the last tick started the next fetch
        rounds << shown;
    }
    const QList<int> shortRound{3, 2, 1};
    QList<int> longRound;
    for (int i = 10; i >= 1; --i)
        longRound << i;
    // Traced: failures 1 to 3 give {3,2,1}, and failures 4 and 5 each give {10,9,...,1}.
    QCOMPARE(rounds, (QList<QList<int>>{shortRound, shortRound, shortRound, longRound, longRound}));
}

void TestSetupWidget::enterRetriesOnlyWhileErrorShows()
{
    // The 300 ms delay keeps each fetch in flight long enough for a Return press to land during
    // it.
    QVERIFY(m_server->control(control({{u"endpoint"_s, u"/setup"_s}, {u"status"_s, 500}, {u"delay_ms"_s, 300}})));
    Setupwidget *screen = makeScreen();
    QTRY_VERIFY(screen->isFetching());
    QTest::keyClick(screen, Qt::Key_Return); // a fetch is in flight: nothing
    QTRY_VERIFY(screen->hasError());
    QCOMPARE(setupRequests(), 1);

    // Keypad Enter counts like Return. The retry starts synchronously: fetching is true and the
    // countdown is stopped right after the key press.
    QTest::keyClick(screen, Qt::Key_Enter); // keypad Enter during the countdown: fetch now
    QVERIFY(screen->isFetching());
    QVERIFY(!screen->hasError());
    QVERIFY(!screen->retryCountdown()->isActive());
    QTest::keyClick(screen, Qt::Key_Return); // again in flight: nothing
    QTRY_COMPARE(screen->failures(), 2);
    QCOMPARE(setupRequests(), 2);

    // The server is rescripted to succeed before the next Return, which retries from the error
    // state.
    QVERIFY(m_server->control(control({{u"endpoint"_s, u"/setup"_s}, {u"body"_s, setupBody(u"\"26\""_s)}})));
    QTest::keyClick(screen, Qt::Key_Return);
    QTRY_VERIFY(!m_screen || m_screen->isReady()); // a ready screen hands over and is deleted
    // Three requests in all: the two Return presses made during fetches added none.
    QCOMPARE(setupRequests(), 3);
}

void TestSetupWidget::badRoutesKeepRetrying()
{
    QVERIFY(m_server->control(
        control({{u"endpoint"_s, u"/setup"_s}, {u"body"_s, setupBody(u"\"26\""_s, u"\"vpn_routes\":\"x\""_s)}})));
    Setupwidget *screen = makeScreen();
    for (int failure = 1; failure <= 2; ++failure) {
        QTRY_COMPARE(screen->failures(), failure);
        QCOMPARE(screen->shownStatus(), u"خطای غیرمنتظره رخ داد"_s);
        QVERIFY(!screen->isFetching());
        screen->retryNow();
    }
}

void TestSetupWidget::columnKeepsItsWidthInEveryState()
{
    QList<int> widths;
    const auto columnWidth = [](Setupwidget *screen) {
        return screen->findChild<QWidget *>(u"setupColumn"_s)->width();
    };
    // The admin panel.
    m_runner->answer(u"net session"_s, CommandResult::failed(2));
    Setupwidget *screen = makeScreen();
    QTRY_VERIFY(!screen->isCheckingAdmin());
    widths << columnWidth(screen);
    // The steps with an error and its countdown.
    m_runner->answer(u"net session"_s, CommandResult::ok());
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString api = u"http://127.0.0.1:%1/api"_s.arg(closed.serverPort());
    closed.close();
    screen = makeScreen(api);
    // Read synchronously, before the admin check has answered, while the spinner shows.
    widths << columnWidth(screen); // the spinner, before the check answers
    QTRY_VERIFY(screen->hasError());
    widths << columnWidth(screen);
    // The column is 420 wide in all three states.
    QCOMPARE(widths, (QList<int>{420, 420, 420}));
}

void TestSetupWidget::withoutAdminRightsOnlyThePanelShows()
{
    // Without admin rights, only net session runs, no /setup request is made, and Return does not
    // start one.
    m_runner->answer(u"net session"_s, CommandResult::failed(2, "System error 5 has occurred."));
    Setupwidget *screen = makeScreen();
    QTRY_VERIFY(!screen->isCheckingAdmin());
    QVERIFY(!screen->isAdmin());
    QTRY_VERIFY(screen->findChild<QWidget *>(u"relaunchButton"_s)->isVisible());
    // A short pause gives any stray command or request time to show up before the checks that none
    // did.
    QTest::qWait(50);
    QCOMPARE(m_runner->commandLines(), QStringList{u"net session"_s});
    QCOMPARE(setupRequests(), 0);
    QTest::keyClick(screen, Qt::Key_Return);
    QCOMPARE(setupRequests(), 0);
    QTest::mouseClick(screen->findChild<QPushButton *>(u"adminExitButton"_s), Qt::LeftButton);
    // The panel's exit button exits with code 0.
    QCOMPARE(m_exits, QList<int>{0});
}

void TestSetupWidget::relaunchAsAdmin()
{
    // A name unique to this process, so the claim does not meet another running test's instance.
    SingleInstance instance(u"velunor_test_relaunch_%1"_s.arg(QCoreApplication::applicationPid()));
    QCOMPARE(instance.claim({}), SingleInstance::Role::Primary);
    QCOMPARE(SingleInstance::primary(), &instance);
    QList<bool> listeningDuringLaunch;
    const QString exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    m_runner->answer(u"net session"_s, CommandResult::failed(2));
    // Records whether the single-instance server is listening at the moment of launch, then
    // reports a cancelled prompt.
    m_runner->answer(exe, [&](const CommandRequest &) {
        listeningDuringLaunch << instance.isListening();
        return CommandResult::failed(1, "The operation was canceled by the user.");
    });
    Setupwidget *screen = makeScreen();
    QTRY_VERIFY(!screen->isCheckingAdmin());
    screen->relaunchAsAdmin();
    QTRY_VERIFY(!screen->isRelaunching());
    QCOMPARE(screen->relaunchError(), u"اجرای مجدد لغو شد یا با خطا مواجه شد"_s);
    QVERIFY(m_exits.isEmpty());
    // The server was closed while the new copy started, and is back after the failure.
    QCOMPARE(listeningDuringLaunch, QList<bool>{false});
    QVERIFY(instance.isListening());
    const CommandRequest request = m_runner->calls().last();
    // This program again, through the runner's elevation prompt, not waited for.
    QCOMPARE(request.program, exe);
    QVERIFY(request.arguments.isEmpty());
    QCOMPARE(request.mode, RunMode::ElevatedStart);

    // The second attempt succeeds: the screen exits with 0 and leaves the server closed for the
    // new copy.
    m_runner->answer(exe, CommandResult::ok());
    screen->relaunchAsAdmin();
    QTRY_COMPARE(m_exits, QList<int>{0});
    QVERIFY(screen->relaunchError().isEmpty());
    QVERIFY(!instance.isListening());
}

void TestSetupWidget::failedCleanupStillFetches()
{
    // The PowerShell clean-up commands fail to start, yet exactly one fetch still happens and the
    // screen becomes ready.
    m_runner->answer(u"powershell"_s, CommandResult::notStarted());
    makeScreen();
    QTRY_VERIFY(!m_screen || m_screen->isReady()); // a ready screen hands over and is deleted
    QCOMPARE(setupRequests(), 1);
}

void TestSetupWidget::unreadableStoredRoutesStillFetch()
{
    // A stored vpn_routes value that is not JSON. The clean-up stops before running any
    // PowerShell, but the fetch still goes ahead.
    m_store->setValue(u"vpn_routes"_s, u"not json"_s).waitForFinished();
    makeScreen();
    QTRY_VERIFY(!m_screen || m_screen->isReady()); // a ready screen hands over and is deleted
    QCOMPARE(setupRequests(), 1);
    QCOMPARE(m_runner->count(u"powershell"_s), 0); // the clean-up stopped before its commands
}

void TestSetupWidget::failedRouteWriteKeepsRetrying()
{
    // A settings file whose folder is a plain file cannot be written.
    QFile blocker(m_dir->filePath(u"blocker"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // New store and preferences replace the ones from init. Because makeScreen runs after this,
    // the screen uses these.
    m_store = std::make_shared<SettingsStore>(m_dir->filePath(u"blocker/settings.json"_s));
    m_prefs = std::make_unique<SharedPreferencesManager>(m_store);
    QVERIFY(m_server->control(control(
        {{u"endpoint"_s, u"/setup"_s},
         {u"body"_s, setupBody(u"\"26\""_s, u"\"vpn_routes\":[{\"ip\":\"10.1.1.1\",\"domain\":\"a.ir\"}]"_s)}})));
    Setupwidget *screen = makeScreen();
    // Saving the routes fails on every attempt, so each retry shows the generic error and the
    // screen never becomes ready.
    for (int failure = 1; failure <= 2; ++failure) {
        QTRY_COMPARE(screen->failures(), failure);
        QCOMPARE(screen->shownStatus(), u"خطای غیرمنتظره رخ داد"_s);
        QVERIFY(!screen->isFetching());
        QVERIFY(!screen->isReady());
        screen->retryNow();
    }
}

QTEST_MAIN(TestSetupWidget)
#include "test_setup_widget.moc"
