#include "announcements/announcements_widget.h"

namespace velunor {

AnnouncementsWidget::AnnouncementsWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : PagePlaceholder(QStringLiteral("اطلاعیه‌ها"), parent)
    , m_prefs(prefs)
{
}

void AnnouncementsWidget::refresh()
{
    record(QStringLiteral("refresh"));
}

} // namespace velunor
