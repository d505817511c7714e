#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// Drives the simulated native libraries (system32/, fingerprint/ beside the
// program in the build): writes a scenario file and names it in
// VELUNOR_NATIVE_SCENARIO for this process and the workers it starts. The
// scenario's "log" is a file in the same temporary folder.
class NativeScenario {
public:
    explicit NativeScenario(QJsonObject scenario = {});
    ~NativeScenario();
    NativeScenario(const NativeScenario &) = delete;
    NativeScenario &operator=(const NativeScenario &) = delete;

    void set(QJsonObject scenario);
    QString logPath() const;
    // The calls the libraries logged, without their times.
    QStringList calls() const;
    // The monotonic time (ms) logged with each call.
    QList<qint64> callTimes() const;
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};
