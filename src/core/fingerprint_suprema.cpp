// The Suprema capture loop over UFScanner.dll.
#include "core/fingerprint_frames.h"
#include "core/fingerprint_worker.h"

#include "platform/native_library.h"
#include "platform/native_signatures.h"

#include <cstring>

namespace velunor::fingerprint {

namespace {

// The same text serves the fatal -101 status, a missing scanner, a failed handle and a failed
// init, so the user sees all of these alike.
const QString NotConnected = QStringLiteral("دستگاه اثر انگشت متصل نیست یا درایور نصب نیست");

// A message that carries only its type, such as waiting or movable.
QJsonObject typed(const char *type) { return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}}; }

QJsonObject errorMessage(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), text}};
}

enum class StatusClass { success, fatal, noFinger, tolerated, counted };

// Sorts a capture status. 0 is success. Three codes end the capture at once, three mean no finger,
// and three pass without counting. Every other code counts toward the limit of 25 in
// noteMissedCapture.
StatusClass classify(int r)
{
    switch (r) {
    case 0:
        return StatusClass::success;
    case -101:
    case -102:
    case -103:
        return StatusClass::fatal;
    case -11:
    case -212:
    case -241:
        return StatusClass::noFinger;
    case -221:
    case -231:
    case -301:
        return StatusClass::tolerated;
    default:
        return StatusClass::counted;
    }
}

// The resolved entry points of UFScanner.dll. All but quality are required, so loadUfs fails as a
// whole when any of them is missing. A null quality only skips the score check in runSuprema.
struct Ufs {
    native::UFS_InitFn init;
    native::UFS_UpdateFn update;
    native::UFS_UninitFn uninit;
    native::UFS_GetScannerNumberFn scannerNumber;
    native::UFS_GetScannerHandleFn scannerHandle;
    native::UFS_SetParameterFn setParameter;
    native::UFS_CaptureSingleImageFn capture;
    native::UFS_GetCaptureImageBufferInfoFn bufferInfo;
    native::UFS_GetCaptureImageBufferFn buffer;
    native::UFS_GetFPQualityFn quality; // optional
};

} // namespace

// Codes without a text of their own get the generic capture-error text with the number appended,
// so -7 ends in "(code -7)".
QString supremaErrorText(int code)
{
    switch (code) {
    case -101:
        return NotConnected;
    case -102:
    case -103:
        return QStringLiteral("مجوز اسکنر Suprema نامعتبر یا منقضی است");
    case -12:
    case -10:
        return QStringLiteral("ارتباط با اسکنر قطع شد یا دستگاه پاسخ نمی‌دهد");
    default:
        return QStringLiteral("خطا در دریافت تصویر از اسکنر (کد ") + QString::number(code) + QStringLiteral(")");
    }
}

namespace {

// Loads the library and its functions into `ufs`; nothing (the error sent) when it cannot.
std::unique_ptr<NativeLibrary> loadUfs(ReplyPort &port, const QString &libraryPath, Ufs &ufs)
{
    std::unique_ptr<NativeLibrary> library;
    try {
        // A throw from opening the file or resolving any required function lands in the catch
        // below, which sends one error message and returns null.
        library = openLibrary(libraryPath, QStringLiteral("UFScanner.dll"));
        ufs.init = library->resolve<native::UFS_InitFn>("UFS_Init");
        ufs.update = library->resolve<native::UFS_UpdateFn>("UFS_Update");
        ufs.uninit = library->resolve<native::UFS_UninitFn>("UFS_Uninit");
        ufs.scannerNumber = library->resolve<native::UFS_GetScannerNumberFn>("UFS_GetScannerNumber");
        ufs.scannerHandle = library->resolve<native::UFS_GetScannerHandleFn>("UFS_GetScannerHandle");
        ufs.setParameter = library->resolve<native::UFS_SetParameterFn>("UFS_SetParameter");
        ufs.capture = library->resolve<native::UFS_CaptureSingleImageFn>("UFS_CaptureSingleImage");
        ufs.bufferInfo = library->resolve<native::UFS_GetCaptureImageBufferInfoFn>("UFS_GetCaptureImageBufferInfo");
        ufs.buffer = library->resolve<native::UFS_GetCaptureImageBufferFn>("UFS_GetCaptureImageBuffer");
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("بارگذاری UFScanner.dll ناموفق بود: ") + QString::fromStdString(e.what()));
        port.send(errorMessage(QStringLiteral("بارگذاری UFScanner.dll ناموفق بود (فایل باید ۶۴ بیتی باشد)")));
        return nullptr;
    }
    // Looked up after the try with the optional resolver, so its absence never fails the load.
    ufs.quality = library->resolveOptional<native::UFS_GetFPQualityFn>("UFS_GetFPQuality");
    return library;
}

