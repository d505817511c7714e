#pragma once

#include <QByteArray>

#include <optional>

namespace velunor::fingerprint {

class ReplyPort;

// A frame is good when at least 8 % of its sampled bytes (every fourth) are dark (< 128).
bool isGoodFrame(const QByteArray &pixels);

// The per-capture frame reporter: counts good frames in a row, sends "frame" and
// "captured", and holds the counters the capture loops pace themselves with.
class FrameTracker {
public:
    FrameTracker(ReplyPort &port, int requiredGood);

    // Sends the frame; true when it completes the capture. Without `good` the
    // frame is judged by isGoodFrame.
    bool sendFrame(QByteArray pixels, int width, int height, std::optional<bool> good = std::nullopt);

    int requiredGood;
    int goodRun = 0;
    int failures = 0;
    bool waitingSent = false;

private:
    ReplyPort &m_port;
};

} // namespace velunor::fingerprint
