#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace velunor {

namespace AtomicFile {

// The archive's files through the program's atomic writer (AtomicWriter): a
// reader sees the old content or the new one, never half. On failure the
// temporary file is gone, the target keeps its old content and ArchiveError
// (Kind::File) is thrown.
void write(const QString &path, const QByteArray &bytes);

// Several files as one step: every `<path>.tmp` is written first, then each is
// flushed and renamed over its target, in order. On any failure every temporary
// of the call is removed and ArchiveError (Kind::File) is thrown; renames that
// already happened stay, so callers that must keep old content put it aside first.
void writeAll(const QList<QPair<QString, QByteArray>> &files);

} // namespace AtomicFile

} // namespace velunor
