/*
 * Checks how USB fingerprint readers are found, by feeding scenario objects to NativeScenario and
 * comparing what comes back. `enumerateDevices` is run directly and its native call log is checked
 * too, and `FingerprintScanner::listDevices` is checked through the worker process. Each scenario
 * is a `setupapi` object holding a `devices` array built by the helpers below. `describe` turns
 * the found devices into one comparable string. `init` resets the program folder and the worker
 * program before every test, because several tests change them.
 */
#include "native_scenario.h"

#include "core/fingerprint_scanner.h"
#include "core/fingerprint_worker.h"
#include "platform/system_paths.h"
#include "platform/worker_process.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace velunor;
using namespace Qt::Literals::StringLiterals;

namespace {

// Build-supplied program folder. `init` points SystemPaths at it again before each test, because
// `missingSystemLibraryFails` replaces it with an empty folder.
const QString ProgramDir = QStringLiteral(VELUNOR_PROGRAM_DIR);

// Adds `friendlyName` and `deviceDesc` only when the argument is non-null. A defaulted QString
// leaves the key out, as in the "no names" row, while an explicit blank string such as "   " is
// still stored.
QJsonObject device(const QString &id, const QString &friendly = {}, const QString &desc = {})
{
    QJsonObject d{{u"instanceId"_s, id}};
    if (!friendly.isNull())
        d.insert(u"friendlyName"_s, friendly);
    if (!desc.isNull())
        d.insert(u"deviceDesc"_s, desc);
    return d;
}

// Sets a status that includes the 0x400 bit, plus a problem number. The "problem number without
// the problem bit" row stores only the number and expects no problem text, so the problem is
// reported only together with this bit.
QJsonObject withProblem(QJsonObject d, int problem)
{
    d.insert(u"status"_s, 0x0100000A | 0x400);
    d.insert(u"problem"_s, problem);
    return d;
}

// Wraps the device list in the `setupapi.devices` shape the scenario expects.
QJsonObject devices(const QJsonArray &list) { return QJsonObject{{u"setupapi"_s, QJsonObject{{u"devices"_s, list}}}}; }

// Formats each device as "Make#index instanceId [name]problem", with "-" when there is no problem
// text, and joins them with " | ". An empty list joins to an empty string, which the no-device
// rows match with QString().
QString describe(const QList<FingerprintDevice> &list)
{
    QStringList out;
    for (const FingerprintDevice &d : list)
        out << QStringLiteral("%1#%2 %3 [%4]%5")
                   .arg(fingerprintMakeWord(d.type))
                   .arg(d.index)
                   .arg(d.instanceId, d.name, d.problem.value_or(u"-"_s));
    return out.join(u" | "_s);
}

} // namespace

