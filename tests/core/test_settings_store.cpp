/*
 * Checks that SettingsStore keeps values across reopening the same path, replaces its file by
 * writing a ".tmp" file and renaming it, and moves a damaged or too deeply nested file aside so
 * the store starts empty. A failed write is rethrown as SettingsWriteError from the returned
 * future, while the new value stays in memory. ScopedFileOperations swaps the disk layer for one
 * that fails chosen steps or counts overlapping writes. init runs before every test function and
 * every data row, so each gets its own empty temporary directory.
 */
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "core/settings_store.h"
#include "failing_file_operations.h"
#include "hostile_input.h"

using velunor::SettingsStore;
using velunor::SettingsWriteError;

namespace {

// The real disk, counting the writes that open a temporary while another one's
// is still open (opened and not yet renamed).
class OverlapCountingFileOperations : public velunor::FileOperations {
public:
    // Counts the opens that happened while the active count was already above zero.
    int overlaps() const { return m_overlaps.loadAcquire(); }

    bool open(QFile &file, QIODevice::OpenMode mode, QFileDevice::Permissions permissions, QString *error) override
    {
        // fetchAndAddOrdered returns the value before the add, so a nonzero result means an
        // earlier open has not yet reached its rename.
        if (m_active.fetchAndAddOrdered(1) != 0)
            m_overlaps.fetchAndAddOrdered(1);
        return FileOperations::open(file, mode, permissions, error);
    }
    bool write(QFile &file, QByteArrayView bytes, QString *error) override
    {
        // Gives a second writer, if there is one, its chance to start.
        QThread::yieldCurrentThread();
        return FileOperations::write(file, bytes, error);
    }
    bool rename(const QString &from, const QString &to, QString *error) override
    {
        const bool renamed = FileOperations::rename(from, to, error);
        // Lowered whether or not the rename succeeded; only rename lowers it, so every counted
        // open must end in a rename for the count to settle.
        m_active.fetchAndAddOrdered(-1);
        return renamed;
    }

private:
    // Number of opens not yet followed by a rename.
    QAtomicInt m_active;
    QAtomicInt m_overlaps;
};

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void valuesSurviveReopenWithTheirTypes();
    void writeLeavesNoTemporaryFile();
    void damagedFileIsKeptAsideAndStoreStartsEmpty_data();
    void damagedFileIsKeptAsideAndStoreStartsEmpty();
    void failedWriteIsReportedAndValueStaysInMemory();
    void deepFileIsSetAside_data();
    void deepFileIsSetAside();
    void invalidUtf8InOneValueKeepsTheOthers();
    void failedRenameKeepsOldFile();
    void unopenableFileIsNeverReplaced();
    void writesRacingAWaitRunOneAtATimeInOrder();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("settings.json")); }
    // Recreated in init; replacing the old one deletes the previous test's files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettingsStore::init() { m_dir = std::make_unique<QTemporaryDir>(); }

// The inner scope ends the first store, so the reopened store reads only what reached the disk; t
// was set twice, and the later value must win.
void TestSettingsStore::valuesSurviveReopenWithTheirTypes()
{
    {
        SettingsStore store(path());
        store.setValue(QStringLiteral("n"), 0);
        store.setValue(QStringLiteral("t"), QStringLiteral("۶۰"));
        store.setValue(QStringLiteral("t"), QStringLiteral("later"));
    }
    SettingsStore reopened(path());
    // JSON numbers come back as doubles even when an int was stored.
    QVERIFY(reopened.value(QStringLiteral("n")).isDouble());
    // The -1 default tells a stored 0 apart from a missing or non-numeric value, which would also
    // read as 0 with the plain default.
    QCOMPARE(reopened.value(QStringLiteral("n")).toInt(-1), 0);
    QCOMPARE(reopened.value(QStringLiteral("t")).toString(), QStringLiteral("later"));
    // A key that was never set reads as an undefined QJsonValue, not null.
    QVERIFY(reopened.value(QStringLiteral("absent")).isUndefined());
}

void TestSettingsStore::writeLeavesNoTemporaryFile()
{
    SettingsStore store(path());
    // Waiting makes both existence checks run after the rename, when the temporary must already be
    // gone.
    store.setValue(QStringLiteral("k"), QStringLiteral("v")).waitForFinished();
    QVERIFY(QFile::exists(path()));
    QVERIFY(!QFile::exists(path() + QStringLiteral(".tmp")));
}

