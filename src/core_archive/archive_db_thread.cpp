#include "core_archive/archive_db_thread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadStorage>
#include <QWaitCondition>

namespace velunor {

namespace {

QMutex g_holdMutex;
QWaitCondition g_released;
bool g_held = false;

} // namespace

QThreadPool &ArchiveDb::pool()
{
    // A child of the application object: it is torn down (and its thread's
    // connection closed) while the SQL driver is still loaded.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        // Work held for a task must not keep the pool's teardown waiting forever.
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
            QMutexLocker lock(&g_holdMutex);
            g_held = false;
            g_released.wakeAll();
        });
        return p;
    }();
    return *pool;
}

ArchiveDatabase &ArchiveDb::database()
{
    // Qt's per-thread storage ends the object while its thread is still whole.
    // A C++ thread_local with a destructor is ended, with mingw-w64, after the
    // thread's storage for it is already freed: its destructor then writes into
    // freed memory and corrupts the heap.
    static QThreadStorage<ArchiveDatabase *> connection;
    if (!connection.hasLocalData())
        connection.setLocalData(new ArchiveDatabase);
    return *connection.localData();
}

void ArchiveDb::waitWhileHeld()
{
    QMutexLocker lock(&g_holdMutex);
    while (g_held)
        g_released.wait(&g_holdMutex);
}

bool ArchiveDb::isHeldForTask()
{
    QMutexLocker lock(&g_holdMutex);
    return g_held;
}

QFuture<void> ArchiveDb::holdForTask()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    pool().start([promise] {
        waitWhileHeld();
        database().close();
        {
            QMutexLocker lock(&g_holdMutex);
            g_held = true;
        }
        promise->finish();
    });
    return future;
}

QFuture<void> ArchiveDb::releaseAfterTask(const QString &root)
{
    {
        QMutexLocker lock(&g_holdMutex);
        g_held = false;
        g_released.wakeAll();
    }
    return run([root](ArchiveDatabase &db) {
        if (root.isEmpty())
            return;
        try {
            db.initialize(root);
        } catch (const std::exception &e) {
            qWarning().noquote() << "archive index not reopened after the task:" << QString::fromUtf8(e.what());
        }
    });
}

} // namespace velunor
