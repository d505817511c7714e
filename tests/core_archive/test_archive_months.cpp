/*
 * Exercises the month-level queries of the archive index through a RecordFixture. It covers which
 * year-months hold rows, per-month counts and byte totals, deleting one month by kind, the
 * folder_state rows, and whether the index or the month folders on disk hold anything. Helpers set
 * up state either through the db repositories or with raw SQL that reshapes the schema, so the
 * month queries are checked both without the letters tables and with a reduced version of them.
 * fillTwoMonths is the shared baseline that most tests start from, giving two months with the same
 * contents so checks on one month can show the other was left alone.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

#include "record_fixture.h"

using namespace velunor;
using namespace velunor::test;
using namespace Qt::StringLiterals;

namespace {

// The index as an older one without the letters tables.
void dropLettersTables(RecordFixture &f)
{
    // All three letters tables go, so the month queries face a schema with none of them; tests
    // that need letters add a reduced pair back with addLettersTable.
    for (const QString &table : {u"letter_links"_s, u"letter_attachments"_s, u"letters"_s})
        f.sql(u"DROP TABLE "_s + table);
}

// Minimal letters tables with only the columns the month figures read.
void addLettersTable(RecordFixture &f)
{
    // jym holds a year-month as YYYYMM, such as 140207, and defaults to 0; availableMonths inserts
    // a 0 row to show that an undated letter adds no month.
    f.sql(u"CREATE TABLE letters (id INTEGER PRIMARY KEY AUTOINCREMENT, jym INTEGER NOT NULL DEFAULT 0)"_s);
    // There is no id here; the summary joins size to letters by letter_id, so a letter with no
    // attachment rows still counts but adds no bytes.
    f.sql(u"CREATE TABLE letter_attachments (letter_id INTEGER NOT NULL, size INTEGER NOT NULL DEFAULT 0)"_s);
}

// A delivery with neither fingerprint nor receipt.
void addDelivery(RecordFixture &f, const JalaliStamp &s, const QString &docNumber, const QString &uid)
{
    // Every file field is nullopt and relDir is empty, so the row names no file; any bytes counted
    // for deliveries come only from files written into the month folder.
    f.db.deliveries().saveDelivery({.createdAt = std::nullopt,
                                    .docNumber = docNumber,
                                    .fingerprintFile = std::nullopt,
                                    .fingerprintSha256 = std::nullopt,
                                    .fullName = u"r"_s,
                                    .pdfFile = std::nullopt,
                                    .pdfSha256 = std::nullopt,
                                    .relDir = QString(),
                                    .stamp = s,
                                    .uid = uid});
}

// One row of each kind in 1402/07 and one of each in 1402/08, with folder states.
void fillTwoMonths(RecordFixture &f)
{
    // Month 7 and month 8 get identical contents, so later checks on 140208 prove that an
    // operation on 140207 stayed inside its month.
    for (int month : {7, 8}) {
        // Day 5 puts the rows at jym 140207 and 140208.
        const JalaliStamp s = stamp(1402, month, 5);
        const QString name = u"%1.pdf"_s.arg(month);
        // The size is 1000 + month, so month 7's pdf weighs 1007, which monthSummary checks as
        // pdfBytes.
        f.db.pdfs().upsertPdf(name, 1000 + month, ArchivePaths::pdfRelPath(s, name), u"import"_s, s);
        // Each document has two people, a and b, giving four people rows across both months;
        // deleteMonthByKind counts on that total.
        const qint64 doc = f.db.documents().insertDocument(u"d%1"_s.arg(month), std::nullopt,
                                                           {{u"a"_s, std::nullopt}, {u"b"_s, std::nullopt}},
                                                           u"manual"_s, {.stamp = s});
        // Only the first person gets a video path, which is why the summary expects one video for
        // one document.
        f.db.documents().updatePersonRecorded(f.db.documents().getDocumentById(doc)->people.at(0).id, u"video/v.mp4"_s);
        // The month is placed in the uid, so the two deliveries have different uids.
        addDelivery(f, s, u"1"_s, u"deliv%1aaaaaaaaaaa"_s.arg(month));
        // One folder_state row per kind for the month, with mtime 1; ArchivePaths::monthRelDir
        // yields paths such as pdf/1402/1402-07, which deleteMonthByKind reads back.
        for (const QString &kind : {u"pdf"_s, u"video"_s, u"delivery"_s})
            f.db.months().setFolderState(ArchivePaths::monthRelDir(kind, 140200 + month), 1);
    }
}

} // namespace

// Each slot builds its own RecordFixture, so no rows or files carry over from one test to the
// next.
class TestArchiveMonths : public QObject {
    Q_OBJECT

private slots:
    void availableMonths()
    {
        RecordFixture f;
        dropLettersTables(f);
        QCOMPARE(f.db.months().getAvailableMonths(), QList<int>()); // no letters tables: still an answer
        fillTwoMonths(f);
        // A pdf row with jym 0 must not add a month to the list.
        f.sql(
            u"INSERT INTO pdfs (uid, file_name, rel_path, jym, added_at, updated_at) VALUES ('u0', 'undated.pdf', '', 0, 'x', 'x')"_s);
        // The date 1399/12/30 gives 139912, so the list runs newest first; 140207 appears once
        // even though a pdf, a document and a delivery all share it.
        f.db.pdfs().upsertPdf(u"old.pdf"_s, 1, QString(), u"import"_s, stamp(1399, 12, 30));
        QCOMPARE(f.db.months().getAvailableMonths(), (QList<int>{140208, 140207, 139912}));

        addLettersTable(f);
        // 140301 becomes the newest month, the 0 row is skipped, and 140207 merges with the months
        // already held by other tables.
        f.sql(u"INSERT INTO letters (jym) VALUES (140301), (0), (140207)"_s);
        QCOMPARE(f.db.months().getAvailableMonths(), (QList<int>{140301, 140208, 140207, 139912}));
    }

    void monthSummary()
    {
        RecordFixture f;
        fillTwoMonths(f);
        // Files of the month folders count by folder, rows by their own dates.
        QVERIFY(f.writeFile(u"video/1402/1402-07/d7/a.mp4"_s, QByteArray(300, 'v')));
        QVERIFY(f.writeFile(u"video/1402/1402-07/from-another-month/b.mp4"_s, QByteArray(50, 'v')));
        QVERIFY(f.writeFile(u"delivery/1402/1402-07/x/fingerprint.png"_s, QByteArray(20, 'f')));
        // The meta.json written for the recorded person is already on disk; its size is read
        // rather than fixed because it is part of videoBytes.
        const qint64 metaBytes = QFileInfo(f.path(u"video/1402/1402-07/d7/meta.json"_s)).size();
        QVERIFY(metaBytes > 0);

        dropLettersTables(f);
        addLettersTable(f);
        // Letters 1, 2 and 3 fall in 140207 and letter 4 in 140208, so the month count is 3 even
        // though letter 2 has no attachment.
        f.sql(u"INSERT INTO letters (id, jym) VALUES (1, 140207), (2, 140207), (3, 140207), (4, 140208)"_s);
        // For month 7, 4000 + 96 = 4096 bytes; the 7 bytes belong to letter 4, which is in month
        // 8, and are left out.
        f.sql(u"INSERT INTO letter_attachments (letter_id, size) VALUES (1, 4000), (3, 96), (4, 7)"_s);
        const MonthSummary s = f.db.months().getMonthSummary(140207);
        QCOMPARE(s.pdfCount, 1);
        QCOMPARE(s.pdfBytes, 1007);
        QCOMPARE(s.documentCount, 1);
        QCOMPARE(s.videoCount, 1);
        QCOMPARE(s.deliveryCount, 1);
        QCOMPARE(s.videoBytes, 350 + metaBytes);
        // The 20 bytes come from fingerprint.png in the delivery month folder, not from the
        // delivery row, which names no file.
        QCOMPARE(s.deliveryBytes, 20);
        QCOMPARE(s.letterCount, 3);
        QCOMPARE(s.letterBytes, 4096);

        f.sql(u"DROP TABLE letter_attachments"_s);
        f.sql(u"DROP TABLE letters"_s);
        // Without the letters tables the letters part of the summary fails and logs a warning with
        // this prefix, while the other figures are still filled in.
        const QRegularExpression failed(u"^letters month summary failed: "_s);
        // The expected warning is registered before the call that logs it; each registration
        // covers one message, hence a second one before the next summary.
        QTest::ignoreMessage(QtWarningMsg, failed);
        const MonthSummary noLetters = f.db.months().getMonthSummary(140207);
        QCOMPARE(noLetters.letterCount, 0);
        QCOMPARE(noLetters.pdfCount, 1);
        QTest::ignoreMessage(QtWarningMsg, failed);
        // A month with no rows or folders compares equal to a default MonthSummary, even though
        // its letters query also failed.
        QCOMPARE(f.db.months().getMonthSummary(140101), MonthSummary());
    }

    void deleteMonthByKind_data()
    {
        // Each flag selects one kind for deleteMonth; the rows try each kind alone and then all
        // three together.
        QTest::addColumn<bool>("deliveries");
        QTest::addColumn<bool>("pdfs");
        QTest::addColumn<bool>("documents");
        QTest::newRow("deliveries only") << true << false << false;
        QTest::newRow("pdfs only") << false << true << false;
        QTest::newRow("documents only") << false << false << true;
        QTest::newRow("all") << true << true << true;
    }

    void deleteMonthByKind()
    {
        QFETCH(bool, deliveries);
        QFETCH(bool, pdfs);
        QFETCH(bool, documents);
        RecordFixture f;
        fillTwoMonths(f);

        f.db.months().deleteMonth(140207, deliveries, pdfs, documents);

        // The table name goes in through arg and the month as a bound value.
        auto count = [&](const QString &table, int jym) {
            return f.value(u"SELECT COUNT(*) FROM %1 WHERE jym = ?"_s.arg(table), {jym}).toInt();
        };
        QCOMPARE(count(u"deliveries"_s, 140207), deliveries ? 0 : 1);
        QCOMPARE(count(u"pdfs"_s, 140207), pdfs ? 0 : 1);
        QCOMPARE(count(u"documents"_s, 140207), documents ? 0 : 1);
        // Deleting month 7's document also removes its two people, leaving only month 8's two.
        QCOMPARE(f.value(u"SELECT COUNT(*) FROM people"_s).toInt(), documents ? 2 : 4);
        for (const QString &table : {u"deliveries"_s, u"pdfs"_s, u"documents"_s})
            QCOMPARE(count(table, 140208), 1);
        // Folder state is cleared only for the kinds deleted; documents map to the video folder.
        QCOMPARE(bool(f.db.months().getFolderState(u"delivery/1402/1402-07"_s)), !deliveries);
        QCOMPARE(bool(f.db.months().getFolderState(u"pdf/1402/1402-07"_s)), !pdfs);
        QCOMPARE(bool(f.db.months().getFolderState(u"video/1402/1402-07"_s)), !documents);
        QVERIFY(f.db.months().getFolderState(u"video/1402/1402-08"_s));
        QVERIFY(QFileInfo::exists(f.path(u"video/1402/1402-07/d7/meta.json"_s))); // files are not touched here
    }

    void folderState()
    {
        RecordFixture f;
        // A folder with no row gives an empty optional.
        QVERIFY(!f.db.months().getFolderState(u"pdf/1402/1402-07"_s));
        f.db.months().setFolderState(u"pdf/1402/1402-07"_s, 1000);
        // The clock is set before the second write, so checked_at shows the time of the latest
        // write, as ISO text with milliseconds and no zone.
        f.clock.set(at(2023, 9, 28));
        // Writing the same rel_folder again updates its row rather than adding one, so the count
        // stays at 1 and mtime takes the new value.
        f.db.months().setFolderState(u"pdf/1402/1402-07"_s, 1695800000123);
        QCOMPARE(f.value(u"SELECT COUNT(*) FROM folder_state"_s).toInt(), 1);
        const QVariantMap row = *f.db.months().getFolderState(u"pdf/1402/1402-07"_s);
        QCOMPARE(row.value(u"rel_folder"_s).toString(), u"pdf/1402/1402-07"_s);
        QCOMPARE(row.value(u"mtime"_s).toLongLong(), 1695800000123);
        // setFolderState writes only mtime; file_count and total_size stay 0.
        QCOMPARE(row.value(u"file_count"_s).toInt(), 0);
        QCOMPARE(row.value(u"total_size"_s).toInt(), 0);
        QCOMPARE(row.value(u"checked_at"_s).toString(), u"2023-09-28T10:00:00.000"_s);
        // A second folder is added so that clearFolderStates has more than one row to remove.
        f.db.months().setFolderState(u"video/1402/1402-07"_s, 1);
        f.db.months().clearFolderStates();
        QCOMPARE(f.value(u"SELECT COUNT(*) FROM folder_state"_s).toInt(), 0);
    }

    void indexEmptiness()
    {
        RecordFixture f;
        // A new index is empty, and stays so with the letters tables dropped or present but empty.
        QVERIFY(f.db.months().isIndexEmpty());
        dropLettersTables(f);
        QVERIFY(f.db.months().isIndexEmpty());
        addLettersTable(f);
        QVERIFY(f.db.months().isIndexEmpty());
        // One letter row is enough to make the index non-empty.
        f.sql(u"INSERT INTO letters (jym) VALUES (140207)"_s);
        QVERIFY(!f.db.months().isIndexEmpty());
        f.sql(u"DELETE FROM letters"_s);
        // After the letter is removed, one delivery with an empty docNumber is enough too.
        addDelivery(f, stamp(1402, 7, 5), QString(), u"deliveryaaaaaaaaa"_s);
        QVERIFY(!f.db.months().isIndexEmpty());
    }

    void filesOnDisk_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing") << QStringList{} << QStringList{} << false;
        // Files at a kind or year level and empty folders do not count; only something inside a
        // kind/year/year-month folder does.
        QTest::newRow("side files and empty year folders")
            << QStringList{u"letters/counters.json"_s, u"pdf/readme.txt"_s, u"video/1402/stray.mp4"_s}
            << QStringList{u"letters/1402"_s, u"delivery/1402/1402-07"_s} << false;
        QTest::newRow("one file in a month folder")
            << QStringList{u"pdf/1402/1402-07/a.pdf"_s} << QStringList{} << true;
        // A subfolder inside a month folder counts even with no files in it.
        QTest::newRow("one folder in a month folder")
            << QStringList{} << QStringList{u"letters/1403/1403-01/abc"_s} << true;
        // A dot-file counts like any other file.
        QTest::newRow("a hidden file counts") << QStringList{u"video/1402/1402-07/.x"_s} << QStringList{} << true;
    }

    void filesOnDisk()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(bool, expected);
        RecordFixture f;
        for (const QString &file : files)
            QVERIFY(f.writeFile(file));
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(f.path(folder)));
        QCOMPARE(f.db.months().hasFilesOnDisk(), expected);
        // Once the database is closed the answer is false, even though the files are still on
        // disk.
        f.db.close();
        QVERIFY(!f.db.months().hasFilesOnDisk());
    }
};

// The months tests use no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestArchiveMonths)
#include "test_archive_months.moc"
