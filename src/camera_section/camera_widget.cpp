/*
 * Runs the camera and microphone side of the recorder: choosing devices, opening a camera through
 * CameraFacility, showing its preview and routing the controls. Control runs from the queued
 * openCamera to startCamera, which checks the document folder, then to _loadCameras, which loads
 * microphones and then cameras, restores the stored choices and calls _initController to create,
 * initialise and adopt a camera. Generation counters and QPointer guards let late answers from an
 * earlier attempt or a deleted widget be dropped. State changes end in _buildPreview or
 * refreshControls, which pick the shown view and enabled controls from the flags, and endCamera
 * resets it all and releases both the current and pending camera.
 */
#include "camera_section/camera_widget.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QStackedWidget>
#include <QtConcurrent>
#include <QToolButton>
#include <QVBoxLayout>

#include "camera_section/camera_async.h"
#include "camera_section/camera_icons.h"
#include "camera_section/camera_preview.h"
#include "core/public.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_paths.h"

namespace velunor {

using camera::outcome;
using camera::succeeded;

namespace {

// Time, in ms, the camera-lost message stays up; BusyRecordingMs is the same for the
// busy-recording notice.
constexpr int CameraLostMs = 3000;
constexpr int BusyRecordingMs = 1000;

// Builds a centred icon-over-text view; extra, when given, goes under the text inside the view's
// layout.
QWidget *messageView(CameraIcon icon, const QString &text, QWidget *extra = nullptr)
{
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    auto *picture = new QLabel;
    picture->setPixmap(cameraIcon(icon, Qt::white, 64).pixmap(64, 64));
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("previewMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color:white;font-size:16px;"));
    column->addWidget(label);
    if (extra) {
        column->addSpacing(12);
        column->addWidget(extra, 0, Qt::AlignCenter);
    }
    column->addStretch(1);
    return view;
}

QString comboStyle()
{
    return QStringLiteral("QComboBox{border:none;background:transparent;font-size:12px;padding:2px 4px;}"
                          "QComboBox:disabled{color:#9AA3B2;}");
}

} // namespace

CameraWidget::CameraWidget(SharedPreferencesManager &prefs, CameraWidgetConfig config, CameraServices services,
                           QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_config(std::move(config))
    , m_services(std::move(services))
    , m_stopwatch(*m_services.timers)
{
    setObjectName(QStringLiteral("cameraWidget"));
    m_services.facility->ensureReady();
    const int stored = m_prefs.getAutoStopRecord();
    // A stored value that is not one of the offered choices, such as 45, falls back to
    // DefaultAutoStopSeconds.
    m_autoStopSeconds = autoStopChoices().contains(stored) ? stored : DefaultAutoStopSeconds;
    m_frameSub = connect(m_services.facility.get(), &CameraFacility::previewFrame, this,
                         [this](int id, const QImage &frame) {
                             // Frames from another camera id, or arriving before the camera is
                             // ready, are ignored.
                             if (m_cameraId == id && m_isReady)
                                 m_previewLayer->setFrame(frame);
                         });
    buildUi();
    // buildUi must come first: showDevices and _buildPreview use the widgets it creates.
    showDevices();
    _buildPreview();
    // After the first frame.
    QPointer<CameraWidget> self(this);
    // The QPointer check drops the call if the widget is deleted before the event loop gets to it.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->openCamera();
        },
        Qt::QueuedConnection);
}

CameraWidget::~CameraWidget()
{
    // Set before closeCamera, so late error handlers and the adoption step in _initController drop
    // their work.
    m_disposed = true;
    closeCamera();
}

const QList<int> &CameraWidget::autoStopChoices()
{
    static const QList<int> choices{10, 20, 30, 60, 120, 300};
    return choices;
}

QString CameraWidget::_autoStopLabel(int seconds)
{
    // Under a minute shows seconds, otherwise whole minutes: 300 gives 5, and 90 would give 1.
    if (seconds < 60)
        return enToFa(QString::number(seconds)) + QStringLiteral(" ثانیه");
    return enToFa(QString::number(seconds / 60)) + QStringLiteral(" دقیقه");
}

