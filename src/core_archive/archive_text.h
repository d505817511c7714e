#pragma once

#include <QString>

namespace velunor {

// Digit conversion for the archive's widgets: numbers are kept in Latin digits
// and shown in Persian ones.
namespace ArchiveText {

// Every Latin digit to the Persian digit of the same value.
QString enToFa(const QString &text);
// Every Persian digit to the Latin digit of the same value (Arabic-Indic digits stay).
QString faToEn(const QString &text);

} // namespace ArchiveText

} // namespace velunor
