#pragma once

class QFileDevice;

namespace velunor {

// Flushes Qt's buffer and asks the system to put the file's data on the disk
// (fsync, or FlushFileBuffers on Windows). False when either step fails.
bool flushToDisk(QFileDevice &file);

} // namespace velunor
