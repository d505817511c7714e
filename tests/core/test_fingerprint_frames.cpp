/*
 * Tests the frame helpers behind scanning: device labels, the dark-pixel test for a good frame,
 * and FrameTracker's count of consecutive good frames. It also covers the problem and error texts,
 * the hex format, and turning a grey frame into an image or PNG. RecordingPort stands in for
 * ReplyPort and keeps every message and pixel buffer the tracker sends, so a test can read the
 * last one. The conversions run through futures, and a wrong-size frame comes back as a
 * FingerprintException from the future.
 */
#include "core/fingerprint_frames.h"
#include "core/fingerprint_scanner.h"
#include "core/fingerprint_worker.h"

#include <QJsonObject>
#include <QTest>

using namespace velunor;
using namespace velunor::fingerprint;

namespace {

// One captured send: the JSON message and the pixel bytes that came with it.
struct Sent {
    QJsonObject message;
    QByteArray pixels;
};

// Appends every send in order, so a test reads its result with `sent.last()`.
class RecordingPort : public ReplyPort {
public:
    void send(const QJsonObject &message, QByteArray pixels) override { sent.append({message, pixels}); }
    QList<Sent> sent;
};

// `length` bytes of 255 with the first `dark` sampled offsets (0, 4, 8, …) set to `value`.
QByteArray frameWith(int length, int dark, char value = 0)
{
    // Starts fully white (255), so only the bytes written below can count as dark.
    QByteArray bytes(length, char(255));
    for (int i = 0; i < dark; ++i)
        bytes[i * 4] = value;
    return bytes;
}

} // namespace

