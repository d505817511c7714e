// Speed of the archive's record lists on a large index: 100,000 PDFs, 50,000
// documents with two parties each and 50,000 deliveries.
//
// The index is built once under <temp>/velunor-bench-archive and reused. Every
// list operation's SQL, with its values filled in, is written to
// <temp>/velunor-bench-archive/queries/<name>.sql so that
// bench/archive/sqlite_shell_timing.sh can time the same statements in the
// sqlite3 shell on the same file.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStandardPaths>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <functional>
#include <random>

#include "core_archive/archive_database.h"
#include "core_archive/archive_date_filter.h"
#include "core_archive/local_time.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Record counts the index must hold. prepareIndex compares the tables against them and rebuilds on
// any mismatch, so changing one forces a fresh fill on the next run.
constexpr int kPdfs = 100000;
constexpr int kDocuments = 50000;
constexpr int kDeliveries = 50000;
// Page size passed to getDocumentsPaginated. The PDF and delivery lists take no size here, and
// their middle pages below assume 20 rows a page.
constexpr int kDocumentPageSize = 20;

QString benchRoot() { return QDir::tempPath() + u"/velunor-bench-archive"_s; }

// Never destroyed: its connection must not outlive the application object on
// an early exit of the benchmark library.
ArchiveDatabase &archive()
{
    static ArchiveDatabase *db = new ArchiveDatabase;
    return *db;
}

// The statements SQLite runs, with bound values filled in, while `capture` is set.
QStringList *g_capture = nullptr;

// Callback for sqlite3_trace_v2 with SQLITE_TRACE_STMT, where the third argument is the statement
// about to run. Outside recordQueries, g_capture is null and every statement is ignored.
int traceStatement(unsigned, void *, void *stmt, void *)
{
    if (!g_capture)
        return 0;
    // sqlite3_expanded_sql returns the text with bound values substituted in newly allocated
    // memory, or null if it cannot build it; a null result simply leaves the statement out of the
    // capture.
    if (char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(stmt))) {
        *g_capture << QString::fromUtf8(sql);
        sqlite3_free(sql);
    }
    return 0;
}

void installTrace(QSqlDatabase &db)
{
    // The driver handle wraps a sqlite3* only for the SQLite driver. The type name check keeps the
    // cast from running on any other handle; in that case no trace is installed and the .sql files
    // come out empty.
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3 *h = *static_cast<sqlite3 *const *>(handle.data()))
            sqlite3_trace_v2(h, SQLITE_TRACE_STMT, traceStatement, nullptr);
    }
}

// Aborts the whole run on the first failed insert, before COMMIT, so a partly filled index is not
// benchmarked.
void exec(QSqlQuery &q)
{
    if (!q.exec())
        qFatal("bench fill failed");
}

