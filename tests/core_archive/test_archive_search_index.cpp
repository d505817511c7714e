// The lists read with the derived search data equal the plain queries, in every
// state the derived file can be in.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/letter_text.h"
#include "core_archive/local_time.h"
#include "test_archive_index.h"

using namespace velunor;

namespace {

// The six conditions bring() can put the derived search file in before a comparison. Current
// leaves the file exactly as init() built it.
enum class State { Current, Missing, Damaged, OtherChanged, OtherAdded, OtherDeleted };

// Texts the records are made of: Persian with both forms of yeh and kaf and a
// joiner, Latin in mixed case (with letters whose case only the text tables
// fold), both kinds of digits and LIKE's own characters.
const QStringList &texts()
{
    // Fourteen texts. Several come in pairs that differ only in a letter form, a joiner or case,
    // so each pair can fold to the same search text. The function-local static is built once and
    // shared by every call.
    static const QStringList pool = {
        QStringLiteral("کتاب علی"),  QStringLiteral("كتاب علي"),        QStringLiteral("می\u200cشود سند"),
        QStringLiteral("میشود"),     QStringLiteral("Annual Report"),   QStringLiteral("annual REPORT b"),
        QStringLiteral("۱۴۰۲ نامه"), QStringLiteral("1402 letter"),     QStringLiteral("50% off"),
        QStringLiteral("a_b file"),  QStringLiteral("it's \"quoted\""), QStringLiteral("ab"),
        QStringLiteral("Éclair"),    QStringLiteral("éclair b"),
    };
    return pool;
}

// Wraps the index modulo the pool size, so seed() can offset by 1 to 7 and still land in range.
// For example, textAt(17) is texts().at(3), "میشود". Callers only pass non-negative values.
QString textAt(int i) { return texts().at(i % texts().size()); }

// Renders ids and a count as one comparable string: ids {3, 5} with total 12 become "3,5 / 12",
// and an empty list gives " / 12". Documents pass 0 as the total, so for them only the ids are
// compared.
QString idsOf(const QList<qint64> &ids, qint64 total)
{
    QStringList out;
    for (qint64 id : ids)
        out << QString::number(id);
    return out.join(u',') + QStringLiteral(" / ") + QString::number(total);
}

} // namespace

// One archive is seeded into m_seeded for the whole run. Each test function gets a fresh copy of
// its database file in m_tmp, and m_root points at whichever of the two is in use at the moment.
class TestArchiveSearchIndex : public QObject {
    Q_OBJECT

private slots:
    // One archive seeded once; each test works on a copy of its index.
    void initTestCase()
    {
        // m_root first points into the seeded directory, so seed() writes there. init() repoints
        // it at each test's copy.
        m_root = m_seeded.filePath(QStringLiteral("archive"));
        seed();
        // Closes the seeded archive before init() copies its database file, so every copy starts
        // from the same data.
        test::archiveIndex().close();
        // Tests run with the derived data on. plainLists() switches it off only around its own
        // reads.
        ArchiveSearchIndex::setEnabled(true);
    }
    // The switch is static, so it is turned off again once the whole run ends.
    void cleanupTestCase() { ArchiveSearchIndex::setEnabled(false); }

    void init()
    {
        // A new temporary directory for each test function. Replacing the pointer destroys the
        // previous one, which by default removes its files.
        m_tmp = std::make_unique<QTemporaryDir>();
        m_root = m_tmp->filePath(QStringLiteral("archive"));
        // QFile::copy does not create missing directories, so the system directory must exist
        // before the database file is copied into it.
        QVERIFY(QDir().mkpath(ArchivePaths::systemDir(m_root)));
        // Only the database file is copied. The derived search file for this root comes from
        // initialize() and the build that follows.
        QVERIFY(QFile::copy(ArchivePaths::dbPath(m_seeded.filePath(QStringLiteral("archive"))),
                            ArchivePaths::dbPath(m_root)));
        test::archiveIndex().initialize(m_root);
        // Every test starts from a finished build, which is what State::Current means.
        waitForBuild();
    }

    void cleanup()
    {
        // Closing first and then dropping the named second connection lets the next test's
        // otherProgram() open a new one on its own copy.
        test::archiveIndex().close();
        QSqlDatabase::removeDatabase(QStringLiteral("other_program"));
    }

