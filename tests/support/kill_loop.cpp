/*
 * Interrupts an archive task's worker again and again and checks that each interruption loses
 * nothing. runKillLoop cancels a run after a random delay. runEndAtEachRename has the test worker
 * end a run at its nth step that puts files in place. Both first run the task uninterrupted in a
 * reference folder to get the expected snapshot. After every interruption they run the after-kill
 * check, a completing run and the after-run check, then compare snapshots. Problems gather in a
 * KillLoopReport that verifyKillLoop turns into test failures. withDefaults fills any check the
 * spec leaves empty.
 */
#include "kill_loop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include "archive_consistency.h"
#include "core_archive/archive_task_runner.h"
#include "platform/worker_process.h"

namespace velunor::test {

namespace {

QString archiveOf(const QString &dir) { return dir + QStringLiteral("/archive"); }

// Waits on the event loop for the run's result.
TaskResult await(const std::shared_ptr<TaskHandle> &handle)
{
    // Polls every 5 ms through qWait, so the event loop keeps serving the runner's signals while
    // this waits.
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
    // Compares lines as sets, ignoring order and repeats: "a\nb" against "b\nc" gives "- a" and "+
    // c", and a line that only moved gives nothing.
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
    // Uses the error text if there is one, else "cancelled" or "no error text".
    return result.error.value_or(result.cancelled ? QStringLiteral("cancelled") : QStringLiteral("no error text"));
}

KillLoopSpec withDefaults(const KillLoopSpec &input)
{
    KillLoopSpec spec = input;
    if (!spec.checkAfterKill)
        spec.checkAfterKill = [](const QString &dir) { return checkArchive(archiveOf(dir)); };
    if (!spec.checkAfterRun)
        spec.checkAfterRun = [](const QString &dir) { return checkArchiveComplete(archiveOf(dir)); };
    if (!spec.snapshot)
        spec.snapshot = [](const QString &dir) { return archiveSnapshot(archiveOf(dir)); };
    return spec;
}

// After a run ended part way in `dir` and the completing run `rerun`: that run's
// check and the end state against `expected`.
void checkCompleted(const KillLoopSpec &spec, const QString &dir, const TaskResult &rerun, const QString &tag,
                    const QString &expected, KillLoopReport &report)
{
    // A failed completing run leaves nothing worth checking, so the end state is not compared.
    if (!rerun.success) {
        report.problems << tag + QStringLiteral("the completing run failed: ") + describe(rerun);
        return;
    }
    for (const QString &problem : spec.checkAfterRun(dir))
        report.problems << tag + QStringLiteral("after the completing run: ") + problem;
    const QString actual = spec.snapshot(dir);
    if (actual != expected)
        report.problems << tag + QStringLiteral("end state differs from one uninterrupted run:\n")
                + lineDifference(expected, actual);
}

void checkAfterKill(const KillLoopSpec &spec, const QString &dir, const QString &tag, KillLoopReport &report)
{
    for (const QString &problem : spec.checkAfterKill(dir))
        report.problems << tag + QStringLiteral("after the kill: ") + problem;
}

} // namespace

KillLoopReport runEndAtEachRename(const KillLoopSpec &input)
{
    const KillLoopSpec spec = withDefaults(input);
    KillLoopReport report;
    QTemporaryDir reference;
    spec.setUp(reference.path());
    const TaskResult whole = runToEnd(spec, reference.path());
    if (!whole.success) {
        report.problems << QStringLiteral("the uninterrupted run failed: ") + describe(whole);
        return report;
    }
    const QString expected = spec.snapshot(reference.path());
    // The runs wait on the disk far more than they compute: a few go at once.
    constexpr int kAtOnce = 4;
    // First every pass that ends before a step, then every pass that ends after one.
    for (const bool after : {false, true}) {
        bool allTurns = false;
        // Works in batches of four: nth 1–4, then 5–8, and so on. The loop stops after the first
        // batch in which some run went through. The rest of that batch is still awaited and
        // checked.
        for (qint64 first = 1; !allTurns; first += kAtOnce) {
            std::vector<std::unique_ptr<QTemporaryDir>> dirs;
            std::vector<std::shared_ptr<TaskHandle>> runs;
            for (qint64 nth = first; nth < first + kAtOnce; ++nth) {
                dirs.push_back(std::make_unique<QTemporaryDir>());
                spec.setUp(dirs.back()->path());
                OrderedJson params = OrderedJson::object();
                params["action"] = spec.action.toStdString();
                params["nth"] = nth;
                params["after"] = after;
                params["params"] = spec.params(dirs.back()->path());
                runs.push_back(ArchiveTasks::run(QStringLiteral("test.endAtRename"), params));
            }
            std::vector<std::pair<int, QString>> ended; // the run's place, its tag
            std::vector<std::shared_ptr<TaskHandle>> reruns;
            for (int i = 0; i < kAtOnce; ++i) {
                // A run with fewer steps goes through: every step has had its turn.
                if (await(runs[i]).success) {
                    allTurns = true;
                    continue;
                }
                const QString dir = dirs[i]->path();
                const QString tag = QStringLiteral("ended %1 step %2 (rename or sync): ")
                                        .arg(after ? QStringLiteral("after") : QStringLiteral("before"))
                                        .arg(first + i);
                ++report.rounds;
                ++report.killedMidRun;
                checkAfterKill(spec, dir, tag, report);
                ended.emplace_back(i, tag);
                // The completing runs start at once, so a batch's reruns overlap. Their results
                // are checked after the whole batch has been awaited.
                reruns.push_back(ArchiveTasks::run(spec.action, spec.params(dir)));
            }
            // `ended` and `reruns` grow together, so entry k of each belongs to the same run.
            for (size_t k = 0; k < reruns.size(); ++k)
                checkCompleted(spec, dirs[ended[k].first]->path(), await(reruns[k]), ended[k].second, expected, report);
        }
    }
    return report;
}

void verifyKillLoop(const KillLoopReport &report, int rounds)
{
    if (!report.problems.isEmpty()) {
        // The file is named after the running test function, so each test leaves its own list of
        // problems.
        QFile out(QDir::temp().filePath(
            QStringLiteral("kill_loop_%1.txt").arg(QString::fromLatin1(QTest::currentTestFunction()))));
        if (out.open(QIODevice::WriteOnly))
            out.write(report.problems.join(u'\n').toUtf8());
    }
    QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(u'\n')));
    if (rounds > 0)
        QCOMPARE(report.rounds, rounds);
    // This is required even when `rounds` is not given. Kills that land after the run has ended
    // prove nothing about interruption.
    QVERIFY2(report.killedMidRun >= 5, qPrintable(QString::number(report.killedMidRun)));
}

