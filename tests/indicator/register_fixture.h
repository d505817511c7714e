#pragma once

#include <QTemporaryDir>

#include "../core_archive/letters_fixture.h"
#include "core_archive/archive_db_thread.h"
#include "test_archive_index.h"

namespace velunor::testing {

// A temporary archive with `count` letters dated one a day from 1403/01/01 on, so
// the newest is the last one saved; alternately outgoing and incoming.
inline QList<LetterRecord> seedLetters(const QString &root, int count,
                                       const QString &partyPrefix = QStringLiteral("طرف "))
{
    QList<LetterRecord> saved;
    for (int i = 0; i < count; ++i) {
        LetterDraft draft = validDraft(i % 2 == 0 ? LetterKind::Out : LetterKind::In);
        if (i % 2)
            draft.numberText = QStringLiteral("%1/7").arg(i + 1);
        draft.date = JalaliDate{1403, 1 + i / 28, 1 + i % 28};
        draft.party = partyPrefix + QString::number(i + 1);
        saved.append(test::letters().save(root, draft).record);
    }
    return saved;
}

inline void addContact(const QString &root, const QString &name)
{
    LetterStore::insertContact(test::letters().open(root), name, QStringLiteral("2025-01-01T10:00:00.000"));
}

// Points the program's database thread away from the root, so the temporary
// folder can go.
inline void releaseOnDbThread()
{
    ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
}

} // namespace velunor::testing
