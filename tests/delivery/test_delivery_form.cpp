/*
 * Tests DeliveryFormDialog through a Form harness. Form builds the dialog over a shown window,
 * with settings in a temporary file and a scanner factory that creates a FakeScanner and keeps a
 * pointer for the test. Its save callback records each SaveRequest and fails when saveError is
 * set. Scanner events and device searches complete through the event loop, so tests wait with QTRY
 * or settle before checking status text and colour. init clears the remembered last device so one
 * test's choice never steers another's selection.
 */
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/snack_bar.h"
#include "delivery/delivery_form_dialog.h"
#include "typing.h"
#include "widget_geometry.h"

#include "fake_scanner.h"
#include "png_fixture.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace velunor;
using velunor::test::FakeScanner;
using namespace Qt::Literals::StringLiterals;

namespace {

// A non-empty problem makes the device unusable for scanning.
FingerprintDevice device(const QString &id, FingerprintDeviceType type = FingerprintDeviceType::suprema,
                         std::optional<QString> problem = {})
{
    FingerprintDevice d;
    d.type = type;
    d.instanceId = id;
    d.name = u"Reader "_s + id;
    d.problem = std::move(problem);
    return d;
}

// A 4 × 3 frame has 12 bytes, all equal to value, so the encoded capture reads back as grey
// (value, value, value); value 20 gives QColor(20, 20, 20).
FingerprintFrame frame(bool good, char value = 40)
{
    FingerprintFrame f;
    f.width = 4;
    f.height = 3;
    f.pixels = QByteArray(12, value);
    f.good = good;
    return f;
}

QByteArray pngBytes(int grey) { return greyPng(5, 5, grey); }

// Members are built in declaration order and destroyed in reverse. prefs needs dir's path, and
// dialog, declared last, is destroyed before the window it sits on.
struct Form {
    QTemporaryDir dir;
    SharedPreferencesManager prefs{std::make_shared<SettingsStore>(dir.filePath(u"settings.json"_s))};
    QWidget window;
    // Null until the dialog calls the factory; the scanner is created with the parent the dialog
    // passes.
    FakeScanner *scanner = nullptr;
    QList<DeliveryService::SaveRequest> saved;
    // When set, the next save is refused with a DeliveryException carrying this text.
    std::optional<QString> saveError;
    std::unique_ptr<DeliveryFormDialog> dialog;

    explicit Form(QList<FingerprintDevice> devices = {device(u"A"_s)}, std::optional<DeliveryRecord> record = {},
                  QString root = {}, QSize windowSize = QSize(1100, 800))
    {
        window.resize(windowSize);
        window.show();
        // An empty root means an archive folder inside the temporary dir.
        dialog = std::make_unique<DeliveryFormDialog>(
            &window, prefs, root.isEmpty() ? dir.filePath(u"archive"_s) : root, std::move(record),
            [this, devices](QObject *parent) {
                scanner = new FakeScanner(parent);
                scanner->list = devices;
                return scanner;
            },
            [this](DeliveryService::SaveRequest r) {
                saved << r;
                if (saveError)
                    return QtFuture::makeExceptionalFuture<void>(DeliveryException(*saveError));
                return QtFuture::makeReadyFuture();
            });
        dialog->show();
        // Lets queued start-up work run before the test begins checking.
        QTest::qWait(1);
    }
    template<typename T>
    T *child(const QString &name) const
    {
        return dialog->findChild<T *>(name);
    }
    // 20 ms is enough for queued scanner events to be delivered and handled.
    void settle() { QTest::qWait(20); }
};

} // namespace

class TestDeliveryForm : public QObject {
    Q_OBJECT
private slots:
    void init() { DeliveryFormDialog::setLastDeviceId(std::nullopt); }

    void openingSelectsTheHealthyScanner()
    {
        Form f;
        // The device search resolves through the event loop, so the idle prompt appears only after
        // waiting.
        QTRY_COMPARE(f.dialog->statusText(), u"برای گرفتن اثر انگشت دکمه «شروع اسکن» را بزنید"_s);
        QCOMPARE(f.dialog->statusColor(), QColor::fromRgba(DeliveryFormDialog::Neutral));
        QCOMPARE(f.dialog->selectedDevice()->instanceId, u"A"_s);
        // Opening prepares the type of the selected device and nothing else.
        QCOMPARE(f.scanner->prepared, QList<FingerprintDeviceType>{FingerprintDeviceType::suprema});
        QCOMPARE(f.child<QPushButton>(u"startScan"_s)->text(), u"شروع اسکن"_s);
        QCOMPARE(f.child<QLabel>(u"title"_s)->text(), u"تحویل سند جدید"_s);
    }

