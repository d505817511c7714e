/*
 * Checks SharedPreferencesManager, the typed layer over a shared SettingsStore. Every text key
 * reads as an empty, non-null string until it is set. Setters update memory at once and return a
 * future for the disk write. A stored value of the wrong JSON type raises SettingsTypeError naming
 * the key, and the stored value is left untouched. Archive folders map to "archive_uid_" keys, VPN
 * routes are kept as one JSON text, and passwords go through the Platform secret protector and are
 * stored with a "vsp1:" prefix. init points SystemPaths and the protector at a fresh temporary
 * directory, and cleanup clears these globals again.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "core/shared_preferences.h"
#include "hostile_input.h"
#include "platform/platform.h"
#include "platform/secret_protector.h"
#include "platform/system_paths.h"

using namespace velunor;

using Getter = std::function<QString(SharedPreferencesManager &)>;
using Setter = std::function<QFuture<void>(SharedPreferencesManager &, const QString &)>;
// QTest data columns need registered metatypes, so each std::function type used as a column is
// declared.
Q_DECLARE_METATYPE(Getter)
using Read = std::function<void(SharedPreferencesManager &)>;
Q_DECLARE_METATYPE(Setter)
Q_DECLARE_METATYPE(Read)

class TestSharedPreferences : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void textKeys_data();
    void textKeys();
    void otherDefaults();
    void autoStopRecordIsStoredAsNumber();
    void typeMismatchFails_data();
    void typeMismatchFails();
    void archiveKey_data();
    void archiveKey();
    void archiveKeyCaseAndSeparator();
    void vpnRoutesRoundTrip();
    void vpnRoutesEmptyListStoresBrackets();
    void vpnRoutesBadStoredText_data();
    void vpnRoutesBadStoredText();
    void certThumbprint();
    void passwordIsNeverClearOnDisk();
    void legacyClearPasswordIsRead();
    void passwordWithLostKeyReadsEmpty();
    void passwordThatCannotBeProtectedIsNotStored();

private:
    // Reads the raw settings file once all queued writes have finished; it returns an empty string
    // if the file cannot be opened.
    QString fileText() const;
    // Writes through the store directly, skipping the manager's type rules, so tests can plant
    // values of any type.
    void storeRaw(const QString &key, const QJsonValue &value);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<SettingsStore> m_store;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
};

void TestSharedPreferences::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    SystemPaths::setRoot(m_dir->filePath(QStringLiteral("data")));
    Platform::setSecretProtector(
        std::make_shared<KeyFileSecretProtector>(m_dir->filePath(QStringLiteral("secret.key"))));
    m_store = std::make_shared<SettingsStore>(m_dir->filePath(QStringLiteral("settings.json")));
    m_prefs = std::make_unique<SharedPreferencesManager>(m_store);
}

void TestSharedPreferences::cleanup()
{
    // The manager is dropped before the store it shares, and both before the global protector and
    // root are cleared.
    m_prefs.reset();
    m_store.reset();
    Platform::setSecretProtector(nullptr);
    SystemPaths::setRoot({});
}

QString TestSharedPreferences::fileText() const
{
    // Without this wait, the file could still lack values whose writes are queued.
    m_store->waitForWrites();
    QFile f(m_store->filePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void TestSharedPreferences::storeRaw(const QString &key, const QJsonValue &value)
{
    m_store->setValue(key, value).waitForFinished();
}

// Builds a row named after the stored key, with a getter and setter made by pasting the name into
// getX and setX.
#define TEXT_KEY(key, name)                                                                                            \
    QTest::newRow(key) << QStringLiteral(key) << Getter([](SharedPreferencesManager &p) { return p.get##name(); })     \
                       << Setter([](SharedPreferencesManager &p, const QString &v) { return p.set##name(v); })

void TestSharedPreferences::textKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Getter>("get");
    QTest::addColumn<Setter>("set");
    TEXT_KEY("session", Session);
    TEXT_KEY("HardwareID", HardwareID);
    TEXT_KEY("buyer_name", BuyerName);
    TEXT_KEY("buyer_lastname", BuyerLastname);
    TEXT_KEY("notary_title", NotaryTitle);
    TEXT_KEY("mobile_number", MobileNumber);
    TEXT_KEY("username", Username);
    TEXT_KEY("password", Password);
    TEXT_KEY("archive_path", ArchivePath);
    TEXT_KEY("selected_camera", SelectedCamera);
    TEXT_KEY("selected_microphone", SelectedMicrophone);
}

void TestSharedPreferences::textKeys()
{
    QFETCH(QString, key);
    QFETCH(Getter, get);
    QFETCH(Setter, set);
    const QString fresh = get(*m_prefs);
    // The default must be an empty string, not a null QString.
    QVERIFY(fresh.isEmpty() && !fresh.isNull());

    const QString value = QStringLiteral("دفتر‌خانه ۱۲");
    QFuture<void> done = set(*m_prefs, value);
    // The getter returns the new value from memory before the disk write has finished.
    QCOMPARE(get(*m_prefs), value); // before the write has finished
    done.waitForFinished();
    QVERIFY(m_store->contains(key));

    // A later run reads it back.
    m_store->waitForWrites();
    // A second store on the same file stands in for a later run of the program.
    SharedPreferencesManager reopened(std::make_shared<SettingsStore>(m_store->filePath()));
    QCOMPARE(get(reopened), value);
}

void TestSharedPreferences::otherDefaults()
{
    // Non-text defaults: 60 for auto stop, an empty route list, no thumbprint, and an empty
    // archive uid.
    QCOMPARE(m_prefs->getAutoStopRecord(), 60);
    QVERIFY(m_prefs->getVpnRoutes().isEmpty());
    QCOMPARE(m_prefs->getCertThumbprint(QStringLiteral("IEMod")), std::nullopt);
    QCOMPARE(m_prefs->getKnownArchiveUid(QStringLiteral("D:\\Archive")), QString());
}

void TestSharedPreferences::autoStopRecordIsStoredAsNumber()
{
    m_prefs->setAutoStopRecord(0).waitForFinished();
    QCOMPARE(m_prefs->getAutoStopRecord(), 0);
    const QJsonObject onDisk = QJsonDocument::fromJson(fileText().toUtf8()).object();
    QVERIFY(onDisk.value(QStringLiteral("AutoStopRecord")).isDouble());
    // The write is not awaited: the getter already sees 125 in memory.
    m_prefs->setAutoStopRecord(125);
    QCOMPARE(m_prefs->getAutoStopRecord(), 125);
}

void TestSharedPreferences::typeMismatchFails_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<Read>("read");
    QTest::newRow("number under session")
        << QStringLiteral("session") << QJsonValue(5) << Read([](SharedPreferencesManager &p) { p.getSession(); });
    QTest::newRow("bool under archive_path") << QStringLiteral("archive_path") << QJsonValue(true)
                                             << Read([](SharedPreferencesManager &p) { p.getArchivePath(); });
    QTest::newRow("text under AutoStopRecord") << QStringLiteral("AutoStopRecord") << QJsonValue(QStringLiteral("60"))
                                               << Read([](SharedPreferencesManager &p) { p.getAutoStopRecord(); });
    // A fraction under an integer key is a type error, not a value rounded to an integer.
    QTest::newRow("fraction under AutoStopRecord") << QStringLiteral("AutoStopRecord") << QJsonValue(1.5)
                                                   << Read([](SharedPreferencesManager &p) { p.getAutoStopRecord(); });
    QTest::newRow("array under vpn_routes") << QStringLiteral("vpn_routes") << QJsonValue(QJsonArray())
                                            << Read([](SharedPreferencesManager &p) { p.getVpnRoutes(); });
    QTest::newRow("number under cert_thumbprint_x")
        << QStringLiteral("cert_thumbprint_x") << QJsonValue(1)
        << Read([](SharedPreferencesManager &p) { p.getCertThumbprint(QStringLiteral("x")); });
    // A JSON null is not taken as an empty password; it is a type error too.
    QTest::newRow("null under password") << QStringLiteral("password") << QJsonValue()
                                         << Read([](SharedPreferencesManager &p) { p.getPassword(); });
}

void TestSharedPreferences::typeMismatchFails()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, stored);
    QFETCH(Read, read);
    storeRaw(key, stored);
    try {
        read(*m_prefs);
        // Reached only if the read did not throw.
        QFAIL("no type error");
    } catch (const SettingsTypeError &e) {
        QVERIFY2(e.message().contains(key), qPrintable(e.message()));
        // what() returns bytes, so the key is compared as UTF-8.
        QVERIFY(QByteArray(e.what()).contains(key.toUtf8()));
    }
    // A failed read never rewrites the stored value.
    QCOMPARE(m_store->value(key), stored); // nothing repaired
}

void TestSharedPreferences::archiveKey_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("key");
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("archive_uid_756227931");
    // Even an empty folder gets a key; the numbers come from the folder text and are checked here
    // as fixed expected values.
    QTest::newRow("empty") << QString() << QStringLiteral("archive_uid_1");
    QTest::newRow("D:\\Archive") << QStringLiteral("D:\\Archive") << QStringLiteral("archive_uid_163037642");
    // Folder names differing only in letter case share one key.
    QTest::newRow("d:\\archive") << QStringLiteral("d:\\archive") << QStringLiteral("archive_uid_163037642");
    // A trailing backslash gives a different key, because separators are not normalised.
    QTest::newRow("D:\\Archive\\") << QStringLiteral("D:\\Archive\\") << QStringLiteral("archive_uid_99042390");
}

void TestSharedPreferences::archiveKey()
{
    QFETCH(QString, folder);
    QFETCH(QString, key);
    m_prefs->setKnownArchiveUid(folder, QStringLiteral("uid-1")).waitForFinished();
    QCOMPARE(m_store->value(key).toString(), QStringLiteral("uid-1"));
    QCOMPARE(m_prefs->getKnownArchiveUid(folder), QStringLiteral("uid-1"));
}

void TestSharedPreferences::archiveKeyCaseAndSeparator()
{
    m_prefs->setKnownArchiveUid(QStringLiteral("D:\\Archive"), QStringLiteral("u1"));
    QCOMPARE(m_prefs->getKnownArchiveUid(QStringLiteral("d:\\ARCHIVE")), QStringLiteral("u1"));
    // For the same reason, the folder with a trailing separator finds nothing.
    QCOMPARE(m_prefs->getKnownArchiveUid(QStringLiteral("D:\\Archive\\")), QString());
    // Persian folder names are hashed over their UTF-16 units, case-folded the same way.
    m_prefs->setKnownArchiveUid(QStringLiteral("E:\\بایگانی"), QStringLiteral("u2"));
    QCOMPARE(m_prefs->getKnownArchiveUid(QStringLiteral("e:\\بایگانی")), QStringLiteral("u2"));
}

void TestSharedPreferences::vpnRoutesRoundTrip()
{
    const QList<VpnRoute> routes{
        {{QStringLiteral("ip"), QStringLiteral("10.0.0.1")},
         {QStringLiteral("domain"), QStringLiteral("sabt.ssaa.ir")}},
        {{QStringLiteral("ip"), QStringLiteral("10.0.0.2")}, {QStringLiteral("domain"), QStringLiteral("ssaa.ir")}}};
    m_prefs->setVpnRoutes(routes).waitForFinished();
    // The list is stored as a single JSON text string, not as a JSON array.
    QVERIFY(m_store->value(QStringLiteral("vpn_routes")).isString()); // one JSON text
    QCOMPARE(m_prefs->getVpnRoutes(), routes);
}

void TestSharedPreferences::vpnRoutesEmptyListStoresBrackets()
{
    m_prefs->setVpnRoutes({}).waitForFinished();
    // An empty list is written as "[]", not as an empty string.
    QCOMPARE(m_store->value(QStringLiteral("vpn_routes")).toString(), QStringLiteral("[]"));
    QVERIFY(m_prefs->getVpnRoutes().isEmpty());
    // An empty stored string is also read as no routes rather than as a format error.
    storeRaw(QStringLiteral("vpn_routes"), QStringLiteral(""));
    QVERIFY(m_prefs->getVpnRoutes().isEmpty());
}

void TestSharedPreferences::vpnRoutesBadStoredText_data()
{
    QTest::addColumn<QString>("stored");
    // Text that does not parse gives SettingsFormatError; text that parses into the wrong shape
    // gives SettingsTypeError.
    QTest::addColumn<bool>("formatError"); // else a type error
    QTest::newRow("not json") << QStringLiteral("[{\"ip\":") << true;
    QTest::newRow("object") << QStringLiteral("{\"ip\":\"1.1.1.1\"}") << false;
    QTest::newRow("array of texts") << QStringLiteral("[\"1.1.1.1\"]") << false;
    QTest::newRow("number value") << QStringLiteral("[{\"ip\":1}]") << false;
    QTest::newRow("null value") << QStringLiteral("[{\"ip\":\"1.1.1.1\",\"domain\":null}]") << false;
    // 63 levels read (and then fail on their type); deeper text is not parsed at all.
    QTest::newRow("nested 63") << QString::fromLatin1(velunor::test::nestedArrays(63)) << false;
    QTest::newRow("nested 65") << QString::fromLatin1(velunor::test::nestedArrays(65)) << true;
    QTest::newRow("nested 50000") << QString::fromLatin1(velunor::test::nestedArrays(50000)) << true;
}

void TestSharedPreferences::vpnRoutesBadStoredText()
{
    QFETCH(QString, stored);
    QFETCH(bool, formatError);
    storeRaw(QStringLiteral("vpn_routes"), stored);
    bool formatThrown = false;
    bool typeThrown = false;
    // Runs inside the helper so that even 50000 nested levels are read there, and the flags carry
    // the outcome out.
    velunor::test::onSmallStack([&] {
        try {
            m_prefs->getVpnRoutes();
        } catch (const SettingsFormatError &) {
            formatThrown = true;
        } catch (const SettingsTypeError &) {
            typeThrown = true;
        }
    });
    QCOMPARE(formatThrown, formatError);
    QCOMPARE(typeThrown, !formatError);
    // Neither kind of error changes the stored text.
    QCOMPARE(m_store->value(QStringLiteral("vpn_routes")).toString(), stored); // left as it was
}

void TestSharedPreferences::certThumbprint()
{
    m_prefs->setCertThumbprint(QStringLiteral("IEMod"), QStringLiteral("installed"));
    QCOMPARE(m_prefs->getCertThumbprint(QStringLiteral("IEMod")), std::optional<QString>(QStringLiteral("installed")));
    // Thumbprints are stored under "cert_thumbprint_" followed by the given name.
    QVERIFY(m_store->contains(QStringLiteral("cert_thumbprint_IEMod")));
    m_prefs->setCertThumbprint(QStringLiteral("empty"), QString());
    // An empty thumbprint that was set reads as a present empty string, unlike a thumbprint never
    // set, which reads as nullopt.
    QCOMPARE(m_prefs->getCertThumbprint(QStringLiteral("empty")), std::optional<QString>(QString()));
}

void TestSharedPreferences::passwordIsNeverClearOnDisk()
{
    const QString password = QStringLiteral("S3cret-رمز");
    m_prefs->setPassword(password).waitForFinished();
    QCOMPARE(m_prefs->getPassword(), password);
    const QString onDisk = fileText();
    // Neither the file text nor the stored value holds the password in the clear; the value is
    // stored with the "vsp1:" prefix.
    QVERIFY(!onDisk.contains(password));
    QVERIFY(m_store->value(QStringLiteral("password")).toString().startsWith(QStringLiteral("vsp1:")));
}

void TestSharedPreferences::legacyClearPasswordIsRead()
{
    storeRaw(QStringLiteral("password"), QStringLiteral("old-clear"));
    // A stored value without the prefix is returned as it is.
    QCOMPARE(m_prefs->getPassword(), QStringLiteral("old-clear"));
}

void TestSharedPreferences::passwordWithLostKeyReadsEmpty()
{
    m_prefs->setPassword(QStringLiteral("x")).waitForFinished();
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("secret.key"))));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be opened")));
    // With the key file gone, the protected value cannot be read back; the getter logs a warning
    // and returns an empty string instead of throwing.
    QCOMPARE(m_prefs->getPassword(), QString());
}

void TestSharedPreferences::passwordThatCannotBeProtectedIsNotStored()
{
    m_prefs->setPassword(QStringLiteral("before")).waitForFinished();
    // The key's folder is a file: no key can be made.
    const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A protector whose key would sit under an ordinary file cannot create its key.
    Platform::setSecretProtector(std::make_shared<KeyFileSecretProtector>(blocker + QStringLiteral("/secret.key")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be protected")));
    auto future = m_prefs->setPassword(QStringLiteral("new-clear"));
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, future.waitForFinished());
    // The clear password reaches neither the file nor memory; the earlier protected value is still
    // stored.
    QVERIFY(!fileText().contains(QStringLiteral("new-clear")));
    QVERIFY(m_store->value(QStringLiteral("password")).toString().startsWith(QStringLiteral("vsp1:")));
}

QTEST_GUILESS_MAIN(TestSharedPreferences)
#include "test_shared_preferences.moc"
