#pragma once

// The capture worker's side of the fingerprint driver: it runs inside
// `velunor-worker fingerprint-capture` (and `fingerprint-devices`), never in the
// program's user interface, and talks to FingerprintScanner only by messages.

#include "core/fingerprint_types.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace velunor {
class NativeLibrary;
}

namespace velunor::fingerprint {

// Frames above this size are refused on both sides of the worker.
inline constexpr qint64 MaxFrameBytes = 16 * 1024 * 1024;

// Where the worker's messages go: the interface's reply port.
class ReplyPort {
public:
    virtual ~ReplyPort() = default;
    // `pixels` travels with "frame" and "captured" messages.
    virtual void send(const QJsonObject &message, QByteArray pixels = {}) = 0;
};

// The reply port of a worker process: one JSON line per message on standard
// output; a frame's header line says "bytes" and its bytes follow it.
class StdoutReplyPort : public ReplyPort {
public:
    void send(const QJsonObject &message, QByteArray pixels = {}) override;
    // The first message: the worker's command port (its standard input) is open.
    void sendCommandPort();
    // A failure that escaped the capture routine.
    void sendFailure(const QString &text, const QString &trace);
};

// A failure the capture loops raise themselves; its text reaches the user as it is.
class CaptureFailure : public std::runtime_error {
public:
    explicit CaptureFailure(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The native memory allocator over kernel32 (LocalAlloc, fixed and zero-filled).
class Kernel {
public:
    Kernel(); // throws NativeLibraryError when kernel32 or a function is missing
    ~Kernel();
    void *allocate(std::size_t size); // throws CaptureFailure("حافظه کافی نیست")
    void release(void *memory);
    std::uint32_t lastError() const;

private:
    std::unique_ptr<NativeLibrary> m_library;
    void *(*m_alloc)(std::uint32_t, std::size_t) = nullptr;
    void *(*m_free)(void *) = nullptr;
    std::uint32_t (*m_lastError)() = nullptr;
};

// Native memory released once, when the owner goes out of scope.
class KernelBuffer {
public:
    KernelBuffer(Kernel &kernel, std::size_t size)
        : m_kernel(&kernel)
        , m_memory(kernel.allocate(size))
        , m_size(size)
    {
    }
    KernelBuffer() = default;
    KernelBuffer(const KernelBuffer &) = delete;
    KernelBuffer &operator=(const KernelBuffer &) = delete;
    KernelBuffer(KernelBuffer &&other) noexcept { *this = std::move(other); }
    KernelBuffer &operator=(KernelBuffer &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_kernel = other.m_kernel;
            m_memory = other.m_memory;
            m_size = other.m_size;
            other.m_memory = nullptr;
            other.m_size = 0;
        }
        return *this;
    }
    ~KernelBuffer() { reset(); }
    void reset()
    {
        if (m_kernel && m_memory)
            m_kernel->release(m_memory);
        m_memory = nullptr;
        m_size = 0;
    }
    template<typename T = void>
    T *get() const
    {
        return static_cast<T *>(m_memory);
    }
    std::size_t size() const { return m_size; }

private:
    Kernel *m_kernel = nullptr;
    void *m_memory = nullptr;
    std::size_t m_size = 0;
};

// Loads a vendor library: only the prepared file at `path` (an absolute path in the
// program's read-only fingerprint/ folder). Nothing is looked up by bare name through
// the system's search. Throws NativeLibraryError.
std::unique_ptr<NativeLibrary> openLibrary(const QString &path, const QString &fileName);

// A diagnostic line on the worker's console.
void consoleLine(const QString &line);

using StoppedCallback = std::function<bool()>;
using SleepCallback = std::function<void(int milliseconds)>;

// The real pause of the capture loops.
void sleepFor(int milliseconds);

void runSuprema(ReplyPort &port, Kernel &kernel, int deviceIndex, const QString &libraryPath,
                const StoppedCallback &stopped, const SleepCallback &sleep = sleepFor);
void runFutronic(ReplyPort &port, Kernel &kernel, int requiredGood, const QString &libraryPath,
                 const StoppedCallback &stopped, const SleepCallback &sleep = sleepFor);

QString supremaErrorText(int code);
QString futronicErrorText(std::uint32_t code);
QString hex(std::uint32_t n);

// The capture worker's entry: start message elements 2 to 5 (the reply port is `port`).
// Sends the command port first and "closed" last.
void scanEntry(ReplyPort &port, int requiredGood, int typeIndex, int deviceIndex, const QString &libraryPath,
               const StoppedCallback &stopped, const SleepCallback &sleep = sleepFor);

// The attached Futronic and Suprema scanners. Throws on failure (a library or a
// function missing, no memory).
QList<FingerprintDevice> enumerateDevices();
QString deviceProblemText(std::uint32_t problem);
QString readWide(const char16_t *text, int maximum);

// Runs a `velunor-worker` command of the fingerprint driver; the exit code.
int runWorkerCommand(const QString &command);

} // namespace velunor::fingerprint