    void nextFormSelectsTheSameScanner()
    {
        {
            Form f({device(u"A"_s), device(u"B"_s)});
            QTRY_VERIFY(f.dialog->selectedDevice().has_value());
            auto *box = f.child<QComboBox>(u"devices"_s);
            // setCurrentIndex does not emit activated, so the signal is sent by hand to act as the
            // user's choice.
            box->setCurrentIndex(1);
            emit box->activated(1);
            QCOMPARE(f.dialog->selectedDevice()->instanceId, u"B"_s);
        }
        // B is now third in the list, so the remembered choice is matched by instance id, not by
        // position.
        Form next({device(u"C"_s), device(u"A"_s), device(u"B"_s)});
        QTRY_VERIFY(next.dialog->selectedDevice().has_value());
        QCOMPARE(next.dialog->selectedDevice()->instanceId, u"B"_s);
    }

    void events_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("good");
        QTest::addColumn<QString>("status");
        // Colours are the dialog's ARGB enum values, turned into QColor with fromRgba when
        // compared.
        QTest::addColumn<uint>("colour");
        // With a message, the ready status names the make given in it; without one, a generic
        // prompt is shown.
        QTest::newRow("ready with make") << int(FingerprintEventType::ready) << u"Suprema"_s << false
                                         << u"انگشت را روی اسکنر Suprema قرار دهید"_s << uint(DeliveryFormDialog::Info);
        QTest::newRow("ready without") << int(FingerprintEventType::ready) << QString() << false
                                       << u"انگشت را روی اسکنر قرار دهید"_s << uint(DeliveryFormDialog::Info);
        QTest::newRow("waiting") << int(FingerprintEventType::waiting) << QString() << false
                                 << u"منتظر قرار گرفتن انگشت روی اسکنر..."_s << uint(DeliveryFormDialog::Info);
        QTest::newRow("movable") << int(FingerprintEventType::movable) << QString() << false
                                 << u"انگشت را ثابت نگه دارید"_s << uint(DeliveryFormDialog::Warning);
        QTest::newRow("good frame") << int(FingerprintEventType::frame) << QString() << true
                                    << u"در حال ثبت... انگشت را ثابت نگه دارید"_s << uint(DeliveryFormDialog::Success);
        QTest::newRow("bad frame") << int(FingerprintEventType::frame) << QString() << false
                                   << u"انگشت را کمی محکم‌تر فشار دهید"_s
                                   << uint(DeliveryFormDialog::Warning);
        // An error message is shown as sent. Without one, the status falls back to the no-device
        // text.
        QTest::newRow("error") << int(FingerprintEventType::error) << u"خطای اسکنر: x"_s << false << u"خطای اسکنر: x"_s
                               << uint(DeliveryFormDialog::ErrorColor);
        QTest::newRow("error without text")
            << int(FingerprintEventType::error) << QString() << false
            << u"دستگاه اثر انگشت متصل نیست یا درایور نصب نیست"_s << uint(DeliveryFormDialog::ErrorColor);
    }
    void events()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(bool, good);
        Form f;
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        QTest::mouseClick(f.child<QPushButton>(u"startScan"_s), Qt::LeftButton);
        QCOMPARE(f.scanner->started, QStringList{u"A"_s});
        // Right after the click, before any event, the status says it is connecting and the dialog
        // counts as scanning.
        QCOMPARE(f.dialog->statusText(), u"در حال اتصال به اسکنر..."_s);
        QVERIFY(f.dialog->isScanning());
        const auto eventType = FingerprintEventType(type);
        // A null QString becomes an absent message, and a frame is attached only to frame events.
        f.scanner->send(eventType, message.isNull() ? std::nullopt : std::optional(message),
                        eventType == FingerprintEventType::frame ? std::optional(frame(good)) : std::nullopt);
        f.settle();
        QTEST(f.dialog->statusText(), "status");
        QFETCH(uint, colour);
        QCOMPARE(f.dialog->statusColor(), QColor::fromRgba(colour));
    }

    void capturedFrameIsAcceptedAndLaterEventsChangeNothing()
    {
        Form f;
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        f.child<QPushButton>(u"startScan"_s)->click();
        // A captured event with grey 20 finishes the scan and becomes the accepted picture.
        f.scanner->send(FingerprintEventType::captured, {}, frame(true, 20));
        QTRY_COMPARE(f.dialog->statusText(), u"اثر انگشت با موفقیت ثبت شد"_s);
        QTRY_VERIFY(!f.dialog->isScanning());
        const QImage accepted = QImage::fromData(f.dialog->capturedPng(), "PNG");
        QCOMPARE(accepted.pixelColor(0, 0), QColor(20, 20, 20));
        // Events after the capture must leave both status and picture as they were.
        f.scanner->send(FingerprintEventType::frame, {}, frame(false, 99));
        f.scanner->send(FingerprintEventType::waiting);
        f.scanner->send(FingerprintEventType::movable);
        f.settle();
        QCOMPARE(f.dialog->statusText(), u"اثر انگشت با موفقیت ثبت شد"_s);
        QCOMPARE(QImage::fromData(f.dialog->capturedPng(), "PNG").pixelColor(0, 0), QColor(20, 20, 20));
        // After a capture the start button offers a new scan.
        QCOMPARE(f.child<QPushButton>(u"startScan"_s)->text(), u"اسکن مجدد"_s);
    }

    void acceptCurrentTakesABadFrame()
    {
        Form f;
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        f.child<QPushButton>(u"startScan"_s)->click();
        auto *accept = f.child<QPushButton>(u"acceptCurrent"_s);
        // There is nothing to accept until a frame arrives.
        QVERIFY(!accept->isEnabled());
        // The frame is marked bad, yet accepting it still stores its picture (grey 77).
        f.scanner->send(FingerprintEventType::frame, {}, frame(false, 77));
        QTRY_VERIFY(accept->isEnabled());
        accept->click();
        QTRY_VERIFY(!f.dialog->capturedPng().isEmpty());
        QCOMPARE(QImage::fromData(f.dialog->capturedPng(), "PNG").pixelColor(1, 1), QColor(77, 77, 77));
        QTRY_VERIFY(!f.dialog->isScanning());
    }

    void pngFailureAcceptsNothing()
    {
        Form f;
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        // Encoding fails with "boom", which must show in the status while nothing is captured.
        f.scanner->failPng = true;
        f.child<QPushButton>(u"startScan"_s)->click();
        f.scanner->send(FingerprintEventType::captured, {}, frame(true));
        QTRY_COMPARE(f.dialog->statusText(), u"خطا در ثبت تصویر اثر انگشت: boom"_s);
        QVERIFY(f.dialog->capturedPng().isEmpty());
        QTRY_VERIFY(!f.dialog->isScanning());
    }

    void startRefusals_data()
    {
        QTest::addColumn<QList<FingerprintDevice>>("devices");
        QTest::addColumn<QString>("status");
        QTest::newRow("no device") << QList<FingerprintDevice>{} << u"دستگاه اثر انگشت متصل نیست یا درایور نصب نیست"_s;
        // The refusal text puts the device type, the device name and its problem together.
        QTest::newRow("problem device") << QList<FingerprintDevice>{device(u"P"_s, FingerprintDeviceType::futronic,
                                                                           u"درایور این دستگاه نصب نیست"_s)}
                                        << u"Futronic - Reader P: درایور این دستگاه نصب نیست"_s;
    }
    void startRefusals()
    {
        QFETCH(QList<FingerprintDevice>, devices);
        Form f(devices);
        // Exactly one search has run before the check.
        QTRY_COMPARE(f.scanner->searches, 1);
        f.settle();
        // Having no usable device shows a warning colour before any click.
        QCOMPARE(f.dialog->statusColor(), QColor::fromRgba(DeliveryFormDialog::Warning));
        f.child<QPushButton>(u"startScan"_s)->click();
        f.settle();
        QTEST(f.dialog->statusText(), "status");
        QCOMPARE(f.dialog->statusColor(), QColor::fromRgba(DeliveryFormDialog::ErrorColor));
        // Neither case starts or prepares a scanner; a problem device is not prepared even on
        // opening.
        QVERIFY(f.scanner->started.isEmpty());
        QVERIFY(f.scanner->prepared.isEmpty());
    }

    void saveRefusals()
    {
        Form f;
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        f.child<QPushButton>(u"save"_s)->click();
        // Both required fields are empty, so both error labels show and nothing is saved.
        QVERIFY(f.child<QLabel>(u"fullNameError"_s)->isVisible());
        QVERIFY(f.child<QLabel>(u"docNumberError"_s)->isVisible());
        velunor::test::typeText(f.child<QLineEdit>(u"fullName"_s), u"سارا احمدی"_s);
        // A document number in Persian digits is typed to check that it satisfies the required
        // field.
        velunor::test::typeText(f.child<QLineEdit>(u"docNumber"_s), u"۱۲۳۴۵"_s);
        f.child<QPushButton>(u"save"_s)->click();
        f.settle();
        QVERIFY(!f.child<QLabel>(u"fullNameError"_s)->isVisible());
        // With both fields filled, the missing capture is what blocks the save.
        QCOMPARE(f.dialog->statusText(), u"ابتدا اثر انگشت را ثبت کنید"_s);
        QCOMPARE(f.dialog->statusColor(), QColor::fromRgba(DeliveryFormDialog::ErrorColor));
        QVERIFY(f.saved.isEmpty());
    }

    void newDeliveryIsSavedWithTheCapture()
    {
        Form f;
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        // The office title is set after opening, so the request must take it from the settings at
        // save time.
        f.prefs.setNotaryTitle(u"دفترخانه ۱۲"_s);
        velunor::test::typeText(f.child<QLineEdit>(u"fullName"_s), u" سارا "_s);
        velunor::test::typeText(f.child<QLineEdit>(u"docNumber"_s), u"123"_s);
        f.child<QPushButton>(u"startScan"_s)->click();
        f.scanner->send(FingerprintEventType::captured, {}, frame(true));
        QTRY_VERIFY(!f.dialog->capturedPng().isEmpty());
        f.child<QPushButton>(u"save"_s)->click();
        QTRY_COMPARE(f.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(f.saved.size(), 1);
        const auto &r = f.saved.first();
        // The surrounding spaces typed into the name are trimmed in the request.
        QCOMPARE(r.fullName, u"سارا"_s);
        QCOMPARE(r.docNumber, u"123"_s);
        QCOMPARE(r.png, f.dialog->capturedPng());
        QCOMPARE(r.officeTitle, u"دفترخانه ۱۲"_s);
        // The request's time is the dialog's time as HHmm, for example 09:05 becomes "0905".
        QCOMPARE(r.timeHm, f.dialog->time().toString(u"HHmm"_s));
        // A new delivery has no edited record.
        QVERIFY(!r.edited);
    }

    void editIsSavedWithItsStoredFingerprint_data()
    {
        QTest::addColumn<QString>("fingerprintFile");
        QTest::addColumn<bool>("shown");
        QTest::newRow("inside the archive") << u"delivery/1403/1403-05/abcdef123/fingerprint.png"_s << true;
        QTest::newRow("outside the archive") << u"../outside/fingerprint.png"_s << false;
    }
    void editIsSavedWithItsStoredFingerprint()
    {
        QFETCH(QString, fingerprintFile);
        QFETCH(bool, shown);
        QTemporaryDir top;
        const QString root = top.filePath(u"archive"_s);
        const QByteArray stored = pngBytes(33);
        for (const QString &rel :
             {u"delivery/1403/1403-05/abcdef123/fingerprint.png"_s, u"../outside/fingerprint.png"_s}) {
            // cleanPath resolves "..", so the outside copy lands beside the archive folder, not
            // within it.
            const QString path = QDir::cleanPath(root + u"/"_s + rel);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stored);
        }
        DeliveryRecord record;
        record.id = 7;
        record.uid = u"abcdef123"_s;
        record.fullName = u"علی"_s;
        record.docNumber = u"555"_s;
        // Year 1403, month 5, day 9 is shown on the date button as ۱۴۰۳/۰۵/۰۹, and "0905" becomes
        // ۰۹:۰۵.
        record.jy = 1403;
        record.jm = 5;
        record.jd = 9;
        record.timeHm = u"0905"_s;
        record.relDir = u"delivery/1403/1403-05/abcdef123"_s;
        record.fingerprintFile = fingerprintFile;
        Form f({device(u"A"_s)}, record, root);
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        f.settle();
        QCOMPARE(f.dialog->existingPng().isEmpty(), !shown);
        QCOMPARE(f.child<QLabel>(u"title"_s)->text(), u"ویرایش تحویل سند"_s);
        QCOMPARE(f.child<QLineEdit>(u"fullName"_s)->text(), u"علی"_s);
        QCOMPARE(f.child<QPushButton>(u"date"_s)->text(), u"۱۴۰۳/۰۵/۰۹"_s);
        QCOMPARE(f.child<QPushButton>(u"time"_s)->text(), u"۰۹:۰۵"_s);
        // A shown stored fingerprint counts as a capture, so the start button offers a new scan.
        QCOMPARE(f.child<QPushButton>(u"startScan"_s)->text(), shown ? u"اسکن مجدد"_s : u"شروع اسکن"_s);
        // A scan stopped without a capture leaves the stored fingerprint in force.
        f.child<QPushButton>(u"startScan"_s)->click();
        f.scanner->send(FingerprintEventType::frame, {}, frame(false));
        f.settle();
        f.child<QPushButton>(u"stopScan"_s)->click();
        QTRY_COMPARE(f.dialog->statusText(), u"اسکن متوقف شد"_s);
        QTRY_VERIFY(!f.dialog->isScanning());
        f.child<QPushButton>(u"save"_s)->click();
        f.settle();
        // A fingerprint from outside the archive is not used, so saving is refused as if none were
        // captured.
        if (!shown) {
            QCOMPARE(f.dialog->statusText(), u"ابتدا اثر انگشت را ثبت کنید"_s);
            QVERIFY(f.saved.isEmpty());
            return;
        }
        QTRY_COMPARE(f.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(f.saved.size(), 1);
        QCOMPARE(f.saved.first().png, stored);
        // The request carries the edited record (id 7) and keeps its stored time and month.
        QCOMPARE(f.saved.first().edited->id, 7);
        QCOMPARE(f.saved.first().timeHm, u"0905"_s);
        QCOMPARE(f.saved.first().jm, 5);
    }

    void escapeAndOutsideClickDoNothing()
    {
        Form f;
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
        // Escape and a click inside the dialog at (5, 5) must leave it open with result 0; only
        // Cancel rejects it.
        QTest::mouseClick(f.dialog.get(), Qt::LeftButton, {}, QPoint(5, 5));
        f.settle();
        QVERIFY(f.dialog->isVisible());
        QCOMPARE(f.dialog->result(), 0);
        f.child<QPushButton>(u"cancel"_s)->click();
        QTRY_VERIFY(!f.dialog->isVisible());
        QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    }

    void everyControlIsShownWhole_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("start size") << QSize(1000, 700);
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("full HD") << QSize(1920, 1080);
    }

    void everyControlIsShownWhole()
    {
        QFETCH(QSize, windowSize);
        Form f({device(u"A"_s)}, {}, {}, windowSize);
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        f.settle();
        // shownWhole checks each named control against the dialog at every window size.
        for (const QString &name : {u"save"_s, u"cancel"_s, u"startScan"_s, u"fullName"_s, u"docNumber"_s, u"date"_s,
                                    u"time"_s, u"now"_s, u"fingerprintBox"_s, u"close"_s})
            QVERIFY2(velunor::test::shownWhole(f.child<QWidget>(name), f.dialog.get()), qPrintable(name));
        // The name is built from the size, for example "delivery-form-1280x800".
        velunor::test::keepPicture(f.dialog.get(),
                                   u"delivery-form-%1x%2"_s.arg(windowSize.width()).arg(windowSize.height()));
        // Each field carries its icon.
        QCOMPARE(f.child<QLineEdit>(u"fullName"_s)->actions().size(), 1);
        QCOMPARE(f.child<QLineEdit>(u"docNumber"_s)->actions().size(), 1);
        QVERIFY(!f.child<QPushButton>(u"date"_s)->icon().isNull());
        QVERIFY(!f.child<QPushButton>(u"time"_s)->icon().isNull());
    }

    void failedSaveKeepsTheForm()
    {
        Form f;
        QTRY_VERIFY(f.dialog->selectedDevice().has_value());
        // Set before saving, so the save callback returns a failed future with this text.
        f.saveError = u"ساعت تحویل نامعتبر است"_s;
        velunor::test::typeText(f.child<QLineEdit>(u"fullName"_s), u"سارا"_s);
        velunor::test::typeText(f.child<QLineEdit>(u"docNumber"_s), u"1"_s);
        f.child<QPushButton>(u"startScan"_s)->click();
        f.scanner->send(FingerprintEventType::captured, {}, frame(true));
        QTRY_VERIFY(!f.dialog->capturedPng().isEmpty());
        f.child<QPushButton>(u"save"_s)->click();
        // Saving has ended in failure, yet the dialog stays open with its capture, and the snack
        // bar shows the error after its prefix.
        QTRY_VERIFY(!f.dialog->isSaving());
        QVERIFY(f.dialog->isVisible());
        QLabel *snack = SnackBar::current(f.dialog.get());
        QVERIFY(snack);
        QCOMPARE(snack->text(), u"خطا در ذخیره: ساعت تحویل نامعتبر است"_s);
        QVERIFY(!f.dialog->capturedPng().isEmpty());
    }
};

QTEST_MAIN(TestDeliveryForm)
#include "test_delivery_form.moc"
