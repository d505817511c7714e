#include "kill_loop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "archive_consistency.h"
#include "core_archive/archive_task_runner.h"
#include "platform/worker_process.h"

namespace velunor::test {

namespace {

QString archiveOf(const QString &dir) { return dir + QStringLiteral("/archive"); }

// Waits on the event loop for the run's result.
TaskResult await(const std::shared_ptr<TaskHandle> &handle)
{
    QFuture<TaskResult> result = handle->result();
    while (!result.isFinished())
        QTest::qWait(5);
    return result.result();
}

TaskResult runToEnd(const KillLoopSpec &spec, const QString &dir)
{
    return await(ArchiveTasks::run(spec.action, spec.params(dir)));
}

// The lines only one side has, marked "-" (expected) and "+" (actual).
QString lineDifference(const QString &expected, const QString &actual)
{
    const QStringList want = expected.split(QLatin1Char('\n'));
    const QStringList have = actual.split(QLatin1Char('\n'));
    QStringList out;
    for (const QString &line : want)
        if (!have.contains(line))
            out << QStringLiteral("- ") + line;
    for (const QString &line : have)
        if (!want.contains(line))
            out << QStringLiteral("+ ") + line;
    return out.join(QLatin1Char('\n'));
}

QString describe(const TaskResult &result)
{
    return result.error.value_or(result.cancelled ? QStringLiteral("cancelled") : QStringLiteral("no error text"));
}

} // namespace

KillLoopReport runKillLoop(const KillLoopSpec &input)
{
    KillLoopSpec spec = input;
    if (!spec.checkAfterKill)
        spec.checkAfterKill = [](const QString &dir) { return checkArchive(archiveOf(dir)); };
    if (!spec.checkAfterRun)
        spec.checkAfterRun = [](const QString &dir) { return checkArchiveComplete(archiveOf(dir)); };
    if (!spec.snapshot)
        spec.snapshot = [](const QString &dir) { return archiveSnapshot(archiveOf(dir)); };

    KillLoopReport report;
    QRandomGenerator random = spec.seed ? QRandomGenerator(spec.seed) : QRandomGenerator::securelySeeded();

    // One uninterrupted run: the end state to reach, and how long a run lasts.
    QTemporaryDir reference;
    spec.setUp(reference.path());
    QElapsedTimer clock;
    clock.start();
    const TaskResult whole = runToEnd(spec, reference.path());
    const qint64 lengthMs = qMax<qint64>(clock.elapsed(), 20);
    if (!whole.success) {
        report.problems << QStringLiteral("the uninterrupted run failed: ") + describe(whole);
        return report;
    }
    const QString expected = spec.snapshot(reference.path());

    for (int round = 0; round < spec.kills; ++round) {
        QTemporaryDir dir;
        spec.setUp(dir.path());
        const QString tag = QStringLiteral("round %1: ").arg(round + 1);
        const qint64 delay = qint64(random.bounded(quint32(lengthMs + 1)));

        std::shared_ptr<TaskHandle> handle = ArchiveTasks::run(spec.action, spec.params(dir.path()));
        QElapsedTimer waited;
        waited.start();
        while (!handle->hasEnded() && waited.elapsed() < delay)
            QTest::qWait(1);
        const bool midRun = !handle->hasEnded();
        handle->cancel();
        if (midRun)
            ++report.killedMidRun;
        // SIGKILL is sent; the disk is read once the process is gone.
        while (handle->isWorkerRunning())
            QTest::qWait(2);
        ++report.rounds;

        for (const QString &problem : spec.checkAfterKill(dir.path()))
            report.problems << tag + QStringLiteral("after the kill: ") + problem;

        const TaskResult rerun = runToEnd(spec, dir.path());
        if (!rerun.success) {
            report.problems << tag + QStringLiteral("the completing run failed: ") + describe(rerun);
            continue;
        }
        for (const QString &problem : spec.checkAfterRun(dir.path()))
            report.problems << tag + QStringLiteral("after the completing run: ") + problem;
        const QString actual = spec.snapshot(dir.path());
        if (actual != expected)
            report.problems << tag + QStringLiteral("end state differs from one uninterrupted run:\n")
                    + lineDifference(expected, actual);
    }
    return report;
}

void useTestWorker() { WorkerProcess::setProgram(qEnvironmentVariable("VELUNOR_TEST_WORKER")); }

} // namespace velunor::test
