/*
 * Exercises the worker archive service and its progress dialog in a Qt GUI test. Each test starts
 * with the shared index open on a second folder, so finding it open on the archive root afterwards
 * shows that the task itself reopened it there. The service tests start a task through
 * runWithDialog, drive or tear down the dialog, then wait on the answer future and query the
 * database thread through ArchiveDb::run. The dialog tests build ArchiveProgressDialog directly,
 * and data-driven rows check its static percent, remaining-time and count texts.
 */
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core_archive/archive_db_thread.h"
#include "core_archive/ui/archive_progress_dialog.h"
#include "core_archive/ui/worker_archive_service.h"
#include "future_wait.h"
#include "kill_loop.h"

using namespace velunor;
using namespace Qt::StringLiterals;
using velunor::test::waitFor;

namespace {

// Where the interface's index is open now ("" when closed).
QString indexRoot()
{
    return waitFor(ArchiveDb::run([](ArchiveDatabase &db) { return db.isOpen() ? db.root() : QString(); }));
}

// Puts the root into the archivePath parameter, which is how the task gets its folder; the echo
// test reads the same value back from the answer's data.
TaskRequest request(const QString &action, const QString &root, bool cancellable)
{
    OrderedJson params = OrderedJson::object();
    params["archivePath"] = root.toStdString();
    return TaskRequest{action, params, u"کار آزمایشی"_s, cancellable};
}

// Returns empty both for a missing label and for a hidden one, so comparing with an empty string
// below means the label shows nothing.
QString labelText(QWidget *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

class TestArchiveService : public QObject {
    Q_OBJECT

private slots:
    // Runs once: the temporary folder holds the archive root and a second folder where the index
    // is parked between tests.
    void initTestCase()
    {
        test::useTestWorker();
        QVERIFY(m_dir.isValid());
        m_root = m_dir.filePath(u"archive"_s);
        m_other = m_dir.filePath(u"other"_s);
        QVERIFY(QDir().mkpath(m_root));
        QVERIFY(QDir().mkpath(m_other));
    }

    void init()
    {
        // Parking the index on the other folder makes the root check at the end of each test
        // meaningful; a fresh, shown window gives every dialog a parent.
        waitFor(ArchiveDb::run([this](ArchiveDatabase &db) { db.initialize(m_other); }));
        m_window.reset(new QWidget);
        m_window->resize(800, 600);
        m_window->show();
    }

    // While the task runs the interface's index is closed and other index work
    // waits for the end; cancel turns the button into "در حال لغو..." and the
    // index is open again on the task's root afterwards.
    void indexIsClosedDuringTheTaskAndReopenedAfter()
    {
        // test.stall is requested cancellable, so its dialog gets the cancel button used below.
        auto answer = WorkerArchiveService::runWithDialog(m_window.get(), request(u"test.stall"_s, m_root, true));
        QVERIFY(QTest::qWaitFor([] { return ArchiveDb::isHeldForTask() && WorkerArchiveService::currentDialog(); }));
        ArchiveProgressDialog *dialog = WorkerArchiveService::currentDialog();
        // Waiting, for up to 30 s, for the phase the task reports makes sure the worker is running
        // before the index is probed.
        QVERIFY(QTest::qWaitFor([dialog] { return dialog->progress().phase == u"در انتظار"_s; }, 30000));

        // Queued on the database thread while the task holds the index; not finishing within 100
        // ms shows that such work waits instead of touching the index.
        QFuture<bool> pageLoad = ArchiveDb::run([](ArchiveDatabase &db) { return db.isOpen(); });
        QTest::qWait(100);
        QVERIFY(!pageLoad.isFinished());

        auto *cancel = dialog->findChild<QPushButton *>(u"taskCancel"_s);
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), u"لغو"_s);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The button state right after the click (the cancelled result closes the dialog soon after).
        QVERIFY(dialog->isCancelling());

        // Cancelling still answers a result, flagged cancelled rather than empty.
        const ArchiveService::Result result = waitFor(answer);
        QVERIFY(result);
        QVERIFY(result->cancelled);
        QVERIFY(!waitFor(pageLoad)); // it ran after the task, on a closed index
        QVERIFY(!ArchiveDb::isHeldForTask());
        QCOMPARE(indexRoot(), m_root);
    }

