#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include "core_archive/document_record.h"

namespace velunor {

class ArchiveDatabase;

// Keeps what a page shows in step with the disk.
class ArchiveSync final {
public:
    ArchiveSync() = delete;

    // Clears the recording of every listed party whose video file is gone.
    // True when a party's row changed; the caller then reloads its lists.
    static bool verifyVisibleDocuments(ArchiveDatabase &db, const QString &root,
                                       const QList<DocumentRecord> &documents);
    static QFuture<bool> verifyVisibleDocuments(const QString &root, const QList<DocumentRecord> &documents);
};

} // namespace velunor
