// Speed of the video archive page on 50,000 documents of two parties, 1,000
// of them pending: one load (pending section, count, completed page, the disk
// check of every shown video, the cards the page builds, painted), offscreen;
// scrolling the whole waiting list, which builds the rest of its cards; and
// the cost of one card. CPU times are the whole process's (the database
// thread included).
//
// The archive is built once under <temp>/velunor-bench-video (rows and the
// shown videos as empty files) and reused.

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <memory>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/local_time.h"
#include "videoArchive/document_card.h"
#include "videoArchive/document_card_list.h"
#include "videoArchive/video_archive.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

constexpr int kDocuments = 50000;
constexpr int kPending = 1000;

QString benchRoot() { return QDir::tempPath() + u"/velunor-bench-video"_s; }

QString archiveRoot() { return benchRoot() + u"/archive"_s; }

void fill(ArchiveDatabase &db)
{
    QSqlDatabase &sql = db.require();
    const QDateTime start(QDate(2019, 3, 21), QTime(8, 0));
    QSqlQuery(sql).exec(u"BEGIN"_s);
    QSqlQuery doc(sql);
    doc.prepare(u"INSERT INTO documents (id, uid, doc_id, doc_type, rel_dir, jy, jm, jd, jym, date_source, created_at,"
                " updated_at, source) VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, 'database', ?, ?, 'manual')"_s);
    QSqlQuery party(sql);
    party.prepare(u"INSERT INTO people (uid, document_id, full_name, national_id, recorded, video_file_name,"
                  " recorded_at, created_at, updated_at) VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?)"_s);
    for (int i = 1; i <= kDocuments; ++i) {
        const int y = 1398 + i % 7;
        const int m = 1 + i % 12;
        const QString number = QString::number(100000 + i);
        const QString dir = u"video/%1/%1-%2/%3"_s.arg(y).arg(m, 2, 10, QLatin1Char('0')).arg(number);
        const QString created = LocalTime::format(start.addSecs(qint64(i) * 1800));
        for (const QVariant &v :
             QVariantList{i, u"d%1"_s.arg(i), number, dir, y, m, 1 + i % 28, y * 100 + m, created, created})
            doc.addBindValue(v);
        if (!doc.exec())
            qFatal("bench fill failed");
        const bool pending = i % (kDocuments / kPending) == 0;
        for (int p = 0; p < 2; ++p) {
            const bool recorded = !(pending && p == 1);
            const QString video = dir + u"/%1_%2.mp4"_s.arg(number).arg(p);
            const QVariant none(QMetaType::fromType<QString>());
            for (const QVariant &v :
                 QVariantList{u"q%1_%2"_s.arg(i).arg(p), i, u"شخص %1"_s.arg(p), recorded ? 1 : 0,
                              recorded ? QVariant(video) : none, recorded ? QVariant(created) : none, created, created})
                party.addBindValue(v);
            if (!party.exec())
                qFatal("bench fill failed");
            if (recorded) {
                QDir().mkpath(archiveRoot() + u'/' + dir);
                QFile file(archiveRoot() + u'/' + video);
                if (!file.open(QIODevice::WriteOnly))
                    qFatal("bench file failed");
            }
        }
    }
    QSqlQuery(sql).exec(u"COMMIT"_s);
}

void prepareArchive()
{
    ArchiveDb::run([](ArchiveDatabase &db) {
        db.initialize(archiveRoot());
        QSqlQuery q(db.require());
        q.exec(u"SELECT COUNT(*) FROM documents"_s);
        if (!q.next() || q.value(0).toInt() != kDocuments) {
            db.close();
            QDir(benchRoot()).removeRecursively();
            db.initialize(archiveRoot());
            fill(db);
        }
    }).waitForFinished();
}

struct Page {
    std::unique_ptr<SharedPreferencesManager> prefs;
    std::unique_ptr<videoArchive> widget;
};

Page &page()
{
    static Page *p = [] {
        auto *page = new Page;
        page->prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(benchRoot() + u"/settings.json"_s));
        page->prefs->setArchivePath(archiveRoot()).waitForFinished();
        page->widget = std::make_unique<videoArchive>(*page->prefs, nullptr, nullptr);
        page->widget->resize(1100, 800);
        page->widget->show();
        return page;
    }();
    return *p;
}

void settle()
{
    // The list's layout and the cards it builds come with the posted layout requests.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Released cards go as they would in the program's event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void loadAndPaint()
{
    videoArchive &w = *page().widget;
    // Waits without spinning, so the process's CPU time is the load's own.
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(w.reload());
    if (!watcher.isFinished())
        loop.exec();
    settle();
    w.repaint();
}

qsizetype builtCards()
{
    videoArchive &w = *page().widget;
    const DocumentCardList *list = w.pendingList();
    return (list ? list->builtCount() : 0) + w.sections().completed.size();
}

// One whole load, until the page is painted with every card it builds.
void BM_video_page_load(benchmark::State &state)
{
    for (auto _ : state)
        loadAndPaint();
    state.counters["documents"] = double(page().widget->sections().pending.size()
                                         + page().widget->sections().completed.size());
    state.counters["cards_built"] = double(builtCards());
}

// After a load: the waiting list scrolled from top to bottom a viewport at a
// time, each step painted; every card of the list gets built on the way.
void BM_video_page_scroll_all(benchmark::State &state)
{
    videoArchive &w = *page().widget;
    QScrollBar *bar = w.listArea()->verticalScrollBar();
    qsizetype built = 0;
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bar->setValue(0);
        loadAndPaint();
        const qsizetype before = w.pendingList()->buildCount();
        steps = 0;
        state.ResumeTiming();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            settle();
            w.repaint();
            ++steps;
        }
        built = w.pendingList()->buildCount() - before;
    }
    state.counters["cards_built"] = double(built);
    state.counters["steps"] = steps;
    state.counters["cards_alive"] = double(w.pendingList()->builtCount());
}

// One card of two parties, built and measured.
void BM_document_card(benchmark::State &state)
{
    const DocumentRecord document = page().widget->sections().completed.value(0);
    for (auto _ : state) {
        DocumentCard card(document, {}, *page().prefs);
        benchmark::DoNotOptimize(card.heightForWidth(520));
    }
}

// One card of two parties, built, laid out and painted.
void BM_document_card_painted(benchmark::State &state)
{
    const DocumentRecord document = page().widget->sections().pending.value(0);
    QWidget parent;
    parent.resize(1068, 200);
    parent.show();
    for (auto _ : state) {
        auto *card = new DocumentCard(document, {}, *page().prefs, &parent);
        card->setGeometry(0, 0, 1068, card->heightForWidth(1068));
        card->show();
        benchmark::DoNotOptimize(card->grab());
        delete card;
    }
}

} // namespace

BENCHMARK(BM_video_page_load)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_video_page_scroll_all)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_document_card)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_document_card_painted)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As in the program: the theme's style and fonts, right to left.
    AppTheme::install(app);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    prepareArchive();
    loadAndPaint();
    // With VELUNOR_SHOT_DIR set, pictures of the page at the top and deep in the waiting list.
    if (const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR"); !shots.isEmpty()) {
        videoArchive &w = *page().widget;
        w.grab().save(shots + u"/video_archive_long_top.png"_s);
        QScrollBar *bar = w.listArea()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        settle();
        w.grab().save(shots + u"/video_archive_long_middle.png"_s);
        bar->setValue(bar->maximum());
        settle();
        w.grab().save(shots + u"/video_archive_long_bottom.png"_s);
        bar->setValue(0);
        settle();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    page().widget.reset();
    ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
    return 0;
}
