/*
 * Turns secrets into stored text that only this user's key opens again. The key-file form keeps a
 * 32-byte master key in an owner-only file and derives an encryption key and an authentication key
 * from it with HMAC-SHA256. It XORs the UTF-8 text with an HMAC counter stream under a random
 * nonce and appends a tag over marker, nonce and cipher. The Windows form hands the bytes to
 * CryptProtectData with fixed entropy. Each form has its own prefix, which isProtected checks
 * before unprotect decodes anything.
 */
#include "platform/secret_protector.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>

#include <dpapi.h>
#endif

#include "platform/atomic_writer.h"
#include "platform/system_paths.h"

namespace velunor {

namespace {

const QString Marker = QStringLiteral("vsp1:");
constexpr qsizetype KeySize = 32;
constexpr qsizetype NonceSize = 16;
constexpr qsizetype TagSize = 32;

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills whole 32-bit words, so size must be a multiple of four; the sizes used here are 32 and
    // 16.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

QByteArray hmac(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray keyStream(const QByteArray &encKey, const QByteArray &nonce, qsizetype length)
{
    // Each HMAC-SHA256 block adds 32 bytes for counter 0, 1 and so on; for example, length 40
    // takes blocks 0 and 1 (64 bytes) and is cut to 40.
    QByteArray stream;
    stream.reserve(length + 32);
    for (quint32 block = 0; stream.size() < length; ++block) {
        QByteArray counter(4, Qt::Uninitialized);
        qToBigEndian(block, counter.data());
        stream += hmac(encKey, nonce + counter);
    }
    stream.truncate(length);
    return stream;
}

QByteArray xored(const QByteArray &data, const QByteArray &stream)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        out[i] = char(data.at(i) ^ stream.at(i));
    return out;
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    // A length mismatch returns at once; for equal lengths every byte is compared and the
    // differences are ORed together, so the time does not depend on where the first mismatch lies.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool writeKeyFile(const QString &path, const QByteArray &key)
{
    return AtomicWriter::write(path, key, nullptr, OwnerOnly);
}

} // namespace

KeyFileSecretProtector::KeyFileSecretProtector(QString keyFile)
    : m_keyFile(std::move(keyFile))
{
}

QString KeyFileSecretProtector::keyFilePath() const
{
    if (!m_keyFile.isEmpty())
        return m_keyFile;
    return QDir(SystemPaths::appSupportDir()).filePath(QStringLiteral("secret.key"));
}

QByteArray KeyFileSecretProtector::key(bool create) const
{
    const QString path = keyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Waits up to three seconds for another process's lock on the key; the code goes on either
    // way.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.tryLock(3000);
    QFile file(path);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            // Reading one byte more than the key size tells a 32-byte file from a longer one;
            // short and long files alike are treated as damaged.
            const QByteArray bytes = file.read(KeySize + 1);
            file.close();
            if (bytes.size() == KeySize) {
                if (file.permissions() != OwnerOnly)
                    file.setPermissions(OwnerOnly);
                return bytes;
            }
        }
        // Unprotecting never creates or replaces a key: without a readable key it just fails.
        if (!create)
            return {};
        // A damaged key opens nothing any more; keep it aside rather than lose it.
        const QString aside = path + QStringLiteral(".damaged");
        QFile::remove(aside);
        QFile::rename(path, aside);
        qWarning().noquote() << "secret key" << path << "is damaged; kept as" << aside << "and replaced";
    } else if (!create) {
        return {};
    }
    // Reached when no key file exists or the damaged one was moved aside; an empty result means
    // the write failed, and protect then throws.
    const QByteArray fresh = randomBytes(KeySize);
    if (!writeKeyFile(path, fresh))
        return {};
    return fresh;
}

bool KeyFileSecretProtector::isProtected(const QString &stored) const { return stored.startsWith(Marker); }

