/*
 * Drives ArchiveStartup::run, the once-per-process start-up checks on an archive folder, against a
 * scripted fake service and a fake window surface. Each test prepares meta rows through the
 * program's database thread, the known uid in the preferences and files on disk. It then waits for
 * the returned future and compares the service actions, questions, success texts, meta values and
 * change-callback count. The checks table covers migration, requested rebuilds, the date repair
 * and the foreign and lost questions; other tests cover month deletions, the device id, a held
 * integrity check, damage, missing folders, a closed window and the real dialogs.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/ui/archive_startup_dialogs.h"
#include "fake_archive_service.h"

using namespace velunor;
using namespace velunor::test;
using namespace Qt::StringLiterals;

namespace {

using Outcome = FakeArchiveService::Outcome;

// The window as the checks see it: scripted answers, recorded questions and snacks.
class FakeSurface : public StartupSurface {
public:
    // mounted says whether the window still exists; the two answers are what the questions return.
    bool mounted = true;
    bool foreignAnswer = false;
    bool lostAnswer = false;
    // When set, asking a question also unmounts, as a window closed while the question is shown.
    bool unmountWhenAsked = false;
    // Names of the questions asked, in order, and the texts passed to showSuccess.
    QStringList asked;
    QStringList snacks;

    bool isMounted() const override { return mounted; }
    QWidget *context() const override { return nullptr; }
    QFuture<bool> askForeignIndex() override { return ask(u"foreign"_s, foreignAnswer); }
    QFuture<bool> askLostIndex() override { return ask(u"lost"_s, lostAnswer); }
    void showSuccess(const QString &text) override { snacks.append(text); }

private:
    // Answers at once with a ready future, so the checks go on without any dialog.
    QFuture<bool> ask(const QString &which, bool answer)
    {
        asked.append(which);
        if (unmountWhenAsked)
            mounted = false;
        return QtFuture::makeReadyFuture(answer);
    }
};

// Work on the program's database thread, waited for.
template<typename Work>
auto onDb(Work work)
{
    // result() blocks the calling thread until the database thread has run the work.
    return ArchiveDb::run(std::move(work)).result();
}

void onDbVoid(std::function<void(ArchiveDatabase &)> work) { ArchiveDb::run(std::move(work)).waitForFinished(); }

QString metaOf(const QString &root, const QString &key)
{
    return onDb([root, key](ArchiveDatabase &db) {
        db.initialize(root);
        return db.getMeta(key).value_or(u"<none>"_s);
    });
}

void setMetaOf(const QString &root, const QString &key, const QString &value)
{
    onDbVoid([root, key, value](ArchiveDatabase &db) {
        db.initialize(root);
        if (value == u"<none>"_s) {
            QSqlQuery q(db.require());
            q.prepare(u"DELETE FROM meta WHERE key = ?"_s);
            q.addBindValue(key);
            q.exec();
        } else {
            db.setMeta(key, value);
        }
    });
}

// Creates the parent folders first; true only when the file opened and every byte was written.
bool writeAt(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every count differs, so each success text shows which keys it used: the migration text carries 3
// and 2, the date repair 4, the foreign rebuild 5, 6, 7 and 8, the lost rebuild 5, 6 and 7.
const QVariantMap kCounts{{u"pdfs"_s, 3},     {u"videos"_s, 2},          {u"fixed"_s, 4},  {u"added"_s, 5},
                          {u"restored"_s, 6}, {u"restoredLetters"_s, 7}, {u"removed"_s, 8}};

} // namespace

class TestArchiveStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    // Preferences backed by a settings file in the temporary folder; the known archive uid per
    // root is kept here.
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    // Installed as the service instance in init(); it records calls and answers from its data and
    // outcomes.
    std::shared_ptr<FakeArchiveService> m_service;
    QString m_root;

    // The change callback counts into *changed. Spying on a watcher's finished signal runs the
    // event loop for up to 20 s, so continuations posted to this thread can run; the future is
    // returned whether or not it finished.
    QFuture<void> runChecks(std::shared_ptr<FakeSurface> surface, int *changed)
    {
        QFuture<void> done = ArchiveStartup::run(
            surface, m_root, [changed] { ++*changed; }, *m_prefs);
        QFutureWatcher<void> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<void>::finished);
        watcher.setFuture(done);
        if (!done.isFinished())
            finished.wait(20000);
        return done;
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(m_tmp->filePath(u"settings.json"_s)));
        m_service = std::make_shared<FakeArchiveService>();
        // Each action answers kCounts, from which the success texts are built.
        m_service->data = {{u"migrate"_s, kCounts}, {u"repairDates"_s, kCounts}, {u"reconcile"_s, kCounts}};
        ArchiveService::setInstance(m_service);
        // The checks run once per process, so the flag is lowered before every test.
        ArchiveStartup::setHasRun(false);
        m_root = m_tmp->filePath(u"archive"_s);
        QVERIFY(QDir().mkpath(m_root));
    }

    void cleanup()
    {
        // The index is closed before the folder holding it is removed.
        onDbVoid([](ArchiveDatabase &db) { db.close(); });
        ArchiveService::setInstance(nullptr);
        m_prefs.reset();
        m_tmp.reset();
    }

    void checks_data()
    {
        QTest::addColumn<bool>("migration");
        QTest::addColumn<QString>("needsRebuild");
        QTest::addColumn<QString>("dateFix");
        QTest::addColumn<QString>("known"); // "none", "same", "other"
        // Puts one video file under the root; with an empty index, files on disk are what lead to
        // the lost question.
        QTest::addColumn<bool>("filesOnDisk");
        // The action whose outcome is scripted; empty leaves every outcome at the fake's default.
        QTest::addColumn<QString>("taskAction");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("foreignAnswer");
        QTest::addColumn<bool>("lostAnswer");
        // expectations
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("snacks");
        QTest::addColumn<QString>("needsRebuildAfter");
        QTest::addColumn<QString>("dateFixAfter");
        // deviceChanged compares device_id before and after; knownIsIndexUid says whether the
        // preferences end up holding the index's own uid.
        QTest::addColumn<bool>("deviceChanged");
        QTest::addColumn<bool>("knownIsIndexUid");
        QTest::addColumn<int>("changedCalls");

        const int ok = int(Outcome::Success);
        const int failed = int(Outcome::Failure);
        const int nothing = int(Outcome::Nothing);
        const int throws = int(Outcome::Throws);
        const QString none = u"<none>"_s;
        const QStringList no;
        const QString migrated = u"ساختار بایگانی بروزرسانی شد (۳ سند و ۲ ویدیو منتقل شد)"_s;
        const QString repaired = u"تاریخ ۴ سند اصلاح شد"_s;
        const QString foreign
            = u"۵ سند PDF، ۶ سند ویدیویی و ۷ نامه افزوده و ۸ مورد پاک‌سازی شد"_s;
        const QString lost = u"۵ سند PDF، ۶ سند ویدیویی و ۷ نامه بازیابی شد"_s;

        // clang-format off
        QTest::newRow("first sight of a folder: uid noted, nothing shown")
            << false << none << u"true"_s << u"none"_s << false << u""_s << ok << false << false
            << no << no << no << none << u"true"_s << false << true << 0;
        // Known uid other and files on disk, yet no question follows: a run that migrates does
        // only that, leaving needs_rebuild set and the preferences untouched.
        QTest::newRow("migration: only it runs, snack with counts")
            << true << u"true"_s << none << u"other"_s << true << u"migrate"_s << ok << true << true
            << QStringList{u"migrate"_s} << no << QStringList{migrated} << u"true"_s << none << false << false << 1;
        QTest::newRow("failed migration: no snack, still reloads, nothing else")
            << true << u"true"_s << none << u"same"_s << false << u"migrate"_s << failed << false << false
            << QStringList{u"migrate"_s} << no << no << u"true"_s << none << false << true << 1;
        // The date-repair mark is absent, so the repair would be due, yet a run that rebuilds
        // leaves it absent; the rebuild sets needs_rebuild to false.
        QTest::newRow("requested rebuild runs alone; the repair waits")
            << false << u"true"_s << none << u"same"_s << false << u"reconcile"_s << ok << false << false
            << QStringList{u"reconcile:full"_s} << no << no << u"false"_s << none << false << true << 1;
        // Even a failed rebuild sets needs_rebuild to false, unlike the throwing row below, which
        // leaves it true.
        QTest::newRow("requested rebuild failing is still marked done")
            << false << u"true"_s << u"true"_s << u"same"_s << false << u"reconcile"_s << failed << false << false
            << QStringList{u"reconcile:full"_s} << no << no << u"false"_s << u"true"_s << false << true << 1;
        // A thrown rebuild leaves needs_rebuild true and lets the date repair run in the same
        // start, with its success text.
        QTest::newRow("requested rebuild throwing: swallowed, the repair follows")
            << false << u"true"_s << none << u"same"_s << false << u"reconcile"_s << throws << false << false
            << QStringList{u"reconcile:full"_s, u"repairDates"_s} << no << QStringList{repaired} << u"true"_s << u"true"_s
            << false << true << 1;
        QTest::newRow("date repair with fixes")
            << false << u"false"_s << none << u"same"_s << false << u"repairDates"_s << ok << false << false
            << QStringList{u"repairDates"_s} << no << QStringList{repaired} << u"false"_s << u"true"_s << false << true << 1;
        // A failed or unanswered repair still sets the mark to true, and a mark of false is
        // treated like an absent one.
        QTest::newRow("failed date repair is marked done without a snack")
            << false << none << u"false"_s << u"same"_s << false << u"repairDates"_s << failed << false << false
            << QStringList{u"repairDates"_s} << no << no << none << u"true"_s << false << true << 1;
        QTest::newRow("date repair without an answer is marked done")
            << false << none << none << u"same"_s << false << u"repairDates"_s << nothing << false << false
            << QStringList{u"repairDates"_s} << no << no << none << u"true"_s << false << true << 1;
        // Answered later with files on disk, no lost question follows; the device id is renewed
        // and the preferences take the index's uid either way.
        QTest::newRow("foreign index answered later: no rebuild, no lost check")
            << false << none << u"true"_s << u"other"_s << true << u""_s << ok << false << true
            << no << QStringList{u"foreign"_s} << no << none << u"true"_s << true << true << 0;
        QTest::newRow("foreign index rebuilt")
            << false << none << u"true"_s << u"other"_s << false << u"reconcile"_s << ok << true << false
            << QStringList{u"reconcile:full"_s} << QStringList{u"foreign"_s} << QStringList{foreign} << none << u"true"_s
            << true << true << 1;
        QTest::newRow("foreign rebuild failing: reload without snack")
            << false << none << u"true"_s << u"other"_s << false << u"reconcile"_s << failed << true << false
            << QStringList{u"reconcile:full"_s} << QStringList{u"foreign"_s} << no << none << u"true"_s << true << true << 1;
        // When the foreign rebuild throws, the checks go on to the lost question, which is
        // answered no, so nothing reloads.
        QTest::newRow("foreign rebuild throwing falls through to the lost check")
            << false << none << u"true"_s << u"other"_s << true << u"reconcile"_s << throws << true << false
            << QStringList{u"reconcile:full"_s} << QStringList{u"foreign"_s, u"lost"_s} << no << none << u"true"_s
            << true << true << 0;
        QTest::newRow("lost index answered later")
            << false << none << u"true"_s << u"same"_s << true << u""_s << ok << false << false
            << no << QStringList{u"lost"_s} << no << none << u"true"_s << false << true << 0;
        QTest::newRow("lost index rebuilt")
            << false << none << u"true"_s << u"same"_s << true << u"reconcile"_s << ok << false << true
            << QStringList{u"reconcile:full"_s} << QStringList{u"lost"_s} << QStringList{lost} << none << u"true"_s
            << false << true << 1;
        // Known none with files on disk: the uid is noted and, the index being empty, the lost
        // question still comes.
        QTest::newRow("lost index on a folder seen the first time")
            << false << none << u"true"_s << u"none"_s << true << u"reconcile"_s << failed << false << true
            << QStringList{u"reconcile:full"_s} << QStringList{u"lost"_s} << no << none << u"true"_s << false << true << 1;
        // Both answers would be yes, but with no files nothing leads to either question.
        QTest::newRow("empty index, no files: nothing asked")
            << false << none << u"true"_s << u"same"_s << false << u""_s << ok << true << true
            << no << no << no << none << u"true"_s << false << true << 0;
        // clang-format on
    }

    void checks()
    {
        QFETCH(bool, migration);
        QFETCH(QString, needsRebuild);
        QFETCH(QString, dateFix);
        QFETCH(QString, known);
        QFETCH(bool, filesOnDisk);
        QFETCH(QString, taskAction);
        QFETCH(int, outcome);
        QFETCH(bool, foreignAnswer);
        QFETCH(bool, lostAnswer);

        setMetaOf(m_root, u"needs_rebuild"_s, needsRebuild);
        setMetaOf(m_root, u"v21_bug_fix"_s, dateFix);
        // Reading opens the index on the root; its uid and device id are taken from that index
        // before the run.
        const QString indexUid = metaOf(m_root, u"archive_uid"_s);
        const QString deviceBefore = metaOf(m_root, u"device_id"_s);
        // same stores the index's own uid, other stores a different one so the index counts as
        // foreign, and none stores nothing.
        if (known == u"same"_s)
            m_prefs->setKnownArchiveUid(m_root, indexUid);
        else if (known == u"other"_s)
            m_prefs->setKnownArchiveUid(m_root, u"zzzzzz0abcdefgh00"_s);
        if (filesOnDisk)
            QVERIFY(writeAt(m_root + u"/video/1402/1402-07/12/12_a.mp4"_s));
        m_service->migrationNeeded = migration;
        if (!taskAction.isEmpty())
            m_service->outcomes[taskAction] = Outcome(outcome);
        auto surface = std::make_shared<FakeSurface>();
        surface->foreignAnswer = foreignAnswer;
        surface->lostAnswer = lostAnswer;

        int changed = 0;
        QFuture<void> done = runChecks(surface, &changed);
        // runChecks waited at most 20 s; a future still running here means the run hung.
        QVERIFY(done.isFinished());
        // waitForFinished rethrows an exception stored in the future, so a run that threw would
        // fail the test here.
        done.waitForFinished();

        QTEST(m_service->actions(), "actions");
        QTEST(surface->asked, "asked");
        QTEST(surface->snacks, "snacks");
        QTEST(metaOf(m_root, u"needs_rebuild"_s), "needsRebuildAfter");
        QTEST(metaOf(m_root, u"v21_bug_fix"_s), "dateFixAfter");
        // A changed device id is expected only in the rows where the index is foreign.
        QTEST(metaOf(m_root, u"device_id"_s) != deviceBefore, "deviceChanged");
        QTEST(m_prefs->getKnownArchiveUid(m_root) == indexUid, "knownIsIndexUid");
        QTEST(changed, "changedCalls");
        QVERIFY(ArchiveStartup::hasRun());
        // Every call the fake recorded must carry the root the checks were given.
        for (const FakeArchiveService::Call &call : m_service->calls)
            QCOMPARE(call.root, m_root);
    }

    // A month deletion cut short (its mark still under .archive) is run again
    // with the kinds it began with, before the other checks.
    void aPendingMonthDeletionIsFinishedFirst()
    {
        // The known uid matches and the date repair is marked done, so only the deletion and the
        // migration are due.
        m_prefs->setKnownArchiveUid(m_root, metaOf(m_root, u"archive_uid"_s));
        setMetaOf(m_root, u"v21_bug_fix"_s, u"true"_s);
        // The mark file names the month and kinds; its values reach the service as monthKey and
        // kinds.
        QVERIFY(writeAt(m_root + u"/.archive/month-deletion-140305.json"_s,
                        R"({"jym":140305,"kinds":["letter","pdf"],"letterDirs":[]})"));
        m_service->migrationNeeded = true;
        auto surface = std::make_shared<FakeSurface>();
        int changed = 0;
        QFuture<void> done = runChecks(surface, &changed);
        QVERIFY(done.isFinished());
        QCOMPARE(m_service->actions(), (QStringList{u"deleteMonth"_s, u"migrate"_s}));
        QCOMPARE(m_service->calls.first().monthKey, 140305);
        QCOMPARE(m_service->calls.first().kinds, (QStringList{u"letter"_s, u"pdf"_s}));
        // One change call after the deletion and one after the migration.
        QCOMPARE(changed, 2);
    }

    void newDeviceIdIsWrittenBeforeTheQuestion()
    {
        m_prefs->setKnownArchiveUid(m_root, u"zzzzzz0abcdefgh00"_s);
        const QString deviceBefore = metaOf(m_root, u"device_id"_s);
        auto surface = std::make_shared<FakeSurface>();
        QString deviceWhenAsked;
        // Read from the interface thread when the question comes.
        class Probe : public FakeSurface {
        public:
            std::function<void()> onAsk;
            // Reads the device id before answering, so the value seen is the one the checks wrote
            // before asking.
            QFuture<bool> askForeignIndex() override
            {
                onAsk();
                return FakeSurface::askForeignIndex();
            }
        };
        auto probe = std::make_shared<Probe>();
        const QString root = m_root;
        // Captures by reference; metaOf blocks until the database thread has read the value.
        probe->onAsk = [&] { deviceWhenAsked = metaOf(root, u"device_id"_s); };
        int changed = 0;
        runChecks(probe, &changed);
        QCOMPARE(probe->asked, QStringList{u"foreign"_s});
        // The new device id is six characters long and differs from the one the index started
        // with.
        QCOMPARE(deviceWhenAsked.size(), 6);
        QVERIFY(deviceWhenAsked != deviceBefore);

        // Answered "later": the next start in a new process asks nothing.
        ArchiveStartup::setHasRun(false);
        auto next = std::make_shared<FakeSurface>();
        runChecks(next, &changed);
        // The later answer stored the index's uid in the preferences, so the second run treats the
        // index as known.
        QVERIFY(next->asked.isEmpty());
        QCOMPARE(changed, 0);
    }

    void runsOncePerProcess()
    {
        setMetaOf(m_root, u"v21_bug_fix"_s, u"false"_s);
        int changed = 0;
        runChecks(std::make_shared<FakeSurface>(), &changed);
        QCOMPARE(m_service->actions(), QStringList{u"repairDates"_s});

        // The date-repair mark is lowered again, but with the process flag still up the second
        // call does nothing.
        setMetaOf(m_root, u"v21_bug_fix"_s, u"false"_s);
        runChecks(std::make_shared<FakeSurface>(), &changed);
        QCOMPARE(m_service->actions(), QStringList{u"repairDates"_s});
        QCOMPARE(changed, 1);

        // Only lowering the flag lets the repair run a second time.
        ArchiveStartup::setHasRun(false);
        runChecks(std::make_shared<FakeSurface>(), &changed);
        QCOMPARE(m_service->actions(), QStringList({u"repairDates"_s, u"repairDates"_s}));
    }

    // The start-up reads the whole index for damage beside the database thread:
    // a list is served while the check runs, and a save made meanwhile waits for
    // the check's read lock and lands.
    void theIndexCheckLeavesTheDatabaseThreadFree()
    {
        setMetaOf(m_root, u"v21_bug_fix"_s, u"true"_s);
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::atomic<bool> holding{false};
        // The hook runs inside the start-up's integrity check, off the database thread, and blocks
        // there until letGo sets release.
        ArchiveDatabase::setQuickCheckHookForTesting([&] {
            holding = true;
            std::unique_lock lock(mutex);
            released.wait(lock, [&release] { return release; });
        });
        auto letGo = [&] {
            {
                const std::lock_guard lock(mutex);
                release = true;
            }
            released.notify_all();
        };
        // Releases the hook and removes it even when a check returns early, so the blocked thread
        // is never left waiting.
        const auto unhook = qScopeGuard([&] {
            letGo();
            ArchiveDatabase::setQuickCheckHookForTesting({});
        });
        int changed = 0;
        QFuture<void> done = ArchiveStartup::run(
            std::make_shared<FakeSurface>(), m_root, [&changed] { ++changed; }, *m_prefs);
        QTRY_VERIFY(holding.load());
        const QString root = m_root;
        // A read served while the check is held shows the database thread is not occupied by the
        // check.
        QFuture<QString> read = ArchiveDb::run([root](ArchiveDatabase &db) {
            db.initialize(root);
            return db.getMeta(u"v21_bug_fix"_s).value_or(QString());
        });
        QTRY_VERIFY(read.isFinished());
        QCOMPARE(read.result(), u"true"_s);
        QFuture<void> save = ArchiveDb::run([root](ArchiveDatabase &db) {
            db.initialize(root);
            db.setMeta(u"probe"_s, u"saved"_s);
        });
        // Long enough for the save to have landed had it not been waiting on the check's read
        // lock.
        QTest::qWait(300);
        QVERIFY(!save.isFinished());
        QVERIFY(!done.isFinished());
        letGo();
        // Once released, the save lands and then the run finishes.
        save.waitForFinished();
        QCOMPARE(metaOf(m_root, u"probe"_s), u"saved"_s);
        QTRY_VERIFY(done.isFinished());
    }

    // Damage deep in the index, which opening it does not meet, is found by the
    // start-up's check: the index goes aside and an empty one takes its place.
    void anIndexDamagedDeepInsideIsSetAside()
    {
        onDbVoid([root = m_root](ArchiveDatabase &db) {
            // 3000 rows with long names make the file large enough that damage in its middle lies
            // away from the pages opening reads.
            QSqlQuery q(db.initialize(root));
            QVERIFY(q.exec(u"INSERT INTO pdfs (uid, file_name, rel_path, added_at, updated_at)"
                           " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                           " SELECT printf('u%011d', i), printf('%d_a_rather_long_name_to_fill_pages.pdf', i),"
                           " printf('pdf/1402/1402-07/%d.pdf', i), 'x', 'x' FROM n"_s));
            // Closed so the raw write below meets no open connection.
            db.close();
        });
        {
            QFile file(m_root + u"/.archive/index.db"_s);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // More than 40 pages of 4096 bytes, so the middle is well inside the file.
            QVERIFY(file.size() > 40 * 4096);
            // Seeks to the middle rounded down to a page boundary and overwrites three whole
            // pages.
            file.seek(file.size() / 2 / 4096 * 4096);
            file.write(QByteArray(3 * 4096, char(0x5a)));
        }
        // Both warnings are expected; QTest also fails the test if an ignored message never
        // arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"archive index: quick_check found"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"archive index: damaged index kept as"_s));
        int changed = 0;
        QVERIFY(runChecks(std::make_shared<FakeSurface>(), &changed).isFinished());
        // Exactly one damaged copy is kept beside the new index.
        QCOMPARE(QDir(m_root + u"/.archive"_s).entryList({u"index.db.damaged-*"_s}, QDir::Files).size(), 1);
        QVERIFY(onDb([root = m_root](ArchiveDatabase &db) {
            db.initialize(root);
            return db.months().isIndexEmpty();
        }));
    }

    void missingFolderOrEmptyPathLeavesTheFlagDown()
    {
        int changed = 0;
        const QString present = m_root;
        // A root under a folder that was never made, as on a drive that is gone.
        m_root = m_tmp->filePath(u"removed-drive/archive"_s);
        runChecks(std::make_shared<FakeSurface>(), &changed);
        QVERIFY(!ArchiveStartup::hasRun());
        // The checks create nothing at a missing root.
        QVERIFY(!QFileInfo::exists(m_root));
        QVERIFY(m_service->needsMigrationAsked.isEmpty());

        // An empty root is skipped the same way.
        m_root.clear();
        runChecks(std::make_shared<FakeSurface>(), &changed);
        QVERIFY(!ArchiveStartup::hasRun());

        m_root = present;
        runChecks(std::make_shared<FakeSurface>(), &changed);
        QVERIFY(ArchiveStartup::hasRun());
        // Only the present root reached the service, and only once.
        QCOMPARE(m_service->needsMigrationAsked, QStringList{present});
    }

    void closedWindowSkipsTasksAndQuestions()
    {
        setMetaOf(m_root, u"needs_rebuild"_s, u"true"_s);
        setMetaOf(m_root, u"v21_bug_fix"_s, u"false"_s);
        m_prefs->setKnownArchiveUid(m_root, u"zzzzzz0abcdefgh00"_s);
        m_service->migrationNeeded = true;
        auto surface = std::make_shared<FakeSurface>();
        // Unmounted from the start: none of the due work is done, and needs_rebuild stays set for
        // a later start.
        surface->mounted = false;
        int changed = 0;
        runChecks(surface, &changed);
        QVERIFY(m_service->calls.isEmpty());
        QVERIFY(surface->asked.isEmpty());
        QCOMPARE(changed, 0);
        QCOMPARE(metaOf(m_root, u"needs_rebuild"_s), u"true"_s);
    }

    void windowClosedDuringTheQuestionEndsQuietly()
    {
        m_prefs->setKnownArchiveUid(m_root, u"zzzzzz0abcdefgh00"_s);
        auto surface = std::make_shared<FakeSurface>();
        surface->foreignAnswer = true;
        // The yes answer arrives with the window already gone, so the rebuild is not started.
        surface->unmountWhenAsked = true;
        int changed = 0;
        runChecks(surface, &changed);
        QCOMPARE(surface->asked, QStringList{u"foreign"_s});
        QVERIFY(m_service->calls.isEmpty());
        QCOMPARE(changed, 0);
    }

    // The first failure ends the run as any migration does; from the second
    // one on, the other checks follow it.
    void aMigrationThatKeepsFailingLetsTheOtherChecksRun()
    {
        setMetaOf(m_root, u"v21_bug_fix"_s, u"false"_s);
        m_service->migrationNeeded = true;
        // First run: the failure marks migration_failed and ends the run, leaving the date repair
        // undone.
        m_service->outcomes[u"migrate"_s] = Outcome::Failure;
        int changed = 0;
        runChecks(std::make_shared<FakeSurface>(), &changed);
        QCOMPARE(m_service->actions(), QStringList{u"migrate"_s});
        QCOMPARE(metaOf(m_root, u"migration_failed"_s), u"true"_s);

        ArchiveStartup::setHasRun(false);
        runChecks(std::make_shared<FakeSurface>(), &changed);
        // Second run: migrate fails again, and this time the date repair follows and sets its
        // mark.
        QCOMPARE(m_service->actions(), (QStringList{u"migrate"_s, u"migrate"_s, u"repairDates"_s}));
        QCOMPARE(metaOf(m_root, u"v21_bug_fix"_s), u"true"_s);
    }

    void migrationFailureReachesTheCaller()
    {
        m_service->migrationNeeded = true;
        // A thrown migration is not swallowed, unlike a thrown rebuild: the future carries the
        // ArchiveError.
        m_service->outcomes[u"migrate"_s] = Outcome::Throws;
        int changed = 0;
        QFuture<void> done = runChecks(std::make_shared<FakeSurface>(), &changed);
        bool raised = false;
        try {
            done.waitForFinished();
        } catch (const ArchiveError &) {
            raised = true;
        }
        QVERIFY(raised);
        QCOMPARE(changed, 0);
    }

    void questionDialogs_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("width");
        // Each question has its own title and body width in pixels.
        QTest::newRow("foreign") << true << u"فهرست بایگانی تغییر کرده است"_s << 440;
        QTest::newRow("lost") << false << u"فهرست بایگانی خالی است"_s << 420;
    }

    void questionDialogs()
    {
        QFETCH(bool, foreign);
        QFETCH(QString, title);
        QFETCH(int, width);
        QWidget window;
        window.show();
        // The real surface puts the question dialog into this window.
        WidgetStartupSurface surface(&window, {});

        // The question returns a future without blocking; the dialog is then found as a child of
        // the window.
        QFuture<bool> answer = foreign ? surface.askForeignIndex() : surface.askLostIndex();
        auto *dialog = window.findChild<ArchiveIndexDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(dialog->findChild<QLabel *>(u"archiveIndexTitle"_s)->text(), title);
        QCOMPARE(dialog->bodyWidth(), width);
        QCOMPARE(dialog->findChild<QLabel *>(u"archiveIndexBody"_s)->width(), width);
        QVERIFY(dialog->bodyText().contains(foreign ? u"نسخه‌ای"_s : u"فایل‌های"_s));
        QCOMPARE(dialog->findChild<QPushButton *>(u"archiveIndexLater"_s)->text(), u"بعداً"_s);

        // Escape must neither hide the dialog nor answer.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QVERIFY(!answer.isFinished());
        // In the window over its dimmed barrier; a click on the barrier answers nothing either.
        QVERIFY(dialog->hasBarrier());
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(dialog->isVisible());
        QVERIFY(!answer.isFinished());

        QPointer<ArchiveIndexDialog> guard(dialog);
        // The foreign row picks rebuild, answering true, and the lost row picks later, answering
        // false, so the answer equals the row's foreign flag.
        dialog->findChild<QPushButton *>(foreign ? u"archiveIndexRebuild"_s : u"archiveIndexLater"_s)->click();
        QTRY_VERIFY(answer.isFinished());
        QCOMPARE(answer.result(), foreign);
        // The dialog deletes itself after answering.
        QTRY_VERIFY(guard.isNull());
    }

    void closingTheWindowAnswersLater()
    {
        auto window = std::make_unique<QWidget>();
        window->show();
        WidgetStartupSurface surface(window.get(), {});
        QFuture<bool> answer = surface.askLostIndex();
        QVERIFY(surface.isMounted());
        // Destroying the window unmounts the surface and answers the open question with false, as
        // later would.
        window.reset();
        QVERIFY(!surface.isMounted());
        QVERIFY(answer.isFinished());
        QCOMPARE(answer.result(), false);
    }
};

QTEST_MAIN(TestArchiveStartup)
#include "test_archive_startup.moc"