// The handle of the chosen scanner (the first when the index is out of range);
// throws when there is none. `values[0]` takes the scanner count.
void *openScanner(const Ufs &ufs, std::int32_t *values, KernelBuffer &handleSlot, int deviceIndex)
{
    // The count is written into the caller's native block; values[0] is overwritten later with the
    // parameter value.
    int r = ufs.scannerNumber(&values[0]);
    const int count = values[0];
    if (r != 0 || count < 1) {
        consoleLine(QStringLiteral("دستگاه Suprema پیدا نشد (کد ") + QString::number(r) + QStringLiteral("، تعداد ")
                    + QString::number(count) + QStringLiteral(")"));
        throw CaptureFailure(NotConnected);
    }
    auto **handleOut = handleSlot.get<void *>();
    // An index out of range falls back to scanner 0: index 3 with two scanners opens the first.
    r = ufs.scannerHandle(deviceIndex >= 0 && deviceIndex < count ? deviceIndex : 0, handleOut);
    void *handle = *handleOut;
    if (r != 0 || !handle) {
        consoleLine(QStringLiteral("دریافت هندل دستگاه Suprema ناموفق بود (کد ") + QString::number(r)
                    + QStringLiteral(")"));
        throw CaptureFailure(NotConnected);
    }
    return handle;
}

// A capture that gave no image: a new code goes to the console, a fatal one or the
// 25th counted one ends the capture, and the page hears whether a finger is wanted.
void noteMissedCapture(ReplyPort &port, FrameTracker &tracker, int r, int &lastCode)
{
    // A code is logged only when it changes, so a run of identical misses prints one line. The
    // loop sets lastCode back to 0 after each frame and after each buffer failure, so the next
    // miss is logged again.
    if (r != lastCode) {
        consoleLine(QStringLiteral("UFS_CaptureSingleImage کد ") + QString::number(r));
        lastCode = r;
    }
    const StatusClass kind = classify(r);
    if (kind == StatusClass::fatal)
        throw CaptureFailure(supremaErrorText(r));
    // Any miss, counted or not, breaks the tracker's run of good frames.
    tracker.goodRun = 0;
    // Only counted codes add to tracker.failures; no-finger and tolerated codes never do.
    if (kind == StatusClass::counted && ++tracker.failures >= 25)
        throw CaptureFailure(supremaErrorText(r));
    // Waiting is sent once per stretch of no-finger codes. Any other miss clears the flag and
    // sends movable, so the next no-finger stretch announces waiting again.
    if (kind == StatusClass::noFinger) {
        if (!tracker.waitingSent) {
            port.send(typed("waiting"));
            tracker.waitingSent = true;
        }
    } else {
        tracker.waitingSent = false;
        port.send(typed("movable"));
    }
}

} // namespace

