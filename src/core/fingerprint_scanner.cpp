/*
 * Runs fingerprint work in a separate worker process and turns its output into queued events on
 * the main thread. listDevices runs the worker once and parses a JSON device list. prepareLibrary
 * looks for a vendor library under the program folder, caches paths it finds and shares checks in
 * flight. A capture goes start, then launch, then readOutput, which splits stdout into
 * newline-ended JSON headers, some followed by a raw pixel block of announced size, and passes
 * them to handleMessage. Every end of a capture runs through finish, which completes the future
 * that stop and dispose return.
 */
#include "core/fingerprint_scanner.h"

#include "core/fingerprint_worker.h"
#include "platform/system_paths.h"
#include "platform/worker_process.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>

namespace velunor {

namespace {

// Process-wide, touched on the main thread only.
QHash<QString, QString> g_libraryPaths;
// Checks in flight, keyed by file name, so concurrent callers share one future; the entry is
// removed when its check ends.
QHash<QString, QFuture<QString>> g_preparing;
// Counts checks actually started, not cache hits or shared checks.
int g_libraryChecks = 0;

// A header line of the worker is small; anything longer is not ours.
constexpr qsizetype MaxHeaderLine = 64 * 1024;
// Beyond this size the worker is killed; its exit then parses whatever arrived, and a parse
// failure gives an empty list.
constexpr qsizetype MaxDeviceListOutput = 1024 * 1024;

const QString ConvertFailed = QStringLiteral("تبدیل تصویر اثر انگشت ناموفق بود");

void console(const QString &line) { qInfo().noquote() << line; }

// Throws on output that is not a JSON object, or on one with an "error" key. Entries with a
// missing or unknown type are skipped, and "problem" is kept only when it is a string.
QList<FingerprintDevice> parseDevices(const QByteArray &output)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FingerprintException(QStringLiteral("پاسخ نامعتبر از velunor-worker"));
    const QJsonObject root = document.object();
    if (root.contains(QStringLiteral("error")))
        throw FingerprintException(root.value(QStringLiteral("error")).toString());
    QList<FingerprintDevice> devices;
    for (const QJsonValue &value : root.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject entry = value.toObject();
        const int type = entry.value(QStringLiteral("type")).toInt(-1);
        if (type != int(FingerprintDeviceType::futronic) && type != int(FingerprintDeviceType::suprema))
            continue;
        FingerprintDevice device;
        device.type = FingerprintDeviceType(type);
        device.instanceId = entry.value(QStringLiteral("instanceId")).toString();
        device.name = entry.value(QStringLiteral("name")).toString();
        device.index = entry.value(QStringLiteral("index")).toInt();
        if (entry.value(QStringLiteral("problem")).isString())
            device.problem = entry.value(QStringLiteral("problem")).toString();
        devices.append(device);
    }
    return devices;
}

// A 3×2 frame needs exactly 6 bytes; zero sizes or any mismatch fail with ConvertFailed. The
// product is taken in 64 bits, so large sizes cannot wrap.
void checkFrame(const FingerprintFrame &frame)
{
    if (frame.width < 1 || frame.height < 1 || qint64(frame.width) * frame.height != frame.pixels.size())
        throw FingerprintException(ConvertFailed);
}

// The grey QImage only wraps the frame's bytes; convertToFormat returns an image with its own
// data, so the result outlives `frame`.
QImage frameImage(const FingerprintFrame &frame)
{
    checkFrame(frame);
    const QImage grey(reinterpret_cast<const uchar *>(frame.pixels.constData()), frame.width, frame.height, frame.width,
                      QImage::Format_Grayscale8);
    return grey.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

FingerprintScanner::FingerprintScanner(QObject *parent)
    : FingerprintScannerInterface(parent)
{
    qRegisterMetaType<FingerprintEvent>();
}

FingerprintScanner::~FingerprintScanner()
{
    // A worker still running is killed by its own destructor (it is our child).
    if (m_finished && !m_finished->future().isFinished())
        m_finished->finish();
}

// Each call spawns its own worker with its input closed, gathers all raw output and parses it when
// the worker exits. A start failure, a parse failure or a reported error is logged and resolves
// the future with an empty list, not a failure. The worker is deleted later through answer.
QFuture<QList<FingerprintDevice>> FingerprintScanner::listDevices()
{
    auto promise = std::make_shared<QPromise<QList<FingerprintDevice>>>();
    promise->start();
    auto output = std::make_shared<QByteArray>();
    auto *worker = new WorkerProcess;
    worker->setRawOutput(true);
    const auto answer = [promise, worker](const QList<FingerprintDevice> &devices) {
        promise->addResult(devices);
        promise->finish();
        worker->deleteLater();
    };
    const auto failed = [answer](const QString &failure) {
        console(QStringLiteral("خطا در شناسایی دستگاه‌های اثر انگشت: ") + failure);
        answer({});
    };
    QObject::connect(worker, &WorkerProcess::readyRead, worker, [worker, output] {
        *output += worker->readAll();
        if (output->size() > MaxDeviceListOutput)
            worker->kill();
    });
    QObject::connect(worker, &WorkerProcess::failedToStart, worker, failed);
    QObject::connect(worker, &WorkerProcess::exited, worker, [worker, output, answer, failed] {
        *output += worker->readAll();
        try {
            answer(parseDevices(*output));
        } catch (const FingerprintException &e) {
            failed(e.message());
        }
    });
    worker->start({QStringLiteral("fingerprint-devices")});
    worker->closeInput(); // it reads nothing
    return promise->future();
}

// Suprema gets UFScanner.dll; every other type gets ftrScanAPI.dll.
QFuture<QString> FingerprintScanner::prepareFor(FingerprintDeviceType type)
{
    return prepareLibrary(type == FingerprintDeviceType::suprema ? QStringLiteral("UFScanner.dll")
                                                                 : QStringLiteral("ftrScanAPI.dll"));
}

// A cached path returns a ready future, and a check in flight returns its shared future. Otherwise
// the file test runs on the thread pool. A missing file resolves to an empty string and is not
// cached, so the next call checks again.
QFuture<QString> FingerprintScanner::prepareLibrary(const QString &fileName)
{
    const auto known = g_libraryPaths.constFind(fileName);
    if (known != g_libraryPaths.constEnd())
        return QtFuture::makeReadyFuture(known.value());
    const auto pending = g_preparing.constFind(fileName);
    if (pending != g_preparing.constEnd())
        return pending.value();
    ++g_libraryChecks;
    const QString path = QDir(SystemPaths::programDir()).filePath(QStringLiteral("fingerprint/") + fileName);
    // Registered before the check starts: a check that ends at once still finds
    // its entry to remove.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    const QFuture<QString> shared = promise->future();
    g_preparing.insert(fileName, shared);
    QtConcurrent::run([path] {
        const QFileInfo info(path);
        return info.isFile() ? info.absoluteFilePath() : QString();
    }).then(QCoreApplication::instance(), [fileName, promise](const QString &found) {
        g_preparing.remove(fileName);
        if (found.isEmpty())
            console(QStringLiteral("خطا در آماده‌سازی ") + fileName
                    + QStringLiteral(": فایل در پوشه fingerprint برنامه نیست"));
        else
            g_libraryPaths.insert(fileName, found);
        promise->addResult(found);
        promise->finish();
    });
    return shared;
}

int FingerprintScanner::libraryCheckCount() { return g_libraryChecks; }

// Only found paths are cleared; a check still in flight finishes and caches its result.
void FingerprintScanner::forgetLibraries() { g_libraryPaths.clear(); }

// The frame is captured by value, so the pool thread works on its own copy.
QFuture<QImage> FingerprintScanner::toImage(const FingerprintFrame &frame)
{
    return QtConcurrent::run([frame] { return frameImage(frame); });
}

QFuture<QByteArray> FingerprintScanner::toPng(const FingerprintFrame &frame)
{
    return QtConcurrent::run([frame] {
        QByteArray png;
        {
            checkFrame(frame);
            // Stored as 8-bit grey: it decodes to the same (g, g, g, 255) pixels as the
            // RGBA image, at a quarter of the data to compress.
            const QImage image(reinterpret_cast<const uchar *>(frame.pixels.constData()), frame.width, frame.height,
                               frame.width, QImage::Format_Grayscale8);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            if (!writer.write(image))
                throw FingerprintException(ConvertFailed + QStringLiteral(": ") + writer.errorString());
        }
        // The inner block destroys the writer and buffer before `png` is inspected; empty output
        // after a reported success still counts as a failure.
        if (png.isEmpty())
            throw FingerprintException(ConvertFailed);
        return png;
    });
}

// The watchdog applies from the next launch, the grace from the next stop.
void FingerprintScanner::setTimeLimits(std::chrono::milliseconds watchdog, std::chrono::milliseconds grace)
{
    m_watchdogTime = watchdog;
    m_graceTime = grace;
}

// Ignored while running or after dispose. Resets the per-capture flags and the finish promise,
// then asks for the library; launch happens in a later event-loop pass.
void FingerprintScanner::start(const FingerprintDevice &device)
{
    if (m_running || m_disposed)
        return;
    m_running = true;
    m_stopRequested = false;
    m_answered = false;
    m_finished = std::make_shared<QPromise<void>>();
    m_finished->start();
    // A start resumed after the library check goes on only while it is the newest,
    // so stop-then-start during a check never spawns two workers.
    const int capture = ++m_capture;
    QPointer<FingerprintScanner> self(this);
    // For example, start (capture 1), stop, then start (capture 2) during one check: both
    // continuations share the in-flight future, but only capture 2's passes the test. An empty
    // path still launches, sending null as the library.
    prepareFor(device.type).then(QCoreApplication::instance(), [self, capture, device](const QString &path) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, capture, device, path] {
                if (self && self->m_running && capture == self->m_capture && !self->m_worker)
                    self->launch(device, path);
            },
            Qt::QueuedConnection);
    });
}

