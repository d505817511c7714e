#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace velunor {

// Hosts of outside parties that the workstation-setup page writes into the
// security zones, trusted sites and browser policies. They are fixed when the
// program is built (CMake cache variables of the same names, VELUNOR_…).
namespace SoftwareConfig {

// The seven trusted-site hosts in order: the registry organisation's wildcard
// domain, the intranet server's address, "localhost", four further wildcard domains.
QStringList trustedSiteHosts();
// The IPv4 address of the registry organisation's intranet (CPMS) server.
QString cpmsServerAddress();
// The first trusted-site host without its leading "*.".
QString fptbAllowedDomain();
// Three https origins: the electronic notary services site, the Dastine site, the
// Dastine tools site.
QStringList dastineAllowedOrigins();
// The same three hosts without "https://".
QStringList dastineAllowedHosts();

// The two fingerprint-toolbox add-on class identifiers, in order.
QStringList fptbClsids();
// The five browser policy keys of the Dastine sites, in order (the last takes bare hosts).
QStringList dastinePolicyKeys();
// The trusted-sites zone's URL-action values that the intranet server needs, in order.
QList<QPair<QString, int>> cpmsZoneValues();

// The subject of the code-signing certificate a downloaded installer of the page
// must carry: vendors sign their own installers, the maker signs the rest.
QString installerSigner(const QString &fileName);

// The SHA-1 thumbprint, in upper-case hex, that the root certificate of this name
// ("SSAARootCA", "SSAASubCA") must have to be installed; empty for any other name.
QString certificateThumbprint(const QString &name);

// Each value has host or IPv4 syntax, so none can change the meaning of a script
// it is written into, and each certificate thumbprint is 40 hex digits (checked
// by a test and at start-up).
bool isValidHost(const QString &host);
bool isValid();

} // namespace SoftwareConfig

} // namespace velunor
