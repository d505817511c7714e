// What a clerk waits for on the list pages of a large archive: 100,000 PDFs
// (with their files), 50,000 documents (1,000 of them pending, one to three
// parties each), 100,000 deliveries and 100,000 letters, with Persian names
// written the way they are typed (ZWNJ, Arabic yeh and kaf beside the Persian
// ones) and every day of the month.
//
// Every operation runs as the pages run it: posted to the database thread and
// awaited; the PDF list through the collector, with its file checks. Each one
// is measured warm and cold: a cold iteration closes the connection, opens the
// index again, waits for its derived search file and drops both from the
// operating system's cache with posix_fadvise before the clock starts. Lists
// just after another program's write (their plain queries) and the rebuild of
// the derived file that write starts are measured too.
//
// Repetitions come from the command line (--benchmark_repetitions, default 5);
// --benchmark_filter picks operations. The archive is built once under
// <temp>/velunor-bench-lists and reused. The SQL each operation runs, with its
// values filled in, is written to queries/<name>.sql there, so that
// bench/lists/shell_batches.sh can time the same statements in the sqlite3 shell.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <regex>
#include <vector>

#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/letter_kinds.h"
#include "core_archive/letter_query.h"
#include "core_archive/letter_text.h"
#include "core_archive/local_time.h"

using namespace velunor;
using namespace Qt::StringLiterals;

// Queries are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr int kPdfs = 100000;
constexpr int kDocuments = 50000;
constexpr int kPending = 1000;
constexpr int kDeliveries = 100000;
constexpr int kLetters = 100000;
constexpr int kDocumentPageSize = 20;
constexpr int kPendingPageSize = 99999; // the video page asks for every pending document at once

QString benchRoot() { return QDir::tempPath() + u"/velunor-bench-lists"_s; }
QString archiveRoot() { return benchRoot() + u"/archive"_s; }

// ---- Realistic names ------------------------------------------------------

const QString kZwnj = QString(QChar(0x200C));

const QStringList &firstNames()
{
    // Arabic yeh (U+064A) and kaf (U+0643) as keyboards and old systems type them.
    static const QStringList names{
        u"محمد"_s,     u"علی"_s,     u"علي"_s,    u"رضا"_s,   u"حسین"_s,  u"حسين"_s,  u"فاطمه"_s, u"زهرا"_s,
        u"مریم"_s,     u"سارا"_s,    u"مهدی"_s,   u"مهدي"_s,  u"كاظم"_s,  u"کاظم"_s,  u"نرگس"_s,  u"یاسمن"_s,
        u"امیرحسین"_s, u"محمدرضا"_s, u"سیدعلی"_s, u"ملیکا"_s, u"پریسا"_s, u"بهاره"_s, u"کیان"_s,  u"آرش"_s,
    };
    return names;
}

const QStringList &lastNames()
{
    static const QStringList names = [] {
        const QStringList stems{u"حسین"_s,  u"محمد"_s,  u"علی"_s,     u"رضا"_s,  u"کریم"_s, u"كريم"_s,
                                u"نیک"_s,   u"قلی"_s,   u"عبدالله"_s, u"میر"_s,  u"صادق"_s, u"جعفر"_s,
                                u"یزدان"_s, u"بهرام"_s, u"شیر"_s,     u"طاهر"_s, u"نوری"_s, u"کاظم"_s};
        const QStringList endings{kZwnj + u"زاده"_s, u"ی"_s,         kZwnj + u"پور"_s, u"یان"_s,
                                  kZwnj + u"نژاد"_s, kZwnj + u"فر"_s};
        QStringList out;
        for (const QString &stem : stems)
            for (const QString &ending : endings)
                out << stem + ending;
        return out;
    }();
    return names;
}

