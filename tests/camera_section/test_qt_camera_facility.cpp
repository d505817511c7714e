/*
 * Exercises the Qt Multimedia facility and its microphone channel directly, each test building a
 * fresh facility and a channel that holds the same facility. failureOf turns a future's outcome
 * into one string, the runtime_error's message or "no failure", so each data row compares a single
 * value. A second test lists microphones, sets one through the channel and reads the id back from
 * the facility, showing channel calls act on the facility they were given.
 */
#include <functional>
#include <stdexcept>

#include <QTest>

#include "camera_section/qt_camera_facility.h"

using namespace velunor;

// The Qt Multimedia facility on a machine without the device a call names:
// every such call fails through its future with a reason, and nothing throws
// at the caller.
class TestQtCameraFacility : public QObject {
    Q_OBJECT

private:
    // waitForFinished rethrows an exception stored in the future; only std::runtime_error is
    // caught, so any other type escapes and fails the test.
    template<typename T>
    static QString failureOf(QFuture<T> future)
    {
        try {
            future.waitForFinished();
            return QStringLiteral("no failure");
        } catch (const std::runtime_error &e) {
            return QString::fromUtf8(e.what());
        }
    }

private slots:
    void failures_data()
    {
        QTest::addColumn<std::function<QString(QtCameraFacility &, QtMicrophoneChannel &)>>("call");
        QTest::addColumn<QString>("reason");
        using Call = std::function<QString(QtCameraFacility &, QtMicrophoneChannel &)>;
        // The id 7 used below names no camera on a fresh facility; releasing it is the one call
        // expected to finish without failure.
        QTest::newRow("a camera that is not attached") << Call([](QtCameraFacility &f, QtMicrophoneChannel &) {
            return failureOf(f.createCamera({QStringLiteral("Gone <\\x>"), QStringLiteral("no-such-device")}, {}));
        }) << QStringLiteral("camera not attached");
        QTest::newRow("initialising an unknown camera")
            << Call([](QtCameraFacility &f, QtMicrophoneChannel &) { return failureOf(f.initializeCamera(7)); })
            << QStringLiteral("no such camera");
        QTest::newRow("recording with an unknown camera")
            << Call([](QtCameraFacility &f, QtMicrophoneChannel &) { return failureOf(f.startVideoRecording(7)); })
            << QStringLiteral("no camera to record");
        QTest::newRow("stopping what does not record")
            << Call([](QtCameraFacility &f, QtMicrophoneChannel &) { return failureOf(f.stopVideoRecording(7)); })
            << QStringLiteral("no recording");
        QTest::newRow("releasing an unknown camera")
            << Call([](QtCameraFacility &f, QtMicrophoneChannel &) { return failureOf(f.releaseCamera(7)); })
            << QStringLiteral("no failure");
        QTest::newRow("an unknown channel method") << Call([](QtCameraFacility &, QtMicrophoneChannel &c) {
            return failureOf(c.invokeMethod(QStringLiteral("startRecording"), {}));
        }) << QStringLiteral("unknown method");
    }
    void failures()
    {
        QFETCH(std::function<QString(QtCameraFacility &, QtMicrophoneChannel &)>, call);
        QFETCH(QString, reason);
        // Built per row, so no camera or microphone state carries from one row to the next.
        auto facility = std::make_shared<QtCameraFacility>();
        QtMicrophoneChannel channel(facility);
        QCOMPARE(call(*facility, channel), reason);
    }

    // The microphones the channel lists each carry an id and a name (a machine
    // without a sound card lists none).
    void microphonesCarryIdAndName()
    {
        auto facility = std::make_shared<QtCameraFacility>();
        QtMicrophoneChannel channel(facility);
        QFuture<QVariant> answer = channel.invokeMethod(QStringLiteral("listMicrophones"), {});
        answer.waitForFinished();
        // The answer must be a list even when the machine has no microphones, in which case the
        // loop checks nothing.
        QCOMPARE(answer.result().typeId(), QMetaType::QVariantList);
        for (const QVariant &entry : answer.result().toList()) {
            QVERIFY(!entry.toMap().value(QStringLiteral("id")).toString().isEmpty());
            QVERIFY(entry.toMap().contains(QStringLiteral("name")));
        }
        // isFinished is read right after the call without waiting, so setMicrophone must complete
        // at once; the id then reads back from the facility as bytes.
        QVERIFY(channel
                    .invokeMethod(QStringLiteral("setMicrophone"),
                                  QVariantMap{{QStringLiteral("id"), QStringLiteral("m1")}})
                    .isFinished());
        QCOMPARE(facility->microphoneId(), QByteArray("m1"));
    }
};

QTEST_MAIN(TestQtCameraFacility)
#include "test_qt_camera_facility.moc"
