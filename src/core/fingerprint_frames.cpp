/*
 * Judges fingerprint frames by how much of them is dark and reports each one through the reply
 * port, calling the capture complete after enough good frames in a row. The capture loops call
 * sendFrame for every frame they read and reset goodRun, failures and waitingSent themselves on
 * their other outcomes.
 */
#include "core/fingerprint_frames.h"

#include "core/fingerprint_worker.h"

#include <QJsonObject>

namespace velunor::fingerprint {

bool isGoodFrame(const QByteArray &pixels)
{
    if (pixels.isEmpty())
        return false;
    qsizetype dark = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(pixels.constData());
    for (qsizetype i = 0; i < pixels.size(); i += 4) {
        if (bytes[i] < 128)
            ++dark;
    }
    // The ratio is dark samples over size/4; a 400-byte frame gives 100 samples, so 8 dark samples
    // (0.08) pass and 7 do not.
    const double ratio = double(dark) / (double(pixels.size()) / 4.0);
    return ratio >= 0.08;
}

FrameTracker::FrameTracker(ReplyPort &port, int required)
    : requiredGood(required)
    , m_port(port)
{
}

bool FrameTracker::sendFrame(QByteArray pixels, int width, int height, std::optional<bool> good)
{
    waitingSent = false;
    failures = 0;
    const bool isGood = good.has_value() ? *good : isGoodFrame(pixels);
    // Any bad frame restarts the run. With requiredGood 3, the frames good, bad, good, good, good
    // report "captured" on the fifth frame.
    goodRun = isGood ? goodRun + 1 : 0;
    const bool captured = goodRun >= requiredGood;
    m_port.send(QJsonObject{{QStringLiteral("type"), captured ? QStringLiteral("captured") : QStringLiteral("frame")},
                            {QStringLiteral("width"), width},
                            {QStringLiteral("height"), height},
                            {QStringLiteral("good"), isGood}},
                std::move(pixels));
    return captured;
}

} // namespace velunor::fingerprint