// Runs one Suprema capture. It loads the library and initialises it, opens the scanner, then
// captures until stopped() is true or sendFrame returns true. A failure becomes an error message.
// The closed message is left to the caller.
void runSuprema(ReplyPort &port, Kernel &kernel, int deviceIndex, const QString &libraryPath,
                const StoppedCallback &stopped, const SleepCallback &sleep)
{
    Ufs ufs{};
    const std::unique_ptr<NativeLibrary> library = loadUfs(port, libraryPath, ufs);
    if (!library)
        return;

    // When init returns -201, one update call follows and its result decides success.
    int r = ufs.init();
    if (r == -201)
        r = ufs.update();
    if (r != 0) {
        consoleLine(QStringLiteral("راه‌اندازی UFScanner ناموفق بود (کد ") + QString::number(r)
                    + QStringLiteral(")"));
        // Uninit runs even though init failed, before returning.
        ufs.uninit();
        port.send(errorMessage(NotConnected));
        return;
    }

    // Every end from here on passes the clean-up once: UFS_Uninit, then the buffers
    // (declared first, so released after it).
    KernelBuffer block;
    KernelBuffer handleSlot;
    KernelBuffer image;
    try {
        // The 20 bytes hold five int32 slots: [0] is the scanner count and then the parameter
        // value, [1] to [3] are the buffer-info outputs, and [4] is the quality score. The 8-byte
        // slot holds one pointer, the scanner handle.
        block = KernelBuffer(kernel, 20);
        handleSlot = KernelBuffer(kernel, 8);
        auto *values = block.get<std::int32_t>();
        void *handle = openScanner(ufs, values, handleSlot, deviceIndex);
        values[0] = 3000;
        ufs.setParameter(handle, 201, &values[0]);
        FrameTracker tracker(port, 1);
        // Ready goes out only once the scanner is open, so a failure before this point reaches the
        // page as an error without ready.
        port.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("ready")},
                              {QStringLiteral("device"), QStringLiteral("Suprema")}});

        int lastCode = 0;
        std::size_t capacity = 0;
        for (;;) {
            if (stopped())
                break;
            r = ufs.capture(handle);
            if (r != 0) {
                noteMissedCapture(port, tracker, r, lastCode);
                sleep(60);
                continue;
            }
            // Width and height arrive in values[1] and values[2]; values[3] is written but not
            // read here.
            const int r2 = ufs.bufferInfo(handle, &values[1], &values[2], &values[3]);
            const int width = values[1];
            const int height = values[2];
            // 64-bit, and capped, so a wrong size from the library never yields a
            // buffer smaller than the frame it writes.
            const qint64 size = qint64(width) * qint64(height);
            if (r2 != 0 || width < 1 || height < 1 || size > MaxFrameBytes)
                throw CaptureFailure(QStringLiteral("دریافت ابعاد تصویر از اسکنر ناموفق بود (کد ") + QString::number(r2)
                                     + QStringLiteral(")"));
            // The image buffer only grows. A 300x400 frame after a 320x480 one reuses the
            // 153600-byte buffer. The old memory is released before the new allocation, so both
            // are never held at once.
            if (std::size_t(size) > capacity) {
                image.reset();
                image = KernelBuffer(kernel, std::size_t(size));
                capacity = std::size_t(size);
            }
            const int r3 = ufs.buffer(handle, image.get<std::uint8_t>());
            if (r3 != 0) {
                // A failed buffer read counts toward the same 25-failure limit and breaks the good
                // run. It sets lastCode back to 0 so the next capture miss is logged.
                tracker.goodRun = 0;
                if (++tracker.failures >= 25)
                    throw CaptureFailure(supremaErrorText(r3));
                sleep(60);
                lastCode = 0;
                continue;
            }
            // Copies exactly width*height bytes, even when the native buffer is larger from an
            // earlier frame.
            QByteArray pixels(image.get<const char>(), qsizetype(size));
            bool good = isGoodFrame(pixels);
            if (good && ufs.quality) {
                // Preset to -1, so a call that writes no score reads as negative.
                values[4] = -1;
                const int r4 = ufs.quality(handle, image.get<std::uint8_t>(), width, height, &values[4]);
                // A failed or negative score keeps the isGoodFrame verdict. Otherwise the score
                // decides: 40 or more is good, and a score of 39 turns a good frame bad.
                if (r4 != 0 || values[4] < 0) {
                    consoleLine(QStringLiteral("UFS_GetFPQuality کد ") + QString::number(r4));
                } else {
                    consoleLine(QStringLiteral("کیفیت تصویر Suprema: ") + QString::number(values[4]));
                    good = values[4] >= 40;
                }
            }
            // A true result from sendFrame ends the loop.
            if (tracker.sendFrame(std::move(pixels), width, height, good))
                break;
            sleep(60);
            lastCode = 0;
        }
    } catch (const CaptureFailure &failure) {
        consoleLine(QStringLiteral("خطای اسکنر Suprema: ") + failure.text());
        port.send(errorMessage(failure.text()));
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("خطای اسکنر Suprema: ") + QString::fromStdString(e.what()));
        port.send(errorMessage(QString::fromStdString(e.what())));
    }
    // Every end after a successful init passes here once, whether by break or by a caught throw.
    // Uninit runs before the buffers' destructors free their memory.
    ufs.uninit();
}

} // namespace velunor::fingerprint