QString CameraWidget::_formatDuration(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Minutes wrap at 60 and hours are dropped: 3725000 ms is 3725 s, shown as 02:05.
    return enToFa(two((seconds / 60) % 60) + QLatin1Char(':') + two(seconds % 60));
}

QString CameraWidget::cleanName(const QString &name)
{
    // Drops everything from the first " <\" on and trims the rest; a name without it is returned
    // unchanged, and showDevices keeps the full name as the tooltip.
    const qsizetype at = name.indexOf(QStringLiteral(" <\\"));
    return at < 0 ? name : name.left(at).trimmed();
}

QString CameraWidget::videoFileName(const QString &folder, const QString &docId, const QString &personName)
{
    // Both parts pass through sanitizeSegment, then ensureUniqueFile picks the final path in the
    // folder and only its file name is returned.
    const QString base = ArchivePaths::sanitizeSegment(docId) + QLatin1Char('_')
        + ArchivePaths::sanitizeSegment(personName);
    return QFileInfo(ArchivePaths::ensureUniqueFile(QDir(folder).filePath(base + QStringLiteral(".mp4")))).fileName();
}

QString CameraWidget::cameraLostText() { return QStringLiteral("دوربین قطع شد"); }
QString CameraWidget::folderMissingText() { return QStringLiteral("مسیر آرشیو نامعتبر است یا وجود ندارد"); }
QString CameraWidget::noCameraText() { return QStringLiteral("دوربینی یافت نشد"); }
QString CameraWidget::busyRecordingText() { return QStringLiteral("دوربین در حال ضبط است"); }
QString CameraWidget::saveFailedPrefix() { return QStringLiteral("خطا در ذخیره ویدیو: "); }

// ---- The camera connection ---------------------------------------------------

QCoro::Task<> CameraWidget::openCamera()
{
    // m_opened makes repeated opens a no-op until closeCamera clears it; _refreshCameras relies on
    // this pair to start over.
    if (m_opened)
        co_return;
    m_opened = true;
    const QString archive = m_prefs.getArchivePath();
    m_docDirAbs.clear();
    if (!archive.isEmpty() && !m_config.docDir.isEmpty()) {
        // The folder comes from the index: only a place inside the archive is used.
        m_docDirAbs = ArchivePaths::absoluteInside(archive, m_config.docDir).value_or(QString());
        if (!m_docDirAbs.isEmpty())
            QDir().mkpath(m_docDirAbs);
    }
    co_await startCamera();
}

QCoro::Task<> CameraWidget::startCamera()
{
    if (!onScreen())
        co_return;
    // A missing folder stops here: the missing-folder view is shown and no device is loaded.
    m_folderMissing = m_docDirAbs.isEmpty() || !QFileInfo(m_docDirAbs).isDir();
    _buildPreview();
    if (!m_folderMissing)
        co_await _loadCameras();
}

QCoro::Task<QList<MicrophoneDevice>> CameraWidget::_fetchMicrophones()
{
    const auto answer = co_await outcome(m_services.channel->invokeMethod(QStringLiteral("listMicrophones")));
    // A failed answer from the channel yields an empty list rather than an error.
    co_return answer ? parseMicrophones(*answer) : QList<MicrophoneDevice>{};
}

QCoro::Task<> CameraWidget::_applyMicrophone(const QString &id)
{
    const QVariantMap arguments{{QStringLiteral("id"), id}};
    co_await outcome(m_services.channel->invokeMethod(QStringLiteral("setMicrophone"), arguments));
}

QCoro::Task<> CameraWidget::_loadMicrophones()
{
    QPointer<CameraWidget> self(this);
    const QList<MicrophoneDevice> microphones = co_await _fetchMicrophones();
    if (!self || !self->onScreen())
        co_return;
    std::optional<MicrophoneDevice> chosen;
    const QString saved = m_prefs.getSelectedMicrophone();
    // The stored id wins when it is still listed; otherwise the first microphone is chosen, and
    // none when the list is empty.
    if (!microphones.isEmpty()) {
        chosen = microphones.first();
        if (!saved.isEmpty()) {
            for (const MicrophoneDevice &m : microphones) {
                if (m.id == saved) {
                    chosen = m;
                    break;
                }
            }
        }
    }
    m_microphones = microphones;
    m_selectedMicrophone = chosen;
    showDevices();
    // The choice is stored only after the channel was asked to apply it, and not when the widget
    // was deleted meanwhile.
    if (chosen) {
        co_await _applyMicrophone(chosen->id);
        if (!self)
            co_return;
        m_prefs.setSelectedMicrophone(chosen->id);
    }
}

