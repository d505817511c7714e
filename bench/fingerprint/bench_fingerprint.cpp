// Speed of the fingerprint driver: frames from a worker to `event`, PNG encoding,
// and the Suprema loop through velunor-worker and the simulated library.
#include "core/fingerprint_scanner.h"
#include "platform/system_paths.h"
#include "platform/worker_process.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

using namespace velunor;
using namespace Qt::Literals::StringLiterals;

namespace {

// The latency in BM_FrameDelivery subtracts a stamp read from each frame from this value, so the
// worker must stamp the same monotonic clock.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Only the type is set; every other field keeps its default.
FingerprintDevice supremaDevice()
{
    FingerprintDevice d;
    d.type = FingerprintDeviceType::suprema;
    return d;
}

// Runs a local event loop until the scanner reports closed or timeoutMs passes (60 s by default),
// so a scanner that never closes ends the wait instead of hanging the run.
void runUntilClosed(FingerprintScanner &scanner, int timeoutMs = 60000)
{
    QEventLoop loop;
    QObject::connect(&scanner, &FingerprintScanner::event, &loop, [&loop](const FingerprintEvent &e) {
        if (e.type == FingerprintEventType::closed)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// 500 × 500 frames from a stand-in worker: frames per second at `event`, and the
// time from the worker's write to the event.
void BM_FrameDelivery(benchmark::State &state)
{
    const int frames = 200;
    std::vector<double> latencies;
    double seconds = 0;
    int delivered = 0;
    for (auto _ : state) {
        WorkerProcess::setProgram(QStringLiteral(FAKE_FINGERPRINT_WORKER), {u"stream"_s, QString::number(frames)});
        FingerprintScanner scanner;
        QObject::connect(&scanner, &FingerprintScanner::event, &scanner, [&](const FingerprintEvent &e) {
            if (e.type != FingerprintEventType::frame)
                return;
            qint64 sent = 0;
            // The first 8 bytes of the pixels hold the worker's send time in ns; for example,
            // 2,500,000 ns between the stamp and now gives 2.5 ms.
            std::memcpy(&sent, e.frame->pixels.constData(), sizeof sent);
            latencies.push_back(double(nowNs() - sent) / 1e6);
            ++delivered;
        });
        QElapsedTimer timer;
        timer.start();
        scanner.start(supremaDevice());
        runUntilClosed(scanner);
        // Time is summed over all three iterations, so frames_per_s is the total delivered divided
        // by the total seconds.
        seconds += timer.nsecsElapsed() / 1e9;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["frames_per_s"] = delivered / seconds;
    // The median is the element at size/2 after sorting; for 600 latencies that is index 300. The
    // value is -1 when no frame arrived.
    state.counters["median_latency_ms"] = latencies.empty() ? -1 : latencies[latencies.size() / 2];
    // An empty program clears the override, so later benchmarks start the worker set up in main().
    WorkerProcess::setProgram(QString());
}
BENCHMARK(BM_FrameDelivery)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ToPng(benchmark::State &state)
{
    FingerprintFrame frame;
    frame.width = 500;
    frame.height = 500;
    frame.pixels.resize(500 * 500);
    for (int i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = char((i * 7 + i / 500 * 13) & 0xff);
    for (auto _ : state) {
        // Waits for the future so each iteration covers the whole encoding.
        QFuture<QByteArray> png = FingerprintScanner::toPng(frame);
        png.waitForFinished();
        benchmark::DoNotOptimize(png.result().size());
    }
}
BENCHMARK(BM_ToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

QString writeScenario(QTemporaryDir &dir, const QJsonObject &scenario)
{
    const QString path = dir.filePath(u"scenario.json"_s);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(scenario).toJson());
    return path;
}

// The Suprema loop with a library that answers at once: frames per second, and
// the time from "stop" to the worker's "closed".
void BM_SupremaLoop(benchmark::State &state)
{
    QTemporaryDir dir;
    const QJsonObject badFrame{{u"frame"_s, QJsonObject{{u"width"_s, 300}, {u"height"_s, 400}, {u"fill"_s, 255}}}};
    // The simulated library reads its scenario from this variable. The scenario is one 300 × 400
    // capture filled with 255. The variable is removed at the end of the benchmark.
    qputenv("VELUNOR_NATIVE_SCENARIO",
            QFile::encodeName(
                writeScenario(dir, QJsonObject{{u"suprema"_s, QJsonObject{{u"captures"_s, QJsonArray{badFrame}}}}})));
    double fps = 0;
    std::vector<double> stopMs;
    for (auto _ : state) {
        FingerprintScanner scanner;
        int frames = 0;
        QElapsedTimer sinceFirst;
        qint64 stopAt = 0;
        QObject::connect(&scanner, &FingerprintScanner::event, &scanner, [&](const FingerprintEvent &e) {
            if (e.type == FingerprintEventType::frame) {
                // The clock starts at the first frame, so frames 2 to 41 are 40 intervals; 40
                // frames in 0.5 s gives 80 per second. Each iteration overwrites fps, so only the
                // last one is reported.
                if (frames == 0)
                    sinceFirst.start();
                if (++frames == 41) {
                    fps = 40 / (sinceFirst.nsecsElapsed() / 1e9);
                    // A non-zero stopAt marks the stop; a closed event without it is not counted.
                    stopAt = nowNs();
                    scanner.stop();
                }
            } else if (e.type == FingerprintEventType::closed && stopAt) {
                stopMs.push_back(double(nowNs() - stopAt) / 1e6);
            }
        });
        scanner.start(supremaDevice());
        runUntilClosed(scanner);
    }
    std::sort(stopMs.begin(), stopMs.end());
    state.counters["frames_per_s"] = fps;
    state.counters["stop_to_closed_ms"] = stopMs.empty() ? -1 : stopMs[stopMs.size() / 2];
    qunsetenv("VELUNOR_NATIVE_SCENARIO");
}
BENCHMARK(BM_SupremaLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Points the program directory at the build's before any benchmark starts a worker.
    SystemPaths::setProgramDir(QStringLiteral(VELUNOR_PROGRAM_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
