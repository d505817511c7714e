#pragma once

#include "core_archive/archive_task_protocol.h"

namespace velunor {

// Adds what a backup file holds and the archive lacks: the "import" task of
// velunor-worker.
namespace ArchiveImport {

// Params archivePath and backupPath. Result: addedPdfs, addedDocs,
// addedDeliveries, addedLetters, skipped, failed, copiedFiles.
OrderedJson run(const OrderedJson &params, TaskReporter &reporter);

QString invalidBackupMessage();
QString oldBackupMessage();

} // namespace ArchiveImport

} // namespace velunor