QCoro::Task<> CameraWidget::_loadCameras()
{
    QPointer<CameraWidget> self(this);
    // The facility is held by a shared_ptr copy, so the call after the await does not read
    // m_services of a deleted widget.
    const std::shared_ptr<CameraFacility> facility = m_services.facility;
    co_await _loadMicrophones();
    if (!self || !self->onScreen())
        co_return;
    const QList<CameraDescription> cameras
        = (co_await outcome(facility->availableCameras())).value_or(QList<CameraDescription>{});
    if (!self || !self->onScreen())
        co_return;
    std::optional<CameraDescription> chosen;
    const QString saved = m_prefs.getSelectedCamera();
    // Same rule as for microphones, matched by camera name.
    if (!cameras.isEmpty()) {
        chosen = cameras.first();
        if (!saved.isEmpty()) {
            for (const CameraDescription &c : cameras) {
                if (c.name == saved) {
                    chosen = c;
                    break;
                }
            }
        }
    }
    m_cameras = cameras;
    m_selectedCamera = chosen;
    showDevices();
    _buildPreview();
    if (chosen) {
        // The chosen camera's name is stored even when it was only the first-entry fallback.
        m_prefs.setSelectedCamera(chosen->name);
        co_await _initController();
    }
}

void CameraWidget::releaseQuietly(int cameraId)
{
    // Failures of a release are of no interest to anyone.
    m_services.facility->releaseCamera(cameraId);
}

void CameraWidget::cameraLost()
{
    // With the list cleared and m_isReady false, _buildPreview shows the no-camera view with its
    // retry button.
    m_cameras.clear();
    m_isReady = false;
    m_isSwitching = false;
    showDevices();
    _buildPreview();
    showMessage(cameraLostText(), CameraLostMs);
}

QCoro::Task<> CameraWidget::_initController()
{
    // Any earlier wait is ended first, so its _awaitInitialized gives false, and both a half-made
    // and the adopted camera are released before a new one is made.
    _cancelSubscriptions();
    if (m_pendingCameraId) {
        releaseQuietly(*m_pendingCameraId);
        m_pendingCameraId.reset();
    }
    if (m_cameraId) {
        releaseQuietly(*m_cameraId);
        m_cameraId.reset();
        m_previewLayer->clearFrame();
    }
    m_errorHandled = false;
    m_isInitialized = false;
    // Each call takes a new generation; an answer whose generation is no longer current belongs to
    // a superseded attempt and is released rather than used.
    const quint64 generation = ++m_initGeneration;
    if (!m_selectedCamera || !onScreen())
        co_return;

    QPointer<CameraWidget> self(this);
    const std::shared_ptr<CameraFacility> facility = m_services.facility;
    const CameraSettings settings;
    const std::optional<int> created = co_await outcome(facility->createCamera(*m_selectedCamera, settings));
    if (!created) {
        // Only the current attempt reports the camera as lost; an older one fails silently.
        if (self && self->onScreen() && self->m_initGeneration == generation)
            self->cameraLost();
        co_return;
    }
    const int id = *created;
    // A newer opening began while this camera was being made: it has the say.
    if (!self || !self->onScreen() || self->m_initGeneration != generation) {
        facility->releaseCamera(id);
        co_return;
    }
    // Pending until initialised, so endCamera or a newer attempt can still release it.
    m_pendingCameraId = id;

    const bool done = co_await _awaitInitialized(id);

    if (!done) {
        // When the pending id changed, a newer attempt or endCamera took over, and this attempt
        // only releases its own camera.
        if (!self || self->m_pendingCameraId != id) {
            facility->releaseCamera(id);
            co_return;
        }
        _cancelSubscriptions();
        facility->releaseCamera(id);
        m_pendingCameraId.reset();
        if (onScreen())
            cameraLost();
        co_return;
    }
    // Even after a good start, a deleted or disposed widget, or a different pending camera, means
    // the camera is released instead of adopted.
    if (!self || m_disposed || m_pendingCameraId != id) {
        facility->releaseCamera(id);
        co_return;
    }
    _adoptCamera(id);
}

