/*
 * Drives the VPN page widget through its visible states with its outside effects scripted. A
 * scripted command runner answers rasdial, netsh and ping. A holding runner wrapped around it can
 * park chosen commands until they are released, and a scripted dialer answers dial requests. Each
 * test gets a new page from init, built over preferences stored in the temporary folder, and
 * cleanup destroys the page before unsetting the platform services. The helpers bring the page to
 * a known point first: showPage feeds a list directly, showPageOverServer fetches one from a local
 * development server process, and startConnect leaves a dial held open.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include "core/public.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/modal_overlay_host.h"
#include "core/ui/snack_bar.h"
#include "devserver_process.h"
#include "fakes.h"
#include "holding_command_runner.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "scripted_command_runner.h"
#include "scripted_ras_dialer.h"
#include "vpn/vpn_page_parts.h"
#include "vpn/vpn_widget.h"
#include "vpn/vpn_widget_state.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Every server shares the same data text; only the name, ping host and internal flag differ.
VpnServer server(const QString &name, const QString &host, bool internal = false)
{
    return VpnServer{name, host, u"[VELUNOR]\r\nMEDIA=rastapi\r\n"_s, internal};
}

// Predicate for the holding runner: it parks powershell commands, which keeps the clean-up after a
// cancel or disconnect in progress until released.
bool isPowershell(const CommandRequest &r) { return r.program == u"powershell"_s; }

void shoot(QWidget &widget, const QString &name)
{
    // Screenshots are saved only when the screenshot folder variable is set; otherwise this does
    // nothing.
    const QString dir = qEnvironmentVariable("VELUNOR_SHOTS");
    if (!dir.isEmpty())
        widget.grab().save(dir + u"/"_s + name + u".png"_s);
}

} // namespace

class TestVpnWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void buttonFollowsTheLink();
    void cancellingAndDisconnectingAreOrange();
    void statusColourOrder();
    void helpButtonExceptForWrongPassword();
    void selectorWithoutServersOpensNothing();
    void selectorDuringSweepIsNotDimmedButClosed();
    void serverDialogAfterFreshSweep();
    void serverDialogCloses_data();
    void serverDialogCloses();
    void serverDialogIsALayerOverTheWindow();
    void viewsFollowTheList();
    void credentialsStoredFromTheFields();
    void backgroundPictureIsEmbedded();

private:
    void showPage();
    void showPageOverServer(int servers);
    void openServerDialog();
    void startConnect();

    QTemporaryDir m_root;
    std::shared_ptr<SharedPreferencesManager> m_prefs;
    std::shared_ptr<test::ScriptedCommandRunner> m_runner;
    std::shared_ptr<test::HoldingCommandRunner> m_holding;
    std::shared_ptr<test::ScriptedRasDialer> m_dialer;
    std::unique_ptr<VPNWidget> m_page;
    std::unique_ptr<test::DevServerProcess> m_server;
    bool m_linkUp = false;
};

void TestVpnWidget::initTestCase()
{
    // Theme and right-to-left layout are set once, before any page is built.
    AppTheme::install(*qApp);
    qApp->setLayoutDirection(Qt::RightToLeft);
}

void TestVpnWidget::init()
{
    SystemPaths::setRoot(m_root.path());
    m_prefs = std::make_shared<SharedPreferencesManager>(
        std::make_shared<SettingsStore>(m_root.filePath(u"settings.json"_s)));
    // m_linkUp decides what the scripted rasdial reports: a connected entry when true, "No
    // connections" otherwise. Tests move the link up or down by flipping it.
    m_linkUp = false;
    m_runner = std::make_shared<test::ScriptedCommandRunner>();
    m_runner->answer(u"rasdial"_s, [this](const CommandRequest &) {
        return CommandResult::ok(m_linkUp ? "Connected to\r\nVELUNOR\r\nCommand completed successfully.\r\n"
                                          : "No connections\r\n");
    });
    m_runner->answer(
        u"netsh interface ip show addresses"_s,
        CommandResult::ok("Configuration for interface \"VELUNOR\"\r\n    IP Address:  172.16.50.14\r\n\r\n"));
    m_runner->answer(u"ping"_s, CommandResult::ok("Reply from 10.0.0.1: bytes=32 time=12ms TTL=57\r\n"));
    // Commands go to the holding runner, which passes them on to the scripted one unless its hold
    // predicate picks them, so counts on m_runner include passed-through commands.
    m_holding = std::make_shared<test::HoldingCommandRunner>(m_runner);
    Platform::setCommandRunner(m_holding);
    m_dialer = std::make_shared<test::ScriptedRasDialer>();
    // A dial brings the link up only if the next scripted result says connected and the dial is
    // not held; while a dial is held, the test sets m_linkUp itself.
    m_dialer->onDial = [this](const DialRequest &) { m_linkUp = m_dialer->next.connected && !m_dialer->hold; };
    Platform::setRasDialer(m_dialer);
    Platform::setNotifier(std::make_shared<test::RecordingNotifier>());
    // The connected flag is reached through the class rather than the page, so it is reset here
    // before each page is built.
    VPNWidgetState::connectedNotifier().setValue(false);
    m_page = std::make_unique<VPNWidget>(*m_prefs);
    m_page->resize(1000, 760);
    m_page->state().setTimings({40000, 100000, 3000});
}

void TestVpnWidget::cleanup()
{
    // The page goes first, while the runner, dialer and notifier it may still call are installed.
    m_page.reset();
    if (m_server) {
        m_server.reset();
        // The API address variable is cleared only when this test started its own server.
        qunsetenv("VELUNOR_API_URL");
    }
    Platform::setCommandRunner(nullptr);
    Platform::setRasDialer(nullptr);
    Platform::setNotifier(nullptr);
    m_prefs.reset();
    // The temporary folder is shared by all tests, so it is emptied and recreated, keeping one
    // test's settings.json out of the next.
    QDir(m_root.path()).removeRecursively();
    QDir().mkpath(m_root.path());
}

// Shows the page with a server list and credentials in place, the sweep over.
void TestVpnWidget::showPage()
{
    m_page->state().applyServerList(
        {server(u"Tehran-1"_s, u"h1"_s), server(u"Tehran-2"_s, u"h2"_s), server(u"Office"_s, u"h3"_s, true)});
    // Waits for the ping sweep started by the new list to finish.
    QTRY_VERIFY(!m_page->state().isPinging());
    m_page->userNameField()->setText(u"user"_s);
    m_page->passwordField()->setText(u"pass"_s);
    m_page->state().setUserNameText(u"user"_s);
    m_page->state().setPasswordText(u"pass"_s);
}

// Shows the page as the program does: it asks the local server for its list of
// `servers` servers (Server-1, Server-2, ...) and sweeps them.
void TestVpnWidget::showPageOverServer(int servers)
{
    m_server = std::make_unique<test::DevServerProcess>();
    QVERIFY(m_server->start());
    QJsonArray list;
    for (int i = 1; i <= servers; ++i)
        list.append(QJsonObject{{u"name"_s, u"Server-%1"_s.arg(i)},
                                {u"ping_host"_s, u"vpn%1.velunor.test"_s.arg(i)},
                                {u"internal"_s, false},
                                {u"data"_s, u"[VELUNOR]\r\nMEDIA=rastapi\r\n"_s}});
    // The control request tells the server to answer /vpn_data with the JSON list as its body.
    const QJsonObject control{{u"endpoint"_s, u"/vpn_data"_s},
                              {u"body"_s, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}};
    QVERIFY(m_server->control(QString::fromUtf8(QJsonDocument(control).toJson(QJsonDocument::Compact))));
    qputenv("VELUNOR_API_URL", m_server->apiUrl().toUtf8());
    // The waits below cover the list arriving after the page is shown and its sweep ending.
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QTRY_COMPARE(m_page->state().servers().size(), servers);
    QTRY_VERIFY(!m_page->state().isPinging());
    QCOMPARE(m_page->view(), VPNWidget::View::Main);
}

void TestVpnWidget::openServerDialog()
{
    QTest::mouseClick(m_page->serverSelector(), Qt::LeftButton);
    // The dialog may appear after the click returns, so both its existence and its exposure are
    // waited for.
    QTRY_VERIFY(m_page->serverDialog());
    QVERIFY(QTest::qWaitForWindowExposed(m_page->serverDialog()));
}

void TestVpnWidget::startConnect()
{
    // Holding the dialer keeps the dial open, so the page stays in its connecting state; a held
    // count of 1 shows the dial really started.
    m_dialer->hold = true;
    m_page->powerButton()->button()->click();
    QTRY_COMPARE(m_dialer->heldCount(), 1);
}

void TestVpnWidget::buttonFollowsTheLink()
{
    showPage();
    VpnPowerButton *power = m_page->powerButton();
    // At idle the button has the primary colour, no spinner, no cancel button and no pulse rings.
    QCOMPARE(power->color(), QColor(AppTheme::Primary));
    QVERIFY(!power->isSpinning());
    QVERIFY(power->cancelButton()->isHidden());
    QVERIFY(!power->pulseRings());

    startConnect();
    QVERIFY(power->isSpinning());
    QVERIFY(!power->cancelButton()->isHidden());
    QCOMPARE(power->cancelButton()->toolTip(), u"لغو اتصال"_s);
    QVERIFY(power->pulseRings());
    QCOMPARE(power->color(), QColor(AppTheme::Primary));
    // While connecting, the server selector is dimmed and the credential fields are disabled.
    QVERIFY(m_page->selectorDimmed());
    QVERIFY(!m_page->credentialsEnabled());
    shoot(*m_page, u"vpn-connecting"_s);

    // Hold goes off before release so later dials are not held; the link is marked up by hand
    // because this dial was held when onDial ran.
    m_dialer->hold = false;
    m_linkUp = true;
    m_dialer->release({true, {}});
    QTRY_COMPARE(m_page->statusPill()->text(), u"متصل شد"_s);
    QCOMPARE(power->color(), QColor(VpnColors::Green));
    QVERIFY(!power->isSpinning());
    QVERIFY(power->cancelButton()->isHidden());
    QVERIFY(!power->pulseRings());
    QVERIFY(m_page->selectorDimmed());

    // The link drops: redialling spins and offers cancel again.
    m_dialer->hold = true;
    // The timings change before monitoring restarts, and the link is marked down after that. The
    // next rasdial check then reports no connection, and the page redials into the held dialer.
    m_page->state().setTimings({40000, 10, 3000});
    m_page->state()._startStatusMonitoring();
    m_linkUp = false;
    QTRY_COMPARE(m_page->statusPill()->text(), u"در حال اتصال مجدد..."_s);
    QVERIFY(power->isSpinning());
    QVERIFY(!power->cancelButton()->isHidden());
}

void TestVpnWidget::cancellingAndDisconnectingAreOrange()
{
    showPage();
    startConnect();
    // Holding powershell keeps the cancel's clean-up running, so the passing cancelling state can
    // be checked before it ends.
    m_holding->hold = isPowershell;
    {
        VpnPowerButton *power = m_page->powerButton();
        power->cancelButton()->click();
        QCOMPARE(m_page->statusPill()->text(), u"در حال لغو..."_s);
        QCOMPARE(power->color(), QColor(VpnColors::Orange));
        QVERIFY(power->cancelButton()->isHidden());
        QCOMPARE(m_page->statusPill()->color(), QColor(VpnColors::Orange));
        m_holding->hold = {};
        // Clearing the predicate before release lets later commands pass straight through.
        m_holding->release();
        QTRY_COMPARE(m_page->statusPill()->text(), u"لغو شد"_s);

        // Connected, then a disconnect whose clean-up is still running.
        m_dialer->hold = false;
        // With the dialer no longer held, the dial completes and onDial marks the link up.
        m_page->state()._connectVPN();
        QTRY_COMPARE(m_page->statusPill()->text(), u"متصل شد"_s);
        m_holding->hold = isPowershell;
        // A power click while connected disconnects; with powershell held, the page stays
        // disconnecting: spinning, orange and with no cancel button.
        power->button()->click();
        QCOMPARE(m_page->statusPill()->text(), u"در حال قطع اتصال..."_s);
        QCOMPARE(power->color(), QColor(VpnColors::Orange));
        QVERIFY(power->isSpinning());
        QVERIFY(power->cancelButton()->isHidden());
        m_holding->hold = {};
        m_holding->release();
        QTRY_COMPARE(m_page->statusPill()->text(), u"قطع شد"_s);
    }
}

void TestVpnWidget::statusColourOrder()
{
    TintedPill *pill = m_page->statusPill();
    QCOMPARE(pill->color(), QColor(VpnColors::Grey));
    m_page->powerButton()->button()->click(); // no server yet
    // The pill turns red for the error raised by connecting without a server.
    QCOMPARE(pill->color(), QColor(VpnColors::Red));
    showPage();
    startConnect(); // busy wins over the error
    QCOMPARE(pill->color(), QColor(AppTheme::Primary));
    m_dialer->hold = false;
    m_linkUp = true;
    m_dialer->release({true, {}});
    QTRY_COMPARE(pill->color(), QColor(VpnColors::Green));
}

void TestVpnWidget::helpButtonExceptForWrongPassword()
{
    QVERIFY(m_page->errorBox()->isHidden());
    // With no server chosen, a click shows the error box along with its help button.
    m_page->powerButton()->button()->click();
    QVERIFY(!m_page->errorBox()->isHidden());
    QVERIFY(!m_page->helpButton()->isHidden());
    auto opener = std::make_shared<test::RecordingUrlOpener>();
    Platform::setUrlOpener(opener);
    m_page->helpButton()->click();
    // The help link may reach the URL opener or a cmd command on the runner; either path counts.
    QTRY_VERIFY(!opener->opened.isEmpty() || !opener->legacyOpened.isEmpty() || m_runner->count(u"cmd"_s) > 0);
    // The opened URL is checked when there is one; otherwise the joined command lines must contain
    // the address.
    const QString asked = opener->opened.isEmpty() ? m_runner->commandLines().join(u' ')
                                                   : opener->opened.first().toString();
    QVERIFY2(asked.contains(SiteDomain() + u"/network-connection-software/"_s), qPrintable(asked));
    Platform::setUrlOpener(nullptr);
    showPage();
    // Error 691 hides the help button while the error box stays, and error 809 brings it back.
    m_dialer->next = {false, u"Remote Access error 691"_s};
    m_page->powerButton()->button()->click();
    QTRY_COMPARE(m_page->statusPill()->text(), u"اتصال ناموفق"_s);
    QVERIFY(!m_page->errorBox()->isHidden());
    QVERIFY(m_page->helpButton()->isHidden());
    m_dialer->next = {false, u"Remote Access error 809"_s};
    m_page->powerButton()->button()->click();
    QTRY_VERIFY(!m_page->helpButton()->isHidden());
}

void TestVpnWidget::selectorWithoutServersOpensNothing()
{
    m_page->show();
    QCOMPARE(m_page->selectorText(), u"انتخاب سرور"_s);
    QTest::mouseClick(m_page->serverSelector(), Qt::LeftButton);
    // A short wait gives a queued dialog time to appear before checking that none did.
    QTest::qWait(20);
    QVERIFY(!m_page->serverDialog());
}

void TestVpnWidget::selectorDuringSweepIsNotDimmedButClosed()
{
    // Holding every ping keeps the sweep running for as long as the test needs.
    m_holding->hold = [](const CommandRequest &r) { return r.program == u"ping"_s; };
    m_page->show();
    m_page->state().applyServerList({server(u"A"_s, u"h1"_s)});
    QVERIFY(m_page->state().isPinging());
    QVERIFY(!m_page->selectorDimmed());
    // Both clicks come while the sweep runs; the power click raises a snack bar asking to wait.
    QTest::mouseClick(m_page->serverSelector(), Qt::LeftButton);
    m_page->powerButton()->button()->click();
    QLabel *snack = SnackBar::current(m_page.get());
    QVERIFY(snack);
    QCOMPARE(snack->text(), u"صبر کنید بررسی سرورها تمام بشه"_s);
    m_holding->hold = {};
    m_holding->release(CommandResult::ok("Reply from 10.0.0.1: bytes=32 time=12ms TTL=57\r\n"));
    QTRY_VERIFY(!m_page->state().isPinging());
    QTest::qWait(20);
    // The selector click made during the sweep is not replayed once the sweep ends.
    QVERIFY(!m_page->serverDialog());
}

void TestVpnWidget::serverDialogAfterFreshSweep()
{
    m_page->show();
    showPage();
    // Pings are counted after showPage's own sweep, so the difference below covers only the sweep
    // started by opening the selector.
    const int pings = m_runner->count(u"ping"_s);
    m_page->state().selectServer(server(u"Tehran-1"_s, u"h1"_s));
    QTest::mouseClick(m_page->serverSelector(), Qt::LeftButton);
    QTRY_VERIFY(m_page->serverDialog());
    QCOMPARE(m_runner->count(u"ping"_s), pings + 2); // a fresh sweep ran first
    QCOMPARE(m_page->selectorText(), u"Tehran-1"_s); // the sweep moved the choice to the recommended server
    QDialog *dialog = m_page->serverDialog();
    const auto tiles = dialog->findChildren<QPushButton *>(u"vpnServerTile"_s);
    QCOMPARE(tiles.size(), 3);
    QStringList badges;
    for (auto *badge : dialog->findChildren<TintedPill *>(u"vpnServerBadge"_s))
        badges << badge->text();
    QCOMPARE(badges, QStringList({u"پیشنهادی"_s, u"متصل"_s, u"شبکه داخلی"_s}));
    if (!qEnvironmentVariableIsEmpty("VELUNOR_SHOTS")) {
        QTest::qWait(50); // let the dialog's layout settle for the picture
        dialog->grab().save(qEnvironmentVariable("VELUNOR_SHOTS") + u"/vpn-server-dialog.png"_s);
    }
    // Clicking the second tile selects Tehran-2 and closes the dialog.
    tiles.at(1)->click();
    QTRY_VERIFY(!m_page->serverDialog());
    QCOMPARE(m_page->selectorText(), u"Tehran-2"_s);
    QCOMPARE(m_page->state().selectedServer()->name, u"Tehran-2"_s);
}

void TestVpnWidget::serverDialogCloses_data()
{
    // Each row names where the tap lands, whether the dialog must close and which server is
    // selected afterwards; only a tile tap changes the selection.
    QTest::addColumn<QString>("tap");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("selected");
    QTest::newRow("tile") << u"tile"_s << true << u"Server-2"_s;
    QTest::newRow("close button") << u"close"_s << true << u"Server-1"_s;
    QTest::newRow("outside") << u"outside"_s << true << u"Server-1"_s;
    QTest::newRow("inside, off the tiles") << u"panel"_s << false << u"Server-1"_s;
}

void TestVpnWidget::serverDialogCloses()
{
    QFETCH(QString, tap);
    QFETCH(bool, closes);
    QFETCH(QString, selected);
    showPageOverServer(3);
    QCOMPARE(m_page->selectorText(), u"Server-1"_s);
    openServerDialog();
    // QPointer is used because a closing dialog may be deleted before the checks below run.
    QPointer<ModalOverlayHost> host = qobject_cast<ModalOverlayHost *>(m_page->serverDialog());
    QVERIFY(host);

    if (tap == u"tile"_s) {
        QWidget *tile = host->findChildren<QPushButton *>(u"vpnServerTile"_s).at(1);
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    } else if (tap == u"close"_s) {
        auto *close = host->findChild<QToolButton *>(u"vpnServerDialogClose"_s);
        QCOMPARE(close->toolTip(), u"بستن"_s);
        QTest::mouseClick(close, Qt::LeftButton);
    } else if (tap == u"outside"_s) {
        // The point (5, 5) lies on the host, outside the centred panel.
        QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        // Four pixels below the panel's top edge, at mid-width, is inside the panel yet off every
        // tile.
        QTest::mouseClick(host->panel(), Qt::LeftButton, {}, QPoint(host->panel()->width() / 2, 4));
    }
    // Visibility is checked at once, while the dialog's removal from the page is waited for.
    QCOMPARE(host && host->isVisible(), !closes);
    QCOMPARE(m_page->selectorText(), selected);
    if (closes)
        QTRY_VERIFY(!m_page->serverDialog());
}

// The dialog is a layer of the window: its barrier covers the whole window and its
// panel keeps to its largest size, the list scrolling past that.
void TestVpnWidget::serverDialogIsALayerOverTheWindow()
{
    // Twenty-four servers make the list longer than the panel's largest size.
    showPageOverServer(24);
    openServerDialog();
    auto *host = qobject_cast<ModalOverlayHost *>(m_page->serverDialog());
    QVERIFY(host);
    QVERIFY(host->hasBarrier());
    QCOMPARE(host->geometry(), m_page->window()->geometry());
    const auto tiles = host->findChildren<QPushButton *>(u"vpnServerTile"_s);
    QCOMPARE(tiles.size(), 24);
    const QRect panel = host->panel()->geometry();
    QVERIFY2(panel.width() <= 640 && panel.height() <= 520 && !panel.isEmpty(),
             qPrintable(u"%1 x %2"_s.arg(panel.width()).arg(panel.height())));
    QVERIFY(qAbs(panel.center().x() - host->rect().center().x()) <= 1);
    auto *list = host->findChild<QScrollArea *>();
    // A positive scrollbar maximum means the tiles overflow and the list scrolls.
    QVERIFY(list && list->verticalScrollBar()->maximum() > 0);

    // Two tiles to a row, left to right, sharing its width.
    QCOMPARE(tiles.at(0)->geometry().top(), tiles.at(1)->geometry().top());
    QCOMPARE(tiles.at(0)->height(), tiles.at(1)->height());
    QVERIFY(qAbs(tiles.at(0)->width() - tiles.at(1)->width()) <= 1);
    QVERIFY(tiles.at(0)->x() < tiles.at(1)->x());
    if (!qEnvironmentVariableIsEmpty("VELUNOR_SHOTS"))
        host->grab().save(qEnvironmentVariable("VELUNOR_SHOTS") + u"/vpn-server-dialog-long.png"_s);
    // reject closes the dialog so the page drops it before the next test.
    host->reject();
    QTRY_VERIFY(!m_page->serverDialog());
}

void TestVpnWidget::viewsFollowTheList()
{
    qputenv("VELUNOR_API_URL", "http://127.0.0.1:9/api"); // nothing listens there
    QCOMPARE(m_page->view(), VPNWidget::View::Main);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"خطا در دریافت لیست سرورها"_s));
    m_page->state()._fetchServers();
    // The view switches to Loading at once, before the request fails.
    QCOMPARE(m_page->view(), VPNWidget::View::Loading);
    QTRY_COMPARE(m_page->view(), VPNWidget::View::Failed);
    shoot(*m_page, u"vpn-failed"_s);
    qunsetenv("VELUNOR_API_URL");
}

void TestVpnWidget::credentialsStoredFromTheFields()
{
    m_prefs->setUsername(u"saved"_s);
    // Pending writes finish first, so the page loads the saved name from the store.
    m_prefs->store().waitForWrites();
    m_page->show();
    QCOMPARE(m_page->userNameField()->text(), u"saved"_s);
    QCOMPARE(m_prefs->store().value(u"password"_s), QJsonValue(QJsonValue::Undefined)); // loading stored nothing
    QTest::keyClicks(m_page->passwordField(), u"abc"_s);
    // Each typed character reaches the preferences straight from the field.
    QCOMPARE(m_prefs->getPassword(), u"abc"_s);
    QCOMPARE(m_page->passwordField()->echoMode(), QLineEdit::Password);
    // Toggling obscuring switches the field's echo mode from password to normal.
    m_page->state().toggleObscurePassword();
    QCOMPARE(m_page->passwordField()->echoMode(), QLineEdit::Normal);
}

// The page's picture is the embedded asset, decoded: a build without the WebP image
// plugin leaves it empty and the page without its background.
void TestVpnWidget::backgroundPictureIsEmbedded()
{
    const QPixmap asset(u":/images/vpn_bg.webp"_s);
    QVERIFY(!asset.isNull());
    QVERIFY(!m_page->backgroundPicture().isNull());
    // The images are compared, so the check is on the decoded pixels.
    QCOMPARE(m_page->backgroundPicture().toImage(), asset.toImage());
}

QTEST_MAIN(TestVpnWidget)
#include "test_vpn_widget.moc"
