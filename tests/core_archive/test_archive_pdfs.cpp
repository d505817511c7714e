/*
 * Exercises the archive index's PDF store on a fresh RecordFixture per test, whose db, clock and
 * raw SQL helpers they share. Rows go in through upsertPdf, or straight through SQL when many are
 * needed, and are read back by name, listing, paging, search and doc id. Together the tests pin
 * down the store's rules: one row per file name, case-sensitive names, newest date first, pages of
 * twenty and literal search text.
 */
#include <QFileInfo>
#include <QTest>

#include "record_fixture.h"

using namespace velunor;
using namespace velunor::test;
using namespace Qt::StringLiterals;

namespace {

// Keeps the list's order, so comparing with a QStringList checks both which PDFs came back and how
// they were sorted.
QStringList names(const QList<PdfRecord> &pdfs)
{
    QStringList out;
    for (const PdfRecord &p : pdfs)
        out << p.fileName;
    return out;
}

// Each PDF added this way has size 100, source disk_scan and a path from ArchivePaths::pdfRelPath;
// only the name, stamp and added time vary.
void addPdf(RecordFixture &f, const QString &name, const JalaliStamp &s, const QDateTime &addedAt)
{
    f.db.pdfs().upsertPdf(name, 100, ArchivePaths::pdfRelPath(s, name), u"disk_scan"_s, s, {.addedAt = addedAt});
}

} // namespace

class TestArchivePdfs : public QObject {
    Q_OBJECT

private slots:
    void upsertReplacesRowOfSameName()
    {
        RecordFixture f;
        const JalaliStamp s = stamp(1402, 7, 5, u"0930"_s, u"filename"_s);
        f.db.pdfs().upsertPdf(u"14020705_0930.pdf"_s, 10, u"pdf/1402/1402-07/14020705_0930.pdf"_s, u"ie_cache"_s, s);
        const QString firstUid = f.db.pdfs().getPdfByFileName(u"14020705_0930.pdf"_s)->uid;
        // Read before the second upsert, to show later that the row was written anew with a larger
        // id rather than updated in place.
        const qint64 firstId = f.value(u"SELECT id FROM pdfs"_s).toLongLong();

        f.clock.advanceMs(5);
        f.db.pdfs().upsertPdf(u"14020705_0930.pdf"_s, 20, u"pdf/1402/1402-07/14020705_0930.pdf"_s, u"import"_s, s);
        QCOMPARE(f.value(u"SELECT COUNT(*) FROM pdfs"_s).toInt(), 1);
        const PdfRecord second = *f.db.pdfs().getPdfByFileName(u"14020705_0930.pdf"_s);
        QVERIFY(second.uid != firstUid);
        // A same-name upsert without a uid gives the row a fresh uid and a new id, while the count
        // stays at one.
        QVERIFY(f.value(u"SELECT id FROM pdfs"_s).toLongLong() > firstId);
        QCOMPARE(second.fileSize, 20);
        QCOMPARE(second.source, u"import"_s);
        QCOMPARE(second.dateSource, u"filename"_s);
        QCOMPARE(second.timeHm, u"0930"_s);
        // jym packs year and month: 1402 and 7 give 1402 * 100 + 7 = 140207.
        QCOMPARE(f.value(u"SELECT jym FROM pdfs"_s).toInt(), 140207);
        QCOMPARE(second.jalaliDisplay(), u"1402/07/05"_s);

        // A uid and addedAt passed in are kept: the row takes the given uid back and the 2020 time
        // instead of the clock's.
        f.db.pdfs().upsertPdf(u"14020705_0930.pdf"_s, 30, u"pdf/1402/1402-07/14020705_0930.pdf"_s, u"import"_s, s,
                              {.addedAt = at(2020, 1, 1), .uid = second.uid});
        const PdfRecord third = *f.db.pdfs().getPdfByFileName(u"14020705_0930.pdf"_s);
        QCOMPARE(third.uid, second.uid);
        QCOMPARE(third.addedAt, at(2020, 1, 1));
        QCOMPARE(f.value(u"SELECT COUNT(*) FROM pdfs"_s).toInt(), 1);
    }