// Waits for the camera's first initialised event; false on a refused request,
// the time-out, or when the subscriptions are cancelled.
QCoro::Task<bool> CameraWidget::_awaitInitialized(int id)
{
    // Held here: the wait may end after the page is gone.
    const std::shared_ptr<RecorderTimers> timers = m_services.timers;
    // Shared so the initialised signal, the time-out and a failed or cancelled request all reach
    // the same promise; finish ignores every call after the first.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> initialised = promise->future();
    const auto finish = [promise](bool done) {
        if (promise->future().isFinished())
            return;
        promise->addResult(done);
        promise->finish();
    };
    m_initSub = connect(m_services.facility.get(), &CameraFacility::cameraInitialized, this,
                        [this, id, finish](int cameraId, QSize size) {
                            if (cameraId != id)
                                return;
                            m_previewSize = size;
                            finish(true);
                        });
    // _cancelSubscriptions calls this to end the wait with false from outside.
    m_endInitWait = [finish] { finish(false); };
    // The time-out handle lives only until this coroutine returns, so it is dropped once the wait
    // is over.
    const std::unique_ptr<RecorderTimers::Timer> timeout = timers->start(InitTimeoutMs, false,
                                                                         [finish] { finish(false); });
    m_services.facility->initializeCamera(id).onFailed([finish] { finish(false); }).onCanceled([finish] {
        finish(false);
    });
    // No value from the future counts as not initialised.
    co_return (co_await outcome(initialised)).value_or(false);
}

// The initialised camera becomes the page's camera: its errors are watched,
// the preview shows it and the backdrop is captured a moment later.
void CameraWidget::_adoptCamera(int id)
{
    // The init subscription is disconnected directly, not through _cancelSubscriptions, which
    // would also run m_endInitWait.
    disconnect(m_initSub);
    m_initSub = {};
    m_endInitWait = {};
    const auto failed = [this, id](int cameraId) {
        if (cameraId == id)
            _handleCameraError();
    };
    m_errorSub = connect(m_services.facility.get(), &CameraFacility::cameraError, this,
                         [failed](int cameraId, const QString &) { failed(cameraId); });
    // A camera closing is handled the same as a camera error.
    m_closingSub = connect(m_services.facility.get(), &CameraFacility::cameraClosing, this, failed);
    m_cameraId = id;
    m_pendingCameraId.reset();
    m_isSwitching = false;
    m_isReady = true;
    m_isInitialized = true;
    // Aspect from the reported preview size, e.g. 1280 × 720 gives about 1.78; a missing or empty
    // size falls back to 16:9.
    if (m_previewSize && !m_previewSize->isEmpty())
        m_previewLayer->setAspectRatio(double(m_previewSize->width()) / m_previewSize->height());
    else
        m_previewLayer->setAspectRatio(16.0 / 9.0);
    _buildPreview();
    refreshControls();
    const quint64 backdrop = ++m_backdropGeneration;
    // The capture waits BackdropDelayMs; the generation check drops it when a switch or endCamera
    // bumped the counter in between.
    m_backdropTimer = m_services.timers->start(BackdropDelayMs, false, [this, backdrop] {
        if (backdrop == m_backdropGeneration)
            _captureBackground();
    });
}

void CameraWidget::_captureBackground()
{
    // A still is grabbed only while the live layer is the view shown.
    if (!onScreen() || m_preview->currentWidget() != m_previewLayer)
        return;
    const QImage still = m_previewLayer->grabLayer();
    if (still.isNull())
        return;
    QPointer<CameraWidget> self(this);
    const quint64 generation = m_backdropGeneration;
    // Blurring and PNG encoding run on the thread pool; the encoded bytes go to m_backdrop and the
    // image to the preview.
    QtConcurrent::run([still] {
        const QImage blurred = blurredBackdrop(still);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        blurred.save(&buffer, "PNG");
        return std::pair{png, blurred};
    }).then(this, [self, generation](const std::pair<QByteArray, QImage> &made) {
        // A newer generation means the camera changed while blurring, so this backdrop is dropped.
        if (!self || !self->onScreen() || generation != self->m_backdropGeneration)
            return;
        self->m_backdrop = made.first;
        self->m_previewLayer->setBackdrop(made.second);
    });
}

