/*
 * Tests AtomicWriter, which writes the content to a temporary file beside the target and then
 * renames it into place. FailingFileOperations, installed for a scope by ScopedFileOperations,
 * makes one chosen step fail: open, write, flush, sync or rename. The tests then check that the
 * old content survives and no temporary is left behind. Batch commits are checked to use a single
 * sync. init() gives each test a fresh temporary folder with a Persian name.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "failing_file_operations.h"
#include "platform/atomic_writer.h"

using namespace velunor;
using Step = test::FailingFileOperations::Step;

namespace {

// Returns an empty array when the file cannot be opened, so a target that was never created
// compares equal to an empty expected value.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestAtomicWriter : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // A Persian folder and file name: the rename must not go through an 8-bit code page.
        m_folder = m_dir->filePath(QStringLiteral("بایگانی دفترخانه"));
        QVERIFY(QDir().mkpath(m_folder));
        m_target = m_folder + QStringLiteral("/تنظیمات‌ها.json");
    }

    void writesNewFileUnderPersianPath()
    {
        QString error;
        QVERIFY2(AtomicWriter::write(m_target, "سلام", &error), qPrintable(error));
        QCOMPARE(QString::fromUtf8(readAll(m_target)), QStringLiteral("سلام"));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("تنظیمات‌ها.json")});
    }

    void replacesExistingFile()
    {
        QVERIFY(AtomicWriter::write(m_target, "old content, longer"));
        QVERIFY(AtomicWriter::write(m_target, "new"));
        QCOMPARE(readAll(m_target), QByteArray("new"));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("تنظیمات‌ها.json")});
    }

    void failureKeepsOldFile_data()
    {
        QTest::addColumn<Step>("step");
        QTest::newRow("open") << Step::Open;
        QTest::newRow("write") << Step::Write;
        QTest::newRow("flush") << Step::Flush;
        QTest::newRow("rename") << Step::Rename;
    }

    // For each failing step: the write returns false with the double's reason as its error, the
    // step is hit exactly once, the old content stays, and no other file remains, hidden ones
    // included.
    void failureKeepsOldFile()
    {
        QFETCH(Step, step);
        QVERIFY(AtomicWriter::write(m_target, "old"));

        auto disk = std::make_shared<test::FailingFileOperations>();
        disk->failAt(step);
        test::ScopedFileOperations scope(disk);
        QString error;
        QVERIFY(!AtomicWriter::write(m_target, "new content", &error));
        QCOMPARE(error, disk->reason);
        QCOMPARE(disk->calls(step), 1);
        QCOMPARE(readAll(m_target), QByteArray("old"));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("تنظیمات‌ها.json")});
    }

    // A batch committed together: one sync step for all, no flush of each, then
    // every file in place; a failed sync or a failed rename leaves each target as
    // it was before (or in place, for those renamed before the failure) and no temporary.
    void aBatchIsCommittedWithOneSync_data()
    {
        QTest::addColumn<int>("failStep"); // -1: none, else the Step that fails
        QTest::addColumn<QByteArray>("expected"); // what the three targets hold, joined by '|'
        QTest::newRow("all go through") << -1 << QByteArray("new 0|new 1|new 2");
        // Targets 1 and 2 never existed, so readAll yields empty text for them.
        QTest::newRow("the sync fails") << int(Step::Sync) << QByteArray("old 0||");
        QTest::newRow("the second rename fails") << int(Step::Rename) << QByteArray("new 0||");
    }

    void aBatchIsCommittedWithOneSync()
    {
        QFETCH(int, failStep);
        QFETCH(QByteArray, expected);
        QVERIFY(AtomicWriter::write(m_folder + QStringLiteral("/0.json"), "old 0"));
        auto disk = std::make_shared<test::FailingFileOperations>();
        // The second argument picks which call fails: here the second rename, so the first target
        // has already been replaced.
        if (failStep == int(Step::Rename))
            disk->failAt(Step::Rename, 2);
        else if (failStep >= 0)
            disk->failAt(Step(failStep));
        test::ScopedFileOperations scope(disk);
        std::vector<std::unique_ptr<AtomicWriter>> writers;
        QList<AtomicWriter *> batch;
        for (int i = 0; i < 3; ++i) {
            writers.push_back(std::make_unique<AtomicWriter>(m_folder + QStringLiteral("/%1.json").arg(i)));
            QVERIFY(writers.back()->open());
            QVERIFY(writers.back()->write(QByteArray("new ") + QByteArray::number(i)));
            batch << writers.back().get();
        }
        QString error;
        // commitAll returns true and leaves the error empty only when no step failed.
        QCOMPARE(AtomicWriter::commitAll(batch, &error), failStep < 0);
        QCOMPARE(error.isEmpty(), failStep < 0);
        // The sync count is one whether or not a step failed, and no per-file flush takes place.
        QCOMPARE(disk->calls(Step::Sync), 1);
        QCOMPARE(disk->calls(Step::Flush), 0);
        QByteArrayList held;
        for (int i = 0; i < 3; ++i)
            held << readAll(m_folder + QStringLiteral("/%1.json").arg(i));
        QCOMPARE(held.join('|'), expected);
        // Destroying the writers discards any temporaries they did not commit; the check below
        // sees none.
        writers.clear();
        QCOMPARE(QDir(m_folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // With no earlier file, a failed flush must leave the folder completely empty.
    void failureWithoutOldFileLeavesNothing()
    {
        auto disk = std::make_shared<test::FailingFileOperations>();
        disk->failAt(Step::Flush);
        test::ScopedFileOperations scope(disk);
        QVERIFY(!AtomicWriter::write(m_target, "new"));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A temporary left at the target's .tmp name is overwritten and then renamed away.
    void staleTemporaryIsReplaced()
    {
        QVERIFY(AtomicWriter::write(m_target + QStringLiteral(".tmp"), "leftover of a crash"));
        QVERIFY(AtomicWriter::write(m_target, "new"));
        QCOMPARE(readAll(m_target), QByteArray("new"));
        QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
    }

    // Another program reading the file for a moment (on Windows it refuses the
    // replace while it holds the file open) does not make the write fail.
    void aReaderHoldingTheFileDoesNotFailTheWrite()
    {
        QVERIFY(AtomicWriter::write(m_target, "old"));
        // The promise makes the write start only after the reader has the file open; the reader
        // then holds it for 300 ms.
        std::promise<void> opened;
        std::thread reader([this, &opened] {
            QFile held(m_target);
            const bool ok = held.open(QIODevice::ReadOnly);
            opened.set_value();
            if (ok)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        opened.get_future().wait();
        QString error;
        const bool written = AtomicWriter::write(m_target, "new", &error);
        // The reader is joined before the asserts, so a failed check never leaves the thread
        // running.
        reader.join();
        QVERIFY2(written, qPrintable(error));
        QCOMPARE(readAll(m_target), QByteArray("new"));
    }

    // A streamed write creates its temporary as soon as data is written. Destroying the writer
    // without commit() removes it and leaves the old content.
    void streamedWriteDiscardedKeepsOldFile()
    {
        QVERIFY(AtomicWriter::write(m_target, "old"));
        {
            AtomicWriter writer(m_target);
            QVERIFY(writer.open());
            QVERIFY(writer.write("part one, "));
            QVERIFY(QFile::exists(writer.temporaryPath()));
            // Leaves the scope without commit(), like a download that was cancelled.
        }
        QCOMPARE(readAll(m_target), QByteArray("old"));
        QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
    }

    // After writing with owner-only permissions, every group and other read or write bit must be
    // clear.
    void ownerOnlyPermissions()
    {
#ifdef Q_OS_WIN
        QSKIP("file modes are POSIX; Windows keeps the file to its owner through the profile folder's ACL");
#endif
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(AtomicWriter::write(m_target, "key", nullptr, ownerOnly));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(m_target) & others, QFileDevice::Permissions());
    }

    // The writer does not create missing folders, so a missing parent makes it fail with a
    // non-empty error.
    void missingFolderFails()
    {
        QString error;
        QVERIFY(!AtomicWriter::write(m_folder + QStringLiteral("/نیست/file.json"), "x", &error));
        QVERIFY(!error.isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    QString m_target;
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestAtomicWriter)
#include "test_atomic_writer.moc"
