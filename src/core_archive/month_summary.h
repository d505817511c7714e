#pragma once

#include <QtGlobal>

namespace velunor {

// What one Jalali month holds, by the records' own dates.
struct MonthSummary {
    qint64 pdfCount = 0;
    qint64 documentCount = 0;
    qint64 videoCount = 0;
    qint64 deliveryCount = 0;
    qint64 letterCount = 0;
    qint64 pdfBytes = 0;
    qint64 videoBytes = 0;
    qint64 deliveryBytes = 0;
    qint64 letterBytes = 0;

    friend bool operator==(const MonthSummary &, const MonthSummary &) = default;
};

} // namespace velunor
