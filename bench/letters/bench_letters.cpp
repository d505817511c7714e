// Register queries on a large archive: 100,000 letters, 30,000 links, 2,000 saved names.
#include <random>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/letter_text.h"
#include "letters_seed.h"

using namespace velunor;
using namespace Qt::StringLiterals;

// Queries are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace velunor::bench;

QString g_root;
// The benchmark's own connection, made in main().
ArchiveDatabase *g_index = nullptr;

// Always reads page 1 with 20 rows; the matches counter reports page.total from the last
// iteration.
void runPage(benchmark::State &state, const LetterQuery &query)
{
    int total = 0;
    for (auto _ : state) {
        const LetterPage page = g_index->letters().page(g_root, 1, 20, query);
        total = page.total;
        benchmark::DoNotOptimize(page.items.size());
    }
    state.counters["matches"] = total;
}

void BM_PageNoFilter(benchmark::State &state) { runPage(state, {}); }

void BM_PagePartySearch(benchmark::State &state) { runPage(state, {.text = u"شماره ۱۲۳۴"_s}); }

// The text has the shape of a seeded outgoing number: the year, 1402, followed by the sequence,
// 1234.
void BM_PageNumberSearch(benchmark::State &state) { runPage(state, {.text = u"۱۴۰۲۱۲۳۴"_s}); }

void BM_PageDateRange(benchmark::State &state)
{
    runPage(state, {.range = JalaliRange::build(1403, 5, 1, 1403, 5, 31)});
}

// Filters by the normalized name of saved contact 77, the same form the seed writes into
// party_norm.
void BM_PageSavedParty(benchmark::State &state) { runPage(state, {.party = LetterText::norm(contactName(77))}); }

void BM_MonthSummary(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_index->letters().monthSummary(g_root, 140305).count);
}

void BM_Stats(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_index->letters().stats(g_root).total);
}

void BM_GetById(benchmark::State &state)
{
    // The result is dereferenced without a check, so the seeded archive must hold letter 5000.
    for (auto _ : state)
        benchmark::DoNotOptimize(g_index->letters().getById(g_root, 5000)->related.size());
}

void configure(benchmark::internal::Benchmark *b)
{
    // Five repetitions, with only their aggregates reported.
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_PageNoFilter)->Apply(configure);
BENCHMARK(BM_PagePartySearch)->Apply(configure);
BENCHMARK(BM_PageNumberSearch)->Apply(configure);
BENCHMARK(BM_PageDateRange)->Apply(configure);
BENCHMARK(BM_PageSavedParty)->Apply(configure);
BENCHMARK(BM_MonthSummary)->Apply(configure);
BENCHMARK(BM_Stats)->Apply(configure);
BENCHMARK(BM_GetById)->Apply(configure);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_root = dir.filePath(u"archive"_s);
    ArchiveDatabase index;
    g_index = &index;
    // Filled once before any benchmark runs; every benchmark reads the same archive.
    seed(index, g_root);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    index.close();
    return 0;
}
