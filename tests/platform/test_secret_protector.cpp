/*
 * Exercises KeyFileSecretProtector, which turns text into a "vsp1:"-prefixed base64 value using a
 * key kept in a file, and turns it back. Every key path lies under one temporary directory.
 * Protecting creates the key file when it is missing. Unprotecting only reads the key and answers
 * nullopt for any value it cannot open.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/secret_protector.h"

using velunor::KeyFileSecretProtector;

class TestSecretProtector : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void keyFileIsPrivateAndReused();
    void sameTextTwiceGivesDifferentValues();
    void tamperedValueIsRefused();
    void otherKeyCannotOpen();
    void clearValueIsNotProtected();

private:
    QTemporaryDir m_dir;
    QString keyPath(const QString &name = QStringLiteral("secret.key")) const { return m_dir.filePath(name); }
};

void TestSecretProtector::roundTrip_data()
{
    QTest::addColumn<QString>("clear");
    QTest::newRow("latin") << QStringLiteral("p@ss word");
    QTest::newRow("persian") << QStringLiteral("رمز‌عبور۱۲۳");
    QTest::newRow("longer than one block") << QString(100, QLatin1Char('k'));
    QTest::newRow("one char") << QStringLiteral("ب"); // never part of base64 by chance
}

void TestSecretProtector::roundTrip()
{
    QFETCH(QString, clear);
    KeyFileSecretProtector protector(keyPath());
    const QString stored = protector.protect(clear);
    QVERIFY(protector.isProtected(stored));
    // The clear text must not appear anywhere inside the stored value.
    QVERIFY(!stored.contains(clear));
    QCOMPARE(protector.unprotect(stored), std::optional<QString>(clear));
}

void TestSecretProtector::keyFileIsPrivateAndReused()
{
    const QString path = keyPath(QStringLiteral("reuse.key"));
    const QString stored = KeyFileSecretProtector(path).protect(QStringLiteral("a"));
#ifndef Q_OS_WIN // file modes are POSIX
    // The user bits are masked off because Qt reports them for whoever runs the test. What remains
    // must be exactly read and write for the owner, with nothing for group or others.
    QCOMPARE(QFile(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    // The key file must be exactly 32 bytes long.
    QCOMPARE(QFile(path).size(), 32);
    // A fresh protector (a later run) opens it with the same file.
    QCOMPARE(KeyFileSecretProtector(path).unprotect(stored), std::optional<QString>(QStringLiteral("a")));
}

void TestSecretProtector::sameTextTwiceGivesDifferentValues()
{
    KeyFileSecretProtector protector(keyPath());
    // Equal texts give unequal stored values, so matching secrets cannot be spotted by comparing
    // what is stored.
    QVERIFY(protector.protect(QStringLiteral("same")) != protector.protect(QStringLiteral("same")));
}

void TestSecretProtector::tamperedValueIsRefused()
{
    KeyFileSecretProtector protector(keyPath());
    const QString stored = protector.protect(QStringLiteral("secret"));
    // mid(5) drops the five-character "vsp1:" prefix before the base64 is decoded.
    QByteArray blob = QByteArray::fromBase64(stored.mid(5).toLatin1());
    // Flipping the lowest bit of byte 20 must make unprotect refuse the whole value rather than
    // return altered text.
    blob[20] = char(blob[20] ^ 1);
    QCOMPARE(protector.unprotect(QStringLiteral("vsp1:") + QString::fromLatin1(blob.toBase64())), std::nullopt);
    // Broken base64 and an empty body after the prefix are refused as well.
    QCOMPARE(protector.unprotect(QStringLiteral("vsp1:%%%")), std::nullopt);
    QCOMPARE(protector.unprotect(QStringLiteral("vsp1:")), std::nullopt);
}

void TestSecretProtector::otherKeyCannotOpen()
{
    const QString stored = KeyFileSecretProtector(keyPath(QStringLiteral("a.key"))).protect(QStringLiteral("s"));
    QCOMPARE(KeyFileSecretProtector(keyPath(QStringLiteral("b.key"))).unprotect(stored), std::nullopt);
    // Opening never makes a key.
    QVERIFY(!QFile::exists(keyPath(QStringLiteral("b.key"))));
}

void TestSecretProtector::clearValueIsNotProtected()
{
    KeyFileSecretProtector protector(keyPath());
    // A value without the prefix is not treated as protected, and unprotect gives nullopt rather
    // than passing the text through.
    QVERIFY(!protector.isProtected(QStringLiteral("hunter2")));
    QCOMPARE(protector.unprotect(QStringLiteral("hunter2")), std::nullopt);
}

QTEST_GUILESS_MAIN(TestSecretProtector)
#include "test_secret_protector.moc"
