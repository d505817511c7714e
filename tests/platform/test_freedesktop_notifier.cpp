/*
 * Tests FreedesktopNotifier against a fake notification service on a second connection to the
 * session bus, so each Notify call crosses the bus as between two programs. initTestCase makes
 * that connection, exports the fake at the notifier's object path and saves a 128×64 red icon.
 * Each test claims the service name if it needs it, builds a notifier that reads that icon, shows
 * one message and inspects the recorded call. When nobody owns the name, the service answers an
 * error, or there is no bus, the message must reach the recording console notifier instead.
 * cleanup releases the name so every test starts without a service.
 */
#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include "fakes.h"
#include "platform/ui/freedesktop_notifier.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// The image-data hint as the service receives it.
struct ImageData {
    // Fields appear in the order imageData streams them, which must match the hint's (iiibiiay)
    // structure.
    QString signature;
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 0;
    int channels = 0;
    QByteArray pixels;
};

// One Notify call's arguments, in the order the method receives them.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// A desktop notification service on its own connection to the test's bus, so
// that every call goes through the bus as from another program. Records each
// Notify call; answers with an error while `refuse` is set.
class FakeNotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Cleared in init so each test counts its calls from zero.
    QList<NotifyCall> calls;
    bool refuse = false;

public slots:
    // The slot's name and argument types form the exported method, so they must match what the
    // notifier sends. The call count is returned as the notification id, so the first call gets 1.
    // With refuse set, sendErrorReply makes the reply an error and the return value is not sent.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
        if (refuse)
            sendErrorReply(QDBusError::Failed, u"no notifications now"_s);
        return uint(calls.size());
    }
};

// The hint arrives as an undecoded QDBusArgument. Its signature is taken before reading, and the
// fields must be streamed in structure order.
ImageData imageData(const QVariantMap &hints)
{
    ImageData image;
    const auto argument = hints.value(u"image-data"_s).value<QDBusArgument>();
    image.signature = argument.currentSignature();
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.pixels;
    argument.endStructure();
    return image;
}

} // namespace

class TestFreedesktopNotifier : public QObject {
    Q_OBJECT

private:
    // Name of the second connection, which hosts the fake service.
    static inline const QString ServiceConnection = u"fake-notification-service"_s;

    QTemporaryDir m_dir;
    QString m_iconPath;
    FakeNotificationService m_service;
    std::shared_ptr<test::RecordingNotifier> m_console;

    QDBusConnection serviceBus() const { return QDBusConnection(ServiceConnection); }

    void registerService()
    {
        // Fails with a hint when another process already owns the notification name.
        QVERIFY2(serviceBus().registerService(FreedesktopNotifier::Service),
                 "another notification service owns the name: run the test on a bus of its own (ctest does)");
    }

    std::unique_ptr<FreedesktopNotifier> makeNotifier(const QString &iconPath)
    {
        // The notifier talks over the default session connection while the fake listens on its
        // own, so calls leave one connection and arrive on the other.
        auto notifier = std::make_unique<FreedesktopNotifier>(NotificationSetup{u"ولونور"_s, iconPath},
                                                              QDBusConnection::sessionBus(), m_console);
        notifier->initialize();
        return notifier;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(QDBusConnection::connectToBus(QDBusConnection::SessionBus, ServiceConnection).isConnected());
        // ExportAllSlots exposes Notify as a bus method at the path the notifier calls.
        QVERIFY(serviceBus().registerObject(FreedesktopNotifier::Path, &m_service, QDBusConnection::ExportAllSlots));
        // Wider than high and larger than a desktop shows: it comes out scaled, its sides in proportion.
        QImage icon(128, 64, QImage::Format_ARGB32);
        icon.fill(QColor(200, 30, 10));
        m_iconPath = m_dir.filePath(u"icon.png"_s);
        QVERIFY(icon.save(m_iconPath));
    }

    void init()
    {
        m_service.calls.clear();
        m_service.refuse = false;
        m_console = std::make_shared<test::RecordingNotifier>();
    }

