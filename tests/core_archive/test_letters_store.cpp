/*
 * Exercises the letter store over a real index in a temporary archive: paged listing with search
 * text, filters, exclusions and counts, single-letter fetches, month summaries, meta.json mirrors,
 * deletion of letters and whole months, contacts, the letterhead and JSON files under letters. The
 * fixtures add, link and attach write rows with plain SQL and make the matching folders and files,
 * so only the store's own reads and writes are under test. init makes each archive ready and
 * cleanup closes the shared index before the folder goes. Deletion tests inject failures through
 * triggers, blocked paths, a read-only index and failing file operations.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/letter_text.h"
#include "core_archive/month_summary.h"
#include "core_archive/ordered_json.h"
#include "failing_file_operations.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace Qt::StringLiterals;

// Fixtures and queries are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Column values for one fixture letter; add fills in an empty uid or relDir, and subject may be
// left null.
struct Seed {
    QString uid;
    QString kind = u"in"_s;
    QString number = u"1"_s;
    int jy = 1403;
    int jm = 1;
    int jd = 1;
    QString timeHm = u"0900"_s;
    QString party = u"اداره ثبت"_s;
    QString subject;
    QString status = u"sent"_s;
    QString relDir; // default: letters/<jy>/<jy>-<jm>/<uid>
};

// Builds the folder the store expects, zero-padding the month: jy 1403, jm 5 and uid u give
// letters/1403/1403-05/u.
QString defaultRelDir(const Seed &s)
{
    return u"letters/%1/%1-%2/%3"_s.arg(s.jy).arg(s.jm, 2, 10, QLatin1Char('0')).arg(s.uid);
}

} // namespace

class TestLettersStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pageOrder();
    void pagingPastTheEnd();
    void searchByNumberWithPersianDigits();
    void searchPartOfNumberOnlyThroughText();
    void searchLiteralPercentAndUnderscore();
    void pageAgreesWithPlainQuery_data();
    void pageAgreesWithPlainQuery();
    void rangeAcrossYearEnd();
    void unknownKindOrStatusFiltersNothing();
    void kindStatusAndPartyFilters();
    void searchCombinedWithOtherFilters();
    void excludeIds();
    void countsOnPage();
    void getByIdWithAttachmentsAndRelated();
    void monthSummaryByLetterDate();
    void archiveMonthSummaryCountsLetters();
    void writeMetaMirrorsRecord();
    void writeMetaRefusesForeignRelDir();

    void deleteRewritesLinkedMirrors();
    void deleteUnknownIdChangesNothing();
    void deleteWithLockedMetaKeepsEverything();
    void deleteWithFailingTransactionRestoresMeta();
    void aRefusedDeleteKeepsTheLetterWhole_data();
    void aRefusedDeleteKeepsTheLetterWhole();
    void deleteNeverTouchesForeignFolder();
    void deleteNeverFollowsLinkedFolder();
    void deleteMonthCountsFailures();
    void deleteMonthByLetterDateNotFolder();

    void contactsDeduplicateBySearchForm();
    void deleteContactInUse();
    void contactsFileIsExact();
    void letterheadSaveAndLoad();
    void letterheadRefusedStoresNothing();
    void letterheadLoadIgnoresBadValues();
    void letterheadSideFileWarning();
    void rootFileReading();

private:
    // Opens the index through the letter store if needed and returns its connection; every fixture
    // writes through it.
    QSqlDatabase &db() { return test::letters().open(m_root); }
    qint64 add(Seed s);
    void link(qint64 a, qint64 b);
    qint64 attach(qint64 letterId, const QString &uid, int bytes, const QString &relDir = {});
    QList<qint64> ids(const LetterPage &page) const;
    QString folderOf(qint64 id);
    QByteArray readFile(const QString &path) const;
    int rows(const QString &sql);

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    // Counter for generated uids, so letters added in one test get distinct uids in the order they
    // are added.
    int m_serial = 0;
};

void TestLettersStore::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_root = m_tmp->filePath(u"archive"_s);
    // Every test starts from an upgraded, empty index.
    QVERIFY(test::letters().isReady(m_root));
}

void TestLettersStore::cleanup()
{
    test::archiveIndex().close();
    m_tmp.reset();
}

// Inserts one letter straight into the table and creates its folder, returning the new row id; a
// failed insert aborts the run because callers depend on the id.
qint64 TestLettersStore::add(Seed s)
{
    // Generated uids pad the serial to three digits, e.g. the second letter in a test gets
    // letter002abcdefgh.
    if (s.uid.isEmpty())
        s.uid = u"letter%1abcdefgh"_s.arg(++m_serial, 3, 10, QLatin1Char('0'));
    if (s.relDir.isEmpty())
        s.relDir = defaultRelDir(s);
    // A null subject becomes an empty string, so subject and its normal form bind as text rather
    // than NULL.
    if (s.subject.isNull())
        s.subject = u""_s;
    const bool out = s.kind == u"out"_s;
    QSqlQuery q(db());
    q.prepare(u"INSERT INTO letters (uid, kind, number, number_year, number_seq, jy, jm, jd, jym, time_hm, party, "
              "party_norm, status, subject, subject_norm, body, rel_dir, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    q.addBindValue(s.uid);
    q.addBindValue(s.kind);
    q.addBindValue(s.number);
    // Only outgoing numbers are split: 140312 gives number_year 1403 and number_seq 12; incoming
    // letters bind NULL integers for both.
    q.addBindValue(out ? QVariant(s.number.left(4).toInt()) : QVariant(QMetaType::fromType<int>()));
    q.addBindValue(out ? QVariant(s.number.mid(4).toInt()) : QVariant(QMetaType::fromType<int>()));
    q.addBindValue(s.jy);
    q.addBindValue(s.jm);
    q.addBindValue(s.jd);
    // The month key, e.g. 1403 and 7 give 140307, the value monthSummary and deleteMonthLetters
    // are called with.
    q.addBindValue(s.jy * 100 + s.jm);
    q.addBindValue(s.timeHm);
    q.addBindValue(s.party);
    // party_norm and subject_norm hold LetterText::norm of the text, the forms the store's filters
    // and search compare against.
    q.addBindValue(LetterText::norm(s.party));
    q.addBindValue(s.status);
    q.addBindValue(s.subject);
    q.addBindValue(LetterText::norm(s.subject));
    q.addBindValue(u"متن"_s);
    q.addBindValue(s.relDir);
    q.addBindValue(u"2024-09-26T09:30:00.000"_s);
    q.addBindValue(u"2024-09-26T09:30:00.000"_s);
    if (!q.exec())
        qFatal("seed insert failed: %s", qPrintable(q.lastError().text()));
    const qint64 id = q.lastInsertId().toLongLong();
    // The folder is created so attach can write files into it and writeMeta has somewhere to
    // write.
    QDir().mkpath(m_root + u'/' + s.relDir);
    return id;
}

void TestLettersStore::link(qint64 a, qint64 b)
{
    QSqlQuery q(db());
    q.prepare(u"INSERT INTO letter_links (letter_a, letter_b, created_at) VALUES (?, ?, 'x')"_s);
    // The smaller id goes first because the schema refuses links whose letter_a is not below
    // letter_b.
    q.addBindValue(std::min(a, b));
    q.addBindValue(std::max(a, b));
    if (!q.exec())
        qFatal("link failed");
}

// Adds an attachment row with the given byte size and writes a file of that many bytes into the
// letter's folder, or into relDir under the root when given; returns the attachment id.
qint64 TestLettersStore::attach(qint64 letterId, const QString &uid, int bytes, const QString &relDir)
{
    const QString fileName = u"att_"_s + uid + u".pdf"_s;
    QSqlQuery q(db());
    q.prepare(u"INSERT INTO letter_attachments (uid, letter_id, file_name, original_name, mime, size, sha256, "
              "uploaded_at) VALUES (?, ?, ?, 'a.pdf', 'application/pdf', ?, NULL, '2024-09-26T09:30:00.000')"_s);
    q.addBindValue(uid);
    q.addBindValue(letterId);
    q.addBindValue(fileName);
    q.addBindValue(bytes);
    if (!q.exec())
        qFatal("attach failed");
    const QString folder = relDir.isEmpty() ? folderOf(letterId) : m_root + u'/' + relDir;
    QFile f(folder + u'/' + fileName);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("attachment file");
    f.write(QByteArray(bytes, 'p'));
    return q.lastInsertId().toLongLong();
}

// Absolute folder of a letter from its rel_dir, or an empty string for an unknown id.
QString TestLettersStore::folderOf(qint64 id)
{
    QSqlQuery q(db());
    q.prepare(u"SELECT rel_dir FROM letters WHERE id = ?"_s);
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return {};
    return m_root + u'/' + q.value(0).toString();
}

QList<qint64> TestLettersStore::ids(const LetterPage &page) const
{
    QList<qint64> out;
    for (const LetterRecord &r : page.items)
        out << r.id;
    return out;
}

// Empty on a missing or unreadable file, so tests can check absence and content with one call.
QByteArray TestLettersStore::readFile(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// First column of the first row, or -1 when the query fails.
int TestLettersStore::rows(const QString &sql)
{
    QSqlQuery q(db());
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Listing order is day, then time, then id, all descending: e leads with the latest day, and a and
// c, equal in date and time, come out with the later-added c first.
void TestLettersStore::pageOrder()
{
    const qint64 a = add({.jy = 1403, .jm = 5, .jd = 10, .timeHm = u"0900"_s});
    const qint64 b = add({.jy = 1403, .jm = 5, .jd = 10, .timeHm = u"1000"_s});
    const qint64 c = add({.jy = 1403, .jm = 5, .jd = 10, .timeHm = u"0900"_s});
    const qint64 d = add({.jy = 1402, .jm = 12, .jd = 29});
    const qint64 e = add({.jy = 1403, .jm = 6, .jd = 1});
    const qint64 f = add({.jy = 1403, .jm = 5, .jd = 11, .timeHm = u"0000"_s});
    // Arguments are the root, page number, page size and query; an empty query lists every letter.
    const LetterPage page = test::letters().page(m_root, 1, 20, {});
    QCOMPARE(page.total, 6);
    QCOMPARE(ids(page), (QList<qint64>{e, f, b, c, a, d}));
}

void TestLettersStore::pagingPastTheEnd()
{
    for (int i = 0; i < 5; ++i)
        add({.jd = i + 1});
    // With 5 letters and 2 per page, page 3 holds one and page 4 none, yet the total still reports
    // 5.
    const LetterPage past = test::letters().page(m_root, 4, 2, {});
    QVERIFY(past.items.isEmpty());
    QCOMPARE(past.total, 5);
    QCOMPARE(test::letters().page(m_root, 3, 2, {}).items.size(), 1);
    // Page 0 and negative pages give the same letters as page 1.
    QCOMPARE(ids(test::letters().page(m_root, 0, 2, {})), ids(test::letters().page(m_root, 1, 2, {})));
    QCOMPARE(ids(test::letters().page(m_root, -3, 2, {})), ids(test::letters().page(m_root, 1, 2, {})));
}

void TestLettersStore::searchByNumberWithPersianDigits()
{
    const qint64 wanted = add({.kind = u"out"_s, .number = u"140312"_s});
    add({.kind = u"out"_s, .number = u"140313"_s});
    const qint64 incoming = add({.number = u"12/34"_s});
    // Persian digits in the text find the outgoing number written in ASCII digits, and only the
    // exact number: 140313 stays out.
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {.text = u"۱۴۰۳۱۲"_s})), QList<qint64>{wanted});
    // Spaces around and inside the text are ignored for the number comparison, so it finds the
    // incoming number 12/34.
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {.text = u" ۱۲ / ۳۴ "_s})), QList<qint64>{incoming});
}

void TestLettersStore::searchPartOfNumberOnlyThroughText()
{
    add({.kind = u"out"_s, .number = u"140312"_s});
    // Part of a number matches nothing, because numbers are compared whole.
    QCOMPARE(test::letters().page(m_root, 1, 20, {.text = u"4031"_s}).total, 0);
    const qint64 mentioned = add({.subject = u"پیرو نامه 4031"_s});
    // The same digits inside a subject are found through the text, with Persian and ASCII digits
    // treated alike.
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {.text = u"۴۰۳۱"_s})), QList<qint64>{mentioned});
}

void TestLettersStore::searchLiteralPercentAndUnderscore()
{
    const qint64 percent = add({.party = u"تخفیف 50% ویژه"_s});
    add({.party = u"تخفیف 500 ویژه"_s});
    const qint64 underscore = add({.party = u"a_b"_s});
    add({.party = u"axb"_s});
    const qint64 backslash = add({.subject = u"c\\d"_s});
    // %, _ and a backslash match only themselves: % stands for no run of characters and _ for no
    // single one.
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {.text = u"%"_s})), QList<qint64>{percent});
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {.text = u"_"_s})), QList<qint64>{underscore});
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {.text = u"\\"_s})), QList<qint64>{backslash});
}

// Each row gives a search text, a kind filter (empty for none), a page number and a page size,
// aimed at first, middle, last, short and past-the-end pages.
void TestLettersStore::pageAgreesWithPlainQuery_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("size");

    // Over a thousand matches are counted apart from the page; fewer are counted
    // from the matches themselves.
    QTest::newRow("many matches, first page") << u"پرونده"_s << QString() << 1 << 20;
    // All 1,003 seeded letters have this subject word; page 51 starts at offset 1,000 and holds
    // the last 3.
    QTest::newRow("many matches, last page") << u"پرونده"_s << QString() << 51 << 20;
    QTest::newRow("many matches, past the end") << u"پرونده"_s << QString() << 60 << 20;
    QTest::newRow("many matches, middle page") << u"پرونده"_s << QString() << 25 << 20;
    QTest::newRow("many matches, middle page past the half") << u"پرونده"_s << QString() << 27 << 20;
    QTest::newRow("some matches, middle page") << u"پرونده ۳"_s << QString() << 3 << 20;
    // A text of one trigram: a share of the letters, ordered by a walk from either end.
    QTest::newRow("one trigram, first page") << u"ه ۳"_s << QString() << 1 << 20;
    QTest::newRow("one trigram, last page") << u"ه ۳"_s << QString() << 8 << 20;
    QTest::newRow("one trigram, past the end") << u"ه ۳"_s << QString() << 9 << 20;
    // Few matches: looked up one by one and ordered.
    QTest::newRow("few matches, first page") << u"ویژه"_s << QString() << 1 << 4;
    // Five of the six rare letters carry this word, so with 4 per page page 2 holds one and page 3
    // none.
    QTest::newRow("few matches, last page") << u"ویژه"_s << QString() << 2 << 4;
    QTest::newRow("few matches, past the end") << u"ویژه"_s << QString() << 3 << 4;
    // Numbers holding it are named by the text index; only the equal one matches.
    QTest::newRow("few matches, a number alone") << u"۷۷۷"_s << QString() << 1 << 20;
    // Subject number 3 belongs to the seeded letters with i % 7 == 3, 143 of them: page 8 holds
    // the last 3 and page 9 none.
    QTest::newRow("some matches, last short page") << u"پرونده ۳"_s << QString() << 8 << 20;
    QTest::newRow("some matches, past the end") << u"پرونده ۳"_s << QString() << 9 << 20;
    // Page size 0 yields an empty page while the total still counts every match.
    QTest::newRow("some matches, page size 0") << u"پرونده ۳"_s << QString() << 1 << 0;
    QTest::newRow("with kind") << u"پرونده"_s << u"out"_s << 2 << 20;
    QTest::newRow("party part") << u"ثبت ۱"_s << QString() << 1 << 20;
    // Every seeded subject's search form holds AB or ab, so a case-folding match finds all 1,003
    // letters with either case.
    QTest::newRow("latin letters fold case") << u"ab"_s << QString() << 4 << 20;
    QTest::newRow("latin letters of another case") << u"AB"_s << QString() << 2 << 20;
    // Seeded numbers are 1403 followed by 500 + i, so this is the number of the letter with i = 0.
    QTest::newRow("number") << u"۱۴۰۳۵۰۰"_s << QString() << 1 << 20;
    QTest::newRow("nothing matches") << u"هیچ"_s << QString() << 1 << 20;
    QTest::newRow("two letters, page inside the first thousand") << u"ab"_s << QString() << 49 << 20;
    // With 1,003 matches and 20 per page, page 50 ends exactly at the thousandth.
    QTest::newRow("two letters, page ending at the thousandth") << u"ab"_s << QString() << 50 << 20;
    QTest::newRow("two letters, last page") << u"ab"_s << QString() << 51 << 20;
    QTest::newRow("two letters with kind, frequent") << u"ab"_s << u"in"_s << 3 << 30;
    // Pages past the middle are read from the end of the order.
    QTest::newRow("no filter, middle page") << QString() << QString() << 26 << 20;
    QTest::newRow("no filter, first page past the middle") << QString() << QString() << 27 << 20;
    QTest::newRow("no filter, second last page") << QString() << QString() << 50 << 20;
    QTest::newRow("no filter, odd page size past the middle") << QString() << QString() << 70 << 7;
    // One seeded letter in three is outgoing, 335 in all: page 17 holds the last 15, and a page of
    // 600 takes them all at once.
    QTest::newRow("kind only, last page") << QString() << u"out"_s << 17 << 20;
    QTest::newRow("no filter, last short page") << QString() << QString() << 51 << 20;
    QTest::newRow("no filter, past the end") << QString() << QString() << 52 << 20;
    QTest::newRow("kind only, short first page") << QString() << u"out"_s << 1 << 600;
    // Pages far from both ends are read from the position anchor before them.
    QTest::newRow("anchors, middle page") << QString() << QString() << 26 << 20;
    QTest::newRow("anchors, first page past the middle") << QString() << QString() << 27 << 20;
    QTest::newRow("anchors, odd page size") << QString() << QString() << 70 << 7;
    QTest::newRow("anchors, kind only") << QString() << u"in"_s << 12 << 20;
}

// The page of the store against the filter run as plain SQL: LIKE patterns,
// a separate count and the register order.
void TestLettersStore::pageAgreesWithPlainQuery()
{
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QFETCH(int, page);
    QFETCH(int, size);
    // The search index is switched on for this test only; the guard switches it off again however
    // the test ends.
    ArchiveSearchIndex::setEnabled(true);
    const auto derivedOff = qScopeGuard([] { ArchiveSearchIndex::setEnabled(false); });

    // 1,003 letters on 40 days with repeated times (ties broken by the id only);
    // the subjects' search forms keep a capital "AB" that only a case-folding
    // match finds with "ab".
    QSqlQuery seed(db());
    // i runs from 0 to 1002: kind is out when i % 3 == 0, month is 1 + i % 4, day 1 + i % 10 and
    // time 0000, 0100 or 0200, so many letters share a date and time.
    QVERIFY2(seed.exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1002) "
                       "INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm, status, "
                       "subject, subject_norm, rel_dir, created_at, updated_at) "
                       "SELECT printf('many%08d', i), CASE WHEN i % 3 = 0 THEN 'out' ELSE 'in' END, "
                       "'1403' || (500 + i), 1403, 1 + i % 4, 1 + i % 10, 140300 + 1 + i % 4, "
                       "printf('%02d00', i % 3), 'اداره ثبت ' || (i % 13), 'اداره ثبت ' || (i % 13), 'sent', "
                       "'پرونده ' || (i % 7) || ' AB', 'پرونده ' || (i % 7) || CASE WHEN i % 2 = 0 THEN ' AB' "
                       "ELSE ' ab' END, '', '2024-01-01T00:00:00.000', '2024-01-01T00:00:00.000' FROM n"_s),
             qPrintable(seed.lastError().text()));
    // Six letters of a rarer text, on days between the others', one of them with it as its number.
    QVERIFY2(seed.exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
                       "INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm, status, "
                       "subject, subject_norm, rel_dir, created_at, updated_at) "
                       "SELECT printf('rare%08d', i), 'in', CASE WHEN i = 2 THEN '777' ELSE '77/' || i END, "
                       "1403, 1 + i % 4, 3 + i, 140300 + 1 + i % 4, printf('%02d00', 5 - i), 'دفتر', 'دفتر', 'sent', "
                       "CASE WHEN i = 2 THEN 'نامه' ELSE 'نامه ویژه ' || i END, "
                       "CASE WHEN i = 2 THEN 'نامه' ELSE 'نامه ویژه ' || i END, "
                       "'', '2024-01-01T00:00:00.000', '2024-01-01T00:00:00.000' FROM n"_s),
             qPrintable(seed.lastError().text()));

    // The reference filter gets the same normal form: the number must equal it with spaces
    // removed, or party or subject must contain it through a LIKE pattern escaped with
    // backslashes.
    const QString norm = LetterText::norm(text);
    const auto compare = [&](const char *when) {
        // 1=1 keeps the WHERE clause valid when neither text nor kind adds a condition.
        QStringList conditions{u"1=1"_s};
        QVariantList args;
        if (!norm.isEmpty()) {
            conditions << u"(number = ? OR party_norm LIKE ? ESCAPE '\\' OR subject_norm LIKE ? ESCAPE '\\')"_s;
            const QString pattern = RecordSql::containsPattern(norm);
            args << QString(norm).remove(u' ') << pattern << pattern;
        }
        if (!kind.isEmpty()) {
            conditions << u"kind = ?"_s;
            args << kind;
        }
        const QString where = conditions.join(u" AND "_s);
        // Total and page are separate queries, so a page past the end still has a count to
        // compare.
        QSqlQuery count(db());
        count.prepare(u"SELECT COUNT(*) FROM letters WHERE "_s + where);
        for (const QVariant &arg : std::as_const(args))
            count.addBindValue(arg);
        QVERIFY(count.exec() && count.next());
        QSqlQuery rows(db());
        rows.prepare(u"SELECT id FROM letters WHERE "_s + where
                     + u" ORDER BY jy DESC, jm DESC, jd DESC, time_hm DESC, id DESC LIMIT ? OFFSET ?"_s);
        for (const QVariant &arg : std::as_const(args))
            rows.addBindValue(arg);
        rows.addBindValue(size);
        // Skips (page - 1) * size rows, e.g. page 51 of 20 skips 1,000.
        rows.addBindValue((page - 1) * size);
        QVERIFY(rows.exec());
        QList<qint64> expected;
        while (rows.next())
            expected << rows.value(0).toLongLong();

        const LetterPage got = test::letters().page(m_root, page, size, {.text = text, .kind = kind});
        // A failing QVERIFY2 here returns from the lambda only, and the phase name tells which
        // read disagreed.
        QVERIFY2(got.total == count.value(0).toInt(), when);
        QVERIFY2(ids(got) == expected, when);
    };
    // Read from the index alone, then with the derived data built.
    compare("seeded");
    // A disagreement in the index-only read ends the test before any derived data is built.
    if (QTest::currentTestFailed())
        return;

    // Reopening, waiting for the build and preparing gives the store its derived data for the
    // second comparison.
    test::archiveIndex().close();
    test::letters().open(m_root);
    test::archiveIndex().searchIndex().waitForBuild(db());
    QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
    compare("derived data built");

    // Letters tied with others added and removed on this connection, then by a
    // connection that knows nothing of this program's indexes.
    QSqlQuery own(db());
    // Copies of every 97th letter tie exactly with their originals, so only the id separates them.
    QVERIFY(own.exec(u"INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm, status, "
                     "subject, subject_norm, rel_dir, created_at, updated_at) SELECT 'own' || id, kind, number, jy, "
                     "jm, jd, jym, time_hm, party, party_norm, status, subject, subject_norm, '', created_at, "
                     "updated_at FROM letters WHERE id % 97 = 0"_s));
    QVERIFY(own.exec(u"DELETE FROM letters WHERE id % 89 = 0"_s));
    // Keys moved: to another day, and past every time of their day.
    QVERIFY(own.exec(u"UPDATE letters SET jd = 11 WHERE id % 61 = 0"_s));
    // 2359 is later than any seeded time, so these letters move to the top of their day.
    QVERIFY(own.exec(u"UPDATE letters SET time_hm = '2359' WHERE id % 67 = 0"_s));
    compare("after own writes");
    QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
    // The query is released before another connection writes the same file.
    own = QSqlQuery();
    {
        // A name tied to this test object, so the plain connection's registration clashes with no
        // other.
        const QString name = u"plain-letters-%1"_s.arg(quintptr(this));
        {
            // The inner block ends the QSqlDatabase object before removeDatabase runs.
            QSqlDatabase plain = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            plain.setDatabaseName(ArchivePaths::dbPath(m_root));
            QVERIFY(plain.open());
            QSqlQuery q(plain);
            QVERIFY2(q.exec(u"INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm, "
                            "status, subject, subject_norm, rel_dir, created_at, updated_at) SELECT 'plain' || id, "
                            "kind, number, jy, jm, jd, jym, time_hm, party, party_norm, status, subject, "
                            "subject_norm, '', created_at, updated_at FROM letters WHERE id % 83 = 0"_s),
                     qPrintable(q.lastError().text()));
            QVERIFY(q.exec(u"DELETE FROM letters WHERE id % 79 = 0"_s));
            // Moves some letters earlier in their day and adds ab to their search forms, changing
            // both order and matches behind the program's back.
            QVERIFY(q.exec(u"UPDATE letters SET time_hm = '0100', subject_norm = subject_norm || ' ab' "
                           "WHERE id % 71 = 0"_s));
            plain.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    compare("after a plain connection's writes");
    // After waiting for a rebuild the pages must still agree.
    test::archiveIndex().searchIndex().waitForBuild(db());
    compare("derived data built again");
    // With the derived file deleted, the reopened store must still give the same pages.
    test::archiveIndex().close();
    QFile::remove(ArchiveSearchIndex::filePath(m_root));
    test::letters().open(m_root);
    compare("derived file deleted");
}

void TestLettersStore::rangeAcrossYearEnd()
{
    add({.jy = 1403, .jm = 12, .jd = 24});
    const qint64 first = add({.jy = 1403, .jm = 12, .jd = 25});
    const qint64 leap = add({.jy = 1403, .jm = 12, .jd = 30});
    const qint64 nowruz = add({.jy = 1404, .jm = 1, .jd = 1});
    const qint64 last = add({.jy = 1404, .jm = 1, .jd = 5, .timeHm = u"2359"_s});
    add({.jy = 1404, .jm = 1, .jd = 6});
    add({.jy = 1403, .jm = 1, .jd = 27}); // same day of another month: the day key keeps it out
    // The range runs from day 25 of the last month of 1403 to day 5 of 1404; day 30 of that month
    // is inside, days 24 and 6 just outside.
    const auto range = JalaliRange::build(1403, 12, 25, 1404, 1, 5);
    QVERIFY(range.has_value());
    // Results come newest first, the letter at 2359 on the last day leading.
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {.range = range})), (QList<qint64>{last, nowruz, leap, first}));
}

void TestLettersStore::unknownKindOrStatusFiltersNothing()
{
    add({.kind = u"out"_s, .number = u"14031"_s});
    add({.status = u"draft"_s});
    // A kind or status the store does not know drops that filter instead of matching nothing.
    QCOMPARE(test::letters().page(m_root, 1, 20, {.kind = u"x"_s}).total, 2);
    QCOMPARE(test::letters().page(m_root, 1, 20, {.status = u"foo"_s}).total, 2);
}

void TestLettersStore::kindStatusAndPartyFilters()
{
    const qint64 out = add({.kind = u"out"_s, .number = u"14031"_s, .party = u"Bank  Melli"_s});
    const qint64 draft = add({.party = u"bank melli"_s, .status = u"draft"_s});
    add({.party = u"bank melli 2"_s});
    // Each filter alone picks out its one letter.
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {.kind = u"out"_s})), QList<qint64>{out});
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {.status = u"draft"_s})), QList<qint64>{draft});
    // The party filter compares normalized forms whole: the double-spaced capitalized party and
    // the lower-case one match, the one ending in 2 does not.
    QCOMPARE(test::letters().page(m_root, 1, 20, {.party = u"bank melli"_s}).total, 2);
}

void TestLettersStore::searchCombinedWithOtherFilters()
{
    const qint64 wanted = add({.kind = u"out"_s,
                               .number = u"14035"_s,
                               .jy = 1403,
                               .jm = 3,
                               .jd = 3,
                               .party = u"بانک ملی"_s,
                               .status = u"final"_s});
    add({.kind = u"out"_s,
         .number = u"14036"_s,
         .jy = 1403,
         .jm = 3,
         .jd = 3,
         .party = u"بانک ملی"_s,
         .status = u"draft"_s});
    add({.kind = u"in"_s, .jy = 1403, .jm = 3, .jd = 3, .party = u"بانک ملی"_s, .status = u"final"_s});
    add({.kind = u"out"_s,
         .number = u"14037"_s,
         .jy = 1403,
         .jm = 4,
         .jd = 1,
         .party = u"بانک ملی"_s,
         .status = u"final"_s});
    // The search text writes one letter of the party differently from the stored name, so
    // normalization must fold it; every other filter must hold too, leaving only the final
    // outgoing letter dated in month 3.
    const LetterQuery query{.text = u"بانك"_s,
                            .kind = u"out"_s,
                            .status = u"final"_s,
                            .party = u"بانک ملی"_s,
                            .range = JalaliRange::build(1403, 3, 1, 1403, 3, 31)};
    const LetterPage page = test::letters().page(m_root, 1, 20, query);
    QCOMPARE(ids(page), QList<qint64>{wanted});
    QCOMPARE(page.total, 1);
}

void TestLettersStore::excludeIds()
{
    const qint64 a = add({.jd = 3});
    const qint64 b = add({.jd = 2});
    const qint64 c = add({.jd = 1});
    // Excluded ids leave both the items and the total.
    QCOMPARE(ids(test::letters().page(m_root, 1, 20, {}, {a, c})), QList<qint64>{b});
    // An id not in the table excludes nothing.
    const LetterPage page = test::letters().page(m_root, 1, 20, {}, {b, 999});
    QCOMPARE(ids(page), (QList<qint64>{a, c}));
    QCOMPARE(page.total, 2);
}

void TestLettersStore::countsOnPage()
{
    const qint64 a = add({.jd = 3});
    const qint64 b = add({.jd = 2});
    const qint64 c = add({.jd = 1});
    link(a, b);
    link(b, c);
    attach(b, u"attb00001"_s, 10);
    attach(b, u"attb00002"_s, 10);
    // Ordering by day puts a, b and c at positions 0, 1 and 2.
    const LetterPage page = test::letters().page(m_root, 1, 20, {});
    QCOMPARE(page.items.at(1).id, b);
    // b has two attachments and links to both a and c; a links to b only.
    QCOMPARE(page.items.at(1).attCount, 2);
    QCOMPARE(page.items.at(1).relCount, 2);
    QCOMPARE(page.items.at(0).relCount, 1);
    // Pages carry counts but no attachment list.
    QVERIFY(page.items.at(1).attachments.isEmpty());
}

void TestLettersStore::getByIdWithAttachmentsAndRelated()
{
    const qint64 self = add({.jy = 1403, .jm = 2, .jd = 2});
    const qint64 older = add({.jy = 1402, .jm = 1, .jd = 1});
    const qint64 newest = add({.jy = 1404, .jm = 1, .jd = 1});
    const qint64 middle = add({.jy = 1403, .jm = 1, .jd = 1});
    link(self, older);
    link(newest, self);
    link(self, middle);
    link(newest, older);
    // att2 is added first, so the list, coming back in the order added, puts it before att1
    // whatever their uids.
    const qint64 att2 = attach(self, u"attself02"_s, 7);
    const qint64 att1 = attach(self, u"attself01"_s, 5);
    const auto letter = test::letters().getById(m_root, self);
    QVERIFY(letter.has_value());
    QCOMPARE(letter->attachments.size(), 2);
    QCOMPARE(letter->attachments.at(0).id, att2);
    QCOMPARE(letter->attachments.at(1).id, att1);
    QList<qint64> related;
    for (const LetterRecord &r : letter->related)
        related << r.id;
    // Related letters come newest first by date, whichever side of the link self is stored on.
    QCOMPARE(related, (QList<qint64>{newest, middle, older}));
    // Each related record carries its own link count: newest links to self and to older.
    QCOMPARE(letter->related.at(0).relCount, 2);
    QCOMPARE(letter->relCount, 3);
    QVERIFY(!test::letters().getById(m_root, 12345).has_value());
}

void TestLettersStore::monthSummaryByLetterDate()
{
    const qint64 a = add({.jy = 1403, .jm = 7, .jd = 1});
    // Dated in month 7 but lying in month 8's folder.
    const qint64 b = add(
        {.uid = u"movedletter001"_s, .jy = 1403, .jm = 7, .jd = 2, .relDir = u"letters/1403/1403-08/movedletter001"_s});
    const qint64 c = add({.jy = 1403, .jm = 8, .jd = 1});
    attach(a, u"atta00001"_s, 100);
    attach(b, u"attb00001"_s, 20);
    attach(c, u"attc00001"_s, 3);
    // The summary goes by the letter's date: a and b count for month 7 though b lies in month 8's
    // folder, with 100 + 20 = 120 bytes.
    const LetterMonthSummary seventh = test::letters().monthSummary(m_root, 140307);
    QCOMPARE(seventh.count, 2);
    QCOMPARE(seventh.bytes, 120);
    // A month with no letters gives zeros.
    const LetterMonthSummary empty = test::letters().monthSummary(m_root, 140301);
    QCOMPARE(empty.count, 0);
    QCOMPARE(empty.bytes, 0);
}

void TestLettersStore::archiveMonthSummaryCountsLetters()
{
    const qint64 a = add({.jy = 1403, .jm = 7, .jd = 1});
    add({.jy = 1403, .jm = 7, .jd = 9});
    add({.jy = 1403, .jm = 6, .jd = 9});
    attach(a, u"atta00001"_s, 100);
    // The archive's own month summary includes letter counts and attachment bytes.
    const MonthSummary summary = test::archiveIndex().months().getMonthSummary(140307);
    QCOMPARE(summary.letterCount, 2);
    QCOMPARE(summary.letterBytes, 100);
    // A month with a letter but no attachment still appears among available months.
    QVERIFY(test::archiveIndex().months().getAvailableMonths().contains(140306));
}

void TestLettersStore::writeMetaMirrorsRecord()
{
    const qint64 a = add({.uid = u"mirrorletter01"_s});
    const qint64 b = add({.uid = u"mirrorletter02"_s});
    link(a, b);
    QVERIFY(test::letters().writeMeta(m_root, a));
    const auto json = ArchiveJson::parse(readFile(folderOf(a) + u"/meta.json"_s));
    QVERIFY(json.has_value());
    // meta.json holds the record's toMetaJson exactly; both sides are formatted with two-space
    // indents before comparing.
    QCOMPARE(QString::fromStdString(json->dump(2)),
             QString::fromStdString(test::letters().getById(m_root, a)->toMetaJson().dump(2)));
    // Links are written as the other letter's uid, not its row id.
    QCOMPARE((*json)["related"].dump(), std::string(R"(["mirrorletter02"])"));
    // An unknown id writes nothing and reports failure.
    QVERIFY(!test::letters().writeMeta(m_root, 999));
}

void TestLettersStore::writeMetaRefusesForeignRelDir()
{
    const QString victim = m_root + u"/video/1403"_s;
    QVERIFY(QDir().mkpath(victim));
    // Each rel_dir breaks the letters/<jy>/<jy>-<mm>/<uid> form: a folder outside letters, another
    // letter's uid, a climb through .., and a year folder that disagrees with its month folder.
    const qint64 foreign = add({.uid = u"foreignletter1"_s, .relDir = u"video/1403"_s});
    const qint64 otherUid = add({.uid = u"foreignletter2"_s, .relDir = u"letters/1403/1403-01/foreignletter1"_s});
    const qint64 climbing = add({.uid = u"foreignletter3"_s, .relDir = u"letters/1403/1403-01/../../../x"_s});
    const qint64 yearMismatch = add({.uid = u"foreignletter4"_s, .relDir = u"letters/1402/1403-01/foreignletter4"_s});
    for (qint64 id : {foreign, otherUid, climbing, yearMismatch})
        QVERIFY(!test::letters().writeMeta(m_root, id));
    QVERIFY(!QFile::exists(victim + u"/meta.json"_s));
}

void TestLettersStore::deleteRewritesLinkedMirrors()
{
    const qint64 gone = add({.uid = u"goneletter0001"_s});
    const qint64 a = add({.uid = u"keptletter0001"_s});
    const qint64 b = add({.uid = u"keptletter0002"_s});
    link(gone, a);
    link(gone, b);
    link(a, b);
    attach(gone, u"attgone01"_s, 10);
    for (qint64 id : {gone, a, b})
        QVERIFY(test::letters().writeMeta(m_root, id));
    // Before the delete, a's meta.json names the letter about to go.
    QVERIFY(readFile(folderOf(a) + u"/meta.json"_s).contains("goneletter0001"));
    const QString goneFolder = folderOf(gone);

    // Deleting returns an empty list here and removes the letter's whole folder.
    QCOMPARE(test::letters().deleteLetter(m_root, gone), QStringList());
    QVERIFY(!QFileInfo::exists(goneFolder));
    QVERIFY(!test::letters().getById(m_root, gone).has_value());
    // a and b each had two links; only their link to each other remains.
    QCOMPARE(test::letters().getById(m_root, a)->relCount, 1);
    QCOMPARE(test::letters().getById(m_root, b)->relCount, 1);
    QCOMPARE(rows(u"SELECT COUNT(*) FROM letter_attachments"_s), 0);
    // Their meta.json files are rewritten without the deleted uid.
    for (qint64 id : {a, b}) {
        const QByteArray meta = readFile(folderOf(id) + u"/meta.json"_s);
        QVERIFY(!meta.isEmpty());
        QVERIFY(!meta.contains("goneletter0001"));
    }
}

void TestLettersStore::deleteUnknownIdChangesNothing()
{
    add({});
    // An id with no row returns an empty list and deletes nothing.
    QCOMPARE(test::letters().deleteLetter(m_root, 4242), QStringList());
    QCOMPARE(rows(u"SELECT COUNT(*) FROM letters"_s), 1);
}

void TestLettersStore::deleteWithLockedMetaKeepsEverything()
{
    const qint64 id = add({});
    const qint64 other = add({});
    link(id, other);
    attach(id, u"attlock01"_s, 10);
    const QString folder = folderOf(id);
    // A non-empty directory in place of meta.json cannot be removed, even by root.
    QVERIFY(QDir().mkpath(folder + u"/meta.json/inner"_s));
    // The refusal comes as a LetterException whose user-facing message is compared word for word.
    try {
        test::letters().deleteLetter(m_root, id);
        QFAIL("delete should have been refused");
    } catch (const LetterException &e) {
        QCOMPARE(
            e.message(),
            u"فایل‌های این نامه در حال استفاده است. برنامه‌هایی که پیوست‌ها را باز کرده‌اند "
            "ببندید و دوباره تلاش کنید."_s);
    }
    // Row, attachment, link and attachment file all survive the refused delete.
    QVERIFY(test::letters().getById(m_root, id).has_value());
    QCOMPARE(test::letters().getById(m_root, id)->attCount, 1);
    QCOMPARE(test::letters().getById(m_root, id)->relCount, 1);
    QVERIFY(QFile::exists(folder + u"/att_attlock01.pdf"_s));
}

void TestLettersStore::deleteWithFailingTransactionRestoresMeta()
{
    const qint64 id = add({.uid = u"stuckletter001"_s});
    QVERIFY(test::letters().writeMeta(m_root, id));
    QSqlQuery q(db());
    // A trigger makes the delete statement itself fail after meta.json has been written.
    QVERIFY(q.exec(u"CREATE TRIGGER no_delete BEFORE DELETE ON letters BEGIN SELECT RAISE(ABORT, 'boom'); END"_s));
    // The driver's words go to the console; the user reads Persian.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"archive index: .*boom"_s));
    try {
        test::letters().deleteLetter(m_root, id);
        QFAIL("delete should have failed");
    } catch (const LetterException &e) {
        QCOMPARE(
            e.message(),
            u"حذف نامه از پایگاه داده ناموفق بود: این تغییر با اطلاعات ثبت‌شده در بایگانی سازگار نیست"_s);
    }
    // Both the row and meta.json holding the uid remain.
    QVERIFY(test::letters().getById(m_root, id).has_value());
    QVERIFY(readFile(folderOf(id) + u"/meta.json"_s).contains("stuckletter001"));
}

void TestLettersStore::aRefusedDeleteKeepsTheLetterWhole_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("read-only index") << false;
    // The rows are refused and no meta.json can be written again.
    QTest::newRow("full disk") << true;
}

// A deletion whose rows cannot go leaves the letter as it was, meta.json
// included: a rebuild from the files still finds it.
void TestLettersStore::aRefusedDeleteKeepsTheLetterWhole()
{
    QFETCH(bool, diskFull);
    const qint64 id = add({.uid = u"refusedletter1"_s});
    attach(id, u"attrefused01"_s, 10);
    QVERIFY(test::letters().writeMeta(m_root, id));
    const QString folder = folderOf(id);
    const QByteArray meta = readFile(folder + u"/meta.json"_s);
    QVERIFY(meta.contains("refusedletter1"));

    auto disk = std::make_shared<test::FailingFileOperations>();
    std::optional<test::ReadOnlyIndex> readOnly;
    if (diskFull) {
        QVERIFY(QSqlQuery(db()).exec(
            u"CREATE TRIGGER refuse_delete BEFORE DELETE ON letters BEGIN SELECT RAISE(ABORT, 'full'); END"_s));
        // Alongside the trigger, file operations are armed to fail at the first Open step with the
        // system's no-space error text.
        disk->reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
        disk->failAt(test::FailingFileOperations::Step::Open, 1, true);
    } else {
        // The store's connection is closed so that its next open happens while ReadOnlyIndex is in
        // place.
        test::archiveIndex().close();
        readOnly.emplace();
    }
    // Any index warning is expected, whichever way the delete fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"archive index: "_s));
    {
        // The failing file operations apply only inside this block, around the delete.
        const test::ScopedFileOperations scope(disk);
        try {
            test::letters().deleteLetter(m_root, id);
            QFAIL("delete should have failed");
        } catch (const LetterException &e) {
            // Only the message's prefix is fixed; the rest depends on the cause.
            QVERIFY2(e.message().startsWith(u"حذف نامه از پایگاه داده ناموفق بود: "_s), qPrintable(e.message()));
        }
    }
    // Read-only mode ends before the checks read the folder and the row.
    readOnly.reset();
    QCOMPARE(readFile(folder + u"/meta.json"_s), meta);
    // The folder holds exactly its attachment and meta.json, nothing else.
    QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{u"att_attrefused01.pdf"_s, u"meta.json"_s}));
    QCOMPARE(test::letters().getById(m_root, id)->attCount, 1);
}

void TestLettersStore::deleteNeverTouchesForeignFolder()
{
    const QString victim = m_root + u"/video/1403"_s;
    QVERIFY(QDir().mkpath(victim));
    QFile f(victim + u"/statement.mp4"_s);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // rel_dir points at a folder of another kind; the row is deleted but the folder and its file
    // are left alone.
    const qint64 id = add({.uid = u"foreignletter1"_s, .relDir = u"video/1403"_s});
    QCOMPARE(test::letters().deleteLetter(m_root, id), QStringList());
    QVERIFY(!test::letters().getById(m_root, id).has_value());
    QVERIFY(QFile::exists(victim + u"/statement.mp4"_s));
}

void TestLettersStore::deleteNeverFollowsLinkedFolder()
{
    const QString victim = m_root + u"/video/1403/doc"_s;
    QVERIFY(QDir().mkpath(victim));
    QFile f(victim + u"/statement.mp4"_s);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const qint64 id = add({.uid = u"linkedletter01"_s});
    const QString folder = folderOf(id);
    QVERIFY(QDir(folder).removeRecursively());
    // The letter's folder becomes a link to a folder elsewhere under the root.
    QVERIFY(QFile::link(victim, folder));
    // writeMeta refuses to write through the link.
    QVERIFY(!test::letters().writeMeta(m_root, id));
    // The delete removes the row without following the link.
    QCOMPARE(test::letters().deleteLetter(m_root, id), QStringList());
    QVERIFY(!test::letters().getById(m_root, id).has_value());
    QVERIFY(QFile::exists(victim + u"/statement.mp4"_s));
    QVERIFY(!QFile::exists(victim + u"/meta.json"_s));
}

void TestLettersStore::deleteMonthCountsFailures()
{
    const qint64 a = add({.jy = 1403, .jm = 7, .jd = 1});
    const qint64 stuck = add({.jy = 1403, .jm = 7, .jd = 2});
    const qint64 c = add({.jy = 1403, .jm = 7, .jd = 3});
    const qint64 outside = add({.uid = u"outsideletter1"_s, .jy = 1403, .jm = 8, .jd = 1});
    link(a, outside);
    link(a, c);
    attach(a, u"atta00001"_s, 100);
    attach(c, u"attc00001"_s, 20);
    for (qint64 id : {a, c, outside})
        QVERIFY(test::letters().writeMeta(m_root, id));
    // The rows go before the files: a letter whose rows cannot go keeps every file.
    QVERIFY(test::letters().writeMeta(m_root, stuck));
    // Only stuck's delete is blocked; a and c can go.
    QVERIFY(QSqlQuery(db()).exec(u"CREATE TRIGGER keep_stuck BEFORE DELETE ON letters WHEN old.id = %1"
                                 " BEGIN SELECT RAISE(ABORT, 'in use'); END"_s.arg(stuck)));

    const LetterMonthDeletion result = test::letters().deleteMonthLetters(m_root, 140307);
    QVERIFY(QFileInfo::exists(folderOf(stuck) + u"/meta.json"_s));
    // Of month 7's three letters, 2 are deleted and 1 fails.
    QCOMPARE(result.letters, 2);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.files, 4); // two attachments and two meta.json files
    // At least the 100 and 20 attachment bytes; the meta.json files add more.
    QVERIFY(result.bytes >= 120);
    QVERIFY(test::letters().getById(m_root, stuck).has_value());
    QVERIFY(!test::letters().getById(m_root, a).has_value());
    // stuck and the month-8 letter remain.
    QCOMPARE(rows(u"SELECT COUNT(*) FROM letters"_s), 2);
    QVERIFY(!readFile(folderOf(outside) + u"/meta.json"_s).isEmpty());
    QVERIFY(
        !readFile(folderOf(outside) + u"/meta.json"_s).contains(test::letters().getById(m_root, stuck)->uid.toUtf8()));
    const auto outsideJson = ArchiveJson::parse(readFile(folderOf(outside) + u"/meta.json"_s));
    // outside was linked only to a, so its rewritten related list is empty.
    QCOMPARE((*outsideJson)["related"].dump(), std::string("[]"));
}

void TestLettersStore::deleteMonthByLetterDateNotFolder()
{
    const qint64 moved = add(
        {.uid = u"movedletter001"_s, .jy = 1403, .jm = 7, .jd = 2, .relDir = u"letters/1403/1403-08/movedletter001"_s});
    const qint64 august = add({.jy = 1403, .jm = 8, .jd = 1});
    attach(moved, u"attm00001"_s, 9);
    // The month is chosen by date, so the letter in month 8's folder goes; it never had a
    // meta.json, leaving one file of 9 bytes.
    const LetterMonthDeletion result = test::letters().deleteMonthLetters(m_root, 140307);
    QCOMPARE(result.letters, 1);
    QCOMPARE(result.files, 1);
    QCOMPARE(result.bytes, 9);
    QVERIFY(!QFileInfo::exists(m_root + u"/letters/1403/1403-08/movedletter001"_s));
    QVERIFY(test::letters().getById(m_root, august).has_value());
}

void TestLettersStore::contactsDeduplicateBySearchForm()
{
    // The name is stored with inner spaces collapsed but its case kept; a name whose normal form
    // already exists is refused.
    QVERIFY(LetterStore::insertContact(db(), u"bank  MELLI"_s, u"2024-01-01T00:00:00.000"_s));
    QVERIFY(!LetterStore::insertContact(db(), u"Bank Melli"_s, u"2024-01-01T00:00:00.000"_s));
    // Whitespace-only names are refused, and 200 characters is the longest accepted.
    QVERIFY(!LetterStore::insertContact(db(), u"  \t "_s, u"2024-01-01T00:00:00.000"_s));
    QVERIFY(!LetterStore::insertContact(db(), QString(201, u'x'), u"2024-01-01T00:00:00.000"_s));
    QVERIFY(LetterStore::insertContact(db(), QString(200, u'x'), u"2024-01-01T00:00:00.000"_s));
    QVERIFY(LetterStore::insertContact(db(), u"اداره ثبت"_s, u"2024-01-01T00:00:00.000"_s));
    const QList<LetterContact> contacts = test::letters().contacts(m_root);
    // Three names remain: the first, the 200 x's and the Persian name, listed in that order.
    QCOMPARE(contacts.size(), 3);
    QCOMPARE(contacts.at(0).name, u"bank MELLI"_s);
    QCOMPARE(contacts.at(0).nameNorm, u"bank melli"_s);
    QCOMPARE(contacts.at(2).name, u"اداره ثبت"_s);
}

void TestLettersStore::deleteContactInUse()
{
    QVERIFY(LetterStore::insertContact(db(), u"اداره ثبت"_s, u"2024-01-01T00:00:00.000"_s));
    QVERIFY(LetterStore::insertContact(db(), u"unused"_s, u"2024-01-01T00:00:00.000"_s));
    // These parties normalize to the contact's form despite the extra spaces.
    for (int i = 0; i < 3; ++i)
        add({.party = u"اداره   ثبت"_s});
    const QList<LetterContact> before = test::letters().contacts(m_root);
    try {
        // Index 1 is the name in use; index 0 is the unused one.
        test::letters().deleteContact(m_root, before.at(1).id);
        QFAIL("a name in use must not be deleted");
    } catch (const LetterException &e) {
        // The message carries the number of letters using the name.
        QCOMPARE(e.message(), u"این نام در ۳ نامه استفاده شده و قابل حذف نیست"_s);
    }
    QCOMPARE(test::letters().contacts(m_root).size(), 2);
    // A refused delete writes no contacts file.
    QVERIFY(!QFile::exists(m_root + u"/letters/contacts.json"_s));

    // An unknown id is not an error and changes nothing.
    test::letters().deleteContact(m_root, 9999);
    QCOMPARE(test::letters().contacts(m_root).size(), 2);
    // Deleting the unused name succeeds and writes contacts.json with the one remaining name.
    test::letters().deleteContact(m_root, before.at(0).id);
    QCOMPARE(test::letters().contacts(m_root).size(), 1);
    QCOMPARE(readFile(m_root + u"/letters/contacts.json"_s),
             QByteArray("{\n  \"schema\": 1,\n  \"contacts\": [\n    \"اداره ثبت\"\n  ]\n}"));
}

void TestLettersStore::contactsFileIsExact()
{
    QVERIFY(test::letters().writeContactsFile(m_root));
    // Exact bytes: two-space indents, schema 1 first, an empty list on one line and no trailing
    // newline.
    QCOMPARE(readFile(m_root + u"/letters/contacts.json"_s), QByteArray("{\n  \"schema\": 1,\n  \"contacts\": []\n}"));
    QVERIFY(LetterStore::insertContact(db(), u"ب"_s, u"2024-01-01T00:00:00.000"_s));
    // Names are written sorted, so the second name added comes first in the file.
    QVERIFY(LetterStore::insertContact(db(), u"الف"_s, u"2024-01-01T00:00:00.000"_s));
    QVERIFY(test::letters().writeContactsFile(m_root));
    QCOMPARE(readFile(m_root + u"/letters/contacts.json"_s),
             QByteArray("{\n  \"schema\": 1,\n  \"contacts\": [\n    \"الف\",\n    \"ب\"\n  ]\n}"));
}

namespace {
// Holds values the save normalizes: ASCII digits, a dash, a comma, an empty second phone and a
// space inside the email.
Letterhead sampleLetterhead()
{
    Letterhead h;
    h.officeNumber = u"12"_s;
    h.city = u"قم-نو"_s;
    h.notaryName = u"علي رضایی"_s;
    h.address = u"خیابان 5، پلاک ۷"_s;
    h.phone1 = u"025-1234"_s;
    h.phone2 = QString();
    h.email = u"a b@x.co"_s;
    return h;
}
} // namespace

void TestLettersStore::letterheadSaveAndLoad()
{
    // Nothing is stored before the first save.
    QVERIFY(!test::letters().loadLetterhead(m_root).has_value());
    // An empty list of warnings comes back when both the index and the side file are written.
    QCOMPARE(test::letters().saveLetterhead(m_root, sampleLetterhead()), QStringList());
    // The meta key holds compact JSON of the normalized values: Persian digits, the dash and comma
    // gone and the email without its space.
    const QString compact
        = uR"({"officeNumber":"۱۲","city":"قمنو","notaryName":"علی رضایی","address":"خیابان ۵ پلاک ۷",)"
          uR"("phone1":"۰۲۵۱۲۳۴","phone2":"","email":"ab@x.co"})"_s;
    QCOMPARE(test::archiveIndex().getMeta(u"letterhead"_s), std::optional<QString>(compact));
    // letters/letterhead.json holds the same values indented, with schema 1 first.
    QCOMPARE(QString::fromUtf8(readFile(m_root + u"/letters/letterhead.json"_s)),
             u"{\n  \"schema\": 1,\n  \"officeNumber\": \"۱۲\",\n  \"city\": \"قمنو\",\n"
             "  \"notaryName\": \"علی رضایی\",\n  \"address\": \"خیابان ۵ پلاک ۷\",\n  \"phone1\": \"۰۲۵۱۲۳۴\",\n"
             "  \"phone2\": \"\",\n  \"email\": \"ab@x.co\"\n}"_s);
    const auto loaded = test::letters().loadLetterhead(m_root);
    QVERIFY(loaded.has_value());
    // Loading returns what LetterheadRules::normalize makes of the saved input.
    QCOMPARE(*loaded, LetterheadRules::normalize(sampleLetterhead()));
}

void TestLettersStore::letterheadRefusedStoresNothing()
{
    Letterhead h = sampleLetterhead();
    // Two rules are broken, a five-digit office number and an empty notary name; the message names
    // only the office number.
    h.officeNumber = u"12345"_s;
    h.notaryName.clear();
    try {
        test::letters().saveLetterhead(m_root, h);
        QFAIL("an invalid letterhead must be refused");
    } catch (const LetterException &e) {
        QCOMPARE(e.message(), u"شماره دفتر حداکثر ۴ رقم است"_s);
    }
    // Neither the meta key nor the side file is written.
    QVERIFY(!test::archiveIndex().getMeta(u"letterhead"_s).has_value());
    QVERIFY(!QFile::exists(m_root + u"/letters/letterhead.json"_s));
}

void TestLettersStore::letterheadLoadIgnoresBadValues()
{
    auto &archive = test::archiveIndex();
    // Opened first so setMeta writes to this archive's index.
    test::letters().open(m_root);
    // Each stored value is empty, not an object, not JSON, all fields empty, or a field of the
    // wrong type; none of them loads.
    for (const QString &stored :
         {u""_s, u"[1,2]"_s, u"not json"_s, u"\"text\""_s,
          uR"({"officeNumber":"","city":"","notaryName":"","address":"","phone1":"","phone2":"","email":""})"_s,
          uR"({"city":5})"_s}) {
        archive.setMeta(u"letterhead"_s, stored);
        QVERIFY2(!test::letters().loadLetterhead(m_root).has_value(), qPrintable(stored));
    }
    // Unknown keys are ignored, and an object with only a city still loads.
    archive.setMeta(u"letterhead"_s, uR"({"city":"قم","extra":1})"_s);
    QCOMPARE(test::letters().loadLetterhead(m_root)->city, u"قم"_s);
}

void TestLettersStore::letterheadSideFileWarning()
{
    // A directory where the temporary file goes makes the atomic write fail.
    QVERIFY(QDir().mkpath(m_root + u"/letters/letterhead.json.tmp/inner"_s));
    // The save returns one warning instead of throwing, and the letterhead still loads from the
    // index.
    QCOMPARE(test::letters().saveLetterhead(m_root, sampleLetterhead()),
             QStringList{u"تنظیمات سربرگ ذخیره شد اما نسخه پشتیبان آن روی دیسک نوشته نشد."_s});
    QVERIFY(test::letters().loadLetterhead(m_root).has_value());
}

void TestLettersStore::rootFileReading()
{
    // A missing file reads as no value.
    QVERIFY(!LetterStore::readRootFile(m_root, u"counters.json"_s).has_value());
    OrderedJson object = OrderedJson::object();
    object["schema"] = 1;
    // writeRootFile puts the file under letters, where the array and broken files below are
    // written by hand.
    QVERIFY(LetterStore::writeRootFile(m_root, u"counters.json"_s, object));
    QCOMPARE(LetterStore::readRootFile(m_root, u"counters.json"_s)->dump(), std::string(R"({"schema":1})"));
    QFile array(m_root + u"/letters/array.json"_s);
    QVERIFY(array.open(QIODevice::WriteOnly));
    array.write("[1]");
    array.close();
    // A JSON array is refused; only objects come back.
    QVERIFY(!LetterStore::readRootFile(m_root, u"array.json"_s).has_value());
    QFile broken(m_root + u"/letters/broken.json"_s);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{\"a\":");
    broken.close();
    // Truncated JSON reads as no value.
    QVERIFY(!LetterStore::readRootFile(m_root, u"broken.json"_s).has_value());
}

QTEST_GUILESS_MAIN(TestLettersStore)
#include "test_letters_store.moc"
