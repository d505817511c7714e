/*
 * Runs the VPN clean-up as a fixed list of steps, each a function that starts its commands and
 * returns a future. runSteps creates and awaits one step at a time, so each step starts only after
 * the previous one finished. One step starts a batch of commands together and waits for all of
 * them with whenAll. A command that cannot be started throws VpnCleanupError through its future,
 * which skips every later step and reaches the caller. cleanupVPN first reads the stored route
 * list, which removeRoutes walks inside the batch, and turns a failed read into a failed future.
 */
#include "vpn/vpn_cleanup.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>

#include <functional>
#include <memory>

#include "core/shared_preferences.h"
#include "platform/atomic_writer.h"
#include "platform/command_requests.h"
#include "platform/command_runner.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "vpn/vpn_server.h"

namespace velunor {

namespace {

using Step = std::function<QFuture<void>()>;

// A PowerShell fragment ending in "; " so a statement can follow it: it fills $ac with the trimmed
// names printed by rasdial, dropping its status lines and blank lines.
const QString kRasListing = QStringLiteral(
    "$ac = rasdial | Where-Object { $_ -notmatch \"Connected to|Command completed|^\\s*$\" } | "
    "ForEach-Object { $_.Trim() }; ");

using CommandRequests::direct;

CommandRequest powershell(const QString &script) { return CommandRequests::quietPowershell(script); }

// Runs a command and answers whether it could be started; its exit code is not used.
QFuture<bool> start(const CommandRequest &request)
{
    // Only `started` is looked at, so a command that runs and reports an error still counts as
    // success.
    return Platform::commandRunner().run(request).then([](const CommandResult &r) { return r.started; });
}

// The request is captured by value because the continuation runs after this call has returned; the
// error text names the program that failed.
QFuture<void> mustStart(const CommandRequest &request)
{
    return start(request).then([request](bool started) {
        if (!started)
            throw VpnCleanupError(QStringLiteral("could not start ") + request.program);
    });
}

// The list is taken by value, so takeFirst never touches the caller's list. unwrap flattens the
// nested future of the recursion. When a step's future fails, the continuation never runs, so no
// later step is created and the exception ends the chain.
QFuture<void> runSteps(QList<Step> steps)
{
    if (steps.isEmpty())
        return QtFuture::makeReadyFuture();
    const Step first = steps.takeFirst();
    return first().then([steps] { return runSteps(steps); }).unwrap();
}

Step say(const QString &line)
{
    // A step that only logs its line and is already finished, so runSteps moves straight on.
    return [line] {
        qInfo().noquote() << line;
        return QtFuture::makeReadyFuture();
    };
}

// Deletes the host route of each entry in order; an entry without an address or a
// `route` that cannot be started ends the walk, an entry that fails the route
// check is passed over. Never fails to its caller.
QFuture<bool> removeRoutes(QList<QMap<QString, QString>> routes)
{
    if (routes.isEmpty())
        return QtFuture::makeReadyFuture(true);
    const QMap<QString, QString> entry = routes.takeFirst();
    // The walk ends here with true, so entries after an ip-less one are left in place.
    if (!entry.contains(QStringLiteral("ip"))) {
        qWarning().noquote() << QStringLiteral("خطا در پاک کردن Route ها: ") + QStringLiteral("entry without ip");
        return QtFuture::makeReadyFuture(true);
    }
    if (!isAcceptableVpnRoute(entry)) {
        qWarning().noquote() << QStringLiteral("stored VPN route skipped, not an IPv4 address and host name: ")
                + vpnRouteText(entry);
        return removeRoutes(routes);
    }
    // Runs `route delete <ip>` directly; the entries still to do travel by value into the
    // continuation.
    return start(direct(QStringLiteral("route"), {QStringLiteral("delete"), entry.value(QStringLiteral("ip"))}))
        .then([routes](bool started) {
            if (!started) {
                qWarning().noquote() << QStringLiteral("خطا در پاک کردن Route ها: ")
                        + QStringLiteral("route could not be started");
                // Ending with true keeps the batch check in cleanupVpnWithRoutes from failing
                // because of routes; removeRoutes never yields false.
                return QtFuture::makeReadyFuture(true);
            }
            return removeRoutes(routes);
        })
        .unwrap();
}

} // namespace

void cleanupHostsFile()
{
    const QString path = SystemPaths::hostsFile();
    QFile file(path);
    // A missing hosts file leaves nothing to do and is not an error.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("خطا در cleanup Hosts File: ") + file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Text that is not valid UTF-8 is left untouched rather than rewritten from a lossy decode.
    if (decoder.hasError()) {
        qWarning().noquote() << QStringLiteral("خطا در cleanup Hosts File: ") + QStringLiteral("not UTF-8 text");
        return;
    }
    QStringList kept;
    bool inBlock = false;
    // Marker lines and everything between them are dropped. For A, BEGIN, B, END, C only A and C
    // are kept, and a BEGIN without an END drops every line after it. Splitting on '\n' leaves any
    // '\r' on its line, so joining with '\n' keeps CRLF endings.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("# BEGIN VPN ROUTES - VELUNOR")))
            inBlock = true;
        else if (line.contains(QStringLiteral("# END VPN ROUTES - VELUNOR")))
            inBlock = false;
        else if (!inBlock)
            kept.append(line);
    }
    QString error;
    if (!AtomicWriter::write(path, kept.join(QLatin1Char('\n')).toUtf8(), &error))
        qWarning().noquote() << QStringLiteral("خطا در cleanup Hosts File: ") + error;
}

