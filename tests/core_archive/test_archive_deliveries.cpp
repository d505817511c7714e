/*
 * Exercises the archive's delivery records through a RecordFixture. Saving writes an index row
 * plus a meta.json mirror in the record's folder, reads go back through deliveries(), and deleting
 * removes the row and the folder. FileOperations subclasses installed with ScopedFileOperations
 * watch or break the flush and rename of the mirror. They pin that its bytes are flushed before
 * the row commits and renamed into place after. Other tests fix both JSON layouts byte for byte,
 * pin list ordering, search and paging, and check that a relDir pointing outside its record or at
 * shared folders loses only the row on delete.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>

#include "failing_file_operations.h"
#include "record_fixture.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace velunor::test;
using namespace Qt::StringLiterals;

namespace {

// kDir is the folder deliveryRelDir gives for a 1402/7/5 stamp with kUid. The lookup test confirms
// this by finding the saved row under kDir.
const QString kUid = u"abc123lmnopqrs00"_s;
const QString kDir = u"delivery/1402/1402-07/abc123lmnopqrs00"_s;

// The file paths are derived from the same folder, so changing the stamp or the uid moves them
// together. id is left at its default, which saves a new row, while a set id updates that row.
SaveDeliveryArgs delivery(const QString &name, const JalaliStamp &s, const QString &uid = kUid)
{
    const QString dir = ArchivePaths::deliveryRelDir(s, uid);
    return SaveDeliveryArgs{
        .createdAt = std::nullopt,
        .docNumber = u"98765"_s,
        .fingerprintFile = dir + u"/fingerprint.png"_s,
        .fingerprintSha256 = u"f1f1"_s,
        .fullName = name,
        .pdfFile = dir + u"/delivery_98765.pdf"_s,
        .pdfSha256 = u"a2a2"_s,
        .relDir = dir,
        .stamp = s,
        .uid = uid,
    };
}

// Notes, at each flush and rename of a meta.json, whether another connection
// already reads the row as saved (the save's commit has happened).
class CommitSpy : public FileOperations {
public:
    CommitSpy(QString dbPath, QString fullName)
        : m_dbPath(std::move(dbPath))
        , m_fullName(std::move(fullName))
    {
    }

    // One entry per watched flush or rename, in call order, each tagged with whether the save had
    // committed at that moment.
    QStringList steps;

    // Only the temporary mirror is tagged, and every call still reaches the base implementation so
    // the real write happens.
    bool flush(QFile &file, QString *error) override
    {
        if (file.fileName().endsWith(u"/meta.json.tmp"_s))
            steps << u"flush "_s + state();
        return FileOperations::flush(file, error);
    }
    // Only the final mirror name is tagged, not other renames made during the save.
    bool rename(const QString &from, const QString &to, QString *error) override
    {
        if (to.endsWith(u"/meta.json"_s))
            steps << u"rename "_s + state();
        return FileOperations::rename(from, to, error);
    }

private:
    // Opens a separate read-only connection on the index file and reads the row's full_name by
    // kUid. Another connection sees only committed data, so finding the expected name means the
    // commit has happened. The name is compared rather than the row's existence because an edited
    // row is already present, with its old name, before the commit.
    QString state()
    {
        QString name;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"spy"_s);
            other.setDatabaseName(m_dbPath);
            other.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
            if (other.open()) {
                QSqlQuery q(other);
                if (q.exec(u"SELECT full_name FROM deliveries WHERE uid = '%1'"_s.arg(kUid)) && q.next())
                    name = q.value(0).toString();
            }
            // The inner block ends the QSqlDatabase handle before removeDatabase, as Qt requires
            // for removing a connection that is no longer in use.
            other.close();
        }
        QSqlDatabase::removeDatabase(u"spy"_s);
        return name == m_fullName ? u"after commit"_s : u"before commit"_s;
    }

    QString m_dbPath;
    QString m_fullName;
};

QStringList fullNames(const QList<DeliveryRecord> &items)
{
    QStringList out;
    for (const DeliveryRecord &d : items)
        out << d.fullName;
    return out;
}

} // namespace

class TestArchiveDeliveries : public QObject {
    Q_OBJECT

private slots:
    // The mirror stores file names relative to its own folder and the date as a nested jalali
    // object, with a schema field. The backup JSON instead has relDir, flat jy/jm/jd and paths
    // relative to the archive root. Both take createdAt and updatedAt from the fixture's clock
    // because createdAt was left unset.
    void metaJsonAndBackupRecord()
    {
        RecordFixture f;
        const qint64 id = f.db.deliveries().saveDelivery(delivery(u"مریم"_s, stamp(1402, 7, 5, u"0930"_s)));

        QCOMPARE(QString::fromUtf8(f.read(kDir + u"/meta.json"_s)),
                 u"{\n"
                 "  \"schema\": 2,\n"
                 "  \"kind\": \"delivery\",\n"
                 "  \"uid\": \"abc123lmnopqrs00\",\n"
                 "  \"fullName\": \"مریم\",\n"
                 "  \"docNumber\": \"98765\",\n"
                 "  \"jalali\": {\n"
                 "    \"y\": 1402,\n"
                 "    \"m\": 7,\n"
                 "    \"d\": 5\n"
                 "  },\n"
                 "  \"timeHm\": \"0930\",\n"
                 "  \"fingerprintFile\": \"fingerprint.png\",\n"
                 "  \"pdfFile\": \"delivery_98765.pdf\",\n"
                 "  \"fingerprintSha256\": \"f1f1\",\n"
                 "  \"pdfSha256\": \"a2a2\",\n"
                 "  \"createdAt\": \"2023-09-27T10:00:00.000\",\n"
                 "  \"updatedAt\": \"2023-09-27T10:00:00.000\"\n"
                 "}"_s);

        const DeliveryRecord record = *f.db.deliveries().getDeliveryById(id);
        QCOMPARE(QString::fromUtf8(ArchiveJson::toBytes(record.toBackupJson())),
                 u"{\n"
                 "  \"kind\": \"delivery\",\n"
                 "  \"uid\": \"abc123lmnopqrs00\",\n"
                 "  \"fullName\": \"مریم\",\n"
                 "  \"docNumber\": \"98765\",\n"
                 "  \"relDir\": \"delivery/1402/1402-07/abc123lmnopqrs00\",\n"
                 "  \"jy\": 1402,\n"
                 "  \"jm\": 7,\n"
                 "  \"jd\": 5,\n"
                 "  \"timeHm\": \"0930\",\n"
                 "  \"fingerprintFile\": \"delivery/1402/1402-07/abc123lmnopqrs00/fingerprint.png\",\n"
                 "  \"pdfFile\": \"delivery/1402/1402-07/abc123lmnopqrs00/delivery_98765.pdf\",\n"
                 "  \"fingerprintSha256\": \"f1f1\",\n"
                 "  \"pdfSha256\": \"a2a2\",\n"
                 "  \"createdAt\": \"2023-09-27T10:00:00.000\",\n"
                 "  \"updatedAt\": \"2023-09-27T10:00:00.000\"\n"
                 "}"_s);
        QCOMPARE(record.timeDisplay(), u"09:30"_s);
        QCOMPARE(record.jalaliDisplay(), u"1402/07/05"_s);
    }

    // 2460 is not accepted as a time, so the row stores NULL and the mirror stores null. The unset
    // file paths are written as null as well, and timeDisplay gives nothing.
    void unacceptableTimeIsStoredAsNull()
    {
        RecordFixture f;
        SaveDeliveryArgs args = delivery(u"x"_s, stamp(1402, 7, 5, u"2460"_s));
        args.fingerprintFile = std::nullopt;
        args.pdfFile = std::nullopt;
        const qint64 id = f.db.deliveries().saveDelivery(args);
        QVERIFY(f.value(u"SELECT time_hm FROM deliveries WHERE id = ?"_s, {id}).isNull());
        const OrderedJson meta = f.json(kDir + u"/meta.json"_s);
        QVERIFY(meta["timeHm"].is_null());
        QVERIFY(meta["fingerprintFile"].is_null());
        QVERIFY(meta["pdfFile"].is_null());
        QVERIFY(!f.db.deliveries().getDeliveryById(id)->timeDisplay());
    }

    // An update by id keeps createdAt from the first save, takes updatedAt from the advanced
    // clock, and stores the new uid. relDir still comes from kUid through delivery(), so the
    // mirror is rewritten in kDir.
    void updateKeepsCreationTime()
    {
        RecordFixture f;
        const qint64 id = f.db.deliveries().saveDelivery(delivery(u"old"_s, stamp(1402, 7, 5)));
        f.clock.set(at(2023, 10, 1));
        SaveDeliveryArgs args = delivery(u"new"_s, stamp(1402, 7, 5));
        args.id = id;
        args.uid = u"zzzzzzzzzzzzzzzz0"_s; // the uid is overwritten with the given one
        QCOMPARE(f.db.deliveries().saveDelivery(args), id);
        const DeliveryRecord d = *f.db.deliveries().getDeliveryById(id);
        QCOMPARE(d.fullName, u"new"_s);
        QCOMPARE(d.uid, u"zzzzzzzzzzzzzzzz0"_s);
        QCOMPARE(d.createdAt, at(2023, 9, 27));
        QCOMPARE(d.updatedAt, at(2023, 10, 1));
        QCOMPARE(f.json(kDir + u"/meta.json"_s)["fullName"].get<std::string>(), std::string("new"));
    }

    // A save naming an id with no row throws the not-found message, and it leaves neither a row
    // nor a meta.json behind.
    void saveOfMissingIdFailsAndWritesNothing()
    {
        RecordFixture f;
        SaveDeliveryArgs args = delivery(u"x"_s, stamp(1402, 7, 5));
        args.id = 42;
        QCOMPARE(errorOf([&] { f.db.deliveries().saveDelivery(args); }), u"رکورد مورد نظر در بایگانی پیدا نشد"_s);
        QVERIFY(!QFileInfo::exists(f.path(kDir + u"/meta.json"_s)));
        QCOMPARE(f.value(u"SELECT COUNT(*) FROM deliveries"_s).toInt(), 0);
    }

    // The meta.json's bytes reach the disk before the row is committed and the file
    // is put in place after it: a process ended in between leaves no row without
    // its meta.json's content on the disk, and never a meta.json ahead of its row.
    void metaJsonIsReadyBeforeTheCommit_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("new delivery") << false;
        QTest::newRow("edited delivery") << true;
    }

    // For an edit the row already exists with the old name, so CommitSpy tags a step as after
    // commit only once the new name is visible. The scope ends before the checks so that they run
    // on the normal file operations.
    void metaJsonIsReadyBeforeTheCommit()
    {
        QFETCH(bool, edit);
        RecordFixture f;
        SaveDeliveryArgs args = delivery(u"first"_s, stamp(1402, 7, 5));
        if (edit) {
            args.id = f.db.deliveries().saveDelivery(args);
            args.fullName = u"second"_s;
        }
        auto spy = std::make_shared<CommitSpy>(ArchivePaths::dbPath(f.root), args.fullName);
        {
            ScopedFileOperations scope(spy);
            f.db.deliveries().saveDelivery(args);
        }
        // Exactly one flush and one rename happen. The flush comes before the commit, so the
        // content is on disk first, and the rename comes after it, so the meta.json never appears
        // ahead of its row.
        QCOMPARE(spy->steps, (QStringList{u"flush before commit"_s, u"rename after commit"_s}));
        QVERIFY(f.read(kDir + u"/meta.json"_s).contains(args.fullName.toUtf8()));
        QVERIFY(!QFileInfo::exists(f.path(kDir + u"/meta.json.tmp"_s)));
    }

    // A meta.json that cannot be prepared before the commit is written after it.
    void aFailedPreparedMetaIsWrittenAfterTheCommit()
    {
        RecordFixture f;
        auto disk = std::make_shared<FailingFileOperations>();
        // Breaking the write step makes the prepared mirror fail. The save still succeeds, and the
        // mirror then reaches meta.json through exactly one rename, with no temporary file left.
        disk->failAt(FailingFileOperations::Step::Write);
        {
            ScopedFileOperations scope(disk);
            f.db.deliveries().saveDelivery(delivery(u"x"_s, stamp(1402, 7, 5)));
        }
        QCOMPARE(disk->renamedTo(), QStringList{f.path(kDir + u"/meta.json"_s)});
        QVERIFY(f.read(kDir + u"/meta.json"_s).contains("\"kind\": \"delivery\""));
        QVERIFY(!QFileInfo::exists(f.path(kDir + u"/meta.json.tmp"_s)));
    }

    // Unknown uids and ids give an empty optional rather than an error.
    void lookups()
    {
        RecordFixture f;
        const qint64 id = f.db.deliveries().saveDelivery(delivery(u"x"_s, stamp(1402, 7, 5)));
        QCOMPARE(f.db.deliveries().getDeliveryByUid(kUid)->id, id);
        QCOMPARE(f.db.deliveries().getDeliveryByRelDir(kDir)->id, id);
        QVERIFY(!f.db.deliveries().getDeliveryByUid(u"nope00"_s));
        QVERIFY(!f.db.deliveries().getDeliveryById(id + 1));
    }

    // Lists put the newest day first. Within a day, rows with a time come first with later times
    // first, and untimed rows follow by newest createdAt. Search matches document-number
    // substrings, the Jalali date text, and names regardless of case, so NEWER finds newer.
    void orderSearchAndPaging()
    {
        RecordFixture f;
        int n = 0;
        auto add = [&](const QString &name, const QString &number, const JalaliStamp &s) {
            // The uids are numbered 01, 02 and so on, giving each record its own folder. createdAt
            // rises one second per call, which orders the untimed rows: late-no-time is newer than
            // early-no-time.
            SaveDeliveryArgs args = delivery(name, s, u"uid%1xxxxxxxxxxx"_s.arg(++n, 2, 10, QLatin1Char('0')));
            args.docNumber = number;
            args.createdAt = at(2023, 9, 1).addSecs(n);
            f.db.deliveries().saveDelivery(args);
        };
        add(u"early-no-time"_s, u"111"_s, stamp(1402, 7, 5));
        add(u"late-no-time"_s, u"222"_s, stamp(1402, 7, 5));
        add(u"morning"_s, u"333"_s, stamp(1402, 7, 5, u"0800"_s));
        add(u"evening"_s, u"1402/07/05"_s, stamp(1402, 7, 5, u"1900"_s));
        add(u"older"_s, u"555"_s, stamp(1402, 6, 1, u"2300"_s));
        add(u"newer"_s, u"666"_s, stamp(1402, 7, 6));

        const QStringList all{u"newer"_s,        u"evening"_s,       u"morning"_s,
                              u"late-no-time"_s, u"early-no-time"_s, u"older"_s};
        QCOMPARE(fullNames(f.db.deliveries().getAllDeliveries()), all);
        QCOMPARE(fullNames(f.db.deliveries().getDeliveriesPaginated(1, std::nullopt, QString()).items), all);
        QCOMPARE(fullNames(f.db.deliveries().getDeliveriesPaginated(1, std::nullopt, u"33"_s).items),
                 QStringList{u"morning"_s});
        QCOMPARE(fullNames(f.db.deliveries().getDeliveriesPaginated(1, std::nullopt, u"1402/07/05"_s).items),
                 (QStringList{u"evening"_s, u"morning"_s, u"late-no-time"_s, u"early-no-time"_s}));
        QCOMPARE(fullNames(f.db.deliveries().getDeliveriesPaginated(1, std::nullopt, u"NEWER"_s).items),
                 QStringList{u"newer"_s});
        // The range 1402/6/1 to 1402/7/5 holds five of the six rows, leaving out only the 7/6 row,
        // and the 6/1 row sorts last.
        const DeliveryPageResult ranged = f.db.deliveries().getDeliveriesPaginated(
            1, JalaliRange{1402, 6, 1, 1402, 7, 5}, QString());
        QCOMPARE(ranged.total, 5);
        QCOMPARE(fullNames(ranged.items).last(), u"older"_s);

        // Thirty bare rows are inserted directly in one transaction. This bypasses the store and
        // its mirrors, and it only feeds the paging counts.
        f.sql(u"BEGIN"_s);
        for (int i = 0; i < 30; ++i) {
            f.sql(u"INSERT INTO deliveries (full_name, jym, created_at, updated_at) VALUES ('bulk', 140001, ?, 'x')"_s,
                  {LocalTime::format(at(2020, 1, 1).addSecs(i))});
        }
        f.sql(u"COMMIT"_s);
        // That makes 36 rows in total. Page 2 holding 16 implies pages of 20, so page 3 is empty.
        const DeliveryPageResult p2 = f.db.deliveries().getDeliveriesPaginated(2, std::nullopt, QString());
        QCOMPARE(p2.total, 36);
        QCOMPARE(p2.items.size(), 16);
        QCOMPARE(f.db.deliveries().getDeliveriesPaginated(3, std::nullopt, QString()).items.size(), 0);
    }

    // The two flags choose the fingerprint and the PDF, and with both false only updatedAt
    // changes. Each clear drops a path together with its hash. The mirror is not rewritten, so its
    // bytes stay identical to those from the save.
    void clearFileLeavesMirror()
    {
        RecordFixture f;
        const qint64 id = f.db.deliveries().saveDelivery(delivery(u"x"_s, stamp(1402, 7, 5)));
        const QByteArray before = f.read(kDir + u"/meta.json"_s);
        f.clock.set(at(2023, 10, 1));

        f.db.deliveries().clearDeliveryFile(id, false, false);
        DeliveryRecord d = *f.db.deliveries().getDeliveryById(id);
        QVERIFY(d.fingerprintFile && d.pdfFile && d.fingerprintSha256 && d.pdfSha256);
        QCOMPARE(d.updatedAt, at(2023, 10, 1));

        f.db.deliveries().clearDeliveryFile(id, true, false);
        d = *f.db.deliveries().getDeliveryById(id);
        QVERIFY(!d.fingerprintFile && !d.fingerprintSha256);
        QVERIFY(d.pdfFile && d.pdfSha256);

        f.db.deliveries().clearDeliveryFile(id, false, true);
        d = *f.db.deliveries().getDeliveryById(id);
        QVERIFY(!d.pdfFile && !d.pdfSha256);
        QCOMPARE(f.read(kDir + u"/meta.json"_s), before);
    }

    // The whole record folder goes, including a file the store did not write, while its month
    // folder stays.
    void deleteRemovesMirrorRowAndFolder()
    {
        RecordFixture f;
        const qint64 id = f.db.deliveries().saveDelivery(delivery(u"x"_s, stamp(1402, 7, 5)));
        QVERIFY(f.writeFile(kDir + u"/fingerprint.png"_s));
        f.db.deliveries().deleteDelivery(id);
        QVERIFY(!f.db.deliveries().getDeliveryById(id));
        QVERIFY(!QFileInfo::exists(f.path(kDir)));
        QVERIFY(QFileInfo(f.path(u"delivery/1402/1402-07"_s)).isDir());
    }

    void aRefusedDeleteKeepsTheDeliveryWhole_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("read-only index") << false;
        // The row is refused and no meta.json can be written again.
        QTest::newRow("full disk") << true;
    }

    // A deletion whose row cannot go leaves the delivery as it was, meta.json
    // included: a rebuild from the files still finds it.
    void aRefusedDeleteKeepsTheDeliveryWhole()
    {
        // In the full-disk case, a trigger makes SQLite abort the delete, and opening a file fails
        // with the no-space error, so meta.json cannot be rewritten either. In the other case the
        // index is reopened while a ReadOnlyIndex is held. Either way deleteDelivery throws
        // ArchiveError, and the folder, its two files and the row must be exactly as before.
        QFETCH(bool, diskFull);
        RecordFixture f;
        const qint64 id = f.db.deliveries().saveDelivery(delivery(u"x"_s, stamp(1402, 7, 5)));
        QVERIFY(f.writeFile(kDir + u"/fingerprint.png"_s));
        const QByteArray meta = f.read(kDir + u"/meta.json"_s);
        QVERIFY(meta.contains(kUid.toUtf8()));

        auto disk = std::make_shared<FailingFileOperations>();
        std::optional<ReadOnlyIndex> readOnly;
        if (diskFull) {
            f.sql(u"CREATE TRIGGER refuse_delete BEFORE DELETE ON deliveries BEGIN SELECT RAISE(ABORT, 'full'); END"_s);
            disk->reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
            disk->failAt(FailingFileOperations::Step::Open, 1, true);
        } else {
            f.db.close();
            readOnly.emplace();
            f.db.initialize(f.root);
        }
        // The warning is declared expected so it is not reported, and the test fails if it is
        // never logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"archive index: "_s));
        {
            const ScopedFileOperations scope(disk);
            QVERIFY_THROWS_EXCEPTION(ArchiveError, f.db.deliveries().deleteDelivery(id));
        }
        QCOMPARE(f.read(kDir + u"/meta.json"_s), meta);
        QCOMPARE(QDir(f.path(kDir)).entryList(QDir::Files), (QStringList{u"fingerprint.png"_s, u"meta.json"_s}));
        QVERIFY(f.db.deliveries().getDeliveryById(id));
    }

    void deleteOfRowPointingOutsideRemovesRowOnly_data()
    {
        QTest::addColumn<QString>("relDir");
        QTest::newRow("climbs out") << u"../outside"_s;
        QTest::newRow("climbs out from a month folder") << u"delivery/1402/1402-07/../../../../outside"_s;
        QTest::newRow("the root itself") << u"."_s;
    }

    // A relDir that climbs out of the archive root, or names the root itself, still saves a row
    // but writes no mirror outside. Deleting it removes only the row: the outside files, other
    // folders' files and the index file all survive.
    void deleteOfRowPointingOutsideRemovesRowOnly()
    {
        QFETCH(QString, relDir);
        RecordFixture f;
        // The outside folder sits next to the archive root in the fixture's temporary directory,
        // which is why f.read can reach it as ../outside.
        const QString outside = f.tmp.filePath(u"outside"_s);
        QVERIFY(QDir().mkpath(outside));
        for (const QString &name : {u"meta.json"_s, u"keep.png"_s}) {
            QFile file(outside + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
        QVERIFY(f.writeFile(u"pdf/1402/1402-07/a.pdf"_s));
        SaveDeliveryArgs args = delivery(u"x"_s, stamp(1402, 7, 5));
        args.relDir = relDir;
        const qint64 id = f.db.deliveries().saveDelivery(args);
        QCOMPARE(f.read(u"../outside/meta.json"_s), QByteArray("keep")); // no mirror written there either

        f.db.deliveries().deleteDelivery(id);

        QVERIFY(!f.db.deliveries().getDeliveryById(id));
        QVERIFY(QFileInfo::exists(outside + u"/meta.json"_s));
        QVERIFY(QFileInfo::exists(outside + u"/keep.png"_s));
        QVERIFY(QFileInfo::exists(f.path(u"pdf/1402/1402-07/a.pdf"_s)));
        QVERIFY(QFileInfo::exists(ArchivePaths::dbPath(f.root)));
    }

    void deleteOfRowNamingASharedFolderKeepsOtherRecords_data()
    {
        QTest::addColumn<QString>("relDir");
        QTest::newRow("kind folder") << u"delivery"_s;
        QTest::newRow("year folder") << u"delivery/1402"_s;
        QTest::newRow("month folder") << u"delivery/1402/1402-07"_s;
        QTest::newRow("another kind's record") << u"video/1402/1402-07/123"_s;
    }

    // When a row names a kind, year or month folder, or another kind's record folder, deleting it
    // removes the row but no other record's files.
    void deleteOfRowNamingASharedFolderKeepsOtherRecords()
    {
        QFETCH(QString, relDir);
        RecordFixture f;
        const qint64 other = f.db.deliveries().saveDelivery(delivery(u"other"_s, stamp(1402, 7, 5), u"otheruid01"_s));
        const QString otherDir = f.db.deliveries().getDeliveryById(other)->relDir;
        QVERIFY(f.writeFile(otherDir + u"/fingerprint.png"_s));
        QVERIFY(f.writeFile(u"video/1402/1402-07/123/a.mp4"_s));
        SaveDeliveryArgs args = delivery(u"x"_s, stamp(1402, 7, 5));
        args.relDir = relDir;
        const qint64 id = f.db.deliveries().saveDelivery(args);

        f.db.deliveries().deleteDelivery(id);

        QVERIFY(!f.db.deliveries().getDeliveryById(id));
        QVERIFY(QFileInfo::exists(f.path(otherDir + u"/fingerprint.png"_s)));
        QVERIFY(QFileInfo::exists(f.path(u"video/1402/1402-07/123/a.mp4"_s)));
    }

    // A row pointing at a folder that already holds another meta.json neither overwrites that file
    // on save nor removes it or its attachment on delete.
    void rowNamingALetterFolderNeverTouchesItsMeta()
    {
        RecordFixture f;
        const QString letterDir = u"letters/1402/1402-07/abcdef1234567890123"_s;
        QVERIFY(f.writeFile(letterDir + u"/meta.json"_s, "letter"));
        QVERIFY(f.writeFile(letterDir + u"/att_abcdef123.pdf"_s, "attachment"));
        SaveDeliveryArgs args = delivery(u"x"_s, stamp(1402, 7, 5));
        args.relDir = letterDir;
        const qint64 id = f.db.deliveries().saveDelivery(args);
        QCOMPARE(f.read(letterDir + u"/meta.json"_s), QByteArray("letter"));

        f.db.deliveries().deleteDelivery(id);

        QVERIFY(!f.db.deliveries().getDeliveryById(id));
        QCOMPARE(f.read(letterDir + u"/meta.json"_s), QByteArray("letter"));
        QCOMPARE(f.read(letterDir + u"/att_abcdef123.pdf"_s), QByteArray("attachment"));
    }
};

// Nothing here creates widgets, so the GUI-less test main is enough.
QTEST_GUILESS_MAIN(TestArchiveDeliveries)
#include "test_archive_deliveries.moc"
