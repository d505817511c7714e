#pragma once

#include <optional>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "core_archive/month_summary.h"

namespace velunor {

class ArchiveDatabase;

// What spans the record kinds of an open index: its months (their figures, letters
// included, and their deletion), the folder states of the sync and the archive-wide
// checks. Works on the connection it is given.
class MonthStore {
public:
    explicit MonthStore(ArchiveDatabase &index)
        : m_index(index)
    {
    }

    QList<int> getAvailableMonths();
    MonthSummary getMonthSummary(int monthKey);
    void deleteMonth(int monthKey, bool deliveries, bool pdfs, bool documents);
    std::optional<QVariantMap> getFolderState(const QString &relFolder);
    void setFolderState(const QString &relFolder, qint64 mtimeMs);
    void clearFolderStates();
    bool isIndexEmpty();
    bool hasFilesOnDisk();

private:
    ArchiveDatabase &m_index;
};

} // namespace velunor
