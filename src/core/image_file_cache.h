#pragma once

#include <QImage>
#include <QString>

namespace velunor {

// Decoded images of files, keyed by path, shared by every list that shows them
// (the delivery register's fingerprint thumbnails). Whoever replaces or deletes
// such a file drops its entry, so the next reader decodes the file again.
// Thread-safe; decoding happens on the caller's thread.
namespace ImageFileCache {

// The decoded image of `path` (a null image when it cannot be read).
QImage image(const QString &path);
// Forgets the decoded image of `path`.
void evict(const QString &path);
bool contains(const QString &path);

} // namespace ImageFileCache

} // namespace velunor