    // Releasing the name lets a test that skips registerService find nobody on the bus.
    void cleanup() { serviceBus().unregisterService(FreedesktopNotifier::Service); }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(ServiceConnection); }

    void notificationReachesTheService_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("vpn") << u"VPN متصل شد"_s << u"اتصال VPN با موفقیت برقرار شد"_s;
        // Comparing the exact strings shows that the zero-width non-joiner named by the row
        // reaches the service unchanged.
        QTest::newRow("zero-width non-joiner kept") << u"اطلاعیه‌ها"_s << u"۲ اطلاعیه جدید دریافت شد"_s;
        QTest::newRow("empty body") << u"اطلاعیه جدید"_s << QString();
    }
    void notificationReachesTheService()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        registerService();
        auto notifier = makeNotifier(m_iconPath);

        notifier->show(title, body);

        // Delivery crosses the bus, so the count is polled rather than checked at once.
        QTRY_COMPARE(m_service.calls.size(), 1);
        const NotifyCall &call = m_service.calls.first();
        QCOMPARE(call.appName, u"ولونور"_s);
        QCOMPARE(call.summary, title);
        QCOMPARE(call.body, body);
        // A replaces id of 0 asks for a new notification, and a timeout of -1 leaves the expiry to
        // the server.
        QCOMPARE(call.replacesId, 0u);
        QVERIFY(call.actions.isEmpty());
        QCOMPARE(call.timeout, -1);
    }

    void iconTravelsAsPixels()
    {
        registerService();
        auto notifier = makeNotifier(m_iconPath);

        notifier->show(u"عنوان"_s, u"متن"_s);

        QTRY_COMPARE(m_service.calls.size(), 1);
        const ImageData image = imageData(m_service.calls.first().hints);
        QCOMPARE(image.signature, u"(iiibiiay)"_s);
        // The 128×64 icon arrives as 64×32, scaled down with its sides in proportion. Rows are
        // 64×4 bytes with no padding, so there are 64×32×4 = 8192 pixel bytes.
        QCOMPARE(image.width, 64);
        QCOMPARE(image.height, 32);
        QCOMPARE(image.rowStride, 64 * 4);
        QVERIFY(image.hasAlpha);
        QCOMPARE(image.bitsPerSample, 8);
        QCOMPARE(image.channels, 4);
        QCOMPARE(image.pixels.size(), 64 * 32 * 4);
        // Red, green, blue, alpha in that order, in the first pixel and the last.
        const QByteArray opaqueRed("\xc8\x1e\x0a\xff", 4);
        QCOMPARE(image.pixels.first(4), opaqueRed);
        QCOMPARE(image.pixels.last(4), opaqueRed);
    }

    void unreadableIconSendsNoPicture()
    {
        registerService();
        // The missing file draws a warning while the notifier is made, and the call still goes out
        // without an image-data hint.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"the icon .* could not be read"_s));
        auto notifier = makeNotifier(m_dir.filePath(u"missing.ico"_s));

        notifier->show(u"عنوان"_s, u"متن"_s);

        QTRY_COMPARE(m_service.calls.size(), 1);
        QVERIFY(!m_service.calls.first().hints.contains(u"image-data"_s));
        QCOMPARE(m_service.calls.first().summary, u"عنوان"_s);
    }

    void withoutAServiceItGoesToTheConsole_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("refuse");
        // Either nobody owns the name and the call never reaches the fake, or the fake records the
        // call and answers an error. In both cases an info line is logged and the console receives
        // the message once.
        QTest::newRow("no service on the bus") << false << false;
        QTest::newRow("the service answers an error") << true << true;
    }
    void withoutAServiceItGoesToTheConsole()
    {
        QFETCH(bool, registered);
        QFETCH(bool, refuse);
        if (registered)
            registerService();
        m_service.refuse = refuse;
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"notifications: the desktop did not take it"_s));
        auto notifier = makeNotifier(m_iconPath);

        notifier->show(u"VPN قطع شد"_s, u"در حال تلاش برای اتصال مجدد..."_s);

        QTRY_COMPARE(m_console->shown.size(), 1);
        QCOMPARE(m_console->shown.first(), qMakePair(u"VPN قطع شد"_s, u"در حال تلاش برای اتصال مجدد..."_s));
        QCOMPARE(m_service.calls.size(), registered ? 1 : 0);
    }

    void withoutABusItGoesToTheConsole()
    {
        // A connection that never reached a bus, as where the desktop has no session bus.
        const QDBusConnection none = QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"no-bus"_s);
        // This connection is not connected, so show falls back at once and the console is checked
        // without waiting.
        FreedesktopNotifier notifier({u"ولونور"_s, m_iconPath}, none, m_console);
        notifier.initialize();

        notifier.show(u"اطلاعیه جدید"_s, u"یک اطلاعیه جدید دریافت شد"_s);

        QCOMPARE(m_console->shown.size(), 1);
        QCOMPARE(m_console->shown.first(), qMakePair(u"اطلاعیه جدید"_s, u"یک اطلاعیه جدید دریافت شد"_s));
        // Removes the named connection so it does not linger for later tests.
        QDBusConnection::disconnectFromBus(u"no-bus"_s);
    }
};

QTEST_GUILESS_MAIN(TestFreedesktopNotifier)
#include "test_freedesktop_notifier.moc"
