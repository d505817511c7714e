#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "core/ui/barrier_dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

namespace velunor {

// The forced update: it cannot be closed; the user either downloads and starts the
// new installer (which ends this process) or leaves the program.
class UpdateDialog : public BarrierDialog {
    Q_OBJECT
public:
    using ExitHandler = std::function<void(int)>;
    using Downloader = std::function<QFuture<bool>(const QString &path, const QString &address,
                                                   std::function<void(double)> onProgress)>;

    UpdateDialog(const QString &address, const QString &version, QWidget *parent = nullptr);

    // The installer's file name in the temporary folder: the address's last path
    // segment with unsafe characters replaced, or "velunor_update.exe".
    static QString safeInstallerName(const QUrl &address);

    void setExitHandler(ExitHandler handler) { m_exit = std::move(handler); }
    // Only for tests against the plain-HTTP local server: installers otherwise come over https.
    void setAcceptedSchemes(const QStringList &schemes) { m_schemes = schemes; }
    void setDownloader(Downloader downloader) { m_download = std::move(downloader); }
    void setLaunchDelay(int ms) { m_launchDelayMs = ms; }

    QString address() const { return m_address; }
    QString version() const { return m_version; }
    bool isDownloading() const { return m_downloading; }
    double downloadProgress() const { return m_progress; }
    QString downloadStatus() const { return m_status; }
    QString downloadError() const { return m_error; }
    QString installerPath() const { return m_installerPath; }

public slots:
    void startUpdate();
    void reject() override; // refused: the dialog only ends with the process

signals:
    void stateChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLayout *buildHead(QWidget *card);
    QWidget *buildProgressRow(QWidget *card);
    QWidget *buildErrorBox(QWidget *card);
    QLayout *buildButtons(QWidget *card);
    void refresh();
    void fail(const QString &error);
    void verifyAndLaunch();
    void launch();

    QString m_address;
    QString m_version;
    ExitHandler m_exit;
    Downloader m_download;
    QStringList m_schemes{QStringLiteral("https")};
    int m_launchDelayMs = 300;

    bool m_downloading = false;
    double m_progress = 0;
    QString m_status;
    QString m_error;
    QString m_installerPath;

    QLabel *m_statusLabel = nullptr;
    QLabel *m_percentLabel = nullptr;
    QWidget *m_progressRow = nullptr;
    QProgressBar *m_bar = nullptr;
    QFrame *m_errorBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_exitButton = nullptr;
    QPushButton *m_mainButton = nullptr;
    QWidget *m_buttonSpinner = nullptr;
};

} // namespace velunor
