// The Futronic capture loop over ftrScanAPI.dll.
#include "core/fingerprint_frames.h"
#include "core/fingerprint_worker.h"

#include "platform/native_library.h"
#include "platform/native_signatures.h"

#include <algorithm>

namespace velunor::fingerprint {

namespace {

QJsonObject typed(const char *type) { return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}}; }

QJsonObject errorMessage(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), text}};
}

// These are the three codes that futronicErrorText has dedicated texts for; runFutronic ends the
// capture on any of them at once.
bool isFatal(std::uint32_t code) { return code == 0x20000004 || code == 0x20000005 || code == 0x20000006; }

// These codes reset the good run but never count toward the 25-failure limit.
bool isTolerated(std::uint32_t code) { return code == 4306 || code == 0x20000001 || code == 0x20000002; }

// Entry points for one capture. All but diodes must resolve, or the capture ends before the device
// is opened.
struct Ftr {
    native::ftrScanOpenDeviceFn open;
    native::ftrScanCloseDeviceFn close;
    native::ftrScanGetImageSizeFn imageSize;
    native::ftrScanIsFingerPresentFn fingerPresent;
    native::ftrScanGetFrameFn frame;
    native::ftrScanSetDiodesStatusFn diodes; // optional
};

} // namespace

// Eight upper-case hex digits after 0x, so 0x1a0 prints as 0x000001A0.
QString hex(std::uint32_t n)
{
    return QStringLiteral("0x") + QString::number(n, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// Any code without its own text falls back to a disconnection message that carries the code in
// hex.
QString futronicErrorText(std::uint32_t code)
{
    switch (code) {
    case 0x20000004:
        return QStringLiteral(
            "سخت‌افزار اسکنر با این نسخه ftrScanAPI.dll سازگار نیست");
    case 0x20000005:
        return QStringLiteral("فریمور اسکنر با این نسخه ftrScanAPI.dll سازگار نیست");
    case 0x20000006:
        return QStringLiteral("کد مجوز ftrScanAPI.dll نامعتبر است");
    default:
        return QStringLiteral(
                   "ارتباط با اسکنر قطع شد یا دستگاه پاسخ نمی‌دهد (کد ")
            + hex(code) + QStringLiteral(")");
    }
}

// Loads the library, opens the device and sizes the frame buffer, then polls until stopped()
// holds, a capture completes, or a CaptureFailure or std::exception ends the loop as one "error"
// message. With no finger present it sends "waiting" once per absence and sleeps 100 ms. A failed
// read either aborts or sends "movable". A read frame is inverted and handed to the tracker. Load
// and open failures return before the device handle exists; later ends reach the close call.
void runFutronic(ReplyPort &port, Kernel &kernel, int requiredGood, const QString &libraryPath,
                 const StoppedCallback &stopped, const SleepCallback &sleep)
{
    std::unique_ptr<NativeLibrary> library;
    Ftr ftr{};
    try {
        // Resolution failures surface as exceptions from the wrapper; the user message is reduced
        // to one fixed text, and the details go to the console.
        library = openLibrary(libraryPath, QStringLiteral("ftrScanAPI.dll"));
        ftr.open = library->resolve<native::ftrScanOpenDeviceFn>("ftrScanOpenDevice");
        ftr.close = library->resolve<native::ftrScanCloseDeviceFn>("ftrScanCloseDevice");
        ftr.imageSize = library->resolve<native::ftrScanGetImageSizeFn>("ftrScanGetImageSize");
        ftr.fingerPresent = library->resolve<native::ftrScanIsFingerPresentFn>("ftrScanIsFingerPresent");
        ftr.frame = library->resolve<native::ftrScanGetFrameFn>("ftrScanGetFrame");
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("بارگذاری ftrScanAPI.dll ناموفق بود: ") + QString::fromStdString(e.what()));
        port.send(errorMessage(QStringLiteral("بارگذاری ftrScanAPI.dll ناموفق بود (فایل باید ۶۴ بیتی باشد)")));
        return;
    }
    // Resolved outside the try and optional, so a library without it still captures and only skips
    // the light flash.
    ftr.diodes = library->resolveOptional<native::ftrScanSetDiodesStatusFn>("ftrScanSetDiodesStatus");

    void *handle = ftr.open();
    if (!handle) {
        // The error code is read right after the failed open, before any other call runs.
        const std::uint32_t code = kernel.lastError();
        consoleLine(QStringLiteral("باز کردن دستگاه Futronic ناموفق بود (کد ") + QString::number(code)
                    + QStringLiteral(" - ") + hex(code) + QStringLiteral(")"));
        port.send(errorMessage(QStringLiteral("دستگاه اثر انگشت متصل نیست یا درایور نصب نیست")));
        return;
    }

    // Every end from here on passes the clean-up once: the device is closed, then
    // the buffers (declared first, so released after it).
    KernelBuffer sizeRecord;
    KernelBuffer frameBuffer;
    bool captured = false;
    try {
        sizeRecord = KernelBuffer(kernel, sizeof(native::FtrImageSize));
        auto *size = sizeRecord.get<native::FtrImageSize>();
        if (ftr.imageSize(handle, size) == 0)
            throw CaptureFailure(QStringLiteral("دریافت ابعاد تصویر از اسکنر ناموفق بود (کد ")
                                 + QString::number(kernel.lastError()) + QStringLiteral(")"));
        const int width = size->width;
        const int height = size->height;
        // 64-bit, and capped: a wrong size from the library never yields a buffer
        // smaller than the frame it writes.
        const qint64 pixelCount = qint64(width) * qint64(height);
        // A reported 320×480 frame with imageSize 0 still gets 153600 bytes, so the pixelCount
        // bytes copied below always lie inside the buffer.
        const qint64 bufferSize = std::max<qint64>(size->imageSize, pixelCount);
        if (width < 1 || height < 1 || bufferSize > MaxFrameBytes)
            throw CaptureFailure(QStringLiteral("ابعاد تصویر اسکنر نامعتبر است"));
        frameBuffer = KernelBuffer(kernel, std::size_t(bufferSize));
        // "ready" is sent only after the buffer exists, so a sizing failure produces an "error"
        // without any "ready" before it.
        FrameTracker tracker(port, requiredGood);
        port.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("ready")},
                              {QStringLiteral("device"), QStringLiteral("Futronic")}});

        for (;;) {
            if (stopped())
                break;
            if (ftr.fingerPresent(handle, nullptr) == 0) {
                // A lifted finger breaks the good run, so the required good frames must come from
                // one touch.
                tracker.goodRun = 0;
                if (!tracker.waitingSent) {
                    port.send(typed("waiting"));
                    tracker.waitingSent = true;
                }
                sleep(100);
                continue;
            }
            if (ftr.frame(handle, frameBuffer.get<std::uint8_t>(), nullptr) == 0) {
                const std::uint32_t code = kernel.lastError();
                if (isFatal(code))
                    throw CaptureFailure(futronicErrorText(code));
                tracker.goodRun = 0;
                // Non-fatal, non-tolerated failures accumulate until a frame is delivered, because
                // sendFrame clears the count; the 25th ends the capture. Clearing waitingSent
                // makes the next absence of a finger send "waiting" again.
                if (!isTolerated(code) && ++tracker.failures >= 25)
                    throw CaptureFailure(futronicErrorText(code));
                tracker.waitingSent = false;
                port.send(typed("movable"));
                sleep(60);
                continue;
            }
            // Only width×height bytes are copied, even when the buffer is larger, and each is
            // inverted (30 becomes 225) before isGoodFrame, which counts values below 128 as dark.
            QByteArray pixels(frameBuffer.get<const char>(), qsizetype(pixelCount));
            auto *bytes = reinterpret_cast<unsigned char *>(pixels.data());
            for (qsizetype i = 0; i < pixels.size(); ++i)
                bytes[i] = static_cast<unsigned char>(255 - bytes[i]);
            if (tracker.sendFrame(std::move(pixels), width, height)) {
                captured = true;
                break;
            }
            sleep(60);
        }
    } catch (const CaptureFailure &failure) {
        consoleLine(QStringLiteral("خطای اسکنر Futronic: ") + failure.text());
        port.send(errorMessage(failure.text()));
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("خطای اسکنر Futronic: ") + QString::fromStdString(e.what()));
        port.send(errorMessage(QString::fromStdString(e.what())));
    }
    // The optional diodes call flashes for 400 ms only after a capture; after a stop or an error
    // the device is closed without it.
    if (captured && ftr.diodes) {
        ftr.diodes(handle, 255, 0);
        sleep(400);
        ftr.diodes(handle, 0, 0);
    }
    ftr.close(handle);
}

} // namespace velunor::fingerprint