    void listsEqualThePlainQuery_data()
    {
        // Six states times twenty-five terms give 150 rows. An empty term means no filter,
        // "zzqqxx" matches nothing, and "  " is only spaces.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("term");
        // Terms come in pairs that differ in one letter form (ی/ي, ک/ك, Persian and Latin digits,
        // case, É). The derived and plain paths must agree on every member of each pair.
        const QStringList terms = {
            QString(),
            QStringLiteral("ی"),
            QStringLiteral("ي"),
            QStringLiteral("ab"),
            QStringLiteral("کتاب"),
            QStringLiteral("كتاب"),
            QStringLiteral("علی"),
            QStringLiteral("علي"),
            QStringLiteral("می\u200cشود"),
            QStringLiteral("REPORT"),
            QStringLiteral("nual rep"),
            QStringLiteral("۱۴۰۲"),
            QStringLiteral("1402"),
            QStringLiteral("1402/07"),
            QStringLiteral("%"),
            QStringLiteral("50%"),
            QStringLiteral("_"),
            QStringLiteral("a_b"),
            QStringLiteral("'"),
            QStringLiteral("s \"q"),
            QStringLiteral("zzqqxx"),
            QStringLiteral("  "),
            QStringLiteral("file"),
            QStringLiteral("Écl"),
            // A document's text joins its fields with line breaks.
            QStringLiteral("0\n1402"),
        };
        const std::pair<State, const char *> states[] = {
            {State::Current, "current"},          {State::Missing, "missing"},
            {State::Damaged, "damaged"},          {State::OtherChanged, "another program changed"},
            {State::OtherAdded, "another added"}, {State::OtherDeleted, "another deleted"},
        };
        for (const auto &[state, name] : states) {
            // Newlines in a term are written as \n in the row name, so the name stays on one line.
            for (const QString &term : terms)
                QTest::addRow("%s: '%s'", name, qPrintable(QString(term).replace(u'\n', QStringLiteral("\\n"))))
                    << int(state) << term;
        }
    }

    void listsEqualThePlainQuery()
    {
        QFETCH(int, state);
        QFETCH(QString, term);
        // The state is set first, so the expected text is read from the data as it stands after
        // the change.
        bring(State(state));
        // Computed with the derived data off. Every other comparison in this test is against this
        // string.
        const QString expected = plainLists(term);
        // Right after the change: the stale or missing file is not used.
        QCOMPARE(lists(term), expected);
        // After the rebuild the derived file must be usable. The same lists must come out
        // unchanged, this time read through it.
        waitForBuild();
        // Checked before the second read, so that read goes through the rebuilt file and not the
        // plain queries.
        QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
        QCOMPARE(lists(term), expected);
        // No query on the derived file failed on the way.
        QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
    }

