/*
 * Answers the recording folder in the temporary folder after making it private, or an empty string
 * when that fails.
 */
#include "camera_section/camera_facility.h"

#include <QDir>

#include "platform/system_paths.h"

namespace velunor {

QString recordingFolder()
{
    const QString folder = QDir(SystemPaths::tempDir()).filePath(QStringLiteral("velunor_recordings"));
    return SystemPaths::makePrivateTempFolder(folder) == SystemPaths::PrivateFolder::Ready ? folder : QString();
}

} // namespace velunor
