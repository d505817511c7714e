#pragma once

#include <memory>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace velunor {

// The rename step of an atomic write, replaceable so tests can make it fail.
class FileReplacer {
public:
    virtual ~FileReplacer() = default;
    // Moves `from` over `to`; false with a reason on failure.
    virtual bool replace(const QString &from, const QString &to, QString *error);
};

namespace AtomicFile {

// Writes `<path>.tmp` beside the target, flushes it to disk and renames it over
// the target, so a reader sees the old content or the new one, never half.
// On failure the temporary file is removed, the target keeps its old content
// and ArchiveError (Kind::File) is thrown.
void write(const QString &path, const QByteArray &bytes);

// Writes several files as one step: every `<path>.tmp` first (written and
// flushed), then each renamed over its target in order. On any failure every
// temporary of the call is removed and ArchiveError (Kind::File) is thrown;
// renames that already happened stay, so callers that must keep old content
// put it aside first.
void writeAll(const QList<QPair<QString, QByteArray>> &files);

// nullptr: back to the real rename. Process-wide; tests only.
void setReplacer(std::shared_ptr<FileReplacer> replacer);

} // namespace AtomicFile

} // namespace velunor
