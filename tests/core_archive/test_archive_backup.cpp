/*
 * Tests the backup and import tasks: a backup is a zip whose first entry is manifest.json, then
 * records.jsonl with one JSON line per record, then one "files/" entry per archive file, and
 * import restores it into a target root. runTask starts a task through ArchiveTasks and waits for
 * its future, while the disk-failure tests call ArchiveBackup::run or ArchiveImport::run directly
 * with a FailingFileOperations installed through ScopedFileOperations, failing the nth open,
 * write, flush, sync or rename. init seeds a new source archive in a new temporary folder before
 * each test; the target and backup paths lie in that folder and start absent. Hostile or damaged
 * zips are built with QuaZip, and the kill-loop tests end a task at many points and check the
 * archive each time.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include "archive_consistency.h"
#include "archive_seed.h"
#include "core_archive/archive_backup.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_import.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_sql.h"
#include "core_archive/archive_task_runner.h"
#include "core_archive/jalali_stamp.h"
#include "failing_file_operations.h"
#include "kill_loop.h"
#include "test_archive_index.h"
#include "test_worker_actions.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

TaskResult runTask(const QString &action, const OrderedJson &params)
{
    // The task runs apart from this thread; the test only waits on the future the handle gives.
    auto handle = ArchiveTasks::run(action, params);
    QFuture<TaskResult> result = handle->result();
    // Waits up to 120000 ms, two minutes, and turns a timeout into a failed result instead of
    // blocking forever.
    if (!QTest::qWaitFor([&result] { return result.isFinished(); }, 120000))
        return TaskResult::failure(u"no result in time"_s);
    return result.result();
}

OrderedJson backupParams(const QString &root, const QString &output, const QString &mode = u"full"_s,
                         std::optional<qint64> from = std::nullopt, std::optional<qint64> to = std::nullopt)
{
    OrderedJson p = OrderedJson::object();
    p["archivePath"] = root.toStdString();
    p["outputPath"] = output.toStdString();
    p["mode"] = mode.toStdString();
    // Absent bounds are written as JSON null, so "fromKey" and "toKey" are always present; the
    // manifest check below expects "toKey": null for a full backup.
    p["fromKey"] = from ? OrderedJson(*from) : OrderedJson(nullptr);
    p["toKey"] = to ? OrderedJson(*to) : OrderedJson(nullptr);
    return p;
}

OrderedJson importParams(const QString &root, const QString &backup)
{
    OrderedJson p = OrderedJson::object();
    p["archivePath"] = root.toStdString();
    p["backupPath"] = backup.toStdString();
    return p;
}

struct ZipEntry {
    QString name;
    QByteArray bytes;
};

void writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    QuaZip zip(path);
    // UTF-8 names, so the Persian-free entry names here and any others reach the zip as written.
    zip.setUtf8Enabled(true);
    QVERIFY(zip.open(QuaZip::mdCreate));
    for (const ZipEntry &entry : entries) {
        QuaZipFile file(&zip);
        // QuaZipFile::open with only the info uses its default method, deflate; the damage tests
        // below pass method 0 to store bytes as they are.
        QVERIFY(file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.name)));
        file.write(entry.bytes);
        file.close();
    }
    zip.close();
}

QStringList entryNames(const QString &path)
{
    QuaZip zip(path);
    // A file that is not a zip gives an empty list, which entryNames(...).value(1) then reads as
    // an empty name.
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    return zip.getFileNameList();
}

QByteArray entryBytes(const QString &path, const QString &name)
{
    QuaZip zip(path);
    // An unknown entry name or an unreadable zip gives empty bytes.
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
        return {};
    QuaZipFile file(&zip);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A minimal manifest with "v21_bug_fix" set to "true"; the old-backup case writes the same key as
// "false".
const QByteArray kManifest = "{\"format\":\"vlb\",\"v21_bug_fix\":\"true\"}";

// More deliveries (fingerprint and receipt) and letters (one attachment each)
// than one batch of the import holds, beside what `root` has.
void addDeliveriesAndLetters(const QString &root, int count)
{
    ArchiveDatabase &db = test::archiveIndex();
    // Runs on the same shared index the tasks use, initialized on root and closed at the end.
    db.initialize(root);
    // The attachments are written here, outside the archive, and the folder is removed when the
    // function returns.
    QTemporaryDir sources;
    {
        // Every delivery and letter goes in under one transaction, committed once after the loop.
        ArchiveSql::Transaction tx(db.require());
        for (int i = 0; i < count; ++i) {
            SaveDeliveryArgs args;
            // The uid is padded to four digits: i = 7 gives "many0007".
            args.uid = u"many%1"_s.arg(i, 4, 10, QLatin1Char('0'));
            // The day cycles through 1 to 28: i = 30 gives 1403/6/3.
            args.stamp = JalaliStamp{1403, 6, 1 + i % 28, u"1100"_s, u"database"_s};
            args.relDir = ArchivePaths::deliveryRelDir(args.stamp, args.uid);
            args.fullName = u"تحویل %1"_s.arg(i);
            args.fingerprintFile = args.relDir + u"/fingerprint.png"_s;
            args.pdfFile = args.relDir + u"/delivery_"_s + args.uid + u".pdf"_s;
            // Both delivery files are written with their folders before saveDelivery, so the row
            // it adds names files already on disk.
            for (const auto &[rel, bytes] : {std::pair{*args.fingerprintFile, test::samplePngBytes()},
                                             std::pair{*args.pdfFile, test::samplePdfBytes(args.uid, 900 + i)}}) {
                QVERIFY(QDir().mkpath(QFileInfo(ArchivePaths::absolute(root, rel)).absolutePath()));
                QFile file(ArchivePaths::absolute(root, rel));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(bytes);
            }
            db.deliveries().saveDelivery(args);

            const QString attachment = sources.filePath(u"scan%1.pdf"_s.arg(i));
            QFile scan(attachment);
            QVERIFY(scan.open(QIODevice::WriteOnly));
            scan.write(test::samplePdfBytes(u"scan"_s, 700 + i));
            scan.close();
            LetterDraft draft;
            draft.kind = u"in"_s;
            // Number texts run from "1/7" up, one per letter, so no two letters of the loop share
            // one.
            draft.numberText = u"%1/7"_s.arg(i + 1);
            draft.date = JalaliDate{1403, 6, 1 + i % 28};
            draft.timeHm = u"1000"_s;
            draft.party = u"اداره %1"_s.arg(i % 5);
            draft.status = u"archived"_s;
            draft.subject = u"نامه %1"_s.arg(i);
            draft.body = u"متن نامه"_s;
            draft.newAttachmentPaths = {attachment};
            test::letters().save(root, draft);
        }
        tx.commit();
    }
    db.close();
}

// More documents than one batch of the import holds, beside what `root` has: two
// parties each, the first of every third recorded with a small video.
void addDocuments(const QString &root, int count)
{
    ArchiveDatabase &db = test::archiveIndex();
    db.initialize(root);
    {
        // One transaction for all documents, committed after the loop.
        ArchiveSql::Transaction tx(db.require());
        for (int i = 0; i < count; ++i) {
            InsertDocumentOptions options;
            options.stamp = JalaliStamp{1403, 7, 1 + i % 28, std::nullopt, u"database"_s};
            // i = 5 gives document number "14037005" and a seller with national id "0012310005";
            // the buyer has no national id.
            const qint64 id = db.documents().insertDocument(
                u"1403%1"_s.arg(7000 + i), u"sale"_s,
                {NewParty{u"فروشنده %1"_s.arg(i), u"00123%1"_s.arg(10000 + i)},
                 NewParty{u"خریدار %1"_s.arg(i), std::nullopt}},
                u"manual"_s, options);
            // Only every third document, i = 0, 3, 6 and so on, gets a video: 47 of 140.
            if (i % 3)
                continue;
            const std::optional<DocumentRecord> doc = db.documents().getDocumentById(id);
            // The video goes into the document's own folder, and its file is written before
            // updatePersonRecorded marks the first party recorded with that path.
            const QString video = doc->relDir + u"/party_%1.mp4"_s.arg(i);
            QFile file(ArchivePaths::absolute(root, video));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 2000 + i bytes of a letter that cycles with i, so each video's size and content
            // differ.
            file.write(QByteArray(2000 + i, char('a' + i % 26)));
            file.close();
            db.documents().updatePersonRecorded(doc->people.first().id, video);
        }
        tx.commit();
    }
    db.close();
}

} // namespace

class TestArchiveBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useTestWorker(); }

    void init()
    {
        // Resetting the pointer deletes the previous test's temporary folder with everything in
        // it.
        m_dir.reset(new QTemporaryDir);
        m_source = m_dir->filePath(u"source"_s);
        m_target = m_dir->filePath(u"target"_s);
        m_backup = m_dir->filePath(u"out.vlb"_s);
        test::seedArchive(m_source);
    }

    void theFileHasItsLayout()
    {
        const TaskResult result = runTask(u"backup"_s, backupParams(m_source, m_backup));
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        // Twelve records: four PDFs, two documents, two deliveries, two letters, one contact and
        // one letterhead, the same count as the lines of records.jsonl below.
        QCOMPARE(result.count(u"records"_s), 4 + 2 + 2 + 2 + 1 + 1);
        // Seventeen files, matching the 17 "files/" entries counted after manifest.json and
        // records.jsonl.
        QCOMPARE(result.count(u"files"_s), 4 + 2 * 2 + 2 * 3 + 3);
        QCOMPARE(result.data.value(u"outputPath"_s).toString(), m_backup);
        QCOMPARE(result.count(u"outputSize"_s), QFileInfo(m_backup).size());
        // The backup is written under a ".tmp" name first, and none may remain once the task
        // succeeds.
        QVERIFY(!QFile::exists(m_backup + u".tmp"_s));

        const QStringList names = entryNames(m_backup);
        QCOMPARE(names.value(0), u"manifest.json"_s);
        QCOMPARE(names.value(1), u"records.jsonl"_s);
        QCOMPARE(names.size(), 2 + 17);
        for (const QString &name : names.mid(2))
            QVERIFY(name.startsWith(u"files/"_s));

        const QByteArray manifest = entryBytes(m_backup, u"manifest.json"_s);
        // The manifest is pretty-printed and its keys come in a fixed order, so comparing its
        // opening bytes checks both.
        QVERIFY(manifest.startsWith("{\n  \"format\": \"vlb\",\n  \"schema\": 2,\n  \"mode\": \"full\",\n"
                                    "  \"v21_bug_fix\": \"true\",\n"));
        QVERIFY(manifest.endsWith("\"toKey\": null\n}"));
        const QByteArray records = entryBytes(m_backup, u"records.jsonl"_s);
        QVERIFY(records.endsWith('\n'));
        const QList<QByteArray> lines = records.trimmed().split('\n');
        QCOMPARE(lines.size(), 12);
        QVERIFY(lines.first().startsWith("{\"kind\":\"pdf\",\"uid\":"));
        QVERIFY(lines.at(10).startsWith("{\"kind\":\"letter_contact\",\"name\":"));
        QVERIFY2(lines.last().startsWith("{\"kind\":\"letterhead\",\"officeNumber\":"), lines.last().constData());
        QVERIFY(records.contains("\"relDir\":\"letters/"));

        // Every file entry holds its file's bytes (QuaZip checks the CRC and the
        // local header against the directory); stored when already compressed.
        QuaZip zip(m_backup);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        zip.setFileNameCodec("UTF-8");
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFileInfo64 info;
            QVERIFY(zip.getCurrentFileInfo(&info));
            if (!info.name.startsWith(u"files/"_s))
                continue;
            QuaZipFile entry(&zip);
            QVERIFY(entry.open(QIODevice::ReadOnly));
            const QByteArray bytes = entry.readAll();
            entry.close();
            QCOMPARE(entry.getZipError(), UNZ_OK);
            // mid(6) drops "files/", leaving the path relative to the archive root.
            QFile source(m_source + u'/' + info.name.mid(6));
            QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(info.name));
            QVERIFY2(bytes == source.readAll(), qPrintable(info.name));
            const bool compressedAlready = info.name.endsWith(u".pdf"_s) || info.name.endsWith(u".png"_s)
                || info.name.endsWith(u".jpg"_s) || info.name.endsWith(u".mp4"_s);
            // Method 0 means stored: PDF, PNG, JPEG and MP4 entries are stored, all other entries
            // deflated.
            QCOMPARE(info.method, compressedAlready ? 0 : Z_DEFLATED);
            QCOMPARE(info.uncompressedSize, quint64(bytes.size()));
        }
        QCOMPARE(zip.getZipError(), UNZ_OK);
    }

    // A disk failing at any step of writing the backup ends the task with an
    // error and leaves neither the backup nor its temporary.
    void aFailingDiskLeavesNoBackup_data()
    {
        QTest::addColumn<test::FailingFileOperations::Step>("step");
        QTest::addColumn<int>("nth");
        QTest::newRow("create") << test::FailingFileOperations::Step::Open << 1;
        QTest::newRow("first write") << test::FailingFileOperations::Step::Write << 1;
        // The ninth write, some way into the zip, so a failure after part of the backup is already
        // written is covered too.
        QTest::newRow("a later write") << test::FailingFileOperations::Step::Write << 9;
        QTest::newRow("flush") << test::FailingFileOperations::Step::Flush << 1;
        QTest::newRow("rename") << test::FailingFileOperations::Step::Rename << 1;
    }

    void aFailingDiskLeavesNoBackup()
    {
        QFETCH(test::FailingFileOperations::Step, step);
        QFETCH(int, nth);
        auto disk = std::make_shared<test::FailingFileOperations>();
        disk->failAt(step, nth);
        test::ScopedFileOperations scoped(disk);
        TaskReporter reporter([](const OrderedJson &, bool) {});
        QVERIFY_THROWS_EXCEPTION(ArchiveError, ArchiveBackup::run(backupParams(m_source, m_backup), reporter));
        // Exactly nth calls: the run stopped at the failing call and never made another call of
        // that step.
        QCOMPARE(disk->calls(step), nth);
        QVERIFY(!QFile::exists(m_backup));
        QVERIFY(!QFile::exists(m_backup + u".tmp"_s));
    }

    // A delivery file whose bytes differ from the hash its record names is
    // imported all the same, with the hash of its bytes, and the import tells of it.
    void aDeliveryFileThatMissesItsHashIsImportedAndTold()
    {
        ArchiveDatabase &db = test::archiveIndex();
        db.initialize(m_source);
        // The delivery is read from the seeded source before the backup, to compare its hashes
        // afterwards.
        const std::optional<DeliveryRecord> source = db.deliveries().getDeliveryByUid(u"dlv1abc"_s);
        db.close();
        QVERIFY(source && source->pdfFile && source->fingerprintFile);
        QFile receipt(ArchivePaths::absolute(m_source, *source->pdfFile));
        QVERIFY(receipt.open(QIODevice::Append));
        // Appending bytes makes the receipt's content differ from the hash stored in its record.
        QVERIFY(receipt.write("\n%changed") > 0);
        receipt.close();
        QVERIFY(receipt.open(QIODevice::ReadOnly));
        const QString changed = QString::fromLatin1(
            QCryptographicHash::hash(receipt.readAll(), QCryptographicHash::Sha256).toHex());
        QVERIFY(runTask(u"backup"_s, backupParams(m_source, m_backup)).success);

        const TaskResult result = runTask(u"import"_s, importParams(m_target, m_backup));
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        // The mismatch is counted apart from failures: the record still goes in.
        QCOMPARE(result.count(u"mismatchedFiles"_s), 1);
        QCOMPARE(result.count(u"failed"_s), 0);
        db.initialize(m_target);
        const std::optional<DeliveryRecord> imported = db.deliveries().getDeliveryByUid(u"dlv1abc"_s);
        db.close();
        QVERIFY(imported && imported->pdfFile && imported->fingerprintFile);
        QCOMPARE(imported->pdfSha256, changed);
        // Only the receipt changed, so the fingerprint keeps the hash it had in the source.
        QCOMPARE(imported->fingerprintSha256, source->fingerprintSha256);
        const QStringList problems = test::checkArchiveComplete(m_target);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // A disk that fills up is said to be full, whichever task fills it and
    // whichever step finds it out; the backup leaves no file behind.
    void aFullDiskIsSaidToBeFull_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<test::FailingFileOperations::Step>("step");
        QTest::addColumn<int>("nth");
        QTest::newRow("backup: a write") << u"backup"_s << test::FailingFileOperations::Step::Write << 3;
        QTest::newRow("backup: the flush") << u"backup"_s << test::FailingFileOperations::Step::Flush << 1;
        QTest::newRow("import: a restored file") << u"import"_s << test::FailingFileOperations::Step::Write << 2;
        QTest::newRow("import: a new file") << u"import"_s << test::FailingFileOperations::Step::Open << 1;
    }

    void aFullDiskIsSaidToBeFull()
    {
        QFETCH(QString, action);
        QFETCH(test::FailingFileOperations::Step, step);
        QFETCH(int, nth);
        if (action == u"import"_s)
            QVERIFY(runTask(u"backup"_s, backupParams(m_source, m_backup)).success);
        auto disk = std::make_shared<test::FailingFileOperations>();
        // The failing calls report the system's text for ENOSPC, the error of a full disk.
        disk->reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
        disk->failAt(step, nth, true);
        test::ScopedFileOperations scoped(disk);
        TaskReporter reporter([](const OrderedJson &, bool) {});
        try {
            if (action == u"backup"_s)
                ArchiveBackup::run(backupParams(m_source, m_backup), reporter);
            else
                ArchiveImport::run(importParams(m_target, m_backup), reporter);
            QFAIL("a full disk went unnoticed");
        } catch (const ArchiveError &e) {
            // The message equals ArchiveError::DiskFullText whatever step and task hit the
            // failure.
            QCOMPARE(e.message(), ArchiveError::DiskFullText);
        }
        // The shared index is closed in case the failed task left it open, so the temporary folder
        // can go away.
        test::archiveIndex().close();
        // At least nth calls: the task may retry or continue that step after the failure before
        // giving up.
        QVERIFY(disk->calls(step) >= nth);
        if (action == u"backup"_s) {
            QVERIFY(!QFile::exists(m_backup));
            QVERIFY(!QFile::exists(m_backup + u".tmp"_s));
        }
    }

    void anImportIntoAReadOnlyArchiveSaysSo_data()
    {
        // The backup holds April: two PDFs, a letter, the contact and the letterhead.
        // The archive already holds none of it, its first half (up to 1403/04/02:
        // a PDF, the letter, the contact and the letterhead) or all of it.
        QTest::addColumn<QString>("held");
        QTest::newRow("none of its records") << QString();
        QTest::newRow("half of its records") << u"range"_s;
        QTest::newRow("all of its records") << u"full"_s;
    }

    // An archive whose index cannot be written takes nothing and says why,
    // instead of counting every record as failed, whatever the backup holds.
    void anImportIntoAReadOnlyArchiveSaysSo()
    {
        QFETCH(QString, held);
        // Only a toKey is given, 14030431, so the range ends with 1403/04/31.
        QVERIFY(runTask(u"backup"_s, backupParams(m_source, m_backup, u"range"_s, std::nullopt, 14030431)).success);
        if (!held.isEmpty()) {
            const QString part = m_dir->filePath(u"held.vlb"_s);
            // The "range" row stops at 14030402, and the "full" row passes no bound and mode
            // "full", holding all of April.
            const std::optional<qint64> to = held == u"range"_s ? std::optional<qint64>(14030402) : std::nullopt;
            QVERIFY(runTask(u"backup"_s, backupParams(m_source, part, held, std::nullopt, to)).success);
            const TaskResult first = runTask(u"import"_s, importParams(m_target, part));
            QVERIFY2(first.success, qPrintable(first.error.value_or(QString())));
            // The partial import must succeed fully, so the archive is writable until the
            // read-only step below.
            QCOMPARE(first.count(u"failed"_s), 0);
        }
        // Initializing and closing gives the target an index even in the row that imported
        // nothing.
        test::archiveIndex().initialize(m_target);
        test::archiveIndex().close();
        const test::ReadOnlyIndex readOnly;
        // ignoreMessage also fails the test if no warning matching this pattern is emitted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"archive index: 8 "_s));
        TaskReporter reporter([](const OrderedJson &, bool) {});
        try {
            ArchiveImport::run(importParams(m_target, m_backup), reporter);
            QFAIL("a read-only archive took an import");
        } catch (const ArchiveError &e) {
            QCOMPARE(e.message(), ArchiveError::ReadOnlyText);
        }
    }

    void aRangeKeepsItsRecordsAndEveryContact()
    {
        // Only a fromKey, 14030501, so the range starts on 1403/05/01 and has no end.
        const TaskResult result = runTask(u"backup"_s, backupParams(m_source, m_backup, u"range"_s, 14030501));
        QVERIFY(result.success);
        // May's PDFs (2), documents (2), deliveries (2), the May letter, the contact, the letterhead.
        QCOMPARE(result.count(u"records"_s), 2 + 2 + 2 + 1 + 1 + 1);
        const QByteArray manifest = entryBytes(m_backup, u"manifest.json"_s);
        // The manifest keeps the mode and both bounds; the lower one shows up as the number given.
        QVERIFY(manifest.contains("\"mode\": \"range\""));
        QVERIFY(manifest.contains("\"fromKey\": 14030501"));
    }

    // Backup, import into an empty archive: the same records, files and links.
    void aRoundTripGivesTheSameArchive()
    {
        QVERIFY(runTask(u"backup"_s, backupParams(m_source, m_backup)).success);
        const TaskResult imported = runTask(u"import"_s, importParams(m_target, m_backup));
        QVERIFY2(imported.success, qPrintable(imported.error.value_or(QString())));
        // One added record per source record: 4 PDFs, 2 documents, 2 deliveries, 2 letters.
        QCOMPARE(imported.count(u"addedPdfs"_s), 4);
        QCOMPARE(imported.count(u"addedDocs"_s), 2);
        QCOMPARE(imported.count(u"addedDeliveries"_s), 2);
        QCOMPARE(imported.count(u"addedLetters"_s), 2);
        QCOMPARE(imported.count(u"skipped"_s), 0);
        QCOMPARE(imported.count(u"failed"_s), 0);
        // archiveSnapshot compares the two roots whole, so equal snapshots mean the import
        // reproduced the source.
        QCOMPARE(test::archiveSnapshot(m_target), test::archiveSnapshot(m_source));
        const QStringList problems = test::checkArchiveComplete(m_target);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

        const TaskResult again = runTask(u"import"_s, importParams(m_target, m_backup));
        QVERIFY(again.success);
        QCOMPARE(again.count(u"addedPdfs"_s) + again.count(u"addedDocs"_s) + again.count(u"addedDeliveries"_s)
                     + again.count(u"addedLetters"_s),
                 0);
        // The second run skips the ten records the first run added, and copies no file.
        QCOMPARE(again.count(u"skipped"_s), 10);
        QCOMPARE(again.count(u"copiedFiles"_s), 0);
        QCOMPARE(again.count(u"failed"_s), 0);
        QCOMPARE(test::archiveSnapshot(m_target), test::archiveSnapshot(m_source));
    }

    void hostileBackupsChangeNothing_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        // The number picks the case of the switch below; every case but the last expects the
        // invalid-backup message.
        QTest::newRow("not a zip") << 0 << ArchiveImport::invalidBackupMessage();
        QTest::newRow("no records") << 1 << ArchiveImport::invalidBackupMessage();
        QTest::newRow("manifest not JSON") << 2 << ArchiveImport::invalidBackupMessage();
        QTest::newRow("records not UTF-8") << 3 << ArchiveImport::invalidBackupMessage();
        QTest::newRow("entry climbing out") << 4 << ArchiveImport::invalidBackupMessage();
        QTest::newRow("absolute entry") << 5 << ArchiveImport::invalidBackupMessage();
        QTest::newRow("cut file") << 6 << ArchiveImport::invalidBackupMessage();
        QTest::newRow("old backup") << 7 << ArchiveImport::oldBackupMessage();
    }

    void hostileBackupsChangeNothing()
    {
        QFETCH(int, which);
        QFETCH(QString, message);
        const QString bad = m_dir->filePath(u"bad.vlb"_s);
        // A minimal PDF record used as the record list of the built zips.
        const QByteArray record = "{\"kind\":\"pdf\",\"fileName\":\"14030101_a.pdf\"}\n";
        switch (which) {
        case 0: {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a zip at all");
            break;
        }
        case 1:
            writeZip(bad, {{u"manifest.json"_s, kManifest}});
            break;
        case 2:
            // The manifest is cut off inside its first key, so it does not parse as JSON.
            writeZip(bad, {{u"manifest.json"_s, "{\"v21"}, {u"records.jsonl"_s, record}});
            break;
        case 3:
            writeZip(bad, {{u"manifest.json"_s, kManifest}, {u"records.jsonl"_s, "{\"kind\":\"\xff\xfe\"}\n"}});
            break;
        case 4:
            // "files/../x" leads out of the files folder and "/etc/x" is an absolute name; both
            // must be refused before anything is written.
            writeZip(bad, {{u"manifest.json"_s, kManifest}, {u"records.jsonl"_s, record}, {u"files/../x"_s, "x"}});
            break;
        case 5:
            writeZip(bad, {{u"manifest.json"_s, kManifest}, {u"records.jsonl"_s, record}, {u"/etc/x"_s, "x"}});
            break;
        case 6: {
            QVERIFY(runTask(u"backup"_s, backupParams(m_source, bad)).success);
            QFile f(bad);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Cutting the file to half its size drops the end of the zip, where its central
            // directory lies.
            QVERIFY(f.resize(f.size() / 2));
            break;
        }
        default:
            // A manifest whose "v21_bug_fix" is "false" is refused with the old-backup message
            // instead.
            writeZip(bad, {{u"manifest.json"_s, "{\"v21_bug_fix\":\"false\"}"}, {u"records.jsonl"_s, record}});
            break;
        }
        const TaskResult result = runTask(u"import"_s, importParams(m_target, bad));
        QVERIFY(!result.success);
        // The error starts with "Bad state: ", the expected message and a newline.
        QVERIFY2(result.error.value_or(QString()).startsWith(u"Bad state: "_s + message + u'\n'),
                 qPrintable(result.error.value_or(QString())));
        // The target root is not even created: the backup is checked before anything is written.
        QVERIFY(!QFileInfo::exists(m_target));
    }

    // The manifest and the record list are checked whole before anything
    // changes: a damaged one (its CRC no longer matches) or one that swells past
    // what a backup can hold refuses the whole backup.
    void aDamagedOrSwollenListRefusesTheBackup_data()
    {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("damaged"); // the entry whose stored bytes change after the fact
        const QByteArray record = "{\"kind\":\"pdf\",\"uid\":\"aaaaaa11\",\"fileName\":\"14030101_a.pdf\","
                                  "\"relPath\":\"pdf/1403/1403-01/14030101_a.pdf\",\"jy\":1403,\"jm\":1,\"jd\":1}\n";
        // The manifest announces exactly one record.
        const QString counted = u"{\"v21_bug_fix\":\"true\",\"recordCount\":1,\"mode\":\"full\"}"_s;
        QTest::newRow("damaged manifest") << counted << record << true << u"manifest.json"_s;
        QTest::newRow("damaged records") << counted << record << true << u"records.jsonl"_s;
        // 6 << 20 is 6 MiB of one letter with no newline: a single line longer than any record.
        QTest::newRow("a line longer than any record") << counted << QByteArray(6 << 20, 'a') << false << QString();
        QByteArray many;
        // A thousand copies of the record while the manifest counts one.
        for (int i = 0; i < 1000; ++i)
            many += record;
        QTest::newRow("more lines than the manifest counts") << counted << many << false << QString();
        // 2 << 20 is 2 MiB of spaces before the manifest's JSON.
        QTest::newRow("a manifest larger than any") << QString(2 << 20, u' ') + counted << record << false << QString();
    }

    void aDamagedOrSwollenListRefusesTheBackup()
    {
        QFETCH(QString, manifest);
        QFETCH(QByteArray, records);
        QFETCH(bool, stored);
        QFETCH(QString, damaged);
        const QString path = m_dir->filePath(u"bad.vlb"_s);
        {
            QuaZip zip(path);
            QVERIFY(zip.open(QuaZip::mdCreate));
            for (const ZipEntry &entry : QList<ZipEntry>{{u"manifest.json"_s, manifest.toUtf8()},
                                                         {u"records.jsonl"_s, records},
                                                         {u"files/pdf/1403/1403-01/14030101_a.pdf"_s, "%PDF-good"}}) {
                QuaZipFile file(&zip);
                // The damaged rows store entries with method 0 and level 0, so their bytes appear
                // in the file verbatim and can be found and altered below.
                QVERIFY(stored ? file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.name), nullptr, 0, 0, 0)
                               : file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.name)));
                file.write(entry.bytes);
                file.close();
            }
            zip.close();
        }
        if (!damaged.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // The letter after the entry's first "a" (in "full" and in "aaaaaa11") becomes another.
            const QByteArray mark = damaged == u"manifest.json"_s ? QByteArray("\"full\"") : QByteArray("aaaaaa11");
            // indexOf finds the first copy, in the stored entry data; at + 2 is then 'u' of
            // "full", turned into 'i' to give "fill", or the third 'a' of "aaaaaa11", turned into
            // 'b'.
            const qsizetype at = bytes.indexOf(mark);
            QVERIFY(at > 0);
            bytes[at + 2] = bytes[at + 2] == 'u' ? 'i' : 'b';
            QVERIFY(file.seek(0));
            // The altered bytes have the same length, so sizes and offsets stay right and only the
            // CRC no longer matches.
            QCOMPARE(file.write(bytes), bytes.size());
        }
        const TaskResult result = runTask(u"import"_s, importParams(m_target, path));
        QVERIFY(!result.success);
        QVERIFY2(result.error.value_or(QString()).startsWith(u"Bad state: "_s + ArchiveImport::invalidBackupMessage()
                                                             + u'\n'),
                 qPrintable(result.error.value_or(QString())));
        QVERIFY(!QFileInfo::exists(m_target));
    }

    // A damaged entry counts as failed and leaves nothing under its name; the
    // rest of the backup goes in.
    void aDamagedEntryLeavesNothingBehind()
    {
        // Both records name 9-byte files, the length of "%PDF-good" and of "%PDF-bad!".
        const QByteArray records = "{\"kind\":\"pdf\",\"uid\":\"aaaaaa11\",\"fileName\":\"14030101_a.pdf\","
                                   "\"relPath\":\"pdf/1403/1403-01/14030101_a.pdf\",\"jy\":1403,\"jm\":1,\"jd\":1,"
                                   "\"fileSize\":9}\n"
                                   "{\"kind\":\"pdf\",\"uid\":\"aaaaaa22\",\"fileName\":\"14030102_b.pdf\","
                                   "\"relPath\":\"pdf/1403/1403-01/14030102_b.pdf\",\"jy\":1403,\"jm\":1,\"jd\":2,"
                                   "\"fileSize\":9}\n";
        const QString path = m_dir->filePath(u"damaged.vlb"_s);
        {
            QuaZip zip(path);
            QVERIFY(zip.open(QuaZip::mdCreate));
            for (const ZipEntry &entry : QList<ZipEntry>{{u"manifest.json"_s, kManifest},
                                                         {u"records.jsonl"_s, records},
                                                         {u"files/pdf/1403/1403-01/14030101_a.pdf"_s, "%PDF-good"}}) {
                QuaZipFile file(&zip);
                QVERIFY(file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.name)));
                file.write(entry.bytes);
                file.close();
            }
            QuaZipFile stored(&zip);
            // The second PDF alone is stored with method 0, so its bytes lie in the file as
            // written.
            QVERIFY(stored.open(QIODevice::WriteOnly, QuaZipNewInfo(u"files/pdf/1403/1403-01/14030102_b.pdf"_s),
                                nullptr, 0, 0, 0));
            stored.write("%PDF-bad!");
            stored.close();
            zip.close();
        }
        // The stored bytes change after the fact: the entry's CRC no longer matches.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf("%PDF-bad!");
        QVERIFY(at > 0);
        // Replacing 9 bytes with 9 others leaves sizes and offsets unchanged; only the CRC check
        // catches it.
        bytes.replace(at, 9, "%PDF-BAD!");
        file.seek(0);
        file.write(bytes);
        file.close();
        const TaskResult result = runTask(u"import"_s, importParams(m_target, path));
        QVERIFY(result.success);
        QCOMPARE(result.count(u"addedPdfs"_s), 1);
        // The good PDF is added and the damaged one counted as failed while the task as a whole
        // succeeds.
        QCOMPARE(result.count(u"failed"_s), 1);
        QVERIFY(QFile::exists(m_target + u"/pdf/1403/1403-01/14030101_a.pdf"_s));
        QVERIFY(!QFile::exists(m_target + u"/pdf/1403/1403-01/14030102_b.pdf"_s));
        // Nor may a ".tmp" file remain under the damaged entry's name.
        QVERIFY(!QFile::exists(m_target + u"/pdf/1403/1403-01/14030102_b.pdf.tmp"_s));
    }

    // When the sync of a batch of restored files fails, none of them is put in
    // place: each counts as failed, no temporary stays, and the next run restores them.
    void aFailedBatchSyncPutsNoneOfItsFilesInPlace_data()
    {
        QTest::addColumn<int>("nth");
        QTest::addColumn<QString>("fileMark"); // in the path of every file of the batch
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("addedPdfs");
        QTest::addColumn<int>("addedDocs");
        QTest::addColumn<int>("addedRecords"); // deliveries, and letters
        // Failing the first sync, that of the PDFs' batch: all 4 PDFs fail and none is added,
        // while the two documents, deliveries and letters go in.
        QTest::newRow("the PDFs' batch") << 1 << u"/pdf/"_s << 4 << 0 << 2 << 2;
        // The documents' videos and first meta.json share a batch: each new document
        // counts once and none is added (no row without a durable meta.json).
        QTest::newRow("the documents' batch: videos") << 2 << u".mp4"_s << 2 << 4 << 0 << 2;
        QTest::newRow("the documents' batch: meta.json") << 2 << u"/video/"_s << 2 << 4 << 0 << 2;
        // Deliveries and letters share a batch: each of its records counts once.
        // The third sync is the documents' rewritten meta.json files.
        QTest::newRow("the records' batch: deliveries") << 4 << u"/delivery/"_s << 4 << 4 << 2 << 0;
        QTest::newRow("the records' batch: letters") << 4 << u"/letters/1403/"_s << 4 << 4 << 2 << 0;
    }

    void aFailedBatchSyncPutsNoneOfItsFilesInPlace()
    {
        QFETCH(int, nth);
        QFETCH(QString, fileMark);
        QFETCH(int, failed);
        QFETCH(int, addedPdfs);
        QFETCH(int, addedDocs);
        QFETCH(int, addedRecords);
        QVERIFY(runTask(u"backup"_s, backupParams(m_source, m_backup)).success);
        auto disk = std::make_shared<test::FailingFileOperations>();
        disk->failAt(test::FailingFileOperations::Step::Sync, nth);
        OrderedJson data;
        {
            test::ScopedFileOperations scoped(disk);
            TaskReporter reporter([](const OrderedJson &, bool) {});
            // The disk substitution ends with the scope, before the index is checked and the
            // second import runs.
            data = ArchiveImport::run(importParams(m_target, m_backup), reporter);
        }
        QVERIFY(disk->calls(test::FailingFileOperations::Step::Sync) >= nth);
        QCOMPARE(data.at("failed").get<int>(), failed);
        QCOMPARE(data.at("addedPdfs").get<int>(), addedPdfs);
        QCOMPARE(data.at("addedDocs").get<int>(), addedDocs);
        QCOMPARE(data.at("addedDeliveries").get<int>(), addedRecords);
        QCOMPARE(data.at("addedLetters").get<int>(), addedRecords);
        // No rename target, and below no file on disk, may contain the mark of the failed batch.
        for (const QString &renamed : disk->renamedTo())
            QVERIFY2(!renamed.contains(fileMark), qPrintable(renamed));
        QDirIterator files(m_target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(!path.contains(fileMark), qPrintable(path));
        }
        // checkArchive, not checkArchiveComplete: the archive may lack records but must stay
        // consistent.
        const QStringList problems = test::checkArchive(m_target);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

        // With the real disk back, a second import fills in what failed and the archive equals the
        // source.
        const TaskResult again = runTask(u"import"_s, importParams(m_target, m_backup));
        QVERIFY(again.success);
        QCOMPARE(again.count(u"failed"_s), 0);
        QCOMPARE(test::archiveSnapshot(m_target), test::archiveSnapshot(m_source));
        const QStringList complete = test::checkArchiveComplete(m_target);
        QVERIFY2(complete.isEmpty(), qPrintable(complete.join(u'\n')));
    }

    // A document already here whose parties lost their videos gets them from the
    // backup in the documents' batch. When that batch's sync fails each video counts
    // as failed and its party stays unrecorded; the next run completes it.
    void anExistingDocumentsVideosFollowTheBatchSync()
    {
        QVERIFY(runTask(u"backup"_s, backupParams(m_source, m_backup)).success);
        QVERIFY(runTask(u"import"_s, importParams(m_target, m_backup)).success);
        int lost = 0;
        {
            ArchiveDatabase &db = test::archiveIndex();
            db.initialize(m_target);
            QList<qint64> ids;
            // Every recorded party of every document loses its video file and its recording; every
            // document's id is kept so all their meta.json files can be rewritten to match.
            for (const DocumentRecord &doc : db.documents().getAllDocuments()) {
                for (const PersonRecord &party : doc.people) {
                    if (!party.recorded)
                        continue;
                    QVERIFY(QFile::remove(ArchivePaths::absolute(m_target, *party.videoFileName)));
                    db.documents().clearPersonRecording(party.id);
                    ++lost;
                }
                ids << doc.id;
            }
            db.documents().writeDocumentMetas(ids);
            db.close();
        }
        // The seeded source holds exactly two recorded parties.
        QCOMPARE(lost, 2);
        auto disk = std::make_shared<test::FailingFileOperations>();
        disk->failAt(test::FailingFileOperations::Step::Sync);
        OrderedJson data;
        {
            test::ScopedFileOperations scoped(disk);
            TaskReporter reporter([](const OrderedJson &, bool) {});
            data = ArchiveImport::run(importParams(m_target, m_backup), reporter);
        }
        // Each lost video counts once as failed, and no document is new, so none is added.
        QCOMPARE(data.at("failed").get<int>(), lost);
        QCOMPARE(data.at("addedDocs").get<int>(), 0);
        // The pattern "*.mp4*" also matches temporaries with a suffix after ".mp4".
        QDirIterator files(m_target, {u"*.mp4*"_s}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
        const QStringList problems = test::checkArchive(m_target);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

        const TaskResult again = runTask(u"import"_s, importParams(m_target, m_backup));
        QVERIFY(again.success);
        QCOMPARE(again.count(u"failed"_s), 0);
        QCOMPARE(test::archiveSnapshot(m_target), test::archiveSnapshot(m_source));
        const QStringList complete = test::checkArchiveComplete(m_target);
        QVERIFY2(complete.isEmpty(), qPrintable(complete.join(u'\n')));
    }

    void killLoopOverABackup()
    {
        test::KillLoopSpec spec;
        spec.action = u"backup"_s;
        spec.setUp = [](const QString &dir) { test::seedArchive(dir + u"/archive"_s, 3); };
        spec.params = [](const QString &dir) { return backupParams(dir + u"/archive"_s, dir + u"/out.vlb"_s); };
        spec.checkAfterKill = [](const QString &dir) {
            QStringList problems = test::checkArchive(dir + u"/archive"_s);
            // A file under the final name whose second entry is not records.jsonl counts as a
            // partial backup.
            if (QFile::exists(dir + u"/out.vlb"_s) && entryNames(dir + u"/out.vlb"_s).value(1) != u"records.jsonl"_s)
                problems << u"a partial backup under its final name"_s;
            return problems;
        };
        spec.snapshot = [](const QString &dir) {
            // Letter folders carry the fixture's uids: they are counted, not named.
            QStringList names = entryNames(dir + u"/out.vlb"_s);
            const qsizetype letters = names.filter(u"files/letters/"_s).size();
            names.removeIf([](const QString &n) { return n.startsWith(u"files/letters/"_s); });
            return test::archiveSnapshot(dir + u"/archive"_s) + u"\n"_s + names.join(u'\n')
                + u"\nletter entries: %1"_s.arg(letters);
        };
        test::verifyKillLoop(test::runKillLoop(spec));
    }

    // Over an archive whose documents, and deliveries with letters, fill more than one batch.
    void killLoopOverAnImport()
    {
        // 70 deliveries with letters and 140 documents go beyond one import batch.
        addDeliveriesAndLetters(m_source, 70);
        addDocuments(m_source, 140);
        const QString backup = m_dir->filePath(u"shared.vlb"_s);
        const TaskResult made = runTask(u"backup"_s, backupParams(m_source, backup));
        QVERIFY2(made.success, qPrintable(made.error.value_or(QString())));
        test::KillLoopSpec spec;
        spec.action = u"import"_s;
        spec.setUp = [](const QString &) {};
        // Every round imports the same backup, made once before the loop.
        spec.params = [backup](const QString &dir) { return importParams(dir + u"/archive"_s, backup); };
        test::verifyKillLoop(test::runKillLoop(spec));
    }

    // The import ended at each of its steps that put files in place in turn, just
    // before and just after it: the syncs of its batches (PDFs; documents' videos
    // with their first meta.json; documents' rewritten meta.json; deliveries with
    // letters; letters' rewritten meta.json; the letters' side files) and every
    // rename (PDFs, videos, delivery files, attachments, every record's meta.json and
    // the letters' side files). No row ever lacks its files or meta.json, and the
    // next run completes the archive with no temporary file left.
    void anImportEndedAtAnyRenameIsCompleted()
    {
        const QString backup = m_dir->filePath(u"shared.vlb"_s);
        QVERIFY(runTask(u"backup"_s, backupParams(m_source, backup)).success);
        test::KillLoopSpec spec;
        spec.action = u"import"_s;
        spec.setUp = [](const QString &) {};
        spec.params = [backup](const QString &dir) { return importParams(dir + u"/archive"_s, backup); };
        const test::KillLoopReport report = test::runEndAtEachRename(spec);
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(u'\n')));
        // Five syncs (four batches, the letters' meta.json needing no rewrite here,
        // and the side files), 11 restored files, 8 record mirrors (each document's
        // twice) and 3 side files; before and after each.
        QVERIFY2(report.rounds >= 2 * 27, qPrintable(QString::number(report.rounds)));
    }

private:
    // Owns the temporary folder; the source, target and backup paths all lie inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_source;
    QString m_target;
    QString m_backup;
};

QTEST_GUILESS_MAIN(TestArchiveBackup)
#include "test_archive_backup.moc"
