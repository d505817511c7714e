#pragma once

#include <functional>
#include <optional>

#include <QException>
#include <QFuture>
#include <QString>
#include <QUrl>

#include "core/download.h"
#include "platform/browser_launcher.h"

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
// enToFa, and a "." between two digits becomes the Persian decimal separator "٫"
// (U+066B): for texts that carry decimal numbers ("0.5%", "1.5 MB").
QString enToFaDecimal(const QString &text);
// `text` in a left-to-right isolate (U+2066 ... U+2069): a file name, path, pattern or
// Latin number then keeps its own order inside a right-to-left sentence or label,
// where "14050925_0930.pdf" would otherwise read "pdf.0930_14050925". Empty stays empty.
QString leftToRight(const QString &text);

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

// --- Notifications ------------------------------------------------------------

// Hands a toast to the platform's notifier. False (with a console line) when the
// notifier has not been set up yet.
bool showNotification(const QString &title, const QString &body);

// --- Opening web addresses ----------------------------------------------------

// Opens the address in Microsoft Edge, else in the system's link opener. The
// future fails with BrowserLaunchError("Could not launch browser") when neither
// opened it (an unsafe address is never handed to either).
QFuture<void> opalw(const QString &address);

// Edge when the setting getCertThumbprint("IEMod") reads "installed", else Internet
// Explorer. Failures of the Internet Explorer launch are not reported.
QFuture<void> opalw2(const QString &address, const SharedPreferencesManager &prefs);

} // namespace velunor
