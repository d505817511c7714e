#include "vpn/vpn_widget.h"

namespace velunor {

VPNWidget::VPNWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : PagePlaceholder(QStringLiteral("وی پی ان"), parent)
    , m_prefs(prefs)
{
}

BoolNotifier &VPNWidget::connectedNotifier()
{
    static BoolNotifier notifier(false);
    return notifier;
}

void VPNWidget::stopStatusMonitoring()
{
    record(QStringLiteral("stopStatusMonitoring"));
}

} // namespace velunor
