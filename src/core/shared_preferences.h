#pragma once

// Interim stand-in until the settings store lands on main; replaced by it at merge.

#include <QList>
#include <QMap>
#include <QString>

#include <stdexcept>

namespace velunor {

class SharedPreferencesManager {
public:
    QList<QMap<QString, QString>> getVpnRoutes() const
    {
        if (m_broken)
            throw std::runtime_error("vpn_routes is not a JSON array");
        return m_routes;
    }
    void setVpnRoutes(const QList<QMap<QString, QString>> &routes) { m_routes = routes; }
    void breakRoutesForTest() { m_broken = true; }

private:
    QList<QMap<QString, QString>> m_routes;
    bool m_broken = false;
};

} // namespace velunor