void fill(QSqlDatabase &db)
{
    // Fixed seed: every rebuild produces the same rows, so timings from rebuilt indexes stay
    // comparable.
    std::mt19937 rng(1402);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QStringList names{u"علی"_s, u"رضا"_s, u"مریم"_s, u"زهرا"_s, u"حسین"_s, u"فاطمه"_s, u"محمد"_s, u"سارا"_s};
    const QStringList kinds{u"اجاره"_s, u"وکالت"_s, u"بیع"_s, u"تعهد"_s};
    const QDateTime start(QDate(2019, 3, 21), QTime(8, 0));
    // Year 1398 to 1404 and month 1 to 12, stored as jy, jm and jym = y * 100 + m, e.g. 1402 and 7
    // give 140207.
    auto month = [&] { return std::pair{pick(1398, 1404), pick(1, 12)}; };
    // Half the rows get a null QString, which binds as SQL NULL for time_hm. The others get an
    // HHMM string such as "0905", from hours 8 to 19 and minutes 0 to 59.
    auto time = [&]() -> QVariant {
        if (pick(0, 1))
            return QVariant(QMetaType::fromType<QString>());
        return u"%1%2"_s.arg(pick(8, 19), 2, 10, QLatin1Char('0')).arg(pick(0, 59), 2, 10, QLatin1Char('0'));
    };

    // One transaction around every insert of the fill, instead of one commit per row.
    QSqlQuery(db).exec(u"BEGIN"_s);
    QSqlQuery pdf(db);
    pdf.prepare(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm, date_source, added_at,"
                " updated_at, file_size, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'filename', ?, ?, ?, 'ie_cache')"_s);
    for (int i = 0; i < kPdfs; ++i) {
        const auto [y, m] = month();
        const int d = pick(1, 29);
        // Names such as 14020715_42.pdf: year, two-digit month and day, then the loop index, which
        // keeps every name unique.
        const QString name
            = u"%1%2%3_%4.pdf"_s.arg(y).arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0')).arg(i);
        // added_at advances 900 seconds per row from start, so the timestamps ascend with i and
        // never repeat.
        const QString at = LocalTime::format(start.addSecs(qint64(i) * 900));
        for (const QVariant &v : QVariantList{u"p%1"_s.arg(i), name, u"pdf/%1/%1-%2/%3"_s.arg(y).arg(m).arg(name), y, m,
                                              d, y * 100 + m, time(), at, at, pick(20000, 900000)})
            pdf.addBindValue(v);
        exec(pdf);
    }
    QSqlQuery doc(db);
    doc.prepare(u"INSERT INTO documents (id, uid, doc_id, doc_type, rel_dir, jy, jm, jd, jym, date_source, created_at,"
                " updated_at, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'database', ?, ?, 'manual')"_s);
    QSqlQuery party(db);
    party.prepare(u"INSERT INTO people (uid, document_id, full_name, national_id, recorded, video_file_name,"
                  " recorded_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    for (int i = 1; i <= kDocuments; ++i) {
        const auto [y, m] = month();
        const int d = pick(1, 29);
        // Document numbers 100007, 100014, … are distinct because i is.
        const QString number = QString::number(100000 + i * 7);
        const QString dir = u"video/%1/%1-%2/%3"_s.arg(y).arg(m, 2, 10, QLatin1Char('0')).arg(number);
        const QString created = LocalTime::format(start.addSecs(qint64(i) * 1800));
        for (const QVariant &v : QVariantList{i, u"d%1"_s.arg(i), number, kinds.at(i % kinds.size()), dir, y, m, d,
                                              y * 100 + m, created, created})
            doc.addBindValue(v);
        exec(doc);
        // A quarter has no recording, a quarter one of two, half are complete.
        const int recordedParties = i % 4 == 0 ? 0 : i % 4 == 1 ? 1 : 2;
        // Each document gets exactly two people rows, and the first recordedParties of them are
        // recorded. For example, i = 5 gives 5 % 4 = 1, so only party 0 has a video and
        // recorded_at.
        for (int p = 0; p < 2; ++p) {
            const bool recorded = p < recordedParties;
            const QString at = LocalTime::format(start.addSecs(qint64(i) * 1800 + pick(60, 864000)));
            // Null string variant that binds NULL to video_file_name and recorded_at for parties
            // without a recording.
            const QVariant none(QMetaType::fromType<QString>());
            for (const QVariant &v : QVariantList{
                     u"q%1_%2"_s.arg(i).arg(p), i, names.at(pick(0, int(names.size()) - 1)) + QString::number(i),
                     u"%1"_s.arg(pick(100000000, 999999999), 10, 10, QLatin1Char('0')), recorded ? 1 : 0,
                     recorded ? QVariant(dir + u"/%1_%2.mp4"_s.arg(number).arg(p)) : none,
                     recorded ? QVariant(at) : none, created, created})
                party.addBindValue(v);
            exec(party);
        }
    }
    QSqlQuery delivery(db);
    delivery.prepare(
        u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, time_hm,"
        " fingerprint_file, pdf_file, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    for (int i = 0; i < kDeliveries; ++i) {
        const auto [y, m] = month();
        const int d = pick(1, 29);
        // Sixteen-digit zero-padded uid, e.g. i = 42 gives r0000000000000042.
        const QString uid = u"r%1"_s.arg(i, 16, 10, QLatin1Char('0'));
        const QString dir = u"delivery/%1/%1-%2/%3"_s.arg(y).arg(m, 2, 10, QLatin1Char('0')).arg(uid);
        const QString at = LocalTime::format(start.addSecs(qint64(i) * 1700));
        for (const QVariant &v : QVariantList{uid, names.at(pick(0, int(names.size()) - 1)) + QString::number(i),
                                              QString::number(100000 + pick(1, 400000)), dir, y, m, d, y * 100 + m,
                                              time(), dir + u"/fingerprint.png"_s, dir + u"/delivery_x.pdf"_s, at, at})
            delivery.addBindValue(v);
        exec(delivery);
    }
    QSqlQuery(db).exec(u"COMMIT"_s);
}

qint64 count(QSqlDatabase &db, const char *table)
{
    QSqlQuery q(db);
    q.exec(u"SELECT COUNT(*) FROM "_s + QLatin1String(table));
    // Returns -1 when the query fails, e.g. on a missing table. That never equals an expected
    // count, so prepareIndex rebuilds in that case too.
    return q.next() ? q.value(0).toLongLong() : -1;
}