void TestSettingsStore::damagedFileIsKeptAsideAndStoreStartsEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    // Three kinds of damage: cut-off JSON, valid JSON that is not an object, and raw bytes.
    QTest::newRow("truncated") << QByteArray("{\"session\": \"abc");
    QTest::newRow("array") << QByteArray("[1,2]");
    // The length is passed because the literal starts with a NUL byte, which would otherwise end
    // it at zero bytes.
    QTest::newRow("garbage") << QByteArray("\x00\xff\x10", 3);
}

void TestSettingsStore::damagedFileIsKeptAsideAndStoreStartsEmpty()
{
    QFETCH(QByteArray, content);
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Must be registered before the constructor logs, or the warning fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is unreadable .* kept as")));
    SettingsStore store(path());
    QVERIFY(!store.contains(QStringLiteral("session")));
    // The set-aside copy must hold the damaged bytes unchanged.
    QVERIFY(!store.setAsidePath().isEmpty());
    QFile aside(store.setAsidePath());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);

    // After a good write, the next open finds a readable file and sets nothing aside.
    store.setValue(QStringLiteral("session"), QStringLiteral("fresh")).waitForFinished();
    SettingsStore reopened(path());
    QCOMPARE(reopened.value(QStringLiteral("session")).toString(), QStringLiteral("fresh"));
    QVERIFY(reopened.setAsidePath().isEmpty());
}

void TestSettingsStore::failedWriteIsReportedAndValueStaysInMemory()
{
    // The folder of the store is a file: nothing can be written there.
    const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The parent of the settings path is an ordinary file, so no temporary can be created there.
    SettingsStore store(QDir(blocker).filePath(QStringLiteral("settings.json")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write")));
    auto future = store.setValue(QStringLiteral("k"), QStringLiteral("v"));
    // The exception raised by the background write is rethrown from waitForFinished.
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, future.waitForFinished());
    // The value stays visible in memory even though it never reached the disk.
    QCOMPARE(store.value(QStringLiteral("k")).toString(), QStringLiteral("v"));
}

void TestSettingsStore::deepFileIsSetAside_data()
{
    // 64 is the deepest nesting that is still read; 65 and beyond set the file aside.
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("read");
    QTest::newRow("63") << 63 << true;
    QTest::newRow("64") << 64 << true;
    QTest::newRow("65") << 65 << false;
    QTest::newRow("50000") << 50000 << false;
}

void TestSettingsStore::deepFileIsSetAside()
{
    QFETCH(int, depth);
    QFETCH(bool, read);
    // The enclosing object is one level, so depth - 1 array levels under "x" make the whole file
    // depth levels deep.
    const QByteArray content = R"({"session":"abc","x":)" + velunor::test::nestedArrays(depth - 1) + "}";
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    if (!read)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is unreadable .* kept as")));
    QString session;
    QString aside;
    // The results are copied out to locals because the checks run after the helper returns.
    velunor::test::onSmallStack([&] {
        SettingsStore store(path());
        session = store.value(QStringLiteral("session")).toString();
        aside = store.setAsidePath();
    });
    // A file that is read yields its session; a file that is set aside yields an empty store and a
    // non-empty aside path.
    QCOMPARE(session, read ? QStringLiteral("abc") : QString());
    QCOMPARE(aside.isEmpty(), read);
}

void TestSettingsStore::invalidUtf8InOneValueKeepsTheOthers()
{
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only buyer_name holds bytes that are not valid UTF-8; the other two values are well
        // formed.
        f.write("{\"session\": \"s-1\", \"buyer_name\": \"\xd8\xb9\xff\xd9\x84\", \"AutoStopRecord\": 30}");
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not UTF-8")));
    SettingsStore store(path());
    // Bad UTF-8 inside one value does not count as a damaged file, so nothing is set aside.
    QVERIFY(store.setAsidePath().isEmpty());
    QCOMPARE(store.value(QStringLiteral("session")).toString(), QStringLiteral("s-1"));
    QCOMPARE(store.value(QStringLiteral("AutoStopRecord")).toInt(), 30);
    // The bad byte becomes U+FFFD and the valid characters around it are kept.
    QCOMPARE(store.value(QStringLiteral("buyer_name")).toString(), QStringLiteral("ع\ufffdل"));
}

void TestSettingsStore::failedRenameKeepsOldFile()
{
    SettingsStore store(path());
    // The first write uses the real disk, so the file on disk holds "old" before the failing disk
    // layer is installed.
    store.setValue(QStringLiteral("k"), QStringLiteral("old")).waitForFinished();

    auto disk = std::make_shared<velunor::test::FailingFileOperations>();
    disk->failAt(velunor::test::FailingFileOperations::Step::Rename);
    velunor::test::ScopedFileOperations scope(disk);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write")));
    auto future = store.setValue(QStringLiteral("k"), QStringLiteral("new"));
    QVERIFY_THROWS_EXCEPTION(SettingsWriteError, future.waitForFinished());
    // Exactly one rename is attempted; the failed write is not retried.
    QCOMPARE(disk->calls(velunor::test::FailingFileOperations::Step::Rename), 1);

    SettingsStore reopened(path());
    QCOMPARE(reopened.value(QStringLiteral("k")).toString(), QStringLiteral("old"));
    // The temporary from the failed rename has been removed.
    QVERIFY(!QFile::exists(path() + QStringLiteral(".tmp")));
}

void TestSettingsStore::unopenableFileIsNeverReplaced()
{
    using velunor::test::FailingFileOperations;
    const QByteArray content = "{\"session\": \"s-1\", \"HardwareID\": \"hw\", \"password\": \"p\", \"old\": 1}";
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    {
        // Another program holds the file: every open fails, as a sharing violation does.
        auto disk = std::make_shared<FailingFileOperations>();
        disk->failAt(FailingFileOperations::Step::Open, 1, true);
        velunor::test::ScopedFileOperations scope(disk);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read")));
        SettingsStore store(path());
        // A file that cannot be opened is not the same as a damaged one: it is flagged unreadable
        // but not moved aside.
        QVERIFY(store.isFileUnreadable());
        QVERIFY(store.setAsidePath().isEmpty());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("still cannot be read")));
        // While the file still cannot be read, the write is refused rather than replacing the file
        // with only the keys held in memory.
        auto future = store.setValue(QStringLiteral("session"), QStringLiteral("s-2"));
        QVERIFY_THROWS_EXCEPTION(SettingsWriteError, future.waitForFinished());
        // The new value is kept in memory anyway and is written later by the change at 242.
        QCOMPARE(store.value(QStringLiteral("session")).toString(), QStringLiteral("s-2"));
        {
            // Closed before the next change: Windows replaces no file that is open.
            QFile f(path());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
        QVERIFY(!QFile::exists(path() + QStringLiteral(".tmp")));

        // Once the file reads again, the next change keeps what it holds.
        disk->failAt(FailingFileOperations::Step::Open, 1000);
        // This change rereads the file, so the keys on disk come back and are merged with what is
        // in memory.
        store.remove(QStringLiteral("old")).waitForFinished();
        QVERIFY(!store.isFileUnreadable());
        QCOMPARE(store.value(QStringLiteral("HardwareID")).toString(), QStringLiteral("hw"));
    }
    // The final file holds the session set in memory, the keys read from disk, and no "old" key,
    // because it was removed.
    SettingsStore reopened(path());
    QCOMPARE(reopened.value(QStringLiteral("session")).toString(), QStringLiteral("s-2"));
    QCOMPARE(reopened.value(QStringLiteral("HardwareID")).toString(), QStringLiteral("hw"));
    QCOMPARE(reopened.value(QStringLiteral("password")).toString(), QStringLiteral("p"));
    QVERIFY(!reopened.contains(QStringLiteral("old")));
}

