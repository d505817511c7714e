#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core_archive/archive_task_protocol.h"

namespace velunor {

class ArchiveDatabase;

// The sync of the index with the archive folder, and its full rebuild: the
// "reconcile" task of velunor-worker.
namespace ArchiveReconcile {

// The task body: params archivePath and full (a rebuild only for the boolean
// true). Result: added, removed, restored, restoredDeliveries, restoredLetters,
// scannedFolders and lostAndFound (what was moved under .archive/lost+found).
OrderedJson run(const OrderedJson &params, TaskReporter &reporter);

// A delivery folder's file name as a meta.json or a backup names it: a safe
// name that is fingerprint.png (fingerprint) or a delivery_….pdf (receipt).
bool isAllowedDeliveryFile(const QString &name, bool fingerprint);

// The SHA-256 of a file's bytes, in lower-case hexadecimal; none when it cannot be read.
std::optional<QString> fileSha256(const QString &path);

// Entries of a folder without following links; throws ArchiveError (File) when
// the folder cannot be listed.
struct DirEntry {
    QString name;
    QString path;
    bool isDir = false;
};
QList<DirEntry> listFolder(const QString &path);

// Moves a stray file or folder of the archive under .archive/lost+found/ at its
// archive-relative place (a free name when taken). Never deletes; false when
// the move failed.
bool moveToLostAndFound(const QString &root, const QString &path);

} // namespace ArchiveReconcile

} // namespace velunor
