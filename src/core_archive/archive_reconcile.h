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

// How long before a sync began a file or folder the index does not name must
// have last changed for the sync to take it for the left-over of an interrupted
// write: a temporary (*.tmp) is removed, a stray record folder or attachment set
// aside under lost+found. A younger one may belong to a save another program is
// making at that moment (the window beside the worker, another workstation on a
// shared folder: a temporary being written, a record's files before its row);
// taking it would make that save fail. An hour is far beyond any pause between
// a temporary's last write and its rename (the sync of a batch of large files
// on a slow disk) and any clock skew of a file server, and costs nothing: a
// left-over only waits for a later visit of its folder (a rebuild visits all).
constexpr qint64 kLeftOverAgeMs = 60 * 60 * 1000;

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
