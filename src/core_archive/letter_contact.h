#pragma once

#include <QString>

namespace velunor {

// A saved recipient or sender name.
struct LetterContact {
    qint64 id = 0;
    QString name;
    QString nameNorm;
};

} // namespace velunor
