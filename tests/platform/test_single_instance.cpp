#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>
#include <QUuid>

#include "platform/single_instance.h"

using velunor::SingleInstance;
using Role = SingleInstance::Role;

namespace {

// A later start of the program, on a thread of its own as in a process of its
// own: a hand-off is written while the first instance reads it (a Windows pipe
// holds no bytes nobody reads), so the first one's thread must run meanwhile.
struct LaterStart {
    Role role = Role::Alone;
    bool listening = false;
};

LaterStart claimElsewhere(const QString &name, const QStringList &arguments)
{
    QFuture<LaterStart> start = QtConcurrent::run([name, arguments] {
        SingleInstance later(name);
        const Role role = later.claim(arguments);
        return LaterStart{role, later.isListening()};
    });
    if (!QTest::qWaitFor([&] { return start.isFinished(); }, 10000))
        return {};
    return start.result();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondStartHandsOverItsArguments();
    void decodeHandOff_data();
    void decodeHandOff();
    void nonListMessageIsIgnored();
    void hugeMessageIsDroppedAndServerKeepsListening();
    void messageInPiecesIsReadUntilPeerCloses();
    void staleSocketIsReplaced();
    void afterPrimaryEndsNextStartIsPrimary();

private:
    // Writes raw bytes to the instance and closes.
    void sendRaw(const QByteArray &bytes);
    QString m_name;
};

void TestSingleInstance::init()
{
    m_name = QStringLiteral("velunor_test_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

void TestSingleInstance::cleanup() { QLocalServer::removeServer(m_name); }

void TestSingleInstance::sendRaw(const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    QVERIFY(socket.waitForConnected(2000));
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = socket.write(bytes.mid(written, 16 * 1024));
        if (n <= 0)
            break; // the reader dropped us
        written += n;
        socket.waitForBytesWritten(200);
        QCoreApplication::processEvents();
    }
    // What is still queued reaches the reader (this thread's) before the close: a
    // Windows pipe holds no bytes, and closing drops what was not taken yet.
    QVERIFY(QTest::qWaitFor(
        [&] { return socket.bytesToWrite() == 0 || socket.state() != QLocalSocket::ConnectedState; }, 5000));
    socket.disconnectFromServer();
}

void TestSingleInstance::secondStartHandsOverItsArguments()
{
    SingleInstance first(m_name);
    QCOMPARE(first.claim({}), Role::Primary);
    QSignalSpy received(&first, &SingleInstance::handOffReceived);

    const QStringList arguments{QStringLiteral("--open"), QStringLiteral("پرونده ۱"), QString()};
    const LaterStart second = claimElsewhere(m_name, arguments);
    QCOMPARE(second.role, Role::Secondary);
    QVERIFY(!second.listening);

    // The first instance took the message while the later start waited for it.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 3000);
    QCOMPARE(received.at(0).at(0).toStringList(), arguments);
}

void TestSingleInstance::decodeHandOff_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("empty list") << QByteArray("[]") << true << QStringList{};
    QTest::newRow("texts, utf-8") << QStringLiteral("[\"a\",\"ب\"]").toUtf8() << true
                                  << QStringList{QStringLiteral("a"), QStringLiteral("ب")};
    QTest::newRow("other values become text")
        << QByteArray("[1,true,null]") << true
        << QStringList{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("null")};
    QTest::newRow("object") << QByteArray("{\"a\":1}") << false << QStringList{};
    QTest::newRow("string") << QByteArray("\"a\"") << false << QStringList{};
    QTest::newRow("not json") << QByteArray("[\"a\"") << false << QStringList{};
    QTest::newRow("empty") << QByteArray() << false << QStringList{};
}

void TestSingleInstance::decodeHandOff()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, accepted);
    QFETCH(QStringList, arguments);
    const auto decoded = SingleInstance::decodeHandOff(message);
    QCOMPARE(decoded.has_value(), accepted);
    if (accepted)
        QCOMPARE(*decoded, arguments);
}

void TestSingleInstance::nonListMessageIsIgnored()
{
    SingleInstance first(m_name);
    QCOMPARE(first.claim({}), Role::Primary);
    QSignalSpy received(&first, &SingleInstance::handOffReceived);
    QTest::ignoreMessage(QtWarningMsg, "single instance: hand-off is not a JSON list; ignored");
    sendRaw("{\"args\":[\"x\"]}");
    QVERIFY(!received.wait(300));
    sendRaw("[\"next\"]");
    // A whole list is taken while the sender still waits for it to be read.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 3000);
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("next")});
}

void TestSingleInstance::hugeMessageIsDroppedAndServerKeepsListening()
{
    SingleInstance first(m_name);
    QCOMPARE(first.claim({}), Role::Primary);
    QSignalSpy received(&first, &SingleInstance::handOffReceived);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("larger than")));
    // A well-formed list, so only the size can make it fail.
    const QByteArray huge = "[\"" + QByteArray(SingleInstance::MaxHandOffBytes + 10, 'x') + "\"]";
    sendRaw(huge);
    QVERIFY(!received.wait(500));
    QVERIFY(first.isListening());

    QCOMPARE(claimElsewhere(m_name, {QStringLiteral("after")}).role, Role::Secondary);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 3000);
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("after")});
}

void TestSingleInstance::messageInPiecesIsReadUntilPeerCloses()
{
    SingleInstance first(m_name);
    QCOMPARE(first.claim({}), Role::Primary);
    QSignalSpy received(&first, &SingleInstance::handOffReceived);
    QLocalSocket socket;
    socket.connectToServer(m_name);
    QVERIFY(socket.waitForConnected(2000));
    socket.write("[\"one\",");
    socket.waitForBytesWritten(1000);
    QVERIFY(!received.wait(200)); // an unfinished message is not decoded yet
    socket.write("\"two\"]");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    QVERIFY(received.wait(3000));
    QCOMPARE(received.at(0).at(0).toStringList(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

void TestSingleInstance::staleSocketIsReplaced()
{
#ifdef Q_OS_WIN
    QSKIP("named pipes leave nothing behind");
#endif
    // What a crashed instance leaves: a file where the socket was, nobody listening.
    const QString path = QDir(QDir::tempPath()).filePath(m_name);
    {
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(m_name);
    QCOMPARE(instance.claim({}), Role::Primary);
    QVERIFY(instance.isListening());
    QSignalSpy received(&instance, &SingleInstance::handOffReceived);
    QCOMPARE(claimElsewhere(m_name, {QStringLiteral("x")}).role, Role::Secondary);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 3000);
}

void TestSingleInstance::afterPrimaryEndsNextStartIsPrimary()
{
    {
        SingleInstance first(m_name);
        QCOMPARE(first.claim({}), Role::Primary);
    }
    SingleInstance next(m_name);
    QCOMPARE(next.claim({}), Role::Primary);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
