#pragma once

#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "devserver_process.h"

namespace velunor::test {

// The maker's server stand-in for the tests of a page's state: started once,
// the server client pointed at it, settings in a folder of their own.
class ServerFixture {
public:
    bool start()
    {
        if (!m_server.start())
            return false;
        qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
        m_prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(m_dir.filePath(QStringLiteral("settings.json"))));
        return true;
    }
    // Forgets every answer told and every request seen.
    bool reset() { return m_server.control(QStringLiteral(R"({"reset":true})")); }
    // The server answers `action` of `endpoint` with `status` and `body` (null: its own
    // body), `times` times (-1: always), `delayMs` late.
    bool answer(const QString &endpoint, const QString &action, int status, const QString &body = {}, int times = -1,
                int delayMs = 0)
    {
        QJsonObject o{{QStringLiteral("endpoint"), endpoint},
                      {QStringLiteral("action"), action},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("times"), times},
                      {QStringLiteral("delay_ms"), delayMs}};
        if (!body.isNull())
            o.insert(QStringLiteral("body"), body);
        return m_server.control(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    QString log() const { return m_server.requestLog(); }
    int count(const QString &needle) const { return int(log().count(needle)); }
    QString lastRequest() const
    {
        const QStringList lines = log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }
    SharedPreferencesManager &prefs() { return *m_prefs; }

private:
    DevServerProcess m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
};

} // namespace velunor::test