    // A page past the middle of a list is read from the list's far end: every
    // page, to one past the last, is still the plain query's page, rows whose
    // order keys tie (same day and time) put back in the same order.
    void farPagesAreThePlainQuerysPages_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("derived");
        QTest::addColumn<QString>("term");
        for (const char *list : {"pdfs", "deliveries", "letters"}) {
            for (const bool derived : {true, false}) {
                for (const QString &term : {QString(), QStringLiteral("tie")})
                    QTest::addRow("%s %s '%s'", list, derived ? "derived" : "plain", qPrintable(term))
                        << QString::fromLatin1(list) << derived << term;
            }
        }
    }

    void farPagesAreThePlainQuerysPages()
    {
        QFETCH(QString, list);
        QFETCH(bool, derived);
        QFETCH(QString, term);
        // addTies() adds 47 rows to each of the three lists. A QVERIFY inside a helper returns
        // only from the helper, so the test stops here if one failed.
        addTies();
        if (QTest::currentTestFailed())
            return;
        const QStringList expected = plainOrderOf(list, term);
        // Letters are paged with an explicit size of 9. The PDF and delivery calls take no size,
        // so this test relies on those lists paging by 20.
        const int size = list == QStringLiteral("letters") ? 9 : 20;
        // Requires more than two full pages and a short last page. With term "tie" and 20 per
        // page: 47 rows give pages of 20, 20 and 7. The loop runs to page 47/20+2 = 4, one past
        // the last, where the expected mid() slice is empty.
        QVERIFY(expected.size() > 2 * size && expected.size() % size != 0);
        // Runs the same pages once with the derived data off, so the hand-written order in
        // plainOrderOf is itself checked against the store.
        ArchiveSearchIndex::setEnabled(derived);
        // prepare() reports false while the derived data is off and true while it is on.
        QCOMPARE(test::archiveIndex().searchIndex().prepare(db()), derived);
        for (int page = 1; page <= int(expected.size()) / size + 2; ++page) {
            const auto [ids, total] = pageOf(list, page, size, term);
            // The count must be the full list's size on every page, including the empty one past
            // the end.
            QCOMPARE(total, qint64(expected.size()));
            QCOMPARE(ids, expected.mid(qsizetype(page - 1) * size, size));
        }
        // Switched back on before the final prepare() and before later tests, since the switch is
        // static.
        ArchiveSearchIndex::setEnabled(true);
        // No query on the derived file failed on the way.
        QCOMPARE(test::archiveIndex().searchIndex().prepare(db()), true);
    }

    // A write of this program reaches the derived file in its own transaction:
    // the next lists read it without a rebuild.
    void ownWritesKeepTheFileCurrent()
    {
        ArchiveDatabase &archive = test::archiveIndex();
        // Writes go through the archive's own repositories, not the second connection: a PDF
        // upsert, a new document and a delete.
        archive.pdfs().upsertPdf(QStringLiteral("new Report.pdf"), 1, QStringLiteral("pdf/x.pdf"), QStringLiteral("t"),
                                 JalaliStamp{1403, 2, 3, std::nullopt, QStringLiteral("database")});
        const qint64 doc = archive.documents().insertDocument(QStringLiteral("D-new"), std::nullopt,
                                                              {{QStringLiteral("Report Man"), std::nullopt}},
                                                              QStringLiteral("manual"));
        // Deletes the document whose id is one below the new one, so in the same session one list
        // also loses a row.
        archive.documents().deleteDocument(doc - 1);
        // No waitForBuild() comes before this: the derived file must already hold these writes.
        QVERIFY(archive.searchIndex().prepare(db()));
        for (const QString &term : {QString(), QStringLiteral("report"), QStringLiteral("1403")})
            QCOMPARE(lists(term), plainLists(term));
        QVERIFY(archive.searchIndex().prepare(db()));
    }

    // The build reads the index a few thousand rows at a time: rows far apart,
    // at both ends of the ids' range and across many reads, all reach the file.
    void aBuildReadsEveryRowAcrossItsReads()
    {
        // A second connection inserts ids 1000 to 13000, which is 12001 rows, plus one row at -7
        // and one at the largest 64-bit id. That makes 12003 rows named "chunk", far apart in id.
        otherProgramRuns(
            {QStringLiteral("INSERT INTO pdfs (id, uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at)"
                            " WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 13000)"
                            " SELECT i, 'c' || i, 'chunk ' || i || '.pdf', 'pdf/c.pdf', 1400, 1 + i % 12, 1 + i % 28,"
                            " 140000 + 1 + i % 12, '2023-01-01T10:00:00.000', '2023-01-01T10:00:00.000' FROM n"),
             QStringLiteral("INSERT INTO pdfs (id, uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at)"
                            " VALUES (-7, 'low', 'chunk low.pdf', 'pdf/l.pdf', 1405, 12, 29, 140512,"
                            " '2023-01-01T10:00:00.000', '2023-01-01T10:00:00.000'),"
                            " (9223372036854775807, 'high', 'chunk high.pdf', 'pdf/h.pdf', 1405, 12, 28, 140512,"
                            " '2023-01-01T10:00:00.000', '2023-01-01T10:00:00.000')")});
        // "1400" matches the year in no file name, so it exercises a term that the inserted rows
        // do not hold.
        const QStringList terms = {QString(), QStringLiteral("chunk"), QStringLiteral("1400")};
        QStringList expected;
        for (const QString &term : terms)
            expected << plainLists(term);
        // Both outlying rows carry month key 140512, higher than any other row. Day 29 sorts
        // before day 28, so "chunk low" comes first on page one, then "chunk high".
        QVERIFY(expected.at(1).contains(QStringLiteral("chunk low.pdf|chunk high.pdf|")));
        // The expected count: 12001 + 2 = 12003.
        QVERIFY(expected.at(1).contains(QStringLiteral(" / 12003")));
        // Read before any rebuild has run, straight after another connection wrote to the database
        // file.
        QCOMPARE(lists(QString()), expected.at(0)); // notices the write, builds anew
        waitForBuild();
        QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
        for (int i = 0; i < terms.size(); ++i)
            QCOMPARE(lists(terms.at(i)), expected.at(i));
        QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
    }

    // Blocks of the derived file zeroed while the archive was closed: no list
    // fails, and the file is built anew.
    void aDamagedDerivedFileFailsNoList_data()
    {
        // Offsets 0, 4096 and 8192 are byte positions. damage() turns -2 into the start of the
        // block nearest the middle and -1 into the last block.
        QTest::addColumn<qint64>("offset");
        QTest::newRow("header") << qint64(0);
        QTest::newRow("second block") << qint64(4096);
        QTest::newRow("third block") << qint64(8192);
        QTest::newRow("middle") << qint64(-2);
        QTest::newRow("last block") << qint64(-1);
    }

    void aDamagedDerivedFileFailsNoList()
    {
        QFETCH(qint64, offset);
        const QStringList terms = {QString(), QStringLiteral("report"), QStringLiteral("ab"), QStringLiteral("1402")};
        QStringList expected;
        for (const QString &term : terms)
            expected << plainLists(term);
        // The archive is closed while its blocks are zeroed, then reopened on the damaged file.
        test::archiveIndex().close();
        // The zeroed blocks are in the derived search file only; the archive's data file is
        // untouched.
        damage(offset);
        test::archiveIndex().initialize(m_root);
        // Read right after reopening, before a rebuild could replace the damaged file.
        for (int i = 0; i < terms.size(); ++i)
            QCOMPARE(lists(terms.at(i)), expected.at(i));
        waitForBuild();
        QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
        for (int i = 0; i < terms.size(); ++i)
            QCOMPARE(lists(terms.at(i)), expected.at(i));
        QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
    }

    // The file is made anew whatever an earlier session left, even when that
    // file was damaged with the derived data current in it.
    void aDamagedFileAttachedIsLetGoOf()
    {
        // The derived file is attached to the archive's connection as schema "search", which is
        // how the DROP below reaches its table.
        QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
        const QString expected = plainLists(QStringLiteral("report"));
        QSqlQuery drop(db());
        // The attached file loses one of its tables while the archive's own data stays the same.
        // Lists must still equal the plain ones, and a later build must make the file usable
        // again.
        QVERIFY(drop.exec(QStringLiteral("DROP TABLE search.pdf_order")));
        QCOMPARE(lists(QStringLiteral("report")), expected);
        QCOMPARE(lists(QString()), plainLists(QString()));
        waitForBuild();
        QVERIFY(test::archiveIndex().searchIndex().prepare(db()));
        QCOMPARE(lists(QString()), plainLists(QString()));
    }

    // The index keeps exactly its own schema: indexes an earlier version added are dropped.
    void addedIndexesAreDroppedOnOpen()
    {
        // The extra indexes are added over the second connection, which is closed before the
        // archive reopens.
        QSqlDatabase other = otherProgram();
        QSqlQuery q(other);
        QVERIFY(q.exec(QStringLiteral("CREATE INDEX records_pdfs_by_id ON pdfs(id, file_name, jym, jd)")));
        QVERIFY(q.exec(QStringLiteral("CREATE INDEX idx_letters_register ON letters(jy DESC, id DESC)")));
        other.close();
        test::archiveIndex().close();
        test::archiveIndex().initialize(m_root);
        QSqlQuery names(db());
        // After the reopen, neither added index name is left in the main schema.
        QVERIFY(names.exec(QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE name IN"
                                          " ('records_pdfs_by_id', 'idx_letters_register')")));
        QVERIFY(names.next());
        QCOMPARE(names.value(0).toInt(), 0);
    }

