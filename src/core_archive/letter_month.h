#pragma once

#include <QtGlobal>

namespace velunor {

// Letter figures of one month, by the letters' own dates.
struct LetterMonthSummary {
    qint64 bytes = 0;
    int count = 0;
};

// Outcome of deleting every letter of a month.
struct LetterMonthDeletion {
    qint64 bytes = 0;
    int failed = 0;
    int files = 0;
    int letters = 0;
};

} // namespace velunor
