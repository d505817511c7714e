#pragma once

#include <QWidget>

namespace velunor {

class SharedPreferencesManager;

// The main window's page stack; for now an empty page the start-up screen hands over to.
class PagesWidget : public QWidget {
    Q_OBJECT
public:
    explicit PagesWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);

private:
    SharedPreferencesManager &m_prefs;
};

} // namespace velunor
