#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/update_dialog.h"

#include <functional>

class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;

namespace velunor {

class SharedPreferencesManager;
class RetryCountdown;
class SetupRequest;

struct SetupFetchResult;
struct SetupSettings;

// The first screen: checks administrator rights, cleans up what an earlier VPN link
// left behind, fetches the start-up settings (retrying without limit) and then hands
// over to the main window, or forces an update when this version is no longer accepted.
class Setupwidget : public QWidget {
    Q_OBJECT
public:
    explicit Setupwidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);
    ~Setupwidget() override;

    enum Step { AdminStep = 0, CleanupStep = 1, SettingsStep = 2, DoneStep = 3 };

    // Delays and limits; tests shorten them before the screen is first shown.
    struct Timings {
        int requestTimeoutMs = 30000;
        int handOverDelayMs = 900;
        int fadeMs = 450;
        int retryTickMs = 1000;
    };
    void setTimings(const Timings &timings);
    using ExitHandler = std::function<void(int)>;
    void setExitHandler(ExitHandler handler) { m_exit = std::move(handler); }

    bool isCheckingAdmin() const { return m_checkingAdmin; }
    bool isAdmin() const { return m_isAdmin; }
    int step() const { return m_step; }
    bool isReady() const { return m_ready; }
    QString statusText() const { return m_statusText; }
    bool hasError() const { return m_hasError; }
    QString errorText() const { return m_errorText; }
    int countdown() const { return m_countdown; }
    int failures() const { return m_failures; }
    bool isFetching() const { return m_fetching; }
    bool isHandedOver() const { return m_handedOver; }
    bool isRelaunching() const { return m_relaunching; }
    QString relaunchError() const { return m_relaunchError; }
    // The text the status line shows (Persian digits).
    QString shownStatus() const;
    RetryCountdown *retryCountdown() const { return m_retry; }
    UpdateDialog *updateDialog() const { return m_updateDialog; }

public slots:
    void setup();
    void retryNow();
    void relaunchAsAdmin();

signals:
    void stateChanged();
    void handedOver(QWidget *pages);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void checkAdmin();
    void afterCleanup();
    void onFetched(const SetupFetchResult &result);
    void applySettings(const SetupSettings &settings);
    void scheduleRetry(const QString &message);
    void run();
    void handOver();
    void createUpdateAlert(const QString &address, const QString &version);

    void buildUi();
    QWidget *buildAdminPanel();
    QWidget *buildProgressView();
    void refresh();
    void showView(QWidget *view);

    SharedPreferencesManager &m_prefs;
    Timings m_timings;
    ExitHandler m_exit;
    QNetworkAccessManager *m_network;
    SetupRequest *m_request;
    RetryCountdown *m_retry;
    bool m_started = false;

    bool m_checkingAdmin = true;
    bool m_isAdmin = false;
    int m_step = AdminStep;
    bool m_ready = false;
    QString m_statusText;
    bool m_hasError = false;
    QString m_errorText;
    int m_countdown = 0;
    int m_failures = 0;
    bool m_fetching = false;
    bool m_handedOver = false;
    bool m_relaunching = false;
    QString m_relaunchError;
    QPointer<UpdateDialog> m_updateDialog;

    // View
    QStackedWidget *m_views = nullptr;
    QWidget *m_spinnerView = nullptr;
    QWidget *m_adminView = nullptr;
    QWidget *m_progressView = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_status = nullptr;
    QString m_shownStatus;
    QWidget *m_steps[3] = {nullptr, nullptr, nullptr};
    QWidget *m_retryBox = nullptr;
    QLabel *m_retryText = nullptr;
    QPushButton *m_retryButton = nullptr;
    QWidget *m_retryHint = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_relaunchErrorLabel = nullptr;
    QPushButton *m_relaunchButton = nullptr;
    QWidget *m_relaunchSpinner = nullptr;
};

} // namespace velunor
