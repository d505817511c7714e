/*
 * Supplies build-time configuration as Qt strings and lists: trusted hosts, allowed origins,
 * signer names, certificate thumbprints, registry policy paths and zone values. Each value comes
 * from a macro that the build can override, or from a fixed list. Comma-separated macros are split
 * by listOf, and derived values such as the bare domain and origin hosts are recomputed on every
 * call. isValid checks the macro values against fixed shape rules, so a misconfigured build can be
 * detected before use.
 */
#include "software/software_config.h"

#include <QRegularExpression>

#ifndef VELUNOR_TRUSTED_SITE_HOSTS
// Order matters: isValid requires exactly seven entries, with the server address at index 1 and
// localhost at index 2, and fptbAllowedDomain reads index 0.
#define VELUNOR_TRUSTED_SITE_HOSTS                                                                                     \
    "*.ssaa.ir,10.10.20.30,localhost,*.adliran.ir,*.sabteahval.ir,*.tax.gov.ir,*.shaparak.ir"
#endif
#ifndef VELUNOR_TRUSTED_SIGNER
#define VELUNOR_TRUSTED_SIGNER "CN=Velunor Software"
#endif
#ifndef VELUNOR_MICROSOFT_SIGNER
#define VELUNOR_MICROSOFT_SIGNER "CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, S=Washington, C=US"
#endif
#ifndef VELUNOR_CPMS_SERVER_ADDRESS
#define VELUNOR_CPMS_SERVER_ADDRESS "10.10.20.30"
#endif
#ifndef VELUNOR_DASTINE_ALLOWED_ORIGINS
#define VELUNOR_DASTINE_ALLOWED_ORIGINS "https://enotary.ssaa.ir,https://dastine.ir,https://tools.dastine.ir"
#endif
#ifndef VELUNOR_ROOT_CA_THUMBPRINT
#define VELUNOR_ROOT_CA_THUMBPRINT "5552BD340569811981939952F330A78F741A041C"
#endif
#ifndef VELUNOR_SUB_CA_THUMBPRINT
#define VELUNOR_SUB_CA_THUMBPRINT "406DAC582BBFA1795D3D970610132006E588D213"
#endif

namespace velunor::SoftwareConfig {

namespace {

// Empty pieces such as "a,,b" or a trailing comma are dropped, but surrounding spaces are kept, so
// an entry like " x" later fails isValidHost.
QStringList listOf(const char *text) { return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts); }

bool isIpv4(const QString &text)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}")));
    return re.match(text).hasMatch();
}

} // namespace

QStringList trustedSiteHosts() { return listOf(VELUNOR_TRUSTED_SITE_HOSTS); }

QString cpmsServerAddress() { return QString::fromUtf8(VELUNOR_CPMS_SERVER_ADDRESS); }

QString fptbAllowedDomain()
{
    // value(0) yields an empty string for an empty list, avoiding an out-of-range access.
    QString first = trustedSiteHosts().value(0);
    // Only a leading wildcard label is stripped, so "*.example.org" becomes "example.org" and a
    // plain host is returned unchanged.
    if (first.startsWith(QLatin1String("*.")))
        first.remove(0, 2);
    return first;
}

QStringList dastineAllowedOrigins() { return listOf(VELUNOR_DASTINE_ALLOWED_ORIGINS); }

QStringList dastineAllowedHosts()
{
    QStringList hosts;
    // origin is a per-iteration copy, and remove deletes every occurrence of the prefix, not only
    // the leading one.
    for (QString origin : dastineAllowedOrigins())
        hosts << origin.remove(QStringLiteral("https://"));
    return hosts;
}

QStringList fptbClsids()
{
    return {QStringLiteral("{FBD334E8-38F6-410C-BD60-888C5928B706}"),
            QStringLiteral("{7BB8A242-8662-40D0-A0E0-D796BF2162E7}")};
}

QStringList dastinePolicyKeys()
{
    return {
        QStringLiteral("HKLM\\SOFTWARE\\Policies\\Google\\Chrome\\LoopbackNetworkAllowedForUrls"),
        QStringLiteral("HKLM\\SOFTWARE\\Policies\\Google\\Chrome\\LocalNetworkAccessAllowedForUrls"),
        QStringLiteral("HKLM\\SOFTWARE\\Policies\\Microsoft\\Edge\\LoopbackNetworkAllowedForUrls"),
        QStringLiteral("HKLM\\SOFTWARE\\Policies\\Microsoft\\Edge\\LocalNetworkAccessAllowedForUrls"),
        QStringLiteral("HKLM\\SOFTWARE\\Policies\\Mozilla\\Firefox\\LocalNetworkAccess\\SkipDomains"),
    };
}

