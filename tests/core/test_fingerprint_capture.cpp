// Captures from start to closed through FingerprintScanner, velunor-worker and the
// simulated vendor libraries.
#include "fingerprint_events.h"
#include "native_scenario.h"

#include "core/fingerprint_scanner.h"
#include "platform/system_paths.h"
#include "platform/worker_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace velunor;
using namespace velunor::test;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

// The build directory that holds the worker program and the fingerprint libraries.
const QString ProgramDir = QStringLiteral(VELUNOR_PROGRAM_DIR);

// One scripted capture step: a frame of the given size filled with one byte value, reported with
// the given quality.
QJsonObject frameStep(int width, int height, int fill, int quality)
{
    return QJsonObject{{u"frame"_s, QJsonObject{{u"width"_s, width}, {u"height"_s, height}, {u"fill"_s, fill}}},
                       {u"quality"_s, quality}};
}

// A device with only its type set; every other field keeps its default.
FingerprintDevice device(FingerprintDeviceType type)
{
    FingerprintDevice d;
    d.type = type;
    return d;
}

} // namespace

class TestFingerprintCapture : public QObject {
    Q_OBJECT
private slots:
    // Restores the program directory and clears the worker override, which
    // missingLibraryIsTheLoadError changes.
    void init()
    {
        SystemPaths::setProgramDir(ProgramDir);
        WorkerProcess::setProgram(QString());
    }

    void supremaCaptureFromStartToClosed()
    {
        // Three steps with status -11 give a single waiting event. The three frame steps give two
        // bad frames followed by the capture, as the expected list below shows.
        NativeScenario native(QJsonObject{
            {u"suprema"_s,
             QJsonObject{{u"init"_s, -201},
                         {u"captures"_s,
                          QJsonArray{QJsonObject{{u"status"_s, -11}, {u"times"_s, 3}}, frameStep(32, 24, 255, 80),
                                     frameStep(32, 24, 0, 20), frameStep(32, 24, 0, 70)}}}}});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(device(FingerprintDeviceType::suprema));
        QTRY_COMPARE_WITH_TIMEOUT(events.count(u"closed"_s), 1, 15000);
        QCOMPARE(events.list,
                 (QStringList{u"ready:Suprema"_s, u"waiting"_s, u"frame:32x24:bad"_s, u"frame:32x24:bad"_s,
                              u"captured:32x24:good"_s, u"closed"_s}));
        // The captured frame is the last step's: 32 × 24 = 768 bytes of fill 0.
        QCOMPARE(events.all[4].frame->pixels, QByteArray(32 * 24, char(0)));
        QCOMPARE(native.calls().count(u"UFS_Uninit"_s), 1);
    }

    void futronicCaptureSignalsWithTheDiodes()
    {
        NativeScenario native(QJsonObject{
            {u"futronic"_s,
             QJsonObject{{u"width"_s, 16},
                         {u"height"_s, 8},
                         {u"passes"_s, QJsonArray{QJsonObject{{u"frame"_s, QJsonObject{{u"fill"_s, 255}}}}}}}}});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(device(FingerprintDeviceType::futronic));
        QTRY_COMPARE_WITH_TIMEOUT(events.count(u"closed"_s), 1, 15000);
        QCOMPARE(events.list,
                 (QStringList{u"ready:Futronic"_s, u"frame:16x8:good"_s, u"frame:16x8:good"_s, u"captured:16x8:good"_s,
                              u"closed"_s}));
        // Collects the diode calls in order, each with the time native.callTimes records for it.
        QStringList diodes;
        QList<qint64> times;
        const QStringList calls = native.calls();
        const QList<qint64> callTimes = native.callTimes();
        for (int i = 0; i < calls.size(); ++i) {
            if (calls[i].startsWith(u"ftrScanSetDiodesStatus"_s)) {
                diodes << calls[i];
                times << callTimes[i];
            }
        }
        QCOMPARE(diodes, (QStringList{u"ftrScanSetDiodesStatus 255 0"_s, u"ftrScanSetDiodesStatus 0 0"_s}));
        // At least 400 (in native.callTimes' units) separate turning the diode on and turning it
        // back off.
        QVERIFY2(times[1] - times[0] >= 400, qPrintable(QString::number(times[1] - times[0])));
    }

