/*
 * Drives Qt Multimedia cameras behind CameraFacility. createCamera builds a Session, which wires a
 * camera, an optional microphone, a preview sink and a recorder into one capture session, and
 * stores it in m_sessions under an id that the other methods look up. The Session flags carry
 * state between the public calls and the Qt signal handlers: initialized makes cameraInitialized
 * fire once, recording gates start and stop, stopping holds the promise that the recorder's
 * stopped state resolves, and released marks a recording whose file is deleted once it is written.
 */
#include "camera_section/qt_camera_facility.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPromise>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>

namespace velunor {

namespace {

QString cameraName(const QCameraDevice &device)
{
    // The device id follows " <\" and ends with '>', so two cameras with one description still get
    // different names.
    return device.description() + QStringLiteral(" <\\") + QString::fromUtf8(device.id()) + QLatin1Char('>');
}

template<typename T>
QFuture<T> failed(const QString &why)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error(why.toStdString())));
    promise.finish();
    return promise.future();
}

// The "high" preset: the format closest to 1280 × 720 that reaches 30 frames a second.
QCameraFormat highFormat(const QCameraDevice &device, int framesPerSecond)
{
    QCameraFormat best;
    qint64 bestDistance = -1;
    // Formats more than half a frame short of the rate are skipped, so a 29.97 fps format passes
    // for 30. The rest are scored by their pixel-count difference from 1280×720: 640×480 scores
    // 614400 and 1920×1080 scores 1152000, so the smaller one wins. Ties keep the earlier format.
    // If none reaches the rate, a null format comes back and createCamera leaves the camera's own
    // format.
    for (const QCameraFormat &format : device.videoFormats()) {
        if (format.maxFrameRate() + 0.5 < framesPerSecond)
            continue;
        const QSize size = format.resolution();
        const qint64 distance = std::llabs(qint64(size.width()) * size.height() - 1280LL * 720);
        if (bestDistance < 0 || distance < bestDistance) {
            best = format;
            bestDistance = distance;
        }
    }
    return best;
}

// MP4 with H.264 and AAC where the backend can write them; else the first audio
// codec it offers in MP4 (some systems lack an AAC encoder), else its own choice.
QMediaFormat recordingFormat()
{
    QMediaFormat mp4(QMediaFormat::MPEG4);
    mp4.setVideoCodec(QMediaFormat::VideoCodec::H264);
    for (const auto audio :
         {QMediaFormat::AudioCodec::AAC, QMediaFormat::AudioCodec::MP3, QMediaFormat::AudioCodec::Opus}) {
        mp4.setAudioCodec(audio);
        if (mp4.isSupported(QMediaFormat::Encode))
            return mp4;
    }
    // The fallback also drops the H.264 choice, leaving both codecs to the backend.
    return QMediaFormat(QMediaFormat::MPEG4);
}

} // namespace

struct QtCameraFacility::Session {
    QByteArray deviceId;
    QCamera camera;
    QMediaCaptureSession capture;
    QAudioInput audio;
    QMediaRecorder recorder;
    QVideoSink sink;
    bool initialized = false;
    bool recording = false;
    bool released = false;
    QString output;
    // Shared so that repeated stop calls get futures of one promise; std::exchange takes it out so
    // it is finished only once.
    std::shared_ptr<QPromise<QString>> stopping;

    explicit Session(const QCameraDevice &device)
        : deviceId(device.id())
        , camera(device)
    {
    }
};

QtCameraFacility::QtCameraFacility(QObject *parent)
    : CameraFacility(parent)
{
    connect(new QMediaDevices(this), &QMediaDevices::videoInputsChanged, this, &QtCameraFacility::checkDevices);
}

QtCameraFacility::~QtCameraFacility()
{
    for (auto &[id, session] : m_sessions) {
        if (session->recording) {
            session->recorder.stop();
            QFile::remove(session->output);
        }
    }
}

void QtCameraFacility::checkDevices()
{
    QSet<QByteArray> present;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        present.insert(device.id());
    // Ids are collected before anything is emitted, so a cameraClosing handler that releases a
    // camera and erases it from m_sessions cannot disturb this loop.
    QList<int> gone;
    for (const auto &[id, session] : m_sessions) {
        if (!present.contains(session->deviceId))
            gone.append(id);
    }
    for (int id : gone)
        emit cameraClosing(id);
}

