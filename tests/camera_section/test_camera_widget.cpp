/*
 * Drives CameraWidget through its lifecycle against a fake camera facility, a fake microphone
 * channel and timers that fire only when a test calls advance. init builds a fresh temporary
 * archive, a preferences manager backed by a settings file in the same folder, and the fakes; the
 * channel writes into the facility's log, so every call is recorded in one ordered list. Each test
 * opens a widget with open(), usually waits with waitReady(), then acts and checks previewCase,
 * the collected messages and the log. cleanup destroys the widget before flushing preference
 * writes, so release calls made during destruction still reach the fakes.
 */
#include <memory>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "camera_section/camera_widget.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "fake_camera.h"
#include "manual_recorder_timers.h"
#ifdef VELUNOR_WITH_CAMERA
#include <QCameraDevice>
#include <QMediaDevices>

#include "camera_section/qt_camera_facility.h"
#endif

using namespace velunor;

namespace {

// Full names carry a device path after " <\"; cleanName is expected to strip it, while saved
// preferences must match these full strings exactly.
const QString Hd = QStringLiteral("HD Webcam <\\\\?\\usb#vid_046d&pid_0825#1>");
const QString Usb = QStringLiteral("USB Camera <\\\\?\\usb#vid_1234&pid_0001#2>");
const QString Third = QStringLiteral("Desk Camera <\\\\?\\usb#vid_5678&pid_0002#3>");

// Builds one entry of a channel answer; an invalid QVariant leaves that key out entirely, so a
// missing key can be tested apart from an empty value.
QVariantMap mic(const QVariant &id, const QVariant &name)
{
    QVariantMap m;
    if (id.isValid())
        m.insert(QStringLiteral("id"), id);
    if (name.isValid())
        m.insert(QStringLiteral("name"), name);
    return m;
}

} // namespace