const QStringList &offices()
{
    static const QStringList names{
        u"اداره کل ثبت اسناد و املاک استان تهران"_s,
        u"دادگستری شهرستان کرج"_s,
        u"شهرداری منطقه ۶"_s,
        u"اداره امور مالیاتی غرب تهران"_s,
        u"بانک ملي شعبه مرکزي"_s,
        u"سازمان تأمین اجتماعی"_s,
        u"دفتر اسناد رسمی شماره ۱۲۴"_s,
        u"کانون سردفتران و دفتریاران"_s,
    };
    return names;
}

struct Rng {
    std::mt19937 engine{1402};
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
    const QString &of(const QStringList &list) { return list.at(pick(0, int(list.size()) - 1)); }
};

QString personName(Rng &rng) { return rng.of(firstNames()) + u' ' + rng.of(lastNames()); }

// A Jalali date with every day of its month possible.
struct Day {
    int y, m, d;
};

Day randomDay(Rng &rng)
{
    const int y = rng.pick(1398, 1404);
    const int m = rng.pick(1, 12);
    const int last = m <= 6 ? 31 : m <= 11 ? 30 : (JalaliStamp::isValid(y, 12, 30) ? 30 : 29);
    return {y, m, rng.pick(1, last)};
}

QString two(int v) { return u"%1"_s.arg(v, 2, 10, QLatin1Char('0')); }

QVariant noText() { return QVariant(QMetaType::fromType<QString>()); }

QVariant randomTime(Rng &rng)
{
    return rng.pick(0, 3) == 0 ? noText() : QVariant(two(rng.pick(8, 19)) + two(rng.pick(0, 59)));
}

// Rare search terms: values of one row each, remembered while the archive is filled.
constexpr int kRareRow = 4242;
QString g_rarePdfTerm = u"7342001"_s;
QString g_rareDocTerm = u"6342001"_s;
QString g_rareDeliveryTerm = u"5342001"_s;
QString g_rareLetterTerm = u"پرونده ۹۷۳۴۲"_s;
// Two letters no record holds: a search that walks its list reads all of it.
const QString kRareTwoLetters = u"ژو"_s;

void exec(QSqlQuery &q)
{
    if (!q.exec())
        qFatal("bench fill failed: %s", qPrintable(q.lastQuery()));
}

void bindAll(QSqlQuery &q, const QVariantList &values)
{
    for (const QVariant &v : values)
        q.addBindValue(v);
    exec(q);
}

void fillPdfs(QSqlDatabase &db, Rng &rng)
{
    const QDateTime start(QDate(2019, 3, 21), QTime(8, 0));
    QSqlQuery q(db);
    q.prepare(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm, date_source, added_at,"
              " updated_at, file_size, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'ie_cache')"_s);
    for (int i = 0; i < kPdfs; ++i) {
        const Day day = randomDay(rng);
        const QString date = QString::number(day.y) + two(day.m) + two(day.d);
        // Half are named after the document number, half after the date and time.
        const QString number = i == kRareRow ? g_rarePdfTerm : QString::number(rng.pick(1000000, 1999999));
        const QString name = i % 2 == 0 || i == kRareRow
            ? number + u'_' + date + u'_' + QString::number(i) + u".pdf"_s
            : date + u'_' + two(rng.pick(8, 19)) + two(rng.pick(0, 59)) + u'_' + QString::number(i) + u".pdf"_s;
        const QString dir = u"pdf/%1/%1-%2"_s.arg(day.y).arg(two(day.m));
        const QString at = LocalTime::format(start.addSecs(qint64(i) * 900));
        bindAll(q,
                {u"p%1"_s.arg(i), name, dir + u'/' + name, day.y, day.m, day.d, day.y * 100 + day.m, randomTime(rng),
                 i % 10 ? u"filename"_s : u"file_mtime"_s, at, at, rng.pick(20000, 900000)});
        QDir().mkpath(archiveRoot() + u'/' + dir);
        QFile file(archiveRoot() + u'/' + dir + u'/' + name);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("bench file failed");
    }
}