KillLoopReport runKillLoop(const KillLoopSpec &input)
{
    const KillLoopSpec spec = withDefaults(input);
    KillLoopReport report;
    // A seed of 0 means a securely seeded generator, so rounds differ from one test run to the
    // next.
    QRandomGenerator random = spec.seed ? QRandomGenerator(spec.seed) : QRandomGenerator::securelySeeded();

    // One uninterrupted run: the end state to reach, and how long a run lasts.
    QTemporaryDir reference;
    spec.setUp(reference.path());
    QElapsedTimer clock;
    clock.start();
    const TaskResult whole = runToEnd(spec, reference.path());
    // Floored at 20 ms so the random delays keep some range. A reference run of 8 ms counts as 20.
    qint64 lengthMs = qMax<qint64>(clock.elapsed(), 20);
    if (!whole.success) {
        report.problems << QStringLiteral("the uninterrupted run failed: ") + describe(whole);
        return report;
    }
    const QString expected = spec.snapshot(reference.path());

    for (int round = 0; round < spec.kills; ++round) {
        QTemporaryDir dir;
        spec.setUp(dir.path());
        const QString tag = QStringLiteral("round %1: ").arg(round + 1);
        // bounded(n) gives 0..n-1, so the delay lies between 0 and lengthMs inclusive.
        const qint64 delay = qint64(random.bounded(quint32(lengthMs + 1)));

        std::shared_ptr<TaskHandle> handle = ArchiveTasks::run(spec.action, spec.params(dir.path()));
        QElapsedTimer waited;
        waited.start();
        while (!handle->hasEnded() && waited.elapsed() < delay)
            QTest::qWait(1);
        // The check comes after the wait and before cancel(). A cancel after the run has ended
        // counts as a whole run, not a mid-run kill.
        const bool midRun = !handle->hasEnded();
        handle->cancel();
        if (midRun)
            ++report.killedMidRun;
        else // a whole run, timed: on a machine whose load has dropped, later kills aim within it
            lengthMs = qMax<qint64>(qMin(lengthMs, waited.elapsed()), 20);
        // SIGKILL is sent; the disk is read once the process is gone.
        while (handle->isWorkerRunning())
            QTest::qWait(2);
        ++report.rounds;
        checkAfterKill(spec, dir.path(), tag, report);
        // The completing run works in the same folder the killed run left behind.
        checkCompleted(spec, dir.path(), runToEnd(spec, dir.path()), tag, expected, report);
    }
    return report;
}

// The worker program comes from the VELUNOR_TEST_WORKER environment variable.
void useTestWorker() { WorkerProcess::setProgram(qEnvironmentVariable("VELUNOR_TEST_WORKER")); }

} // namespace velunor::test
