#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/thread_exit.h"

using namespace velunor;

namespace {

constexpr int Marker = 0x5EA1;

std::atomic<int> seenValue{-1};
std::atomic<int> seenMarker{-1};

// Set by each thread; read back by the witness's destructor when the thread ends.
thread_local int value = 0;

struct Witness {
    int marker = Marker;
    ~Witness()
    {
        seenValue = value;
        seenMarker = marker; // last: the destructor has run
    }
};
thread_local Witness witness;

std::atomic<bool> matched{false};

void useThreadLocals()
{
    value = 42;
    witness.marker = Marker;
    // Qt Core keeps thread_local state of its own for regular expressions.
    matched = QRegularExpression(QStringLiteral("^[0-9]{4}/[0-9]{2}$")).match(QStringLiteral("1403/05")).hasMatch();
}

} // namespace

class TestThreadExit : public QObject {
    Q_OBJECT

private slots:
    void orderIsSet() { QVERIFY(ThreadExit::orderCleanup()); }

    // A thread's thread_local destructors run while its thread_local storage is
    // still whole: the witness sees its own member and the other variable as the
    // thread left them, whatever kind of thread it was.
    void destructorsSeeTheThreadsStorage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("QThread") << 0;
        QTest::newRow("std::thread") << 1;
        QTest::newRow("thread pool") << 2;
    }
    void destructorsSeeTheThreadsStorage()
    {
        QFETCH(int, kind);
        ThreadExit::orderCleanup();
        seenValue = -1;
        seenMarker = -1;
        matched = false;
        if (kind == 0) {
            std::unique_ptr<QThread> thread(QThread::create(useThreadLocals));
            thread->start();
            QVERIFY(thread->wait());
        } else if (kind == 1) {
            std::thread(useThreadLocals).join();
        } else {
            // The pool's thread ends when the pool is deleted.
            auto pool = std::make_unique<QThreadPool>();
            pool->start(useThreadLocals);
            pool.reset();
        }
        QVERIFY(matched);
        // A thread may be reported finished before its thread_local destructors have run.
        QTRY_VERIFY(seenMarker.load() != -1);
        QCOMPARE(seenMarker.load(), Marker);
        QCOMPARE(seenValue.load(), 42);
    }
};

QTEST_GUILESS_MAIN(TestThreadExit)
#include "test_thread_exit.moc"
