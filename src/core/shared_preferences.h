#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>

#include "core/settings_store.h"

namespace velunor {

// One host route of the VPN: the members "ip" and "domain".
using VpnRoute = QMap<QString, QString>;

// The one typed front of the settings store; no other code names a settings key.
// Getters read the store at once and throw SettingsTypeError when a stored value has
// another type than its key's; an absent key gives its default. Setters change the
// value at once (a getter sees it immediately) and return a future that finishes
// when the file holds it, or fails with SettingsWriteError.
class SharedPreferencesManager {
public:
    explicit SharedPreferencesManager(std::shared_ptr<SettingsStore> store);
    SharedPreferencesManager(const SharedPreferencesManager &) = delete;
    SharedPreferencesManager &operator=(const SharedPreferencesManager &) = delete;

    SettingsStore &store() const { return *m_store; }

    QString getSession() const;
    QFuture<void> setSession(const QString &value);
    QString getHardwareID() const;
    QFuture<void> setHardwareID(const QString &value);
    QString getBuyerName() const;
    QFuture<void> setBuyerName(const QString &value);
    QString getBuyerLastname() const;
    QFuture<void> setBuyerLastname(const QString &value);
    QString getNotaryTitle() const;
    QFuture<void> setNotaryTitle(const QString &value);
    QString getMobileNumber() const;
    QFuture<void> setMobileNumber(const QString &value);
    QString getUsername() const;
    QFuture<void> setUsername(const QString &value);
    // Kept protected by Platform::secretProtector(); a clear value stored by an
    // earlier version is still read. A protected value that cannot be opened any
    // more (its key is gone) reads as empty, with a console line.
    QString getPassword() const;
    QFuture<void> setPassword(const QString &value);
    QString getArchivePath() const;
    QFuture<void> setArchivePath(const QString &value);
    QString getSelectedCamera() const;
    QFuture<void> setSelectedCamera(const QString &value);
    QString getSelectedMicrophone() const;
    QFuture<void> setSelectedMicrophone(const QString &value);

    // Throws SettingsFormatError when the stored text is not JSON, SettingsTypeError
    // when it is not an array of objects whose values are texts.
    QList<VpnRoute> getVpnRoutes() const;
    QFuture<void> setVpnRoutes(const QList<VpnRoute> &routes);

    // Per archive folder, under a key made from the folder path (case-insensitive,
    // otherwise as written).
    QString getKnownArchiveUid(const QString &folderPath) const;
    QFuture<void> setKnownArchiveUid(const QString &folderPath, const QString &uid);

    // Nothing when absent (not the empty text).
    std::optional<QString> getCertThumbprint(const QString &name) const;
    QFuture<void> setCertThumbprint(const QString &name, const QString &value);

    // Seconds after which a recording stops by itself; 60 when absent.
    int getAutoStopRecord() const;
    QFuture<void> setAutoStopRecord(int seconds);

private:
    QString text(const QString &key) const;
    QFuture<void> setText(const QString &key, const QString &value);

    std::shared_ptr<SettingsStore> m_store;
};

} // namespace velunor