void TestSettingsStore::writesRacingAWaitRunOneAtATimeInOrder()
{
    SettingsStore store(path());
    // A 64 KiB value makes every later write slow enough for two writes to overlap if nothing
    // serialises them.
    store.setValue(QStringLiteral("bulk"), QString(64 * 1024, QLatin1Char('x'))).waitForFinished();
    auto disk = std::make_shared<OverlapCountingFileOperations>();
    // Installed after the bulk write, so that write is not counted.
    velunor::test::ScopedFileOperations scope(disk);
    const int rounds = 100;
    for (int round = 1; round <= rounds; ++round) {
        // The later write is waited on while the earlier one may still run or wait.
        QFuture<void> earlier = store.setValue(QStringLiteral("a"), round);
        QFuture<void> later = store.setValue(QStringLiteral("b"), round);
        // Waiting on the later future first must still leave the earlier write finished or running
        // alone, never alongside it.
        later.waitForFinished();
        earlier.waitForFinished();
    }
    // No temporary was ever opened while another write's temporary was still open.
    QCOMPARE(disk->overlaps(), 0);
    QVERIFY(!QFile::exists(path() + QStringLiteral(".tmp")));
    SettingsStore reopened(path());
    // Both keys hold the last round, so no earlier write landed after a later one.
    QCOMPARE(reopened.value(QStringLiteral("a")).toInt(), rounds);
    QCOMPARE(reopened.value(QStringLiteral("b")).toInt(), rounds);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