    void stopDuringAHangClosesWithinTheGrace()
    {
        NativeScenario native(QJsonObject{
            {u"suprema"_s, QJsonObject{{u"captures"_s, QJsonArray{QJsonObject{{u"status"_s, -11}}, u"hang"_s}}}}});
        FingerprintScanner scanner;
        // The capture hangs, so stop() must still finish and closed must still arrive under these
        // limits.
        scanner.setTimeLimits(20s, 500ms);
        Events events(scanner);
        scanner.start(device(FingerprintDeviceType::suprema));
        QTRY_COMPARE_WITH_TIMEOUT(events.count(u"waiting"_s), 1, 15000);
        QFuture<void> stopped = scanner.stop();
        QTRY_VERIFY(stopped.isFinished());
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        // Neither the hang nor the stop adds an error event.
        QCOMPARE(events.list, (QStringList{u"ready:Suprema"_s, u"waiting"_s, u"closed"_s}));
    }

    void stopEndsALiveCapture()
    {
        NativeScenario native(
            QJsonObject{{u"suprema"_s, QJsonObject{{u"captures"_s, QJsonArray{QJsonObject{{u"status"_s, -11}}}}}}});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(device(FingerprintDeviceType::suprema));
        QTRY_COMPARE_WITH_TIMEOUT(events.count(u"waiting"_s), 1, 15000);
        scanner.stop();
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        QCOMPARE(events.list, (QStringList{u"ready:Suprema"_s, u"waiting"_s, u"closed"_s}));
        QCOMPARE(native.calls().count(u"UFS_Uninit"_s), 1);
    }

    void workerStopsWhenItsInputEnds()
    {
        NativeScenario native(
            QJsonObject{{u"suprema"_s, QJsonObject{{u"captures"_s, QJsonArray{QJsonObject{{u"status"_s, -11}}}}}}});
        WorkerProcess worker;
        QStringList lines;
        bool exited = false;
        connect(&worker, &WorkerProcess::lineReceived, this,
                [&](const QByteArray &line) { lines << QString::fromUtf8(line); });
        connect(&worker, &WorkerProcess::exited, this, [&] { exited = true; });
        // The start message is a compact JSON array followed by a newline, the one line the worker
        // reads before it begins.
        const QJsonArray start{u"stdout"_s, 3, 1, 0, ProgramDir + u"/fingerprint/UFScanner.dll"_s};
        worker.start({u"fingerprint-capture"_s}, QJsonDocument(start).toJson(QJsonDocument::Compact) + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(lines.contains(u"{\"type\":\"waiting\"}"_s), 15000);
        // As when the program that started it dies: the capture ends and closes.
        worker.closeInput();
        QTRY_VERIFY_WITH_TIMEOUT(exited, 5000);
        QCOMPARE(lines.last(), u"{\"type\":\"closed\"}"_s);
        QCOMPARE(native.calls().count(u"UFS_Uninit"_s), 1);
    }

    void crashIsAnInternalErrorThenClosed()
    {
        NativeScenario native(QJsonObject{{u"suprema"_s, QJsonObject{{u"captures"_s, QJsonArray{u"crash"_s}}}}});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(device(FingerprintDeviceType::suprema));
        QTRY_COMPARE_WITH_TIMEOUT(events.count(u"closed"_s), 1, 15000);
        // A crash is reported as the internal-error text with nothing after its colon, followed by
        // closed.
        QCOMPARE(events.list, (QStringList{u"ready:Suprema"_s, u"error:خطای داخلی اسکنر: "_s, u"closed"_s}));
    }

    void missingLibraryIsTheLoadError()
    {
        // An empty program directory holds no vendor library, and the worker program is named
        // explicitly because the directory no longer contains it.
        QTemporaryDir empty;
        SystemPaths::setProgramDir(empty.path());
        WorkerProcess::setProgram(ProgramDir + u"/velunor-worker"_s);
        FingerprintScanner::forgetLibraries();
        NativeScenario native;
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(device(FingerprintDeviceType::futronic));
        QTRY_COMPARE_WITH_TIMEOUT(events.count(u"closed"_s), 1, 15000);
        // The load error names the missing file and is followed only by closed, with no ready
        // event.
        QCOMPARE(events.list,
                 (QStringList{u"error:بارگذاری ftrScanAPI.dll ناموفق بود (فایل باید ۶۴ بیتی باشد)"_s, u"closed"_s}));
    }
};

QTEST_MAIN(TestFingerprintCapture)
#include "test_fingerprint_capture.moc"
