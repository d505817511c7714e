#pragma once
// Temporary: the smallest stand-ins for the helpers that land with the UI-kit
// branch; removed when it is merged.

#include <QString>
#include <QUrl>

#include "core/shared_preferences.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "platform/url_opener.h"

namespace velunor {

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
