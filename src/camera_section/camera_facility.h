#pragma once

#include <memory>

#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

namespace velunor {

// One camera as the facility lists it. `name` is the display name, possibly
// followed by " <\" and a device path, and names the camera in the settings.
struct CameraDescription {
    QString name;
    QString deviceId;

    friend bool operator==(const CameraDescription &, const CameraDescription &) = default;
};

// What a camera is created with.
struct CameraSettings {
    enum class Preset { High };
    Preset preset = Preset::High;
    int framesPerSecond = 30;
    bool audio = true;
};

// The camera capture facility: cameras addressed by the integer id that
// createCamera answers. Every operation answers through a future, which fails
// (an exception in the future, or cancelled) when the facility cannot do it.
// Events of a camera arrive as signals carrying its id. One instance serves the
// whole program.
class CameraFacility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Makes the facility ready for use; called when a recorder is created.
    virtual void ensureReady() { }
    virtual QFuture<QList<CameraDescription>> availableCameras() = 0;
    // The camera records sound from the microphone chosen last on the channel.
    virtual QFuture<int> createCamera(const CameraDescription &camera, const CameraSettings &settings) = 0;
    // Completes when the request is accepted; readiness is the initialised event.
    virtual QFuture<void> initializeCamera(int cameraId) = 0;
    virtual QFuture<void> startVideoRecording(int cameraId) = 0;
    // The full path of the finished MP4 file, in the facility's own folder.
    virtual QFuture<QString> stopVideoRecording(int cameraId) = 0;
    // Closes the camera; a recording still running is stopped and its file removed.
    virtual QFuture<void> releaseCamera(int cameraId) = 0;

signals:
    void cameraInitialized(int cameraId, QSize previewSize);
    void cameraError(int cameraId, const QString &description);
    void cameraClosing(int cameraId);
    // A live picture of the camera, for its preview.
    void previewFrame(int cameraId, const QImage &frame);
};

// Where the facility writes its recordings: a folder of the program in the
// temporary folder that only this user may enter. Empty when it cannot be made.
QString recordingFolder();

} // namespace velunor
