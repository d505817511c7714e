#include "software/software_widget.h"

#include "software/software_dialog_prompter.h"
#include "software/software_widget_state.h"

namespace velunor {

SoftwareWidget::SoftwareWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : PagePlaceholder(QStringLiteral("نصب نرم‌افزار ها"), parent)
    , m_prefs(prefs)
    , m_state(std::make_shared<SoftwareWidgetState>(prefs, SoftwareServices::standard()))
{
    m_state->setPrompter(std::make_shared<SoftwareDialogPrompter>(this));
}

SoftwareWidget::~SoftwareWidget()
{
    m_state->setMounted(false);
}

void SoftwareWidget::initializeAll()
{
    record(QStringLiteral("initializeAll"));
    m_state->initializeAll();
}

} // namespace velunor
