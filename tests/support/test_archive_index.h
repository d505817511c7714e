#pragma once

#include <QThreadStorage>

#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"

namespace velunor::test {

// The test program's own connection to an archive index on the calling thread,
// handed to the stores as the program's database thread hands its own. A Qt SQL
// connection belongs to its thread, so each thread of a test has one.
inline ArchiveDatabase &archiveIndex()
{
    // Ended with its thread, while the thread is still whole (see ArchiveDb).
    static QThreadStorage<ArchiveDatabase *> perThread;
    if (!perThread.hasLocalData())
        perThread.setLocalData(new ArchiveDatabase);
    return *perThread.localData();
}

// The letters register's store on that connection.
inline LetterStore letters() { return archiveIndex().letters(); }

// While it lives, every index opens read-only; at its end this thread's index is
// closed, so the next opening writes again.
struct ReadOnlyIndex {
    ReadOnlyIndex() { ArchiveDatabase::setReadOnlyForTesting(true); }
    ~ReadOnlyIndex()
    {
        archiveIndex().close();
        ArchiveDatabase::setReadOnlyForTesting(false);
    }
    ReadOnlyIndex(const ReadOnlyIndex &) = delete;
    ReadOnlyIndex &operator=(const ReadOnlyIndex &) = delete;
};

} // namespace velunor::test
