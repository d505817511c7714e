#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QVariant>

namespace velunor {

// The method channel "camera_windows_audio" to the program's native host:
// "listMicrophones" answers a list of maps with text under "id" and "name";
// "setMicrophone" with a map holding "id" chooses the microphone that cameras
// created afterwards record from. Answers are loose values, checked by the caller.
class MicrophoneChannel {
public:
    virtual ~MicrophoneChannel() = default;
    static QString name() { return QStringLiteral("camera_windows_audio"); }
    virtual QFuture<QVariant> invokeMethod(const QString &method, const QVariant &arguments = {}) = 0;
};

// One microphone as the host lists it; equal when the ids are.
struct MicrophoneDevice {
    QString id;
    QString name;

    friend bool operator==(const MicrophoneDevice &a, const MicrophoneDevice &b) { return a.id == b.id; }
};

inline size_t qHash(const MicrophoneDevice &device, size_t seed = 0) { return qHash(device.id, seed); }

// The microphones of a "listMicrophones" answer: anything but a list of maps
// whose "id" and "name" are text or absent gives none; entries without an id
// are left out; the order stays.
QList<MicrophoneDevice> parseMicrophones(const QVariant &answer);

} // namespace velunor
