/*
 * Runs the archive maintenance tasks "move", "deleteMonth", "repairDates", "migrate" and
 * "reconcile" in process through the fixture's inProcess helper. Each test checks the returned
 * counts and flags as well as the files and index rows left on disk. Fixture helpers seed
 * archives, write and read files, snapshot a folder as a map from path to bytes, and count rows
 * with SQL. Fault tests install FailingFileOperations through a ScopedFileOperations holder so
 * that chosen rename, open or write steps fail. Several tests also check the first and last
 * progress phase, which fixes the order of the phases.
 */
#include "maintenance_fixture.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace Qt::StringLiterals;
using namespace maintenance_test;

class TestArchiveMaintenance : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test slot and so before the first inProcess call.
    void initTestCase() { test::useTestWorker(); }

    // ---- moving the archive -------------------------------------------------

    void aMoveIntoAnEmptyFolderMovesEveryFile()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(u"old"_s);
        const QString to = dir.filePath(u"new"_s);
        test::seedArchive(from);
        QDir().mkpath(from + u"/video/1402/1402-01"_s); // an empty folder travels too
        // This snapshot is compared with the new root after the move, so every file must arrive
        // with equal bytes, and its size must match the "moved" count.
        const QMap<QString, QByteArray> before = contents(from);

        const Run run = inProcess(u"move"_s, moveParams(from, to));
        QVERIFY2(run.result.success, qPrintable(run.result.error.value_or(QString())));
        QCOMPARE(run.result.count(u"moved"_s), before.size());
        QCOMPARE(run.result.count(u"skipped"_s), 0);
        QCOMPARE(run.result.count(u"failed"_s), 0);
        // The new folder had no index of its own, so there is no index conflict to report.
        QVERIFY(!run.result.flag(u"conflictDb"_s));
        QCOMPARE(contents(to), before);
        QVERIFY(QFileInfo(to + u"/video/1402/1402-01"_s).isDir());
        // The old root is removed completely, including the empty month folder.
        QVERIFY(!QFileInfo::exists(from));
        QCOMPARE(test::checkArchiveComplete(to), QStringList());
        QCOMPARE(run.messages.first().phase, u"بررسی فایل‌ها"_s);
        QCOMPARE(run.messages.last().phase, u"پاک‌سازی مسیر قبلی"_s);
    }

    // Outcome per file: same.pdf is equal on both sides and counts as skipped; differs.pdf keeps
    // the new root's copy and the old one arrives as differs_2.pdf; only-old.pdf moves. The old
    // index.db moves aside too, so moved = 3.
    void aMergeKeepsUnequalFilesAndSetsTheOldIndexAside()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(u"old"_s);
        const QString to = dir.filePath(u"new"_s);
        write(from + u"/pdf/1403/1403-05/same.pdf"_s, test::samplePdfBytes(u"same"_s, 900));
        write(from + u"/pdf/1403/1403-05/differs.pdf"_s, test::samplePdfBytes(u"mine"_s, 900));
        write(from + u"/pdf/1403/1403-05/only-old.pdf"_s, test::samplePdfBytes(u"old"_s, 900));
        write(from + u"/.archive/index.db"_s, "old index");
        write(to + u"/pdf/1403/1403-05/same.pdf"_s, test::samplePdfBytes(u"same"_s, 900));
        write(to + u"/pdf/1403/1403-05/differs.pdf"_s, test::samplePdfBytes(u"theirs"_s, 900));
        write(to + u"/.archive/index.db"_s, "new index");
        // The fixed clock sets the suffix of the old index's new name, index_1718000000123.db.
        FixedClock clock(QDateTime::fromMSecsSinceEpoch(1718000000123), true);

        const Run run = inProcess(u"move"_s, moveParams(from, to));
        QVERIFY(run.result.success);
        QCOMPARE(run.result.count(u"skipped"_s), 1);
        QCOMPARE(run.result.count(u"moved"_s), 3);
        QCOMPARE(run.result.count(u"failed"_s), 0);
        QVERIFY(run.result.flag(u"conflictDb"_s));
        QCOMPARE(read(to + u"/pdf/1403/1403-05/differs.pdf"_s), test::samplePdfBytes(u"theirs"_s, 900));
        QCOMPARE(read(to + u"/pdf/1403/1403-05/differs_2.pdf"_s), test::samplePdfBytes(u"mine"_s, 900));
        QCOMPARE(read(to + u"/pdf/1403/1403-05/same.pdf"_s), test::samplePdfBytes(u"same"_s, 900));
        QVERIFY(QFileInfo::exists(to + u"/pdf/1403/1403-05/only-old.pdf"_s));
        QCOMPARE(read(to + u"/.archive/index.db"_s), QByteArray("new index"));
        QCOMPARE(read(to + u"/.archive/index_1718000000123.db"_s), QByteArray("old index"));
        QVERIFY(!QFileInfo::exists(from));
    }

    // Each row names the old folder in another way; %1 becomes the temporary directory path.
    void theSameFolderUnderAnotherSpellingIsRefused_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("dot segments") << u"%1/x/../old/."_s;
        QTest::newRow("trailing slash") << u"%1/old/"_s;
