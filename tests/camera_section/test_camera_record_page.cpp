/*
 * Tests the camera recording page using a fake camera facility, a fake microphone channel and
 * manual recorder timers. init builds a temporary archive holding one document, "987", with one
 * party, and prepares a right-to-left window. The page opens as a future that finishes with the
 * stored relative video path, or with nullopt when the user leaves. Tests drive recording by
 * clicking the main button and advancing the manual timers, then check the files in the document
 * folder, the party's row read back from the database, and meta.json. All database work goes
 * through ArchiveDb::run, so helpers block on its future.
 */
#include <memory>

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "camera_section/camera_record_page.h"
#include "camera_section/camera_widget.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_paths.h"
#include "failing_file_operations.h"
#include "fake_camera.h"
#include "manual_recorder_timers.h"

using namespace velunor;

namespace {

// FileBase is the document id and the name joined by underscores, with the name's space turned
// into an underscore.
const QString Name = QStringLiteral("سارا احمدی");
const QString FileBase = QStringLiteral("987_سارا_احمدی");

// A synthetic 1280x720 frame, used only for the optional screenshot.
QImage sampleFrame()
{
    QImage frame(1280, 720, QImage::Format_RGB32);
    QPainter p(&frame);
    QLinearGradient sky(0, 0, 0, 720);
    sky.setColorAt(0, QColor(0x5D, 0x8C, 0xC9));
    sky.setColorAt(1, QColor(0xE8, 0xD9, 0xB5));
    p.fillRect(frame.rect(), sky);
    p.setBrush(QColor(0x6B, 0x4F, 0x3A));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(640, 330), 130, 160);
    p.drawRoundedRect(QRect(440, 480, 400, 260), 120, 120);
    return frame;
}

} // namespace

