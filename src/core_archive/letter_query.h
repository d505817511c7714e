#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core_archive/archive_date_filter.h"
#include "core_archive/letter_record.h"

namespace velunor {

// The filter of a register page or picker; an empty field filters nothing.
struct LetterQuery {
    QString text;
    QString kind; // "out" or "in"; anything else filters nothing
    QString status; // one of the six; anything else filters nothing
    QString party; // a saved name's search form, matched exactly
    std::optional<JalaliRange> range; // first and last day, both included
};

// One page of a letter query and the number of all matches.
struct LetterPage {
    QList<LetterRecord> items;
    int total = 0;
};

} // namespace velunor
