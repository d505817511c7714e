/*
 * Gives each setting a typed getter and setter over a shared SettingsStore. Most settings are
 * plain texts routed through text and setText. The password passes through the platform's secret
 * protector, and the VPN routes are kept as one JSON text. Archive UIDs and certificate
 * thumbprints live under keys built from a prefix, and the auto-stop time is a whole number.
 * Getters read the store at once and throw SettingsTypeError or SettingsFormatError on a value of
 * the wrong shape; setters return the store's write future.
 */
#include "core/shared_preferences.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <exception>
#include <limits>

#include "platform/json_depth.h"
#include "platform/platform.h"
#include "platform/secret_protector.h"

namespace velunor {

namespace {

const QString KeySession = QStringLiteral("session");
const QString KeyHardwareId = QStringLiteral("HardwareID");
const QString KeyBuyerName = QStringLiteral("buyer_name");
const QString KeyBuyerLastname = QStringLiteral("buyer_lastname");
const QString KeyNotaryTitle = QStringLiteral("notary_title");
const QString KeyMobileNumber = QStringLiteral("mobile_number");
const QString KeyUsername = QStringLiteral("username");
const QString KeyPassword = QStringLiteral("password");
const QString KeyVpnRoutes = QStringLiteral("vpn_routes");
const QString KeyArchivePath = QStringLiteral("archive_path");
const QString KeyAutoStopRecord = QStringLiteral("AutoStopRecord");
const QString KeySelectedCamera = QStringLiteral("selected_camera");
const QString KeySelectedMicrophone = QStringLiteral("selected_microphone");
// The two prefixes form one key per folder or certificate name, so these settings have no fixed
// key of their own.
const QString PrefixArchiveUid = QStringLiteral("archive_uid_");
const QString PrefixCertThumbprint = QStringLiteral("cert_thumbprint_");

// Returned by getAutoStopRecord while the key is absent; it is never written to the store.
constexpr int DefaultAutoStopRecord = 60;

// Marked noreturn, so a getter can end a failed check with it and never fall through to the
// conversion after it.
[[noreturn]] void typeError(const QString &key, const QString &expected)
{
    throw SettingsTypeError(
        QStringLiteral("مقدار ذخیره‌شده‌ی تنظیم «%1» %2 نیست").arg(key, expected));
}

// A folder keeps its key from run to run and from version to version: Jenkins's
// one-at-a-time hash over the UTF-16 units of the lower-cased path, low 30 bits.
QString archiveKey(const QString &folderPath)
{
    // Lower-casing first makes "D:/Archive" and "d:/archive" share one key.
    const QString lowered = folderPath.toLower();
    quint32 h = 0;
    for (const QChar unit : lowered) {
        h += unit.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    // Only the low 30 bits are kept, and a result of 0 becomes 1, so the number after the prefix
    // is never 0.
    h &= 0x3FFFFFFFu;
    if (h == 0)
        h = 1;
    return PrefixArchiveUid + QString::number(h);
}

} // namespace

SharedPreferencesManager::SharedPreferencesManager(std::shared_ptr<SettingsStore> store)
    : m_store(std::move(store))
{
}

QString SharedPreferencesManager::text(const QString &key) const
{
    const QJsonValue value = m_store->value(key);
    // Only an absent key reads as empty; a stored JSON null, number or any other non-text throws
    // instead.
    if (value.isUndefined())
        return QStringLiteral("");
    if (!value.isString())
        typeError(key, QStringLiteral("متن"));
    return value.toString();
}

QFuture<void> SharedPreferencesManager::setText(const QString &key, const QString &value)
{
    return m_store->setValue(key, value);
}

QString SharedPreferencesManager::getSession() const { return text(KeySession); }
QFuture<void> SharedPreferencesManager::setSession(const QString &value) { return setText(KeySession, value); }
QString SharedPreferencesManager::getHardwareID() const { return text(KeyHardwareId); }
QFuture<void> SharedPreferencesManager::setHardwareID(const QString &value) { return setText(KeyHardwareId, value); }
QString SharedPreferencesManager::getBuyerName() const { return text(KeyBuyerName); }
QFuture<void> SharedPreferencesManager::setBuyerName(const QString &value) { return setText(KeyBuyerName, value); }
QString SharedPreferencesManager::getBuyerLastname() const { return text(KeyBuyerLastname); }
QFuture<void> SharedPreferencesManager::setBuyerLastname(const QString &value)
{
    return setText(KeyBuyerLastname, value);
}
QString SharedPreferencesManager::getNotaryTitle() const { return text(KeyNotaryTitle); }
QFuture<void> SharedPreferencesManager::setNotaryTitle(const QString &value) { return setText(KeyNotaryTitle, value); }
QString SharedPreferencesManager::getMobileNumber() const { return text(KeyMobileNumber); }
QFuture<void> SharedPreferencesManager::setMobileNumber(const QString &value)
{
    return setText(KeyMobileNumber, value);
}
QString SharedPreferencesManager::getUsername() const { return text(KeyUsername); }
QFuture<void> SharedPreferencesManager::setUsername(const QString &value) { return setText(KeyUsername, value); }
QString SharedPreferencesManager::getArchivePath() const { return text(KeyArchivePath); }
QFuture<void> SharedPreferencesManager::setArchivePath(const QString &value) { return setText(KeyArchivePath, value); }
QString SharedPreferencesManager::getSelectedCamera() const { return text(KeySelectedCamera); }
QFuture<void> SharedPreferencesManager::setSelectedCamera(const QString &value)
{
    return setText(KeySelectedCamera, value);
}
QString SharedPreferencesManager::getSelectedMicrophone() const { return text(KeySelectedMicrophone); }
QFuture<void> SharedPreferencesManager::setSelectedMicrophone(const QString &value)
{
    return setText(KeySelectedMicrophone, value);
}

QString SharedPreferencesManager::getPassword() const
{
    const QString stored = text(KeyPassword);
    SecretProtector &protector = Platform::secretProtector();
    // A text that the protector does not mark as protected is returned just as it is stored.
    if (!protector.isProtected(stored))
        return stored;
    // When unprotect yields nothing, the getter logs a line and reads as empty instead of
    // throwing.
    if (const auto clear = protector.unprotect(stored))
        return *clear;
    qWarning() << "settings: the saved VPN password cannot be opened with this user's key; it reads as empty";
    return QStringLiteral("");
}

QFuture<void> SharedPreferencesManager::setPassword(const QString &value)
{
    // An empty password is stored as an empty text, without protection.
    if (value.isEmpty())
        return setText(KeyPassword, value);
    QString protectedValue;
    try {
        protectedValue = Platform::secretProtector().protect(value);
    } catch (const std::exception &e) {
        qWarning().noquote() << "settings: the VPN password cannot be protected:" << e.what();
        // The store is not touched on this path, so the old password is still what getPassword
        // returns; the caller learns of the failure only through the future.
        return QtFuture::makeExceptionalFuture(
            SettingsWriteError(QStringLiteral("رمز عبور به‌صورت امن ذخیره نشد")));
    }
    return setText(KeyPassword, protectedValue);
}

QList<VpnRoute> SharedPreferencesManager::getVpnRoutes() const
{
    const QString stored = text(KeyVpnRoutes);
    // An absent key and an empty stored text both give an empty list.
    if (stored.isEmpty())
        return {};
    QJsonParseError error{};
    // The stored text is a second JSON layer inside the settings file, so it is parsed on its own;
    // a broken one throws SettingsFormatError, not SettingsTypeError.
    const QJsonDocument doc = JsonDepth::parse(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw SettingsFormatError(
            QStringLiteral("مسیرهای ذخیره‌شده‌ی VPN قالب JSON درستی ندارند: ")
            + error.errorString());
    if (!doc.isArray())
        typeError(KeyVpnRoutes, QStringLiteral("فهرست"));
    QList<VpnRoute> routes;
    for (const QJsonValue &item : doc.array()) {
        if (!item.isObject())
            typeError(KeyVpnRoutes, QStringLiteral("فهرستی از شیءها"));
        VpnRoute route;
        const QJsonObject object = item.toObject();
        // Every member of every object must be text: one number in any route fails the whole read,
        // not just that route.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                typeError(KeyVpnRoutes, QStringLiteral("فهرستی از شیءهای با مقدار متنی"));
            // Members other than "ip" and "domain" are kept as well, since each one is copied by
            // name.
            route.insert(it.key(), it.value().toString());
        }
        routes.append(route);
    }
    return routes;
}

QFuture<void> SharedPreferencesManager::setVpnRoutes(const QList<VpnRoute> &routes)
{
    QJsonArray array;
    for (const VpnRoute &route : routes) {
        QJsonObject object;
        for (auto it = route.begin(); it != route.end(); ++it)
            object.insert(it.key(), it.value());
        array.append(object);
    }
    // The array is saved as compact JSON text inside a string value, not as a JSON array, which is
    // the form getVpnRoutes parses back.
    return setText(KeyVpnRoutes, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QString SharedPreferencesManager::getKnownArchiveUid(const QString &folderPath) const
{
    return text(archiveKey(folderPath));
}

QFuture<void> SharedPreferencesManager::setKnownArchiveUid(const QString &folderPath, const QString &uid)
{
    return setText(archiveKey(folderPath), uid);
}

std::optional<QString> SharedPreferencesManager::getCertThumbprint(const QString &name) const
{
    const QString key = PrefixCertThumbprint + name;
    // Checked before text, which would give the same empty text for an absent key and for a stored
    // empty one.
    if (!m_store->contains(key))
        return std::nullopt;
    return text(key);
}

QFuture<void> SharedPreferencesManager::setCertThumbprint(const QString &name, const QString &value)
{
    return setText(PrefixCertThumbprint + name, value);
}

int SharedPreferencesManager::getAutoStopRecord() const
{
    const QJsonValue value = m_store->value(KeyAutoStopRecord);
    if (value.isUndefined())
        return DefaultAutoStopRecord;
    // Anything but a whole number in int's range throws SettingsTypeError: "60" stored as text
    // fails isDouble, 12.5 fails because trunc gives 12, and 3e9 is above the int maximum.
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        typeError(KeyAutoStopRecord, QStringLiteral("عدد صحیح"));
    return int(number);
}

QFuture<void> SharedPreferencesManager::setAutoStopRecord(int seconds)
{
    // The int is stored as a JSON number, which getAutoStopRecord reads back as a whole double.
    return m_store->setValue(KeyAutoStopRecord, seconds);
}

} // namespace velunor
