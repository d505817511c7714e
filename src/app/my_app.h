#pragma once

#include <functional>

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace velunor {

class AppTray;
class SharedPreferencesManager;
class Setupwidget;

// Initialises the desktop notifications once per process; later calls return at once.
void initializeNotifications();

// The root screen: shows the start-up screen and answers the window and the tray.
// Closing the window only hides it (or minimises it where the desktop has no tray,
// so that the user can still get it back); the tray brings it back, and the tray's
// "exit" is the only way to end the program from the user interface.
class MyApp : public QWidget {
    Q_OBJECT
public:
    MyApp(SharedPreferencesManager &prefs, AppTray &tray, QWidget *parent = nullptr);
    ~MyApp() override;

    SharedPreferencesManager &prefs() const { return m_prefs; }
    Setupwidget *home() const { return m_home; }

    void onWindowClose();
    void onTrayMenuItemClick(const QString &key);
    // A later start of the program handed over its arguments (not used).
    void onSecondInstance(const QStringList &arguments);
    void showAndFocus();

    // What "exit" calls; QCoreApplication::exit by default (tests replace it).
    void setExitHandler(std::function<void(int)> handler) { m_exit = std::move(handler); }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();

    SharedPreferencesManager &m_prefs;
    AppTray &m_tray;
    Setupwidget *m_home = nullptr;
    QPointer<QWidget> m_window;
    std::function<void(int)> m_exit;
};

} // namespace velunor
