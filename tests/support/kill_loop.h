#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "core_archive/ordered_json.h"

namespace velunor::test {

// Rounds of a kill loop. The Windows build's tests run under Wine, where a round
// (a fresh fixture, a worker start, the checks and a completing run) costs several
// times what it does here, and the Linux run has already tried the same task code
// twenty times: there the loop proves Windows' own kill and file semantics in ten.
#ifdef Q_OS_WIN
inline constexpr int kKillRounds = 10;
#else
inline constexpr int kKillRounds = 20;
#endif

// Kills a task's worker (SIGKILL) at random moments and proves that nothing is
// lost: each round builds a fresh fixture, starts the task, kills it after a
// random delay within the measured length of an uninterrupted run, runs the
// consistency check, runs the task again to its end and compares the end state
// with that of one uninterrupted run.
struct KillLoopSpec {
    QString action;
    // Builds the fixture inside the empty folder `dir`.
    std::function<void(const QString &dir)> setUp;
    // The task's params for the fixture in `dir`.
    std::function<OrderedJson(const QString &dir)> params;
    // Problems after a kill; default: checkArchive on `dir`/archive.
    std::function<QStringList(const QString &dir)> checkAfterKill;
    // Problems after the completing run; default: checkArchiveComplete on `dir`/archive.
    std::function<QStringList(const QString &dir)> checkAfterRun;
    // The end state; default: archiveSnapshot on `dir`/archive.
    std::function<QString(const QString &dir)> snapshot;
    int kills = kKillRounds;
    quint32 seed = 0; // 0: random
};

struct KillLoopReport {
    int rounds = 0;
    int killedMidRun = 0; // kills that landed before the task answered
    QStringList problems; // empty when every round held
};

// Runs on the calling thread's event loop (the test's).
KillLoopReport runKillLoop(const KillLoopSpec &spec);

// Fails the running test unless every round held, `rounds` rounds ran (when
// given) and at least five kills landed before the task answered. The problems
// are also written to kill_loop_<test function>.txt in the temporary folder.
void verifyKillLoop(const KillLoopReport &report, int rounds = 0);

// The same checks without chance: the task ("import" or "backup", run through
// velunor-test-worker's test.endAtRename) ends just before its first step that
// puts files in place (a file rename or the sync of a batch of files), then just
// before its second, and so on to its last, then just after each; every round
// gets the checks and the completing run of runKillLoop. `kills` and `seed` are
// not used; `rounds` is the number of ended runs.
KillLoopReport runEndAtEachRename(const KillLoopSpec &spec);

// Points the task runner at velunor-test-worker: velunor-worker with the test
// actions (test.echo, test.burst, test.stall, test.crash, test.throw, test.refuse,
// test.writePdfs, test.endAtRename) beside the real tasks.
void useTestWorker();

} // namespace velunor::test
