#pragma once

#include <map>
#include <memory>

#include <QByteArray>

#include "camera_section/camera_facility.h"
#include "camera_section/camera_widget.h"
#include "camera_section/microphone_channel.h"

class QVideoFrame;

namespace velunor {

// The camera facility on Qt Multimedia: a QCamera with the chosen microphone in
// a capture session, a QVideoSink for the preview and a QMediaRecorder writing
// MP4 into recordingFolder(). Cameras are named by their description followed
// by " <\" and the device id, so two cameras of one model stay apart.
class QtCameraFacility final : public CameraFacility {
    Q_OBJECT
public:
    explicit QtCameraFacility(QObject *parent = nullptr);
    ~QtCameraFacility() override;

    QFuture<QList<CameraDescription>> availableCameras() override;
    QFuture<int> createCamera(const CameraDescription &camera, const CameraSettings &settings) override;
    QFuture<void> initializeCamera(int cameraId) override;
    QFuture<void> startVideoRecording(int cameraId) override;
    QFuture<QString> stopVideoRecording(int cameraId) override;
    QFuture<void> releaseCamera(int cameraId) override;

    // The microphone that cameras created from now on record from (empty: the default one).
    void setMicrophoneId(const QByteArray &id) { m_microphoneId = id; }
    QByteArray microphoneId() const { return m_microphoneId; }

private:
    struct Session;
    void checkDevices();

    std::map<int, std::unique_ptr<Session>> m_sessions;
    int m_nextId = 1;
    QByteArray m_microphoneId;
};

// The "camera_windows_audio" channel answered from the system's audio inputs;
// setMicrophone chooses the input of the cameras the facility creates next.
class QtMicrophoneChannel final : public MicrophoneChannel {
public:
    explicit QtMicrophoneChannel(std::shared_ptr<QtCameraFacility> facility);
    QFuture<QVariant> invokeMethod(const QString &method, const QVariant &arguments) override;

private:
    std::shared_ptr<QtCameraFacility> m_facility;
};

// The preview picture of a camera frame.
QImage previewImage(const QVideoFrame &frame);

// The program's recorder services: one facility and channel for the whole program.
CameraServices qtCameraServices();

} // namespace velunor
