/*
 * Implements the one simulated VPN link shared by the dialler and by the command rules that
 * install() adds to a workstation. dial() reads the phone book file and raises the link. The
 * rasdial, netsh, route and clean-up PowerShell rules read and change the same state, so their
 * answers agree. Every read or write of m_up, m_entry and m_routes holds m_mutex. install() has to
 * run after any earlier rules for the same programs, because the workstation picks the newest
 * matching rule.
 */
#include "platform/simulated_vpn_link.h"

#include <QFile>
#include <QHash>
#include <QMutexLocker>

#include "platform/simulated_workstation.h"
#include "platform/system_paths.h"

namespace velunor {

namespace {

// Sample hosts of the local server's server list that answer a ping, in ms.
const QHash<QString, int> &answeringHosts()
{
    // Each number is both the reply time in ms and the last octet of the address in the reply.
    // Hosts match exactly, letter case included.
    static const QHash<QString, int> hosts{
        {QStringLiteral("vpn1.velunor.test"), 41},
        {QStringLiteral("vpn2.velunor.test"), 17},
    };
    return hosts;
}

// Turns each "\n" into "\r\n", as Windows console output has. Text that already holds "\r\n" would
// come out as "\r\r\n", so callers pass plain "\n".
QByteArray crlf(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t.toUtf8();
}

// Searches the joined arguments as one text, so the flag is found inside a larger -Command script
// argument too.
bool scriptHangsUp(const CommandRequest &r)
{
    return r.arguments.join(QLatin1Char(' ')).contains(QStringLiteral("/disconnect"));
}

bool scriptClearsPhoneBook(const CommandRequest &r)
{
    return r.arguments.join(QLatin1Char(' ')).contains(QStringLiteral("Clear-Content"));
}

} // namespace

// A function-local static: one link per process, built on first use and shared by every
// workstation that installs it and by SimulatedRasDialer.
SimulatedVpnLink &SimulatedVpnLink::instance()
{
    static SimulatedVpnLink link;
    return link;
}

bool SimulatedVpnLink::isUp() const
{
    QMutexLocker lock(&m_mutex);
    return m_up;
}

QString SimulatedVpnLink::entry() const
{
    QMutexLocker lock(&m_mutex);
    return m_entry;
}

QStringList SimulatedVpnLink::routes() const
{
    QMutexLocker lock(&m_mutex);
    return m_routes;
}

// Unlike reset(), leaves m_entry as it is; the route table is emptied together with the link.
void SimulatedVpnLink::dropLink()
{
    QMutexLocker lock(&m_mutex);
    m_up = false;
    m_routes.clear();
}

void SimulatedVpnLink::reset()
{
    QMutexLocker lock(&m_mutex);
    m_up = false;
    m_entry.clear();
    m_routes.clear();
}

DialResult SimulatedVpnLink::dial(const DialRequest &request)
{
    // A missing or unreadable phone book leaves text empty, so the section check below then fails
    // with error 623.
    QFile book(request.phoneBook);
    QByteArray text;
    if (book.open(QIODevice::ReadOnly))
        text = book.readAll();
    // The entry must appear as a "[name]" section header, compared byte for byte, so letter case
    // counts. For example, entry "Office" needs "[Office]" in the file.
    if (!text.contains(QByteArray("[") + request.entry.toUtf8() + "]"))
        return {false,
                QStringLiteral(
                    "Remote Access error 623 - The system could not find the phone book entry for this connection.")};
    // Both credentials only have to be non-empty; nothing else about them is checked.
    if (request.userName.isEmpty() || request.password.isEmpty())
        return {
            false,
            QStringLiteral(
                "Remote Access error 691 - Access was denied because the username and/or password was invalid on the domain.")};
    // The lock is taken only for the state change, after the file read. A successful dial leaves
    // m_routes as it was.
    QMutexLocker lock(&m_mutex);
    m_up = true;
    m_entry = request.entry;
    return {true, {}};
}

void SimulatedVpnLink::install(SimulatedWorkstation &workstation)
{
    using W = SimulatedWorkstation;

    // Added after the workstation's own rasdial rule, so it wins. An argument that is exactly
    // "/disconnect" (any case) drops the link; any other argument list, a dial included, reports
    // success and changes nothing.
    workstation.addRule(W::command(QStringLiteral("rasdial")), [this](const CommandRequest &r) {
        if (!r.arguments.isEmpty()) {
            if (r.arguments.contains(QStringLiteral("/disconnect"), Qt::CaseInsensitive))
                dropLink();
            return CommandResult::ok("Command completed successfully.\r\n");
        }
        // With no arguments the answer follows the link: the entry name while up, otherwise the
        // same "No connections" text as the default rule.
        QMutexLocker lock(&m_mutex);
        if (!m_up)
            return CommandResult::ok("No connections\r\nCommand completed successfully.\r\n");
        return CommandResult::ok(
            crlf(QStringLiteral("Connected to\n%1\nCommand completed successfully.\n").arg(m_entry)));
    });

    workstation.addRule(W::command(QStringLiteral("netsh"),
                                   {QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("show"),
                                    QStringLiteral("addresses")}),
                        [this](const CommandRequest &) {
                            QString text = QStringLiteral(
                                "\nConfiguration for interface \"Ethernet\"\n"
                                "    DHCP enabled:                         Yes\n"
                                "    IP Address:                           192.168.1.20\n"
                                "    Subnet Prefix:                        192.168.1.0/24 (mask 255.255.255.0)\n"
                                "    Default Gateway:                      192.168.1.1\n"
                                "\n");
                            // The Ethernet section always appears. While the link is up, a second
                            // section named after the entry shows InterfaceAddress with a /32
                            // prefix.
                            QMutexLocker lock(&m_mutex);
                            if (m_up) {
                                text += QStringLiteral(
                                            "Configuration for interface \"%1\"\n"
                                            "    DHCP enabled:                         No\n"
                                            "    IP Address:                           %2\n"
                                            "    Subnet Prefix:                        %2/32 (mask 255.255.255.255)\n"
                                            "\n")
                                            .arg(m_entry, QLatin1String(InterfaceAddress));
                            }
                            return CommandResult::ok(crlf(text));
                        });

    workstation.addRule(W::command(QStringLiteral("route")), [this](const CommandRequest &r) {
        // value() returns an empty string for a missing argument, so short commands never index
        // out of range.
        const QString verb = r.arguments.value(0).toLower();
        const QString ip = r.arguments.value(1);
        QMutexLocker lock(&m_mutex);
        if (verb == QStringLiteral("add")) {
            if (!m_up)
                return CommandResult::failed(1, "The route addition failed: The network name cannot be found.\r\n");
            m_routes.append(ip + QLatin1Char(' ') + r.arguments.value(4));
            return CommandResult::ok(" OK!\r\n");
        }
        if (verb == QStringLiteral("delete")) {
            // Walks backwards so removeAt does not shift entries not yet visited. Every route
            // whose first field equals ip is removed. Deleting an unknown ip, or deleting while
            // the link is down, still reports OK.
            for (int i = m_routes.size() - 1; i >= 0; --i) {
                if (m_routes.at(i).section(QLatin1Char(' '), 0, 0) == ip)
                    m_routes.removeAt(i);
            }
            return CommandResult::ok(" OK!\r\n");
        }
        // Any other verb succeeds with no output and no change.
        return CommandResult::ok();
    });

    workstation.addRule(W::command(QStringLiteral("ping")), [](const CommandRequest &r) {
        // The host is the last argument, so options before it play no part. With no arguments,
        // value(-1) gives an empty host, which times out.
        const QString host = r.arguments.value(r.arguments.size() - 1);
        const auto it = answeringHosts().constFind(host);
        if (it == answeringHosts().constEnd()) {
            CommandResult timedOut = CommandResult::failed(1);
            timedOut.standardOutput = crlf(
                QStringLiteral("\nPinging %1 with 32 bytes of data:\nRequest timed out.\n\n").arg(host));
            return timedOut;
        }
        return CommandResult::ok(crlf(QStringLiteral("\nPinging %1 [10.0.0.%2] with 32 bytes of data:\n"
                                                     "Reply from 10.0.0.%2: bytes=32 time=%3ms TTL=57\n\n")
                                          .arg(host)
                                          .arg(it.value())
                                          .arg(it.value())));
    });

    // The clean-up scripts: the hang-up takes the link down, Clear-Content empties the phone book.
    workstation.addRule(
        [](const CommandRequest &r) {
            // Added after the setup's general PowerShell rule, so scripts with either marker reach
            // this handler instead of the script answers.
            return SimulatedWorkstation::command(QStringLiteral("powershell"))(r)
                && (scriptHangsUp(r) || scriptClearsPhoneBook(r));
        },
        [this](const CommandRequest &r) {
            if (scriptHangsUp(r))
                dropLink();
            if (scriptClearsPhoneBook(r)) {
                QFile book(SystemPaths::rasPhoneBook());
                // The exists() check keeps a missing phone book from being created empty; opening
                // with Truncate is what empties an existing one.
                if (book.exists() && book.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    book.close();
            }
            return CommandResult::ok();
        });
}

QFuture<DialResult> SimulatedRasDialer::dial(const DialRequest &request)
{
    // Dials at once and wraps the result in an already finished future, so waiting on it never
    // blocks.
    return QtFuture::makeReadyFuture(SimulatedVpnLink::instance().dial(request));
}

} // namespace velunor
