/*
 * Stands in for the camera facility and the microphone channel in tests. Public flags decide
 * whether each call answers with a ready future or a failed one. Every call is appended to a log,
 * and the microphone fake can point at the facility's log so the order of calls across both shows.
 * Starting a recording writes a small numbered file into `folder` and remembers its path under the
 * camera id. Stopping returns that path and forgets it, or with `holdStop` keeps the answer
 * pending until finishStop(). Events fire only through the helper methods, except that
 * initializeCamera emits the initialised event itself while `autoInitialize` is set.
 */
#pragma once

#include <map>
#include <memory>

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QStringList>
#include <QTimer>

#include "camera_section/camera_facility.h"
#include "camera_section/microphone_channel.h"

namespace velunor::test {

// Builds a future that has already finished with an exception, so a caller waiting on its result
// gets the exception instead of a value.
template<typename T>
QFuture<T> failedFuture()
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error("fake failure")));
    promise.finish();
    return promise.future();
}

// A camera facility played by the test: cameras it lists, ids it hands out,
// events on cue, and recordings written as small files into `folder`. Every
// call is logged ("create:<name>", "init:<id>", "start:<id>", "stop:<id>",
// "release:<id>").
class FakeCameraFacility : public CameraFacility {
public:
    QList<CameraDescription> cameras;
    bool listFails = false;
    bool createFails = false;
    // Answer initialisation with the initialised event at once; else the test calls initialised().
    bool autoInitialize = true;
    QSize previewSize{1280, 720};
    bool startFails = false;
    bool stopFails = false;
    // Keep the answer to a stop until finishStop().
    bool holdStop = false;
    QString folder;
    QStringList log;

    QFuture<QList<CameraDescription>> availableCameras() override
    {
        log.append(QStringLiteral("list"));
        return listFails ? failedFuture<QList<CameraDescription>>() : QtFuture::makeReadyFuture(cameras);
    }
    QFuture<int> createCamera(const CameraDescription &camera, const CameraSettings &) override
    {
        log.append(QStringLiteral("create:") + camera.name);
        if (createFails)
            return failedFuture<int>();
        // Ids start at 1 and rise by one for each create that does not fail, so create, failed
        // create, create yields ids 1 and 2.
        return QtFuture::makeReadyFuture(m_nextId++);
    }
    QFuture<void> initializeCamera(int id) override
    {
        log.append(QStringLiteral("init:%1").arg(id));
        // The event is emitted during the call, before the ready future is returned.
        if (autoInitialize)
            emit cameraInitialized(id, previewSize);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> startVideoRecording(int id) override
    {
        log.append(QStringLiteral("start:%1").arg(id));
        if (startFails)
            return failedFuture<void>();
        // The counter rises before the write, so the first start that passes `startFails` writes
        // recording_1.mp4 holding "fake mp4 #1".
        const QString path = QDir(folder).filePath(QStringLiteral("recording_%1.mp4").arg(++m_recordings));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(recordingBytes(m_recordings)) < 0)
            return failedFuture<void>();
        // A second start on the same id replaces the remembered path.
        m_recording[id] = path;
        return QtFuture::makeReadyFuture();
    }
    QFuture<QString> stopVideoRecording(int id) override
    {
        log.append(QStringLiteral("stop:%1").arg(id));
        const auto it = m_recording.find(id);
        // Stopping an id with no remembered recording fails just as `stopFails` does, and the log
        // entry is already written in both cases.
        if (stopFails || it == m_recording.end())
            return failedFuture<QString>();
        const QString path = it->second;
        // The path is forgotten before the answer, so a second stop of the same id fails.
        m_recording.erase(it);
        if (!holdStop)
            return QtFuture::makeReadyFuture(path);
        // Only the latest held stop is kept, and finishStop() answers only that one.
        m_heldStop = std::make_shared<QPromise<QString>>();
        m_heldStop->start();
        m_heldPath = path;
        return m_heldStop->future();
    }
    QFuture<void> releaseCamera(int id) override
    {
        log.append(QStringLiteral("release:%1").arg(id));
        return QtFuture::makeReadyFuture();
    }

    void initialised(int id) { emit cameraInitialized(id, previewSize); }
    void failCamera(int id) { emit cameraError(id, QStringLiteral("unplugged")); }
    void closeCamera(int id) { emit cameraClosing(id); }
    void showFrame(int id, const QImage &frame) { emit previewFrame(id, frame); }
    void finishStop()
    {
        // With no stop held this does nothing.
        if (!m_heldStop)
            return;
        m_heldStop->addResult(m_heldPath);
        m_heldStop->finish();
        m_heldStop.reset();
    }
    QString lastRecording() const
    {
        // The path of the file named by the current recording count, which is the file the most
        // recent start wrote to.
        return QDir(folder).filePath(QStringLiteral("recording_%1.mp4").arg(m_recordings));
    }
    static QByteArray recordingBytes(int n) { return QByteArrayLiteral("fake mp4 #") + QByteArray::number(n); }
    // The filter matches substrings, so this returns every release entry in call order.
    QStringList released() const { return log.filter(QStringLiteral("release:")); }

private:
    int m_nextId = 1;
    int m_recordings = 0;
    std::map<int, QString> m_recording;
    std::shared_ptr<QPromise<QString>> m_heldStop;
    QString m_heldPath;
};

// The microphone channel played by the test: the answer to "listMicrophones" and
// a log of every call ("listMicrophones", "setMicrophone:<id>").
class FakeMicrophoneChannel : public MicrophoneChannel {
public:
    QVariant listAnswer;
    bool listFails = false;
    bool setFails = false;
    QStringList *log = nullptr; // shared with the facility's log, to see the order

    // Only "listMicrophones" is answered with `listAnswer`. Any other method is treated as
    // choosing a microphone.
    QFuture<QVariant> invokeMethod(const QString &method, const QVariant &arguments) override
    {
        if (method == QStringLiteral("listMicrophones")) {
            record(method);
            return listFails ? failedFuture<QVariant>() : QtFuture::makeReadyFuture(listAnswer);
        }
        // Logs the "id" field of the argument map. If the arguments are not a map holding "id",
        // the entry ends with an empty text.
        record(method + QLatin1Char(':') + arguments.toMap().value(QStringLiteral("id")).toString());
        return setFails ? failedFuture<QVariant>() : QtFuture::makeReadyFuture(QVariant());
    }

private:
    void record(const QString &entry)
    {
        // Without a shared log, calls go unrecorded.
        if (log)
            log->append(entry);
    }
};

} // namespace velunor::test
