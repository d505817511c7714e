#pragma once

#include <QString>

#include "core_archive/archive_task_protocol.h"

namespace velunor {

// The backup file (.vlb): a ZIP of manifest.json, records.jsonl and the
// records' files under files/. The "backup" task of velunor-worker.
namespace ArchiveBackup {

// Params archivePath, outputPath, mode ("full" or "range"), fromKey and toKey
// (day keys or null). Result: records, files (the files written), outputPath,
// outputSize.
OrderedJson run(const OrderedJson &params, TaskReporter &reporter);

// Whether an archive-relative path of a record may become an entry: relative,
// "/"-separated segments that are none of "", "." and "..", no "\" or ":".
bool isSafeEntryPath(const QString &relPath);

} // namespace ArchiveBackup

} // namespace velunor
