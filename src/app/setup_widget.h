#pragma once

#include <QWidget>

namespace velunor {

class SharedPreferencesManager;

// The start-up screen: the first screen of the window.
class Setupwidget : public QWidget {
    Q_OBJECT
public:
    explicit Setupwidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);

private:
    SharedPreferencesManager &m_prefs;
};

} // namespace velunor
