// Speed of the PDF archive page on 100,000 PDF rows: from the search debounce
// firing to the painted page of 20 (the query on the database thread, the file
// checks of the page's rows, the entries built and painted), offscreen.
//
// The archive is built once under <temp>/velunor-bench-pages (rows and empty
// files) and reused.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/local_time.h"
#include "pdfArchive/downloads_widget.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Row count; prepareArchive rebuilds everything if the table holds any other number.
constexpr int kPdfs = 100000;

// A fixed path rather than a temporary directory, so the archive survives between runs.
QString benchRoot()
{
    return QDir::tempPath() + u"/velunor-bench-pages"_s;
}

QString archiveRoot()
{
    return benchRoot() + u"/archive"_s;
}

void fill(ArchiveDatabase &db)
{
    QSqlDatabase &sql = db.require();
    // Fixed seed, so every rebuild draws the same rows.
    std::mt19937 rng(1402);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QDateTime start(QDate(2019, 3, 21), QTime(8, 0));
    // All inserts run in one transaction, committed at the end.
    QSqlQuery(sql).exec(u"BEGIN"_s);
    QSqlQuery pdf(sql);
    // Twelve placeholders are bound in order per row; source is always the literal ie_cache.
    pdf.prepare(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm, date_source, added_at,"
                " updated_at, file_size, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'ie_cache')"_s);
    for (int i = 0; i < kPdfs; ++i) {
        const int y = pick(1398, 1404);
        const int m = pick(1, 12);
        const int d = pick(1, 29);
        // For example, y = 1402, m = 3, d = 7 and i = 42 give 14020307_42.pdf.
        const QString name =
            u"%1%2%3_%4.pdf"_s.arg(y).arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0')).arg(i);
        const QString dir = u"pdf/%1/%1-%2"_s.arg(y).arg(m, 2, 10, QLatin1Char('0'));
        // Rows are stamped 900 seconds apart from the start, so row 4 is one hour after row 0.
        const QString at = LocalTime::format(start.addSecs(qint64(i) * 900));
        // About half the rows get a four-digit hour and minute between 0800 and 1959; the rest get
        // a null string.
        const QVariant time = pick(0, 1) ? QVariant(u"%1%2"_s.arg(pick(8, 19), 2, 10, QLatin1Char('0'))
                                                        .arg(pick(0, 59), 2, 10, QLatin1Char('0')))
                                         : QVariant(QMetaType::fromType<QString>());
        // Every tenth row (i divisible by 10) gets file_mtime as its date source and the rest get
        // filename; the file size is random between 20,000 and 900,000.
        for (const QVariant &v : QVariantList{u"p%1"_s.arg(i), name, dir + u'/' + name, y, m, d, y * 100 + m, time,
                                              i % 10 ? u"filename"_s : u"file_mtime"_s, at, at, pick(20000, 900000)})
            pdf.addBindValue(v);
        if (!pdf.exec())
            qFatal("bench fill failed");
        // Each row also gets an empty file at its relative path, so the page's file checks find
        // it.
        QDir().mkpath(archiveRoot() + u'/' + dir);
        QFile file(archiveRoot() + u'/' + dir + u'/' + name);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("bench file failed");
    }
    QSqlQuery(sql).exec(u"COMMIT"_s);
}

void prepareArchive()
{
    // Runs on the database thread and blocks until it is done.
    ArchiveDb::run([](ArchiveDatabase &db) {
        db.initialize(archiveRoot());
        QSqlQuery q(db.require());
        q.exec(u"SELECT COUNT(*) FROM pdfs"_s);
        if (!q.next() || q.value(0).toInt() != kPdfs) {
            // The database is closed before its folder is deleted, and the settings file under
            // benchRoot goes with it.
            db.close();
            QDir(benchRoot()).removeRecursively();
            db.initialize(archiveRoot());
            fill(db);
        }
    }).waitForFinished();
}

struct Page {
    std::unique_ptr<SharedPreferencesManager> prefs;
    std::unique_ptr<DownloadsWidget> widget;
};

Page &page()
{
    // The Page is created once and never destroyed; main resets the widget itself before closing
    // the database.
    static Page *p = [] {
        auto *page = new Page;
        page->prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(benchRoot() + u"/settings.json"_s));
        // The archive path must be set before the widget is built on it.
        page->prefs->setArchivePath(archiveRoot()).waitForFinished();
        page->widget = std::make_unique<DownloadsWidget>(*page->prefs, nullptr, nullptr);
        page->widget->resize(1100, 800);
        page->widget->show();
        return page;
    }();
    return *p;
}

// Types the search, fires the debounce and waits until the new page is painted.
void searchAndPaint(const QString &text)
{
    DownloadsWidget &w = *page().widget;
    w.searchField()->setText(text);
    w.flushSearch();
    // Waits up to 5 ms per round for events until the page's load is finished.
    while (w.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Paints synchronously, so the paint is part of the timing.
    w.repaint();
}

void registerSearch(const char *name, QStringList texts)
{
    // The index starts at 0 on each run and alternates between the texts.
    benchmark::RegisterBenchmark(name, [texts](benchmark::State &state) {
        int i = 0;
        for (auto _ : state)
            searchAndPaint(texts.at(i++ % texts.size()));
    })->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is created to take effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The archive and the page are built before any benchmark, so that cost is not timed.
    prepareArchive();
    page();
    // Alternating texts so that every iteration really reloads.
    registerSearch("pdf_page_no_search", {QString(), u" "_s});
    registerSearch("pdf_page_search_year", {u"1402"_s, u"1403"_s});
    registerSearch("pdf_page_search_name", {u"_123"_s, u"_456"_s});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The widget is destroyed before the database it reads is closed on its thread.
    page().widget.reset();
    ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
    return 0;
}
