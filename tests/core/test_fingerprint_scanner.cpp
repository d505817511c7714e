/*
 * Tests FingerprintScanner against a worker program run in a named mode. The tests check the
 * ordered event stream a scan produces, and how start, stop and dispose behave at each stage:
 * before the worker is spawned, before its command port arrives, during a capture and after
 * dispose. They also cover the watchdog and grace time limits, error reports for a crash, a
 * failure line, bad frames and a failed spawn, and the library lookup shared by prepareFor. init
 * resets the program directory, the remembered libraries and the worker program, so no test
 * inherits another's state. Events records each signal as a short string for comparison.
 */
#include "fingerprint_events.h"
#include "native_scenario.h"

#include "core/fingerprint_scanner.h"
#include "platform/system_paths.h"
#include "platform/worker_process.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velunor;
using namespace velunor::test;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

// Both paths come from compile definitions; ProgramDir is the directory under which library lookup
// searches fingerprint/.
const QString ProgramDir = QStringLiteral(VELUNOR_PROGRAM_DIR);
const QString StubWorker = QStringLiteral(FAKE_FINGERPRINT_WORKER);

// Builds a Suprema device; index is carried into the start message, where index 2 shows up as
// element 3 in startMessageCarriesTheDeviceAndLibrary.
FingerprintDevice suprema(int index = 0)
{
    FingerprintDevice device;
    device.type = FingerprintDeviceType::suprema;
    device.index = index;
    return device;
}

} // namespace

