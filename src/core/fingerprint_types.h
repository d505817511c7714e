#pragma once

#include <QByteArray>
#include <QException>
#include <QMetaType>
#include <QString>

#include <optional>

namespace velunor {

// The supported scanner makes; the index travels to the capture worker.
enum class FingerprintDeviceType { futronic = 0, suprema = 1 };

// "Futronic" or "Suprema".
QString fingerprintMakeWord(FingerprintDeviceType type);

// An attached scanner as enumeration found it.
struct FingerprintDevice {
    FingerprintDeviceType type = FingerprintDeviceType::futronic;
    QString instanceId;
    QString name;
    int index = 0;
    std::optional<QString> problem; // Persian text of the device's Windows problem

    // The make word, the name, or "make - name".
    QString label() const;
};

enum class FingerprintEventType { ready = 0, waiting, movable, frame, captured, error, closed };

// 8-bit grey, one byte per pixel, rows top to bottom.
struct FingerprintFrame {
    QByteArray pixels;
    int width = 0;
    int height = 0;
    bool good = false;
};

struct FingerprintEvent {
    FingerprintEventType type = FingerprintEventType::closed;
    std::optional<QString> message;
    std::optional<FingerprintFrame> frame;
};

// A failure with a Persian message that can cross a QFuture.
class FingerprintException : public QException {
public:
    explicit FingerprintException(QString message)
        : m_message(std::move(message))
    {
    }
    QString message() const { return m_message; }
    void raise() const override { throw *this; }
    FingerprintException *clone() const override { return new FingerprintException(*this); }

private:
    QString m_message;
};

} // namespace velunor

Q_DECLARE_METATYPE(velunor::FingerprintDevice)
Q_DECLARE_METATYPE(velunor::FingerprintEvent)
