#include "delivery/delivery_widget.h"

namespace velunor {

DeliveryWidget::DeliveryWidget(SharedPreferencesManager &prefs, std::function<void()> changeArchivePath,
                               std::function<void()> openArchiveFolder, QWidget *parent)
    : PagePlaceholder(QStringLiteral("تحویل سند"), parent)
    , m_prefs(prefs)
    , m_changeArchivePath(std::move(changeArchivePath))
    , m_openArchiveFolder(std::move(openArchiveFolder))
{
}

void DeliveryWidget::initAndLoad() { record(QStringLiteral("initAndLoad")); }

void DeliveryWidget::onPageOpened() { record(QStringLiteral("onPageOpened")); }

} // namespace velunor