void prepareIndex()
{
    const QString root = benchRoot();
    QSqlDatabase &db = archive().initialize(root);
    if (count(db, "pdfs") != kPdfs || count(db, "documents") != kDocuments || count(db, "deliveries") != kDeliveries) {
        // The connection is closed before its folder is deleted. initialize then runs again on the
        // emptied folder, and fill populates that connection.
        archive().close();
        QDir(root).removeRecursively();
        fill(archive().initialize(root));
    }
    // Installed only after any rebuild, on the connection the benchmarks use, so fill's inserts
    // are never traced.
    installTrace(archive().require());
}

// Writes the SQL one call of `op` runs to queries/<name>.sql, for the shell comparison.
void recordQueries(const QString &name, const std::function<void()> &op)
{
    // g_capture points at the local list only while op runs. It is reset to null before the list
    // goes out of scope, so statements from the timed runs are dropped.
    QStringList statements;
    g_capture = &statements;
    op();
    g_capture = nullptr;
    QDir().mkpath(benchRoot() + u"/queries"_s);
    QFile file(benchRoot() + u"/queries/"_s + name + u".sql"_s);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((statements.join(u";\n"_s) + u";\n"_s).toUtf8());
}

// Shared by the four *_range runs.
const JalaliRange kRange{1402, 10, 1, 1402, 12, 29};

void registerList(const QString &name, const std::function<void()> &op)
{
    // Runs op once, untimed, before registration, so the query file holds exactly the statements
    // one timed iteration executes.
    recordQueries(name, op);
    // Fifteen repetitions, reported only as aggregates (mean, median, spread) rather than per
    // repetition.
    benchmark::RegisterBenchmark(name.toStdString().c_str(),
                                 [op](benchmark::State &state) {
                                     for (auto _ : state)
                                         op();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);
}

void registerAll()
{
    ArchiveDatabase &db = archive();
    // Each factory captures page, range and search by value, so every registered closure keeps its
    // own arguments. db is captured by reference to the never-destroyed archive.
    auto pdfs = [&db](int page, std::optional<JalaliRange> range, QString search) {
        return
            [&db, page, range, search] { benchmark::DoNotOptimize(db.pdfs().getPdfsPaginated(page, range, search)); };
    };
    auto documents = [&db](int page, std::optional<JalaliRange> range, QString search) {
        return [&db, page, range, search] {
            benchmark::DoNotOptimize(
                db.documents().getDocumentsPaginated(page, kDocumentPageSize, range, search, u"all"_s));
        };
    };
    auto deliveries = [&db](int page, std::optional<JalaliRange> range, QString search) {
        return [&db, page, range, search] {
            benchmark::DoNotOptimize(db.deliveries().getDeliveriesPaginated(page, range, search));
        };
    };
    registerList(u"pdfs_page1"_s, pdfs(1, std::nullopt, {}));
    // kPdfs / 20 / 2 = 2500, the middle page at 20 rows a page. The documents and deliveries
    // middle pages likewise come to 1250.
    registerList(u"pdfs_middle_page"_s, pdfs(kPdfs / 20 / 2, std::nullopt, {}));
    registerList(u"pdfs_search"_s, pdfs(1, std::nullopt, u"1402"_s));
    registerList(u"pdfs_range"_s, pdfs(1, kRange, {}));
    registerList(u"documents_page1"_s, documents(1, std::nullopt, {}));
    registerList(u"documents_middle_page"_s, documents(kDocuments / kDocumentPageSize / 2, std::nullopt, {}));
    registerList(u"documents_search"_s, documents(1, std::nullopt, u"1402"_s));
    registerList(u"documents_range"_s, documents(1, kRange, {}));
    registerList(u"documents_completed_count"_s,
                 [&db] { benchmark::DoNotOptimize(db.documents().getDocumentsCount(std::nullopt, {})); });
    registerList(u"deliveries_page1"_s, deliveries(1, std::nullopt, {}));
    registerList(u"deliveries_middle_page"_s, deliveries(kDeliveries / 20 / 2, std::nullopt, {}));
    registerList(u"deliveries_search"_s, deliveries(1, std::nullopt, u"1402"_s));
    registerList(u"deliveries_range"_s, deliveries(1, kRange, {}));
    registerList(u"available_months"_s, [&db] { benchmark::DoNotOptimize(db.months().getAvailableMonths()); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The index must be ready and traced before registerAll, because registration runs each
    // operation once to capture its SQL. QCoreApplication comes first because the Qt SQL
    // connection needs it.
    prepareIndex();
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes the connection while the application object still exists, since the static
    // ArchiveDatabase is never destroyed.
    archive().close();
    return 0;
}
