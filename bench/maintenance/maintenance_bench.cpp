// Sync and full rebuild of the index over an archive of 100,000 PDF files in
// 120 month folders, against a bare walk of the same tree (what `find` does).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "core_archive/archive_database.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_reconcile.h"

using namespace velunor;

namespace {

// The files go round-robin into the month folders: 100,000 = 120 × 833 + 40, so the first 40
// folders hold 834 files each and the rest hold 833.
constexpr int kFiles = 100000;
constexpr int kMonths = 120;

// Builds the whole tree inside a temporary directory when it is constructed; all three benchmarks
// share it through tree().
struct Tree {
    QTemporaryDir dir;
    QString root;

    Tree()
    {
        root = dir.filePath(QStringLiteral("archive"));
        for (int i = 0; i < kFiles; ++i) {
            // Turns the file index into a folder; for example, i = 125 gives month 5, which is
            // year 1395 and m 6, while i = 119 gives year 1404 and m 12.
            const int month = i % kMonths;
            const int year = 1395 + month / 12;
            const int m = month % 12 + 1;
            const QString folder
                = QStringLiteral("%1/pdf/%2/%2-%3").arg(root).arg(year).arg(m, 2, 10, QLatin1Char('0'));
            // The first 120 indices visit each month folder exactly once, so creating folders only
            // then is enough for every later file.
            if (i < kMonths)
                QDir().mkpath(folder);
            // Name is year, month, day and index; i = 125 gets day 125 % 28 + 1 = 14, giving
            // 13950614_125.pdf.
            QFile file(QStringLiteral("%1/%2%3%4_%5.pdf")
                           .arg(folder)
                           .arg(year)
                           .arg(m, 2, 10, QLatin1Char('0'))
                           .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                           .arg(i));
            file.open(QIODevice::WriteOnly);
            file.write("%PDF-1.4\n%%EOF\n");
        }
    }
};

// Function-local static, so the tree is built on the first call and reused by every later one.
Tree &tree()
{
    static Tree t;
    return t;
}

OrderedJson params(bool full)
{
    OrderedJson p = OrderedJson::object();
    p["archivePath"] = tree().root.toStdString();
    p["full"] = full;
    return p;
}

void BM_FindWalk(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 n = 0;
        // Both files and folders under pdf are counted.
        QDirIterator it(tree().root + QStringLiteral("/pdf"), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FindWalk)->Unit(benchmark::kMillisecond);

void BM_FullRebuild(benchmark::State &state)
{
    for (auto _ : state) {
        TaskReporter reporter([](const OrderedJson &, bool) {});
        benchmark::DoNotOptimize(ArchiveReconcile::run(params(true), reporter));
    }
}
// One iteration per run, since each iteration rebuilds the whole index.
BENCHMARK(BM_FullRebuild)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SyncNoChange(benchmark::State &state)
{
    TaskReporter reporter([](const OrderedJson &, bool) {});
    // An untimed first sync brings the index in line with the tree, so the timed syncs find
    // nothing to change.
    ArchiveReconcile::run(params(false), reporter);
    for (auto _ : state)
        benchmark::DoNotOptimize(ArchiveReconcile::run(params(false), reporter));
}
BENCHMARK(BM_SyncNoChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
