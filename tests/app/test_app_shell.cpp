/*
 * Tests the application shell: the frameless main window RestartWidget built around MyApp, the
 * AppTray with its menu, and how closing, tray actions and a second start hide or bring back the
 * window. init creates a fresh temporary settings file, tray, app and window for every test and
 * runs prepareMainWindow on it, and cleanup destroys the window before the tray and preferences. A
 * CountingNotifier installed once in initTestCase counts initialize calls, so the notification
 * test can check that set-up ran only once, although every test built a new window.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_tray.h"
#include "app/my_app.h"
#include "app/restart_widget.h"
#include "app/setup_widget.h"
#include "app/window_setup.h"
#include "core/shared_preferences.h"
#include "fakes.h"
#include "platform/platform.h"

using namespace velunor;

namespace {

// Counts initialize calls while keeping the base class's recording behaviour.
class CountingNotifier : public test::RecordingNotifier {
public:
    void initialize() override
    {
        ++initializeCalls;
        RecordingNotifier::initialize();
    }
    int initializeCalls = 0;
};

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowStartsNormalCentredWithinLimits();
    void windowComesBackNormalFromMaximisedOrFullScreen_data();
    void windowComesBackNormalFromMaximisedOrFullScreen();
    void closingHidesWithTray();
    void closingMinimisesWithoutTray();
    void titleBarCloseFollowsTheTray_data();
    void titleBarCloseFollowsTheTray();
    void trayMenuHasShowSeparatorExit();
    void trayShowAndLeftClickBringWindowBack();
    void trayExitEndsWithCodeZero();
    void handOffShowsHiddenWindow();
    void notificationsInitialisedOnce();
    void restartKeyNeverChanges();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    std::unique_ptr<AppTray> m_tray;
    std::unique_ptr<RestartWidget> m_window;
    MyApp *m_app = nullptr;
    std::shared_ptr<CountingNotifier> m_notifier;
};

void TestAppShell::initTestCase()
{
    m_notifier = std::make_shared<CountingNotifier>();
    // Starting uninitialised lets the later isInitialized check show that initializeNotifications
    // did the set-up.
    m_notifier->initialized = false;
    Platform::setNotifier(m_notifier);
}

void TestAppShell::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<SharedPreferencesManager>(
        std::make_shared<SettingsStore>(m_dir->filePath(QStringLiteral("settings.json"))));
    m_tray = std::make_unique<AppTray>();
    // MyApp receives the preferences and tray by reference; restartKeyNeverChanges checks that the
    // window reports it as its child.
    m_app = new MyApp(*m_prefs, *m_tray);
    m_window = std::make_unique<RestartWidget>(m_app);
    prepareMainWindow(*m_window);
}

void TestAppShell::cleanup()
{
    // The window is reset first, because the app inside it was handed references to the tray and
    // preferences that are destroyed next.
    m_window.reset();
    m_tray.reset();
    m_prefs.reset();
}

void TestAppShell::windowStartsNormalCentredWithinLimits()
{
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(m_window->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(m_window->size(), QSize(1000, 700));
    QCOMPARE(m_window->minimumSize(), QSize(1000, 700));
    QCOMPARE(m_window->maximumSize(), QSize(1200, 900));
    // The window is centred on the available area of the screen under the pointer, not on the
    // primary screen.
    QCOMPARE(m_window->geometry().center(), screenUnderPointer()->availableGeometry().center());
    // With an empty settings file the app's home page starts as the set-up widget.
    QVERIFY(qobject_cast<Setupwidget *>(m_app->home()));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velunor"));
    // A resize is clamped to the limits: 800x500 is raised to the 1000x700 minimum, and 1500x1000
    // is cut to the 1200x900 maximum.
    m_window->resize(800, 500);
    QCOMPARE(m_window->size(), QSize(1000, 700));
    m_window->resize(1500, 1000);
    QCOMPARE(m_window->size(), QSize(1200, 900));
}

void TestAppShell::windowComesBackNormalFromMaximisedOrFullScreen_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("maximised") << int(Qt::WindowMaximized);
    QTest::newRow("full screen") << int(Qt::WindowFullScreen);
    // The minimised row shows that prepareMainWindow clears every non-normal state, not only the
    // two in the test name.
    QTest::newRow("minimised") << int(Qt::WindowMinimized);
}

void TestAppShell::windowComesBackNormalFromMaximisedOrFullScreen()
{
    QFETCH(int, state);
    // A separate window with a throwaway child keeps m_window untouched by the state changes.
    RestartWidget other(new QWidget);
    other.setWindowState(Qt::WindowStates(state));
    prepareMainWindow(other);
    QCOMPARE(other.windowState(), Qt::WindowNoState);
    QCOMPARE(other.size(), QSize(1000, 700));
}

void TestAppShell::closingHidesWithTray()
{
    m_tray->setAvailableForTesting(true);
    // close() returns false because the close event is refused.
    QVERIFY(!m_window->close()); // refused: the window only hides
    QVERIFY(!m_window->isVisible());
}

void TestAppShell::titleBarCloseFollowsTheTray_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("with a tray: hidden") << true;
    QTest::newRow("without a tray: minimised") << false;
}

void TestAppShell::titleBarCloseFollowsTheTray()
{
    QFETCH(bool, tray);
    m_tray->setAvailableForTesting(tray);
    // The close button is found by its object name, so renaming it breaks this test.
    auto *close = m_window->findChild<QAbstractButton *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    close->click();
    // Without a tray a hidden window could only come back through a second start.
    QCOMPARE(m_window->isVisible(), !tray);
    QCOMPARE(m_window->isMinimized(), !tray);
}

void TestAppShell::closingMinimisesWithoutTray()
{
    m_tray->setAvailableForTesting(false);
    // Without a tray the window is minimised instead of hidden and stays visible, so it can still
    // be reached.
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->isMinimized());
}

void TestAppShell::trayMenuHasShowSeparatorExit()
{
    QCOMPARE(m_tray->icon().toolTip(), QStringLiteral("ولونور"));
    QVERIFY(!m_tray->icon().icon().isNull());
    // The tray icon's context menu must be the tray's own menu object, not a copy.
    QCOMPARE(m_tray->icon().contextMenu(), &m_tray->menu());
    const QList<QAction *> actions = m_tray->menu().actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("نمایش"));
    // The data strings are checked separately from the Persian labels, so each entry's key is
    // pinned even if its text changes.
    QCOMPARE(actions.at(0)->data().toString(), QStringLiteral("show"));
    QVERIFY(actions.at(1)->isSeparator());
    QCOMPARE(actions.at(2)->text(), QStringLiteral("خروج"));
    QCOMPARE(actions.at(2)->data().toString(), QStringLiteral("exit"));
}

void TestAppShell::trayShowAndLeftClickBringWindowBack()
{
    m_tray->setAvailableForTesting(true);
    m_window->close();
    QVERIFY(!m_window->isVisible());
    m_tray->action(AppTray::ShowKey)->trigger();
    QVERIFY(m_window->isVisible());

    m_window->close();
    // A Context activation leaves the window hidden; only a Trigger activation shows it.
    emit m_tray->icon().activated(QSystemTrayIcon::Context); // a right click shows only the menu
    QVERIFY(!m_window->isVisible());
    emit m_tray->icon().activated(QSystemTrayIcon::Trigger);
    QVERIFY(m_window->isVisible());
    // Showing again keeps the window at its earlier size instead of applying new geometry.
    QCOMPARE(m_window->size(), QSize(1000, 700)); // as it was
}

void TestAppShell::trayExitEndsWithCodeZero()
{
    QList<int> codes;
    // The handler replaces the real exit so the code can be recorded; the unknown key must not
    // reach it.
    m_app->setExitHandler([&codes](int code) { codes << code; });
    m_app->onTrayMenuItemClick(QStringLiteral("unknown"));
    QVERIFY(codes.isEmpty());
    m_tray->action(AppTray::ExitKey)->trigger();
    QCOMPARE(codes, QList<int>{0});
}

void TestAppShell::handOffShowsHiddenWindow()
{
    m_tray->setAvailableForTesting(false);
    m_window->close(); // minimised
    // ignoreMessage expects this info line to be logged, and the test fails if it is not.
    QTest::ignoreMessage(QtInfoMsg, "single instance: a later start handed over; showing the window");
    // The argument list does not matter: one hand-over passes one argument, the other passes none.
    m_app->onSecondInstance({QStringLiteral("x")});
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());

    // Hiding is a different path from minimising; a hand-over must undo both.
    m_window->hide();
    QTest::ignoreMessage(QtInfoMsg, "single instance: a later start handed over; showing the window");
    m_app->onSecondInstance({});
    QVERIFY(m_window->isVisible());
}

void TestAppShell::notificationsInitialisedOnce()
{
    // Every test of this run made a root screen; the set-up still ran only once.
    initializeNotifications();
    // The count of 1 is checked across all windows made earlier in the run, because the notifier
    // is shared by every test.
    QVERIFY(m_notifier->isInitialized());
    QCOMPARE(m_notifier->initializeCalls, 1);
}

void TestAppShell::restartKeyNeverChanges()
{
    // The key must be set when the window is made and stay the same through hiding and showing
    // again.
    const QUuid key = m_window->key();
    QVERIFY(!key.isNull());
    m_window->close();
    m_app->showAndFocus();
    QCOMPARE(m_window->key(), key);
    QCOMPARE(m_window->child(), m_app);
}

// Widgets are used, so a full QApplication is needed.
QTEST_MAIN(TestAppShell)
#include "test_app_shell.moc"
