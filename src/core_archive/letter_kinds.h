#pragma once

#include <QString>
#include <QStringList>

namespace velunor {

namespace LetterKind {
inline const QString Out = QStringLiteral("out");
inline const QString In = QStringLiteral("in");
} // namespace LetterKind

// "صادره" for "out", "وارده" for anything else.
QString letterKindLabel(const QString &kind);
// The six status values in the order choosers list them.
const QStringList &letterStatuses();
bool isLetterStatus(const QString &status);
// The label of a status, or the value itself when it is none of the six.
QString letterStatusLabel(const QString &status);

} // namespace velunor