void CameraWidget::_handleCameraError()
{
    // The flag guards against re-entry while handling; endCamera below clears it again, and the
    // subscriptions it cancels keep further reports away.
    if (m_errorHandled || m_disposed)
        return;
    m_errorHandled = true;
    // An ongoing recording is stopped without filing before the camera is released.
    if (m_isRecording)
        _stopRecordingSilent();
    endCamera();
    if (onScreen())
        showMessage(cameraLostText(), CameraLostMs);
}

void CameraWidget::_cancelSubscriptions()
{
    disconnect(m_initSub);
    disconnect(m_errorSub);
    disconnect(m_closingSub);
    m_initSub = m_errorSub = m_closingSub = {};
    // std::exchange empties m_endInitWait before calling it, so a wait ended here cannot be ended
    // twice.
    if (auto end = std::exchange(m_endInitWait, {}))
        end();
}

void CameraWidget::endCamera()
{
    // The silent stop below runs only while m_isRecording and a camera id are both still set, so
    // it comes before the ids are taken.
    cancelRecordingTimers();
    m_stopwatch.stop();
    m_stopwatch.reset();
    m_errorHandled = false;
    if (m_isRecording && m_cameraId)
        _stopRecordingSilent();
    _cancelSubscriptions();
    const std::optional<int> camera = std::exchange(m_cameraId, std::nullopt);
    const std::optional<int> pending = std::exchange(m_pendingCameraId, std::nullopt);
    // Bumping the generation discards any backdrop still being blurred.
    ++m_backdropGeneration;
    m_backdropTimer.reset();
    // Visible state is reset only on screen; the ids are released either way, and the pending id
    // only when it differs from the current one.
    if (onScreen()) {
        m_isRecording = false;
        m_isSaving = false;
        m_canStop = false;
        m_elapsedMs = 0;
        m_isSwitching = false;
        m_isReady = false;
        m_isInitialized = false;
        m_cameras.clear();
        m_microphones.clear();
        m_selectedCamera.reset();
        m_selectedMicrophone.reset();
        m_previewLayer->clearFrame();
        showDevices();
        _buildPreview();
    }
    if (camera)
        releaseQuietly(*camera);
    if (pending && pending != camera)
        releaseQuietly(*pending);
}

void CameraWidget::closeCamera()
{
    if (!m_opened)
        return;
    m_opened = false;
    endCamera();
}

void CameraWidget::_refreshCameras()
{
    // Ignored while a switch is in progress, and refused with a short notice while recording.
    if (m_isSwitching)
        return;
    if (m_isRecording) {
        showMessage(busyRecordingText(), BusyRecordingMs);
        return;
    }
    // closeCamera clears m_opened so openCamera runs again from the start; the coroutine is not
    // awaited.
    closeCamera();
    openCamera();
}

void CameraWidget::_onCameraChanged(const std::optional<CameraDescription> &camera)
{
    // Changing devices is refused while recording, when the lists are also disabled.
    if (!camera || m_isRecording)
        return;
    m_prefs.setSelectedCamera(camera->name);
    m_selectedCamera = camera;
    m_isSwitching = true;
    // The old backdrop belongs to the previous camera, so it is cleared and any pending capture
    // invalidated before the new camera is made.
    m_backdrop.reset();
    ++m_backdropGeneration;
    m_previewLayer->setBackdrop({});
    _buildPreview();
    _initController();
}

QCoro::Task<> CameraWidget::_onMicrophoneChanged(const std::optional<MicrophoneDevice> &microphone)
{
    if (!microphone || m_isRecording)
        co_return;
    QPointer<CameraWidget> self(this);
    // The microphone is stored before it is applied, unlike in _loadMicrophones, and the camera is
    // re-created afterwards.
    m_prefs.setSelectedMicrophone(microphone->id);
    co_await _applyMicrophone(microphone->id);
    if (!self || !self->onScreen())
        co_return;
    m_selectedMicrophone = microphone;
    m_isSwitching = true;
    m_backdrop.reset();
    ++m_backdropGeneration;
    m_previewLayer->setBackdrop({});
    _buildPreview();
    co_await _initController();
}