void FingerprintScanner::launch(const FingerprintDevice &device, const QString &libraryPath)
{
    // The parse state is per worker, so nothing from an earlier worker's stream is read into this
    // one.
    m_commandsReady = false;
    m_closedSeen = false;
    m_failureSeen = false;
    m_buffer.clear();
    m_pendingBytes = -1;
    m_skipBytes = 0;
    m_worker = new WorkerProcess(this);
    m_worker->setRawOutput(true);
    // Fires once, after m_watchdogTime. If neither "ready" nor "error" has arrived by then, it
    // reports, kills the worker and finishes; otherwise it does nothing.
    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, [this] {
        if (!m_running || m_answered)
            return;
        console(QStringLiteral("اسکنر در زمان مقرر پاسخ نداد"));
        emitEvent(FingerprintEventType::error,
                  QStringLiteral(
                      "اسکنر پاسخ نمی‌دهد. دستگاه را جدا و دوباره وصل کنید"));
        terminateWorker();
        finish();
    });
    m_watchdog->start(m_watchdogTime);

    // Written to the worker's input at start as one compact JSON line, with null standing in for a
    // missing library path.
    const QJsonArray startMessage{QStringLiteral("stdout"), 3, int(device.type), device.index,
                                  libraryPath.isEmpty() ? QJsonValue() : QJsonValue(libraryPath)};
    WorkerProcess *worker = m_worker;
    connect(worker, &WorkerProcess::failedToStart, this, [this](const QString &failure) {
        const QString text = QStringLiteral("خطا در راه‌اندازی اسکنر: ") + failure;
        console(text);
        emitEvent(FingerprintEventType::error, text);
        finish();
    });
    connect(worker, &WorkerProcess::readyRead, this, &FingerprintScanner::readOutput);
    connect(worker, &WorkerProcess::exited, this, &FingerprintScanner::workerEnded);
    worker->start({QStringLiteral("fingerprint-capture")},
                  QJsonDocument(startMessage).toJson(QJsonDocument::Compact) + '\n');
}