class TestFingerprintDevices : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function. It undoes the program folder and worker program that other
    // tests set.
    void init()
    {
        SystemPaths::setProgramDir(ProgramDir);
        WorkerProcess::setProgram(QString());
    }

    void enumeration_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<QString>("result");
        // The index counts per make, not per list position: the second Suprema becomes #1 while
        // the Futronic between them is #0.
        QTest::newRow("suprema, futronic, suprema")
            << devices({device(u"USB\\VID_16D1&PID_0401\\A1"_s, u"BioMini"_s),
                        device(u"USB\\VID_1491&PID_0020\\B2"_s, u"FS80"_s),
                        device(u"USB\\VID_16D1&PID_0402\\C3"_s, u"BioMini Plus"_s)})
            << u"Suprema#0 USB\\VID_16D1&PID_0401\\A1 [BioMini]- | Futronic#0 USB\\VID_1491&PID_0020\\B2 [FS80]- | "
               u"Suprema#1 USB\\VID_16D1&PID_0402\\C3 [BioMini Plus]-"_s;
        // The vendor id is matched regardless of case.
        QTest::newRow("lower-case vendor id") << devices({device(u"USB\\VID_16d1&PID_0401\\5&1A2B"_s, u"R"_s)})
                                              << u"Suprema#0 USB\\VID_16d1&PID_0401\\5&1A2B [R]-"_s;
        // An id with no segment after the product id is still accepted.
        QTest::newRow("id that ends after the product")
            << devices({device(u"USB\\VID_1491&PID_0020"_s, u"R"_s)}) << u"Futronic#0 USB\\VID_1491&PID_0020 [R]-"_s;
        // An interface suffix (&MI_), another vendor and a non-USB prefix are all dropped, and
        // dropped entries use up no index, so the last Futronic is #0.
        QTest::newRow("interface suffix and other vendors skipped")
            << devices({device(u"USB\\VID_1491&PID_0020&MI_00\\7&1"_s, u"R"_s),
                        device(u"USB\\VID_046D&PID_0825\\1"_s, u"Webcam"_s), device(u"HID\\VID_16D1&PID_0401\\1"_s),
                        device(u"USB\\VID_1491&PID_0020\\2"_s, u"R"_s)})
            << u"Futronic#0 USB\\VID_1491&PID_0020\\2 [R]-"_s;
        // `failInstanceId` makes reading that device's id fail. The device is skipped and the
        // Suprema after it still gets #0.
        QJsonObject unreadable = device(u"USB\\VID_1491&PID_0020\\1"_s, u"R"_s);
        unreadable.insert(u"failInstanceId"_s, true);
        QTest::newRow("unreadable id skipped") << devices({unreadable, device(u"USB\\VID_16D1&PID_0401\\2"_s, u"S"_s)})
                                               << u"Suprema#0 USB\\VID_16D1&PID_0401\\2 [S]-"_s;
        // A whitespace-only friendly name counts as missing, so the description is used instead,
        // trimmed on both ends.
        QTest::newRow("blank friendly name falls back to the description")
            << devices({device(u"USB\\VID_16D1&PID_0401\\1"_s, u"   "_s, u"  Suprema Reader "_s)})
            << u"Suprema#0 USB\\VID_16D1&PID_0401\\1 [Suprema Reader]-"_s;
        QTest::newRow("no names") << devices({device(u"USB\\VID_16D1&PID_0401\\1"_s)})
                                  << u"Suprema#0 USB\\VID_16D1&PID_0401\\1 []-"_s;
        QTest::newRow("problems 28 and 43")
            << devices({withProblem(device(u"USB\\VID_1491&PID_0020\\1"_s, u"F"_s), 28),
                        withProblem(device(u"USB\\VID_16D1&PID_0401\\2"_s, u"S"_s), 43)})
            << u"Futronic#0 USB\\VID_1491&PID_0020\\1 [F]درایور این دستگاه نصب نیست | "
               u"Suprema#0 USB\\VID_16D1&PID_0401\\2 [S]دستگاه در ویندوز خطا دارد (کد 43)"_s;
        // When the status cannot be read, the problem number is ignored even though the problem
        // bit is set.
        QJsonObject noStatus = withProblem(device(u"USB\\VID_1491&PID_0020\\1"_s, u"F"_s), 28);
        noStatus.insert(u"statusFails"_s, true);
        QTest::newRow("unreadable status: no problem")
            << devices({noStatus}) << u"Futronic#0 USB\\VID_1491&PID_0020\\1 [F]-"_s;
        QJsonObject problemBitClear = device(u"USB\\VID_1491&PID_0020\\1"_s, u"F"_s);
        problemBitClear.insert(u"problem"_s, 28);
        QTest::newRow("problem number without the problem bit")
            << devices({problemBitClear}) << u"Futronic#0 USB\\VID_1491&PID_0020\\1 [F]-"_s;
        QTest::newRow("no devices") << devices({}) << QString();
        // Both the "invalid" and the "null" set give no devices. `enumeration` also expects no
        // destroy call for them.
        QTest::newRow("invalid set") << QJsonObject{{u"setupapi"_s, QJsonObject{{u"invalidSet"_s, u"invalid"_s}}}}
                                     << QString();
        QTest::newRow("null set") << QJsonObject{{u"setupapi"_s, QJsonObject{{u"invalidSet"_s, u"null"_s}}}}
                                  << QString();
    }
    // The first recorded call must always be the class-device query with these exact arguments.
    // The device list is destroyed once when the set was valid and never when it was not.
    void enumeration()
    {
        QFETCH(QJsonObject, scenario);
        NativeScenario native(scenario);
        const QList<FingerprintDevice> found = fingerprint::enumerateDevices();
        QTEST(describe(found), "result");
        const QStringList calls = native.calls();
        QCOMPARE(calls.value(0), u"SetupDiGetClassDevsW null USB null 6"_s);
        const bool valid = !scenario.value(u"setupapi"_s).toObject().contains(u"invalidSet"_s);
        QCOMPARE(calls.count(u"SetupDiDestroyDeviceInfoList"_s), valid ? 1 : 0);
    }

    // A program folder without the system library must make enumeration throw, not return an empty
    // list.
    void missingSystemLibraryFails()
    {
        QTemporaryDir empty;
        SystemPaths::setProgramDir(empty.path());
        QVERIFY_THROWS_EXCEPTION(std::exception, fingerprint::enumerateDevices());
    }

    // The result arrives through a future, polled for up to 15 seconds. A device with a problem
    // and no names shows "[]" plus the problem text, and its `label()` falls back to the make word
    // alone.
    void listDevicesRunsInTheWorker()
    {
        NativeScenario native(devices({device(u"USB\\VID_16D1&PID_0401\\1"_s, u"BioMini"_s),
                                       withProblem(device(u"USB\\VID_1491&PID_0020\\2"_s), 28)}));
        QFuture<QList<FingerprintDevice>> future = FingerprintScanner::listDevices();
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 15000);
        QCOMPARE(
            describe(future.result()),
            u"Suprema#0 USB\\VID_16D1&PID_0401\\1 [BioMini]- | Futronic#0 USB\\VID_1491&PID_0020\\2 []درایور این دستگاه نصب نیست"_s);
        QCOMPARE(future.result().at(1).label(), u"Futronic"_s);
    }

    void listDevicesIsEmptyOnAnyFailure_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::newRow("worker missing") << u"no-such-worker"_s;
        QTest::newRow("worker crashes") << QStringLiteral(FAKE_FINGERPRINT_WORKER);
    }
    // A missing worker binary and a worker started with the "crash" argument must both resolve the
    // future to an empty list, not an exception.
    void listDevicesIsEmptyOnAnyFailure()
    {
        QFETCH(QString, worker);
        WorkerProcess::setProgram(worker == u"no-such-worker"_s ? ProgramDir + u"/no-such-worker"_s : worker,
                                  {u"crash"_s});
        QFuture<QList<FingerprintDevice>> future = FingerprintScanner::listDevices();
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 15000);
        QVERIFY(future.result().isEmpty());
    }

    // In that folder the worker's own enumeration cannot load the setup library, and the caller
    // sees this as an empty list.
    void listDevicesWithoutSetupLibraryIsEmpty()
    {
        // A copy of the worker in a folder without system32/.
        QTemporaryDir dir;
        QVERIFY(QFile::copy(ProgramDir + u"/velunor-worker"_s, dir.filePath(u"velunor-worker"_s)));
        WorkerProcess::setProgram(dir.filePath(u"velunor-worker"_s));
        NativeScenario native(devices({device(u"USB\\VID_16D1&PID_0401\\1"_s)}));
        QFuture<QList<FingerprintDevice>> future = FingerprintScanner::listDevices();
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 15000);
        QVERIFY(future.result().isEmpty());
    }
};

QTEST_MAIN(TestFingerprintDevices)
#include "test_fingerprint_devices.moc"
