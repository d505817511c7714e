/*
 * Tests ArchiveFolderChoice, which asks for, checks and changes the archive folder, against fakes:
 * a scripted folder picker that hands out queued answers and records dialog titles, a fake archive
 * service that records calls and returns set outcomes, and a recording URL opener. init builds
 * temporary settings, a shown parent window and a new choice object with a reload counter. cleanup
 * closes the archive database through ArchiveDb::run and removes the fakes. The methods under test
 * return QFutures, so each test waits on them with waitFor and then checks the stored path, the
 * database root, the dialogs and the service calls.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_startup.h"
#include "core_archive/ui/archive_folder_choice.h"
#include "core_archive/ui/archive_message_dialog.h"
#include "fake_archive_service.h"
#include "fake_folder_picker.h"
#include "fakes.h"
#include "platform/platform.h"

using namespace velunor;
using namespace velunor::test;
using namespace Qt::StringLiterals;

namespace {

// Returns at once for a finished future; otherwise it waits up to 20 seconds for the watcher's
// finished signal. The second isFinished check covers a future that finished between the first
// check and the attaching of the watcher.
template<typename T>
void waitFor(const QFuture<T> &future)
{
    if (future.isFinished())
        return;
    QFutureWatcher<T> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcher<T>::finished);
    watcher.setFuture(future);
    if (!future.isFinished())
        QVERIFY(finished.wait(20000));
}

QString indexRoot()
{
    // Runs on the database's own thread and blocks on the result; it gives an empty string when no
    // database is open.
    return ArchiveDb::run([](ArchiveDatabase &db) { return db.isOpen() ? db.root() : QString(); }).result();
}

QString metaAt(const QString &root, const QString &key)
{
    return ArchiveDb::run([root, key](ArchiveDatabase &db) {
               db.initialize(root);
               return db.getMeta(key).value_or(u"<none>"_s);
           })
        .result();
}

// Creates the parent folders first; returns true only when the single byte was written.
bool writeAt(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

} // namespace

class TestArchiveFolderChoice : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    std::shared_ptr<FakeArchiveService> m_service;
    std::shared_ptr<ScriptedFolderPicker> m_picker;
    std::shared_ptr<RecordingUrlOpener> m_opener;
    std::unique_ptr<QWidget> m_window;
    ArchiveFolderChoice *m_choice = nullptr;
    int m_reloads = 0;
    QString m_current;

    QString path(const QString &rel) const { return m_tmp->filePath(rel); }

    // Null when no error dialog has been shown under the window.
    ArchiveMessageDialog *errorBox() const
    {
        return m_window->findChild<ArchiveMessageDialog *>(u"archiveFolderError"_s);
    }
    // Reads the message label of a dialog.
    static QString lineOf(QDialog *dialog) { return dialog->findChild<QLabel *>(u"dialogLine"_s)->text(); }

    PickArchiveDialog *pickDialog() const { return m_window->findChild<PickArchiveDialog *>(); }

    // After this the stored path and the open database both point at temp/archive, which holds a
    // pdf subfolder, so indexRoot equals m_current.
    void useCurrentArchive()
    {
        m_current = path(u"archive"_s);
        QVERIFY(QDir().mkpath(m_current + u"/pdf"_s));
        waitFor(m_prefs->setArchivePath(m_current));
        ArchiveDb::run([root = m_current](ArchiveDatabase &db) { db.initialize(root); }).waitForFinished();
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_prefs = std::make_unique<SharedPreferencesManager>(std::make_shared<SettingsStore>(path(u"settings.json"_s)));
        m_service = std::make_shared<FakeArchiveService>();
        ArchiveService::setInstance(m_service);
        m_picker = std::make_shared<ScriptedFolderPicker>();
        FolderPicker::setInstance(m_picker);
        m_opener = std::make_shared<RecordingUrlOpener>();
        Platform::setUrlOpener(m_opener);
        // The has-run flag is static, so it is reset here to keep tests apart.
        ArchiveStartup::setHasRun(false);
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
        m_reloads = 0;
        // The callback only counts reload requests, so tests can check how often the pages were
        // told to reload.
        m_choice = new ArchiveFolderChoice(m_window.get(), *m_prefs, [this] { ++m_reloads; });
        m_current.clear();
    }

    void cleanup()
    {
        m_window.reset();
        ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
        ArchiveService::setInstance(nullptr);
        FolderPicker::setInstance(nullptr);
        Platform::setUrlOpener(nullptr);
        m_prefs.reset();
        m_tmp.reset();
    }

    void pickDialogHasNoWayOutButAnAcceptableFolder()
    {
        const QString cluttered = path(u"cluttered"_s);
        QVERIFY(writeAt(cluttered + u"/readme.txt"_s));
        const QString chosen = path(u"new-archive"_s);
        // The answers are used in order: a cancel, a drive root, a folder holding another file,
        // then a folder that does not exist yet.
        m_picker->answers = {std::nullopt, u"D:/"_s, cluttered, chosen};

        QFuture<std::optional<QString>> answer = m_choice->showPickArchiveDialog();
        PickArchiveDialog *dialog = pickDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isModal());
        // A card over the dimmed window, not a window of its own.
        QVERIFY(dialog->hasBarrier());
        QCOMPARE(dialog->findChild<QLabel *>(u"pickArchiveTitle"_s)->text(), u"انتخاب محل بایگانی"_s);
        QCOMPARE(
            dialog->findChild<QLabel *>(u"pickArchiveIntro"_s)->text(),
            u"برای ادامه کار، باید محل بایگانی اسناد و ویدیوها را انتخاب کنید.\nاز این پس فایل‌های PDF و ویدیوها در این مسیر ذخیره خواهند شد."_s);
        auto *button = dialog->findChild<QPushButton *>(u"pickArchiveButton"_s);
        QCOMPARE(button->text(), u"انتخاب فولدر"_s);
        auto *error = dialog->findChild<QLabel *>(u"pickArchiveError"_s);

        // Neither Escape, nor close(), nor a click at the window corner may dismiss the dialog.
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(dialog->isVisible());

        // The first answer is a cancel: the dialog stays open and shows no error.
        button->click();
        QTRY_COMPARE(m_picker->titles.size(), 1);
        // Lets queued events run before checking that the cancel did not close the dialog.
        QTest::qWait(0);
        QVERIFY(dialog->isVisible());
        QVERIFY(error->isHidden());

        button->click();
        QTRY_COMPARE(dialog->errorText(), ArchiveFolderChoice::driveRootError());
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), u"انتخاب ریشه درایو مجاز نیست. لطفاً یک فولدر داخل درایو بسازید یا انتخاب کنید."_s);

        button->click();
        QTRY_COMPARE(dialog->errorText(), u"فولدر انتخابی باید خالی باشد یا یک بایگانی موجود باشد."_s);

        // The last folder was never created and is still accepted, which resolves the future with
        // that path.
        button->click();
        waitFor(answer);
        QCOMPARE(answer.result(), std::optional<QString>(chosen));
        // All four picks use the same picker title.
        QCOMPARE(m_picker->titles, QStringList(4, u"انتخاب محل بایگانی"_s));
    }

    void pickDialogAnswersNothingWhenTheWindowCloses()
    {
        QFuture<std::optional<QString>> answer = m_choice->showPickArchiveDialog();
        QVERIFY(pickDialog());
        // Destroying the parent window finishes the future at once, with no folder.
        m_window.reset();
        QVERIFY(answer.isFinished());
        QCOMPARE(answer.result(), std::nullopt);
    }

    void firstShowWithoutFolderAsksThenRunsTheChecks()
    {
        const QString chosen = path(u"office/archive"_s);
        QVERIFY(QDir().mkpath(chosen));
        m_picker->answers = {chosen};
        // With no stored path, prepareArchive opens the pick dialog. Once a folder is chosen it
        // stores the path, marks start-up as run, asks the service about migration once for that
        // folder, and records the folder's archive_uid as the known id.
        QFuture<bool> ready = m_choice->prepareArchive();
        QVERIFY(pickDialog());
        pickDialog()->findChild<QPushButton *>(u"pickArchiveButton"_s)->click();
        waitFor(ready);
        QVERIFY(ready.result());
        QCOMPARE(m_prefs->getArchivePath(), chosen);
        QVERIFY(ArchiveStartup::hasRun());
        QCOMPARE(m_service->needsMigrationAsked, QStringList{chosen});
        QCOMPARE(m_prefs->getKnownArchiveUid(chosen), metaAt(chosen, u"archive_uid"_s));
    }

    void firstShowWithStoredFolderAsksNothing()
    {
        useCurrentArchive();
        QFuture<bool> ready = m_choice->prepareArchive();
        QVERIFY(!pickDialog());
        waitFor(ready);
        QVERIFY(ready.result());
        QCOMPARE(m_service->needsMigrationAsked, QStringList{m_current});
        QVERIFY(m_picker->titles.isEmpty());
    }

    void firstShowWithVanishedFolderAsksAgain()
    {
        // The stored folder does not exist, so prepareArchive asks again, as it does when no path
        // is stored.
        waitFor(m_prefs->setArchivePath(path(u"removed-drive"_s)));
        QFuture<bool> ready = m_choice->prepareArchive();
        QVERIFY(pickDialog());
        m_window.reset();
        QVERIFY(ready.isFinished());
        // A closed window leaves nothing to load: no answer, or "no".
        QVERIFY(ready.resultCount() == 0 || !ready.result());
        QVERIFY(!ArchiveStartup::hasRun());
    }

    void changeRefusesUnsuitableFolders_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("message");
        // "D:" and "D:\\" are both drive roots. Picks that contain a colon are used as they are;
        // the others are taken relative to the temporary folder.
        QTest::newRow("drive root") << u"D:"_s << ArchiveFolderChoice::driveRootError();
        QTest::newRow("drive root, backslash") << u"D:\\"_s << ArchiveFolderChoice::driveRootError();
        QTest::newRow("folder with other files") << u"cluttered"_s << ArchiveFolderChoice::unacceptableError();
        QTest::newRow("inside the current archive")
            << u"archive/sub"_s << u"مسیر جدید نمی‌تواند داخل مسیر قبلی باشد"_s;
    }

    void changeRefusesUnsuitableFolders()
    {
        QFETCH(QString, picked);
        QFETCH(QString, message);
        useCurrentArchive();
        QVERIFY(writeAt(path(u"cluttered/readme.txt"_s)));
        const QString folder = picked.contains(QLatin1Char(':')) ? picked : path(picked);
        m_picker->answers = {folder};

        // changeArchivePath uses its own picker title, which differs from the first-choice dialog.
        waitFor(m_choice->changeArchivePath());

        QCOMPARE(m_picker->titles, QStringList{u"انتخاب محل بایگانی جدید"_s});
        QVERIFY(errorBox());
        QCOMPARE(errorBox()->title(), u"خطا"_s);
        QCOMPARE(lineOf(errorBox()), message);
        QCOMPARE(errorBox()->findChild<QPushButton *>(u"dialogYes"_s)->text(), u"باشه"_s);
        QVERIFY(errorBox()->hasBarrier());
        // A refused folder calls no service, leaves the stored path and the open database on the
        // current archive, and writes nothing at archive/sub/.archive.
        QVERIFY(m_service->calls.isEmpty());
        QCOMPARE(m_prefs->getArchivePath(), m_current);
        QCOMPARE(indexRoot(), m_current);
        QVERIFY(!QFileInfo::exists(path(u"archive/sub/.archive"_s)));
    }

    // Each row names the current archive in another form: the same text, a path with .. and a
    // trailing slash, or, on Unix, a symbolic link.
    void choosingTheSameFolderAgainChangesNothing_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::newRow("same text") << u"archive"_s;
        QTest::newRow("other spelling") << u"archive/../archive/"_s;
#ifdef Q_OS_UNIX
        // Windows makes a shortcut file of QFile::link, not a link the file system follows.
        QTest::newRow("through a link") << u"link"_s;
#endif
    }

    void choosingTheSameFolderAgainChangesNothing()
    {
        QFETCH(QString, picked);
        useCurrentArchive();
#ifdef Q_OS_UNIX
        QVERIFY(QFile::link(m_current, path(u"link"_s)));
#endif
        // Setting the flag first shows that choosing the same folder leaves it set instead of
        // running the checks again.
        ArchiveStartup::setHasRun(true);
        m_picker->answers = {path(picked)};

        waitFor(m_choice->changeArchivePath());

        QVERIFY(!errorBox());
        QVERIFY(m_service->calls.isEmpty());
        QVERIFY(m_service->needsMigrationAsked.isEmpty());
        QCOMPARE(m_prefs->getArchivePath(), m_current);
        QVERIFY(ArchiveStartup::hasRun());
    }

    void failedMoveKeepsTheOldFolderAndItsIndex_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with the task's error") << u"دیسک مقصد پر است"_s << u"دیسک مقصد پر است"_s;
        // When the task gives no error text, a generic move failure message is shown.
        QTest::newRow("without an error text") << QString() << u"انتقال فایل‌ها ناموفق بود"_s;
    }

    void failedMoveKeepsTheOldFolderAndItsIndex()
    {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        useCurrentArchive();
        const QString target = path(u"elsewhere"_s);
        m_picker->answers = {target};
        m_service->outcomes[u"move"_s] = FakeArchiveService::Outcome::Failure;
        m_service->error = error;

        waitFor(m_choice->changeArchivePath());

        QCOMPARE(m_service->actions(), QStringList{u"move"_s});
        // The move is asked to start from the current archive.
        QCOMPARE(m_service->calls.first().fromRoot, m_current);
        QVERIFY(errorBox());
        QCOMPARE(errorBox()->title(), u"خطا در انتقال"_s);
        QCOMPARE(lineOf(errorBox()), shown);
        QCOMPARE(m_prefs->getArchivePath(), m_current);
        QCOMPARE(indexRoot(), m_current);
        // After a failed move the start-up checks are not marked as run and the pages are not
        // reloaded.
        QVERIFY(!ArchiveStartup::hasRun());
        QCOMPARE(m_reloads, 0);
    }

    void unavailableMoveSaysSo()
    {
        // With no service instance the fallback reports that moving is unavailable, and nothing
        // changes.
        ArchiveService::setInstance(nullptr);
        useCurrentArchive();
        m_picker->answers = {path(u"elsewhere"_s)};

        waitFor(m_choice->changeArchivePath());

        QVERIFY(errorBox());
        QCOMPARE(lineOf(errorBox()), UnavailableArchiveService::unavailableMessage());
        QCOMPARE(m_prefs->getArchivePath(), m_current);
        QCOMPARE(indexRoot(), m_current);
    }

    void successfulMoveAdoptsTheFolderAndChecksIt()
    {
        useCurrentArchive();
        const QString target = path(u"elsewhere"_s);
        m_picker->answers = {target};
        // The move reports 12 moved and 3 skipped; the snack bar shows these counts in Persian
        // digits.
        m_service->data[u"move"_s] = {{u"moved"_s, 12}, {u"skipped"_s, 3}};

        waitFor(m_choice->changeArchivePath());

        QVERIFY(!errorBox());
        QVERIFY(SnackBar::current(m_window.get()));
        QCOMPARE(SnackBar::current(m_window.get())->text(), u"۱۲ فایل منتقل شد، ۳ فایل تکراری بود"_s);
        QCOMPARE(m_prefs->getArchivePath(), target);
        QCOMPARE(indexRoot(), target);
        QVERIFY(ArchiveStartup::hasRun());
        QCOMPARE(m_service->needsMigrationAsked, QStringList{target});
        QCOMPARE(m_service->actions(), QStringList{u"move"_s});
        QCOMPARE(m_reloads, 1); // the checks changed nothing; the pages load the new folder once
    }

    void moveOntoAnExistingIndexRebuildsIt()
    {
        useCurrentArchive();
        const QString target = path(u"other-archive"_s);
        // The target already has an index. Because the move reports conflictDb, a full reconcile
        // follows and leaves needs_rebuild at "false".
        ArchiveDb::run([target](ArchiveDatabase &db) { db.initialize(target); }).waitForFinished();
        m_picker->answers = {target};
        m_service->data[u"move"_s] = {{u"moved"_s, 1}, {u"conflictDb"_s, true}};

        waitFor(m_choice->changeArchivePath());

        QCOMPARE(m_service->actions(), QStringList({u"move"_s, u"reconcile:full"_s}));
        QCOMPARE(metaAt(target, u"needs_rebuild"_s), u"false"_s);
        QCOMPARE(m_reloads, 2); // once by the rebuild, once when the checks are over
        QCOMPARE(m_prefs->getArchivePath(), target);
    }

    void missingStoredFolderIsReplacedWithoutMoving()
    {
        // The stored folder is gone, so there is nothing to move: the new folder is adopted
        // directly and only the migration check runs.
        waitFor(m_prefs->setArchivePath(path(u"removed-drive/archive"_s)));
        const QString target = path(u"fresh"_s);
        m_picker->answers = {target};

        waitFor(m_choice->changeArchivePath());

        QVERIFY(m_service->calls.isEmpty());
        QCOMPARE(m_prefs->getArchivePath(), target);
        QCOMPARE(indexRoot(), target);
        QCOMPARE(m_service->needsMigrationAsked, QStringList{target});
    }

    void openArchiveFolderHandsOnlyAFolderToTheShell()
    {
        // With no stored path nothing is opened. An existing folder is opened as a local file URL,
        // but a stored path that points to a file is not opened, so the count stays at 1.
        m_choice->openArchiveFolder();
        QVERIFY(m_opener->opened.isEmpty());

        useCurrentArchive();
        m_choice->openArchiveFolder();
        QCOMPARE(m_opener->opened, QList<QUrl>{QUrl::fromLocalFile(m_current)});

        QVERIFY(writeAt(path(u"tool.exe"_s)));
        waitFor(m_prefs->setArchivePath(path(u"tool.exe"_s)));
        m_choice->openArchiveFolder();
        QCOMPARE(m_opener->opened.size(), 1);
    }
};

QTEST_MAIN(TestArchiveFolderChoice)
#include "test_archive_folder_choice.moc"