    void aFailedTaskStillReopensTheIndex()
    {
        // test.throw fails the task, and its message must come back as the first line of the
        // error.
        auto answer = WorkerArchiveService::runWithDialog(m_window.get(), request(u"test.throw"_s, m_root, false));
        const ArchiveService::Result result = waitFor(answer);
        QVERIFY(result);
        QVERIFY(!result->success);
        // value_or keeps an absent error text a plain false check instead of dereferencing an
        // empty optional.
        QVERIFY(result->error.value_or(QString()).startsWith(u"disk on fire\n"_s));
        QCOMPARE(indexRoot(), m_root);
    }

    // A move that fails (here: into a folder of the archive itself) leaves the archive
    // where it was: the index goes back to the old root and no index appears in the destination.
    void aFailedMoveReopensTheOldRoot()
    {
        // Placing the destination inside the archive root is what makes the move fail.
        const QString destination = m_root + u"/inner"_s;
        auto answer = WorkerArchiveService::runWithDialog(m_window.get(),
                                                          ArchiveRequests::moveArchive(m_root, destination));
        const ArchiveService::Result result = waitFor(answer);
        QVERIFY(result);
        QVERIFY(!result->success);
        QCOMPARE(indexRoot(), m_root);
        // The index lives under .archive, so that folder's absence shows nothing was written at
        // the destination.
        QVERIFY(!QFileInfo::exists(destination + u"/.archive"_s));
    }

    void aSucceededTaskAnswersItsData()
    {
        auto answer = WorkerArchiveService::runWithDialog(m_window.get(), request(u"test.echo"_s, m_root, false));
        const ArchiveService::Result result = waitFor(answer);
        QVERIFY(result && result->success);
        // The echo task hands its parameters back under params, so the root appears as
        // archivePath.
        QCOMPARE(result->data.value(u"params"_s).toMap().value(u"archivePath"_s).toString(), m_root);
        QCOMPARE(indexRoot(), m_root);
    }

    // The dialog going away before the task's end answers nothing, and the index
    // stays held until the worker is over.
    void aDialogGoneBeforeTheEndAnswersNothing()
    {
        auto answer = WorkerArchiveService::runWithDialog(m_window.get(), request(u"test.burst"_s, m_root, false));
        QVERIFY(QTest::qWaitFor([] { return WorkerArchiveService::currentDialog() != nullptr; }));
        // Destroying the parent window destroys the child dialog while the burst task is still
        // running.
        m_window.reset();
        const ArchiveService::Result result = waitFor(answer);
        // An empty result, not a failed one, is the answer when no dialog is left to receive it.
        QVERIFY(!result);
        QVERIFY(!ArchiveDb::isHeldForTask());
        QCOMPARE(indexRoot(), m_root);
    }

    void onlyACancellableTaskHasTheButton()
    {
        // The third constructor argument decides whether the cancel button exists at all.
        ArchiveProgressDialog plain(m_window.get(), u"ساخت فایل پشتیبان"_s, false);
        QVERIFY(!plain.findChild<QPushButton *>(u"taskCancel"_s));
        ArchiveProgressDialog sync(m_window.get(), u"همگام‌سازی با دیسک"_s, true);
        // Counts emissions so the second click, on the now disabled button, can be shown to ask
        // nothing more.
        QSignalSpy asked(&sync, &ArchiveProgressDialog::cancelRequested);
        sync.show();
        auto *cancel = sync.findChild<QPushButton *>(u"taskCancel"_s);
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(cancel->text(), u"در حال لغو..."_s);
        QVERIFY(!cancel->isEnabled());
        // A click on the disabled button emits nothing, so one request is made per dialog.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(asked.count(), 1);
    }

    void neitherEscapeNorAClickOutsideCloses()
    {
        ArchiveProgressDialog dialog(m_window.get(), u"بازسازی کامل فهرست"_s, true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Escape, a click near the corner and close() are tried in turn; none of them may hide the
        // dialog.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(2, 2));
        dialog.close();
        QVERIFY(dialog.isVisible());
        TaskResult done;
        done.success = true;
        // finishWith is what ends the dialog: it hides it and keeps the result for result().
        dialog.finishWith(done);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result()->success, true);
    }