QFuture<void> cleanupVpnWithRoutes(const QList<QMap<QString, QString>> &routes)
{
    // Shared so the copy captured by the final step reads the same timer that was started here.
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();

    // Every command is started directly, never through a command interpreter, so the
    // pipes and quotes of the scripts reach PowerShell unchanged.
    const QList<Step> steps{
        say(QStringLiteral("قطع اتصالات")),
        [] {
            return mustStart(powershell(
                kRasListing + QStringLiteral("foreach ($n in $ac) { rasphone -h $n; rasdial $n /disconnect }")));
        },
        say(QStringLiteral("حذف کانکشن‌ها")),
        [] {
            return mustStart(powershell(
                kRasListing
                + QStringLiteral(
                    "foreach ($n in $ac) { Remove-VpnConnection -Name $n -Force -ErrorAction SilentlyContinue }")));
        },
        say(QStringLiteral("متوقف کردن پروسه‌های RAS")),
        [] {
            return mustStart(powershell(
                QStringLiteral("Get-Process | Where-Object {$_.ProcessName -like \"*ras*\"} | Stop-Process -Force")));
        },
        say(QStringLiteral("کشتن سرویس‌های RasMan")),
        [] { return mustStart(powershell(QStringLiteral("taskkill /F /FI \"SERVICES eq RasMan\""))); },
        [routes] {
            // These start together. Each future says whether its command could be started; the
            // route walk always gives true, and so does the hosts-file step, which runs as a
            // continuation of a ready future.
            QList<QFuture<bool>> tasks{
                start(powershell(QStringLiteral(
                    "Get-Process windscribe,expressvpn,psiphon3,v2rayn,nekoray,v2ray,xray,clash,hysteria,sing-box "
                    "-ErrorAction SilentlyContinue | Stop-Process -Force"))),
                start(direct(QStringLiteral("netsh"),
                             {QStringLiteral("winhttp"), QStringLiteral("reset"), QStringLiteral("proxy")})),
                start(direct(QStringLiteral("netsh"),
                             {QStringLiteral("interface"), QStringLiteral("ipv4"), QStringLiteral("reset")})),
                start(powershell(
                    QStringLiteral("reg add \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\" "
                                   "/v ProxyEnable /t REG_DWORD /d 0 /f"))),
                start(powershell(QStringLiteral("ipconfig /flushdns"))),
                start(powershell(
                    QStringLiteral("Clear-Content \"$env:APPDATA\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk\" "
                                   "-ErrorAction SilentlyContinue"))),
                removeRoutes(routes),
                QtFuture::makeReadyFuture(true).then([](bool) {
                    cleanupHostsFile();
                    return true;
                }),
            };
            // The check runs only after every task has finished, so one command that fails to
            // start does not cut the others short before the error is thrown.
            return QtFuture::whenAll(tasks.begin(), tasks.end()).then([](const QList<QFuture<bool>> &done) {
                for (const QFuture<bool> &task : done) {
                    if (!task.result())
                        throw VpnCleanupError(QStringLiteral("could not start a clean-up command"));
                }
            });
        },
        say(QStringLiteral("ری‌استارت سرویس RasMan")),
        [] {
            return mustStart(powershell(QStringLiteral("Stop-Service RasMan -Force -ErrorAction SilentlyContinue; "
                                                       "Start-Service RasMan -ErrorAction SilentlyContinue")));
        },
        [stopwatch] {
            const qint64 ms = stopwatch->elapsed();
            // The rule is 38 copies of U+2550. For 2500 ms the line reads "2500ms (2.50s)".
            const QString rule(38, QChar(0x2550));
            qInfo().noquote() << rule;
            qInfo().noquote() << QStringLiteral("زمان کل پاک‌سازی VPN: %1ms (%2s)")
                                     .arg(ms)
                                     .arg(QString::number(ms / 1000.0, 'f', 2));
            qInfo().noquote() << rule;
            return QtFuture::makeReadyFuture();
        },
    };
    return runSteps(steps);
}

QFuture<void> cleanupVPN(SharedPreferencesManager &prefs)
{
    QList<QMap<QString, QString>> routes;
    // An exception from reading the settings comes back as a failed future, so callers handle
    // every failure the same way.
    try {
        routes = prefs.getVpnRoutes();
    } catch (const std::exception &e) {
        return QtFuture::makeExceptionalFuture<void>(VpnCleanupError(QString::fromUtf8(e.what())));
    }
    return cleanupVpnWithRoutes(routes);
}

} // namespace velunor
