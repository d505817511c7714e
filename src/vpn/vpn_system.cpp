/*
 * Applies a server's network setup to the workstation. It reads the VPN interface's IPv4 address
 * from netsh, adds one host route per stored route through a gateway, writes a block of
 * address-to-name lines into the hosts file, and puts the entry's section into the RAS phone book.
 * The route and hosts work reads the list from SharedPreferencesManager through routesOf, or the
 * ...For variants take a list directly. Routes run one `route` command at a time, each started
 * only when the previous one finished, and the hosts and phone-book files are written through
 * AtomicWriter.
 */
#include "vpn/vpn_system.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include "core/shared_preferences.h"
#include "platform/atomic_writer.h"
#include "platform/command_requests.h"
#include "platform/command_runner.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "vpn/vpn_cleanup.h"
#include "vpn/vpn_server.h"

namespace velunor {

namespace {

using RouteList = QList<QMap<QString, QString>>;

// Walks the list by recursion: routes is a copy, takeFirst pops one entry, and the next call runs
// only after that entry's command finishes, so commands never overlap. An entry without "ip" ends
// the whole walk with false, while one that has it but fails isAcceptableVpnRoute is only skipped.
QFuture<bool> addNext(QString gateway, RouteList routes)
{
    if (routes.isEmpty())
        return QtFuture::makeReadyFuture(true);
    const QMap<QString, QString> entry = routes.takeFirst();
    if (!entry.contains(QStringLiteral("ip"))) {
        qWarning().noquote() << QStringLiteral("خطا در اضافه کردن Route ها: ") + QStringLiteral("entry without ip");
        return QtFuture::makeReadyFuture(false);
    }
    if (!isAcceptableVpnRoute(entry)) {
        qWarning().noquote() << QStringLiteral("stored VPN route skipped, not an IPv4 address and host name: ")
                + vpnRouteText(entry);
        return addNext(gateway, routes);
    }
    const QString ip = entry.value(QStringLiteral("ip"));
    qInfo().noquote() << QStringLiteral("add ") + vpnRouteText(entry) + QStringLiteral(" : mask 255.255.255.255 : ")
            + gateway;
    const CommandRequest request = CommandRequests::direct(
        QStringLiteral("route"),
        {QStringLiteral("add"), ip, QStringLiteral("mask"), QStringLiteral("255.255.255.255"), gateway});
    // The continuation returns a future, so .then yields a future of a future here, and unwrap
    // flattens it into the QFuture<bool> of the last step.
    return Platform::commandRunner()
        .run(request)
        .then([gateway, routes, ip](const CommandResult &result) {
            // A command that never started ends the walk with false; a non-zero exit only logs a
            // line and moves on to the next entry.
            if (!result.started) {
                qWarning().noquote() << QStringLiteral("خطا در اضافه کردن Route ها: ")
                        + QStringLiteral("route could not be started");
                return QtFuture::makeReadyFuture(false);
            }
            if (result.exitCode != 0)
                qWarning().noquote() << QStringLiteral("خطا در اضافه کردن route برای ") + ip + QStringLiteral(": ")
                        + result.errorText();
            return addNext(gateway, routes);
        })
        .unwrap();
}

// Turns an exception from getVpnRoutes into ok = false and an empty list, so callers can tell an
// unreadable list from an empty one. *ok is set before the call, so a success leaves it true.
RouteList routesOf(SharedPreferencesManager &prefs, bool *ok)
{
    try {
        *ok = true;
        return prefs.getVpnRoutes();
    } catch (const std::exception &e) {
        *ok = false;
        qWarning().noquote() << QStringLiteral("VPN routes cannot be read: ") + QString::fromUtf8(e.what());
        return {};
    }
}

bool writeHostsBlock(const RouteList &routes)
{
    auto fail = [](const QString &why) {
        qWarning().noquote() << QStringLiteral("خطا در تنظیم Hosts File: ") + why;
        return false;
    };
    // cleanupHostsFile runs before the read, so the text kept below is whatever that call left.
    cleanupHostsFile();
    const QString path = SystemPaths::hostsFile();
    QFile file(path);
    if (!file.exists())
        return fail(QStringLiteral("the hosts file does not exist"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    file.close();
    // A decoder is used instead of a plain conversion so that invalid UTF-8 shows up through
    // hasError and the file is left unwritten, rather than rewritten with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return fail(QStringLiteral("the hosts file is not UTF-8 text"));
    // The block starts with a newline so its first marker sits on a line of its own, even when the
    // file's last line has no line break.
    QString block = QStringLiteral("\n# BEGIN VPN ROUTES - VELUNOR\n");
    for (const auto &entry : routes) {
        // Routes that fail the check are left out one by one; both markers are written even when
        // no route passes.
        if (!isAcceptableVpnRoute(entry)) {
            qWarning().noquote() << QStringLiteral("stored VPN route left out of the hosts file, not an IPv4 "
                                                   "address and host name: ")
                    + vpnRouteText(entry);
            continue;
        }
        block += entry.value(QStringLiteral("ip")) + QStringLiteral("    ") + entry.value(QStringLiteral("domain"))
            + QLatin1Char('\n');
    }
    block += QStringLiteral("# END VPN ROUTES - VELUNOR\n");
    QString error;
    if (!AtomicWriter::write(path, (text + block).toUtf8(), &error))
        return fail(error);
    return true;
}

} // namespace

std::optional<QString> vpnInterfaceAddress(const QString &netshOutput)
{
    // Matches four groups of one to three digits, without bounding each group to 255.
    static const QRegularExpression address(QStringLiteral("(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})"));
    const QString entry = VpnEntryName.toLower();
    bool inSection = false;
    for (const QString &line : netshOutput.split(QLatin1Char('\n'))) {
        // The section starts at a header line that names the entry, compared in lower case.
        if (line.contains(QStringLiteral("Configuration for interface")) && line.toLower().contains(entry)) {
            inSection = true;
            continue;
        }
        if (!inSection)
            continue;
        // Within the section, the first "IP Address:" line that holds a dotted address gives the
        // result.
        if (line.contains(QStringLiteral("IP Address:"))) {
            const QRegularExpressionMatch match = address.match(line);
            if (match.hasMatch())
                return match.captured(1);
        }
        // A blank line closes the section, and a line holding only a CR counts as blank once
        // trimmed, so an address from a later interface is never taken.
        if (line.trimmed().isEmpty())
            return std::nullopt;
    }
    return std::nullopt;
}

QFuture<std::optional<QString>> getVpnInterfaceIP()
{
    const CommandRequest request = CommandRequests::direct(
        QStringLiteral("netsh"),
        {QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("show"), QStringLiteral("addresses")});
    // A command that did not start logs a line, a non-zero exit gives nothing without a line, and
    // otherwise the output is parsed.
    return Platform::commandRunner().run(request).then([](const CommandResult &result) -> std::optional<QString> {
        if (!result.started) {
            qWarning().noquote() << QStringLiteral("خطا در گرفتن IP: ") + QStringLiteral("netsh could not be started");
            return std::nullopt;
        }
        if (result.exitCode != 0)
            return std::nullopt;
        return vpnInterfaceAddress(result.outputText());
    });
}

QFuture<bool> addRoutesFor(const QString &gateway, const QList<QMap<QString, QString>> &routes)
{
    return addNext(gateway, routes);
}

QFuture<bool> addRoutes(const QString &gateway, SharedPreferencesManager &prefs)
{
    // ok separates an unreadable list from an empty one; an empty list still goes on and yields
    // true.
    bool ok = false;
    const RouteList routes = routesOf(prefs, &ok);
    if (!ok) {
        qWarning().noquote() << QStringLiteral("خطا در اضافه کردن Route ها: ")
                + QStringLiteral("the route list cannot be read");
        return QtFuture::makeReadyFuture(false);
    }
    return addRoutesFor(gateway, routes);
}

// The lambda captures routes by value, so the caller's list may go away before the pool thread
// runs.
QFuture<bool> configureHostsFileFor(const QList<QMap<QString, QString>> &routes)
{
    // Small file, but a disk that hangs must not hang the window.
    return QtConcurrent::run([routes] { return writeHostsBlock(routes); });
}

QFuture<bool> configureHostsFile(SharedPreferencesManager &prefs)
{
    // As in addRoutes, only an unreadable list fails here; an empty one still writes a block that
    // holds just its two markers.
    bool ok = false;
    const RouteList routes = routesOf(prefs, &ok);
    if (!ok) {
        qWarning().noquote() << QStringLiteral("خطا در تنظیم Hosts File: ")
                + QStringLiteral("the route list cannot be read");
        return QtFuture::makeReadyFuture(false);
    }
    return configureHostsFileFor(routes);
}

QString mergePhoneBook(const std::optional<QString> &oldText, const QString &entry, const QString &data)
{
    // Line endings are made CRLF in two passes, CRLF to LF and then LF to CRLF, so "a\r\nb\nc"
    // becomes "a\r\nb\r\nc" without doubling a CR; a final CRLF is added when missing.
    QString section = data;
    section.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    section.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if (!section.endsWith(QStringLiteral("\r\n")))
        section += QStringLiteral("\r\n");
    if (!oldText)
        return section;
    const QString old = *oldText;
    // The entry's section header: a line of its own, not the name in another
    // section's value.
    const QRegularExpression header(QStringLiteral("^\\[") + QRegularExpression::escape(entry)
                                        + QStringLiteral("\\]\r?$"),
                                    QRegularExpression::MultilineOption);
    // capturedStart of a failed match is -1, which takes the append branch.
    const qsizetype at = header.match(old).capturedStart();
    if (at < 0)
        return old + QStringLiteral("\r\n") + section;
    // The old section ends where the next line starting with '[' begins, and next + 1 skips the LF
    // so rest starts at that '['. Old "[A]\r\n[VELUNOR]\r\ny=2\r\n[B]\r\n" becomes "[A]\r\n" +
    // section + "[B]\r\n". With no later section, everything from the header to the end is
    // replaced.
    const qsizetype next = old.indexOf(QStringLiteral("\n["), at);
    const QString rest = next < 0 ? QString() : old.mid(next + 1);
    return old.left(at) + section + rest;
}

void writePhoneBookEntry(const QString &path, const QString &entry, const QString &data)
{
    std::optional<QString> old;
    QFile file(path);
    // An existing file that cannot be opened throws and is left as it is. A missing one gets its
    // folder made, and old stays empty, so the file is written with the section alone.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw PhoneBookError(QStringLiteral("phone book cannot be read: ") + file.errorString());
        old = QString::fromUtf8(file.readAll());
        file.close();
    } else if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw PhoneBookError(QStringLiteral("phone book folder cannot be made"));
    }
    QString error;
    if (!AtomicWriter::write(path, mergePhoneBook(old, entry, data).toUtf8(), &error))
        throw PhoneBookError(QStringLiteral("phone book cannot be written: ") + error);
}

} // namespace velunor
