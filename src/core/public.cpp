#include "core/public.h"

#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>

#include "core/arabic_presentation_forms.h"
#include "core/clock.h"
#include "core/jalali.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "platform/atomic_writer.h"
#include "platform/notifier.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "platform/url_opener.h"

#ifndef VELUNOR_API_URL_DEFAULT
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

bool isArabicMark(char16_t c)
{
    return (c >= 0x064B && c <= 0x0658) || (c >= 0x065A && c <= 0x065F) || c == 0x0670;
}

char16_t persianLetter(char16_t c)
{
    switch (c) {
    case 0x0643: return 0x06A9; // kaf -> keheh
    case 0x064A:                // Arabic yeh
    case 0x0649:                // alef maksura
    case 0x0626: return 0x06CC; // yeh with hamza above -> Farsi yeh
    case 0x0629: return 0x0647; // teh marbuta -> heh
    case 0x0624: return 0x0648; // waw with hamza above -> waw
    case 0x0625:
    case 0x0623:
    case 0x0671: return 0x0627; // alef forms -> alef
    default: break;
    }
    if (c >= kArabicIndicZero && c <= kArabicIndicZero + 9)
        return char16_t(kPersianZero + (c - kArabicIndicZero));
    return c;
}

QString envOr(const char *name, const char *fallback)
{
    const QString value = SystemPaths::environment(QString::fromLatin1(name));
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

QFuture<void> failedFuture(const QString &message)
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.setException(BrowserLaunchError(message));
    promise.finish();
    return future;
}

QFuture<void> readyFuture()
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.finish();
    return future;
}

const QString kCouldNotLaunch = QStringLiteral("Could not launch browser");

// The Windows build starts the browsers as programs; elsewhere the system's link
// opener stands in for them.
#ifdef Q_OS_WIN
constexpr bool kStartsBrowserPrograms = true;
#else
constexpr bool kStartsBrowserPrograms = false;
#endif

// Resolves to whether Edge was started.
QFuture<bool> startEdge(const QString &address)
{
    if (!kStartsBrowserPrograms) {
        QPromise<bool> promise;
        QFuture<bool> future = promise.future();
        promise.start();
        promise.addResult(Platform::urlOpener().openUrl(QUrl(address)));
        promise.finish();
        return future;
    }
    return Platform::commandRunner().run(*edgeLaunchCommand(address)).then([](const CommandResult &r) {
        return r.started;
    });
}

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
        if (isArabicMark(c))
            continue;
        if (const char16_t base = presentationFormBase(c))
            c = base;
        out.append(QChar(persianLetter(c)));
    }
    return out;
}

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 kKb = 1024;
    constexpr qint64 kMb = kKb * 1024;
    constexpr qint64 kGb = kMb * 1024;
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

QString API_URL()
{
    return envOr("VELUNOR_API_URL", VELUNOR_API_URL_DEFAULT);
}

QString SOFTWARE_URL()
{
    return envOr("VELUNOR_SOFTWARE_URL", VELUNOR_SOFTWARE_URL_DEFAULT);
}

QString SiteDomain()
{
    return envOr("VELUNOR_SITE_DOMAIN", VELUNOR_SITE_DOMAIN_DEFAULT);
}

QFuture<bool> downloadFile(const QString &path, const QString &url, std::function<void(double)> onProgress,
                           int inactivityTimeoutMs)
{
    struct Download {
        QPromise<bool> promise;
        std::unique_ptr<AtomicWriter> file;
        qint64 total = 0;
        qint64 received = 0;
        int refusedStatus = 0; // a non-200 status seen before any byte was written
        QString writeError;
        std::function<void(double)> onProgress;
    };
    auto d = std::make_shared<Download>();
    d->onProgress = std::move(onProgress);
    QFuture<bool> future = d->promise.future();
    d->promise.start();

    auto finish = [d](bool ok) {
        if (!ok)
            d->file->discard();
        d->promise.addResult(ok);
        d->promise.finish();
    };

    d->file = std::make_unique<AtomicWriter>(path);
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.isRelative()) {
        qWarning().noquote() << QStringLiteral("خطا در دانلود فایل: ") + QStringLiteral("invalid address ") + url;
        finish(false);
        return future;
    }

    auto *nam = new QNetworkAccessManager();
    QNetworkRequest request(address);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(inactivityTimeoutMs);
    QNetworkReply *reply = nam->get(request);
    reply->setParent(nam);

    QObject::connect(reply, &QNetworkReply::readyRead, nam, [d, reply] {
        if (d->refusedStatus || !d->writeError.isEmpty())
            return;
        if (!d->file->isOpen()) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200) {
                d->refusedStatus = status;
                reply->abort();
                return;
            }
            d->total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (!d->file->open()) {
                d->writeError = d->file->errorString();
                reply->abort();
                return;
            }
        }
        const QByteArray chunk = reply->readAll();
        if (!d->file->write(chunk)) {
            d->writeError = d->file->errorString();
            reply->abort();
            return;
        }
        d->received += chunk.size();
        if (d->total > 0 && d->onProgress)
            d->onProgress(double(d->received) / double(d->total));
    });

    QObject::connect(reply, &QNetworkReply::finished, nam, [d, reply, nam, path, finish] {
        nam->deleteLater();
        int status = d->refusedStatus;
        if (!status && reply->error() != QNetworkReply::OperationCanceledError) {
            const QVariant attr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (attr.isValid() && attr.toInt() != 200)
                status = attr.toInt();
        }
        if (status) {
            qWarning().noquote() << QStringLiteral("خطا در دانلود: ") + QString::number(status);
            finish(false);
            return;
        }
        QString error = d->writeError;
        if (error.isEmpty() && reply->error() != QNetworkReply::NoError)
            error = reply->errorString();
        if (error.isEmpty() && !d->file->isOpen() && !d->file->open()) // an empty body
            error = d->file->errorString();
        if (error.isEmpty() && !d->file->commit())
            error = d->file->errorString();
        if (!error.isEmpty()) {
            qWarning().noquote() << QStringLiteral("خطا در دانلود فایل: ") + error;
            finish(false);
            return;
        }
        finish(true);
    });
    return future;
}

