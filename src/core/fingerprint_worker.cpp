/*
 * Runs the worker-process side of the fingerprint driver, then exits the process directly. A
 * capture reads one JSON start array from standard input and announces the command port. It then
 * starts a detached thread that turns "stop" lines or the end of input into a shared atomic flag,
 * and runs scanEntry, which picks the Futronic or Suprema loop. Replies are compact JSON lines on
 * standard output, each followed by raw pixels when it states a byte count; diagnostics go to
 * standard error. Kernel supplies the zero-filled native memory that the vendor libraries write
 * into.
 */
#include "core/fingerprint_worker.h"

#include "platform/native_library.h"
#include "platform/native_signatures.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

namespace velunor::fingerprint {

namespace {

void writeStdout(const QByteArray &bytes) { std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout); }

QString noMemoryText() { return QStringLiteral("حافظه کافی نیست"); }

} // namespace

void StdoutReplyPort::send(const QJsonObject &message, QByteArray pixels)
{
    QJsonObject header = message;
    // A null pixel array means no payload. An empty but non-null one still gets "bytes": 0 and
    // nothing after it.
    if (!pixels.isNull())
        header.insert(QStringLiteral("bytes"), pixels.size());
    writeStdout(QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n');
    if (!pixels.isNull())
        writeStdout(pixels);
    // Flushed per message, so the reader gets a header line and its bytes without waiting on stdio
    // buffering.
    std::fflush(stdout);
}

void StdoutReplyPort::sendCommandPort()
{
    writeStdout(QByteArrayLiteral("{\"port\":\"stdin\"}\n"));
    std::fflush(stdout);
}

void StdoutReplyPort::sendFailure(const QString &text, const QString &trace)
{
    const QJsonObject message{{QStringLiteral("failure"), QJsonArray{text, trace}}};
    writeStdout(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    std::fflush(stdout);
}

Kernel::Kernel()
    : m_library(NativeLibrary::loadSystem(QStringLiteral("kernel32.dll")))
{
    m_alloc = m_library->resolve<native::LocalAllocFn>("LocalAlloc");
    m_free = m_library->resolve<native::LocalFreeFn>("LocalFree");
    m_lastError = m_library->resolve<native::GetLastErrorFn>("GetLastError");
}

Kernel::~Kernel() = default;

void *Kernel::allocate(std::size_t size)
{
    // The 0x40 flag asks for fixed, zero-filled memory, as the header states. A null result
    // becomes CaptureFailure with the out-of-memory text.
    void *memory = m_alloc(0x40, size);
    if (!memory)
        throw CaptureFailure(noMemoryText());
    return memory;
}

void Kernel::release(void *memory)
{
    if (memory)
        m_free(memory);
}

std::uint32_t Kernel::lastError() const { return m_lastError(); }

std::unique_ptr<NativeLibrary> openLibrary(const QString &path, const QString &fileName)
{
    // Only an existing file at the given path is loaded. An empty or missing path throws with the
    // file name, so nothing is searched for by bare name.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw NativeLibraryError(fileName.toStdString() + " is not installed in the program's fingerprint folder");
    return NativeLibrary::load(path);
}

// Standard error keeps diagnostics out of the message stream on standard output.
void consoleLine(const QString &line) { std::cerr << line.toStdString() << std::endl; }

void sleepFor(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void scanEntry(ReplyPort &port, int requiredGood, int typeIndex, int deviceIndex, const QString &libraryPath,
               const StoppedCallback &stopped, const SleepCallback &sleep)
{
    try {
        // Constructed inside the try, so a missing kernel32 function also becomes an error message
        // followed by closed.
        Kernel kernel;
        // Only the futronic index runs Futronic; any other value, out-of-range ones included, runs
        // Suprema.
        if (typeIndex == int(FingerprintDeviceType::futronic))
            runFutronic(port, kernel, requiredGood, libraryPath, stopped, sleep);
        else
            runSuprema(port, kernel, deviceIndex, libraryPath, stopped, sleep);
    } catch (const std::exception &e) {
        const QString failure = QString::fromStdString(e.what());
        consoleLine(QStringLiteral("خطای اسکنر: ") + failure);
        port.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                              {QStringLiteral("message"), QStringLiteral("خطای اسکنر: ") + failure}});
    }
    // Sent once the loop returns or once any std::exception is caught, so the reader sees closed
    // after an error too.
    port.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("closed")}});
}

namespace {

// Written by the stdin reader thread and read by the capture loop through the stopped callback.
std::atomic<bool> g_stopped{false};

int runCapture()
{
    StdoutReplyPort port;
    std::string line;
    if (!std::getline(std::cin, line)) {
        port.sendFailure(QStringLiteral("no start message"), QStringLiteral("fingerprint-capture"));
        return 1;
    }
    // A malformed or non-array line yields an empty array and fails the size check. Element 0 is
    // not read. Elements 1 to 4 are the required good count (3 when it is not an integer), the
    // type index, the device index and the library path.
    const QJsonArray start = QJsonDocument::fromJson(QByteArray::fromStdString(line)).array();
    if (start.size() != 5) {
        port.sendFailure(QStringLiteral("bad start message"), QStringLiteral("fingerprint-capture"));
        return 1;
    }
    // The command port: "stop" lines on standard input, read beside the capture.
    port.sendCommandPort();
    // Detached because it blocks in getline; the process ends through _exit without joining it.
    std::thread([] {
        std::string command;
        while (std::getline(std::cin, command)) {
            if (command == "stop")
                g_stopped = true;
        }
        // The end of the input: the program that started us is gone.
        g_stopped = true;
    }).detach();
    scanEntry(port, start.at(1).toInt(3), start.at(2).toInt(), start.at(3).toInt(), start.at(4).toString(),
              [] { return g_stopped.load(); });
    return 0;
}

int runDevices()
{
    QJsonObject result;
    try {
        QJsonArray list;
        for (const FingerprintDevice &device : enumerateDevices()) {
            // Type travels as its enum index; "problem" appears only when present. An exception
            // replaces the list with an "error" field, and the exit code stays 0.
            QJsonObject entry{{QStringLiteral("type"), int(device.type)},
                              {QStringLiteral("instanceId"), device.instanceId},
                              {QStringLiteral("name"), device.name},
                              {QStringLiteral("index"), device.index}};
            if (device.problem)
                entry.insert(QStringLiteral("problem"), *device.problem);
            list.append(entry);
        }
        result.insert(QStringLiteral("devices"), list);
    } catch (const std::exception &e) {
        result.insert(QStringLiteral("error"), QString::fromStdString(e.what()));
    }
    writeStdout(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
    std::fflush(stdout);
    return 0;
}

} // namespace

int runWorkerCommand(const QString &command)
{
    // An unknown command leaves the code at 2.
    int code = 2;
    try {
        if (command == QStringLiteral("fingerprint-capture"))
            code = runCapture();
        else if (command == QStringLiteral("fingerprint-devices"))
            code = runDevices();
    } catch (const std::exception &e) {
        StdoutReplyPort().sendFailure(QString::fromStdString(e.what()), command);
        code = 1;
    }
    // _exit skips the stdio flush at exit, so both streams are flushed by hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    // A vendor library may keep threads of its own; leave without unloading it.
    _exit(code);
}

} // namespace velunor::fingerprint
