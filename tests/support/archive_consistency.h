#pragma once

#include <QString>
#include <QStringList>

namespace velunor::test {

// The archive's consistency after any interruption: every row's files are there
// (with the recorded size or SHA-256 where the row has one), every meta.json and
// side file is whole JSON naming its own record, and no file under a final name
// is partial (PDFs end with their end marker, PNGs decode). Temporary files
// (*.tmp) are allowed: they never carry a final name. Gives the problems found.
QStringList checkArchive(const QString &root);

// checkArchive, and also every meta.json equal to what its row writes: the state
// a completed task leaves.
QStringList checkArchiveComplete(const QString &root);

// A text of the index's records and the tree's files (path, size, SHA-256), for
// comparing two end states; times of writing are left out.
QString archiveSnapshot(const QString &root);

} // namespace velunor::test
