// Speed of the video archive page on 50,000 documents of two parties, 1,000
// of them pending: one load (pending section, count, completed page, the disk
// check of every shown video, the cards built and painted), offscreen. The
// cost of the cards alone is reported per card.
//
// The archive is built once under <temp>/velunor-bench-video (rows and the
// shown videos as empty files) and reused.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <memory>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/local_time.h"
#include "videoArchive/document_card.h"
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

void loadAndPaint()
{
    videoArchive &w = *page().widget;
    w.reload();
    while (w.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    w.repaint();
}

// Until the first cards are painted: what the user waits for.
void loadFirstPaint() { loadAndPaint(); }

// Until every card of the waiting list is built as well.
void loadAllCards()
{
    loadAndPaint();
    videoArchive &w = *page().widget;
    while (!w.pendingCardsComplete())
        QCoreApplication::processEvents();
    w.repaint();
}

void BM_video_page_first_paint(benchmark::State &state)
{
    for (auto _ : state)
        loadFirstPaint();
    state.counters["cards"] = double(page().widget->sections().pending.size()
                                     + page().widget->sections().completed.size());
}

void BM_video_page_load(benchmark::State &state)
{
    for (auto _ : state)
        loadAllCards();
    state.counters["cards"] = double(page().widget->sections().pending.size()
                                     + page().widget->sections().completed.size());
}

// The cards alone: building one card of two parties.
void BM_document_card(benchmark::State &state)
{
    const DocumentRecord document = page().widget->sections().completed.value(0);
    for (auto _ : state) {
        DocumentCard card(document, {}, *page().prefs);
        benchmark::DoNotOptimize(card.sizeHint());
    }
}

} // namespace

BENCHMARK(BM_video_page_first_paint)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_video_page_load)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_document_card)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepareArchive();
    loadAndPaint();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    page().widget.reset();
    ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
    return 0;
}