private:
    // Every helper query runs on the connection the archive itself uses, so it sees the attached
    // search schema.
    QSqlDatabase &db() { return test::archiveIndex().require(); }

    // Blocks until the build the archive started for this connection has finished.
    void waitForBuild() { test::archiveIndex().searchIndex().waitForBuild(db()); }

    // Each of 60 iterations adds one PDF, one delivery, one document and one letter, built from
    // rotating texts and dates.
    void seed()
    {
        ArchiveDatabase &archive = test::archiveIndex();
        archive.initialize(m_root);
        // All seed writes go in one transaction, closed by the COMMIT below.
        QSqlQuery(db()).exec(QStringLiteral("BEGIN IMMEDIATE"));
        for (int i = 0; i < 60; ++i) {
            // Years cycle through 1401 to 1403, and every fourth row has no time. For example, i =
            // 5 gives 1403, month 6, day 6, "15:00", and i = 4 gives 1402, month 5, day 5, no
            // time.
            const JalaliStamp stamp{1401 + i % 3, 1 + i % 12, 1 + i % 28,
                                    i % 4 ? std::optional(QStringLiteral("%1:00").arg(10 + i % 9)) : std::nullopt,
                                    QStringLiteral("database")};
            archive.pdfs().upsertPdf(textAt(i) + QStringLiteral(" %1.pdf").arg(i), i,
                                     QStringLiteral("pdf/%1.pdf").arg(i), QStringLiteral("t"), stamp);
            QSqlQuery q(db());
            q.prepare(QStringLiteral("INSERT INTO deliveries (uid, full_name, doc_number, jy, jm, jd, jym, time_hm,"
                                     " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            // Creation times cycle over 17 days at 09:00, so different rows share a creation
            // moment.
            const QString created = LocalTime::format(QDateTime(QDate(2023, 1, 1).addDays(i % 17), QTime(9, 0)));
            // Bound in the order of the column list. Every fifth delivery has no time.
            for (const QVariant &v :
                 QVariantList{QStringLiteral("d%1").arg(i), textAt(i + 3), QStringLiteral("N%1").arg(i % 7), stamp.jy,
                              stamp.jm, stamp.jd, stamp.monthKey(),
                              i % 5 ? QVariant(QStringLiteral("08:30")) : QVariant(), created, created})
                q.addBindValue(v);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            // Every sixth document has no parties. The others have two: one with a number, one
            // without.
            const QList<NewParty> parties = i % 6 == 0
                ? QList<NewParty>{}
                : QList<NewParty>{{textAt(i + 5), std::optional(QStringLiteral("00%1").arg(i))},
                                  {textAt(i + 1), std::nullopt}};
            const qint64 doc = archive.documents().insertDocument(QStringLiteral("D-%1").arg(i), textAt(i + 7), parties,
                                                                  QStringLiteral("manual"), InsertDocumentOptions{});
            // Two of every three documents get their people marked recorded, at the row's creation
            // time. Rows with i divisible by 3 stay unrecorded.
            if (i % 3 != 0) {
                QSqlQuery rec(db());
                rec.prepare(QStringLiteral("UPDATE people SET recorded = 1, recorded_at = ? WHERE document_id = ?"));
                rec.addBindValue(created);
                rec.addBindValue(doc);
                QVERIFY(rec.exec());
            }
            QSqlQuery letter(db());
            letter.prepare(QStringLiteral("INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party,"
                                          " party_norm, status, subject, subject_norm, created_at, updated_at)"
                                          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            // party_norm and subject_norm are filled through LetterText::norm, the same
            // normalising the letter queries search on.
            for (const QVariant &v :
                 QVariantList{QStringLiteral("l%1").arg(i), i % 2 ? QStringLiteral("in") : QStringLiteral("out"),
                              QStringLiteral("1402%1").arg(i), stamp.jy, stamp.jm, stamp.jd, stamp.monthKey(),
                              QStringLiteral("%1:15").arg(10 + i % 5), textAt(i + 2), LetterText::norm(textAt(i + 2)),
                              QStringLiteral("sent"), textAt(i + 4), LetterText::norm(textAt(i + 4)), created, created})
                letter.addBindValue(v);
            QVERIFY2(letter.exec(), qPrintable(letter.lastError().text()));
        }
        QSqlQuery(db()).exec(QStringLiteral("COMMIT"));
    }

    // Records of this program on three days, most at one time and one creation
    // moment: their order keys tie and only the id tells them apart. Their texts
    // hold "tie".
    void addTies()
    {
        struct Day {
            int jy, jm, jd;
        };
        // Three days in different years, so tied rows sit between the seeded ones in the order.
        const Day days[] = {{1402, 2, 2}, {1401, 1, 1}, {1403, 3, 3}};
        // One shared added/created moment makes every tied row on a day and time differ only by
        // id.
        const QString at = QStringLiteral("2023-01-05T09:00:00.000");
        QVERIFY(QSqlQuery(db()).exec(QStringLiteral("BEGIN IMMEDIATE")));
        for (int i = 0; i < 47; ++i) {
            const Day &d = days[i % 3];
            // Every fifth PDF and delivery has no time. Letters instead get 09:30, so no letter
            // row has a null time.
            const QVariant time = i % 5 ? QVariant(QStringLiteral("11:00")) : QVariant();
            const QVariant letterTime = i % 5 ? QStringLiteral("11:00") : QStringLiteral("09:30");
            // The month key is jy*100+jm; for example, 1402, 2 gives 140202.
            const QVariantList day{d.jy, d.jm, d.jd, d.jy * 100 + d.jm};
            const QString n = QString::number(i);
            // Raw inserts on the archive's connection, not through its repositories.
            run(QStringLiteral("INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm, added_at,"
                               " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                QVariantList{QStringLiteral("t") + n, QStringLiteral("tie ") + n + QStringLiteral(".pdf"),
                             QStringLiteral("pdf/t") + n + QStringLiteral(".pdf")}
                    + day + QVariantList{time, at, at});
            run(QStringLiteral("INSERT INTO deliveries (uid, full_name, doc_number, jy, jm, jd, jym, time_hm,"
                               " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                QVariantList{QStringLiteral("t") + n, QStringLiteral("tie ") + n, QStringLiteral("T") + n} + day
                    + QVariantList{time, at, at});
            run(QStringLiteral("INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm,"
                               " status, subject, subject_norm, created_at, updated_at)"
                               " VALUES (?, 'out', ?, ?, ?, ?, ?, ?, 'tie', 'tie', 'sent', 's', 's', ?, ?)"),
                QVariantList{QStringLiteral("t") + n, QStringLiteral("T") + n} + day
                    + QVariantList{letterTime, at, at});
        }
        QVERIFY(QSqlQuery(db()).exec(QStringLiteral("COMMIT")));
    }

    // Binds the values positionally, in order. A failed statement fails the current test, with the
    // driver's message.
    void run(const QString &sql, const QVariantList &values)
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // The whole list holding `term`, as its definition orders it.
    QStringList plainOrderOf(const QString &list, const QString &term)
    {
        // Each list's filter and full ORDER BY, ending in id DESC so ties have one fixed order.
        // Letters order by jy, jm and jd instead of the month key.
        const QHash<QString, QString> sql = {
            {QStringLiteral("pdfs"),
             QStringLiteral("SELECT uid FROM pdfs WHERE file_name LIKE ?"
                            " ORDER BY jym DESC, jd DESC, time_hm DESC, added_at DESC, id DESC")},
            {QStringLiteral("deliveries"),
             QStringLiteral("SELECT id FROM deliveries WHERE full_name LIKE ? OR doc_number LIKE ?"
                            " ORDER BY jym DESC, jd DESC, time_hm DESC, created_at DESC, id DESC")},
            {QStringLiteral("letters"),
             QStringLiteral("SELECT id FROM letters WHERE party_norm LIKE ? OR subject_norm LIKE ?"
                            " ORDER BY jy DESC, jm DESC, jd DESC, time_hm DESC, id DESC")},
        };
        QSqlQuery q(db());
        q.prepare(sql.value(list));
        // The pattern is bound once per placeholder: once for PDFs, twice for the two-column
        // lists. An empty term gives "%%", which matches any non-null text.
        for (qsizetype i = sql.value(list).count(u'?'); i > 0; --i)
            q.addBindValue(u'%' + term + u'%');
        // qFatal stops the whole run, since this helper returns a value and cannot use QVERIFY.
        if (!q.exec())
            qFatal("%s", qPrintable(q.lastError().text()));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    // One page of a list from its store, as in plainOrderOf, with the list's count.
    std::pair<QStringList, qint64> pageOf(const QString &list, int page, int size, const QString &term)
    {
        ArchiveDatabase &archive = test::archiveIndex();
        QStringList ids;
        if (list == QStringLiteral("pdfs")) {
            const PdfPageResult pdfs = archive.pdfs().getPdfsPaginated(page, std::nullopt, term);
            for (const PdfRecord &p : pdfs.items)
                ids << p.uid;
            return {ids, pdfs.total};
        }
        if (list == QStringLiteral("deliveries")) {
            const DeliveryPageResult deliveries = archive.deliveries().getDeliveriesPaginated(page, std::nullopt, term);
            for (const DeliveryRecord &d : deliveries.items)
                ids << QString::number(d.id);
            return {ids, deliveries.total};
        }
        LetterQuery query;
        query.text = term;
        // Only letters take a page size here, the same size the far-page test checks against.
        const LetterPage letters = test::letters().page(m_root, page, size, query);
        for (const LetterRecord &l : letters.items)
            ids << QString::number(l.id);
        return {ids, letters.total};
    }

    QSqlDatabase otherProgram()
    {
        // A second named connection on the same database file acts as another program writing. It
        // is reused if it is still registered.
        QSqlDatabase other = QSqlDatabase::contains(QStringLiteral("other_program"))
            ? QSqlDatabase::database(QStringLiteral("other_program"))
            : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other_program"));
        other.setDatabaseName(ArchivePaths::dbPath(m_root));
        // Failing to open aborts the run rather than the single test.
        if (!other.isOpen() && !other.open())
            qFatal("cannot open the index as another program");
        return other;
    }

    void otherProgramRuns(const QStringList &statements)
    {
        QSqlDatabase other = otherProgram();
        for (const QString &sql : statements) {
            QSqlQuery q(other);
            QVERIFY2(q.exec(sql), qPrintable(sql + q.lastError().text()));
        }
        other.close();
    }

    void damage(qint64 offset)
    {
        // Zeroes one 4096-byte block of the derived file in place. The file is closed when it goes
        // out of scope.
        QFile file(ArchiveSearchIndex::filePath(m_root));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        // More than three blocks are needed so the third block exists and the middle and last
        // differ from it.
        QVERIFY(size > 3 * 4096);
        // For a 45056-byte file, -1 gives 40960 and -2 gives 22528 rounded down to 20480.
        const qint64 at = offset == -1 ? size - 4096 : offset == -2 ? (size / 2) / 4096 * 4096 : offset;
        QVERIFY(file.seek(at));
        file.write(QByteArray(4096, '\0'));
    }

    void bring(State state)
    {
        switch (state) {
        case State::Current:
            break;
        case State::Missing:
            test::archiveIndex().close();
            // The file can only be removed while the archive is closed.
            QVERIFY(QFile::remove(ArchiveSearchIndex::filePath(m_root)));
            test::archiveIndex().initialize(m_root);
            break;
        case State::Damaged:
            test::archiveIndex().close();
            // The same third-block damage as the "third block" row of the damage test.
            damage(8192);
            test::archiveIndex().initialize(m_root);
            break;
        case State::OtherChanged:
            // Rows are chosen by id. The new texts hold search terms from the data table, so the
            // changed rows move into and out of result lists.
            otherProgramRuns({QStringLiteral("UPDATE pdfs SET file_name = 'x 1402 annual REPORT_ ی.pdf' WHERE id = 5"),
                              QStringLiteral("UPDATE deliveries SET full_name = 'كتاب ab' WHERE id = 7"),
                              QStringLiteral("UPDATE people SET full_name = 'علي 50%', recorded = 0 WHERE id = 4"),
                              QStringLiteral("UPDATE letters SET subject_norm = 'annual report' WHERE id = 9")});
            break;
        case State::OtherAdded:
            // The inserted person points at document 1 and is marked recorded.
            otherProgramRuns(
                {QStringLiteral("INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at)"
                                " VALUES ('o1', 'ab کتاب file.pdf', 'pdf/o1.pdf', 1402, 7, 5, 140207,"
                                " '2023-09-27T10:00:00.000', '2023-09-27T10:00:00.000')"),
                 QStringLiteral("INSERT INTO documents (uid, doc_id, created_at, updated_at)"
                                " VALUES ('o2', 'REPORT 1402', '2024-01-01T00:00:00.000', '2024-01-01T00:00:00.000')"),
                 QStringLiteral("INSERT INTO people (uid, document_id, full_name, recorded, recorded_at)"
                                " VALUES ('o3', 1, 'می\u200cشود', 1, '2024-02-02T00:00:00.000')")});
            break;
        case State::OtherDeleted:
            // Deletes by id modulo, so gaps fall throughout every list.
            otherProgramRuns({QStringLiteral("DELETE FROM pdfs WHERE id % 4 = 1"),
                              QStringLiteral("DELETE FROM deliveries WHERE id % 5 = 2"),
                              QStringLiteral("DELETE FROM people WHERE id % 3 = 0"),
                              QStringLiteral("DELETE FROM documents WHERE id = 8"),
                              QStringLiteral("DELETE FROM letters WHERE id % 4 = 3")});
            break;
        }
    }

    // Every list of the archive for one search text: pages and counts, as ids.
    QString lists(const QString &term)
    {
        // For each term: no range, then the range; pages 1 and 2. Each page gives one PDF, one
        // delivery, three document and one letter lines, and each range adds one completed count:
        // 26 lines in all.
        ArchiveDatabase &archive = test::archiveIndex();
        QStringList out;
        // The range runs from 1401 month 3 day 1 to 1402 month 9 day 30.
        const JalaliRange range{1401, 3, 1, 1402, 9, 30};
        for (const std::optional<JalaliRange> &r : {std::optional<JalaliRange>(), std::optional(range)}) {
            for (int page : {1, 2}) {
                const PdfPageResult pdfs = archive.pdfs().getPdfsPaginated(page, r, term);
                QStringList names;
                for (const PdfRecord &p : pdfs.items)
                    names << p.fileName;
                // PDFs are listed by file name rather than id.
                out << QStringLiteral("pdfs ") + names.join(u'|') + QStringLiteral(" / %1").arg(pdfs.total);
                QList<qint64> ids;
                const DeliveryPageResult deliveries = archive.deliveries().getDeliveriesPaginated(page, r, term);
                for (const DeliveryRecord &d : deliveries.items)
                    ids << d.id;
                out << QStringLiteral("deliveries ") + idsOf(ids, deliveries.total);
                for (const QString &status : {QStringLiteral("pending"), QStringLiteral("completed"), QString()}) {
                    ids.clear();
                    // Documents are paged by 7, once for each status; the empty status is the
                    // third query.
                    for (const DocumentRecord &d : archive.documents().getDocumentsPaginated(page, 7, r, term, status))
                        ids << d.id;
                    out << QStringLiteral("documents ") + status + u' ' + idsOf(ids, 0);
                }
                LetterQuery query;
                query.text = term;
                query.range = r;
                const LetterPage letters = test::letters().page(m_root, page, 9, query);
                ids.clear();
                for (const LetterRecord &l : letters.items)
                    ids << l.id;
                out << QStringLiteral("letters ") + idsOf(ids, letters.total);
            }
            // The count is compared per range, after both pages.
            out << QStringLiteral("completed %1").arg(archive.documents().getDocumentsCount(r, term));
        }
        return out.join(u'\n');
    }

    // The same reads as lists(), with the derived data off, so they go through the plain queries.
    // The switch is turned back on before returning.
    QString plainLists(const QString &term)
    {
        ArchiveSearchIndex::setEnabled(false);
        const QString out = lists(term);
        ArchiveSearchIndex::setEnabled(true);
        return out;
    }

    // Holds the seeded archive for the whole run. It is never written after initTestCase().
    QTemporaryDir m_seeded;
    // Replaced in every init(), so each test function has its own copy.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Root of whichever archive is open at the moment.
    QString m_root;
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestArchiveSearchIndex)
#include "test_archive_search_index.moc"