void fillDocuments(QSqlDatabase &db, Rng &rng)
{
    const QDateTime start(QDate(2019, 3, 21), QTime(8, 0));
    const QStringList kinds{u"اجاره‌نامه"_s, u"وکالت‌نامه"_s, u"بیع"_s, u"تعهدنامه"_s,
                            u"صلح‌نامه"_s};
    QSqlQuery doc(db);
    doc.prepare(u"INSERT INTO documents (id, uid, doc_id, doc_type, rel_dir, jy, jm, jd, jym, date_source, created_at,"
                " updated_at, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'database', ?, ?, 'manual')"_s);
    QSqlQuery party(db);
    party.prepare(u"INSERT INTO people (uid, document_id, full_name, national_id, recorded, video_file_name,"
                  " recorded_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    // The pending documents are spread over the whole archive.
    std::vector<bool> pending(kDocuments + 1, false);
    for (int n = 0; n < kPending;) {
        const int id = rng.pick(1, kDocuments);
        if (!pending[id]) {
            pending[id] = true;
            ++n;
        }
    }
    int partyNo = 0;
    for (int i = 1; i <= kDocuments; ++i) {
        const Day day = randomDay(rng);
        const QString number = i == kRareRow ? g_rareDocTerm : QString::number(rng.pick(1000000, 1999999));
        const QString dir = u"video/%1/%1-%2/%3"_s.arg(day.y).arg(two(day.m)).arg(number);
        const QString created = LocalTime::format(start.addSecs(qint64(i) * 1800));
        bindAll(doc,
                {i, u"d%1"_s.arg(i), number, rng.of(kinds), dir, day.y, day.m, day.d, day.y * 100 + day.m, created,
                 created});
        const int parties = pending[i] && i % 50 == 0 ? 0 : rng.pick(1, 3);
        const int unrecorded = pending[i] ? rng.pick(1, qMax(parties, 1)) : 0;
        for (int p = 0; p < parties; ++p) {
            const bool recorded = p >= unrecorded;
            const QString at = LocalTime::format(start.addSecs(qint64(i) * 1800 + rng.pick(60, 864000)));
            bindAll(party,
                    {u"q%1"_s.arg(++partyNo), i, personName(rng),
                     QString::number(rng.pick(100000000, 999999999)).prepend(u'0'), recorded ? 1 : 0,
                     recorded ? QVariant(dir + u"/%1_%2.mp4"_s.arg(number).arg(p)) : noText(),
                     recorded ? QVariant(at) : noText(), created, created});
        }
    }
}

void fillDeliveries(QSqlDatabase &db, Rng &rng)
{
    const QDateTime start(QDate(2019, 3, 21), QTime(8, 0));
    QSqlQuery q(db);
    q.prepare(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, time_hm,"
              " fingerprint_file, pdf_file, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    for (int i = 0; i < kDeliveries; ++i) {
        const Day day = randomDay(rng);
        const QString uid = u"r%1"_s.arg(i, 16, 10, QLatin1Char('0'));
        const QString dir = u"delivery/%1/%1-%2/%3"_s.arg(day.y).arg(two(day.m)).arg(uid);
        const QString at = LocalTime::format(start.addSecs(qint64(i) * 850));
        const QString number = i == kRareRow ? g_rareDeliveryTerm : QString::number(rng.pick(1000000, 1999999));
        bindAll(q,
                {uid, personName(rng), number, dir, day.y, day.m, day.d, day.y * 100 + day.m, randomTime(rng),
                 dir + u"/fingerprint.png"_s, dir + u"/delivery_"_s + number + u".pdf"_s, at, at});
    }
}

void fillLetters(QSqlDatabase &db, Rng &rng)
{
    const QString body
        = u"بدین‌وسیله به استحضار می‌رساند که درخواست شماره مذکور بررسی شد. "_s
              .repeated(6);
    const QStringList statuses = letterStatuses();
    QSqlQuery q(db);
    q.prepare(u"INSERT INTO letters (uid, kind, number, number_year, number_seq, jy, jm, jd, jym, time_hm, party, "
              "party_norm, status, subject, subject_norm, body, rel_dir, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    int seq[8] = {};
    for (int i = 0; i < kLetters; ++i) {
        const Day day = randomDay(rng);
        const bool out = rng.pick(0, 1) == 0;
        const QString uid = u"bench%1"_s.arg(i, 12, 10, QLatin1Char('0'));
        const QString party = rng.pick(0, 2) == 0 ? rng.of(offices()) : personName(rng);
        const QString subject = i == kRareRow
            ? u"پیرو نامه درباره "_s + g_rareLetterTerm
            : u"پیرو نامه درباره پرونده %1 %2"_s.arg(rng.pick(10000, 99999)).arg(rng.of(lastNames()));
        const int s = out ? ++seq[day.y - 1398] : 0;
        bindAll(q,
                {uid, out ? u"out"_s : u"in"_s,
                 out ? u"%1%2"_s.arg(day.y).arg(s) : u"%1/%2"_s.arg(rng.pick(100, 999)).arg(i),
                 out ? QVariant(day.y) : QVariant(QMetaType::fromType<int>()),
                 out ? QVariant(s) : QVariant(QMetaType::fromType<int>()), day.y, day.m, day.d, day.y * 100 + day.m,
                 two(rng.pick(8, 19)) + two(rng.pick(0, 59)), party, LetterText::norm(party), rng.of(statuses), subject,
                 LetterText::norm(subject), body, u"letters/%1/%1-%2/%3"_s.arg(day.y).arg(two(day.m)).arg(uid),
                 u"2024-01-01T00:00:00.000"_s, u"2024-01-01T00:00:00.000"_s});
    }
}

qint64 rows(QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    if (!q.exec(u"SELECT COUNT(*) FROM "_s + table) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

void prepareArchive()
{
    ArchiveDb::run([](ArchiveDatabase &index) {
        QSqlDatabase *db = &index.initialize(archiveRoot());
        if (rows(*db, u"pdfs"_s) == kPdfs && rows(*db, u"documents"_s) == kDocuments
            && rows(*db, u"deliveries"_s) == kDeliveries && rows(*db, u"letters"_s) == kLetters)
            return;
        index.close();
        QDir(benchRoot()).removeRecursively();
        db = &index.initialize(archiveRoot());
        Rng rng;
        QSqlQuery(*db).exec(u"BEGIN"_s);
        fillPdfs(*db, rng);
        fillDocuments(*db, rng);
        fillDeliveries(*db, rng);
        fillLetters(*db, rng);
        QSqlQuery(*db).exec(u"COMMIT"_s);
    }).waitForFinished();
}

// ---- Cold runs --------------------------------------------------------------

void dropFromCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Drops every file of the archive's system folder from the cache.
void dropSystemFilesFromCache()
{
    const QDir system(ArchivePaths::systemDir(archiveRoot()));
    for (const QString &name : system.entryList(QDir::Files | QDir::Hidden))
        dropFromCache(system.filePath(name));
}

void waitForDerived();

// Closes the database thread's connection, opens the index again with its
// derived file built anew, and drops the archive's system files from the cache.
void makeCold()
{
    ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
    waitForDerived();
    dropSystemFilesFromCache();
}

// ---- The statements for the shell comparison --------------------------------

QStringList *g_capture = nullptr;

int traceStatement(unsigned, void *, void *stmt, void *)
{
    if (!g_capture)
        return 0;
    if (char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(stmt))) {
        *g_capture << QString::fromUtf8(sql);
        sqlite3_free(sql);
    }
    return 0;
}

sqlite3 *rawHandle(QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.constData())
        : nullptr;
}

void setTrace(bool on)
{
    ArchiveDb::run([on](ArchiveDatabase &db) {
        if (sqlite3 *h = rawHandle(db.require()))
            sqlite3_trace_v2(h, on ? SQLITE_TRACE_STMT : 0, on ? traceStatement : nullptr, nullptr);
    }).waitForFinished();
}

// Writes the SQL one run of `op` sends to SQLite to queries/<name>.sql.
void recordQueries(const QString &name, const std::function<void()> &op)
{
    QStringList statements;
    setTrace(true);
    g_capture = &statements;
    op();
    g_capture = nullptr;
    setTrace(false);
    // Statements SQLite runs inside others (trigger comments, the full-text
    // index's reads of its own tables) are not part of the SQL sent.
    static const QRegularExpression inner(u"^--|\\.'?\"?\\w+_(data|idx|content|docsize|config)\\b"_s);
    QStringList sent;
    for (const QString &s : std::as_const(statements))
        if (!inner.match(s).hasMatch())
            sent << s;
    QDir().mkpath(benchRoot() + u"/queries"_s);
    QFile file(benchRoot() + u"/queries/"_s + name + u".sql"_s);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((sent.join(u";\n"_s) + u";\n"_s).toUtf8());
}

// ---- Registration -------------------------------------------------------------

// Whether --benchmark_filter picks a benchmark of this name: operations it
// leaves out are neither run once nor recorded, so a filtered run starts at once.
bool picked(const QString &name)
{
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "all" || filter == "." || filter.front() == '-')
        return true;
    const std::regex pattern(filter, std::regex::extended);
    return std::regex_search((name + u"/warm"_s).toStdString(), pattern)
        || std::regex_search((name + u"/cold"_s).toStdString(), pattern);
}

void registerOp(const QString &name, const std::function<void()> &op)
{
    if (!picked(name))
        return;
    op(); // the first run may build what later runs reuse
    // The shell runs the plain query of the same list, as read from the index alone.
    ArchiveSearchIndex::setEnabled(false);
    recordQueries(name, op);
    ArchiveSearchIndex::setEnabled(true);
    benchmark::RegisterBenchmark((name + u"/warm"_s).toStdString().c_str(), [op](benchmark::State &state) {
        // An earlier benchmark's write as another program may have left a rebuild running.
        waitForDerived();
        for (auto _ : state)
            op();
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + u"/cold"_s).toStdString().c_str(),
                                 [op](benchmark::State &state) {
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         makeCold();
                                         state.ResumeTiming();
                                         op();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4);
}

template<typename Work>
std::function<void()> onDbThread(Work work)
{
    return [work] { benchmark::DoNotOptimize(ArchiveDb::run(work).result()); };
}

std::function<void()> pdfList(int page, std::optional<JalaliRange> range, QString search)
{
    return [=] {
        benchmark::DoNotOptimize(ArchiveCollector::getPdfFilesPaginated(page, range, search, archiveRoot()).result());
    };
}

std::function<void()> deliveryList(int page, std::optional<JalaliRange> range, QString search)
{
    return onDbThread([=](ArchiveDatabase &db) {
        db.initialize(archiveRoot());
        return db.deliveries().getDeliveriesPaginated(page, range, search).items.size();
    });
}

// As the video page loads: every pending document, the completed count and a
// page of completed ones.
std::function<void()> videoPage(int page, std::optional<JalaliRange> range, QString search)
{
    return onDbThread([=](ArchiveDatabase &db) {
        db.initialize(archiveRoot());
        const auto pending = db.documents().getDocumentsPaginated(1, kPendingPageSize, range, search, u"pending"_s);
        const qint64 count = db.documents().getDocumentsCount(range, search);
        const int pages = int(qMax<qint64>(1, (count + kDocumentPageSize - 1) / kDocumentPageSize));
        const auto completed = db.documents().getDocumentsPaginated(qMin(page, pages), kDocumentPageSize, range, search,
                                                                    u"completed"_s);
        return pending.size() + completed.size();
    });
}

std::function<void()> documentList(int page, QString search, QString status)
{
    return onDbThread([=](ArchiveDatabase &db) {
        db.initialize(archiveRoot());
        return db.documents().getDocumentsPaginated(page, kDocumentPageSize, std::nullopt, search, status).size();
    });
}

std::function<void()> letterList(int page, LetterQuery query)
{
    return onDbThread(
        [=](ArchiveDatabase &db) { return db.letters().page(archiveRoot(), page, 20, query).items.size(); });
}

const JalaliRange kRange{1402, 10, 1, 1402, 12, 29};

// Waits on the database thread until the derived file is built and in use.
void waitForDerived()
{
    ArchiveDb::run([](ArchiveDatabase &db) {
        QSqlDatabase &index = db.initialize(archiveRoot());
        db.searchIndex().waitForBuild(index);
        if (!db.searchIndex().prepare(index))
            qFatal("bench: the derived file was not built");
    }).waitForFinished();
}

// Another program changes one row of `table` (a connection of its own, which
// keeps no derived data): the lists' derived file is stale from then on.
void writeAsOtherProgram(const QString &table)
{
    const QString name = u"bench_other_program"_s;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        other.setDatabaseName(ArchivePaths::dbPath(archiveRoot()));
        if (!other.open())
            qFatal("bench: the other program cannot open the index");
        QSqlQuery q(other);
        // A write of the same value leaves the file as it was (SQLite skips an
        // unchanged row): a space comes and goes at the end of the value instead.
        if (!q.exec(u"UPDATE "_s + table
                    + u" SET updated_at = CASE WHEN updated_at LIKE '% ' THEN rtrim(updated_at)"
                      " ELSE updated_at || ' ' END WHERE id = 7"_s)
            || q.numRowsAffected() != 1)
            qFatal("bench: the other program's write failed");
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A list just after another program's write, before the rebuild is in: its
// plain query. The rebuild that write starts is waited for outside the clock.
void registerAfterOtherWrite(const QString &name, const QString &table, const std::function<void()> &op)
{
    if (!picked(name))
        return;
    benchmark::RegisterBenchmark((name + u"/warm"_s).toStdString().c_str(),
                                 [op, table](benchmark::State &state) {
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         waitForDerived();
                                         op(); // the page's own rows in the cache, as a clerk paging finds them
                                         writeAsOtherProgram(table);
                                         state.ResumeTiming();
                                         op();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5); // each one waits for a whole rebuild
}

// The whole rebuild of the derived file after another program's write, as the
// program runs it in the background: from the write until the new file is in use.
void registerRebuild()
{
    const QString name = u"rebuild_after_other_write"_s;
    if (!picked(name))
        return;
    benchmark::RegisterBenchmark((name + u"/warm"_s).toStdString().c_str(),
                                 [](benchmark::State &state) {
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         waitForDerived();
                                         writeAsOtherProgram(u"pdfs"_s);
                                         state.ResumeTiming();
                                         ArchiveDb::run([](ArchiveDatabase &db) {
                                             db.deliveries().getDeliveriesPaginated(
                                                 1, std::nullopt, {}); // notices the write, starts the rebuild
                                         }).waitForFinished();
                                         waitForDerived();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

void registerAll()
{
    waitForDerived();
    registerOp(u"pdfs_page1"_s, pdfList(1, std::nullopt, {}));
    registerOp(u"pdfs_last_page"_s, pdfList(kPdfs / 20, std::nullopt, {}));
    registerOp(u"pdfs_middle_page"_s, pdfList(kPdfs / 20 / 2, std::nullopt, {}));
    registerOp(u"pdfs_range"_s, pdfList(1, kRange, {}));
    registerOp(u"pdfs_search_rare"_s, pdfList(1, std::nullopt, g_rarePdfTerm));
    registerOp(u"pdfs_search_common"_s, pdfList(1, std::nullopt, u"1402"_s));
    registerOp(u"pdfs_search_common_last"_s, pdfList(700, std::nullopt, u"1402"_s));
    registerOp(u"pdfs_search_2"_s, pdfList(1, std::nullopt, u"_9"_s));
    registerAfterOtherWrite(u"pdfs_search_after_other_write"_s, u"pdfs"_s, pdfList(1, std::nullopt, g_rarePdfTerm));

    registerOp(u"deliveries_page1"_s, deliveryList(1, std::nullopt, {}));
    registerOp(u"deliveries_last_page"_s, deliveryList(kDeliveries / 20, std::nullopt, {}));
    registerOp(u"deliveries_middle_page"_s, deliveryList(kDeliveries / 20 / 2, std::nullopt, {}));
    registerOp(u"deliveries_range"_s, deliveryList(1, kRange, {}));
    registerOp(u"deliveries_search_rare"_s, deliveryList(1, std::nullopt, g_rareDeliveryTerm));
    registerOp(u"deliveries_search_name"_s, deliveryList(1, std::nullopt, u"یزدان‌فر"_s));
    registerOp(u"deliveries_search_common"_s, deliveryList(1, std::nullopt, u"محمد"_s));
    registerOp(u"deliveries_search_2"_s, deliveryList(1, std::nullopt, u"عل"_s));
    registerAfterOtherWrite(u"deliveries_search_after_other_write"_s, u"deliveries"_s,
                            deliveryList(1, std::nullopt, g_rareDeliveryTerm));

    registerOp(u"video_page1"_s, videoPage(1, std::nullopt, {}));
    registerOp(u"video_page_last"_s, videoPage(kDocuments / kDocumentPageSize, std::nullopt, {}));
    registerOp(u"video_page_range"_s, videoPage(1, kRange, {}));
    registerOp(u"video_search_rare"_s, videoPage(1, std::nullopt, g_rareDocTerm));
    registerOp(u"video_search_name"_s, videoPage(1, std::nullopt, u"یزدان‌فر"_s));
    registerOp(u"video_search_common"_s, videoPage(1, std::nullopt, u"محمد"_s));
    registerOp(u"video_search_2"_s, videoPage(1, std::nullopt, u"عل"_s));
    registerAfterOtherWrite(u"video_page1_after_other_write"_s, u"documents"_s, videoPage(1, std::nullopt, {}));
    registerOp(u"documents_all_middle_page"_s, documentList(kDocuments / kDocumentPageSize / 2, {}, u"all"_s));
    registerOp(u"documents_completed_middle_page"_s,
               documentList((kDocuments - kPending) / kDocumentPageSize * 3 / 5, {}, u"completed"_s));
    registerOp(u"documents_completed_last"_s,
               documentList((kDocuments - kPending) / kDocumentPageSize, {}, u"completed"_s));

    registerOp(u"letters_page1"_s, letterList(1, {}));
    registerOp(u"letters_last_page"_s, letterList(kLetters / 20, {}));
    registerOp(u"letters_middle_page"_s, letterList(kLetters / 20 / 2, {}));
    registerOp(u"letters_range"_s, letterList(1, {.range = JalaliRange::build(1403, 5, 1, 1403, 5, 31)}));
    registerOp(u"letters_search_rare"_s, letterList(1, {.text = g_rareLetterTerm}));
    registerOp(u"letters_search_name"_s, letterList(1, {.text = u"یزدان‌فر"_s}));
    registerOp(u"letters_search_common"_s, letterList(1, {.text = u"ثبت"_s}));
    registerOp(u"letters_search_2"_s, letterList(1, {.text = u"عل"_s}));
    registerAfterOtherWrite(u"letters_search_after_other_write"_s, u"letters"_s,
                            letterList(1, {.text = g_rareLetterTerm}));
    registerRebuild();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ArchiveSearchIndex::setEnabled(true);
    // Five repetitions and their aggregates unless the command line says otherwise.
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    bool hasRepetitions = false;
    for (int i = 1; i < argc; ++i)
        hasRepetitions |= QByteArray(argv[i]).startsWith("--benchmark_repetitions");
    if (!hasRepetitions) {
        args.push_back(repetitions);
        args.push_back(aggregates);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    prepareArchive();
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
    return 0;
}
