/*
 * Opens URLs through QDesktopServices; only the Windows build reports that browsers start as
 * programs of their own.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

namespace velunor {

bool DesktopUrlOpener::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

bool DesktopUrlOpener::startsBrowserPrograms() const
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

} // namespace velunor
