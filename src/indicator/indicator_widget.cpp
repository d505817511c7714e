#include "indicator/indicator_widget.h"

namespace velunor {

IndicatorWidget::IndicatorWidget(SharedPreferencesManager &prefs, std::function<void()> changeArchivePath, std::function<void()> openArchiveFolder, QWidget *parent)
    : PagePlaceholder(QStringLiteral("دفتر اندیکاتور"), parent)
    , m_prefs(prefs)
    , m_changeArchivePath(std::move(changeArchivePath))
    , m_openArchiveFolder(std::move(openArchiveFolder))
{
}

void IndicatorWidget::initAndLoad()
{
    record(QStringLiteral("initAndLoad"));
}

void IndicatorWidget::onPageOpened()
{
    record(QStringLiteral("onPageOpened"));
}

} // namespace velunor
