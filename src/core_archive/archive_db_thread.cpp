#include "core_archive/archive_db_thread.h"

#include <QCoreApplication>

namespace velunor {

QThreadPool &ArchiveDb::pool()
{
    // A child of the application object: it is torn down (and its thread's
    // connection closed) while the SQL driver is still loaded.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

} // namespace velunor