bool showNotification(const QString &title, const QString &body)
{
    Notifier &notifier = Platform::notifier();
    if (!notifier.isInitialized()) {
        qWarning().noquote() << "Notifications are not set up yet:" << title;
        return false;
    }
    notifier.show(title, body);
    return true;
}

bool isSafeBrowserAddress(const QString &address)
{
    if (address.isEmpty() || address.startsWith(QLatin1Char('-')))
        return false;
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

std::optional<CommandRequest> edgeLaunchCommand(const QString &address)
{
    if (!isSafeBrowserAddress(address))
        return std::nullopt;
    CommandRequest request;
    request.program = QStringLiteral("msedge");
    request.arguments = {address};
    request.mode = RunMode::Detached;
    return request;
}

QFuture<void> opalw(const QString &address)
{
    if (!isSafeBrowserAddress(address)) {
        qWarning().noquote() << "Blocked unsafe url:" << address;
        return failedFuture(kCouldNotLaunch);
    }
    auto shared = std::make_shared<QPromise<void>>();
    QFuture<void> future = shared->future();
    shared->start();
    startEdge(address).then(qApp, [shared, address](bool started) {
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
        ieModeInstalled = prefs.getCertThumbprint(QStringLiteral("IEMod")) == QStringLiteral("installed");
    } catch (const SettingsError &e) {
        qWarning().noquote() << "IE mode setting unreadable:" << e.message();
    }
    if (!ieModeInstalled) {
        SimpleIELauncher::launchIE(address);
        return readyFuture();
    }
    if (!isSafeBrowserAddress(address)) {
        qWarning().noquote() << "Blocked unsafe url:" << address;
        return readyFuture();
    }
    return startEdge(address).then(qApp, [address](bool started) {
        if (!started)
            SimpleIELauncher::launchIE(address);
    });
}

namespace SimpleIELauncher {

std::optional<QString> launchScript(const QString &address)
{
    for (const QChar c : address) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return std::nullopt;
    }
    QString literal = address;
    literal.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QStringLiteral("Set ie = CreateObject(\"InternetExplorer.Application\")\n"
                          "ie.Visible = True\n"
                          "ie.Navigate \"%1\"")
        .arg(literal);
}

QString scriptFileName(qint64 epochMs)
{
    return QStringLiteral("launch_ie_%1.vbs").arg(epochMs);
}

CommandRequest scriptCommand(const QString &scriptPath)
{
    CommandRequest request;
    request.program = QStringLiteral("wscript.exe");
    request.arguments = {scriptPath};
    return request;
}

QFuture<void> launchIE(const QString &address)
{
    const QString failure = QStringLiteral("Failed to launch IE: ");
    const std::optional<QString> script = launchScript(address);
    if (!script) {
        qWarning().noquote() << "Blocked unsafe url:" << address.toUtf8().toPercentEncoding();
        return failedFuture(failure + QStringLiteral("invalid address"));
    }
    if (!kStartsBrowserPrograms) {
        if (Platform::urlOpener().openInLegacyBrowser(QUrl(address)))
            return readyFuture();
        return failedFuture(failure);
    }
    const QString scriptPath =
        QDir(SystemPaths::tempDir()).filePath(scriptFileName(Clock::currentLocal().toMSecsSinceEpoch()));
    QFile file(scriptPath);
    // UTF-16 with a byte-order mark, so the script host reads any address as written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return failedFuture(failure + file.errorString());
    }
    const QByteArray bom("\xFF\xFE", 2);
    const QByteArray text(reinterpret_cast<const char *>(script->utf16()), script->size() * 2);
    if (file.write(bom) != bom.size() || file.write(text) != text.size()) {
        const QString error = file.errorString();
        file.close();
        QFile::remove(scriptPath);
        return failedFuture(failure + error);
    }
    file.close();
    return Platform::commandRunner().run(scriptCommand(scriptPath)).then([scriptPath, failure](const CommandResult &r) {
        QFile::remove(scriptPath);
        if (!r.started || r.exitCode != 0)
            throw BrowserLaunchError(failure + r.errorText());
    });
}

} // namespace SimpleIELauncher

} // namespace velunor
