/*
 * Checks three pieces of the archive-task layer: how TaskResult reads counters and flags out of
 * its data map, how rootNeedsMigration decides whether an archive folder still holds the older
 * layout, and how UnavailableArchiveService answers every task. Each slot builds its own fixtures,
 * so the slots can run in any order.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core_archive/archive_database.h"
#include "core_archive/archive_tasks.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestArchiveTasks : public QObject {
    Q_OBJECT

private slots:
    void missingCountersReadAsZero()
    {
        TaskResult result;
        // The map mixes an int, a numeric string, a bool and a non-numeric string, so one result
        // covers every conversion that count() and flag() meet.
        result.data = {{u"moved"_s, 12}, {u"skipped"_s, u"3"_s}, {u"conflictDb"_s, true}, {u"odd"_s, u"x"_s}};
        QCOMPARE(result.count(u"moved"_s), 12);
        QCOMPARE(result.count(u"skipped"_s), 3);
        // A key that is absent and a value that cannot be read as a number both give zero rather
        // than failing.
        QCOMPARE(result.count(u"failed"_s), 0);
        QCOMPARE(result.count(u"odd"_s), 0);
        QVERIFY(result.flag(u"conflictDb"_s));
        QVERIFY(!result.flag(u"missing"_s));
    }

    void olderLayoutIsRecognised_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("migrated");
        QTest::addColumn<bool>("needed");
        // The upper-case extension is deliberate: a flat file still counts when its extension is
        // not lower case.
        QTest::newRow("flat PDF") << QStringList{u"14020705.PDF"_s} << QString() << true;
        QTest::newRow("flat video") << QStringList{u"12_a.mp4"_s} << QString() << true;
        QTest::newRow("old video index") << QStringList{u"video_archive.db"_s} << QString() << true;
        QTest::newRow("already migrated") << QStringList{u"a.pdf"_s} << u"true"_s << false;
        // Files that sit only inside year and month folders are taken as the newer layout, so no
        // migration is asked for.
        QTest::newRow("month folders only") << QStringList{u"pdf/1402/1402-07/a.pdf"_s} << QString() << false;
        QTest::newRow("other files") << QStringList{u"notes.txt"_s} << QString() << false;
    }

    void olderLayoutIsRecognised()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, migrated);
        QFETCH(bool, needed);
        QTemporaryDir tmp;
        const QString root = tmp.filePath(u"archive"_s);
        for (const QString &file : files) {
            const QString path = root + QLatin1Char('/') + file;
            // The parent folder is created first, because the nested rows need their month folders
            // before the file can be opened.
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ArchiveDatabase db;
        // The database is initialised only for the already-migrated row. The other rows pass an
        // uninitialised database, so the answer for them rests on the files alone.
        if (!migrated.isEmpty()) {
            db.initialize(root);
            db.setMeta(u"migrated_v2"_s, migrated);
        }
        QCOMPARE(rootNeedsMigration(db, root), needed);
        // An empty root never needs migration, whatever the database holds.
        QVERIFY(!rootNeedsMigration(db, QString()));
        db.close();
    }

    void tasksOfThisBuildSayTheyAreUnavailable()
    {
        UnavailableArchiveService service;
        // All four tasks get null and placeholder arguments, since this service answers without
        // touching them.
        const QList<QFuture<ArchiveService::Result>> answers{
            service.migrate(nullptr, u"/a"_s), service.repairDates(nullptr, u"/a"_s),
            service.reconcile(nullptr, u"/a"_s, true), service.moveArchive(nullptr, u"/a"_s, u"/b"_s)};
        for (const QFuture<ArchiveService::Result> &answer : answers) {
            // The futures must be finished already, so a caller can read the result without
            // waiting.
            QVERIFY(answer.isFinished());
            const ArchiveService::Result result = answer.result();
            QVERIFY(result);
            // A failure that is not marked as cancelled is what separates "unavailable" from a
            // stopped task.
            QVERIFY(!result->success);
            QVERIFY(!result->cancelled);
            QCOMPARE(result->error, UnavailableArchiveService::unavailableMessage());
        }
        QVERIFY(UnavailableArchiveService::unavailableMessage().contains(u"نرم‌افزار"_s));
    }
};

QTEST_GUILESS_MAIN(TestArchiveTasks)
#include "test_archive_tasks.moc"
