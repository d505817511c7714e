/*
 * Drives the Suprema and Futronic capture loops, `runSuprema` and `runFutronic`, against
 * NativeScenario scripts that stand for the vendor libraries. The checks cover which messages
 * reach the port, which native calls are made and how long the loop pauses. Each scenario lists
 * capture steps (Suprema) or passes (Futronic), built by the helpers below. A RecordingPort
 * collects message texts and frame bytes in send order, and Pauses replaces sleeping with
 * recording, ending the loop after a set number of pauses. The tests cover start-up failures,
 * no-finger waiting, quality and darkness judging, counted versus tolerated read errors, and frame
 * sizes. They also check that the library is shut down or the device closed once.
 */
#include "fingerprint_test_port.h"
#include "native_scenario.h"

#include "core/fingerprint_worker.h"
#include "platform/system_paths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace velunor;
using namespace velunor::fingerprint;
using namespace Qt::Literals::StringLiterals;

namespace {

// The build's program folder, holding the "fingerprint" and "fingerprint-basic" library folders
// that `library` resolves into.
const QString ProgramDir = QStringLiteral(VELUNOR_PROGRAM_DIR);
// The error text expected whenever no scanner can be reached: init/update failure, code -101, zero
// scanners, a null handle or a failed open.
const QString NotConnected = QStringLiteral("دستگاه اثر انگشت متصل نیست یا درایور نصب نیست");

// A Suprema capture step that yields a width × height frame filled with `fill`. Extra keys such as
// quality, infoStatus, bufferStatus or times are merged into the same step object.
QJsonObject frameStep(int width, int height, int fill, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("frame"),
                 QJsonObject{{QStringLiteral("width"), width},
                             {QStringLiteral("height"), height},
                             {QStringLiteral("fill"), fill}});
    return extra;
}

// A step that returns `code` instead of a frame, repeated `times` times.
QJsonObject status(int code, int times = 1)
{
    return QJsonObject{{QStringLiteral("status"), code}, {QStringLiteral("times"), times}};
}

// A Futronic pass returning a frame of `fill`. It carries no size, because the Futronic scenario
// sets width and height once at top level.
QJsonObject readFrame(int fill, int times = 1)
{
    return QJsonObject{{QStringLiteral("frame"), QJsonObject{{QStringLiteral("fill"), fill}}},
                       {QStringLiteral("times"), times}};
}

// A Futronic pass failing with `code`, repeated `times` times.
QJsonObject readError(qint64 code, int times = 1)
{
    return QJsonObject{{QStringLiteral("error"), code}, {QStringLiteral("times"), times}};
}

// A Futronic pass reporting no finger on the glass.
QJsonObject noFinger(int times = 1)
{
    return QJsonObject{{QStringLiteral("finger"), false}, {QStringLiteral("times"), times}};
}

// The loop's pauses, recorded instead of slept; the loop is stopped after `stopAfter` of them.
struct Pauses {
    QList<int> list;
    // 1000 is far more pauses than any scripted run takes, so by default the script ends the run,
    // not this limit.
    int stopAfter = 1000;
    // Records each pause length instead of sleeping, so the tests run instantly and can check the
    // values.
    SleepCallback sleep()
    {
        return [this](int ms) { list.append(ms); };
    }
    // Becomes true once `stopAfter` pauses are recorded. For example, with 40 the loop stops after
    // its fortieth pause. Both callbacks capture `this`, so the Pauses object must outlive the run
    // call.
    StoppedCallback stopped()
    {
        return [this] { return list.size() >= stopAfter; };
    }
};

// For example, ("fingerprint", "UFScanner.dll") gives ProgramDir/fingerprint/UFScanner.dll. The
// "fingerprint-basic" folder holds a library without the quality and diode functions.
QString library(const QString &folder, const QString &file)
{
    return QDir(ProgramDir).filePath(folder + QLatin1Char('/') + file);
}

} // namespace

class TestFingerprintLoops : public QObject {
    Q_OBJECT
private slots:
    // Set once for the whole class, since no test here changes it.
    void initTestCase() { SystemPaths::setProgramDir(ProgramDir); }

    void suprema_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("deviceIndex");
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<QStringList>("messages");

