#pragma once

#include <QString>

namespace velunor {

class SimulatedWorkstation;

// The simulated workstation's answers to the workstation-setup page: "reg",
// PowerShell's registry, path, certificate and file-version queries, kept in the
// simulated registry (simulated_registry.h), a certificate store and a file tree
// under the data folder. A fresh data folder is a workstation with nothing installed.
namespace SimulatedWorkstationSetup {

void addRules(SimulatedWorkstation &workstation);

// The text of a double-quoted PowerShell literal with its backtick escapes undone.
QString unquotePowerShell(const QString &literal);

// The certificate store: one file per certificate, named by its thumbprint.
QString certificateStoreFolder();
bool hasCertificate(const QString &thumbprint);

// File versions that "(Get-Item '…').VersionInfo.FileVersion" answers, by Windows path.
void setFileVersion(const QString &windowsPath, const QString &version);
QString fileVersion(const QString &windowsPath);

} // namespace SimulatedWorkstationSetup

} // namespace velunor
