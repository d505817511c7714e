/*
 * Text and formatting helpers shared by the pages, plus server addresses, notifications and
 * opening web addresses. Digit conversions work per UTF-16 unit by offset from each script's zero,
 * and arabicToPersian strips marks and folds presentation forms and letters. The address helpers
 * read an environment variable before the build-time default. opalw tries Edge and falls back to
 * the system opener; opalw2 picks Edge or Internet Explorer from a stored setting.
 */
#include "core/public.h"

#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPromise>

#include "core/arabic_presentation_forms.h"
#include "core/clock.h"
#include "core/jalali.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "platform/notifier.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "platform/url_opener.h"

#ifndef VELUNOR_API_URL_DEFAULT
// Build-time defaults, used only when the build defines no value and the environment variable is
// empty.
#define VELUNOR_API_URL_DEFAULT "http://127.0.0.1:8765/api"
#endif
#ifndef VELUNOR_SOFTWARE_URL_DEFAULT
#define VELUNOR_SOFTWARE_URL_DEFAULT "http://127.0.0.1:8765/software"
#endif
#ifndef VELUNOR_SITE_DOMAIN_DEFAULT
#define VELUNOR_SITE_DOMAIN_DEFAULT "http://127.0.0.1:8765"
#endif

namespace velunor {

namespace {

constexpr char16_t kPersianZero = 0x06F0;
constexpr char16_t kArabicIndicZero = 0x0660;

// arabicToPersian drops these marks outright, so its output can be shorter than its input.
bool isArabicMark(char16_t c) { return (c >= 0x064B && c <= 0x0658) || (c >= 0x065A && c <= 0x065F) || c == 0x0670; }

char16_t persianLetter(char16_t c)
{
    switch (c) {
    case 0x0643:
        return 0x06A9; // kaf -> keheh
    case 0x064A: // Arabic yeh
    case 0x0649: // alef maksura
    case 0x0626:
        return 0x06CC; // yeh with hamza above -> Farsi yeh
    case 0x0629:
        return 0x0647; // teh marbuta -> heh
    case 0x0624:
        return 0x0648; // waw with hamza above -> waw
    case 0x0625:
    case 0x0623:
    case 0x0671:
        return 0x0627; // alef forms -> alef
    default:
        break;
    }
    // Arabic-Indic digits move by offset: U+0663 becomes U+06F3.
    if (c >= kArabicIndicZero && c <= kArabicIndicZero + 9)
        return char16_t(kPersianZero + (c - kArabicIndicZero));
    return c;
}

QString envOr(const char *name, const char *fallback)
{
    const QString value = SystemPaths::environment(QString::fromLatin1(name));
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

const QString kCouldNotLaunch = QStringLiteral("Could not launch browser");

} // namespace

QString enToFa(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c >= u'0' && c <= u'9')
            c = QChar(char16_t(kPersianZero + (c.unicode() - u'0')));
    }
    return out;
}

QString faToEn(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() >= kPersianZero && c.unicode() <= kPersianZero + 9)
            c = QChar(char16_t(u'0' + (c.unicode() - kPersianZero)));
    }
    return out;
}

QString arabicToPersian(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        char16_t c = ch.unicode();
        // A presentation form is first reduced to its base letter so persianLetter can then map
        // that base, e.g. a yeh form goes to U+064A and then to U+06CC. A zero from
        // presentationFormBase leaves c as is.
        if (isArabicMark(c))
            continue;
        if (const char16_t base = presentationFormBase(c))
            c = base;
        out.append(QChar(persianLetter(c)));
    }
    return out;
}

QString enToFaDecimal(const QString &text)
{
    QString out = enToFa(text);
    // After enToFa the neighbours are Persian digits, which QChar::isDigit accepts. The bounds
    // skip the first and last character, so a leading or trailing "." stays: "1.5 MB" becomes "۱٫۵
    // MB".
    for (qsizetype i = 1; i + 1 < out.size(); ++i) {
        if (out.at(i) == QLatin1Char('.') && out.at(i - 1).isDigit() && out.at(i + 1).isDigit())
            out[i] = QChar(0x066B);
    }
    return out;
}

