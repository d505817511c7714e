#pragma once

#include <QPointer>
#include <QString>

#include "core/ui/modal_overlay_host.h"

namespace velunor {

class SharedPreferencesManager;

// The main window's dialog of eight one-click Windows repairs. Every command runs
// through the command shell; a tool shows a progress dialog while its commands
// run, then its result. Nothing is stored.
class WindowsSettingsDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    WindowsSettingsDialog(const SharedPreferencesManager &prefs, QWidget *parent);

    void _fixWifiDisconnect();
    void _showNtpDialog();
    void _setDateTime();
    void _clearIECache();
    void _clearSilverlightCache();
    void _resetIESettings();
    void _disableFirewall();
    void _setRegionToIran();

    // The configured server among the three time servers (the default on any failure).
    static QString currentNtpServerFrom(const QString &peersOutput);

    // The window the tools' dialogs open over (the main window).
    QWidget *host() const { return m_host; }

private:
    QPushButton *entry(const QString &label);

    const SharedPreferencesManager &m_prefs;
    QPointer<QWidget> m_host;
};

// The time servers, fixed when the program is built.
namespace NtpServers {
QString defaultNtpServer();
QString nationalNtpPool();
QString nationalNtpServer();
} // namespace NtpServers

} // namespace velunor
