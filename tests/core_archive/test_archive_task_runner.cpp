/*
 * Runs archive tasks end to end through ArchiveTasks::run, which gives back a TaskHandle whose
 * task runs in a separate worker process. initTestCase points WorkerProcess at the test worker,
 * whose test.* actions echo, burst, stall, throw, refuse, crash or write files. Each test either
 * waits on the handle's result future or watches its progress and ended signals through
 * QSignalSpy. The tests check throttling across the process boundary, cancellation at each stage,
 * how failures turn into results, the worker ending when its input closes, and that an archive
 * stays consistent under repeated kills.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "archive_consistency.h"
#include "core_archive/archive_task_runner.h"
#include "kill_loop.h"
#include "platform/worker_process.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// qWaitFor runs the event loop while it waits, which is what lets the worker's output be read and
// the future finish. Without it, result() would block forever.
TaskResult awaitResult(const std::shared_ptr<TaskHandle> &handle)
{
    QFuture<TaskResult> result = handle->result();
    // A timeout returns a failed result with a marked message instead of blocking, so the test
    // fails with readable text.
    if (!QTest::qWaitFor([&result] { return result.isFinished(); }, 60000))
        return TaskResult::failure(u"test: no result in time"_s);
    return result.result();
}

OrderedJson params(const char *json) { return OrderedJson::parse(json); }

} // namespace

class TestArchiveTaskRunner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy can store these types as signal arguments only after they are registered,
        // which the progress checks below rely on.
        qRegisterMetaType<TaskProgress>();
        qRegisterMetaType<TaskResult>();
        test::useTestWorker();
        // Every later test needs a worker program, so an empty path stops the run here.
        QVERIFY(!WorkerProcess::program().isEmpty());
    }

    void unknownActionFailsWithItsName()
    {
        auto handle = ArchiveTasks::run(u"foo"_s, OrderedJson::object());
        const TaskResult result = awaitResult(handle);
        QVERIFY(!result.success);
        QVERIFY(!result.cancelled);
        QVERIFY(result.data.isEmpty());
        QVERIFY(result.error);
        // The error starts with the "Bad state: " prefix and the action's name. Further text after
        // the newline is allowed.
        QVERIFY2(result.error->startsWith(u"Bad state: Unknown action: foo\n"_s), qPrintable(*result.error));
    }

    void paramsAndResultCrossTheWorkerWhole()
    {
        // The params mix a non-ASCII path, a bool, an integer, a list and a null, so each JSON
        // kind crosses the pipe both ways.
        auto handle = ArchiveTasks::run(
            u"test.echo"_s,
            params("{\"archivePath\":\"/بایگانی/۱\",\"full\":true,\"jym\":140305,\"kinds\":[\"pdf\"],\"x\":null}"));
        QSignalSpy progress(handle.get(), &TaskHandle::progress);
        const TaskResult result = awaitResult(handle);
        QVERIFY(result.success);
        const QVariantMap echoed = result.data.value(u"params"_s).toMap();
        QCOMPARE(echoed.value(u"archivePath"_s).toString(), u"/بایگانی/۱"_s);
        QCOMPARE(echoed.value(u"full"_s).toBool(), true);
        QCOMPARE(echoed.value(u"jym"_s).toLongLong(), 140305);
        QCOMPARE(echoed.value(u"kinds"_s).toList().value(0).toString(), u"pdf"_s);
        // The echo task reports exactly one progress, so a dropped or duplicated message would
        // change the count.
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.at(0).at(0).value<TaskProgress>().phase, u"پژواک"_s);
    }

    // Thousands of ordinary reports in a burst: every forced one arrives, most
    // ordinary ones are dropped, and exactly one result comes.
    void progressIsThrottledAndTheResultComesOnce()
    {
        auto handle = ArchiveTasks::run(u"test.burst"_s, params("{\"count\":3000}"));
        QSignalSpy progress(handle.get(), &TaskHandle::progress);
        QSignalSpy ended(handle.get(), &TaskHandle::ended);
        const TaskResult result = awaitResult(handle);
        QVERIFY(result.success);
        // The burst task sends 3000 reports, as its own "sent" counter confirms.
        QCOMPARE(result.count(u"sent"_s), 3000);
        // The short wait lets any signals still queued arrive, so a second ended signal would be
        // counted.
        QTest::qWait(50);
        QCOMPARE(ended.count(), 1);
        QVERIFY(progress.count() >= 2);
        // Fewer than 300 of the 3000 reports may get through. The count is printed if the check
        // fails.
        QVERIFY2(progress.count() < 300, qPrintable(QString::number(progress.count())));
        // The first and last reports have their own phases, so seeing both shows that the start
        // and end of the burst got through.
        QCOMPARE(progress.first().at(0).value<TaskProgress>().phase, u"آغاز"_s);
        QCOMPARE(progress.last().at(0).value<TaskProgress>().phase, u"پایان"_s);
    }

    // Cancel sends SIGKILL at once: the result is the cancelled one before the
    // call returns, the worker is gone without exiting by itself, and nothing of
    // it is received afterwards.
    void cancelKillsTheWorkerAtOnce()
    {
        auto handle = ArchiveTasks::run(u"test.stall"_s, OrderedJson::object());
        QSignalSpy progress(handle.get(), &TaskHandle::progress);
        // Waiting for the stall task's first report makes sure the worker is running before it is
        // cancelled.
        QVERIFY(QTest::qWaitFor([&progress] { return progress.count() == 1; }, 30000));
        QVERIFY(handle->isWorkerRunning());

        handle->cancel();
        // The result must already be finished when cancel() returns, with no event loop turned in
        // between.
        QVERIFY(handle->result().isFinished());
        const TaskResult result = handle->result().result();
        QVERIFY(!result.success);
        QVERIFY(result.cancelled);
        QVERIFY(!result.error);
        QVERIFY(result.data.isEmpty());
        // The process itself may take a moment to disappear after the kill, so only this check
        // waits.
        QVERIFY(QTest::qWaitFor([&handle] { return !handle->isWorkerRunning(); }, 5000));

        handle->cancel(); // a second cancel changes nothing
        QVERIFY(handle->result().result().cancelled);
        // Progress stays at one, so no output of the killed worker is delivered after the cancel.
        QCOMPARE(progress.count(), 1);
    }

    void cancelBeforeTheWorkerStarted()
    {
        auto handle = ArchiveTasks::run(u"test.burst"_s, params("{\"count\":10}"));
        QSignalSpy progress(handle.get(), &TaskHandle::progress);
        // The cancel comes straight after run(), before the event loop has run, so the worker has
        // had no chance to report.
        handle->cancel();
        QVERIFY(handle->result().isFinished());
        QVERIFY(handle->result().result().cancelled);
        QVERIFY(QTest::qWaitFor([&handle] { return !handle->isWorkerRunning(); }, 5000));
        // Letting events run briefly gives a stray progress signal the chance to arrive, so the
        // zero count means something.
        QTest::qWait(50);
        QCOMPARE(progress.count(), 0);
    }

    void cancelAfterTheResultKeepsIt()
    {
        auto handle = ArchiveTasks::run(u"test.echo"_s, OrderedJson::object());
        QVERIFY(awaitResult(handle).success);
        // A cancel after the result is in must not replace that result.
        handle->cancel();
        QVERIFY(handle->result().result().success);
        QVERIFY(!handle->result().result().cancelled);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("paramsJson");
        QTest::addColumn<QString>("errorStart");
        // An exception in the task becomes the error text unchanged, and text may follow the
        // newline.
        QTest::newRow("task throws") << u"test.throw"_s << u"{}"_s << u"disk on fire\n"_s;
        // A refusal gets the "Bad state: " prefix in front of the task's own message.
        QTest::newRow("task refuses")
            << u"test.refuse"_s
            << u"{\"message\":\"مسیر جدید نمی‌تواند داخل مسیر قبلی باشد\"}"_s
            << u"Bad state: مسیر جدید نمی‌تواند داخل مسیر قبلی باشد\n"_s;
        // When the worker dies without a done line, the handle's fixed no-answer message is the
        // error.
        QTest::newRow("worker crashes") << u"test.crash"_s << u"{}"_s << TaskHandle::noAnswerMessage();
    }

    void failures()
    {
        QFETCH(QString, action);
        QFETCH(QString, paramsJson);
        QFETCH(QString, errorStart);
        auto handle = ArchiveTasks::run(action, OrderedJson::parse(paramsJson.toStdString()));
        const TaskResult result = awaitResult(handle);
        QVERIFY(!result.success);
        QVERIFY(!result.cancelled);
        QVERIFY(result.data.isEmpty());
        QVERIFY2(result.error.value_or(QString()).startsWith(errorStart), qPrintable(result.error.value_or(QString())));
    }

    void aMissingWorkerProgramFails()
    {
        // The program path is global state, so it is put back right after the run and before any
        // check. A failing QVERIFY returns early and would otherwise leave later tests without a
        // worker.
        WorkerProcess::setProgram(u"/nonexistent/velunor-worker"_s);
        auto handle = ArchiveTasks::run(u"test.echo"_s, OrderedJson::object());
        const TaskResult result = awaitResult(handle);
        test::useTestWorker();
        QVERIFY(!result.success);
        QVERIFY(!result.cancelled);
        // The failure must carry some error text. Its wording is not checked.
        QVERIFY(!result.error.value_or(QString()).isEmpty());
    }

    // When the program dies its end of the worker's standard input closes; the
    // worker then ends by itself instead of working on for nobody.
    void aWorkerWhoseParentIsGoneEnds()
    {
        WorkerProcess worker;
        QSignalSpy exited(&worker, &WorkerProcess::exited);
        QSignalSpy lines(&worker, &WorkerProcess::lineReceived);
        // The worker is driven directly here, with its arguments and the request line as its first
        // input, and no task handle in between.
        worker.start({u"archive-task"_s, u"test.stall"_s}, "{\"action\":\"test.stall\",\"params\":{}}\n");
        // The first line is the stall task's progress, so the worker is busy before its input
        // closes.
        QVERIFY(QTest::qWaitFor([&lines] { return lines.count() == 1; }, 30000));
        worker.closeInput();
        QVERIFY(QTest::qWaitFor([&exited] { return exited.count() == 1; }, 10000));
        // The first argument is false and the exit code is 3.
        QCOMPARE(exited.at(0).at(0).toBool(), false); // it ended itself
        QCOMPARE(exited.at(0).at(1).toInt(), 3);
        QCOMPARE(lines.count(), 1); // and sent no answer
    }

    // The kill-loop helper over a task that writes files and rows: after every
    // kill the archive is consistent and a re-run reaches the same end state.
    void killLoopOverAWritingTask()
    {
        test::KillLoopSpec spec;
        spec.action = u"test.writePdfs"_s;
        // Each round starts from an existing archive folder, into which the task writes 150 items.
        spec.setUp = [](const QString &dir) { QDir().mkpath(dir + u"/archive"_s); };
        spec.params = [](const QString &dir) {
            OrderedJson p = OrderedJson::object();
            p["archivePath"] = (dir + u"/archive"_s).toStdString();
            p["count"] = 150;
            return p;
        };
        // Runs the kill rounds and checks the outcome of every one, as the comment above says.
        test::verifyKillLoop(test::runKillLoop(spec), test::kKillRounds);
    }

    // The check itself finds a cut file under a final name and a missing file.
    void consistencyCheckFindsDamage()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(u"archive"_s);
        auto handle = ArchiveTasks::run(
            u"test.writePdfs"_s, OrderedJson::parse(u"{\"archivePath\":\"%1\",\"count\":3}"_s.arg(root).toStdString()));
        QVERIFY(awaitResult(handle).success);
        // The undamaged archive must show no problems before any damage is made.
        QVERIFY(test::checkArchiveComplete(root).isEmpty());

        const QString folder = root + u"/pdf/1403/1403-01/"_s;
        QFile cut(folder + u"14030101_0.pdf"_s);
        QVERIFY(cut.open(QIODevice::ReadWrite));
        // Cutting the first file to 100 bytes leaves a damaged file under its final name.
        QVERIFY(cut.resize(100));
        cut.close();
        QVERIFY(QFile::remove(folder + u"14030102_1.pdf"_s));
        // A leftover temporary file is also put in the folder.
        QFile tmp(folder + u"x.pdf.tmp"_s);
        QVERIFY(tmp.open(QIODevice::WriteOnly));
        tmp.write("%PDF-partial");
        tmp.close();

        const QStringList problems = test::checkArchive(root);
        // Three problems are expected. The filters require exactly one naming the cut file as a
        // partial PDF, one reporting a size difference, and one naming the removed file as
        // missing.
        QCOMPARE(problems.size(), 3);
        QVERIFY(problems.filter(u"partial PDF: pdf/1403/1403-01/14030101_0.pdf"_s).size() == 1);
        QVERIFY(problems.filter(u"size differs"_s).size() == 1);
        QVERIFY(problems.filter(u"missing file pdf/1403/1403-01/14030102_1.pdf"_s).size() == 1);
    }
};

QTEST_GUILESS_MAIN(TestArchiveTaskRunner)
#include "test_archive_task_runner.moc"