    void dialogShowsTheReport()
    {
        ArchiveProgressDialog dialog(m_window.get(), u"همگام‌سازی با دیسک"_s, true);
        // A fixed clock of 10.5 s makes the remaining time predictable: at 2 of 4 done, half the
        // work is left, so about 10.5 s more, shown in whole seconds as 10.
        dialog.setElapsedSource([] { return qint64(10500); });
        dialog.show();
        QCOMPARE(labelText(&dialog, "taskPhase"), u"در حال آماده‌سازی"_s);
        // A maximum of zero puts QProgressBar into its busy, indeterminate mode.
        QCOMPARE(dialog.findChild<QProgressBar *>()->maximum(), 0); // no fraction: indeterminate
        QCOMPARE(labelText(&dialog, "taskPercent"), QString());
        QCOMPARE(labelText(&dialog, "taskCount"), QString());

        // Phase, detail, done and total come first; 2 of 4 yields both the 50% and the count text.
        dialog.showProgress({u"همگام‌سازی با دیسک"_s, u"pdf/1403/1403-05"_s, 2, 4, 0, 0});
        QCOMPARE(labelText(&dialog, "taskPhase"), u"همگام‌سازی با دیسک"_s);
        QCOMPARE(labelText(&dialog, "taskPercent"), u"۵۰٪"_s);
        QCOMPARE(labelText(&dialog, "taskCount"), u"۲ از ۴"_s);
        QVERIFY(dialog.findChild<QLabel *>(u"taskDetail"_s)->isVisible());
        QCOMPARE(labelText(&dialog, "taskRemaining"), u"حدود ۱۰ ثانیه باقی مانده"_s);
    }

    // The rows agree with a remaining time of elapsed × (1 − f) / f: 0.1 after 20 s gives 180 s,
    // shown as 3 minutes, and 0.5 after 61 s gives 61 s, which rounds up to 2 minutes. No estimate
    // appears under 2 s elapsed, at 0.02 or when done, and 0.125 shows 13% because a half rounds
    // up.
    void texts_data()
    {
        QTest::addColumn<double>("fraction"); // -1: none
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("no fraction") << -1.0 << qint64(50000) << QString() << QString();
        QTest::newRow("an eighth rounds half up") << 0.125 << qint64(1000) << u"۱۳٪"_s << QString();
        QTest::newRow("at 0.02 no time left") << 0.02 << qint64(60000) << u"۲٪"_s << QString();
        QTest::newRow("under two seconds") << 0.5 << qint64(1999) << u"۵۰٪"_s << QString();
        QTest::newRow("half after ten seconds") << 0.5 << qint64(10000) << u"۵۰٪"_s << u"حدود ۱۰ ثانیه باقی مانده"_s;
        QTest::newRow("a tenth after twenty seconds")
            << 0.1 << qint64(20000) << u"۱۰٪"_s << u"حدود ۳ دقیقه باقی مانده"_s;
        QTest::newRow("61 seconds are two minutes") << 0.5 << qint64(61000) << u"۵۰٪"_s << u"حدود ۲ دقیقه باقی مانده"_s;
        QTest::newRow("whole seconds only") << 0.5 << qint64(10999) << u"۵۰٪"_s << u"حدود ۱۰ ثانیه باقی مانده"_s;
        QTest::newRow("done") << 1.0 << qint64(30000) << u"۱۰۰٪"_s << QString();
    }

    void texts()
    {
        QFETCH(double, fraction);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, percent);
        QFETCH(QString, remaining);
        // Maps the -1 sentinel to nullopt so one table serves both an absent and a present
        // fraction.
        const std::optional<double> f = fraction < 0 ? std::nullopt : std::optional<double>(fraction);
        QCOMPARE(ArchiveProgressDialog::percentText(f), percent);
        QCOMPARE(ArchiveProgressDialog::remainingText(f, elapsedMs), remaining);
    }

    void counts()
    {
        // A zero total gives no text, whatever the done count.
        QCOMPARE(ArchiveProgressDialog::countText(2, 5), u"۲ از ۵"_s);
        QCOMPARE(ArchiveProgressDialog::countText(0, 0), QString());
        QCOMPARE(ArchiveProgressDialog::countText(3, 0), QString());
    }

    void cleanupTestCase()
    {
        // Closes the index on the database thread so the temporary folder is not removed while the
        // index is held open.
        waitFor(ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }));
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_other;
    std::unique_ptr<QWidget> m_window;
};

QTEST_MAIN(TestArchiveService)
#include "test_archive_service.moc"
