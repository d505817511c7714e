#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

#include "core/jalali.h"
#include "core_archive/letter_record.h"

namespace velunor {

// A picked file that passed the attachment checks and is not yet copied.
struct LetterAttachmentInfo {
    QString sourcePath;
    QString originalName;
    qint64 size = 0;
    QString ext;
    QString mime;
};

// What the letter form hands to the store's save.
struct LetterDraft {
    QString kind;
    QString numberText;
    bool autoNumber = false;
    JalaliDate date;
    QString timeHm;
    QString party;
    bool saveContact = false;
    std::optional<QString> status;
    QString subject;
    QString body;
    QStringList newAttachmentPaths;
    QSet<qint64> removedAttachmentIds;
    QSet<qint64> relatedIds;
};

struct LetterSaveResult {
    LetterRecord record;
    QStringList warnings;
};

} // namespace velunor
