#pragma once

#include <functional>

#include <QFuture>
#include <QString>

namespace velunor {

// Streams `url` into `path` through the atomic writer, renamed over the target only
// when the whole body arrived with status 200; any failure leaves the target as it was.
// Progress gets received/total and is called only when the length is known.
// A transfer that receives nothing for `inactivityTimeoutMs` fails.
// Never throws; the future gives false on any failure (with a console line).
QFuture<bool> downloadFile(const QString &path, const QString &url, std::function<void(double)> onProgress = {},
                           int inactivityTimeoutMs = 60 * 1000);

} // namespace velunor