// ---- The screen ------------------------------------------------------------------

void CameraWidget::buildUi()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    buildPreview();
    buildDeviceBar();
    buildIndicator();
    buildControlPanel();
    refreshControls();
}

void CameraWidget::buildPreview()
{
    m_preview = new QStackedWidget(this);
    m_preview->setObjectName(QStringLiteral("previewArea"));
    m_folderMissingView = messageView(CameraIcon::FolderOff, folderMissingText());
    m_folderMissingView->setObjectName(QStringLiteral("folderMissingView"));
    auto *retry = new QPushButton(cameraIcon(CameraIcon::Refresh, Qt::white, 18), QStringLiteral("بررسی مجدد"));
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton{background:#3976DF;color:white;border:none;border-radius:8px;"
                                        "padding:8px 18px;font-size:14px;}"));
    connect(retry, &QPushButton::clicked, this, &CameraWidget::_refreshCameras);
    m_noCameraView = messageView(CameraIcon::VideocamOff, noCameraText(), retry);
    m_noCameraView->setObjectName(QStringLiteral("noCameraView"));
    m_progressView = new QWidget;
    m_progressView->setObjectName(QStringLiteral("progressView"));
    auto *progress = new QVBoxLayout(m_progressView);
    progress->addWidget(new BusySpinner(Qt::white, 40), 0, Qt::AlignCenter);
    m_previewLayer = new LivePreview;
    // The order of addWidget sets the stack indices, but _buildPreview chooses views by pointer,
    // not by index.
    for (QWidget *view : {m_folderMissingView, m_noCameraView, m_progressView, static_cast<QWidget *>(m_previewLayer)})
        m_preview->addWidget(view);
}

void CameraWidget::buildDeviceBar()
{
    // The device bar reads left to right whatever the page's direction.
    m_deviceBar = new QFrame(this);
    m_deviceBar->setObjectName(QStringLiteral("deviceBar"));
    m_deviceBar->setLayoutDirection(Qt::LeftToRight);
    m_deviceBar->setFixedSize(600, 48);
    m_deviceBar->setStyleSheet(QStringLiteral("QFrame#deviceBar{background:white;border-radius:12px;}"));
    auto *bar = new QHBoxLayout(m_deviceBar);
    bar->setContentsMargins(12, 4, 8, 4);
    bar->setSpacing(6);
    const auto iconLabel = [](CameraIcon icon) {
        auto *label = new QLabel;
        label->setPixmap(cameraIcon(icon, QColor(0x5B, 0x6B, 0x8C), 20).pixmap(20, 20));
        return label;
    };
    const auto deviceList = [](const QString &name, const QString &hint) {
        auto *list = new QComboBox;
        list->setObjectName(name);
        list->setPlaceholderText(hint);
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        list->setMinimumContentsLength(10);
        list->setStyleSheet(comboStyle());
        return list;
    };
    m_microphoneList = deviceList(QStringLiteral("microphoneList"), QStringLiteral("میکروفون نیست"));
    m_cameraList = deviceList(QStringLiteral("cameraList"), QStringLiteral("دوربین نیست"));
    bar->addWidget(iconLabel(CameraIcon::Microphone));
    bar->addWidget(m_microphoneList, 1);
    bar->addSpacing(8);
    bar->addWidget(iconLabel(CameraIcon::Videocam));
    bar->addWidget(m_cameraList, 1);
    m_refreshButton = new QToolButton;
    m_refreshButton->setObjectName(QStringLiteral("refreshDevices"));
    m_refreshButton->setIcon(cameraIcon(CameraIcon::Refresh, QColor(0x39, 0x76, 0xDF), 20));
    m_refreshButton->setIconSize(QSize(20, 20));
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    m_refreshButton->setToolTip(QStringLiteral("بارگذاری مجدد دستگاه‌ها"));
    bar->addWidget(m_refreshButton);
    connect(m_refreshButton, &QToolButton::clicked, this, &CameraWidget::_refreshCameras);
    // The index is checked against m_cameras, whose order matches the list filled by showDevices.
    connect(m_cameraList, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_cameras.size())
            _onCameraChanged(m_cameras.at(index));
    });
    connect(m_microphoneList, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_microphones.size())
            _onMicrophoneChanged(m_microphones.at(index));
    });
}

