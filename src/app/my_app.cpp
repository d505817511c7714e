/*
 * Hosts the start-up screen and turns the window's close, the tray's clicks and a later instance's
 * hand-off into showing, hiding or ending the program. It watches its top-level window through an
 * event filter and moves the filter whenever it is reparented into a different window.
 */
#include "app/my_app.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QVBoxLayout>

#include <mutex>

#include "app/app_tray.h"
#include "app/setup_widget.h"
#include "core/shared_preferences.h"
#include "platform/notifier.h"
#include "platform/platform.h"

namespace velunor {

void initializeNotifications()
{
    // call_once runs the check and the initialisation at most once, even across threads.
    static std::once_flag once;
    std::call_once(once, [] {
        Notifier &notifier = Platform::notifier();
        if (!notifier.isInitialized())
            notifier.initialize();
    });
}

MyApp::MyApp(SharedPreferencesManager &prefs, AppTray &tray, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_tray(tray)
    , m_exit([](int code) { QCoreApplication::exit(code); })
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_home = new Setupwidget(m_prefs, this);
    layout->addWidget(m_home);

    // Before any parent exists, window() is this widget itself, so the filter starts on it.
    watchWindow();
    connect(&m_tray, &AppTray::leftClicked, this, &MyApp::showAndFocus);
    connect(&m_tray, &AppTray::menuItemClicked, this, &MyApp::onTrayMenuItemClick);
    initializeNotifications();
}

MyApp::~MyApp()
{
    // The QPointer is null when the window is already gone, and a window that is this widget needs
    // no removal.
    if (m_window && m_window != this)
        m_window->removeEventFilter(this);
}

bool MyApp::event(QEvent *event)
{
    // The window may be given later, when this screen is put inside it.
    if (event->type() == QEvent::ParentChange)
        watchWindow();
    return QWidget::event(event);
}

void MyApp::watchWindow()
{
    if (m_window == window())
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window();
    m_window->installEventFilter(this);
}

bool MyApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // Ignoring and consuming the Close event keeps the window open; onWindowClose hides or
        // minimises it instead.
        event->ignore();
        onWindowClose();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MyApp::onWindowClose()
{
    if (!m_window)
        return;
    // Without a tray a hidden window could not be brought back, so it is minimised instead.
    if (m_tray.isAvailable())
        m_window->hide();
    else
        m_window->showMinimized();
}

void MyApp::onTrayMenuItemClick(const QString &key)
{
    if (key == AppTray::ShowKey) {
        showAndFocus();
    } else if (key == AppTray::ExitKey) {
        // The window is hidden before m_exit runs; keys other than show and exit are ignored.
        if (m_window)
            m_window->hide();
        m_exit(0);
    }
}

void MyApp::onSecondInstance(const QStringList &arguments)
{
    Q_UNUSED(arguments);
    qInfo() << "single instance: a later start handed over; showing the window";
    showAndFocus();
}

void MyApp::showAndFocus()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace velunor
