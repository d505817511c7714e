#pragma once

#include <QString>
#include <QUrl>

namespace velunor {

// Opens links, files and folders with the system's shell or browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
    // Opens a web address in the system's Internet Explorer mode (Windows only; elsewhere the default browser).
    virtual bool openInLegacyBrowser(const QUrl &url) { return openUrl(url); }
};

// Uses QDesktopServices.
class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace velunor
