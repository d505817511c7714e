#include "platform/url_opener.h"

#include <QDesktopServices>

namespace velunor {

bool DesktopUrlOpener::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

} // namespace velunor
