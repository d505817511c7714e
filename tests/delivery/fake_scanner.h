/*
 * Stands in for a fingerprint scanner and is driven entirely by the test. It records each call the
 * dialog makes (searches, prepared types, started devices and stops) and returns ready futures.
 * The test pushes events with send, which posts them through the event loop, so they arrive only
 * after the current call returns and the test has waited. While running, stop posts one closed
 * event; further stops only count. failPng turns PNG encoding into a failed future.
 */
#pragma once

#include "core/fingerprint_scanner.h"

#include <QList>
#include <QStringList>

namespace velunor::test {

// A scanner driven by the test.
class FakeScanner : public FingerprintScannerInterface {
public:
    using FingerprintScannerInterface::FingerprintScannerInterface;

    QFuture<QList<FingerprintDevice>> devices() override
    {
        ++searches;
        // Returns the list as it is at the moment of the call, so list must be filled before the
        // dialog searches.
        return QtFuture::makeReadyFuture(list);
    }
    void prepare(FingerprintDeviceType type) override { prepared << type; }
    void start(const FingerprintDevice &device) override
    {
        started << device.instanceId;
        running = true;
    }
    QFuture<void> stop() override
    {
        ++stops;
        // The closed event is sent only on the stop that ends a running scan.
        if (running) {
            running = false;
            send(FingerprintEventType::closed);
        }
        return QtFuture::makeReadyFuture();
    }
    // Disposal counts as one more stop.
    QFuture<void> dispose() override { return stop(); }
    QFuture<QImage> image(const FingerprintFrame &frame) override { return FingerprintScanner::toImage(frame); }
    QFuture<QByteArray> png(const FingerprintFrame &frame) override
    {
        // With failPng set, the future carries a FingerprintException with the message "boom"
        // instead of bytes.
        if (failPng)
            return QtFuture::makeExceptionalFuture<QByteArray>(FingerprintException(QStringLiteral("boom")));
        return FingerprintScanner::toPng(frame);
    }

    void send(FingerprintEventType type, std::optional<QString> message = {},
              std::optional<FingerprintFrame> frame = {})
    {
        FingerprintEvent e;
        e.type = type;
        e.message = std::move(message);
        e.frame = std::move(frame);
        // The event is copied into the lambda and emitted later from the event loop, so callers
        // must wait (settle or QTRY) before checking its effect.
        QMetaObject::invokeMethod(
            this, [this, e] { emit event(e); }, Qt::QueuedConnection);
    }

    // Devices that every search returns.
    QList<FingerprintDevice> list;
    QList<FingerprintDeviceType> prepared;
    // Instance ids of started devices, in the order they were started.
    QStringList started;
    int searches = 0;
    int stops = 0;
    bool running = false;
    bool failPng = false;
};

} // namespace velunor::test