// Works in three states: discarding an oversized block (m_skipBytes > 0), awaiting a pixel block
// (m_pendingBytes ≥ 0), or reading a header line. The loop rechecks m_worker because a handled
// "closed" runs finish, which clears both the worker and the buffer. For example, a {"bytes":6,…}
// header followed by 4 bytes waits, and the next 2 bytes complete the frame.
void FingerprintScanner::readOutput()
{
    if (!m_worker)
        return;
    m_buffer += m_worker->readAll();
    while (m_worker && !m_buffer.isEmpty()) {
        if (m_skipBytes > 0) {
            const qsizetype n = qsizetype(std::min<qint64>(m_skipBytes, m_buffer.size()));
            m_buffer.remove(0, n);
            m_skipBytes -= n;
            continue;
        }
        if (m_pendingBytes >= 0) {
            if (m_buffer.size() < m_pendingBytes)
                return;
            const QByteArray pixels = m_buffer.left(qsizetype(m_pendingBytes));
            m_buffer.remove(0, qsizetype(m_pendingBytes));
            m_pendingBytes = -1;
            handleMessage(m_pendingHeader, pixels);
            continue;
        }
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) {
            if (m_buffer.size() > MaxHeaderLine)
                m_buffer.clear(); // not a message of ours
            return;
        }
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        handleHeader(line);
    }
}