QFuture<QList<CameraDescription>> QtCameraFacility::availableCameras()
{
    QList<CameraDescription> cameras;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        cameras.append({cameraName(device), QString::fromUtf8(device.id())});
    return QtFuture::makeReadyFuture(cameras);
}

QFuture<int> QtCameraFacility::createCamera(const CameraDescription &camera, const CameraSettings &settings)
{
    QCameraDevice chosen;
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (QString::fromUtf8(device.id()) == camera.deviceId)
            chosen = device;
    }
    if (chosen.isNull())
        return failed<int>(QStringLiteral("camera not attached"));
    // Ids start at 1 and only grow, so a released camera's id is not handed out again. A missing
    // device fails before any id is used.
    const int id = m_nextId++;
    auto session = std::make_unique<Session>(chosen);
    Session *s = session.get();
    const QCameraFormat format = highFormat(chosen, settings.framesPerSecond);
    if (!format.isNull())
        s->camera.setCameraFormat(format);
    s->capture.setCamera(&s->camera);
    if (settings.audio) {
        // The stored id picks the input when it matches one; otherwise, as when that input is
        // unplugged, the system default is used.
        QAudioDevice microphone = QMediaDevices::defaultAudioInput();
        for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
            if (device.id() == m_microphoneId)
                microphone = device;
        }
        s->audio.setDevice(microphone);
        s->capture.setAudioInput(&s->audio);
    }
    s->capture.setVideoSink(&s->sink);
    s->capture.setRecorder(&s->recorder);
    s->recorder.setMediaFormat(recordingFormat());
    s->recorder.setQuality(QMediaRecorder::HighQuality);

    // The handlers keep the raw Session pointer; each connection's sender lives inside the
    // session, so the connections end when the session is destroyed.
    connect(&s->camera, &QCamera::errorOccurred, this, [this, id](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError)
            emit cameraError(id, text);
    });
    // cameraInitialized fires once, from whichever comes first: the camera turning active with a
    // valid format size, or the first preview frame that converts to an image.
    connect(&s->camera, &QCamera::activeChanged, this, [this, id, s](bool active) {
        const QSize size = s->camera.cameraFormat().resolution();
        if (active && !s->initialized && size.isValid()) {
            s->initialized = true;
            emit cameraInitialized(id, size);
        }
    });
    connect(&s->sink, &QVideoSink::videoFrameChanged, this, [this, id, s](const QVideoFrame &frame) {
        const QImage image = previewImage(frame);
        if (image.isNull())
            return;
        if (!s->initialized) {
            s->initialized = true;
            emit cameraInitialized(id, image.size());
        }
        emit previewFrame(id, image);
    });
    connect(&s->recorder, &QMediaRecorder::recorderStateChanged, this, [s](QMediaRecorder::RecorderState state) {
        if (state != QMediaRecorder::StoppedState)
            return;
        s->recording = false;
        // A pending stop resolves with the path the backend reports it wrote, or with the
        // requested path when it reports none.
        if (auto promise = std::exchange(s->stopping, nullptr)) {
            const QString written = s->recorder.actualLocation().toLocalFile();
            if (!written.isEmpty())
                s->output = written;
            promise->addResult(s->output);
            promise->finish();
        }
        // released is set by releaseCamera, so the file of a released recording is deleted here
        // once the recorder stops.
        if (s->released && !s->output.isEmpty())
            QFile::remove(s->output);
    });
    connect(&s->recorder, &QMediaRecorder::errorOccurred, this, [s](QMediaRecorder::Error, const QString &text) {
        if (auto promise = std::exchange(s->stopping, nullptr)) {
            promise->setException(std::make_exception_ptr(std::runtime_error(text.toStdString())));
            promise->finish();
        }
    });
    m_sessions.emplace(id, std::move(session));
    return QtFuture::makeReadyFuture(id);
}

QFuture<void> QtCameraFacility::initializeCamera(int cameraId)
{
    const auto it = m_sessions.find(cameraId);
    if (it == m_sessions.end())
        return failed<void>(QStringLiteral("no such camera"));
    // The future is ready at once; readiness arrives later as cameraInitialized.
    it->second->camera.start();
    return QtFuture::makeReadyFuture();
}

