#pragma once

#include <QFuture>
#include <QString>

#include <memory>

namespace velunor {

// Checks the code signature of a downloaded program before it is started.
class CodeSignatureVerifier {
public:
    virtual ~CodeSignatureVerifier() = default;
    // True only when the file carries a valid signature whose signer certificate's
    // subject is exactly `signer`. Never fails: anything unexpected answers false.
    virtual QFuture<bool> verify(const QString &filePath, const QString &signer) = 0;
};

// Asks Windows through PowerShell's Get-AuthenticodeSignature. On other systems the
// simulated workstation answers nothing, so every file is refused there.
class AuthenticodeVerifier : public CodeSignatureVerifier {
public:
    QFuture<bool> verify(const QString &filePath, const QString &signer) override;

    // The PowerShell script that prints the status and the signer's subject (tested).
    static QString script(const QString &filePath);
    // Reads that script's output.
    static bool accepts(const QString &output, const QString &signer);
};

// An address downloaded code may come from: https, or plain http to a loopback
// host only (the local stand-in of the maker's server).
bool isTrustedDownloadAddress(const QString &address);

namespace Platform {
CodeSignatureVerifier &signatureVerifier();
void setSignatureVerifier(std::shared_ptr<CodeSignatureVerifier> verifier); // nullptr: back to the default
} // namespace Platform

} // namespace velunor
