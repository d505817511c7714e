#pragma once

#include "core/page_placeholder.h"
#include "core/shared_preferences.h"
#include "core/value_notifier.h"

namespace velunor {

class VPNWidgetState;

class VPNWidget : public PagePlaceholder {
    Q_OBJECT
public:
    explicit VPNWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);

    // True while this page has the office VPN link up; the side menu's dot follows it.
    static BoolNotifier &connectedNotifier();
    void stopStatusMonitoring();

    VPNWidgetState &state() const { return *m_state; }

private:
    SharedPreferencesManager &m_prefs;
    VPNWidgetState *m_state;
};

} // namespace velunor
