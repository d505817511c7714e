#pragma once

#include <QList>
#include <QString>

#include "core_archive/archive_letters.h"

namespace velunor {

// What one load of the register page brings back from the store.
struct LetterRegisterLoad {
    LetterPage page;
    int pageNumber = 1; // the page asked for, or the last page when it fell off the end
    LetterStats stats;
    QList<LetterContact> contacts;
    bool letterheadMissing = false;
};

namespace LetterRegister {
inline constexpr int PageSize = 20;

// 1 for no letters, else the letters divided by the page size, rounded up.
int pageCount(int total);
// The store's part of a load, run where the index lives: readiness, the page (asked
// again for the last page when the asked one lies past the end), statistics, saved
// names and the letterhead's state. Refuses with a LetterException when the letters
// tables are missing; other failures pass on as they come.
LetterRegisterLoad load(LetterStore letters, const QString &root, int page, const LetterQuery &query);
} // namespace LetterRegister

} // namespace velunor