class TestFingerprintScanner : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. Forgetting libraries matters because prepareFor remembers found
    // paths, and a remembered path would skew the check counts and hide a missing library.
    void init()
    {
        SystemPaths::setProgramDir(ProgramDir);
        FingerprintScanner::forgetLibraries();
        WorkerProcess::setProgram(QString());
    }
    // Clears the program after the last test so nothing else in the process spawns the test
    // worker.
    void cleanupTestCase() { WorkerProcess::setProgram(QString()); }

    // Expected order: ready, waiting, a frame marked bad, movable, then a captured good frame,
    // with closed last. Each frame is 4x2, so its pixels must be 8 bytes.
    void normalCaptureStreamsEventsInOrder()
    {
        WorkerProcess::setProgram(StubWorker, {u"normal"_s});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(suprema());
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        QCOMPARE(events.list,
                 (QStringList{u"ready:Suprema"_s, u"waiting"_s, u"frame:4x2:bad"_s, u"movable"_s,
                              u"captured:4x2:good"_s, u"closed"_s}));
        // Index 2 is the bad frame and index 4 the captured one; distinct byte values show each
        // payload reaches its own event.
        QCOMPARE(events.all[2].frame->pixels, QByteArray(8, char(200)));
        QCOMPARE(events.all[4].frame->pixels, QByteArray(8, char(10)));
        QVERIFY(!scanner.isRunning());
    }

    // The spawn-echo mode returns the start message as the first event, so its JSON array can be
    // inspected element by element.
    void startMessageCarriesTheDeviceAndLibrary()
    {
        WorkerProcess::setProgram(StubWorker, {u"spawn-echo"_s});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(suprema(2));
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        // The expected path is built relative to ProgramDir and compared in absolute form, since
        // the message carries an absolute path.
        const QString library = QDir(ProgramDir).filePath(u"fingerprint/UFScanner.dll"_s);
        const QJsonArray start = QJsonDocument::fromJson(events.all[0].message->toUtf8()).array();
        QCOMPARE(start.size(), 5);
        QCOMPARE(start[1].toInt(), 3);
        QCOMPARE(start[2].toInt(), 1);
        // Element 3 is the index given to suprema(2).
        QCOMPARE(start[3].toInt(), 2);
        QCOMPARE(start[4].toString(), QFileInfo(library).absoluteFilePath());
    }

    // With a 300 ms watchdog and a worker that never answers, the scanner must emit the
    // unresponsive-scanner error and then closed, with no ready event before them.
    void silentWorkerMeetsTheWatchdog()
    {
        WorkerProcess::setProgram(StubWorker, {u"silent"_s});
        FingerprintScanner scanner;
        scanner.setTimeLimits(300ms, 5s);
        Events events(scanner);
        scanner.start(suprema());
        QTRY_COMPARE_WITH_TIMEOUT(events.count(u"closed"_s), 1, 10000);
        QCOMPARE(
            events.list,
            (QStringList{
                u"error:اسکنر پاسخ نمی‌دهد. دستگاه را جدا و دوباره وصل کنید"_s,
                u"closed"_s}));
    }

    // The worker in hang mode ignores stop. After the 400 ms grace the scanner abandons it,
    // finishes the stop future and emits closed, with no error.
    void hangingWorkerIsAbandonedAfterTheGrace()
    {
        WorkerProcess::setProgram(StubWorker, {u"hang"_s});
        FingerprintScanner scanner;
        scanner.setTimeLimits(1500ms, 400ms);
        Events events(scanner);
        scanner.start(suprema());
        QTRY_COMPARE(events.count(u"ready"_s), 1);
        QFuture<void> stopped = scanner.stop();
        QTRY_VERIFY(stopped.isFinished());
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        QTest::qWait(1700); // past the watchdog: it must not fire for an answered worker
        QCOMPARE(events.list, (QStringList{u"ready:Suprema"_s, u"closed"_s}));
    }

    // Stopping right after start, while the library is still being prepared, returns an already
    // finished future, and no worker is ever spawned, even after preparation completes.
    void stopDuringPreparationClosesAtOnce()
    {
        WorkerProcess::setProgram(StubWorker, {u"normal"_s});
        const int spawned = WorkerProcess::startedCount();
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(suprema());
        QFuture<void> stopped = scanner.stop();
        QVERIFY(stopped.isFinished());
        QVERIFY(!scanner.isRunning());
        // closed is delivered through the event loop, hence QTRY rather than QCOMPARE.
        QTRY_COMPARE(events.list, QStringList{u"closed"_s});
        // Waits long enough that a late spawn after preparation would show up in startedCount.
        QTest::qWait(200);
        QCOMPARE(WorkerProcess::startedCount(), spawned);
        QCOMPARE(events.list, QStringList{u"closed"_s});
    }

    // Stop then start inside preparation must spawn one worker only. The first start closes
    // without spawning and the second runs fully, so closed is counted twice but ready once.
    void stopAndStartDuringPreparationSpawnOnce()
    {
        WorkerProcess::setProgram(StubWorker, {u"normal"_s});
        const int spawned = WorkerProcess::startedCount();
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(suprema());
        scanner.stop();
        scanner.start(suprema());
        QTRY_COMPARE(events.count(u"closed"_s), 2);
        QTest::qWait(200);
        QCOMPARE(WorkerProcess::startedCount(), spawned + 1);
        QCOMPARE(events.count(u"ready"_s), 1);
        QCOMPARE(events.count(u"closed"_s), 2);
    }

    // In slowport mode the worker delays its command port. A stop issued before the port exists
    // must be held and sent once the port arrives.
    void stopBeforeTheCommandPortIsSentWhenItComes()
    {
        WorkerProcess::setProgram(StubWorker, {u"slowport"_s});
        FingerprintScanner scanner;
        Events events(scanner);
        const int spawned = WorkerProcess::startedCount();
        scanner.start(suprema());
        QTRY_COMPARE(WorkerProcess::startedCount(), spawned + 1);
        QVERIFY(events.list.isEmpty());
        scanner.stop();
        // The stand-in answers "waiting" only when it received "stop".
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        QCOMPARE(events.list, (QStringList{u"ready:Suprema"_s, u"waiting"_s, u"closed"_s}));
    }

    // A second start while a worker runs is ignored. After dispose, start spawns nothing and emits
    // nothing.
    void startWhileRunningOrDisposedDoesNothing()
    {
        WorkerProcess::setProgram(StubWorker, {u"stopwait"_s});
        FingerprintScanner scanner;
        Events events(scanner);
        const int spawned = WorkerProcess::startedCount();
        scanner.start(suprema());
        QTRY_COMPARE(events.count(u"ready"_s), 1);
        scanner.start(suprema());
        scanner.stop();
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        QCOMPARE(WorkerProcess::startedCount(), spawned + 1);
        QCOMPARE(events.list, (QStringList{u"ready:Suprema"_s, u"closed"_s}));

        scanner.dispose();
        scanner.start(suprema());
        QTest::qWait(200);
        QCOMPARE(WorkerProcess::startedCount(), spawned + 1);
        // Only the two events of the first run remain.
        QCOMPARE(events.list.size(), 2);
    }

    // Dispose during a capture stops the worker first: its future finishes and closed is emitted
    // once. A second dispose returns an already finished future and adds no events.
    void disposeDuringACaptureClosesFirst()
    {
        WorkerProcess::setProgram(StubWorker, {u"stopwait"_s});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(suprema());
        QTRY_COMPARE(events.count(u"ready"_s), 1);
        QFuture<void> disposed = scanner.dispose();
        QTRY_VERIFY(disposed.isFinished());
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        QVERIFY(scanner.dispose().isFinished());
        QTest::qWait(100);
        QCOMPARE(events.list, (QStringList{u"ready:Suprema"_s, u"closed"_s}));
    }

    // A crash is reported with the internal-error prefix and an empty detail, between ready and
    // closed.
    void crashIsAnInternalError()
    {
        WorkerProcess::setProgram(StubWorker, {u"crash"_s});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(suprema());
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        QCOMPARE(events.list, (QStringList{u"ready:Suprema"_s, u"error:خطای داخلی اسکنر: "_s, u"closed"_s}));
    }

    // The failure line's text, here boom, is appended to the same internal-error prefix; no ready
    // precedes it.
    void failureLineIsAnInternalError()
    {
        WorkerProcess::setProgram(StubWorker, {u"failure"_s});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(suprema());
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        QCOMPARE(events.list, (QStringList{u"error:خطای داخلی اسکنر: boom"_s, u"closed"_s}));
    }

    // Frames whose size does not match are dropped silently, so only the valid 2x2 capture reaches
    // the events.
    void framesOfTheWrongSizeAreDropped()
    {
        WorkerProcess::setProgram(StubWorker, {u"badframes"_s});
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(suprema());
        QTRY_COMPARE_WITH_TIMEOUT(events.count(u"closed"_s), 1, 15000);
        QCOMPARE(events.list, (QStringList{u"ready:Suprema"_s, u"captured:2x2:good"_s, u"closed"_s}));
    }

    // A program path that does not exist gives exactly one error with the spawn-failure prefix,
    // followed by closed.
    void spawnFailureIsReported()
    {
        WorkerProcess::setProgram(QDir(ProgramDir).filePath(u"no-such-worker"_s));
        FingerprintScanner scanner;
        Events events(scanner);
        scanner.start(suprema());
        QTRY_COMPARE(events.count(u"closed"_s), 1);
        QCOMPARE(events.list.size(), 2);
        QVERIFY2(events.list[0].startsWith(u"error:خطا در راه‌اندازی اسکنر: "_s),
                 qPrintable(events.list[0]));
    }

    // Two prepareFor calls for the same type, made while the first check is pending, share a
    // single library check, and both futures give the same absolute path.
    void concurrentPreparationsShareOneCheck()
    {
        // Futronic: no other test of this file prepares it, so nothing is pending.
        const int checks = FingerprintScanner::libraryCheckCount();
        QFuture<QString> a = FingerprintScanner::prepareFor(FingerprintDeviceType::futronic);
        QFuture<QString> b = FingerprintScanner::prepareFor(FingerprintDeviceType::futronic);
        QTRY_VERIFY(a.isFinished() && b.isFinished());
        QCOMPARE(FingerprintScanner::libraryCheckCount(), checks + 1);
        const QString expected
            = QFileInfo(QDir(ProgramDir).filePath(u"fingerprint/ftrScanAPI.dll"_s)).absoluteFilePath();
        QCOMPARE(a.result(), expected);
        QCOMPARE(b.result(), expected);
        // Remembered: no further check.
        QFuture<QString> c = FingerprintScanner::prepareFor(FingerprintDeviceType::futronic);
        QVERIFY(c.isFinished());
        QCOMPARE(c.result(), expected);
        QCOMPARE(FingerprintScanner::libraryCheckCount(), checks + 1);
    }

    void missingLibraryIsAbsent()
    {
        // With an empty program directory the lookup finishes with an empty path instead of
        // failing.
        QTemporaryDir empty;
        SystemPaths::setProgramDir(empty.path());
        QFuture<QString> path = FingerprintScanner::prepareFor(FingerprintDeviceType::futronic);
        QTRY_VERIFY(path.isFinished());
        QVERIFY2(path.result().isEmpty(), qPrintable(path.result()));
        // An absent library is not remembered: once installed, the next preparation finds it.
        QVERIFY(QDir(empty.path()).mkpath(u"fingerprint"_s));
        // An empty file at the expected place is enough for the next preparation to return its
        // absolute path.
        QFile installed(empty.filePath(u"fingerprint/ftrScanAPI.dll"_s));
        QVERIFY(installed.open(QIODevice::WriteOnly));
        installed.close();
        QFuture<QString> again = FingerprintScanner::prepareFor(FingerprintDeviceType::futronic);
        QTRY_VERIFY(again.isFinished());
        QCOMPARE(again.result(), QFileInfo(installed).absoluteFilePath());
    }
};

QTEST_MAIN(TestFingerprintScanner)
#include "test_fingerprint_scanner.moc"
