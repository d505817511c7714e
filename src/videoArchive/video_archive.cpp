#include "videoArchive/video_archive.h"

namespace velunor {

videoArchive::videoArchive(SharedPreferencesManager &prefs, std::function<void()> changeArchivePath, std::function<void()> openArchiveFolder, QWidget *parent)
    : PagePlaceholder(QStringLiteral("ضبط/بایگانی ویدیو"), parent)
    , m_prefs(prefs)
    , m_changeArchivePath(std::move(changeArchivePath))
    , m_openArchiveFolder(std::move(openArchiveFolder))
{
}

void videoArchive::initAndLoad()
{
    record(QStringLiteral("initAndLoad"));
}

} // namespace velunor
