#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace velunor {

// Keeps a secret (the VPN password) out of clear text on disk. A protected value
// is text that starts with a scheme marker; anything else is a clear value written
// by an earlier version and is read as it is.
class SecretProtector {
public:
    virtual ~SecretProtector() = default;

    // The protected form of `clear`. Throws std::runtime_error when the key
    // cannot be had: a secret is never stored in clear instead.
    virtual QString protect(const QString &clear) = 0;
    // The clear text of a protected value; nothing when it cannot be opened
    // (another key, a damaged value).
    virtual std::optional<QString> unprotect(const QString &stored) = 0;
    // Whether `stored` carries this protector's marker.
    virtual bool isProtected(const QString &stored) const = 0;
};

// Encrypts with a random per-user key kept in a file of mode 0600 under the
// program's data folder: HMAC-SHA256 in counter mode as the key stream, a random
// 16-byte nonce per value and an HMAC-SHA256 tag over nonce and cipher text
// (encrypt-then-MAC with separate derived keys). Stored as "vsp1:" + base64.
class KeyFileSecretProtector : public SecretProtector {
public:
    // `keyFile` empty: "secret.key" in SystemPaths::appSupportDir(), looked up at each call.
    explicit KeyFileSecretProtector(QString keyFile = {});

    QString protect(const QString &clear) override;
    std::optional<QString> unprotect(const QString &stored) override;
    bool isProtected(const QString &stored) const override;

    QString keyFilePath() const;

private:
    // The key, made on first use. Empty when it can neither be read nor made.
    QByteArray key(bool create) const;

    QString m_keyFile;
};

#ifdef Q_OS_WIN
// Windows: the user's own DPAPI key (CryptProtectData, bound to the logged-in
// user), no key file. Stored as "dpapi1:" + base64 of the protected blob.
class DpapiSecretProtector : public SecretProtector {
public:
    QString protect(const QString &clear) override;
    std::optional<QString> unprotect(const QString &stored) override;
    bool isProtected(const QString &stored) const override;
};
#endif

} // namespace velunor
