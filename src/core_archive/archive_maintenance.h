#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core_archive/archive_task_protocol.h"

namespace velunor {

// The archive maintenance tasks of velunor-worker: moving the archive root,
// migrating the older flat layout, repairing PDF dates and deleting a month;
// and the file steps they share. Every step that replaces a final name either
// renames a whole file or renames a complete copy from a temporary name, so a
// kill never leaves a partial file under a final name.
namespace ArchiveMaintenance {

// "move": params fromPath, archivePath. Result: moved, skipped, failed, conflictDb.
OrderedJson move(const OrderedJson &params, TaskReporter &reporter);
// "migrate": params archivePath. Result: migrated (and reason), pdfs, videos, orphanVideos.
OrderedJson migrate(const OrderedJson &params, TaskReporter &reporter);
// "repairDates": params archivePath. Result: fixed, moved.
OrderedJson repairDates(const OrderedJson &params, TaskReporter &reporter);
// "deleteMonth": params archivePath, jym, kinds. Result: deletedFiles, freedBytes,
// deletedLetters, failedLetters.
OrderedJson deleteMonth(const OrderedJson &params, TaskReporter &reporter);

// The folder of a video month folder where the migration puts the videos that
// no document names: not a record folder, and the clerk's to see where it is.
QString noDocumentFolder();

// A month deletion begun and not yet finished: its mark, written under .archive
// before anything is deleted and removed once all is gone, names the month, the
// kinds, the folders of the month's letters and the letters linked to them. The
// sync leaves what it names alone; the start-up runs the deletion again.
struct PendingMonthDeletion {
    int jym = 0;
    QStringList kinds;
    QStringList letterDirs; // archive-relative
    // Uids of the other months' letters linked to the month's: their meta.json is written again.
    QStringList linkedLetters;
};
QList<PendingMonthDeletion> pendingMonthDeletions(const QString &root);

// Moves a file to `to`, never over an existing file: makes the destination's
// folder, renames; when renaming fails, copies to a temporary name beside the
// destination, renames that into place and deletes the source (a failed delete
// after a whole copy leaves the source beside its copy and still answers true).
bool moveFile(const QString &from, const QString &to, QString *error = nullptr);
// Puts a whole copy of `from` at `to` (a hard link where the disk has them)
// and keeps the source; never over an existing file.
bool copyIntoPlace(const QString &from, const QString &to, QString *error = nullptr);
// Same size and SHA-256 (or the same file).
bool sameContent(const QString &a, const QString &b);
// Removes the folders below `folder` that end up empty, then `folder` itself
// when it is empty; links are never followed. Throws ArchiveError when a folder
// cannot be listed.
void deleteEmptyDirs(const QString &folder);

} // namespace ArchiveMaintenance

} // namespace velunor