// Headers are told apart by key: "port" means the worker takes commands, and a stop requested
// earlier is sent now; "failure" is an escaped error; "bytes" announces a pixel block; anything
// else is a message without pixels. A line that is not a JSON object gives an empty object, whose
// empty type handleMessage ignores.
void FingerprintScanner::handleHeader(const QByteArray &line)
{
    const QJsonObject message = QJsonDocument::fromJson(line).object();
    if (message.contains(QStringLiteral("port"))) {
        m_commandsReady = true;
        if (m_stopRequested)
            sendStop();
        return;
    }
    if (message.contains(QStringLiteral("failure"))) {
        const QJsonArray list = message.value(QStringLiteral("failure")).toArray();
        m_failureSeen = true;
        escapedFailure(list.isEmpty() ? QString() : list.first().toString(),
                       QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        return;
    }
    if (message.contains(QStringLiteral("bytes"))) {
        const qint64 bytes = message.value(QStringLiteral("bytes")).toInteger(-1);
        if (bytes < 0 || bytes > fingerprint::MaxFrameBytes) {
            console(QStringLiteral(
                "فریم اسکنر بزرگ‌تر از حد مجاز بود و کنار گذاشته شد"));
            // An oversized block is consumed byte for byte so the next header still lines up; a
            // negative size skips nothing.
            m_skipBytes = std::max<qint64>(bytes, 0);
            return;
        }
        m_pendingHeader = message;
        m_pendingBytes = bytes;
        return;
    }
    handleMessage(message, {});
}

// Only "ready" and "error" mark the capture answered for the watchdog. "closed" ends the capture
// through finish; unknown types are ignored.
void FingerprintScanner::handleMessage(const QJsonObject &message, const QByteArray &pixels)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("ready")) {
        m_answered = true;
        emitEvent(FingerprintEventType::ready, message.value(QStringLiteral("device")).toString());
    } else if (type == QStringLiteral("waiting")) {
        emitEvent(FingerprintEventType::waiting);
    } else if (type == QStringLiteral("movable")) {
        emitEvent(FingerprintEventType::movable);
    } else if (type == QStringLiteral("frame") || type == QStringLiteral("captured")) {
        FingerprintFrame frame;
        frame.width = message.value(QStringLiteral("width")).toInt();
        frame.height = message.value(QStringLiteral("height")).toInt();
        // `good` is true only for a JSON boolean true.
        frame.good = message.value(QStringLiteral("good")).isBool() && message.value(QStringLiteral("good")).toBool();
        frame.pixels = pixels;
        // The same size rule as checkFrame, so frames reaching listeners always convert; a
        // mismatched frame is dropped without ending the capture.
        if (frame.width < 1 || frame.height < 1 || qint64(frame.width) * frame.height != pixels.size()) {
            console(QStringLiteral("فریم اسکنر با ابعاد نادرست کنار گذاشته شد"));
            return;
        }
        FingerprintEvent event;
        event.type = type == QStringLiteral("captured") ? FingerprintEventType::captured : FingerprintEventType::frame;
        event.frame = std::move(frame);
        emitEvent(std::move(event));
    } else if (type == QStringLiteral("error")) {
        m_answered = true;
        emitEvent(FingerprintEventType::error, message.value(QStringLiteral("message")).toString());
    } else if (type == QStringLiteral("closed")) {
        m_closedSeen = true;
        finish();
    }
}