class TestCameraRecordPage : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    std::shared_ptr<test::FakeCameraFacility> m_facility;
    std::shared_ptr<test::FakeMicrophoneChannel> m_channel;
    std::shared_ptr<test::ManualRecorderTimers> m_timers;
    std::unique_ptr<QWidget> m_window;
    QPointer<CameraRecordPage> m_page;
    QFuture<std::optional<QString>> m_result;
    DocumentRecord m_document;

    // Runs work on the archive database thread and blocks for its result.
    template<typename T>
    T onDb(std::function<T(ArchiveDatabase &)> work)
    {
        return ArchiveDb::run(work).result();
    }
    // Runs a raw SQL statement on the database thread, opening the archive at this test's root
    // first.
    void sql(const QString &statement)
    {
        const QString root = m_root;
        ArchiveDb::run([root, statement](ArchiveDatabase &db) {
            db.initialize(root);
            QSqlQuery q(db.require());
            if (!q.exec(statement))
                throw std::runtime_error("sql failed");
        }).waitForFinished();
    }
    // Null once the page is gone, or while it has no recorder, so callers must check it where that
    // can happen.
    CameraWidget *recorder() const { return m_page ? m_page->recorder() : nullptr; }
    QPushButton *mainButton() const { return recorder()->mainButton(); }
    QString snackText() const
    {
        QLabel *bar = SnackBar::current(m_window.get());
        return bar ? bar->text() : QString();
    }
    QString folder() const { return ArchivePaths::absolute(m_root, m_document.relDir); }
    // The .mp4 files in the document folder, sorted by name.
    QStringList videos() const { return QDir(folder()).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name); }

    void openPage()
    {
        // The page is created as a child of the window, so it is found by type rather than
        // returned.
        m_result = CameraRecordPage::open(m_window.get(), *m_prefs, m_document, m_document.people.first(),
                                          CameraServices{m_facility, m_channel, m_timers});
        m_page = m_window->findChild<CameraRecordPage *>();
        QVERIFY(m_page);
        // The main button is used only after the recorder is both ready and initialized.
        QTRY_VERIFY(recorder() && recorder()->isReady() && recorder()->isInitialized());
    }
    void startRecording()
    {
        QVERIFY(mainButton()->isEnabled());
        mainButton()->click();
        // Recording begins asynchronously after the click.
        QTRY_VERIFY(m_page->isRecording());
    }
    // Records for `seconds` and presses Stop.
    void recordFor(int seconds)
    {
        startRecording();
        // Stop is disabled for the first second, so seconds must be at least 1 for the click below
        // to stop anything.
        m_timers->advance(qint64(seconds) * 1000);
        QVERIFY(mainButton()->isEnabled());
        mainButton()->click();
    }
    // Reads the document back from the database, since m_document is a snapshot taken in init and
    // never sees later marks.
    PersonRecord party()
    {
        const qint64 id = m_document.id;
        return onDb<std::optional<DocumentRecord>>(
                   [id](ArchiveDatabase &db) { return db.documents().getDocumentById(id); })
            ->people.first();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->filePath(QStringLiteral("archive"));
        QDir().mkpath(m_root);
        QDir().mkpath(m_dir->filePath(QStringLiteral("recordings")));
        m_prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(m_dir->filePath(QStringLiteral("settings.json"))));
        m_prefs->setArchivePath(m_root).waitForFinished();
        const QString root = m_root;
        m_document = onDb<DocumentRecord>([root](ArchiveDatabase &db) {
            db.initialize(root);
            // One document, "987", with a single party named Name and source "manual"; the copy
            // returned here becomes m_document.
            const qint64 id = db.documents().insertDocument(QStringLiteral("987"), std::nullopt, {NewParty{Name}},
                                                            QStringLiteral("manual"));
            return *db.documents().getDocumentById(id);
        });
        m_facility = std::make_shared<test::FakeCameraFacility>();
        // Camera id "1" is the id that appears in the facility log entries "start:1", "stop:1" and
        // "release:1".
        m_facility->cameras = {{QStringLiteral("HD Webcam <\\\\?\\usb#1>"), QStringLiteral("1")}};
        m_facility->folder = m_dir->filePath(QStringLiteral("recordings"));
        m_channel = std::make_shared<test::FakeMicrophoneChannel>();
        m_channel->listAnswer = QVariantList{
            QVariantMap{{QStringLiteral("id"), QStringLiteral("m1")}, {QStringLiteral("name"), QStringLiteral("Mic")}}};
        m_timers = std::make_shared<test::ManualRecorderTimers>();
        m_window = std::make_unique<QWidget>();
        m_window->setLayoutDirection(Qt::RightToLeft);
        m_window->resize(1280, 800);
    }
    void cleanup()
    {
        // The window goes first because the page is its child. Then pending settings writes are
        // flushed and the database is closed on its thread, before the temp folder holding both is
        // deleted.
        m_window.reset();
        m_prefs->store().waitForWrites();
        ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
        m_dir.reset();
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("docId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("chosen");
        // The first free name wins. The base name comes first, then _2, _3 and so on, so a gap
        // left by a deleted file is reused: with only _2 present, the base name is picked again.
        QTest::newRow("free") << QStringLiteral("987") << Name << QStringList{} << FileBase + QStringLiteral(".mp4");
        QTest::newRow("taken once") << QStringLiteral("987") << Name << QStringList{FileBase + QStringLiteral(".mp4")}
                                    << FileBase + QStringLiteral("_2.mp4");
        QTest::newRow("taken twice") << QStringLiteral(
            "987") << Name << QStringList{FileBase + QStringLiteral(".mp4"), FileBase + QStringLiteral("_2.mp4")}
                                     << FileBase + QStringLiteral("_3.mp4");
        QTest::newRow("re-recording after deletion")
            << QStringLiteral("987") << Name << QStringList{FileBase + QStringLiteral("_2.mp4")}
            << FileBase + QStringLiteral(".mp4");
        // Unsafe characters and spaces become underscores, as in "a_b_c__d"; a name of dots only
        // becomes "unknown"; a long name is cut to 80 characters.
        QTest::newRow("unsafe characters") << QStringLiteral("12") << QStringLiteral("a/b:c  *d") << QStringList{}
                                           << QStringLiteral("12_a_b_c__d.mp4");
        QTest::newRow("dots only") << QStringLiteral("12") << QStringLiteral("..") << QStringList{}
                                   << QStringLiteral("12_unknown.mp4");
        QTest::newRow("long name cut") << QStringLiteral("12") << QString(100, QLatin1Char('x')) << QStringList{}
                                       << QStringLiteral("12_") + QString(80, QLatin1Char('x'))
                + QStringLiteral(".mp4");
    }
    void fileName()
    {
        QFETCH(QString, docId);
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, chosen);
        const QString dir = m_dir->filePath(QStringLiteral("names"));
        QDir().mkpath(dir);
        for (const QString &file : existing) {
            QFile f(QDir(dir).filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The choice is made only from what the folder contains, so the existing files are created
        // empty.
        QCOMPARE(CameraWidget::videoFileName(dir, docId, name), chosen);
    }

    void recordingIsFiledAndMarked()
    {
        openPage();
        QCOMPARE(m_page->title()->text(),
                 QStringLiteral("ضبط ویدیو برای سند \"\u2066۹۸۷\u2069\" و شخص \"سارا احمدی\""));
        QCOMPARE(mainButton()->text(), QStringLiteral("شروع ضبط"));
        recordFor(5);
        QTRY_VERIFY(m_result.isFinished());
        const QString stored = m_document.relDir + QLatin1Char('/') + FileBase + QStringLiteral(".mp4");
        QCOMPARE(m_result.result(), std::optional<QString>(stored));
        QCOMPARE(videos(), QStringList{FileBase + QStringLiteral(".mp4")});
        QFile video(ArchivePaths::absolute(m_root, stored));
        QVERIFY(video.open(QIODevice::ReadOnly));
        // The filed video holds exactly the facility's first recording bytes.
        QCOMPARE(video.readAll(), test::FakeCameraFacility::recordingBytes(1));
        // Nothing stays behind: no temporary name in the folder, no recording in the facility's.
        QCOMPARE(QDir(folder()).entryList(QDir::Files).filter(QStringLiteral(".tmp")), QStringList{});
        QCOMPARE(QDir(m_facility->folder).entryList(QDir::Files), QStringList{});
        const PersonRecord p = party();
        QVERIFY(p.recorded);
        QCOMPARE(p.videoFileName, std::optional<QString>(stored));
        QVERIFY(p.recordedAt);
        QFile metaFile(QDir(folder()).filePath(QStringLiteral("meta.json")));
        QVERIFY(metaFile.open(QIODevice::ReadOnly));
        const QJsonObject meta = QJsonDocument::fromJson(metaFile.readAll()).object();
        const QJsonObject person = meta.value(QStringLiteral("people")).toArray().first().toObject();
        QCOMPARE(person.value(QStringLiteral("recorded")).toBool(), true);
        QCOMPARE(person.value(QStringLiteral("videoFileName")).toString(), stored);
        // A successful filing closes the page by itself.
        QVERIFY(!m_page);
    }

    void secondAndThirdTakeSuffixes()
    {
        // Three takes in turn each open a new page and get the next suffix.
        for (const QString &expected : {FileBase + QStringLiteral(".mp4"), FileBase + QStringLiteral("_2.mp4"),
                                        FileBase + QStringLiteral("_3.mp4")}) {
            openPage();
            recordFor(2);
            QTRY_VERIFY(m_result.isFinished());
            QVERIFY(m_result.result()->endsWith(QLatin1Char('/') + expected));
        }
        QCOMPARE(videos().size(), 3);
    }

    void autoStop_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("stopsAfter");
        QTest::newRow("10 s") << 10 << QStringLiteral("۱۰ ثانیه") << 10;
        // A stored 45 is not in the list, so it is shown as 1 minute and stops after 60 s, while
        // the stored value stays 45.
        QTest::newRow("45 acts as 60") << 45 << QStringLiteral("۱ دقیقه") << 60;
        QTest::newRow("5 min") << 300 << QStringLiteral("۵ دقیقه") << 300;
    }
    void autoStop()
    {
        QFETCH(int, stored);
        QFETCH(QString, label);
        QFETCH(int, stopsAfter);
        m_prefs->setAutoStopRecord(stored).waitForFinished();
        openPage();
        QComboBox *list = recorder()->autoStopList();
        QCOMPARE(list->currentText(), label);
        QStringList labels;
        for (int i = 0; i < list->count(); ++i)
            labels.append(list->itemText(i));
        QCOMPARE(labels,
                 (QStringList{QStringLiteral("۱۰ ثانیه"), QStringLiteral("۲۰ ثانیه"), QStringLiteral("۳۰ ثانیه"),
                              QStringLiteral("۱ دقیقه"), QStringLiteral("۲ دقیقه"), QStringLiteral("۵ دقیقه")}));
        startRecording();
        // The list is locked while recording.
        QVERIFY(!list->isEnabled());
        // One millisecond before the limit, no stop has been issued; the last millisecond issues
        // "stop:1".
        m_timers->advance(stopsAfter * 1000 - 1);
        QVERIFY(!m_facility->log.contains(QStringLiteral("stop:1")));
        m_timers->advance(1);
        QVERIFY(m_facility->log.contains(QStringLiteral("stop:1")));
        QTRY_VERIFY(m_result.isFinished());
        QVERIFY(m_result.result());
        // The setting itself is not rewritten.
        QCOMPARE(m_prefs->getAutoStopRecord(), stored);
    }

    void choosingAutoStopStoresIt()
    {
        openPage();
        // Emitting activated(1) acts as a user choice of the second entry, so 20 s is both applied
        // and stored.
        recorder()->autoStopList()->activated(1);
        QCOMPARE(recorder()->autoStopSeconds(), 20);
        QCOMPARE(m_prefs->getAutoStopRecord(), 20);
    }

    void indicatorCountsMinutesAndSeconds()
    {
        m_prefs->setAutoStopRecord(120).waitForFinished();
        openPage();
        QVERIFY(recorder()->recordingIndicator()->isHidden());
        startRecording();
        QVERIFY(!recorder()->recordingIndicator()->isHidden());
        QCOMPARE(recorder()->indicatorText()->text(), QStringLiteral("۰۰:۰۰"));
        m_timers->advance(1000);
        QCOMPARE(recorder()->indicatorText()->text(), QStringLiteral("۰۰:۰۱"));
        m_timers->advance(74000);
        QCOMPARE(recorder()->indicatorText()->text(), QStringLiteral("۰۱:۱۵"));
        // 3,600,000 + 62,000 ms is 1 h 1 min 2 s, yet the text is "01:02": the formatter shows
        // only the minute and second fields.
        QCOMPARE(CameraWidget::_formatDuration(3600 * 1000 + 62 * 1000), QStringLiteral("۰۱:۰۲"));

        // A screenshot is taken only when VELUNOR_SHOT_DIR is set.
        const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR");
        if (!shots.isEmpty()) {
            m_window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
            m_facility->showFrame(1, sampleFrame());
            QTest::qWait(200);
            QVERIFY(m_window->grab().save(shots + QStringLiteral("/camera_record_page.png")));
        }
    }

    void stopIsDisabledInTheFirstSecond()
    {
        openPage();
        startRecording();
        QCOMPARE(mainButton()->text(), QStringLiteral("توقف ضبط"));
        QVERIFY(!mainButton()->isEnabled());
        // Stop stays disabled until a full 1000 ms has passed.
        m_timers->advance(999);
        QVERIFY(!mainButton()->isEnabled());
        m_timers->advance(1);
        QVERIFY(mainButton()->isEnabled());
    }

    void backIsRefusedWhileRecordingAndSaving()
    {
        // holdStop keeps the stop pending until finishStop(), so the saving state can be observed.
        m_facility->holdStop = true;
        openPage();
        startRecording();
        m_page->requestBack();
        QCOMPARE(snackText(), QStringLiteral("ابتدا ضبط را متوقف کنید"));
        m_timers->advance(1000);
        mainButton()->click();
        QTRY_COMPARE(mainButton()->text(), QStringLiteral("در حال ذخیره..."));
        QVERIFY(!mainButton()->isEnabled());
        // The current snack bar is removed, so the next check sees a fresh message rather than the
        // old one.
        SnackBar::current(m_window.get())->deleteLater();
        QCoreApplication::processEvents();
        QTest::keyClick(m_page, Qt::Key_Escape);
        QCOMPARE(snackText(), QStringLiteral("ابتدا ضبط را متوقف کنید"));
        // Escape while saving is refused too: the page stays open and no result is produced.
        QVERIFY(m_page && !m_result.isFinished());
        m_facility->finishStop();
        QTRY_VERIFY(m_result.isFinished());
        QVERIFY(m_result.result());
    }

    void backWhenIdleLeavesWithoutResult()
    {
        openPage();
        QTest::keyClick(m_page, Qt::Key_Escape);
        QTRY_VERIFY(m_result.isFinished());
        QCOMPARE(m_result.result(), std::nullopt);
        QTRY_VERIFY(!m_page);
        // Leaving while idle finishes with nullopt and releases camera "1".
        QVERIFY(m_facility->released().contains(QStringLiteral("release:1")));
    }

    void failedMarkIsNotReportedAsFiled()
    {
        openPage();
        // The trigger aborts any update of recorded, so marking the party fails after the file is
        // written.
        sql(QStringLiteral("CREATE TRIGGER refuse_mark BEFORE UPDATE OF recorded ON people "
                           "BEGIN SELECT RAISE(ABORT, 'boom'); END"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("archive index: .*boom")));
        recordFor(3);
        QTRY_VERIFY(snackText().startsWith(QStringLiteral("خطا در ثبت ویدیو: ")));
        QVERIFY(!m_result.isFinished());
        QVERIFY(m_page && !m_page->isRecording());
        QCOMPARE(mainButton()->text(), QStringLiteral("شروع ضبط"));
        QVERIFY(mainButton()->isEnabled());
        QVERIFY(!party().recorded);
        // The party is recorded again once the index takes it.
        sql(QStringLiteral("DROP TRIGGER refuse_mark"));
        recordFor(2);
        QTRY_VERIFY(m_result.isFinished());
        // The first take's file stayed in the folder, so the retry is saved as _2.
        QVERIFY(m_result.result()->endsWith(FileBase + QStringLiteral("_2.mp4")));
        QVERIFY(party().recorded);
    }

    void failedCopyFilesNothing_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("write") << int(test::FailingFileOperations::Step::Write);
        QTest::newRow("rename") << int(test::FailingFileOperations::Step::Rename);
    }
    void failedCopyFilesNothing()
    {
        QFETCH(int, step);
        openPage();
        auto disk = std::make_shared<test::FailingFileOperations>();
        // Injects a device failure at the chosen step; the scope installs these file operations
        // for the rest of the test.
        disk->failAt(test::FailingFileOperations::Step(step), 1, true);
        test::ScopedFileOperations scope(disk);
        QList<QString> saved;
        recordFor(3);
        // The copy fails, so the folder holds neither a video nor a .tmp file, the party stays
        // unmarked, the page returns to idle, and the facility's recording is still cleaned up.
        QTRY_COMPARE(snackText(), QStringLiteral("خطا در ذخیره ویدیو: injected device failure"));
        QCOMPARE(videos(), QStringList{});
        QCOMPARE(QDir(folder()).entryList(QDir::Files).filter(QStringLiteral(".tmp")), QStringList{});
        QVERIFY(!party().recorded);
        QVERIFY(!m_result.isFinished());
        QVERIFY(!m_page->isRecording() && !recorder()->isSaving());
        QCOMPARE(mainButton()->text(), QStringLiteral("شروع ضبط"));
        QCOMPARE(QDir(m_facility->folder).entryList(QDir::Files), QStringList{});
    }

    void failedStopReturnsToIdle()
    {
        // A failing stop returns the page to idle, with no file and no result.
        m_facility->stopFails = true;
        openPage();
        recordFor(2);
        QTRY_VERIFY(!m_page->isRecording());
        QVERIFY(!recorder()->isSaving() && !recorder()->canStop());
        QCOMPARE(mainButton()->text(), QStringLiteral("شروع ضبط"));
        QCOMPARE(videos(), QStringList{});
        QVERIFY(!m_result.isFinished());
    }

    void vanishedFolderStopsTheStart()
    {
        openPage();
        // The folder vanishes after the page opened. A start click then shows folderMissing,
        // disables the button and never starts the camera.
        QVERIFY(QDir(folder()).removeRecursively());
        mainButton()->click();
        QCOMPARE(recorder()->previewCase(), QStringLiteral("folderMissing"));
        QVERIFY(!mainButton()->isEnabled());
        QVERIFY(!m_facility->log.contains(QStringLiteral("start:1")));
    }

    void unusableArchiveStaysOnProgress()
    {
        // The archive path points at a missing folder. The page finishes loading without a
        // recorder or document folder, yet back still finishes the future.
        m_prefs->setArchivePath(m_dir->filePath(QStringLiteral("missing"))).waitForFinished();
        m_result = CameraRecordPage::open(m_window.get(), *m_prefs, m_document, m_document.people.first(),
                                          CameraServices{m_facility, m_channel, m_timers});
        m_page = m_window->findChild<CameraRecordPage *>();
        QTRY_VERIFY(!m_page->isLoading());
        QVERIFY(!m_page->recorder());
        QVERIFY(!m_page->docDir());
        m_page->requestBack();
        QTRY_VERIFY(m_result.isFinished());
    }
};

QTEST_MAIN(TestCameraRecordPage)
#include "test_camera_record_page.moc"
