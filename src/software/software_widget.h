#pragma once

#include <memory>

#include "core/ui/page_placeholder.h"
#include "core/shared_preferences.h"

namespace velunor {

class SoftwareWidgetState;

// The prerequisites page. Its state lives apart from the widgets and outlives
// the page while a run or an action still goes on.
class SoftwareWidget : public PagePlaceholder {
    Q_OBJECT
public:
    explicit SoftwareWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);
    ~SoftwareWidget() override;

    // Called by the main window each time the page is chosen: starts a check run.
    void initializeAll();
    SoftwareWidgetState &state() const { return *m_state; }

private:
    SharedPreferencesManager &m_prefs;
    std::shared_ptr<SoftwareWidgetState> m_state;
};

} // namespace velunor