// Reads the last output first, so a "closed" written just before exit still finishes normally. If
// finish already ran, m_worker is null and nothing more happens. An exit with neither "closed" nor
// "failure" reports an internal error with "[]" as its list.
void FingerprintScanner::workerEnded()
{
    readOutput();
    if (!m_worker || !m_running)
        return;
    if (!m_closedSeen && !m_failureSeen)
        escapedFailure(QString(), QStringLiteral("[]"));
    finish();
}

void FingerprintScanner::escapedFailure(const QString &text, const QString &listText)
{
    console(QStringLiteral("خطای داخلی اسکنر: ") + listText);
    m_answered = true;
    emitEvent(FingerprintEventType::error, QStringLiteral("خطای داخلی اسکنر: ") + text);
}

// Callers send this only once "port" has arrived, so the worker is ready for commands when it is
// written.
void FingerprintScanner::sendStop()
{
    if (m_worker)
        m_worker->write(QByteArrayLiteral("stop\n"));
}

void FingerprintScanner::terminateWorker()
{
    if (m_worker)
        m_worker->kill();
}

// Not running gives a ready future, and no worker yet (library check pending) finishes at once.
// Otherwise "stop" goes out now, or when "port" arrives, and after m_graceTime a timer kills and
// finishes if this capture is still running. The capture number keeps an old timer from ending a
// newer capture.
QFuture<void> FingerprintScanner::stop()
{
    if (!m_running)
        return QtFuture::makeReadyFuture();
    m_stopRequested = true;
    if (!m_worker) {
        finish();
        return QtFuture::makeReadyFuture();
    }
    if (m_commandsReady)
        sendStop();
    const QFuture<void> finished = m_finished->future();
    const int capture = m_capture;
    QTimer::singleShot(m_graceTime, this, [this, capture] {
        if (m_running && capture == m_capture) {
            terminateWorker();
            finish();
        }
    });
    return finished;
}

// Runs once and makes start refuse from then on. The event stream closes only after the stop
// completes, so the "closed" event that finish queued is still delivered.
QFuture<void> FingerprintScanner::dispose()
{
    if (m_disposed)
        return QtFuture::makeReadyFuture();
    m_disposed = true;
    QFuture<void> stopped = stop();
    if (stopped.isFinished()) {
        m_streamOpen = false;
        return QtFuture::makeReadyFuture();
    }
    QPointer<FingerprintScanner> self(this);
    return stopped.then(this, [self] {
        if (self)
            self->m_streamOpen = false;
    });
}

// Runs once per start, guarded by m_running. It deletes the watchdog and detaches the worker,
// deleting it now if it has ended or else when it exits. It then clears the parse state, queues
// "closed" and completes the finish promise.
void FingerprintScanner::finish()
{
    if (!m_running)
        return;
    m_running = false;
    if (m_watchdog) {
        m_watchdog->stop();
        m_watchdog->deleteLater();
        m_watchdog = nullptr;
    }
    m_commandsReady = false;
    if (WorkerProcess *worker = m_worker) {
        m_worker = nullptr;
        // Messages the old worker still sends are lost; it is reaped when it ends.
        worker->disconnect(this);
        if (worker->isRunning())
            connect(worker, &WorkerProcess::exited, worker, &QObject::deleteLater);
        else
            worker->deleteLater();
    }
    m_buffer.clear();
    m_pendingBytes = -1;
    m_skipBytes = 0;
    // `closed` is queued before whoever waits on the end (dispose) goes on.
    emitEvent(FingerprintEventType::closed);
    if (m_finished && !m_finished->future().isFinished())
        m_finished->finish();
}

// The stream check happens when an event is queued, so events queued before the stream closed are
// still delivered.
void FingerprintScanner::emitEvent(FingerprintEvent event)
{
    if (!m_streamOpen)
        return;
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)] { emit this->event(event); }, Qt::QueuedConnection);
}

// Only ready and error carry the message; other types drop it.
void FingerprintScanner::emitEvent(FingerprintEventType type, const QString &message)
{
    FingerprintEvent event;
    event.type = type;
    if (type == FingerprintEventType::ready || type == FingerprintEventType::error)
        event.message = message;
    emitEvent(std::move(event));
}

} // namespace velunor