QFuture<void> QtCameraFacility::startVideoRecording(int cameraId)
{
    const auto it = m_sessions.find(cameraId);
    if (it == m_sessions.end() || it->second->recording)
        return failed<void>(QStringLiteral("no camera to record"));
    const QString folder = recordingFolder();
    if (folder.isEmpty())
        return failed<void>(QStringLiteral("no folder for recordings"));
    Session &s = *it->second;
    // The name holds the camera id and the UTC time to the millisecond, so consecutive recordings
    // do not share a file.
    s.output = QDir(folder).filePath(
        QStringLiteral("recording_%1_%2.mp4")
            .arg(cameraId)
            .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"))));
    s.recorder.setOutputLocation(QUrl::fromLocalFile(s.output));
    s.recorder.record();
    // Only an error that record() raises at once is caught here; later ones reach errorOccurred.
    if (s.recorder.error() != QMediaRecorder::NoError)
        return failed<void>(s.recorder.errorString());
    s.recording = true;
    return QtFuture::makeReadyFuture();
}

QFuture<QString> QtCameraFacility::stopVideoRecording(int cameraId)
{
    const auto it = m_sessions.find(cameraId);
    if (it == m_sessions.end() || !it->second->recording)
        return failed<QString>(QStringLiteral("no recording"));
    Session &s = *it->second;
    if (!s.stopping) {
        s.stopping = std::make_shared<QPromise<QString>>();
        s.stopping->start();
    }
    // The future is taken before stop(), because a stop that completes within the call runs the
    // stopped handler, which clears s.stopping.
    QFuture<QString> future = s.stopping->future();
    s.recorder.stop();
    return future;
}

QFuture<void> QtCameraFacility::releaseCamera(int cameraId)
{
    const auto it = m_sessions.find(cameraId);
    // An unknown or already released id resolves without error, so release may be called twice.
    if (it == m_sessions.end())
        return QtFuture::makeReadyFuture();
    std::unique_ptr<Session> session = std::move(it->second);
    m_sessions.erase(it);
    session->released = true;
    session->camera.stop();
    if (session->recording) {
        // The file of a recording nobody stopped is nobody's: it goes once written.
        session->recorder.stop();
        // The session now belongs to the handler below. It is deleted after the recorder reports
        // stopped, through the event queue, so the recorder is not destroyed inside its own
        // signal. The handler connected in createCamera runs before it and removes the file.
        Session *s = session.release();
        connect(&s->recorder, &QMediaRecorder::recorderStateChanged, this, [s](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::StoppedState)
                QMetaObject::invokeMethod(
                    &s->recorder, [s] { delete s; }, Qt::QueuedConnection);
        });
        return QtFuture::makeReadyFuture();
    }
    return QtFuture::makeReadyFuture();
}

QImage previewImage(const QVideoFrame &frame) { return frame.isValid() ? frame.toImage() : QImage(); }

QtMicrophoneChannel::QtMicrophoneChannel(std::shared_ptr<QtCameraFacility> facility)
    : m_facility(std::move(facility))
{
}

QFuture<QVariant> QtMicrophoneChannel::invokeMethod(const QString &method, const QVariant &arguments)
{
    // listMicrophones answers with a map per input holding "id" and "name". setMicrophone reads
    // "id" from a map and affects only cameras created afterwards. Any other name fails.
    if (method == QStringLiteral("listMicrophones")) {
        QVariantList list;
        for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
            list.append(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(device.id())},
                                    {QStringLiteral("name"), device.description()}});
        }
        return QtFuture::makeReadyFuture(QVariant(list));
    }
    if (method == QStringLiteral("setMicrophone")) {
        m_facility->setMicrophoneId(arguments.toMap().value(QStringLiteral("id")).toString().toUtf8());
        return QtFuture::makeReadyFuture(QVariant());
    }
    return failed<QVariant>(QStringLiteral("unknown method"));
}

namespace {

std::shared_ptr<QtCameraFacility> g_facility;
std::shared_ptr<QtMicrophoneChannel> g_channel;

} // namespace

CameraServices qtCameraServices()
{
    // Both objects are created on the first call and shared by later callers. The channel is reset
    // first because it holds a reference to the facility.
    if (!g_facility) {
        g_facility = std::make_shared<QtCameraFacility>();
        g_channel = std::make_shared<QtMicrophoneChannel>(g_facility);
        // The cameras close while the application object still stands.
        qAddPostRoutine([] {
            g_channel.reset();
            g_facility.reset();
        });
    }
    return {g_facility, g_channel, RecorderTimers::system()};
}

} // namespace velunor