QList<QPair<QString, int>> cpmsZoneValues()
{
    return {
        {QStringLiteral("2702"), 0}, {QStringLiteral("1208"), 0}, {QStringLiteral("1209"), 3},
        {QStringLiteral("2201"), 3}, {QStringLiteral("2000"), 0}, {QStringLiteral("120A"), 3},
        {QStringLiteral("1001"), 1}, {QStringLiteral("1004"), 1}, {QStringLiteral("1201"), 1},
        {QStringLiteral("120B"), 3}, {QStringLiteral("1200"), 0}, {QStringLiteral("1405"), 0},
    };
}

QString installerSigner(const QString &fileName)
{
    // Microsoft's own packages keep Microsoft's signature.
    static const QStringList microsoft = {
        QStringLiteral("dotnet-sdk-x64.exe"),          QStringLiteral("dotnet-sdk-x86.exe"),
        QStringLiteral("Silverlight_x64.exe"),         QStringLiteral("vcredist_2008_x64.exe"),
        QStringLiteral("vcredist_2010_x64.exe"),       QStringLiteral("vcredist_2012_x64.exe"),
        QStringLiteral("vcredist_2013_x64.exe"),       QStringLiteral("vcredist_2013_x86.exe"),
        QStringLiteral("dotNetFx35_WX_9_x86_x64.exe"), QStringLiteral("dotNetFx35_WX_9_x86_x64_h26.exe"),
    };
    // The match ignores case, so "VCREDIST_2010_X64.EXE" still gets the Microsoft signer; any
    // other name, including an empty one, gets the default signer.
    if (microsoft.contains(fileName, Qt::CaseInsensitive))
        return QString::fromUtf8(VELUNOR_MICROSOFT_SIGNER);
    return QString::fromUtf8(VELUNOR_TRUSTED_SIGNER);
}

QString certificateThumbprint(const QString &name)
{
    // Names are compared exactly and case-sensitively, and an unknown name yields an empty string.
    // Uppercasing lets an overriding macro use lowercase hex and still pass the pattern in
    // isValid.
    if (name == QLatin1String("SSAARootCA"))
        return QString::fromLatin1(VELUNOR_ROOT_CA_THUMBPRINT).toUpper();
    if (name == QLatin1String("SSAASubCA"))
        return QString::fromLatin1(VELUNOR_SUB_CA_THUMBPRINT).toUpper();
    return {};
}

bool isValidHost(const QString &host)
{
    // An optional "*." is followed by dot-separated labels of 1 to 63 characters that start and
    // end with a letter or digit: "a-b.c" passes, while "-a.c" and "a..c" fail.
    static const QRegularExpression name(QRegularExpression::anchoredPattern(QStringLiteral(
        "(\\*\\.)?([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    return isIpv4(host) || name.match(host).hasMatch();
}

bool isValid()
{
    const QStringList hosts = trustedSiteHosts();
    // Changing the server address macro without updating the second trusted host makes validation
    // fail.
    if (hosts.size() != 7 || hosts.at(1) != cpmsServerAddress() || hosts.at(2) != QLatin1String("localhost")
        || !isIpv4(cpmsServerAddress()))
        return false;
    for (const QString &h : hosts) {
        if (!isValidHost(h))
            return false;
    }
    const QStringList origins = dastineAllowedOrigins();
    if (origins.size() != 3)
        return false;
    for (const QString &o : origins) {
        if (!o.startsWith(QLatin1String("https://")) || !isValidHost(o.mid(8)) || o.mid(8).startsWith(QLatin1Char('*')))
            return false;
    }
    // Spaces or separators inside a thumbprint fail this pattern, as does any length other than
    // forty.
    static const QRegularExpression thumbprint(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-F]{40}")));
    for (const char *name : {"SSAARootCA", "SSAASubCA"}) {
        if (!thumbprint.match(certificateThumbprint(QLatin1String(name))).hasMatch())
            return false;
    }
    return true;
}

} // namespace velunor::SoftwareConfig
