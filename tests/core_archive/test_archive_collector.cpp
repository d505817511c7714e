/*
 * Tests for the collector that copies PDFs from a user's browser cache into a dated archive tree
 * and records them in the archive database, along with its drive-root, folder and path checks and
 * its PDF lookups, which drop rows whose files have gone. Each test builds what it needs on disk
 * first. Collection tests use a FakeCache, which points the process-wide SystemPaths at a
 * temporary system root. RecordFixture supplies an archive root and an open database. Each test
 * then calls one collector or sync function and checks both the files on disk and the database
 * rows.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core_archive/archive_collector.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_sync.h"
#include "platform/system_paths.h"
#include "record_fixture.h"

using namespace velunor;
using namespace velunor::test;
using namespace Qt::StringLiterals;

namespace {

// Returns true only when the file opened and every byte was written. The default content begins
// with a PDF header, so a file needs no explicit bytes to look like a PDF.
bool writeAt(const QString &path, const QByteArray &bytes = QByteArrayLiteral("%PDF-1.4 x"))
{
    // Creates the missing parent folders first, because tests write nested paths such as
    // sub1/deep/... into folders that do not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Collects the file name of every PDF row and sorts them, so comparisons do not depend on the
// order the database returns rows.
QStringList pdfNames(ArchiveDatabase &db)
{
    QStringList names;
    for (const PdfRecord &r : db.pdfs().getAllPdfs())
        names << r.fileName;
    names.sort();
    return names;
}

// The Windows user's browser cache under a temporary system root.
struct FakeCache {
    // Declared before dir and set up before the constructor body runs, so system.path() is already
    // valid when the root is set.
    QTemporaryDir system;
    QString dir;

    // SystemPaths is global state. Setting its root and user name makes browserCacheDir() resolve
    // inside the temporary folder, so only one FakeCache should be alive at a time.
    FakeCache()
    {
        SystemPaths::setRoot(system.path());
        SystemPaths::setUserName(u"clerk"_s);
        dir = SystemPaths::browserCacheDir();
        QDir().mkpath(dir);
    }
    // Clears the user name and root again, so later tests such as the path checks do not run
    // against the fake system root.
    ~FakeCache()
    {
        SystemPaths::setUserName(QString());
        SystemPaths::setRoot(QString());
    }
    QString path(const QString &rel) const { return dir + QLatin1Char('/') + rel; }
    // Writes a file at a path relative to the cache folder, creating subfolders as needed. The
    // default bytes differ from writeAt's default, so a cached copy can be told apart from an
    // archive file.
    bool add(const QString &rel, const QByteArray &bytes = QByteArrayLiteral("%PDF-1.4 cache"))
    {
        return writeAt(path(rel), bytes);
    }
};

} // namespace

// QtTest runs each private slot as one test. A slot ending in _data fills the table of rows that
// the slot of the same name then reads with QFETCH.
class TestArchiveCollector : public QObject {
    Q_OBJECT

private slots:
    // Of six cache files, only the two PDFs that sit exactly one folder below the cache and whose
    // names start with a date are expected to be taken. The .txt file, the name starting with
    // "report-", the file at the cache top level and the one two levels down are all skipped. The
    // upper-case .PDF extension is still accepted.
    void collectsNewCachePdfsOneLevelDown()
    {
        FakeCache cache;
        QVERIFY(cache.add(u"sub1/14020705_0930.pdf"_s, "%PDF-1.4 first document"));
        QVERIFY(cache.add(u"sub1/14020706.PDF"_s));
        QVERIFY(cache.add(u"sub1/14note.txt"_s));
        QVERIFY(cache.add(u"sub2/report-14020705.pdf"_s));
        QVERIFY(cache.add(u"14020708.pdf"_s));
        QVERIFY(cache.add(u"sub1/deep/14020707.pdf"_s));
        RecordFixture f;

        ArchiveCollector::collectPdfs(f.db, f.root);

        QCOMPARE(pdfNames(f.db), QStringList({u"14020705_0930.pdf"_s, u"14020706.PDF"_s}));
        // The name 14020705_0930.pdf gives year 1402 and month 07, so the file is expected at
        // pdf/1402/1402-07/. Day 05 and time 0930 are checked in the row below.
        const QString rel = u"pdf/1402/1402-07/14020705_0930.pdf"_s;
        QCOMPARE(f.read(rel), QByteArray("%PDF-1.4 first document"));
        const PdfRecord row = *f.db.pdfs().getPdfByFileName(u"14020705_0930.pdf"_s);
        QCOMPARE(row.relPath, rel);
        // The row must record that it came from the cache and that its date was read from the file
        // name.
        QCOMPARE(row.source, u"ie_cache"_s);
        QCOMPARE(row.dateSource, u"filename"_s);
        QCOMPARE(row.timeHm, u"0930"_s);
        QCOMPARE(row.jm, 7);
        QCOMPARE(row.jd, 5);
        QCOMPARE(row.fileSize, qint64(QByteArray("%PDF-1.4 first document").size()));
        // The jym column combines year and month: 1402 * 100 + 7 = 140207.
        QCOMPARE(f.value(u"SELECT jym FROM pdfs WHERE file_name = ?"_s, {u"14020705_0930.pdf"_s}).toInt(), 140207);
        QVERIFY(QFileInfo::exists(f.path(u"pdf/1402/1402-07/14020706.PDF"_s)));
        // 14020708.pdf sits directly in the cache folder, not one level down, so it must not be
        // copied.
        QVERIFY(!QFileInfo::exists(f.path(u"pdf/1402/1402-07/14020708.pdf"_s)));
        QVERIFY(!QFileInfo::exists(f.path(u"pdf/1402/1402-07/14020707.pdf"_s)));
    }

    // A file name that is already recorded is skipped on later runs. Its changed bytes and a
    // second file with the same name in another subfolder both leave the single row, its uid and
    // the archived bytes unchanged.
    void secondRunAddsNothingAndKnownNamesAreSkipped()
    {
        FakeCache cache;
        QVERIFY(cache.add(u"sub1/14020705.pdf"_s, "first"));
        RecordFixture f;
        ArchiveCollector::collectPdfs(f.db, f.root);
        const PdfRecord first = *f.db.pdfs().getPdfByFileName(u"14020705.pdf"_s);

        QVERIFY(cache.add(u"sub1/14020705.pdf"_s, "changed content"));
        QVERIFY(cache.add(u"sub2/14020705.pdf"_s, "same name elsewhere"));
        ArchiveCollector::collectPdfs(f.db, f.root);

        QCOMPARE(f.value(u"SELECT COUNT(*) FROM pdfs"_s).toInt(), 1);
        QCOMPARE(f.db.pdfs().getPdfByFileName(u"14020705.pdf"_s)->uid, first.uid);
        QCOMPARE(f.read(u"pdf/1402/1402-07/14020705.pdf"_s), QByteArray("first"));
    }

    // When a file with the same name already sits at the destination, the collector keeps the
    // existing bytes instead of overwriting them, yet still records the row.
    void fileAlreadyInPlaceIsKeptAndRecorded()
    {
        FakeCache cache;
        QVERIFY(cache.add(u"sub1/14020705.pdf"_s, "from the cache"));
        RecordFixture f;
        QVERIFY(f.writeFile(u"pdf/1402/1402-07/14020705.pdf"_s, "already archived"));

        ArchiveCollector::collectPdfs(f.db, f.root);

        QCOMPARE(f.read(u"pdf/1402/1402-07/14020705.pdf"_s), QByteArray("already archived"));
        QVERIFY(f.db.pdfs().pdfExists(u"14020705.pdf"_s));
    }

    // Only the 1402/08 file fails. The other subfolder's file must still be collected and
    // recorded.
    void failingFolderIsAbandonedAndTheOthersGoOn()
    {
        FakeCache cache;
        QVERIFY(cache.add(u"sub1/14020805.pdf"_s));
        QVERIFY(cache.add(u"sub2/14020705.pdf"_s));
        RecordFixture f;
        // A file where the month folder of 1402/08 belongs: that copy cannot succeed.
        QVERIFY(f.writeFile(u"pdf/1402/1402-08"_s, "in the way"));

        ArchiveCollector::collectPdfs(f.db, f.root);

        QCOMPARE(pdfNames(f.db), QStringList({u"14020705.pdf"_s}));
    }

    // Three cases must collect nothing: an empty user name, a user whose cache folder does not
    // exist, and an empty archive root.
    void nothingWithoutUserOrCache()
    {
        FakeCache cache;
        QVERIFY(cache.add(u"sub1/14020705.pdf"_s));
        RecordFixture f;

        // Changing the user name changes browserCacheDir(), so the fake cache folder is no longer
        // found.
        SystemPaths::setUserName(u""_s);
        ArchiveCollector::collectPdfs(f.db, f.root);
        QVERIFY(pdfNames(f.db).isEmpty());

        SystemPaths::setUserName(u"someone-else"_s);
        ArchiveCollector::collectPdfs(f.db, f.root);
        QVERIFY(pdfNames(f.db).isEmpty());

        ArchiveCollector::collectPdfs(f.db, QString());
        QVERIFY(pdfNames(f.db).isEmpty());
    }

    // The overload without a database runs the collection as a job and returns a future.
    // waitForFinished() is needed before any check is made.
    void collectsOnTheDatabaseThread()
    {
        FakeCache cache;
        QVERIFY(cache.add(u"sub1/14020705.pdf"_s));
        QTemporaryDir tmp;
        // The archive folder does not exist yet, so the collector must create the pdf tree under
        // it.
        const QString root = tmp.filePath(u"archive"_s);

        ArchiveCollector::collectPdfs(root).waitForFinished();

        // The lookup and db.close() both run inside the job on the database thread. result()
        // blocks until that job has finished.
        const bool recorded = ArchiveDb::run([](ArchiveDatabase &db) {
                                  const bool exists = db.pdfs().pdfExists(u"14020705.pdf"_s);
                                  db.close();
                                  return exists;
                              }).result();
        QVERIFY(recorded);
        QVERIFY(QFileInfo::exists(root + u"/pdf/1402/1402-07/14020705.pdf"_s));
    }

    // A drive letter with or without a colon or separator counts as a root, as do a share root in
    // either slash style, with or without a trailing separator, and the POSIX "/". Any folder
    // below these, and an empty path, do not.
    void driveRoots_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("root");
        QTest::newRow("C:\\") << u"C:\\"_s << true;
        QTest::newRow("C:") << u"C:"_s << true;
        QTest::newRow("D:/") << u"D:/"_s << true;
        QTest::newRow("D") << u"D"_s << true;
        QTest::newRow("share") << u"\\\\server\\share"_s << true;
        QTest::newRow("share, slashes") << u"//server/share"_s << true;
        QTest::newRow("share, trailing separator") << u"\\\\server\\share\\"_s << true;
        QTest::newRow("folder on a drive") << u"C:\\Archive"_s << false;
        QTest::newRow("folder, forward slashes") << u"D:/Archive/"_s << false;
        QTest::newRow("folder on a share") << u"\\\\server\\share\\archive"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("posix root") << u"/"_s << true;
        QTest::newRow("posix folder") << u"/home/clerk/archive"_s << false;
    }

    void driveRoots()
    {
        QFETCH(QString, path);
        QFETCH(bool, root);
        QCOMPARE(ArchiveCollector::isDriveRoot(path), root);
    }

    // An empty folder is acceptable, and so is one holding a pdf, .archive or letters subfolder,
    // or a video_archive.db file. A marker only counts with the exact letter case and the right
    // kind of entry: a file named pdf or a folder named PDF does not count.
    void acceptableFolders_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("empty") << QStringList() << QStringList() << true;
        QTest::newRow("pdf folder") << QStringList{u"pdf"_s} << QStringList{u"notes.txt"_s} << true;
        QTest::newRow(".archive folder") << QStringList{u".archive"_s} << QStringList() << true;
        QTest::newRow("letters folder") << QStringList{u"letters"_s} << QStringList() << true;
        QTest::newRow("old video index") << QStringList() << QStringList{u"video_archive.db"_s} << true;
        QTest::newRow("only a text file") << QStringList() << QStringList{u"readme.txt"_s} << false;
        QTest::newRow("a file named like a folder marker") << QStringList() << QStringList{u"pdf"_s} << false;
        QTest::newRow("marker in another case") << QStringList{u"PDF"_s} << QStringList() << false;
        QTest::newRow("unrelated folder") << QStringList{u"photos"_s} << QStringList() << false;
    }

    void acceptableFolders()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(bool, acceptable);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(u"chosen"_s);
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : folders)
            QVERIFY(QDir(folder).mkdir(name));
        for (const QString &name : files)
            QVERIFY(writeAt(folder + QLatin1Char('/') + name));
        QCOMPARE(ArchiveCollector::isFolderAcceptable(folder), acceptable);
    }

    // A path that does not exist yet is acceptable. An empty path, drive roots and plain files are
    // not. A non-Latin folder name passes while it holds a pdf folder, and fails once a text file
    // is its only content.
    void acceptableFolderEdges()
    {
        QTemporaryDir tmp;
        QVERIFY(ArchiveCollector::isFolderAcceptable(tmp.filePath(u"not/yet/there"_s)));
        QVERIFY(!ArchiveCollector::isFolderAcceptable(QString()));
        QVERIFY(!ArchiveCollector::isFolderAcceptable(u"D:/"_s));
        QVERIFY(!ArchiveCollector::isFolderAcceptable(u"/"_s));
        const QString persian = tmp.filePath(u"بایگانی دفترخانه"_s);
        QVERIFY(QDir().mkpath(persian + u"/pdf"_s));
        QVERIFY(ArchiveCollector::isFolderAcceptable(persian));
        QVERIFY(QDir(persian).rmdir(u"pdf"_s));
        QVERIFY(writeAt(persian + u"/یادداشت.txt"_s));
        QVERIFY(!ArchiveCollector::isFolderAcceptable(persian));
        // A file cannot be listed as a folder.
        QVERIFY(writeAt(tmp.filePath(u"plain.pdf"_s)));
        QVERIFY(!ArchiveCollector::isFolderAcceptable(tmp.filePath(u"plain.pdf"_s)));
    }

    // A path is valid only when it is non-empty, exists and is a folder, not a file.
    void pathValidity()
    {
        QTemporaryDir tmp;
        QVERIFY(ArchiveCollector::isPathValid(tmp.path()));
        QVERIFY(!ArchiveCollector::isPathValid(QString()));
        QVERIFY(!ArchiveCollector::isPathValid(tmp.filePath(u"missing"_s)));
        QVERIFY(writeAt(tmp.filePath(u"file.pdf"_s)));
        QVERIFY(!ArchiveCollector::isPathValid(tmp.filePath(u"file.pdf"_s)));
    }

    // Creates 21 recorded PDFs for days 01 to 21 and then deletes the file of the first row on
    // page 1. The test expects that row to be deleted and page 1 to refill to 20 rows from the
    // remaining ones, with a total of 20.
    void pageDropsRowsOfDeletedFilesAndRefills()
    {
        RecordFixture f;
        for (int day = 1; day <= 21; ++day) {
            // The day is padded to two digits, so day 5 gives 14020705.pdf.
            const QString name = u"140207%1.pdf"_s.arg(day, 2, 10, QLatin1Char('0'));
            const JalaliStamp s = stamp(1402, 7, day);
            const QString rel = ArchivePaths::pdfRelPath(s, name);
            QVERIFY(f.writeFile(rel));
            f.db.pdfs().upsertPdf(name, 1, rel, u"disk_scan"_s, s);
        }
        // The test relies on page 1 listing the newest entry first.
        const PdfRecord newest = f.db.pdfs().getPdfsPaginated(1, std::nullopt, QString()).items.first();
        QVERIFY(QFile::remove(f.path(newest.relPath)));

        const PdfPageResult page = ArchiveCollector::getPdfFilesPaginated(f.db, 1, std::nullopt, QString(), f.root);

        QCOMPARE(page.items.size(), 20);
        QCOMPARE(page.total, 20);
        QVERIFY(!f.db.pdfs().pdfExists(newest.fileName));
        for (const PdfRecord &r : page.items)
            QVERIFY(r.fileName != newest.fileName);
    }

    // A root that does not exist yields an empty page with a total of 0.
    void pageOfAMissingRootIsEmpty()
    {
        RecordFixture f;
        const PdfPageResult page = ArchiveCollector::getPdfFilesPaginated(f.db, 1, std::nullopt, QString(),
                                                                          f.tmp.filePath(u"gone"_s));
        QVERIFY(page.items.isEmpty());
        QCOMPARE(page.total, 0);
    }

    // getPdfFiles returns absolute paths only for rows whose files exist. It deletes the row for
    // the missing b.pdf, and there is nothing to refill it from.
    void shortListDropsMissingFilesWithoutRefill()
    {
        RecordFixture f;
        const JalaliStamp s = stamp(1402, 7, 5);
        for (const QString &name : {u"a.pdf"_s, u"b.pdf"_s, u"c.pdf"_s}) {
            QVERIFY(f.writeFile(ArchivePaths::pdfRelPath(s, name)));
            f.db.pdfs().upsertPdf(name, 1, ArchivePaths::pdfRelPath(s, name), u"disk_scan"_s, s);
        }
        QVERIFY(QFile::remove(f.path(ArchivePaths::pdfRelPath(s, u"b.pdf"_s))));

        QStringList files = ArchiveCollector::getPdfFiles(f.db, f.root);
        files.sort();

        QCOMPARE(files, QStringList({f.path(u"pdf/1402/1402-07/a.pdf"_s), f.path(u"pdf/1402/1402-07/c.pdf"_s)}));
        QCOMPARE(pdfNames(f.db), QStringList({u"a.pdf"_s, u"c.pdf"_s}));
    }

    // findPdfForDocument returns the path of the most recently added existing PDF whose name is
    // the document number followed by an underscore.
    void documentPdfIsTheNewestExistingOne()
    {
        RecordFixture f;
        const JalaliStamp s = stamp(1402, 7, 5);
        const auto add = [&](const QString &name, const QDateTime &added, bool onDisk) {
            const QString rel = ArchivePaths::pdfRelPath(s, name);
            if (onDisk)
                QVERIFY(f.writeFile(rel));
            f.db.pdfs().upsertPdf(name, 1, rel, u"disk_scan"_s, s, {.addedAt = added});
        };
        add(u"1234_old.pdf"_s, at(2023, 9, 1), true);
        add(u"1234_new.pdf"_s, at(2023, 9, 3), true);
        // This row is newer than 1234_new.pdf but has no file on disk, so it must be passed over.
        add(u"1234_gone.pdf"_s, at(2023, 9, 5), false);
        add(u"99_x.pdf"_s, at(2023, 9, 9), true);

        QCOMPARE(ArchiveCollector::findPdfForDocument(f.db, f.root, u"1234"_s),
                 std::optional<QString>(f.path(u"pdf/1402/1402-07/1234_new.pdf"_s)));
        QCOMPARE(ArchiveCollector::findPdfForDocument(f.db, f.root, u"5"_s), std::nullopt);
        QCOMPARE(ArchiveCollector::findPdfForDocument(f.db, f.root, QString()), std::nullopt);
        // "%" finds nothing, so the number is not used as a LIKE wildcard.
        QCOMPARE(ArchiveCollector::findPdfForDocument(f.db, f.root, u"%"_s), std::nullopt);
        // Another document's PDF whose number only begins with this one is never taken.
        add(u"12345_newest.pdf"_s, at(2023, 9, 10), true);
        QCOMPARE(ArchiveCollector::findPdfForDocument(f.db, f.root, u"1234"_s),
                 std::optional<QString>(f.path(u"pdf/1402/1402-07/1234_new.pdf"_s)));
        // "123" finds nothing, because a prefix must be followed directly by an underscore.
        QCOMPARE(ArchiveCollector::findPdfForDocument(f.db, f.root, u"123"_s), std::nullopt);
    }

    // Only a regular file with a .pdf extension, in any letter case, may be returned. An index
    // file, a JSON file, or a folder whose name ends in .pdf must not be.
    void onlyPdfFilesAreHandedOut_data()
    {
        QTest::addColumn<QString>("relPath");
        QTest::addColumn<bool>("handedOut");
        QTest::newRow("the index") << u".archive/index.db"_s << false;
        QTest::newRow("letters counters") << u"letters/counters.json"_s << false;
        QTest::newRow("pdf named folder") << u"pdf/1402/1402-07/1234_x.pdf/meta.json"_s << false;
        QTest::newRow("upper-case pdf") << u"pdf/1402/1402-07/1234_x.PDF"_s << true;
        QTest::newRow("lower-case pdf") << u"pdf/1402/1402-07/1234_y.pdf"_s << true;
    }
    void onlyPdfFilesAreHandedOut()
    {
        QFETCH(QString, relPath);
        QFETCH(bool, handedOut);
        RecordFixture f;
        const JalaliStamp s = stamp(1402, 7, 5);
        // Writes the file only when nothing exists at that path yet, so a file the fixture already
        // has there is not overwritten.
        if (!QFileInfo::exists(f.path(relPath)))
            QVERIFY(f.writeFile(relPath));
        f.db.pdfs().upsertPdf(u"1234_row.pdf"_s, 1, relPath, u"disk_scan"_s, s);

        const std::optional<QString> expected = handedOut ? std::optional<QString>(f.path(relPath)) : std::nullopt;
        QCOMPARE(ArchiveCollector::findPdfForDocument(f.db, f.root, u"1234"_s), expected);
        QCOMPARE(ArchiveCollector::getPdfFiles(f.db, f.root), handedOut ? QStringList{*expected} : QStringList{});
        // A row that is refused must still leave its file on disk.
        QVERIFY(QFileInfo::exists(f.path(relPath)));
    }

    // verifyVisibleDocuments clears the recording fields of any person whose video file is
    // missing, and returns true when it changed something.
    void vanishedRecordingIsCleared()
    {
        RecordFixture f;
        // Inserts document "500" with two people, so that one keeps a video file on disk and the
        // other points at a file that was never written.
        const qint64 id = f.db.documents().insertDocument(u"500"_s, std::nullopt, {{u"علی"_s}, {u"مریم"_s}},
                                                          u"manual"_s, {.stamp = stamp(1402, 7, 5)});
        const DocumentRecord doc = *f.db.documents().getDocumentById(id);
        const QString kept = doc.relDir + u"/500_kept.mp4"_s;
        const QString lost = doc.relDir + u"/500_lost.mp4"_s;
        QVERIFY(f.writeFile(kept));
        f.db.documents().updatePersonRecorded(doc.people.at(0).id, kept);
        f.db.documents().updatePersonRecorded(doc.people.at(1).id, lost);

        QVERIFY(ArchiveSync::verifyVisibleDocuments(f.db, f.root, {*f.db.documents().getDocumentById(id)}));

        const DocumentRecord after = *f.db.documents().getDocumentById(id);
        QVERIFY(after.people.at(0).recorded);
        QCOMPARE(after.people.at(0).videoFileName, std::optional<QString>(kept));
        QVERIFY(!after.people.at(1).recorded);
        QCOMPARE(after.people.at(1).videoFileName, std::nullopt);
        QCOMPARE(after.people.at(1).recordedAt, std::nullopt);
        // Running again on the corrected record changes nothing and returns false. An empty root
        // also returns false.
        QVERIFY(!ArchiveSync::verifyVisibleDocuments(f.db, f.root, {after}));
        QVERIFY(!ArchiveSync::verifyVisibleDocuments(f.db, QString(), {doc}));
    }
};

QTEST_GUILESS_MAIN(TestArchiveCollector)
#include "test_archive_collector.moc"
