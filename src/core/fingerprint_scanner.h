#pragma once

#include "core/fingerprint_types.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <chrono>
#include <memory>

class QTimer;

namespace velunor {

class WorkerProcess;

// What a screen needs of a scanner: the driver (FingerprintScanner) or a fake in tests.
class FingerprintScannerInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QFuture<QList<FingerprintDevice>> devices() = 0;
    virtual void prepare(FingerprintDeviceType type) = 0; // in the background, never awaited
    virtual void start(const FingerprintDevice &device) = 0;
    virtual QFuture<void> stop() = 0;
    virtual QFuture<void> dispose() = 0;
    virtual QFuture<QImage> image(const FingerprintFrame &frame) = 0;
    virtual QFuture<QByteArray> png(const FingerprintFrame &frame) = 0;

signals:
    // Queued: listeners get every event after they connected, in order, never re-entrantly.
    void event(const velunor::FingerprintEvent &event);
};

// The fingerprint scanner driver as the program sees it. Enumeration and each
// capture run in velunor-worker; this object only talks to the worker, on the
// thread it lives on. Every capture that starts ends with exactly one `closed`.
class FingerprintScanner : public FingerprintScannerInterface {
    Q_OBJECT
public:
    explicit FingerprintScanner(QObject *parent = nullptr);
    ~FingerprintScanner() override;

    // The attached scanners, in enumeration order; empty on any failure.
    static QFuture<QList<FingerprintDevice>> listDevices();
    // The installed vendor library of a make: an absolute path, or empty when absent.
    static QFuture<QString> prepareFor(FingerprintDeviceType type);
    // The library `fileName` in the program's read-only fingerprint/ folder, once
    // found there (checked off this thread, then remembered). Concurrent callers
    // share one check.
    static QFuture<QString> prepareLibrary(const QString &fileName);
    // Library checks made so far (callers sharing one check count once).
    static int libraryCheckCount();
    // Forgets the remembered library paths (the program folder changed).
    static void forgetLibraries();

    // An RGBA image of the frame, (g, g, g, 255) per grey byte.
    static QFuture<QImage> toImage(const FingerprintFrame &frame);
    // The PNG encoding of toImage.
    static QFuture<QByteArray> toPng(const FingerprintFrame &frame);

    QFuture<QList<FingerprintDevice>> devices() override { return listDevices(); }
    void prepare(FingerprintDeviceType type) override { prepareFor(type); }
    QFuture<QImage> image(const FingerprintFrame &frame) override { return toImage(frame); }
    QFuture<QByteArray> png(const FingerprintFrame &frame) override { return toPng(frame); }

    void start(const FingerprintDevice &device) override;
    // Completes when the capture has ended (closed, or abandoned after the grace time).
    QFuture<void> stop() override;
    QFuture<void> dispose() override;

    bool isRunning() const { return m_running; }
    // The answer watchdog (20 s) and the stop grace time (5 s).
    void setTimeLimits(std::chrono::milliseconds watchdog, std::chrono::milliseconds grace);

private:
    void launch(const FingerprintDevice &device, const QString &libraryPath);
    void readOutput();
    void handleHeader(const QByteArray &line);
    void handleMessage(const QJsonObject &message, const QByteArray &pixels);
    void workerEnded();
    void escapedFailure(const QString &text, const QString &listText);
    void sendStop();
    void terminateWorker();
    void finish();
    void emitEvent(FingerprintEvent event);
    void emitEvent(FingerprintEventType type, const QString &message = {});

    bool m_running = false;
    bool m_disposed = false;
    bool m_stopRequested = false;
    bool m_answered = false;
    bool m_streamOpen = true;
    bool m_commandsReady = false;
    bool m_closedSeen = false;
    bool m_failureSeen = false;
    int m_capture = 0;
    WorkerProcess *m_worker = nullptr; // the open port and the worker
    QTimer *m_watchdog = nullptr;
    std::shared_ptr<QPromise<void>> m_finished;

    // Reading the worker's output: a header line, then a frame's bytes.
    QByteArray m_buffer;
    QJsonObject m_pendingHeader;
    qint64 m_pendingBytes = -1;
    qint64 m_skipBytes = 0;

    std::chrono::milliseconds m_watchdogTime{20000};
    std::chrono::milliseconds m_graceTime{5000};
};

} // namespace velunor
