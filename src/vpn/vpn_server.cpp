/*
 * Turns the server-list reply into VpnServer values and vets the text that later reaches RAS, the
 * routing table and ping. parseVpnServerList checks the nesting depth, parses the JSON array,
 * builds each item with VpnServer::fromJson and drops any server whose data fails
 * isAcceptablePhoneBookSection. isAcceptableVpnRoute joins isDottedIpv4 and isHostName,
 * isPingableHost and parsePingOutput come before and after a ping run, and vpnRouteText formats
 * routes for console lines. The only shared state is the regular expressions, each built once on
 * first use.
 */
#include "vpn/vpn_server.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include "platform/json_depth.h"

namespace velunor {

namespace {

// A missing key gives an undefined value, which fails the text test just as a number or null does,
// so every absent or non-text field throws with the key named.
QString requiredText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        throw VpnServerListError(QStringLiteral("\"%1\" is not text").arg(key));
    return value.toString();
}

} // namespace

VpnServer VpnServer::fromJson(const QJsonObject &json)
{
    VpnServer server;
    server.name = requiredText(json, QStringLiteral("name"));
    server.pingHost = requiredText(json, QStringLiteral("ping_host"));
    server.data = requiredText(json, QStringLiteral("data"));
    // Only a JSON true sets internal; the string "true", the number 1 and a missing key all leave
    // it false.
    server.internal = json.value(QStringLiteral("internal")) == QJsonValue(true);
    return server;
}

bool isAcceptablePhoneBookSection(const QString &data, QString *why)
{
    // Stores the reason only when the caller passed a place for it, then yields false, so each
    // check can end with return refuse(...).
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // The checks below read lines split at LF; a reader that also ends a line at a
    // lone CR, NEL or a Unicode line or paragraph separator could see a section
    // or key they never saw.
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char16_t c = data.at(i).unicode();
        // A CR counts as lone when it is last or is not followed by LF: "a\r\nb" passes, while
        // "a\rb" and a text ending in "\r" are refused.
        const bool loneCr = c == u'\r' && (i + 1 == data.size() || data.at(i + 1) != QLatin1Char('\n'));
        if (loneCr || c == 0x0085 || c == 0x2028 || c == 0x2029)
            return refuse(QStringLiteral("it ends a line otherwise than with CRLF or LF (U+%1 at %2)")
                              .arg(int(c), 4, 16, QLatin1Char('0'))
                              .arg(i));
    }
    const QString header = QLatin1Char('[') + VpnEntryName + QLatin1Char(']');
    bool seenHeader = false;
    // Blank lines before the header are skipped; the first other line must equal the header
    // exactly, so " [VELUNOR]" or a leading comment line is refused.
    for (QString line : data.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (!seenHeader) {
            if (trimmed.isEmpty())
                continue;
            if (line != header)
                return refuse(QStringLiteral("it does not start with ") + header);
            seenHeader = true;
            continue;
        }
        // After the header, any line that starts with '[' once trimmed is taken as a new section.
        if (trimmed.startsWith(QLatin1Char('[')))
            return refuse(QStringLiteral("it holds another section: ") + trimmed);
        // The key is the text before the first '=', trimmed; a line with no '=' gives its whole
        // trimmed text, so a bare CustomDialDll line is refused too.
        const QString key = trimmed.section(QLatin1Char('='), 0, 0).trimmed();
        if (key.compare(QStringLiteral("CustomDialDll"), Qt::CaseInsensitive) == 0
            || key.compare(QStringLiteral("CustomRasDialDll"), Qt::CaseInsensitive) == 0)
            return refuse(QStringLiteral("it names a library for RAS to load: ") + key);
    }
    // Empty or blank-only data never sets seenHeader and ends here.
    if (!seenHeader)
        return refuse(QStringLiteral("it has no ") + header + QStringLiteral(" section"));
    return true;
}

QList<VpnServer> parseVpnServerList(const QByteArray &body)
{
    // The depth is checked on the raw bytes, before QJsonDocument parses them.
    if (!JsonDepth::within(body))
        throw VpnServerListError(QStringLiteral("the reply nests deeper than %1 levels").arg(JsonDepth::Limit));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw VpnServerListError(error.errorString());
    if (!doc.isArray())
        throw VpnServerListError(QStringLiteral("the reply is not a list"));
    QList<VpnServer> servers;
    // A non-object item or a field that is not text throws and discards the whole list, while a
    // refused phone-book text drops only that server; an empty array gives an empty list.
    for (const QJsonValue &item : doc.array()) {
        if (!item.isObject())
            throw VpnServerListError(QStringLiteral("a list item is not an object"));
        const VpnServer server = VpnServer::fromJson(item.toObject());
        QString why;
        if (!isAcceptablePhoneBookSection(server.data, &why)) {
            qWarning().noquote() << QStringLiteral("VPN server \"%1\" left out: its phone-book text is refused, %2")
                                        .arg(server.name, why);
            continue;
        }
        servers.append(server);
    }
    return servers;
}

bool isAcceptableVpnRoute(const QMap<QString, QString> &route)
{
    return isDottedIpv4(route.value(QStringLiteral("ip"))) && isHostName(route.value(QStringLiteral("domain")));
}

bool isDottedIpv4(const QString &text)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}")));
    return re.match(text).hasMatch();
}

bool isHostName(const QString &text)
{
    // Labels have 1 to 63 letters, digits or hyphens, neither start nor end with a hyphen, and are
    // joined by single dots. A trailing dot or an empty label fails, and the whole name is capped
    // at 253 characters.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        "[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    return text.size() <= 253 && re.match(text).hasMatch();
}

QString vpnRouteText(const QMap<QString, QString> &route)
{
    QStringList parts;
    for (auto it = route.begin(); it != route.end(); ++it)
        parts << it.key() + QStringLiteral(": ") + it.value();
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

bool isPingableHost(const QString &host)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9.\\-]{0,252}")));
    return pattern.match(host).hasMatch();
}

PingResult parsePingOutput(const QString &host, const QString &output)
{
    PingResult result;
    result.host = host;
    // Without TTL= the echo counts as unanswered, leaving reachable false and ms at the struct's
    // 9999.
    if (!output.contains(QStringLiteral("TTL=")) && !output.contains(QStringLiteral("ttl=")))
        return result;
    result.reachable = true;
    // A reply whose time cannot be read keeps 999, which stays distinct from the 9999 of no reply.
    result.ms = 999;
    // Matches both "time=23ms", giving 23, and "time<1ms", giving 1.
    static const QRegularExpression time(QStringLiteral("time[=<](\\d+)ms"));
    const QRegularExpressionMatch match = time.match(output);
    if (match.hasMatch()) {
        bool ok = false;
        const int ms = match.captured(1).toInt(&ok);
        if (ok)
            result.ms = ms;
    }
    return result;
}

} // namespace velunor
