#pragma once

#include <memory>

#include <QWidget>

#include "core/shared_preferences.h"
#include "software/software_services.h"

class QScrollArea;
class QStackedWidget;

namespace velunor {

class SoftwareWidgetState;

// The prerequisites page: the checking view while a check run goes on, else a
// warning banner and twenty-four cards drawn from SoftwareWidgetState alone. Each
// row widget is named by its row key. The state outlives the page while a run or
// an action still goes on.
class SoftwareWidget : public QWidget {
    Q_OBJECT
public:
    explicit SoftwareWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);
    SoftwareWidget(SharedPreferencesManager &prefs, SoftwareServices services, QWidget *parent = nullptr);
    ~SoftwareWidget() override;

    // Called by the main window each time the page is chosen: starts a check run.
    void initializeAll();
    SoftwareWidgetState &state() const { return *m_state; }
    int entries() const { return m_entries; }

    // Draws the page from the state now (a change of the state draws it on the next turn).
    void redraw();

private:
    void scheduleRedraw();
    QWidget *buildList();

    std::shared_ptr<SoftwareWidgetState> m_state;
    QStackedWidget *m_stack;
    QWidget *m_checking;
    QScrollArea *m_scroll;
    bool m_redrawPending = false;
    int m_entries = 0;
};

} // namespace velunor
