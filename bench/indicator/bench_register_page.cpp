// The letters register page on 100,000 letters: the store's part of a load (one
// page of 20, statistics, saved names, letterhead) and, apart from it, the page's
// own part from the answer to the painted page of 20 rows.
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../letters/letters_seed.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core_archive/archive_database.h"
#include "indicator/indicator_widget.h"
#include "indicator/letter_register_load.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// The archive root shared by all benchmarks, set in main() before they run.
QString g_root;
// The benchmark's own connection, made in main().
ArchiveDatabase *g_index = nullptr;
// Points at main()'s preferences, which live until the benchmarks have finished.
SharedPreferencesManager *g_prefs = nullptr;

void BM_StoreLoad(benchmark::State &state)
{
    LetterQuery query;
    // Argument 0 loads page 1 with no search and argument 1 with a search text, so the store's
    // cost with and without a search is reported side by side.
    query.text = state.range(0) ? u"شماره ۱۲۳۴"_s : QString();
    for (auto _ : state)
        benchmark::DoNotOptimize(LetterRegister::load(g_index->letters(), g_root, 1, query).page.items.size());
}

void BM_PageShowsAnswer(benchmark::State &state)
{
    LetterQuery query;
    // The answer is loaded once, outside the clock, and the page's loader returns it as a ready
    // future, so the timed loop leaves out the store.
    const LetterRegisterLoad answer = LetterRegister::load(g_index->letters(), g_root, 1, query);
    IndicatorWidget page(*g_prefs, {}, {}, nullptr, [&answer](const QString &, int, const LetterQuery &) {
        return QtFuture::makeReadyFuture(answer);
    });
    page.resize(1280, 800);
    page.show();
    for (auto _ : state) {
        page.reload();
        // The answer is applied through the event loop, so events are processed until the page
        // stops loading.
        while (page.isLoading())
            QCoreApplication::processEvents();
        // grab() paints the page, so this benchmark includes painting the 20 rows and
        // BM_PageAppliesAnswer does not.
        benchmark::DoNotOptimize(page.grab().size());
    }
    state.counters["rows"] = answer.page.items.size();
}

void BM_PageAppliesAnswer(benchmark::State &state)
{
    LetterQuery query;
    const LetterRegisterLoad answer = LetterRegister::load(g_index->letters(), g_root, 1, query);
    IndicatorWidget page(*g_prefs, {}, {}, nullptr, [&answer](const QString &, int, const LetterQuery &) {
        return QtFuture::makeReadyFuture(answer);
    });
    page.resize(1280, 800);
    page.show();
    for (auto _ : state) {
        page.reload();
        while (page.isLoading())
            QCoreApplication::processEvents();
    }
}

void configure(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_StoreLoad)->Arg(0)->Arg(1)->Apply(configure);
BENCHMARK(BM_PageShowsAnswer)->Apply(configure);
BENCHMARK(BM_PageAppliesAnswer)->Apply(configure);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Layout direction and theme are set before any page is built, so the measured pages lay out
    // and paint as in the program.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(app);
    QTemporaryDir dir;
    g_root = dir.filePath(u"archive"_s);
    ArchiveDatabase index;
    g_index = &index;
    // The index is filled before the benchmarks start; the temporary directory lives until main()
    // returns.
    velunor::bench::seed(index, g_root);
    SharedPreferencesManager prefs(std::make_shared<SettingsStore>(dir.filePath(u"settings.json"_s)));
    prefs.setArchivePath(g_root);
    g_prefs = &prefs;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    index.close();
    return 0;
}
