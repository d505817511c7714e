// A scripted stand-in for `velunor-worker fingerprint-capture`, for the scanner
// object's tests: argv[1] names what it does.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <sys/prctl.h>

namespace {

// Writes one protocol line, then flushes at once so a reader on the other end of the pipe sees
// each line as it is written, not when the stdio buffer fills.
void line(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Writes count copies of value with no trailing newline; these are the raw bytes that follow a
// frame header line.
void bytes(std::size_t count, char value)
{
    std::string data(count, value);
    std::fwrite(data.data(), 1, data.size(), stdout);
    std::fflush(stdout);
}

// Sends a JSON header line, then exactly count raw bytes. The byte count is independent of width
// and height. For example, frame("frame", 4, 2, false, 8, char(200)) declares "bytes":8 and sends
// eight bytes of 200, which matches 4 × 2. Callers can also pass sizes that do not match.
void frame(const char *type, int width, int height, bool good, std::size_t count, char value)
{
    line(std::string("{\"type\":\"") + type + "\",\"width\":" + std::to_string(width)
         + ",\"height\":" + std::to_string(height) + ",\"good\":" + (good ? "true" : "false")
         + ",\"bytes\":" + std::to_string(count) + "}");
    bytes(count, value);
}

// Never returns: it sleeps in one-second steps, so the process stays alive until something kills
// it.
void hang()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Reads stdin line by line. It returns true at the first line that equals "stop", and false if
// input ends first; any other line is skipped.
bool waitForStop()
{
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "stop")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Without argv[1] the mode is empty, matches no branch below, and the process exits with 3
    // after the port and ready lines.
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string start;
    // Every mode reads exactly one stdin line before it writes anything. A later "stop" line is
    // therefore never taken for the start message.
    std::getline(std::cin, start); // the start message
    // "silent" never writes, not even the port line, and stays alive after a stop or after input
    // ends.
    if (mode == "silent") {
        waitForStop();
        hang();
    }
    if (mode == "spawn-echo") {
        // Answers the start message back as the "ready" device, then ends.
        line("{\"port\":\"stdin\"}");
        // Only quotes and backslashes get a backslash, so a start line without control characters
        // fits inside the JSON string below; every other character passes unchanged.
        std::string escaped;
        for (char c : start)
            escaped += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        line("{\"type\":\"ready\",\"device\":\"" + escaped + "\"}");
        line("{\"type\":\"closed\"}");
        return 0;
    }
    // The port line comes only after a one-second delay. "waiting" appears only if a stop arrives;
    // if input ends first, closed follows ready directly.
    if (mode == "slowport") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        line("{\"port\":\"stdin\"}");
        line("{\"type\":\"ready\",\"device\":\"Suprema\"}");
        if (waitForStop())
            line("{\"type\":\"waiting\"}");
        line("{\"type\":\"closed\"}");
        return 0;
    }
    // Every mode from here on shares this port line.
    line("{\"port\":\"stdin\"}");
    // "failure" sends no ready line and exits with 1.
    if (mode == "failure") {
        line("{\"failure\":[\"boom\",\"at main\"]}");
        return 1;
    }
    line("{\"type\":\"ready\",\"device\":\"Suprema\"}");
    // Order: waiting, then a type the reader does not know, then a bad 4 × 2 frame, movable, a
    // good 4 × 2 capture, and closed.
    if (mode == "normal") {
        line("{\"type\":\"waiting\"}");
        line("{\"type\":\"unknown-kind\"}");
        frame("frame", 4, 2, false, 8, char(200));
        line("{\"type\":\"movable\"}");
        frame("captured", 4, 2, true, 8, char(10));
        line("{\"type\":\"closed\"}");
        return 0;
    }
    if (mode == "badframes") {
        frame("frame", 4, 4, true, 10, char(1)); // bytes are not width × height
        // 5000 × 4000 declares 20,000,000 pixels but sends 17 × 1024 × 1024 = 17,825,792 bytes of
        // 0.
        frame("frame", 5000, 4000, true, 17 * 1024 * 1024, 0); // above 16 MiB
        frame("captured", 2, 2, true, 4, char(3));
        line("{\"type\":\"closed\"}");
        return 0;
    }
    if (mode == "stream") {
        // 500 × 500 frames as fast as the reader takes them; each frame's first
        // eight bytes hold the monotonic time it was written, in nanoseconds.
        const int count = argc > 2 ? std::atoi(argv[2]) : 100;
        // One buffer is reused for every frame; only its first eight bytes change per frame, and
        // the other 249,992 bytes stay 128.
        std::string pixels(500 * 500, char(128));
        for (int i = 0; i < count; ++i) {
            const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
            // The nanosecond count is copied in the host's native byte order.
            std::memcpy(pixels.data(), &now, sizeof now);
            line("{\"type\":\"frame\",\"width\":500,\"height\":500,\"good\":false,\"bytes\":250000}");
            std::fwrite(pixels.data(), 1, pixels.size(), stdout);
            std::fflush(stdout);
        }
        line("{\"type\":\"closed\"}");
        return 0;
    }
    // "closed" follows either a stop line or the end of input; both end the wait.
    if (mode == "stopwait") {
        waitForStop();
        line("{\"type\":\"closed\"}");
        return 0;
    }
    if (mode == "hang")
        hang();
    // Turning off dumpability before raising SIGSEGV means the process ends by the signal without
    // being dumpable.
    if (mode == "crash") {
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        std::raise(SIGSEGV);
    }
    return 3;
}
