#pragma once

#include <QByteArray>
#include <QString>

namespace velunor {

namespace AtomicFile {

// The archive's files through the program's atomic writer (AtomicWriter): a
// reader sees the old content or the new one, never half. On failure the
// temporary file is gone, the target keeps its old content and ArchiveError
// (Kind::File) is thrown.
void write(const QString &path, const QByteArray &bytes);

} // namespace AtomicFile

} // namespace velunor