QString KeyFileSecretProtector::protect(const QString &clear)
{
    const QByteArray master = key(true);
    if (master.isEmpty())
        throw std::runtime_error("the secret key file cannot be read or created");
    const QByteArray encKey = hmac(master, QByteArrayLiteral("velunor secret encryption"));
    const QByteArray macKey = hmac(master, QByteArrayLiteral("velunor secret authentication"));
    const QByteArray nonce = randomBytes(NonceSize);
    const QByteArray plain = clear.toUtf8();
    const QByteArray cipher = xored(plain, keyStream(encKey, nonce, plain.size()));
    const QByteArray tag = hmac(macKey, Marker.toLatin1() + nonce + cipher);
    // The Base64 covers nonce (16 bytes), cipher (as long as the UTF-8 text) and tag (32 bytes);
    // for example, a 5-byte text gives 53 bytes before encoding.
    return Marker + QString::fromLatin1((nonce + cipher + tag).toBase64());
}

std::optional<QString> KeyFileSecretProtector::unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Marker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Nonce and tag must both be present; exactly 48 bytes is an empty secret.
    if (!decoded || decoded.decoded.size() < NonceSize + TagSize)
        return std::nullopt;
    const QByteArray master = key(false);
    if (master.isEmpty())
        return std::nullopt;
    const QByteArray &blob = decoded.decoded;
    const QByteArray nonce = blob.left(NonceSize);
    const QByteArray cipher = blob.mid(NonceSize, blob.size() - NonceSize - TagSize);
    const QByteArray tag = blob.right(TagSize);
    const QByteArray encKey = hmac(master, QByteArrayLiteral("velunor secret encryption"));
    const QByteArray macKey = hmac(master, QByteArrayLiteral("velunor secret authentication"));
    // The tag is checked before anything is decrypted; a changed byte in nonce or cipher, or a
    // different key, yields nullopt.
    if (!equalInConstantTime(tag, hmac(macKey, Marker.toLatin1() + nonce + cipher)))
        return std::nullopt;
    return QString::fromUtf8(xored(cipher, keyStream(encKey, nonce, cipher.size())));
}

#ifdef Q_OS_WIN

namespace {

const QString DpapiMarker = QStringLiteral("dpapi1:");
// Mixed into every blob, so a value protected by another program of the same user does not open here.
const QByteArray DpapiEntropy = QByteArrayLiteral("velunor secret");

// Points the blob at the array's bytes without copying, so the array must outlive every use of the
// blob.
DATA_BLOB blobOf(const QByteArray &bytes)
{
    DATA_BLOB blob;
    blob.cbData = DWORD(bytes.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.constData()));
    return blob;
}

// Copies the result buffer that DPAPI allocated and the caller owns, wipes it and frees it with
// LocalFree.
QByteArray takeBlob(DATA_BLOB &blob)
{
    QByteArray bytes(reinterpret_cast<const char *>(blob.pbData), qsizetype(blob.cbData));
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

} // namespace

bool DpapiSecretProtector::isProtected(const QString &stored) const { return stored.startsWith(DpapiMarker); }

QString DpapiSecretProtector::protect(const QString &clear)
{
    const QByteArray plain = clear.toUtf8();
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(DpapiEntropy);
    DATA_BLOB out{};
    // No prompt is shown (CRYPTPROTECT_UI_FORBIDDEN); a failure throws, as the key-file form does
    // when it has no key.
    if (!CryptProtectData(&in, L"velunor", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("CryptProtectData failed");
    return DpapiMarker + QString::fromLatin1(takeBlob(out).toBase64());
}

std::optional<QString> DpapiSecretProtector::unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(DpapiMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    DATA_BLOB in = blobOf(decoded.decoded);
    DATA_BLOB entropy = blobOf(DpapiEntropy);
    DATA_BLOB out{};
    // Returns nullopt for a blob protected by another user or with other entropy.
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return QString::fromUtf8(takeBlob(out));
}

#endif

} // namespace velunor
