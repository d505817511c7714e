#pragma once

class QFile;

namespace velunor {

// Flushes an open file and asks the system to put its data on the disk before a
// rename makes it visible under its final name.
bool syncToDisk(QFile &file);

} // namespace velunor
