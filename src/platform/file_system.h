#pragma once

#include <QString>

class QFileDevice;

namespace velunor {

// File operations whose form differs between operating systems.
namespace FileSystem {

// Pushes the file's written data to the disk (fsync / FlushFileBuffers).
bool flushToDisk(QFileDevice &file);

// Renames `from` to `to`, replacing a file already at `to` (QFile::rename refuses to).
bool renameReplacing(const QString &from, const QString &to, QString *error = nullptr);

// Hides a folder from the file browser with "attrib +h", through the command
// runner (the simulated workstation answers it off Windows, where the leading
// dot already hides the folder). Waits for it; failures are ignored.
void hideFolder(const QString &path);

} // namespace FileSystem

} // namespace velunor
