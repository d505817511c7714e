#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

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

// A record's file taken out of its name by a deletion that may still be
// refused: moved, through the program's file steps, to a temporary name beside
// it, from where it goes back unchanged (a move needs no free space, a new
// copy would). Answers the temporary name, an empty text when nothing was at
// `path`, or none when it could not be moved (it then stays where it was).
std::optional<QString> setAside(const QString &path);
// Moves a file set aside back to `path`; false when that fails.
bool putBack(const QString &aside, const QString &path);

} // namespace AtomicFile

} // namespace velunor
