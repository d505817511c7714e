#pragma once
// Temporary: the smallest stand-ins for the settings store and helpers that land
// with the shell and UI-kit branches; removed when those are merged.

#include <QHash>
#include <QString>
#include <QUrl>

#include "platform/platform.h"
#include "platform/system_paths.h"
#include "platform/url_opener.h"

namespace velunor {

class SharedPreferencesManager {
public:
    QString getSession() const { return m_values.value(QStringLiteral("session")); }
    QString getHardwareID() const { return m_values.value(QStringLiteral("HardwareID")); }
    QString getBuyerName() const { return m_values.value(QStringLiteral("buyer_name")); }
    QString getBuyerLastname() const { return m_values.value(QStringLiteral("buyer_lastname")); }
    QString getNotaryTitle() const { return m_values.value(QStringLiteral("notary_title")); }
    QString getArchivePath() const { return m_values.value(QStringLiteral("archive_path")); }
    void setSession(const QString &v) { m_values[QStringLiteral("session")] = v; }
    void setHardwareID(const QString &v) { m_values[QStringLiteral("HardwareID")] = v; }
    void setBuyerName(const QString &v) { m_values[QStringLiteral("buyer_name")] = v; }
    void setBuyerLastname(const QString &v) { m_values[QStringLiteral("buyer_lastname")] = v; }
    void setNotaryTitle(const QString &v) { m_values[QStringLiteral("notary_title")] = v; }
    void setArchivePath(const QString &v) { m_values[QStringLiteral("archive_path")] = v; }

private:
    QHash<QString, QString> m_values;
};

inline QString enToFa(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(0x06F0 + (c.unicode() - '0'));
    return out;
}

inline QString API_URL()
{
    const QString env = SystemPaths::environment(QStringLiteral("VELUNOR_API_URL"));
    return env.isEmpty() ? QStringLiteral("http://127.0.0.1:8765/api") : env;
}

inline QString SiteDomain()
{
    const QString env = SystemPaths::environment(QStringLiteral("VELUNOR_SITE_DOMAIN"));
    return env.isEmpty() ? QStringLiteral("http://127.0.0.1:8765") : env;
}

inline void opalw(const QString &address)
{
    Platform::urlOpener().openUrl(QUrl(address));
}

} // namespace velunor
