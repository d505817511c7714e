#include "software/software_widget.h"

namespace velunor {

SoftwareWidget::SoftwareWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : PagePlaceholder(QStringLiteral("نصب نرم‌افزار ها"), parent)
    , m_prefs(prefs)
{
}

void SoftwareWidget::initializeAll()
{
    record(QStringLiteral("initializeAll"));
}

} // namespace velunor