#ifdef Q_OS_UNIX
        // Windows makes a shortcut file of QFile::link, not a link the file system follows.
        QTest::newRow("through a link") << u"%1/link"_s;
#endif
    }

    void theSameFolderUnderAnotherSpellingIsRefused()
    {
        QFETCH(QString, spelling);
        QTemporaryDir dir;
        const QString from = dir.filePath(u"old"_s);
        test::seedArchive(from);
        QDir().mkpath(dir.filePath(u"x"_s));
#ifdef Q_OS_UNIX
        QVERIFY(QFile::link(from, dir.filePath(u"link"_s)));
#endif
        const QMap<QString, QByteArray> before = contents(from);

        const Run run = inProcess(u"move"_s, moveParams(from, spelling.arg(dir.path())));
        QVERIFY(run.result.success);
        // The move must be refused as a no-op: it still reports success, every count is zero, and
        // the old folder is unchanged.
        QCOMPARE(run.result.count(u"moved"_s) + run.result.count(u"skipped"_s) + run.result.count(u"failed"_s), 0);
        QCOMPARE(contents(from), before);
    }

    void aNewRootInsideTheOldOneFails_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("plain") << u"%1/old/sub"_s;
#ifdef Q_OS_UNIX
        QTest::newRow("through a link") << u"%1/link/sub"_s;
#endif
    }

    // A target inside the old root must fail with an error that starts with "Bad state: " and the
    // fixed message. On Unix this must also hold when the target is reached through a link to the
    // old root.
    void aNewRootInsideTheOldOneFails()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString from = dir.filePath(u"old"_s);
        test::seedArchive(from);
#ifdef Q_OS_UNIX
        QVERIFY(QFile::link(from, dir.filePath(u"link"_s)));