QString leftToRight(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QChar(0x2066) + text + QChar(0x2069);
}

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 kKb = 1024;
    constexpr qint64 kMb = kKb * 1024;
    constexpr qint64 kGb = kMb * 1024;
    // Binary units: 1023 prints "1023 B", 1536 prints "1.5 KB"; gigabytes get two decimals.
    if (bytes < kKb)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < kMb)
        return QString::number(double(bytes) / kKb, 'f', 1) + QStringLiteral(" KB");
    if (bytes < kGb)
        return QString::number(double(bytes) / kMb, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / kGb, 'f', 2) + QStringLiteral(" GB");
}

QString formatJalaliDate(int year, int month, int day)
{
    // Field widths pad with zeros but never cut: (1403, 1, 5) gives "1403/01/05".
    return QStringLiteral("%1/%2/%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

QString formatDate(const QDateTime &dateTime)
{
    const JalaliDate j = JalaliDate::fromGregorian(dateTime.date());
    const QTime t = dateTime.time();
    return formatJalaliDate(j.year, j.month, j.day)
        + QStringLiteral(" %1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString API_URL() { return envOr("VELUNOR_API_URL", VELUNOR_API_URL_DEFAULT); }

QString SOFTWARE_URL() { return envOr("VELUNOR_SOFTWARE_URL", VELUNOR_SOFTWARE_URL_DEFAULT); }

QString SiteDomain() { return envOr("VELUNOR_SITE_DOMAIN", VELUNOR_SITE_DOMAIN_DEFAULT); }

bool showNotification(const QString &title, const QString &body)
{
    Notifier &notifier = Platform::notifier();
    // Nothing is shown in this case; the caller only sees false.
    if (!notifier.isInitialized()) {
        qWarning().noquote() << "Notifications are not set up yet:" << title;
        return false;
    }
    notifier.show(title, body);
    return true;
}

QFuture<void> opalw(const QString &address)
{
    if (!isSafeBrowserAddress(address)) {
        qWarning().noquote() << "Blocked unsafe url:" << address;
        return failedLaunch(kCouldNotLaunch);
    }
    // A shared pointer keeps the promise alive in the continuation after this function returns;
    // start marks the future running before the caller sees it.
    auto shared = std::make_shared<QPromise<void>>();
    QFuture<void> future = shared->future();
    shared->start();
    startEdge(address).then(qApp, [shared, address](bool started) {
        // Runs in qApp's thread. The system opener is tried only when Edge did not start, and the
        // exception is set only when both fail; finish runs on both branches.
        if (!started && !Platform::urlOpener().openUrl(QUrl(address)))
            shared->setException(BrowserLaunchError(kCouldNotLaunch));
        shared->finish();
    });
    return future;
}

QFuture<void> opalw2(const QString &address, const SharedPreferencesManager &prefs)
{
    bool ieModeInstalled = false;
    try {
        // A setting that cannot be read is logged and counts as not installed, which leads to
        // Internet Explorer.
        ieModeInstalled = prefs.getCertThumbprint(QStringLiteral("IEMod")) == QStringLiteral("installed");
    } catch (const SettingsError &e) {
        qWarning().noquote() << "IE mode setting unreadable:" << e.message();
    }
    if (!ieModeInstalled) {
        SimpleIELauncher::launchIE(address);
        return QtFuture::makeReadyFuture();
    }
    // An unsafe address here opens nothing and still returns a finished future, not a failed one.
    if (!isSafeBrowserAddress(address)) {
        qWarning().noquote() << "Blocked unsafe url:" << address;
        return QtFuture::makeReadyFuture();
    }
    // The returned future completes after this continuation, which falls back to Internet Explorer
    // when Edge did not start.
    return startEdge(address).then(qApp, [address](bool started) {
        if (!started)
            SimpleIELauncher::launchIE(address);
    });
}

} // namespace velunor
