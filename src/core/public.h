#pragma once

#include <functional>
#include <optional>

#include <QException>
#include <QFuture>
#include <QString>
#include <QUrl>

#include "platform/command_runner.h"

class QDateTime;

namespace velunor {

class SharedPreferencesManager;

// The version this build is; the title bar shows it and the server's start-up
// settings name the versions they accept.
inline constexpr int AppVersion = 26;

// --- Text ---------------------------------------------------------------------

// Latin digits to Persian digits (U+06F0..U+06F9); everything else unchanged.
QString enToFa(const QString &text);
// Persian digits to Latin digits; Arabic-Indic digits (U+0660..U+0669) stay.
QString faToEn(const QString &text);
inline QString persianDigitsToEnglish(const QString &text) { return faToEn(text); }
// Arabic letters, marks, digits and presentation forms to their Persian form.
QString arabicToPersian(const QString &text);

// --- Formatting (Latin digits; pass through enToFa to show) ---------------------

QString formatFileSize(qint64 bytes);
QString formatJalaliDate(int year, int month, int day);
// The date-time's own calendar date in Jalali, then HH:mm, in the zone it carries.
QString formatDate(const QDateTime &dateTime);

// --- The maker's server -------------------------------------------------------

// Fixed when the program is built; the environment variables of the same names
// (VELUNOR_API_URL, VELUNOR_SOFTWARE_URL, VELUNOR_SITE_DOMAIN) override them.
QString API_URL();
QString SOFTWARE_URL();
QString SiteDomain();

// --- Downloads ----------------------------------------------------------------

// Streams `url` into `path` through "<path>.tmp", renamed over the target only when
// the whole body arrived with status 200; any failure leaves the target as it was.
// Progress gets received/total and is called only when the length is known.
// A transfer that receives nothing for `inactivityTimeoutMs` fails.
// Never throws; the future gives false on any failure (with a console line).
QFuture<bool> downloadFile(const QString &path, const QString &url,
                           std::function<void(double)> onProgress = {},
                           int inactivityTimeoutMs = 60 * 1000);

// --- Notifications ------------------------------------------------------------

// Hands a toast to the platform's notifier. False (with a console line) when the
// notifier has not been set up yet.
bool showNotification(const QString &title, const QString &body);

// --- Opening web addresses ----------------------------------------------------

class BrowserLaunchError : public QException {
public:
    explicit BrowserLaunchError(QString message) : m_message(std::move(message)) {}
    QString message() const { return m_message; }
    void raise() const override { throw *this; }
    BrowserLaunchError *clone() const override { return new BrowserLaunchError(*this); }

private:
    QString m_message;
};

// An address a browser may be started with: http or https, with a host, and not
// starting with "-" (which the browser would read as one of its switches).
bool isSafeBrowserAddress(const QString &address);

// The command that starts Microsoft Edge with the address as its one argument,
// never through a command interpreter. Nothing for an unsafe address.
std::optional<CommandRequest> edgeLaunchCommand(const QString &address);

// Opens the address in Microsoft Edge, else in the system's link opener. The
// future fails with BrowserLaunchError("Could not launch browser") when neither
// opened it (an unsafe address is never handed to either).
QFuture<void> opalw(const QString &address);

// Edge when the setting getCertThumbprint("IEMod") reads "installed", else Internet
// Explorer. Failures of the Internet Explorer launch are not reported.
QFuture<void> opalw2(const QString &address, const SharedPreferencesManager &prefs);

namespace SimpleIELauncher {

// The three-line script that opens the address in Internet Explorer; the address is
// a string literal with its double quotes doubled. Nothing for an address holding
// control characters (a line break would end the literal's line).
std::optional<QString> launchScript(const QString &address);
// "launch_ie_<epoch ms>.vbs".
QString scriptFileName(qint64 epochMs);
CommandRequest scriptCommand(const QString &scriptPath);

// Opens the address in Internet Explorer. The future fails with BrowserLaunchError
// "Failed to launch IE: " + the script host's error output.
QFuture<void> launchIE(const QString &address);

} // namespace SimpleIELauncher

} // namespace velunor
