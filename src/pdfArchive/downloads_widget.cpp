#include "pdfArchive/downloads_widget.h"

namespace velunor {

DownloadsWidget::DownloadsWidget(SharedPreferencesManager &prefs, std::function<void()> changeArchivePath, std::function<void()> openArchiveFolder, QWidget *parent)
    : PagePlaceholder(QStringLiteral("بایگانی اسناد"), parent)
    , m_prefs(prefs)
    , m_changeArchivePath(std::move(changeArchivePath))
    , m_openArchiveFolder(std::move(openArchiveFolder))
{
}

void DownloadsWidget::initAndLoad()
{
    record(QStringLiteral("initAndLoad"));
}

} // namespace velunor
