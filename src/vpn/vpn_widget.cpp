#include "vpn/vpn_widget.h"

#include "vpn/vpn_widget_state.h"

namespace velunor {

VPNWidget::VPNWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : PagePlaceholder(QStringLiteral("وی پی ان"), parent)
    , m_prefs(prefs)
    , m_state(new VPNWidgetState(prefs, this))
{
}

BoolNotifier &VPNWidget::connectedNotifier()
{
    return VPNWidgetState::connectedNotifier();
}

void VPNWidget::stopStatusMonitoring()
{
    record(QStringLiteral("stopStatusMonitoring"));
    m_state->stopStatusMonitoring();
}

} // namespace velunor