class TestCameraWidget : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so m_widget goes before the services
    // and preferences it was built with even when no cleanup runs.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    std::shared_ptr<test::FakeCameraFacility> m_facility;
    std::shared_ptr<test::FakeMicrophoneChannel> m_channel;
    std::shared_ptr<test::ManualRecorderTimers> m_timers;
    std::unique_ptr<CameraWidget> m_widget;
    // Collects every messageShown text in order, so tests can check both the wording and that a
    // message appeared only once.
    QStringList m_messages;

    // The default docDir is relative to the archive root, and its parent folder exists from init,
    // so the folder check passes unless a test passes another path.
    void open(const QString &docDir = QStringLiteral("video/1403/1403-05/987"))
    {
        CameraWidgetConfig config;
        config.docId = QStringLiteral("987");
        config.personName = QStringLiteral("سارا احمدی");
        config.docDir = docDir;
        m_widget = std::make_unique<CameraWidget>(*m_prefs, config, CameraServices{m_facility, m_channel, m_timers});
        m_widget->resize(1000, 640);
        connect(m_widget.get(), &CameraWidget::messageShown, this, [this](const QString &t) { m_messages.append(t); });
        QTRY_VERIFY(m_widget->isOpened());
    }
    // Ready and initialised are separate flags: during a switch ready stays true while initialised
    // is false, so both must hold before a test acts.
    void waitReady() { QTRY_VERIFY(m_widget->isReady() && m_widget->isInitialized()); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString root = m_dir->filePath(QStringLiteral("archive"));
        // Only the parent of the default document folder is created here.
        QDir().mkpath(root + QStringLiteral("/video/1403/1403-05"));
        m_prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(m_dir->filePath(QStringLiteral("settings.json"))));
        // waitForFinished makes the asynchronous preference write complete before any widget reads
        // it.
        m_prefs->setArchivePath(root).waitForFinished();
        m_facility = std::make_shared<test::FakeCameraFacility>();
        m_facility->cameras = {{Hd, QStringLiteral("1")}, {Usb, QStringLiteral("2")}};
        m_facility->folder = m_dir->path();
        m_channel = std::make_shared<test::FakeMicrophoneChannel>();
        // Sharing one log lets microphone calls be ordered against camera creation, as
        // savedChoices checks.
        m_channel->log = &m_facility->log;
        m_channel->listAnswer = QVariantList{mic(QStringLiteral("m1"), QStringLiteral("Mic <\\\\?\\a")),
                                             mic(QStringLiteral("m2"), QStringLiteral("Headset"))};
        m_timers = std::make_shared<test::ManualRecorderTimers>();
        m_messages.clear();
    }
    void cleanup()
    {
        // The widget is destroyed first so its release calls happen while the fakes exist; pending
        // settings writes are then flushed before the next init replaces the temporary directory.
        m_widget.reset();
        m_prefs->store().waitForWrites();
    }

    void cleanName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // The cut is made at the first " <\" and the rest is trimmed; a "<" without a following
        // backslash is kept, as the last row shows.
        QTest::newRow("device path") << QStringLiteral("HD Webcam <\\\\?\\usb#vid_046d&pid_0825#...>")
                                     << QStringLiteral("HD Webcam");
        QTest::newRow("trimmed") << QStringLiteral("  Mic  <\\x>") << QStringLiteral("Mic");
        QTest::newRow("first place") << QStringLiteral("A <\\b <\\c") << QStringLiteral("A");
        QTest::newRow("plain") << QStringLiteral("HD Webcam") << QStringLiteral("HD Webcam");
        QTest::newRow("no backslash") << QStringLiteral("Mic <x") << QStringLiteral("Mic <x");
    }
    void cleanName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(CameraWidget::cleanName(name), shown);
    }

    // Entries without an id or with an empty id are skipped and the order of the rest is kept, but
    // any structural fault (not a list, a non-map element, a non-text id or name) empties the
    // whole list rather than leaving part of it.
    void microphoneAnswers_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QStringList>("ids");
        const QVariant none;
        QTest::newRow("entry without id left out")
            << QVariant(QVariantList{mic(QStringLiteral("a"), QStringLiteral("A")), mic(none, QStringLiteral("B"))})
            << QStringList{QStringLiteral("a")};
        QTest::newRow("empty id left out, order kept")
            << QVariant(QVariantList{mic(QStringLiteral("z"), none), mic(QString(), QStringLiteral("E")),
                                     mic(QStringLiteral("a"), QStringLiteral("A"))})
            << QStringList{QStringLiteral("z"), QStringLiteral("a")};
        QTest::newRow("not a list") << QVariant(QStringLiteral("a")) << QStringList{};
        QTest::newRow("no answer") << QVariant() << QStringList{};
        QTest::newRow("element not a map")
            << QVariant(QVariantList{mic(QStringLiteral("a"), QStringLiteral("A")), QStringLiteral("b")})
            << QStringList{};
        QTest::newRow("id not text") << QVariant(QVariantList{mic(7, QStringLiteral("A"))}) << QStringList{};
        QTest::newRow("name not text") << QVariant(QVariantList{mic(QStringLiteral("a"), QVariantList{})})
                                       << QStringList{};
    }
    void microphoneAnswers()
    {
        QFETCH(QVariant, answer);
        QFETCH(QStringList, ids);
        m_channel->listAnswer = answer;
        open();
        // Whatever the answer, the camera still opens.
        waitReady();
        QStringList got;
        for (const MicrophoneDevice &m : m_widget->microphones())
            got.append(m.id);
        QCOMPARE(got, ids);
        QCOMPARE(m_widget->microphoneList()->count(), ids.size());
        // With no microphones none is selected, the combo shows its placeholder, and setMicrophone
        // is never sent.
        if (ids.isEmpty()) {
            QVERIFY(!m_widget->selectedMicrophone());
            QCOMPARE(m_widget->microphoneList()->placeholderText(), QStringLiteral("میکروفون نیست"));
            QVERIFY(m_facility->log.filter(QStringLiteral("setMicrophone")).isEmpty());
        }
    }

    void savedChoices_data()
    {
        QTest::addColumn<QString>("savedCamera");
        QTest::addColumn<QString>("savedMicrophone");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("microphone");
        QTest::newRow("nothing saved: the first") << QString() << QString() << Hd << QStringLiteral("m1");
        QTest::newRow("saved ones attached") << Usb << QStringLiteral("m2") << Usb << QStringLiteral("m2");
        // A saved name missing from the device list falls back to the first device, and the
        // fallback is written back to preferences, as the getSelected checks below show.
        QTest::newRow("saved ones gone: the first, stored")
            << QStringLiteral("Old Camera <\\\\?\\gone>") << QStringLiteral("m9") << Hd << QStringLiteral("m1");
        // The name must match exactly, device path included.
        QTest::newRow("display name only") << QStringLiteral("USB Camera") << QString() << Hd << QStringLiteral("m1");
    }
    void savedChoices()
    {
        QFETCH(QString, savedCamera);
        QFETCH(QString, savedMicrophone);
        QFETCH(QString, camera);
        QFETCH(QString, microphone);
        m_prefs->setSelectedCamera(savedCamera).waitForFinished();
        m_prefs->setSelectedMicrophone(savedMicrophone).waitForFinished();
        open();
        waitReady();
        QCOMPARE(m_widget->selectedCamera()->name, camera);
        QCOMPARE(m_widget->selectedMicrophone()->id, microphone);
        QCOMPARE(m_prefs->getSelectedCamera(), camera);
        QCOMPARE(m_prefs->getSelectedMicrophone(), microphone);
        // The microphone is set before the camera is made; the list shows display names.
        const QStringList &log = m_facility->log;
        // indexOf gives -1 for a missing entry, so this first check keeps the ordering check below
        // from passing when setMicrophone was never logged.
        QVERIFY(log.indexOf(QStringLiteral("setMicrophone:") + microphone) >= 0);
        QVERIFY(log.indexOf(QStringLiteral("setMicrophone:") + microphone)
                < log.indexOf(QStringLiteral("create:") + camera));
        // The combo shows the cleaned display name, while selectedCamera and preferences keep the
        // full name.
        QCOMPARE(m_widget->cameraList()->currentText(), CameraWidget::cleanName(camera));
        QCOMPARE(m_widget->previewCase(), QStringLiteral("live"));
        QVERIFY(m_widget->mainButton()->isEnabled());
    }

    // With autoInitialize off the fake never reports initialisation, so only the widget's timer
    // ends the wait: at InitTimeoutMs - 1 nothing has happened, and the final 1 ms brings the
    // release of camera 1, the message and the noCamera state.
    void noInitialisedEventTimesOut()
    {
        m_facility->autoInitialize = false;
        open();
        QTRY_COMPARE(m_widget->pendingCameraId(), std::optional<int>(1));
        QCOMPARE(m_widget->previewCase(), QStringLiteral("progress"));
        m_timers->advance(CameraWidget::InitTimeoutMs - 1);
        // Lets queued callbacks run before the checks, so an early timeout would show up here.
        QCoreApplication::processEvents();
        QVERIFY(m_messages.isEmpty());
        QVERIFY(m_facility->released().isEmpty());
        m_timers->advance(1);
        QTRY_COMPARE(m_messages, QStringList{QStringLiteral("دوربین قطع شد")});
        QCOMPARE(m_facility->released(), QStringList{QStringLiteral("release:1")});
        QVERIFY(!m_widget->pendingCameraId());
        QVERIFY(m_widget->cameras().isEmpty());
        QCOMPARE(m_widget->previewCase(), QStringLiteral("noCamera"));
        QVERIFY(!m_widget->mainButton()->isEnabled());
        // "بررسی مجدد" starts again from the folder check and lists the devices anew.
        m_facility->autoInitialize = true;
        auto *retry = m_widget->findChild<QPushButton *>(QStringLiteral("retryButton"));
        QCOMPARE(retry->text(), QStringLiteral("بررسی مجدد"));
        retry->click();
        waitReady();
        // The retry creates a camera again, and the test expects id 2 here rather than the
        // released 1.
        QCOMPARE(m_widget->cameraId(), std::optional<int>(2));
    }

    // Camera 2 is still pending when camera 3 is requested; once both report initialised only 3
    // becomes current and 2 is released, with no message. Advancing the full timeout afterwards
    // shows the init timer no longer fires, and preferences hold the last choice.
    void newerCameraWinsSilently()
    {
        open();
        waitReady();
        m_facility->autoInitialize = false;
        m_widget->_onCameraChanged(m_facility->cameras.at(1));
        QTRY_COMPARE(m_widget->pendingCameraId(), std::optional<int>(2));
        QVERIFY(m_widget->isSwitching());
        // During the switch Start stays enabled but does nothing.
        QVERIFY(m_widget->isReady() && !m_widget->isInitialized());
        m_widget->_onCameraChanged(CameraDescription{Third, QStringLiteral("3")});
        QTRY_COMPARE(m_widget->pendingCameraId(), std::optional<int>(3));
        m_facility->initialised(2);
        m_facility->initialised(3);
        QTRY_COMPARE(m_widget->cameraId(), std::optional<int>(3));
        m_timers->advance(CameraWidget::InitTimeoutMs);
        QCoreApplication::processEvents();
        QVERIFY(m_messages.isEmpty());
        QVERIFY(m_facility->released().contains(QStringLiteral("release:2")));
        QVERIFY(!m_facility->released().contains(QStringLiteral("release:3")));
        QVERIFY(m_widget->isInitialized() && !m_widget->isSwitching());
        QCOMPARE(m_prefs->getSelectedCamera(), Third);
    }

    // A failure, a close and a second failure of the same camera must yield one message and one
    // release, and the widget stays opened in the noCamera state.
    void errorAndClosingEndOnce()
    {
        open();
        waitReady();
        m_facility->failCamera(1);
        m_facility->closeCamera(1);
        m_facility->failCamera(1);
        QCoreApplication::processEvents();
        QCOMPARE(m_messages, QStringList{QStringLiteral("دوربین قطع شد")});
        QCOMPARE(m_facility->released(), QStringList{QStringLiteral("release:1")});
        QVERIFY(!m_widget->cameraId() && !m_widget->isReady());
        QCOMPARE(m_widget->previewCase(), QStringLiteral("noCamera"));
        QVERIFY(m_widget->isOpened());
        // An event of another camera is not ours.
        m_widget->_refreshCameras();
        waitReady();
        // Id 1 was released above, so this failure belongs to no current camera; the message count
        // staying at one shows it is ignored.
        m_facility->failCamera(1);
        QCoreApplication::processEvents();
        QCOMPARE(m_messages.size(), 1);
    }

    // Destroying the widget while initialisation is pending releases the camera during
    // destruction; the late initialised event and the timeout then change nothing, and no other
    // camera is created.
    void leavingWhileInitialisingReleasesAtOnce()
    {
        m_facility->autoInitialize = false;
        open();
        QTRY_COMPARE(m_widget->pendingCameraId(), std::optional<int>(1));
        m_widget.reset();
        QCOMPARE(m_facility->released(), QStringList{QStringLiteral("release:1")});
        // The waiting initialisation ends later without touching anything.
        m_facility->initialised(1);
        m_timers->advance(CameraWidget::InitTimeoutMs);
        QCoreApplication::processEvents();
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!m_facility->log.contains(QStringLiteral("create:") + Usb));
    }

    void folderMissing_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("docDir");
        // An empty archive path, an empty document path and a path that climbs out of the archive
        // with ".." must each stop before devices are listed, and the escaping path must create no
        // folder outside.
        QTest::newRow("no archive folder") << QString() << QStringLiteral("video/1403/1403-05/987");
        QTest::newRow("no document folder") << QStringLiteral("root") << QString();
        QTest::newRow("outside the archive") << QStringLiteral("root") << QStringLiteral("../elsewhere");
    }
    void folderMissing()
    {
        QFETCH(QString, archive);
        QFETCH(QString, docDir);
        // Only the first row clears the path; the others keep the archive set in init, and the
        // text "root" is never used as a value.
        if (archive.isEmpty())
            m_prefs->setArchivePath(QString()).waitForFinished();
        open(docDir);
        QTRY_VERIFY(m_widget->folderMissing());
        QCOMPARE(m_widget->previewCase(), QStringLiteral("folderMissing"));
        QVERIFY(!m_widget->mainButton()->isEnabled());
        QVERIFY(!m_facility->log.contains(QStringLiteral("list")));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("elsewhere"))));
    }

    // While recording, a refresh is refused with a message and releases nothing; the refresh
    // button and both device lists are disabled.
    void refreshWhileRecordingOnlySays()
    {
        open();
        waitReady();
        m_widget->mainButton()->click();
        QTRY_VERIFY(m_widget->isRecording());
        QVERIFY(!m_widget->refreshButton()->isEnabled());
        QVERIFY(!m_widget->cameraList()->isEnabled() && !m_widget->microphoneList()->isEnabled());
        m_widget->_refreshCameras();
        QCOMPARE(m_messages, QStringList{QStringLiteral("دوربین در حال ضبط است")});
        QVERIFY(m_widget->isRecording());
        QVERIFY(m_facility->released().isEmpty());
    }

    // The widget is built here directly to install callbacks; onVideoSaved fails the test if
    // called, so closing the camera mid-recording must delete the file rather than file it, report
    // true then false, stop once and leave no timer active.
    void errorWhileRecordingDropsTheRecording()
    {
        QList<bool> states;
        CameraWidgetConfig config;
        config.docDir = QStringLiteral("video/1403/1403-05/987");
        config.onRecordingStateChanged = [&states](bool r) { states.append(r); };
        config.onVideoSaved = [](const QString &) { QFAIL("nothing may be filed"); };
        m_widget = std::make_unique<CameraWidget>(*m_prefs, config, CameraServices{m_facility, m_channel, m_timers});
        connect(m_widget.get(), &CameraWidget::messageShown, this, [this](const QString &t) { m_messages.append(t); });
        waitReady();
        m_widget->mainButton()->click();
        QTRY_VERIFY(m_widget->isRecording());
        const QString recording = m_facility->lastRecording();
        QVERIFY(QFileInfo::exists(recording));
        m_facility->closeCamera(1);
        QTRY_VERIFY(!QFileInfo::exists(recording));
        QCOMPARE(states, (QList<bool>{true, false}));
        QCOMPARE(m_messages, QStringList{QStringLiteral("دوربین قطع شد")});
        QVERIFY(!m_widget->isRecording() && !m_widget->cameraId());
        QCOMPARE(m_facility->log.filter(QStringLiteral("stop:")).size(), 1);
        QCOMPARE(m_timers->activeTimers(), 0);
    }

#ifdef VELUNOR_WITH_CAMERA
    // Runs only when no video input is attached, using the real Qt services with manual timers,
    // and expects the noCamera state and the empty-list placeholder.
    void qtBackendWithoutCamera()
    {
        if (!QMediaDevices::videoInputs().isEmpty())
            QSKIP("a camera is attached to this machine");
        CameraServices services = qtCameraServices();
        services.timers = m_timers;
        CameraWidgetConfig config;
        config.docDir = QStringLiteral("video/1403/1403-05/987");
        m_widget = std::make_unique<CameraWidget>(*m_prefs, config, services);
        QTRY_VERIFY(m_widget->isOpened());
        QTRY_COMPARE(m_widget->previewCase(), QStringLiteral("noCamera"));
        QVERIFY(m_widget->cameras().isEmpty());
        QVERIFY(!m_widget->mainButton()->isEnabled());
        QCOMPARE(m_widget->cameraList()->placeholderText(), QStringLiteral("دوربین نیست"));
    }
#endif
};

// QTEST_MAIN supplies main and runs each private slot with init before and cleanup after it,
// feeding rows from the matching _data function.
QTEST_MAIN(TestCameraWidget)
#include "test_camera_widget.moc"
