#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <stdexcept>

namespace velunor {

// The name of the RAS entry the program dials: its phone-book section, the
// Set-VpnConnection name and the entry the link monitor looks for.
inline const QString VpnEntryName = QStringLiteral("VELUNOR");

// One server of the list the application server hands out.
struct VpnServer {
    QString name;
    QString pingHost;
    QString data; // the whole phone-book section of the entry, header included
    bool internal = false;

    // Throws VpnServerListError when "name", "ping_host" or "data" is not text.
    static VpnServer fromJson(const QJsonObject &json);
};

class VpnServerListError : public std::runtime_error {
public:
    explicit VpnServerListError(const QString &description)
        : std::runtime_error(description.toStdString())
        , m_description(description)
    {
    }
    QString description() const { return m_description; }

private:
    QString m_description;
};

// Reads the body of a server-list reply: a JSON array of objects. Throws
// VpnServerListError when it is anything else or a field is not text. A server
// whose phone-book text is not exactly one section for the program's entry, or
// names a library for RAS to load, is left out with a console line.
QList<VpnServer> parseVpnServerList(const QByteArray &body);

// Whether a server's phone-book text is safe to hand to RAS: one section headed
// "[VELUNOR]", no other section, no key that makes RAS load a library.
bool isAcceptablePhoneBookSection(const QString &data, QString *why = nullptr);

// The check of a VPN route before its values reach `route` or the hosts file, both
// when the server hands the routes out and wherever the stored ones are used: its
// "ip" a dotted IPv4 address, its "domain" a host name.
bool isAcceptableVpnRoute(const QMap<QString, QString> &route);
bool isDottedIpv4(const QString &text);
bool isHostName(const QString &text);
// A route as the console shows it: "{domain: …, ip: …}".
QString vpnRouteText(const QMap<QString, QString> &route);

struct PingResult {
    QString host;
    int ms = 9999;
    bool reachable = false;
};

// Whether a host may be handed to `ping`: a letter or digit, then up to 252
// letters, digits, dots and hyphens, and nothing else.
bool isPingableHost(const QString &host);
// Reads the output of one Windows `ping` echo.
PingResult parsePingOutput(const QString &host, const QString &output);

} // namespace velunor
