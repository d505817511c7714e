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
    // True when the browsers are started as programs of their own (Edge, and
    // Internet Explorer through its script host) instead of through the two calls
    // above: the system's opener on Windows. An opener that stands in (another
    // system, a test) keeps every browser start in its own hands.
    virtual bool startsBrowserPrograms() const { return false; }
};

// Uses QDesktopServices.
class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override;
    bool startsBrowserPrograms() const override;
};

} // namespace velunor