        const QString ready = QStringLiteral("ready:Suprema");
        const QString movable = QStringLiteral("movable");
        const QString fp = QStringLiteral("fingerprint");
        // Init code -201 leads to a UFS_Update call. When update returns 0 the loop runs normally,
        // and when it fails the loop stops with the not-connected error before "ready".
        QTest::newRow("init -201, update 0")
            << QJsonObject{{u"init"_s, -201}, {u"update"_s, 0}, {u"captures"_s, QJsonArray{frameStep(10, 10, 0)}}} << fp
            << 0 << 1000 << QStringList{ready, QStringLiteral("captured:good")};
        QTest::newRow("init -201, update fails") << QJsonObject{{u"init"_s, -201}, {u"update"_s, -1}} << fp << 0 << 1000
                                                 << QStringList{QStringLiteral("error:") + NotConnected};
        // Code -11 means no finger. "waiting" is sent once, not on each of the 40 pauses.
        QTest::newRow("no finger until stopped") << QJsonObject{{u"captures"_s, QJsonArray{status(-11)}}} << fp << 0
                                                 << 40 << QStringList{ready, QStringLiteral("waiting")};
        // Quality 39 is judged bad even on a dark frame, and 40 is good.
        QTest::newRow("quality 39, then 40")
            << QJsonObject{{u"captures"_s,
                            QJsonArray{frameStep(10, 10, 0, {{u"quality"_s, 39}}),
                                       frameStep(10, 10, 0, {{u"quality"_s, 40}})}}}
            << fp << 0 << 1000 << QStringList{ready, QStringLiteral("frame:bad"), QStringLiteral("captured:good")};
        // When the quality cannot be read, the frame keeps its own dark-pixel judgement.
        QTest::newRow("quality unreadable keeps good")
            << QJsonObject{{u"captures"_s, QJsonArray{frameStep(10, 10, 0, {{u"qualityStatus"_s, -1}})}}} << fp << 0
            << 1000 << QStringList{ready, QStringLiteral("captured:good")};
        // Without a quality function only the pixels count: the white frame is bad despite quality
        // 99, and the dark one captures despite quality 1.
        QTest::newRow("no quality function: first good frame")
            << QJsonObject{{u"captures"_s,
                            QJsonArray{frameStep(10, 10, 255, {{u"quality"_s, 99}}),
                                       frameStep(10, 10, 0, {{u"quality"_s, 1}})}}}
            << QStringLiteral("fingerprint-basic") << 0 << 1000
            << QStringList{ready, QStringLiteral("frame:bad"), QStringLiteral("captured:good")};
        QTest::newRow("-102 at once") << QJsonObject{{u"captures"_s, QJsonArray{status(-102)}}} << fp << 0 << 1000
                                      << QStringList{ready,
                                                     QStringLiteral("error:مجوز اسکنر Suprema نامعتبر یا منقضی است")};
        QTest::newRow("-101 at once") << QJsonObject{{u"captures"_s, QJsonArray{status(-11), status(-101)}}} << fp << 0
                                      << 1000
                                      << QStringList{ready, QStringLiteral("waiting"),
                                                     QStringLiteral("error:") + NotConnected};
        // Each -999 failure sends "movable" and is counted. Any frame, even a bad one, resets the
        // count, so two runs of 24 never reach the limit.
        QTest::newRow("24 counted, a frame, 24 more")
            << QJsonObject{{u"captures"_s,
                            QJsonArray{status(-999, 24), frameStep(10, 10, 255), status(-999, 24),
                                       frameStep(10, 10, 0)}}}
            << fp << 0 << 1000
            << (QStringList{ready} + repeated(movable, 24) + QStringList{QStringLiteral("frame:bad")}
                + repeated(movable, 24) + QStringList{QStringLiteral("captured:good")});
        // No-finger codes do not reset the count: 12 + 13 = 25 failures. The 25th sends the error
        // with code -999 instead of a twelfth "movable" in the second run.
        QTest::newRow("25 counted with no-finger codes between")
            << QJsonObject{{u"captures"_s, QJsonArray{status(-999, 12), status(-11, 5), status(-999, 13)}}} << fp << 0
            << 1000
            << (QStringList{ready} + repeated(movable, 12) + QStringList{QStringLiteral("waiting")}
                + repeated(movable, 12) + QStringList{QStringLiteral("error:خطا در دریافت تصویر از اسکنر (کد -999)")});
        // Code -221 is tolerated: 30 of them send "movable" but never count toward the limit.
        QTest::newRow("tolerated codes are not counted")
            << QJsonObject{{u"captures"_s, QJsonArray{status(-221, 30), frameStep(10, 10, 0)}}} << fp << 0 << 1000
            << (QStringList{ready} + repeated(movable, 30) + QStringList{QStringLiteral("captured:good")});
        QTest::newRow("image information fails")
            << QJsonObject{{u"captures"_s, QJsonArray{frameStep(10, 10, 0, {{u"infoStatus"_s, -5}})}}} << fp << 0
            << 1000 << QStringList{ready, QStringLiteral("error:دریافت ابعاد تصویر از اسکنر ناموفق بود (کد -5)")};
        // A zero width fails the image-information step with code 0.
        QTest::newRow("image information empty")
            << QJsonObject{{u"captures"_s, QJsonArray{frameStep(0, 10, 0)}}} << fp << 0 << 1000
            << QStringList{ready, QStringLiteral("error:دریافت ابعاد تصویر از اسکنر ناموفق بود (کد 0)")};
        // 5000 × 5000 = 25,000,000 bytes, above 16 MiB (16,777,216), and is refused with the same
        // code-0 error.
        QTest::newRow("image above 16 MiB")
            << QJsonObject{{u"captures"_s, QJsonArray{frameStep(5000, 5000, 0)}}} << fp << 0 << 1000
            << QStringList{ready, QStringLiteral("error:دریافت ابعاد تصویر از اسکنر ناموفق بود (کد 0)")};
        // Failed buffer reads count toward the same limit of 25 but send no "movable". The 25th
        // ends the loop with that read's code.
        QTest::newRow("failed image reads are counted")
            << QJsonObject{{u"captures"_s,
                            QJsonArray{frameStep(10, 10, 0, {{u"bufferStatus"_s, -77}, {u"times"_s, 25}})}}}
            << fp << 0 << 1000 << QStringList{ready, QStringLiteral("error:خطا در دریافت تصویر از اسکنر (کد -77)")};
        QTest::newRow("no scanner") << QJsonObject{{u"count"_s, 0}} << fp << 0 << 1000
                                    << QStringList{QStringLiteral("error:") + NotConnected};
        QTest::newRow("no handle") << QJsonObject{{u"nullHandle"_s, true}} << fp << 0 << 1000
                                   << QStringList{QStringLiteral("error:") + NotConnected};
    }
    // Runs the loop for each row. Every recorded pause must be 60 ms.
    void suprema()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(QString, folder);
        QFETCH(int, deviceIndex);
        QFETCH(int, stopAfter);
        NativeScenario native(QJsonObject{{QStringLiteral("suprema"), scenario}});
        Kernel kernel;
        RecordingPort port;
        Pauses pauses;
        pauses.stopAfter = stopAfter;
        runSuprema(port, kernel, deviceIndex, library(folder, QStringLiteral("UFScanner.dll")), pauses.stopped(),
                   pauses.sleep());
        QTEST(port.texts(), "messages");
        // Whatever the end, the library is shut down exactly once.
        QCOMPARE(native.calls().count(QStringLiteral("UFS_Uninit")), 1);
        for (int ms : pauses.list)
            QCOMPARE(ms, 60);
    }

    // Index 1 of 2 opens handle 1. Index 2 is past the end, and the handle call is made with 0
    // instead.
    void supremaOpensTheChosenScanner_data()
    {
        QTest::addColumn<int>("deviceIndex");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("call");
        QTest::newRow("index 1 of 2") << 1 << 2 << QStringLiteral("UFS_GetScannerHandle 1");
        QTest::newRow("index 2 of 2") << 2 << 2 << QStringLiteral("UFS_GetScannerHandle 0");
    }
    void supremaOpensTheChosenScanner()
    {
        QFETCH(int, deviceIndex);
        QFETCH(int, count);
        NativeScenario native(QJsonObject{
            {QStringLiteral("suprema"),
             QJsonObject{{u"count"_s, count}, {u"init"_s, -201}, {u"captures"_s, QJsonArray{frameStep(4, 4, 0)}}}}});
        Kernel kernel;
        RecordingPort port;
        Pauses pauses;
        runSuprema(port, kernel, deviceIndex, library(QStringLiteral("fingerprint"), QStringLiteral("UFScanner.dll")),
                   pauses.stopped(), pauses.sleep());
        const QStringList calls = native.calls();
        QVERIFY2(calls.contains(QStringLiteral("UFS_Update")), qPrintable(calls.join(u'|')));
        QFETCH(QString, call);
        QVERIFY2(calls.contains(call), qPrintable(calls.join(u'|')));
        // With a 4 × 4 frame the last sent buffer must be exactly 16 bytes.
        QVERIFY(calls.contains(QStringLiteral("UFS_SetParameter h 201 3000")));
        QCOMPARE(port.frames.last().size(), 16);
    }

    // The frames shrink and then grow (20×20, 10×10, 30×30). Each is sent with exactly width ×
    // height bytes, not the size of any larger buffer kept from before.
    void supremaImageBufferGrowsAndFramesKeepTheirSize()
    {
        NativeScenario native(QJsonObject{
            {QStringLiteral("suprema"),
             QJsonObject{
                 {u"captures"_s, QJsonArray{frameStep(20, 20, 255), frameStep(10, 10, 255), frameStep(30, 30, 0)}}}}});
        Kernel kernel;
        RecordingPort port;
        Pauses pauses;
        runSuprema(port, kernel, 0, library(QStringLiteral("fingerprint"), QStringLiteral("UFScanner.dll")),
                   pauses.stopped(), pauses.sleep());
        // Entry 0 belongs to the "ready" message, so the frames sit at entries 1 to 3 of the
        // frames list, which runs parallel to the messages.
        QCOMPARE(port.frames.size(), 4); // ready and three frames
        QCOMPARE(port.frames[1].size(), 400);
        QCOMPARE(port.frames[2].size(), 100);
        QCOMPARE(port.frames[3].size(), 900);
        QCOMPARE(port.messages[3].value(QStringLiteral("width")).toInt(), 30);
    }

    // A missing file and a file that merely starts with "MZ" must both give the same load error
    // naming the file. No native call may be made in either case.
    void libraryLoadFailures_data()
    {
        QTest::addColumn<bool>("suprema");
        QTest::addColumn<bool>("notALibrary");
        QTest::newRow("suprema, missing file") << true << false;
        QTest::newRow("suprema, not a library") << true << true;
        QTest::newRow("futronic, missing file") << false << false;
        QTest::newRow("futronic, not a library") << false << true;
    }
    void libraryLoadFailures()
    {
        QFETCH(bool, suprema);
        QFETCH(bool, notALibrary);
        QTemporaryDir dir;
        const QString name = suprema ? QStringLiteral("UFScanner.dll") : QStringLiteral("ftrScanAPI.dll");
        const QString path = dir.filePath(name);
        if (notALibrary) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("MZ this is not a library");
        }
        NativeScenario native;
        Kernel kernel;
        RecordingPort port;
        Pauses pauses;
        if (suprema)
            runSuprema(port, kernel, 0, path, pauses.stopped(), pauses.sleep());
        else
            runFutronic(port, kernel, 3, path, pauses.stopped(), pauses.sleep());
        QCOMPARE(port.texts(),
                 QStringList{QStringLiteral("error:بارگذاری ") + name
                             + QStringLiteral(" ناموفق بود (فایل باید ۶۴ بیتی باشد)")});
        QVERIFY(native.calls().isEmpty());
    }

    void futronic_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<QStringList>("messages");

        const QString ready = QStringLiteral("ready:Futronic");
        const QString good = QStringLiteral("frame:good");
        const QString movable = QStringLiteral("movable");
        // "waiting" is sent once, however many no-finger passes follow, until the loop stops after
        // 30 pauses.
        QTest::newRow("no finger until stopped") << QJsonObject{{u"passes"_s, QJsonArray{noFinger()}}} << 30
                                                 << QStringList{ready, QStringLiteral("waiting")};
        // Futronic frames are inverted (see `futronicInvertsFrames`), so a read of 255 becomes
        // dark and good. Three good frames in a row capture. The bad one in the middle resets the
        // run, so the three frames after it are needed.
        QTest::newRow("good, good, bad, good, good, good")
            << QJsonObject{{u"passes"_s, QJsonArray{readFrame(255, 2), readFrame(0), readFrame(255, 3)}}} << 1000
            << QStringList{ready, good, good, QStringLiteral("frame:bad"), good, good, QStringLiteral("captured:good")};
        // A read of 0 inverts to all white, which is never good. The loop stops after three
        // pauses, one per frame.
        QTest::newRow("all 0 as read is never good")
            << QJsonObject{{u"passes"_s, QJsonArray{readFrame(0)}}} << 3
            << QStringList{ready, QStringLiteral("frame:bad"), QStringLiteral("frame:bad"),
                           QStringLiteral("frame:bad")};
        // A no-finger pass sends "waiting" and drops the two good frames, so three new ones are
        // needed.
        QTest::newRow("a lifted finger restarts the run")
            << QJsonObject{{u"passes"_s, QJsonArray{readFrame(255, 2), noFinger(), readFrame(255, 3)}}} << 1000
            << QStringList{ready, good, good, QStringLiteral("waiting"), good, good, QStringLiteral("captured:good")};
        // Each of these three codes ends the loop at once with its own text, even after a good
        // frame, as in the 0x20000006 row.
        QTest::newRow("0x20000004")
            << QJsonObject{{u"passes"_s, QJsonArray{readError(0x20000004)}}} << 1000
            << QStringList{
                   ready,
                   QStringLiteral(
                       "error:سخت‌افزار اسکنر با این نسخه ftrScanAPI.dll سازگار نیست")};
        QTest::newRow("0x20000005") << QJsonObject{{u"passes"_s, QJsonArray{readError(0x20000005)}}} << 1000
                                    << QStringList{
                                           ready,
                                           QStringLiteral("error:فریمور اسکنر با این نسخه ftrScanAPI.dll سازگار نیست")};
        QTest::newRow("0x20000006") << QJsonObject{{u"passes"_s, QJsonArray{readFrame(255), readError(0x20000006)}}}
                                    << 1000
                                    << QStringList{ready, good,
                                                   QStringLiteral("error:کد مجوز ftrScanAPI.dll نامعتبر است")};
        // 24 failures send "movable". The 25th sends the error, which carries the code in hex.
        QTest::newRow("25 × code 31")
            << QJsonObject{{u"passes"_s, QJsonArray{readError(31, 25)}}} << 1000
            << (QStringList{ready} + repeated(movable, 24)
                + QStringList{QStringLiteral(
                    "error:ارتباط با اسکنر قطع شد یا دستگاه پاسخ نمی‌دهد (کد 0x0000001F)")});
        // Code 4306 is tolerated: it sends "movable" but is never counted.
        QTest::newRow("tolerated 4306 not counted")
            << QJsonObject{{u"passes"_s, QJsonArray{readError(4306, 30), readFrame(255, 3)}}} << 1000
            << (QStringList{ready} + repeated(movable, 30) + QStringList{good, good, QStringLiteral("captured:good")});
        QTest::newRow("24 counted, a frame, 24 more")
            << QJsonObject{{u"passes"_s,
                            QJsonArray{readError(31, 24), readFrame(0), readError(31, 24), readFrame(255, 3)}}}
            << 1000
            << (QStringList{ready} + repeated(movable, 24) + QStringList{QStringLiteral("frame:bad")}
                + repeated(movable, 24) + QStringList{good, good, QStringLiteral("captured:good")});
        // When the open fails, the device is never closed (see `futronic`).
        QTest::newRow("open fails") << QJsonObject{{u"openError"_s, 5}} << 1000
                                    << QStringList{QStringLiteral("error:") + NotConnected};
        QTest::newRow("size unreadable") << QJsonObject{{u"sizeError"_s, 21}} << 1000
                                         << QStringList{
                                                QStringLiteral("error:دریافت ابعاد تصویر از اسکنر ناموفق بود (کد 21)")};
        // A zero width or a size above 16 MiB gives an invalid-size error. This is a different
        // text from the failed size read.
        QTest::newRow("width 0") << QJsonObject{{u"width"_s, 0}} << 1000
                                 << QStringList{QStringLiteral("error:ابعاد تصویر اسکنر نامعتبر است")};
        QTest::newRow("above 16 MiB") << QJsonObject{{u"width"_s, 5000}, {u"height"_s, 5000}} << 1000
                                      << QStringList{QStringLiteral("error:ابعاد تصویر اسکنر نامعتبر است")};
    }
    // Scenarios without their own size get 8 × 6. The device is closed exactly once unless opening
    // failed.
    void futronic()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(int, stopAfter);
        if (!scenario.contains(QStringLiteral("width"))) {
            scenario.insert(QStringLiteral("width"), 8);
            scenario.insert(QStringLiteral("height"), 6);
        }
        NativeScenario native(QJsonObject{{QStringLiteral("futronic"), scenario}});
        Kernel kernel;
        RecordingPort port;
        Pauses pauses;
        pauses.stopAfter = stopAfter;
        runFutronic(port, kernel, 3, library(QStringLiteral("fingerprint"), QStringLiteral("ftrScanAPI.dll")),
                    pauses.stopped(), pauses.sleep());
        QTEST(port.texts(), "messages");
        const int closes = native.calls().count(QStringLiteral("ftrScanCloseDevice"));
        QCOMPARE(closes, scenario.contains(QStringLiteral("openError")) ? 0 : 1);
    }

    // Frames are sent inverted, 255 minus each byte: a read of 255 gives 0 and a read of 200 gives
    // 55, over 4 × 3 = 12 bytes. Entries 1 and 3 are the first and third frames, after "ready".
    void futronicInvertsFrames()
    {
        NativeScenario native(QJsonObject{{QStringLiteral("futronic"),
                                           QJsonObject{{u"width"_s, 4},
                                                       {u"height"_s, 3},
                                                       {u"passes"_s, QJsonArray{readFrame(255, 2), readFrame(200)}}}}});
        Kernel kernel;
        RecordingPort port;
        Pauses pauses;
        pauses.stopAfter = 3;
        runFutronic(port, kernel, 3, library(QStringLiteral("fingerprint"), QStringLiteral("ftrScanAPI.dll")),
                    pauses.stopped(), pauses.sleep());
        QCOMPARE(port.frames[1], QByteArray(12, char(0)));
        QCOMPARE(port.frames[3], QByteArray(12, char(55)));
        QCOMPARE(port.messages[1].value(QStringLiteral("width")).toInt(), 4);
        QCOMPARE(port.messages[1].value(QStringLiteral("height")).toInt(), 3);
    }

    void futronicDiodeSignal_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("diodeCalls");
        QTest::newRow("with the function") << QStringLiteral("fingerprint")
                                           << QStringList{QStringLiteral("ftrScanSetDiodesStatus 255 0"),
                                                          QStringLiteral("ftrScanSetDiodesStatus 0 0")};
        QTest::newRow("without it") << QStringLiteral("fingerprint-basic") << QStringList{};
    }
    // With the diode function, a capture sets the diodes to 255 and then back to 0, with the 400
    // ms pause between them. The "fingerprint-basic" library makes no diode calls. Either way the
    // device close is the last native call.
    void futronicDiodeSignal()
    {
        QFETCH(QString, folder);
        NativeScenario native(
            QJsonObject{{QStringLiteral("futronic"),
                         QJsonObject{{u"width"_s, 4}, {u"height"_s, 4}, {u"passes"_s, QJsonArray{readFrame(255)}}}}});
        Kernel kernel;
        RecordingPort port;
        Pauses pauses;
        runFutronic(port, kernel, 3, library(folder, QStringLiteral("ftrScanAPI.dll")), pauses.stopped(),
                    pauses.sleep());
        QStringList diodes;
        for (const QString &call : native.calls()) {
            if (call.startsWith(QStringLiteral("ftrScanSetDiodesStatus")))
                diodes << call;
        }
        QTEST(diodes, "diodeCalls");
        // The pauses: 60 after each of the first two frames, then 400 inside the signal.
        const QList<int> expected = diodes.isEmpty() ? QList<int>{60, 60} : QList<int>{60, 60, 400};
        QCOMPARE(pauses.list, expected);
        QCOMPARE(native.calls().last(), QStringLiteral("ftrScanCloseDevice"));
    }
};

QTEST_MAIN(TestFingerprintLoops)
#include "test_fingerprint_loops.moc"
