/*
 * Finds every listed party whose video file is missing or would lie outside the archive root, and
 * clears its recording in the database. The future overload runs the same check as an ArchiveDb
 * job, with copies of the root and the list captured in the job.
 */
#include "core_archive/archive_sync.h"

#include <QFileInfo>

#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_paths.h"

namespace velunor {

bool ArchiveSync::verifyVisibleDocuments(ArchiveDatabase &db, const QString &root,
                                         const QList<DocumentRecord> &documents)
{
    if (root.isEmpty())
        return false;
    bool changed = false;
    for (const DocumentRecord &document : documents) {
        for (const PersonRecord &person : document.people) {
            if (!person.videoFileName || person.videoFileName->isEmpty())
                continue;
            // A path that would leave the archive counts as a missing file.
            const std::optional<QString> path = ArchivePaths::absoluteInside(root, *person.videoFileName);
            if (path && QFileInfo::exists(*path))
                continue;
            // The database is initialized for this root only when a row must change. A throw from
            // either call is swallowed, so that party keeps its row, `changed` stays as it was,
            // and the loop goes on.
            try {
                db.initialize(root);
                db.documents().clearPersonRecording(person.id);
                changed = true;
            } catch (...) {
            }
        }
    }
    return changed;
}

QFuture<bool> ArchiveSync::verifyVisibleDocuments(const QString &root, const QList<DocumentRecord> &documents)
{
    return ArchiveDb::run(
        [root, documents](ArchiveDatabase &db) { return verifyVisibleDocuments(db, root, documents); });
}

} // namespace velunor
