#pragma once

#include <optional>
#include <QDateTime>
#include <QString>

namespace velunor {

// The local time text of every `_at` column and every archive JSON file:
// "2024-03-20T14:05:09.123", no zone, C locale digits.
namespace LocalTime {

QString format(const QDateTime &time);
QString now(); // Clock::currentLocal() as text

// Accepts an ISO-8601 date with or without time of day, fraction and zone;
// a zoned time is turned into local time. nullopt for anything else.
std::optional<QDateTime> parse(const QString &text);

} // namespace LocalTime

} // namespace velunor
