#pragma once

#include <QString>

namespace velunor {

// File operations whose form differs between operating systems.
namespace FileSystem {

// Hides a folder from the file browser with "attrib +h", through the command
// runner (the simulated workstation answers it off Windows, where the leading
// dot already hides the folder). Waits for it; failures are ignored.
void hideFolder(const QString &path);

} // namespace FileSystem

} // namespace velunor
