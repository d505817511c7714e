#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <chrono>
#include <filesystem>
#include <system_error>
#endif

#include "archive_consistency.h"
#include "archive_seed.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_reconcile.h"
#include "core_archive/archive_task_runner.h"
#include "core_archive/ordered_json.h"
#include "kill_loop.h"
#include "test_archive_index.h"
#include "test_worker_actions.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

TaskResult reconcile(const QString &root, bool full)
{
    OrderedJson params = OrderedJson::object();
    params["archivePath"] = root.toStdString();
    params["full"] = full;
    auto handle = ArchiveTasks::run(u"reconcile"_s, params);
    QFuture<TaskResult> result = handle->result();
    if (!QTest::qWaitFor([&result] { return result.isFinished(); }, 120000))
        return TaskResult::failure(u"no result in time"_s);
    return result.result();
}

void removeIndex(const QString &root)
{
    QFile::remove(ArchivePaths::dbPath(root));
    QFile::remove(ArchivePaths::dbPath(root) + u"-journal"_s);
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs SQL on the archive's index from the test thread.
void sql(const QString &root, const QString &statement, const QVariantList &binds = {})
{
    QSqlQuery query(test::letters().open(root));
    query.prepare(statement);
    for (const QVariant &bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        qFatal("sql failed: %s", qPrintable(statement));
    test::archiveIndex().close();
}

// The end state of a kill loop round without the temporaries a killed run left:
// fresh, they could be another program's writes under way, so they wait for a
// later sync (the consistency checks allow them: they never carry a final name).
QString snapshotWithoutTemporaries(const QString &dir)
{
    QStringList lines = test::archiveSnapshot(dir + u"/archive"_s).split(u'\n');
    // "file <path> <size> <hash>", where a letter's path holds a space ("<letter 1>").
    lines.removeIf([](const QString &line) {
        return line.startsWith(u"file "_s) && line.section(u' ', 0, -3).endsWith(u".tmp"_s);
    });
    return lines.join(u'\n');
}

// As if written long before a sync: what it then finds is a left-over.
void setWrittenLongAgo(const QString &path)
{
#ifdef Q_OS_WIN
    // The C library's way opens files only; a folder's times are set through a
    // handle opened for it. A FILETIME counts 100 ns since 1601.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() - 2 * ArchiveReconcile::kLeftOverAgeMs + 11644473600000LL;
    const quint64 ticks = quint64(ms) * 10000;
    const FILETIME time{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    QVERIFY2(handle != INVALID_HANDLE_VALUE, qPrintable(path));
    const bool set = SetFileTime(handle, nullptr, nullptr, &time);
    CloseHandle(handle);
    QVERIFY2(set, qPrintable(path));
#else
    namespace fs = std::filesystem;
    std::error_code error;
    fs::last_write_time(
        fs::path(path.toStdU16String()),
        fs::file_time_type::clock::now() - 2 * std::chrono::milliseconds(ArchiveReconcile::kLeftOverAgeMs), error);
    QVERIFY2(!error, error.message().c_str());
#endif
}

qint64 count(const QString &root, const QString &statement)
{
    QSqlQuery query(test::letters().open(root));
    qint64 n = -1;
    if (query.exec(statement) && query.next())
        n = query.value(0).toLongLong();
    test::archiveIndex().close();
    return n;
}

} // namespace

class TestArchiveReconcile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useTestWorker(); }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_root = m_dir->filePath(u"archive"_s);
        test::seedArchive(m_root);
    }

    // The index can be rebuilt from the disk alone: the same records, files and links.
    void aRebuildFromTheDiskEqualsTheOriginalIndex()
    {
        const QString original = test::archiveSnapshot(m_root);
        removeIndex(m_root);
        const TaskResult result = reconcile(m_root, true);
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.count(u"added"_s), 4);
        QCOMPARE(result.count(u"restored"_s), 2);
        QCOMPARE(result.count(u"restoredDeliveries"_s), 2);
        QCOMPARE(result.count(u"restoredLetters"_s), 2);
        QCOMPARE(result.count(u"removed"_s), 0);
        QCOMPARE(test::archiveSnapshot(m_root), original);
        const QStringList problems = test::checkArchiveComplete(m_root);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void aSyncRightAfterASyncVisitsNothing()
    {
        const TaskResult first = reconcile(m_root, false);
        QVERIFY2(first.success, qPrintable(first.error.value_or(QString())));
        const TaskResult second = reconcile(m_root, false);
        QVERIFY2(second.success, qPrintable(second.error.value_or(QString())));
        for (const QString &key : {u"added"_s, u"removed"_s, u"restored"_s, u"restoredDeliveries"_s,
                                   u"restoredLetters"_s, u"scannedFolders"_s, u"lostAndFound"_s})
            QCOMPARE(second.count(key), 0);
        QCOMPARE(second.data.size(), 7);
    }

    // A deleted PDF changes its month folder: a sync prunes its row. A deleted
    // video inside a document folder leaves the month folder as it was: only
    // the rebuild sees it.
    void deletedFilesArePruned()
    {
        QVERIFY(reconcile(m_root, false).success);
        QVERIFY(QFile::remove(m_root + u"/pdf/1403/1403-04/14030401_0.pdf"_s));
        const QString video = m_root + u"/video/1403/1403-05/140305000/party_0.mp4"_s;
        QVERIFY(QFile::exists(video));
        QVERIFY(QFile::remove(video));

        const TaskResult sync = reconcile(m_root, false);
        QVERIFY(sync.success);
        QCOMPARE(sync.count(u"scannedFolders"_s), 1);
        QCOMPARE(sync.count(u"removed"_s), 1);
        QCOMPARE(count(m_root, u"SELECT COUNT(*) FROM pdfs"_s), 3);
        QCOMPARE(count(m_root, u"SELECT COUNT(*) FROM people WHERE recorded = 1"_s), 2);

        const TaskResult rebuild = reconcile(m_root, true);
        QVERIFY(rebuild.success);
        QCOMPARE(rebuild.count(u"removed"_s), 1);
        QCOMPARE(count(m_root, u"SELECT COUNT(*) FROM people WHERE recorded = 1"_s), 1);
        QVERIFY(test::checkArchiveComplete(m_root).isEmpty());
    }

    void aMetaJsonWithoutARowIsRestored()
    {
        sql(m_root, u"DELETE FROM people WHERE document_id = (SELECT id FROM documents WHERE doc_id = '140305001')"_s);
        sql(m_root, u"DELETE FROM documents WHERE doc_id = '140305001'"_s);
        sql(m_root, u"DELETE FROM deliveries WHERE uid = 'dlv1abc'"_s);
        const TaskResult result = reconcile(m_root, true);
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.count(u"restored"_s), 1);
        QCOMPARE(result.count(u"restoredDeliveries"_s), 1);
        QCOMPARE(count(m_root,
                       u"SELECT COUNT(*) FROM people p JOIN documents d ON d.id = p.document_id"
                       " WHERE d.doc_id = '140305001' AND p.recorded = 1"_s),
                 1);
        QCOMPARE(count(m_root, u"SELECT COUNT(*) FROM deliveries WHERE uid = 'dlv1abc' AND pdf_sha256 IS NOT NULL"_s),
                 1);
    }

    // A delivery restored from its meta.json takes the hashes of the files it
    // finds, not those the meta.json claims: a receipt changed since is not vouched for.
    void aRestoredDeliveryHashesItsOwnFiles()
    {
        ArchiveDatabase &db = test::archiveIndex();
        db.initialize(m_root);
        const std::optional<DeliveryRecord> before = db.deliveries().getDeliveryByUid(u"dlv1abc"_s);
        db.close();
        QVERIFY(before && before->pdfFile && before->fingerprintFile && before->pdfSha256);
        const QString receipt = ArchivePaths::absolute(m_root, *before->pdfFile);
        QFile file(receipt);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("\n%changed") > 0);
        file.close();
        sql(m_root, u"DELETE FROM deliveries WHERE uid = 'dlv1abc'"_s);

        const TaskResult result = reconcile(m_root, true);
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.count(u"restoredDeliveries"_s), 1);
        db.initialize(m_root);
        const std::optional<DeliveryRecord> after = db.deliveries().getDeliveryByUid(u"dlv1abc"_s);
        db.close();
        QVERIFY(after);
        QCOMPARE(after->pdfFile, before->pdfFile);
        QVERIFY(after->pdfSha256 != before->pdfSha256);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(after->pdfSha256,
                 QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        QCOMPARE(after->fingerprintSha256, before->fingerprintSha256);
        const QStringList problems = test::checkArchiveComplete(m_root);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // A meta.json cut off by an interrupted save, a letter's among them, is
    // written again from its row; temporaries go; nothing the index does not
    // name is deleted: it moves under .archive/lost+found. Only what was left
    // long enough before the run counts as left over: the same things written
    // just now may be another program's save under way, and stay.
    void interruptedSavesAreHealed()
    {
        QSqlQuery row(test::letters().open(m_root));
        QVERIFY(row.exec(u"SELECT rel_dir FROM letters WHERE kind = 'out'"_s) && row.next());
        const QString letterRel = row.value(0).toString();
        test::archiveIndex().close();
        const QString letterFolder = m_root + u'/' + letterRel.section(u'/', 0, -2);
        const QStringList letters{letterRel.section(u'/', -1)};
        const QString letterMeta = letterFolder + u'/' + letters.first() + u"/meta.json"_s;
        write(letterMeta, "{\"kind\":\"letter\",\"uid\":");
        const QString deliveryMeta = m_root + u"/delivery/1403/1403-05/dlv0abc/meta.json"_s;
        write(deliveryMeta, "{\"kind\":");
        const QStringList leftOvers{u"/pdf/1403/1403-05/14030502_1.pdf.tmp"_s,
                                    u"/delivery/1403/1403-05/dlv0abc/meta.json.tmp"_s,
                                    u'/' + letterRel + u"/meta.json.tmp"_s};
        const QStringList live{u"/pdf/1403/1403-05/14030502_9.pdf.tmp"_s,
                               u"/delivery/1403/1403-05/dlv1abc/meta.json.tmp"_s};
        for (const QString &rel : leftOvers + live)
            write(m_root + rel, "{\"cut");
        write(letterFolder + u'/' + letters.first() + u"/att_strayfile01.pdf"_s, test::samplePdfBytes(u"x"_s, 300));
        write(m_root + u"/video/1403/1403-05/stray/notes.txt"_s, "keep me");
        write(m_root + u"/delivery/1403/1403-05/dlv9new/fingerprint.png"_s, test::samplePngBytes());
        for (const QString &rel : leftOvers)
            setWrittenLongAgo(m_root + rel);
        setWrittenLongAgo(letterFolder + u'/' + letters.first() + u"/att_strayfile01.pdf"_s);
        setWrittenLongAgo(m_root + u"/video/1403/1403-05/stray"_s);

        const TaskResult result = reconcile(m_root, true);
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.count(u"lostAndFound"_s), 2);
        for (const QString &rel : leftOvers)
            QVERIFY2(!QFile::exists(m_root + rel), qPrintable(rel));
        for (const QString &rel : live)
            QVERIFY2(QFile::exists(m_root + rel), qPrintable(rel));
        QVERIFY(QFile::exists(m_root + u"/.archive/lost+found/video/1403/1403-05/stray/notes.txt"_s));
        QVERIFY(QFile::exists(m_root + u"/.archive/lost+found/"_s + letterRel + u"/att_strayfile01.pdf"_s));
        // A delivery whose files are written and whose row is not yet.
        QVERIFY(QFile::exists(m_root + u"/delivery/1403/1403-05/dlv9new/fingerprint.png"_s));
        const QStringList problems = test::checkArchiveComplete(m_root);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // LIKE wildcards in a month folder's name do not reach another folder's rows.
    void aMonthFolderNameIsNotAPattern()
    {
        write(m_root + u"/pdf/1403/1403_04/14030403_9.pdf"_s, test::samplePdfBytes(u"odd"_s, 500));
        const TaskResult result = reconcile(m_root, true);
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.count(u"removed"_s), 0);
        QCOMPARE(count(m_root, u"SELECT COUNT(*) FROM pdfs WHERE rel_path LIKE 'pdf/1403/1403-04/%'"_s), 2);
    }

    // A restored document lives in the folder its date and number give; that
    // folder is not pruned in the same visit. A video path of the meta.json
    // outside the document's folder, or not a video, is not recorded.
    void restoredDocumentsKeepTheirFolderAndOnlyTheirOwnVideos()
    {
        removeIndex(m_root);
        const QString folder = m_root + u"/video/1403/1403-05/"_s;
        QVERIFY(QDir().rename(folder + u"140305000"_s, folder + u"old-name"_s));
        QFile metaFile(folder + u"old-name/meta.json"_s);
        QVERIFY(metaFile.open(QIODevice::ReadOnly));
        OrderedJson meta = *ArchiveJson::parse(metaFile.readAll());
        metaFile.close();
        meta["people"][0]["videoFileName"] = "video/1403/1403-05/old-name/party_0.mp4";
        meta["people"][1]["videoFileName"] = "video/1403/1403-05/140305001/party_1.mp4";
        write(folder + u"old-name/meta.json"_s, ArchiveJson::toBytes(meta));
        const QString outside = m_dir->filePath(u"outside.mp4"_s);
        write(outside, "x");
        OrderedJson other = meta;
        other["docId"] = "140305999";
        other["people"][0]["videoFileName"] = "video/1403/1403-05/../../../../outside.mp4";
        other["people"][1]["videoFileName"] = "video/1403/1403-05/third/meta.json";
        write(folder + u"third/meta.json"_s, ArchiveJson::toBytes(other));

        const TaskResult result = reconcile(m_root, true);
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.count(u"restored"_s), 3);
        QCOMPARE(count(m_root, u"SELECT COUNT(*) FROM documents"_s), 3);
        QCOMPARE(count(m_root, u"SELECT COUNT(*) FROM documents WHERE rel_dir = 'video/1403/1403-05/140305000'"_s), 1);
        QCOMPARE(count(m_root,
                       u"SELECT COUNT(*) FROM people p JOIN documents d ON d.id = p.document_id"
                       " WHERE d.doc_id = '140305000' AND p.recorded = 1"_s),
                 1);
        QCOMPARE(count(m_root,
                       u"SELECT COUNT(*) FROM people p JOIN documents d ON d.id = p.document_id"
                       " WHERE d.doc_id = '140305999' AND p.recorded = 1"_s),
                 0);
    }

    void aMissingRootIsCreatedEmpty()
    {
        const QString root = m_dir->filePath(u"new-archive"_s);
        const TaskResult result = reconcile(root, false);
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.count(u"scannedFolders"_s), 0);
        QVERIFY(QFile::exists(ArchivePaths::dbPath(root)));
    }

    // Kills at random moments of a rebuild from a lost index: every time the
    // archive stays consistent and a second run ends where one whole run does.
    void killLoopOverARebuild()
    {
        test::KillLoopSpec spec;
        spec.action = u"reconcile"_s;
        spec.setUp = [](const QString &dir) {
            const QString root = dir + u"/archive"_s;
            test::seedArchive(root, 3);
            removeIndex(root);
        };
        spec.params = [](const QString &dir) {
            OrderedJson p = OrderedJson::object();
            p["archivePath"] = (dir + u"/archive"_s).toStdString();
            p["full"] = true;
            return p;
        };
        spec.snapshot = snapshotWithoutTemporaries;
        test::verifyKillLoop(test::runKillLoop(spec), test::kKillRounds);
    }

    void killLoopOverASync()
    {
        test::KillLoopSpec spec;
        spec.action = u"reconcile"_s;
        spec.setUp = [](const QString &dir) {
            const QString root = dir + u"/archive"_s;
            test::seedArchive(root, 3);
            sql(root, u"DELETE FROM pdfs"_s);
            sql(root, u"DELETE FROM deliveries"_s);
            QFile::remove(root + u"/pdf/1403/1403-05/14030502_1.pdf"_s);
        };
        spec.params = [](const QString &dir) {
            OrderedJson p = OrderedJson::object();
            p["archivePath"] = (dir + u"/archive"_s).toStdString();
            p["full"] = false;
            return p;
        };
        spec.snapshot = snapshotWithoutTemporaries;
        test::verifyKillLoop(test::runKillLoop(spec), test::kKillRounds);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

QTEST_GUILESS_MAIN(TestArchiveReconcile)
#include "test_archive_reconcile.moc"
