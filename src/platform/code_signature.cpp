/*
 * Checks a file's signature by running a PowerShell script through the command runner and reading
 * what it prints, and decides which download addresses are accepted. The program's verifier is one
 * process-wide shared object behind a mutex, created on first use and replaceable.
 */
#include "platform/code_signature.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QUrl>

#include "platform/command_requests.h"
#include "platform/command_runner.h"
#include "platform/platform.h"

namespace velunor {

QString AuthenticodeVerifier::script(const QString &filePath)
{
    // The path goes in as a single-quoted literal, so nothing in it expands; the subject is
    // printed on a second line only when a signer certificate exists.
    return QStringLiteral("$s = Get-AuthenticodeSignature -LiteralPath %1; "
                          "Write-Output $s.Status.ToString(); "
                          "if ($s.SignerCertificate) { Write-Output $s.SignerCertificate.Subject }")
        .arg(CommandRequests::psQuoteLiteral(filePath));
}

bool AuthenticodeVerifier::accepts(const QString &output, const QString &signer)
{
    if (signer.trimmed().isEmpty())
        return false;
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    // Exactly two non-blank lines must appear: "Valid", then the trimmed signer. A valid file
    // without a certificate line, or with any extra line, is refused.
    return lines.size() == 2 && lines.at(0) == QStringLiteral("Valid") && lines.at(1) == signer.trimmed();
}

QFuture<bool> AuthenticodeVerifier::verify(const QString &filePath, const QString &signer)
{
    CommandRequest request = CommandRequests::quietPowershell(script(filePath));
    // After 60000 ms the run times out; a timed-out run is not succeeded(), so the answer is
    // false.
    request.timeoutMs = 60000;
    return Platform::commandRunner().run(request).then(
        [signer](const CommandResult &r) { return r.succeeded() && accepts(r.outputText(), signer); });
}

bool isTrustedDownloadAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

namespace Platform {

namespace {
QMutex g_mutex;
std::shared_ptr<CodeSignatureVerifier> g_verifier;
} // namespace

CodeSignatureVerifier &signatureVerifier()
{
    QMutexLocker lock(&g_mutex);
    // The verifier is created under the lock, so concurrent first calls make only one.
    if (!g_verifier)
        g_verifier = std::make_shared<AuthenticodeVerifier>();
    return *g_verifier;
}

void setSignatureVerifier(std::shared_ptr<CodeSignatureVerifier> verifier)
{
    QMutexLocker lock(&g_mutex);
    // nullptr empties the slot, and the next signatureVerifier() call builds a new
    // AuthenticodeVerifier.
    g_verifier = std::move(verifier);
}

} // namespace Platform

} // namespace velunor
