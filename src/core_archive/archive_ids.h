#pragma once

#include <QString>

namespace velunor {

// The uid state of one archive instance: the cached device id, the last
// millisecond used and the counter within it. Each ArchiveDatabase owns one.
class UidGenerator {
public:
    // Device id used before any index has been opened.
    static QString unknownDeviceId() { return QStringLiteral("unknwn"); }

    QString deviceId() const { return m_deviceId; }
    void setDeviceId(const QString &deviceId) { m_deviceId = deviceId; }

    // 17 characters: device id, epoch ms (Clock) in base 36 padded to 9, counter 00..99.
    QString newUid();
    // newUid followed by 6 random decimal digits.
    QString newLetterUid();

private:
    QString m_deviceId = unknownDeviceId();
    qint64 m_lastMs = -1;
    int m_counter = 0;
};

class ArchiveIds final {
public:
    ArchiveIds() = delete;

    // Six characters of a-z and 0-9 from the system's secure random source.
    static QString generateDeviceId();
};

} // namespace velunor