void CameraWidget::buildIndicator()
{
    m_indicator = new QFrame(this);
    m_indicator->setObjectName(QStringLiteral("recordingIndicator"));
    m_indicator->setStyleSheet(
        QStringLiteral("QFrame#recordingIndicator{background:rgba(0,0,0,170);border-radius:18px;}"));
    auto *pill = new QHBoxLayout(m_indicator);
    pill->setContentsMargins(16, 4, 16, 4);
    pill->setSpacing(8);
    m_indicatorText = new QLabel;
    m_indicatorText->setObjectName(QStringLiteral("elapsedText"));
    m_indicatorText->setStyleSheet(QStringLiteral("color:#E53935;font-size:30px;font-weight:bold;"));
    auto *dot = new QLabel;
    dot->setPixmap(cameraIcon(CameraIcon::Dot, QColor(0xE5, 0x39, 0x35), 20).pixmap(20, 20));
    pill->addWidget(m_indicatorText);
    pill->addWidget(dot);
    m_indicator->hide();
}

void CameraWidget::buildControlPanel()
{
    m_controlPanel = new QFrame(this);
    m_controlPanel->setObjectName(QStringLiteral("controlPanel"));
    m_controlPanel->setFixedWidth(400);
    m_controlPanel->setStyleSheet(QStringLiteral("QFrame#controlPanel{background:white;border-radius:14px;}"));
    auto *panel = new QHBoxLayout(m_controlPanel);
    panel->setContentsMargins(12, 10, 12, 10);
    panel->setSpacing(10);
    m_mainButton = new QPushButton;
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    m_mainButton->setMinimumHeight(44);
    m_mainButton->setCursor(Qt::PointingHandCursor);
    m_mainButton->setStyleSheet(
        QStringLiteral("QPushButton{background:#E53935;color:white;border:none;border-radius:10px;font-size:15px;"
                       "font-weight:bold;padding:0 12px;}QPushButton:disabled{background:#EF9A9A;}"));
    // The spinner sits inside the button on its leading edge, shown only while saving.
    auto *buttonRow = new QHBoxLayout(m_mainButton);
    buttonRow->setContentsMargins(12, 0, 12, 0);
    m_savingSpinner = new BusySpinner(Qt::white, 18, m_mainButton);
    buttonRow->addWidget(m_savingSpinner, 0, Qt::AlignLeading | Qt::AlignVCenter);
    buttonRow->addStretch(1);
    m_savingSpinner->hide();
    connect(m_mainButton, &QPushButton::clicked, this, [this] {
        if (m_isRecording)
            _stopRecording();
        else
            _startRecording();
    });
    auto *autoStop = new QVBoxLayout;
    autoStop->setSpacing(2);
    auto *autoStopTitle = new QLabel(QStringLiteral("توقف خودکار ضبط پس از"));
    autoStopTitle->setStyleSheet(QStringLiteral("color:#5B6B8C;font-size:11px;"));
    m_autoStopList = new QComboBox;
    m_autoStopList->setObjectName(QStringLiteral("autoStopList"));
    m_autoStopList->setFixedWidth(160);
    for (int seconds : autoStopChoices())
        m_autoStopList->addItem(_autoStopLabel(seconds), seconds);
    m_autoStopList->setCurrentIndex(int(autoStopChoices().indexOf(m_autoStopSeconds)));
    connect(m_autoStopList, &QComboBox::activated, this, [this](int index) {
        // An index outside the choices falls back to the default.
        m_autoStopSeconds = autoStopChoices().value(index, DefaultAutoStopSeconds);
        m_prefs.setAutoStopRecord(m_autoStopSeconds);
    });
    autoStop->addWidget(autoStopTitle);
    autoStop->addWidget(m_autoStopList);
    panel->addWidget(m_mainButton, 2);
    panel->addLayout(autoStop, 1);
}

void CameraWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void CameraWidget::placeOverlays()
{
    m_preview->setGeometry(rect());
    // Overlays are placed by hand over the full-size preview: device bar centred 20 px from the
    // top, indicator at the top-left, control panel centred 20 px above the bottom, then all
    // raised above the preview.
    m_deviceBar->move((width() - m_deviceBar->width()) / 2, 20);
    m_indicator->adjustSize();
    m_indicator->move(20, 20);
    m_controlPanel->adjustSize();
    m_controlPanel->move((width() - m_controlPanel->width()) / 2, height() - 20 - m_controlPanel->height());
    m_deviceBar->raise();
    m_indicator->raise();
    m_controlPanel->raise();
}

void CameraWidget::showDevices()
{
    const auto fill = [](QComboBox *list, const QStringList &names, qsizetype chosen) {
        // Signals are blocked while refilling, so clearing and setting the index do not look like
        // a user's choice.
        const QSignalBlocker block(list);
        list->clear();
        for (const QString &name : names) {
            list->addItem(cleanName(name));
            list->setItemData(list->count() - 1, name, Qt::ToolTipRole);
        }
        // An index of -1, when nothing is chosen or it is not found, leaves the list showing its
        // placeholder.
        list->setCurrentIndex(int(chosen));
    };
    QStringList micNames;
    for (const MicrophoneDevice &m : m_microphones)
        micNames.append(m.name);
    QStringList cameraNames;
    for (const CameraDescription &c : m_cameras)
        cameraNames.append(c.name);
    fill(m_microphoneList, micNames, m_selectedMicrophone ? m_microphones.indexOf(*m_selectedMicrophone) : -1);
    fill(m_cameraList, cameraNames, m_selectedCamera ? m_cameras.indexOf(*m_selectedCamera) : -1);
}

QString CameraWidget::previewCase() const
{
    QWidget *shown = m_preview->currentWidget();
    if (shown == m_folderMissingView)
        return QStringLiteral("folderMissing");
    if (shown == m_noCameraView)
        return QStringLiteral("noCamera");
    if (shown == m_progressView)
        return QStringLiteral("progress");
    return QStringLiteral("live");
}

void CameraWidget::_buildPreview()
{
    // Priority: missing folder, then no camera (list empty and not ready), then progress until a
    // camera is adopted and ready, then the live picture.
    if (m_folderMissing)
        m_preview->setCurrentWidget(m_folderMissingView);
    else if (m_cameras.isEmpty() && !m_isReady)
        m_preview->setCurrentWidget(m_noCameraView);
    else if (!m_cameraId || !m_isReady)
        m_preview->setCurrentWidget(m_progressView);
    else
        m_preview->setCurrentWidget(m_previewLayer);
    refreshControls();
}

void CameraWidget::refreshControls()
{
    // The guard skips calls made before the control panel exists.
    if (!m_mainButton)
        return;
    if (m_isRecording) {
        m_mainButton->setIcon(m_isSaving ? QIcon() : cameraIcon(CameraIcon::Stop, Qt::white, 20));
        m_mainButton->setText(m_isSaving ? QStringLiteral("در حال ذخیره...") : QStringLiteral("توقف ضبط"));
        // While recording the button stops, enabled only after StopEnableMs has passed and not
        // while saving.
        m_mainButton->setEnabled(m_canStop && !m_isSaving);
    } else {
        m_mainButton->setIcon(cameraIcon(CameraIcon::Record, Qt::white, 20));
        m_mainButton->setText(QStringLiteral("شروع ضبط"));
        // Start needs a ready camera, an existing folder and no save in flight.
        m_mainButton->setEnabled(m_isReady && !m_folderMissing && !m_isSaving);
    }
    m_savingSpinner->setVisible(m_isRecording && m_isSaving);
    m_autoStopList->setEnabled(!m_isRecording);
    m_cameraList->setEnabled(!m_isRecording);
    m_microphoneList->setEnabled(!m_isRecording);
    m_refreshButton->setEnabled(!m_isRecording);
    refreshIndicator();
}

void CameraWidget::refreshIndicator()
{
    m_indicatorText->setText(_formatDuration(m_elapsedMs));
    m_indicator->setVisible(m_isRecording);
    // The indicator's width follows the text, so it is laid out again on each tick.
    if (m_isRecording)
        placeOverlays();
}

void CameraWidget::showMessage(const QString &text, int durationMs)
{
    SnackBar::show(this, text, QColor::fromRgba(AppTheme::Error), durationMs);
    emit messageShown(text);
}

} // namespace velunor