    void uidOfAnotherPdfIsNeverReplaced()
    {
        RecordFixture f;
        const JalaliStamp s = stamp(1402, 7, 5);
        f.db.pdfs().upsertPdf(u"a.pdf"_s, 1, u"pdf/1402/1402-07/a.pdf"_s, u"import"_s, s,
                              {.uid = u"abcdefabcdefabc01"_s});
        // Another writer of this device made the same uid for another file.
        f.db.pdfs().upsertPdf(u"b.pdf"_s, 2, u"pdf/1402/1402-07/b.pdf"_s, u"import"_s, s,
                              {.uid = u"abcdefabcdefabc01"_s});

        QCOMPARE(f.value(u"SELECT COUNT(*) FROM pdfs"_s).toInt(), 2);
        QCOMPARE(f.db.pdfs().getPdfByFileName(u"a.pdf"_s)->uid, u"abcdefabcdefabc01"_s);
        const QString other = f.db.pdfs().getPdfByFileName(u"b.pdf"_s)->uid;
        // b.pdf's clashing uid is turned down and it gets its own, still of a form isSafeUid
        // accepts.
        QVERIFY(other != u"abcdefabcdefabc01"_s);
        QVERIFY(ArchivePaths::isSafeUid(other));
    }

    void existenceAndDeletionLeaveFilesAlone()
    {
        RecordFixture f;
        QVERIFY(f.writeFile(u"pdf/1402/1402-07/a.pdf"_s));
        addPdf(f, u"a.pdf"_s, stamp(1402, 7, 5), at(2023, 9, 1));
        QVERIFY(f.db.pdfs().pdfExists(u"a.pdf"_s));
        QVERIFY(!f.db.pdfs().pdfExists(u"A.pdf"_s));
        f.db.pdfs().deletePdfByFileName(u"a.pdf"_s);
        QVERIFY(!f.db.pdfs().pdfExists(u"a.pdf"_s));
        QVERIFY(!f.db.pdfs().getPdfByFileName(u"a.pdf"_s));
        // Deleting a row touches only the index; the file stays on disk.
        QVERIFY(QFileInfo::exists(f.path(u"pdf/1402/1402-07/a.pdf"_s)));
    }

    void listOrder()
    {
        RecordFixture f;
        addPdf(f, u"old-month.pdf"_s, stamp(1402, 6, 30, u"2300"_s), at(2023, 9, 10));
        addPdf(f, u"no-time-early.pdf"_s, stamp(1402, 7, 5), at(2023, 9, 1));
        addPdf(f, u"no-time-late.pdf"_s, stamp(1402, 7, 5), at(2023, 9, 2));
        addPdf(f, u"morning.pdf"_s, stamp(1402, 7, 5, u"0800"_s), at(2023, 9, 1));
        addPdf(f, u"evening.pdf"_s, stamp(1402, 7, 5, u"1800"_s), at(2023, 9, 1));
        addPdf(f, u"next-day.pdf"_s, stamp(1402, 7, 6), at(2023, 9, 1));
        // A later date comes first, whatever the time, as with 7/6 before 7/5 before 6/30. Within
        // a day, a later time comes first, then rows with no time, ordered by added time, later
        // first.
        const QStringList expected{u"next-day.pdf"_s,     u"evening.pdf"_s,       u"morning.pdf"_s,
                                   u"no-time-late.pdf"_s, u"no-time-early.pdf"_s, u"old-month.pdf"_s};
        QCOMPARE(names(f.db.pdfs().getAllPdfs()), expected);
        QCOMPARE(names(f.db.pdfs().getAllPdfs(2)), expected.mid(0, 2));
        QCOMPARE(names(f.db.pdfs().getPdfsPaginated(1, std::nullopt, QString()).items), expected);
    }

