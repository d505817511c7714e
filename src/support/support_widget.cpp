#include "support/support_widget.h"

namespace velunor {

SupportWidget::SupportWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : PagePlaceholder(QStringLiteral("درخواست پشتیبانی"), parent)
    , m_prefs(prefs)
{
}

void SupportWidget::_loadTickets()
{
    record(QStringLiteral("_loadTickets"));
}

} // namespace velunor
