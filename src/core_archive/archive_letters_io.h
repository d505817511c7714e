#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

#include "core_archive/ordered_json.h"

namespace velunor {

// The register's count and the next outgoing number of the current Jalali year.
struct LetterStats {
    QString nextNumber; // year followed by its next sequence, Latin digits
    qint64 total = 0;
};

// The letters register's part of a backup.
struct LetterBackupRecords {
    QStringList files; // archive-relative paths to carry
    std::vector<OrderedJson> records; // letters, then saved names, then the letterhead
};

// Pairs of letter uids (restored letter, related letter) to link once every
// restored letter is in the index.
using LetterPendingLinks = QList<QPair<QString, QString>>;

// What the sync of one letters month folder did.
struct LetterReconcileCounts {
    int healed = 0; // meta.json files rewritten
    int restored = 0; // letters inserted from their folders
    // Outgoing numbers that a restored letter shares with another letter, for the
    // task's report; both letters stay in the index.
    QStringList numberClashes;
};

} // namespace velunor