    void pagesOfTwenty()
    {
        RecordFixture f;
        f.sql(u"BEGIN"_s);
        for (int i = 0; i < 45; ++i) {
            // Every row has the same date, so order falls to added_at, one second apart per i.
            // Names are zero-padded, f00 to f44.
            f.sql(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at)"
                  " VALUES (?, ?, '', 1402, 7, 5, 140207, ?, ?)"_s,
                  {u"u%1"_s.arg(i), u"f%1.pdf"_s.arg(i, 2, 10, QLatin1Char('0')),
                   LocalTime::format(at(2023, 9, 1).addSecs(i)), u"x"_s});
        }
        f.sql(u"COMMIT"_s);
        const PdfPageResult p1 = f.db.pdfs().getPdfsPaginated(1, std::nullopt, QString());
        QCOMPARE(p1.total, 45);
        QCOMPARE(p1.items.size(), 20);
        // i = 44 has the latest added_at, so it leads page one.
        QCOMPARE(p1.items.first().fileName, u"f44.pdf"_s);
        const PdfPageResult p3 = f.db.pdfs().getPdfsPaginated(3, std::nullopt, QString());
        // Page 3 starts at row 40 (2 * 20), leaving the five oldest, rows 4 down to 0.
        QCOMPARE(names(p3.items), (QStringList{u"f04.pdf"_s, u"f03.pdf"_s, u"f02.pdf"_s, u"f01.pdf"_s, u"f00.pdf"_s}));
        const PdfPageResult p4 = f.db.pdfs().getPdfsPaginated(4, std::nullopt, QString());
        // A page past the end is empty yet still reports the full total.
        QVERIFY(p4.items.isEmpty());
        QCOMPARE(p4.total, 45);
    }

    void searchAndRange_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("withRange");
        QTest::addColumn<QStringList>("found");
        // With no filter, order is by date alone: b (1402/8/1), a (1402/7/5), then 1401 and 1400.
        QTest::newRow("empty lists all") << u""_s << false
                                         << QStringList{u"b.pdf"_s, u"a.pdf"_s, u"scan-1402.pdf"_s, u"x_50%.pdf"_s};
        // "1402" finds a and b by their year and scan-1402.pdf by its name.
        QTest::newRow("year: months and names")
            << u"1402"_s << false << QStringList{u"b.pdf"_s, u"a.pdf"_s, u"scan-1402.pdf"_s};
        QTest::newRow("day") << u"1402/07/05"_s << false << QStringList{u"a.pdf"_s};
        QTest::newRow("name, any case") << u"SCAN"_s << false << QStringList{u"scan-1402.pdf"_s};
        // % is matched as itself, not as a wildcard.
        QTest::newRow("percent is literal") << u"%"_s << false << QStringList{u"x_50%.pdf"_s};
        // The range starts at 1402/7/6, one day after a.pdf, so only b.pdf lies in it. With search
        // "a" as well nothing is left, since the two filters combine and b.pdf holds no "a".
        QTest::newRow("range") << u""_s << true << QStringList{u"b.pdf"_s};
        QTest::newRow("range and search") << u"a"_s << true << QStringList{};
    }

    void searchAndRange()
    {
        QFETCH(QString, search);
        QFETCH(bool, withRange);
        QFETCH(QStringList, found);
        RecordFixture f;
        addPdf(f, u"a.pdf"_s, stamp(1402, 7, 5), at(2023, 9, 1));
        addPdf(f, u"b.pdf"_s, stamp(1402, 8, 1), at(2023, 9, 1));
        addPdf(f, u"scan-1402.pdf"_s, stamp(1401, 1, 1), at(2023, 9, 1));
        addPdf(f, u"x_50%.pdf"_s, stamp(1400, 1, 1), at(2023, 9, 1));
        const std::optional<JalaliRange> range = withRange ? std::optional(JalaliRange{1402, 7, 6, 1402, 8, 30})
                                                           : std::nullopt;
        const PdfPageResult page = f.db.pdfs().getPdfsPaginated(1, range, search);
        QCOMPARE(names(page.items), found);
        QCOMPARE(page.total, found.size());
    }

    void prefixLookup()
    {
        RecordFixture f;
        addPdf(f, u"123.pdf"_s, stamp(1402, 7, 5), at(2023, 9, 1));
        addPdf(f, u"1234_x.pdf"_s, stamp(1402, 7, 5), at(2023, 9, 2));
        addPdf(f, u"x_123.pdf"_s, stamp(1402, 7, 5), at(2023, 9, 3));
        addPdf(f, u"12a4.pdf"_s, stamp(1402, 7, 5), at(2023, 9, 4));
        // Only names starting with the id match, the later added first. x_123.pdf holds 123 but
        // not at its start.
        QCOMPARE(names(f.db.pdfs().findPdfsByDocId(u"123"_s)), (QStringList{u"1234_x.pdf"_s, u"123.pdf"_s}));
        // _ is taken literally, so 12_ matches none of 123.pdf, 1234_x.pdf or 12a4.pdf.
        QCOMPARE(names(f.db.pdfs().findPdfsByDocId(u"12_"_s)), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestArchivePdfs)
#include "test_archive_pdfs.moc"