class TestFingerprintFrames : public QObject {
    Q_OBJECT
private slots:
    // With no name the label is the make word. A name already holding the own make's word, in any
    // case (e.g. "SUPREMA"), is used as is. Any other name, even one holding the other make's
    // word, becomes "Make - name".
    void label_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("suprema, no name") << 1 << QString() << QStringLiteral("Suprema");
        QTest::newRow("futronic, no name") << 0 << QString() << QStringLiteral("Futronic");
        QTest::newRow("name holds the make")
            << 1 << QStringLiteral("BioMini SUPREMA Reader") << QStringLiteral("BioMini SUPREMA Reader");
        QTest::newRow("other name") << 0 << QStringLiteral("USB Reader") << QStringLiteral("Futronic - USB Reader");
        QTest::newRow("other make's word")
            << 1 << QStringLiteral("Futronic clone") << QStringLiteral("Suprema - Futronic clone");
    }
    void label()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        FingerprintDevice device;
        device.type = FingerprintDeviceType(type);
        device.name = name;
        QTEST(device.label(), "label");
    }

    // Only every fourth byte is sampled, so 1000 bytes give 250 samples. The rows pin the boundary
    // at 20 dark samples there, while for 10 bytes (samples at 0, 4, 8) one dark sample is enough.
    // A dark byte at offset 1 is never looked at, a value of 127 counts as dark and 128 does not,
    // and an empty frame is never good.
    void isGoodFrame_data()
    {
        QTest::addColumn<QByteArray>("pixels");
        QTest::addColumn<bool>("good");
        QTest::newRow("1000 bytes, 20 dark of 250") << frameWith(1000, 20) << true;
        QTest::newRow("1000 bytes, 19 dark of 250") << frameWith(1000, 19) << false;
        QTest::newRow("10 bytes, one dark sample") << frameWith(10, 1) << true;
        QTest::newRow("10 bytes, dark byte not sampled")
            << QByteArray("\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff", 10) << false;
        QTest::newRow("127 is dark") << frameWith(10, 1, char(127)) << true;
        QTest::newRow("128 is not") << frameWith(10, 1, char(128)) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void isGoodFrame()
    {
        QFETCH(QByteArray, pixels);
        QTEST(fingerprint::isGoodFrame(pixels), "good");
    }

    // `required` is the length of the run of good frames. Frames before the run completes go out
    // as "frame" and the frame completing it as "captured". In the third row the bad fourth frame
    // restarts the count, so only the sixth frame captures.
    void trackerRequiresARun_data()
    {
        QTest::addColumn<int>("required");
        QTest::addColumn<QList<bool>>("goods");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("one, good") << 1 << QList<bool>{true} << QStringList{QStringLiteral("captured")};
        QTest::newRow("one, bad then good")
            << 1 << QList<bool>{false, true} << QStringList{QStringLiteral("frame"), QStringLiteral("captured")};
        QTest::newRow("three, broken run")
            << 3 << QList<bool>{true, true, false, true, true, true}
            << QStringList{QStringLiteral("frame"), QStringLiteral("frame"), QStringLiteral("frame"),
                           QStringLiteral("frame"), QStringLiteral("frame"), QStringLiteral("captured")};
    }
    void trackerRequiresARun()
    {
        QFETCH(int, required);
        QFETCH(QList<bool>, goods);
        RecordingPort port;
        FrameTracker tracker(port, required);
        QStringList types;
        for (bool good : goods) {
            // This overload takes the goodness as given, and each message echoes it in "good".
            tracker.sendFrame(QByteArray(4, 'x'), 2, 2, good);
            types << port.sent.last().message.value(QStringLiteral("type")).toString();
            QCOMPARE(port.sent.last().message.value(QStringLiteral("good")).toBool(), good);
        }
        QTEST(types, "types");
    }

    // The counters are public and preset to non-zero values. Sending any frame must clear
    // `failures` and `waitingSent`, even when the frame is bad.
    void trackerResetsCountersOnEveryFrame()
    {
        RecordingPort port;
        FrameTracker tracker(port, 1);
        tracker.failures = 24;
        tracker.waitingSent = true;
        tracker.goodRun = 0;
        // Without a goodness argument the tracker judges the pixels itself. An all-white 8-byte
        // frame is bad, so the call returns false and `goodRun` stays 0.
        QVERIFY(!tracker.sendFrame(frameWith(8, 0), 2, 4)); // judged: not good
        QCOMPARE(tracker.failures, 0);
        QVERIFY(!tracker.waitingSent);
        QCOMPARE(tracker.goodRun, 0);
        const Sent &sent = port.sent.last();
        QCOMPARE(sent.message.value(QStringLiteral("width")).toInt(), 2);
        QCOMPARE(sent.message.value(QStringLiteral("height")).toInt(), 4);
        // The pixels go out unchanged: 2 × 4 = 8 bytes.
        QCOMPARE(sent.pixels.size(), 8);
    }

    // Problem 1 gets the same text as 28, while 43 gets its own text with the code in it.
    void deviceProblemText_data()
    {
        QTest::addColumn<uint>("problem");
        QTest::addColumn<QString>("text");
        QTest::newRow("28") << 28u << QStringLiteral("درایور این دستگاه نصب نیست");
        QTest::newRow("1") << 1u << QStringLiteral("درایور این دستگاه نصب نیست");
        QTest::newRow("43") << 43u << QStringLiteral("دستگاه در ویندوز خطا دارد (کد 43)");
    }
    void deviceProblemText()
    {
        QFETCH(uint, problem);
        QTEST(fingerprint::deviceProblemText(problem), "text");
    }

    // `hex` pads to eight upper-case digits: 4306 gives 0x000010D2. The Futronic text embeds its
    // code in that form (31 gives 0x0000001F). The Suprema text for an unknown code -999 shows the
    // code in decimal, while -10 maps to a fixed text with no code.
    void hexAndErrorTexts()
    {
        QCOMPARE(fingerprint::hex(4306), QStringLiteral("0x000010D2"));
        QCOMPARE(
            fingerprint::futronicErrorText(31),
            QStringLiteral(
                "ارتباط با اسکنر قطع شد یا دستگاه پاسخ نمی‌دهد (کد 0x0000001F)"));
        QCOMPARE(fingerprint::supremaErrorText(-999), QStringLiteral("خطا در دریافت تصویر از اسکنر (کد -999)"));
        QCOMPARE(fingerprint::supremaErrorText(-10),
                 QStringLiteral("ارتباط با اسکنر قطع شد یا دستگاه پاسخ نمی‌دهد"));
    }

    // Each grey byte is copied into R, G and B with alpha 255, row by row. For example, (0,1) is
    // byte 3 (0x20), (2,1) is byte 5 (0xff) and (0,0) is byte 0 (0xc8 = 200).
    void toImageGivesGreyRgba()
    {
        FingerprintFrame frame;
        frame.width = 3;
        frame.height = 2;
        frame.pixels = QByteArray("\xc8\x00\x10\x20\x30\xff", 6);
        QFuture<QImage> future = FingerprintScanner::toImage(frame);
        future.waitForFinished();
        const QImage image = future.result();
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(image.format(), QImage::Format_RGBA8888);
        QCOMPARE(image.pixelColor(0, 0), QColor(200, 200, 200, 255));
        QCOMPARE(image.pixelColor(2, 1), QColor(255, 255, 255, 255));
        QCOMPARE(image.pixelColor(0, 1), QColor(0x20, 0x20, 0x20, 255));
    }

    // Round trip: a 40 × 30 frame of 1200 bytes all set to 90 must decode to the same size, with
    // 90 grey at the far corner.
    void toPngDecodesToTheFrame()
    {
        FingerprintFrame frame;
        frame.width = 40;
        frame.height = 30;
        frame.pixels = QByteArray(1200, char(90));
        QFuture<QByteArray> future = FingerprintScanner::toPng(frame);
        future.waitForFinished();
        const QImage decoded = QImage::fromData(future.result(), "PNG");
        QCOMPARE(decoded.size(), QSize(40, 30));
        QCOMPARE(decoded.pixelColor(39, 29), QColor(90, 90, 90, 255));
    }

    // 100 bytes against 40 × 30 = 1200 expected. The conversion fails and the future rethrows
    // FingerprintException with the conversion-failed text.
    void conversionRefusesAWrongSize()
    {
        FingerprintFrame frame;
        frame.width = 40;
        frame.height = 30;
        frame.pixels = QByteArray(100, char(0));
        QFuture<QByteArray> future = FingerprintScanner::toPng(frame);
        try {
            future.waitForFinished();
            future.result();
            QFAIL("a frame shorter than width × height was converted");
        } catch (const FingerprintException &e) {
            QCOMPARE(e.message(), QStringLiteral("تبدیل تصویر اثر انگشت ناموفق بود"));
        }
    }
};

QTEST_MAIN(TestFingerprintFrames)
#include "test_fingerprint_frames.moc"
