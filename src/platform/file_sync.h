#pragma once

#include <QString>
#include <QStringList>

class QFile;

namespace velunor::FileSync {

// Makes the content of every file in `paths` durable in one step: when it
// answers true, each file's bytes are on the disk (a rename of the file after
// it cannot expose a file with missing content after a power cut). False with
// the system's reason in `error` when any of them could not be made durable.
bool syncFiles(const QStringList &paths, QString *error);

// Starts writing `length` bytes of the open `file` from `offset` to the disk
// without waiting for them: a writer of a large file that hints each stretch
// behind it finds little left for its final flush. Only a hint: nothing is
// promised, and where the system has no such call it does nothing.
void startWriteback(QFile &file, qint64 offset, qint64 length);

} // namespace velunor::FileSync
