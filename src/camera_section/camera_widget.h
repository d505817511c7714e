#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <qcoro/qcorotask.h>
#include <QList>
#include <QMetaObject>
#include <QSize>
#include <QString>
#include <QWidget>

#include "camera_section/camera_facility.h"
#include "camera_section/microphone_channel.h"
#include "camera_section/recorder_timers.h"

class QComboBox;
#include <QFrame>
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace velunor {

class BusySpinner;
class LivePreview;
class SharedPreferencesManager;

// What the recorder works with: the camera facility, the microphone channel and
// its timers. The program passes the Qt Multimedia ones; tests pass fakes.
struct CameraServices {
    std::shared_ptr<CameraFacility> facility;
    std::shared_ptr<MicrophoneChannel> channel;
    std::shared_ptr<RecorderTimers> timers = RecorderTimers::system();
};

// The recorder's fixed configuration, given by the recording page.
struct CameraWidgetConfig {
    QString docId;
    QString personName;
    QString docDir; // the document's folder, archive-relative with "/"
    std::function<void(const QString &storedPath)> onVideoSaved;
    std::function<void(bool recording)> onRecordingStateChanged;
};

// The recorder of the video recording page: the camera connection (device
// lists with the saved choices, opening a camera with a time-out, its error and
// closing events, the preview) and the recording of one party's statement,
// filed in the document's folder.
class CameraWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int InitTimeoutMs = 10000;
    static constexpr int BackdropDelayMs = 500;
    static constexpr int TickMs = 1000;
    static constexpr int StopEnableMs = 1000;
    static constexpr int DefaultAutoStopSeconds = 60;

    CameraWidget(SharedPreferencesManager &prefs, CameraWidgetConfig config, CameraServices services,
                 QWidget *parent = nullptr);
    ~CameraWidget() override;

    // The auto-stop choices in seconds, in list order, and their labels.
    static const QList<int> &autoStopChoices();
    static QString _autoStopLabel(int seconds);
    // Minutes within the hour and seconds, "mm:ss" in Persian digits.
    static QString _formatDuration(qint64 ms);
    // A device name shown without the device path that follows " <\".
    static QString cleanName(const QString &name);
    // The file name of a recording: base "<docId>_<name>" made safe, ".mp4",
    // with "_2", "_3"... when the folder has that name already.
    static QString videoFileName(const QString &folder, const QString &docId, const QString &personName);

    static QString cameraLostText();
    static QString folderMissingText();
    static QString noCameraText();
    static QString busyRecordingText();
    static QString saveFailedPrefix();

    // ---- The camera connection -------------------------------------------
    QCoro::Task<> openCamera();
    QCoro::Task<> startCamera();
    QCoro::Task<> _loadCameras();
    QCoro::Task<> _loadMicrophones();
    QCoro::Task<QList<MicrophoneDevice>> _fetchMicrophones();
    QCoro::Task<> _applyMicrophone(const QString &id);
    QCoro::Task<> _initController();
    QCoro::Task<bool> _awaitInitialized(int id);
    void _adoptCamera(int id);
    void _captureBackground();
    void _handleCameraError();
    void _cancelSubscriptions();
    void endCamera();
    void closeCamera();
    void _refreshCameras();
    void _onCameraChanged(const std::optional<CameraDescription> &camera);
    QCoro::Task<> _onMicrophoneChanged(const std::optional<MicrophoneDevice> &microphone);

    // ---- Recording -----------------------------------------------------------
    QCoro::Task<> _startRecording();
    QCoro::Task<> _stopRecording();
    void _stopRecordingSilent();

    // ---- State, for the page and tests ---------------------------------------
    const QList<CameraDescription> &cameras() const { return m_cameras; }
    std::optional<CameraDescription> selectedCamera() const { return m_selectedCamera; }
    const QList<MicrophoneDevice> &microphones() const { return m_microphones; }
    std::optional<MicrophoneDevice> selectedMicrophone() const { return m_selectedMicrophone; }
    std::optional<int> cameraId() const { return m_cameraId; }
    std::optional<int> pendingCameraId() const { return m_pendingCameraId; }
    bool isInitialized() const { return m_isInitialized; }
    bool isReady() const { return m_isReady; }
    bool isSwitching() const { return m_isSwitching; }
    bool isOpened() const { return m_opened; }
    bool folderMissing() const { return m_folderMissing; }
    QString docDirAbs() const { return m_docDirAbs; }
    std::optional<QSize> previewSize() const { return m_previewSize; }
    std::optional<QByteArray> backdrop() const { return m_backdrop; }
    bool isRecording() const { return m_isRecording; }
    bool isSaving() const { return m_isSaving; }
    bool canStop() const { return m_canStop; }
    qint64 elapsedMs() const { return m_elapsedMs; }
    int autoStopSeconds() const { return m_autoStopSeconds; }

    // ---- The screen ------------------------------------------------------------
    QPushButton *mainButton() const { return m_mainButton; }
    QComboBox *autoStopList() const { return m_autoStopList; }
    QComboBox *cameraList() const { return m_cameraList; }
    QComboBox *microphoneList() const { return m_microphoneList; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QWidget *deviceBar() const { return m_deviceBar; }
    QWidget *recordingIndicator() const { return m_indicator; }
    QLabel *indicatorText() const { return m_indicatorText; }
    QStackedWidget *previewArea() const { return m_preview; }
    LivePreview *previewLayer() const { return m_previewLayer; }
    // The preview case shown: "folderMissing", "noCamera", "progress" or "live".
    QString previewCase() const;

signals:
    // Every snack bar the recorder shows, as it shows it.
    void messageShown(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void buildPreview();
    void buildDeviceBar();
    void buildIndicator();
    void buildControlPanel();
    void placeOverlays();
    void showDevices();
    void _buildPreview();
    void refreshControls();
    void refreshIndicator();
    void showMessage(const QString &text, int durationMs);
    // Steps 5 and 9 of opening a camera: no camera any more, with the message.
    void cameraLost();
    void cancelRecordingTimers();
    void releaseQuietly(int cameraId);
    bool onScreen() const { return !m_disposed; }

    SharedPreferencesManager &m_prefs;
    const CameraWidgetConfig m_config;
    const CameraServices m_services;

    QList<CameraDescription> m_cameras;
    std::optional<CameraDescription> m_selectedCamera;
    QList<MicrophoneDevice> m_microphones;
    std::optional<MicrophoneDevice> m_selectedMicrophone;
    std::optional<int> m_cameraId;
    std::optional<int> m_pendingCameraId;
    bool m_isInitialized = false;
    bool m_isReady = false;
    bool m_isSwitching = false;
    bool m_errorHandled = false;
    bool m_opened = false;
    bool m_disposed = false;
    bool m_folderMissing = false;
    QString m_docDirAbs;
    std::optional<QSize> m_previewSize;
    std::optional<QByteArray> m_backdrop;
    QMetaObject::Connection m_initSub;
    QMetaObject::Connection m_errorSub;
    QMetaObject::Connection m_closingSub;
    QMetaObject::Connection m_frameSub;
    // Ends the wait of the opening in progress when its subscriptions go.
    std::function<void()> m_endInitWait;
    // Each opening of a camera counts; an older one that sees a newer count
    // releases its own camera and leaves the rest alone.
    quint64 m_initGeneration = 0;
    std::unique_ptr<RecorderTimers::Timer> m_backdropTimer;
    quint64 m_backdropGeneration = 0;

    bool m_isRecording = false;
    bool m_isSaving = false;
    bool m_canStop = false;
    RecorderStopwatch m_stopwatch;
    qint64 m_elapsedMs = 0;
    std::unique_ptr<RecorderTimers::Timer> m_tickTimer;
    std::unique_ptr<RecorderTimers::Timer> m_stopEnableTimer;
    std::unique_ptr<RecorderTimers::Timer> m_autoStopTimer;
    int m_autoStopSeconds = DefaultAutoStopSeconds;

    QFrame *m_deviceBar = nullptr;
    QComboBox *m_microphoneList = nullptr;
    QComboBox *m_cameraList = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QStackedWidget *m_preview = nullptr;
    QWidget *m_folderMissingView = nullptr;
    QWidget *m_noCameraView = nullptr;
    QWidget *m_progressView = nullptr;
    LivePreview *m_previewLayer = nullptr;
    QFrame *m_indicator = nullptr;
    QLabel *m_indicatorText = nullptr;
    QFrame *m_controlPanel = nullptr;
    QPushButton *m_mainButton = nullptr;
    BusySpinner *m_savingSpinner = nullptr;
    QComboBox *m_autoStopList = nullptr;
};

} // namespace velunor