#endif
        const QMap<QString, QByteArray> before = contents(from);

        const Run run = inProcess(u"move"_s, moveParams(from, target.arg(dir.path())));
        QVERIFY(!run.result.success);
        QVERIFY2(run.result.error->startsWith(
                     u"Bad state: مسیر جدید نمی‌تواند داخل مسیر قبلی باشد\n"_s),
                 qPrintable(*run.result.error));
        QCOMPARE(contents(from), before);
    }

    // Here the new root contains the old one: from = parent/old and to = parent. The move is
    // allowed, and parent must end up holding exactly the old files.
    void aMoveIntoTheParentFolderWorks()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(u"parent/old"_s);
        test::seedArchive(from);
        const QMap<QString, QByteArray> before = contents(from);
        const Run run = inProcess(u"move"_s, moveParams(from, dir.filePath(u"parent"_s)));
        QVERIFY(run.result.success);
        QCOMPARE(run.result.count(u"moved"_s), before.size());
        QVERIFY(!QFileInfo::exists(from));
        QCOMPARE(contents(dir.filePath(u"parent"_s)), before);
    }

    // A file that can be neither renamed nor read stays at the old root,
    // counts as failed and keeps the old root from being removed.
    void aFileThatCannotBeMovedStaysAtTheOldRoot()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(u"old"_s);
        const QString to = dir.filePath(u"new"_s);
        write(from + u"/pdf/1403/1403-05/a.pdf"_s, test::samplePdfBytes(u"a"_s, 900));
        write(from + u"/pdf/1403/1403-05/b.pdf"_s, test::samplePdfBytes(u"b"_s, 900));
        auto disk = std::make_shared<test::FailingFileOperations>();
        // Rename and open are set to fail, so one file can be neither renamed nor read for a copy;
        // the other file still moves.
        disk->failAt(test::FailingFileOperations::Step::Rename, 1);
        disk->failAt(test::FailingFileOperations::Step::Open, 1);
        Run run;
        {
            // The block ends the scoped holder before the checks below read the folders.
            test::ScopedFileOperations scoped(disk);
            run = inProcess(u"move"_s, moveParams(from, to));
        }
        QVERIFY(run.result.success);
        QCOMPARE(run.result.count(u"failed"_s), 1);
        QCOMPARE(run.result.count(u"moved"_s), 1);
        QCOMPARE(contents(from).size() + contents(to).size(), 2);
        QCOMPARE(contents(from).size(), 1);
        // The old root stays because it still holds the file that failed.
        QVERIFY(QFileInfo(from).isDir());
    }

    // A copy that cannot be finished leaves no file under the final name, and
    // the source stays.
    void aFailedCopyLeavesNoPartialFile()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(u"old"_s);
        const QString to = dir.filePath(u"new"_s);
        const QByteArray bytes = test::samplePdfBytes(u"a"_s, 4000);
        write(from + u"/pdf/1403/1403-05/a.pdf"_s, bytes);
        auto disk = std::make_shared<test::FailingFileOperations>();
        // With rename failing, the move has to copy, and the failing write stops that copy
        // partway.
        disk->failAt(test::FailingFileOperations::Step::Rename, 1);
        disk->failAt(test::FailingFileOperations::Step::Write, 1);
        Run run;
        {
            test::ScopedFileOperations scoped(disk);
            run = inProcess(u"move"_s, moveParams(from, to));
        }
        QCOMPARE(run.result.count(u"failed"_s), 1);
        QCOMPARE(read(from + u"/pdf/1403/1403-05/a.pdf"_s), bytes);
        // The new root must hold no files at all, so nothing is left under the final name.
        QCOMPARE(contents(to), (QMap<QString, QByteArray>()));
    }

    // ---- month deletion -----------------------------------------------------

    void aMonthIsDeletedForTheChosenKinds_data()
    {
        // kinds may be absent. The expected booleans say which month folders and rows must
        // disappear, and letters is the expected "deletedLetters" count.
        QTest::addColumn<std::optional<QStringList>>("kinds");
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("delivery");
        QTest::addColumn<int>("letters");
        QTest::newRow("no kinds: PDFs and videos") << std::optional<QStringList>() << true << true << false << 0;
        // "letters" and "PDF" are not recognised words, so only "pdf" takes effect; the check is
        // case-sensitive.
        QTest::newRow("unknown words ignored")
            << std::optional<QStringList>(QStringList{u"letters"_s, u"pdf"_s, u"PDF"_s}) << true << false << false << 0;
        QTest::newRow("every kind") << std::optional<QStringList>(
            QStringList{u"pdf"_s, u"video"_s, u"delivery"_s, u"letter"_s})
                                    << true << true << true << 1;
    }

    void aMonthIsDeletedForTheChosenKinds()
    {
        QFETCH(std::optional<QStringList>, kinds);
        QFETCH(bool, pdf);
        QFETCH(bool, video);
        QFETCH(bool, delivery);
        QFETCH(int, letters);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"archive"_s);
        test::seedArchive(root);
        qint64 files = 0;
        qint64 bytes = 0;
        // Adds up the files, hidden ones included, and the bytes in each chosen kind's 140305
        // month folder. These sums are the expected "deletedFiles" and "freedBytes".
        for (const auto &[kind, chosen] : {std::pair{u"pdf"_s, pdf}, {u"video"_s, video}, {u"delivery"_s, delivery}}) {
            if (!chosen)
                continue;
            // For example, monthRelDir("pdf", 140305) names the folder pdf/1403/1403-05 checked
            // further down.
            QDirIterator it(root + u"/"_s + ArchivePaths::monthRelDir(kind, 140305), QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                bytes += QFileInfo(it.next()).size();
                ++files;
            }
        }
        const qint64 otherPdfs = count(root, u"SELECT COUNT(*) FROM pdfs WHERE jym <> 140305"_s);
        const qint64 lettersBefore = count(root, u"SELECT COUNT(*) FROM letters"_s);

        const Run run = inProcess(u"deleteMonth"_s, monthParams(root, 140305, kinds));
        QVERIFY2(run.result.success, qPrintable(run.result.error.value_or(QString())));
        QCOMPARE(run.result.count(u"deletedLetters"_s), letters);
        QCOMPARE(run.result.count(u"failedLetters"_s), 0);
        // Deleting a letter also removes files outside the month folders, so then only a strict
        // lower bound on deleted files can be checked.
        if (letters == 0) {
            QCOMPARE(run.result.count(u"deletedFiles"_s), files);
            QCOMPARE(run.result.count(u"freedBytes"_s), bytes);
        } else {
            QVERIFY(run.result.count(u"deletedFiles"_s) > files);
        }
        // Rows for the month must be gone exactly when that kind was chosen; rows for other months
        // stay.
        QCOMPARE(count(root, u"SELECT COUNT(*) FROM pdfs WHERE jym = 140305"_s) == 0, pdf);
        QCOMPARE(count(root, u"SELECT COUNT(*) FROM pdfs WHERE jym <> 140305"_s), otherPdfs);
        QCOMPARE(count(root, u"SELECT COUNT(*) FROM documents WHERE jym = 140305"_s) == 0, video);
        QCOMPARE(count(root, u"SELECT COUNT(*) FROM deliveries WHERE jym = 140305"_s) == 0, delivery);
        QCOMPARE(count(root, u"SELECT COUNT(*) FROM letters"_s), lettersBefore - letters);
        QCOMPARE(QFileInfo::exists(root + u"/pdf/1403/1403-05"_s), !pdf);
        QCOMPARE(QFileInfo::exists(root + u"/video/1403/1403-05"_s), !video);
        QCOMPARE(QFileInfo::exists(root + u"/delivery/1403/1403-05"_s), !delivery);
        QVERIFY(QFileInfo::exists(root + u"/pdf/1403/1403-04"_s));
        QCOMPARE(test::checkArchive(root), QStringList());
    }

    // The pdf month folder is removed first. Deletion must still drop the month's rows while
    // reporting zero files and zero bytes.
    void aMonthWithoutFoldersStillLosesItsRows()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(u"archive"_s);
        test::seedArchive(root);
        QVERIFY(QDir(root + u"/pdf/1403/1403-05"_s).removeRecursively());
        const Run run = inProcess(u"deleteMonth"_s, monthParams(root, 140305, QStringList{u"pdf"_s}));
        QVERIFY(run.result.success);
        QCOMPARE(run.result.count(u"deletedFiles"_s), 0);
        QCOMPARE(run.result.count(u"freedBytes"_s), 0);
        QCOMPARE(count(root, u"SELECT COUNT(*) FROM pdfs WHERE jym = 140305"_s), 0);
    }

    // ---- date repair --------------------------------------------------------

    void datesAreRepairedFromNamesAndModificationTimes()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(u"archive"_s);
        FixedClock clock(at(1403, 6, 10), true);
        ArchiveDatabase &db = test::archiveIndex();
        db.initialize(root);
        const auto add = [&](const QString &name, const JalaliStamp &stamp, bool withFile, const QByteArray &bytes = {},
                             const QDateTime &modified = {}) {
            const QString rel = ArchivePaths::pdfRelPath(stamp, name);
            if (withFile)
                write(root + u"/"_s + rel, bytes.isEmpty() ? test::samplePdfBytes(name, 800) : bytes, modified);
            // Each row's path comes from its stamp, so every wrongPast row starts under
            // pdf/1402/1402-01.
            db.pdfs().upsertPdf(name, 800, rel, u"ie_cache"_s, stamp);
        };
        const JalaliStamp wrongPast{1402, 1, 1, std::nullopt, u"fallback"_s};
        const JalaliStamp future{1404, 2, 2, std::nullopt, u"fallback"_s};
        add(u"14030212_a.pdf"_s, wrongPast, true); // re-dated from its name and moved
        add(u"plain.pdf"_s, wrongPast, true); // no date in the name, not in the future: left
        add(u"later.pdf"_s, future, true, {}, at(1403, 3, 4, 15, 20)); // future: from its time
        add(u"gone.pdf"_s, future, false); // future, file missing: left
        add(u"14030301_gone.pdf"_s, wrongPast, false); // new date, old path kept
        add(u"14030105_ok.pdf"_s, ArchivePaths::stampFromPdfName(u"14030105_ok.pdf"_s), true); // already right
        // Its month folder already holds another file of that name: not moved over.
        add(u"14030220_taken.pdf"_s, wrongPast, true, test::samplePdfBytes(u"mine"_s, 800));
        write(root + u"/pdf/1403/1403-02/14030220_taken.pdf"_s, test::samplePdfBytes(u"other"_s, 800));
        // The repair moves files out of this folder, and the state set here must be cleared
        // afterwards.
        db.months().setFolderState(u"pdf/1402/1402-01"_s, 5);
        // The index is closed before the in-process run and reopened afterwards to read what the
        // task wrote.
        db.close();

        const Run run = inProcess(u"repairDates"_s, rootParams(root));
        QVERIFY2(run.result.success, qPrintable(run.result.error.value_or(QString())));
        QCOMPARE(run.result.count(u"fixed"_s), 4);
        QCOMPARE(run.result.count(u"moved"_s), 2);

        db.initialize(root);
        const auto pdf = [&db](const QString &name) { return *db.pdfs().getPdfByFileName(name); };
        QCOMPARE(pdf(u"14030212_a.pdf"_s).relPath, u"pdf/1403/1403-02/14030212_a.pdf"_s);
        QCOMPARE(pdf(u"14030212_a.pdf"_s).jd, 12);
        QCOMPARE(pdf(u"plain.pdf"_s).jy, 1402);
        QCOMPARE(pdf(u"later.pdf"_s).relPath, u"pdf/1403/1403-03/later.pdf"_s);
        // The hour and minute of the modification time, 15:20, are stored as "1520".
        QCOMPARE(pdf(u"later.pdf"_s).timeHm, std::optional<QString>(u"1520"_s));
        QCOMPARE(pdf(u"later.pdf"_s).dateSource, u"file_mtime"_s);
        QCOMPARE(pdf(u"gone.pdf"_s).jy, 1404);
        QCOMPARE(pdf(u"14030301_gone.pdf"_s).jm, 3);
        // With no file on disk, the row takes the date from its name but keeps its old path.
        QCOMPARE(pdf(u"14030301_gone.pdf"_s).relPath, u"pdf/1402/1402-01/14030301_gone.pdf"_s);
        // The target name is taken, so the row gets its new date but keeps its path. The two files
        // below keep their own bytes.
        QCOMPARE(pdf(u"14030220_taken.pdf"_s).relPath, u"pdf/1402/1402-01/14030220_taken.pdf"_s);
        QVERIFY(!db.months().getFolderState(u"pdf/1402/1402-01"_s));
        db.close();
        QCOMPARE(read(root + u"/pdf/1402/1402-01/14030220_taken.pdf"_s), test::samplePdfBytes(u"mine"_s, 800));
        QCOMPARE(read(root + u"/pdf/1403/1403-02/14030220_taken.pdf"_s), test::samplePdfBytes(u"other"_s, 800));
        QVERIFY(!QFileInfo::exists(root + u"/pdf/1402/1402-01/14030212_a.pdf"_s));
        // No future-year folder may be created for rows that keep a future date.
        QVERIFY(!QFileInfo::exists(root + u"/pdf/1404"_s));
        QCOMPARE(run.messages.first().phase, u"خواندن فهرست اسناد"_s);
        QCOMPARE(run.messages.last().phase, u"پاک‌سازی پوشه‌های خالی"_s);
    }

    void anEmptyTableRepairsNothing()
    {
        QTemporaryDir dir;
        const Run run = inProcess(u"repairDates"_s, rootParams(dir.filePath(u"archive"_s)));
        QVERIFY(run.result.success);
        QCOMPARE(run.result.count(u"fixed"_s), 0);
        QCOMPARE(run.result.count(u"moved"_s), 0);
        // The archive folder does not exist, so the repair emits a single progress message and
        // changes nothing.
        QCOMPARE(run.messages.size(), 1);
    }

    // ---- migration from the older layout -------------------------------------

    void aLegacyArchiveIsMigrated()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(u"archive"_s);
        buildLegacyArchive(root);

        const Run run = inProcess(u"migrate"_s, rootParams(root));
        QVERIFY2(run.result.success, qPrintable(run.result.error.value_or(QString())));
        QVERIFY(run.result.flag(u"migrated"_s));
        QCOMPARE(run.result.count(u"pdfs"_s), 2);
        QCOMPARE(run.result.count(u"videos"_s), 1);
        // Two orphan videos: party_b from the document already in the index, and stray.mp4.
        QCOMPARE(run.result.count(u"orphanVideos"_s), 2);

        ArchiveDatabase &db = test::archiveIndex();
        db.initialize(root);
        const PdfRecord sale = *db.pdfs().getPdfByFileName(u"14030312_sale.pdf"_s);
        QCOMPARE(sale.relPath, u"pdf/1403/1403-03/14030312_sale.pdf"_s);
        QCOMPARE(sale.source, u"ie_cache"_s);
        // A row that came from the legacy index keeps its source and its added time; the PDF found
        // only on disk is marked "migrated".
        QCOMPARE(sale.addedAt, QDateTime(QDate(2024, 6, 1), QTime(8, 0)));
        const PdfRecord scan = *db.pdfs().getPdfByFileName(u"scan.PDF"_s);
        QCOMPARE(scan.relPath, u"pdf/1402/1402-11/scan.PDF"_s);
        QCOMPARE(scan.source, u"migrated"_s);
        QCOMPARE(scan.addedAt, at(1402, 11, 3, 9, 30));

        QList<DocumentRecord> documents = db.documents().getAllDocuments();
        QCOMPARE(documents.size(), 2);
        // The index holds two documents, the migrated one and the one already there, so the
        // migrated one is found by its docId.
        const auto migrated = std::find_if(documents.cbegin(), documents.cend(),
                                           [](const DocumentRecord &d) { return d.docId == u"140398765"_s; });
        QVERIFY(migrated != documents.cend());
        QCOMPARE(migrated->source, u"manual"_s);
        QCOMPARE(migrated->people.size(), 2);
        QCOMPARE(migrated->people[0].nationalId, std::optional<QString>(u"12345678"_s));
        QVERIFY(migrated->people[0].recorded);
        // The video path is stored as the document's relDir followed by the file name.
        QCOMPARE(migrated->people[0].videoFileName, std::optional<QString>(migrated->relDir + u"/party_a.mp4"_s));
        QCOMPARE(migrated->people[0].recordedAt,
                 std::optional<QDateTime>(QDateTime(QDate(2024, 5, 20), QTime(11, 30))));
        QVERIFY(!migrated->people[1].recorded);
        QCOMPARE(db.getMeta(u"migrated_v2"_s), std::optional<QString>(u"true"_s));
        db.close();

        // The document already in the index was passed over: its video went
        // with the stray one to the month folder of videos without a document.
        const QString orphans = root + u"/video/1402/1402-11/_بدون_سند/"_s;
        QCOMPARE(read(orphans + u"party_b.mp4"_s), QByteArray(4100, 'b'));
        QCOMPARE(read(orphans + u"stray.mp4"_s), QByteArray(4200, 's'));
        QVERIFY(QFileInfo::exists(root + u"/.archive/pdf_archive_legacy.db"_s));
        QVERIFY(QFileInfo::exists(root + u"/.archive/video_archive_legacy.db"_s));
        // After migration only notes.txt may remain as a file directly under the root; the legacy
        // databases sit under .archive.
        const QStringList left = QDir(root).entryList(QDir::Files);
        QCOMPARE(left, QStringList{u"notes.txt"_s});
        QCOMPARE(test::checkArchiveComplete(root), QStringList());

        // Collapses runs of messages with the same phase into one entry, so the first and last
        // entries are the first and last phases.
        QStringList phases;
        for (const TaskProgress &message : run.messages)
            if (phases.isEmpty() || phases.last() != message.phase)
                phases << message.phase;
        QCOMPARE(phases.first(), u"آماده‌سازی مهاجرت"_s);
        QCOMPARE(phases.last(), u"پاک‌سازی نهایی"_s);
    }

    // The videos that no document names stay where the migration put them,
    // through the sync and the rebuild after it.
    void theVideosWithoutADocumentStayAfterASync_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("sync") << false;
        QTest::newRow("rebuild") << true;
    }

    // After a migration, both a plain sync (full = false) and a rebuild (full = true) must leave
    // the orphan videos in place, with nothing sent to lost+found.
    void theVideosWithoutADocumentStayAfterASync()
    {
        QFETCH(bool, full);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"archive"_s);
        buildLegacyArchive(root);
        QVERIFY(inProcess(u"migrate"_s, rootParams(root)).result.success);

        OrderedJson params = rootParams(root);
        params["full"] = full;
        const Run sync = inProcess(u"reconcile"_s, params);
        QVERIFY2(sync.result.success, qPrintable(sync.result.error.value_or(QString())));
        QCOMPARE(sync.result.count(u"lostAndFound"_s), 0);
        const QString orphans = root + u"/video/1402/1402-11/_بدون_سند/"_s;
        QCOMPARE(read(orphans + u"party_b.mp4"_s), QByteArray(4100, 'b'));
        QCOMPARE(read(orphans + u"stray.mp4"_s), QByteArray(4200, 's'));
        QVERIFY(!QFileInfo::exists(root + u"/.archive/lost+found"_s));
    }

    // A missing root still counts as success, reports reason "missing_path", and is not created.
    void aMissingRootIsNotMigrated()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(u"nowhere"_s);
        const Run run = inProcess(u"migrate"_s, rootParams(root));
        QVERIFY(run.result.success);
        QVERIFY(!run.result.flag(u"migrated"_s));
        QCOMPARE(run.result.data.value(u"reason"_s).toString(), u"missing_path"_s);
        QVERIFY(!QFileInfo::exists(root));
    }

    // Same-named PDFs: an equal one already filed lets the top-level copy go;
    // an unequal one keeps both, the top-level one beside it under a new name.
    void aFiledPdfOfTheSameNameIsNeverLost()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(u"archive"_s);
        write(root + u"/14030312_equal.pdf"_s, test::samplePdfBytes(u"equal"_s, 900));
        write(root + u"/14030312_differs.pdf"_s, test::samplePdfBytes(u"top"_s, 900));
        write(root + u"/pdf/1403/1403-03/14030312_equal.pdf"_s, test::samplePdfBytes(u"equal"_s, 900));
        write(root + u"/pdf/1403/1403-03/14030312_differs.pdf"_s, test::samplePdfBytes(u"filed"_s, 900));

        const Run run = inProcess(u"migrate"_s, rootParams(root));
        QVERIFY(run.result.success);
        QCOMPARE(run.result.count(u"pdfs"_s), 2);
        QCOMPARE(read(root + u"/pdf/1403/1403-03/14030312_differs.pdf"_s), test::samplePdfBytes(u"filed"_s, 900));
        QCOMPARE(read(root + u"/pdf/1403/1403-03/14030312_differs_2.pdf"_s), test::samplePdfBytes(u"top"_s, 900));
        // Neither top-level PDF remains after the migration; only the two pdfs rows counted above
        // stay, and the renamed copy gets its own row.
        QVERIFY(!QFileInfo::exists(root + u"/14030312_equal.pdf"_s));
        QVERIFY(!QFileInfo::exists(root + u"/14030312_differs.pdf"_s));
        QCOMPARE(count(root, u"SELECT COUNT(*) FROM pdfs WHERE file_name = '14030312_differs_2.pdf'"_s), 1);
    }
};

QTEST_GUILESS_MAIN(TestArchiveMaintenance)
#include "test_archive_maintenance.moc"
