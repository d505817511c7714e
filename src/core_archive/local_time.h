#pragma once

#include <optional>
#include <QDateTime>
#include <QString>

namespace velunor {

// The local time text of every `_at` column and every archive JSON file:
// "2024-03-20T14:05:09.123", no zone, C locale digits; six fraction digits
// ("…09.123456") when a time read from a file carries microseconds.
namespace LocalTime {

// QDateTime holds milliseconds; `micros` (0..999) are the three digits below them.
QString format(const QDateTime &time, int micros = 0);
QString now(); // Clock::currentLocal() as text

// Accepts an ISO-8601 date with or without time of day, fraction and zone;
// a zoned time is turned into local time. nullopt for anything else.
std::optional<QDateTime> parse(const QString &text);
// The microsecond digits (0..999) of a text that parse() accepts, 0 otherwise.
int microsOf(const QString &text);
// A read time written back as this system writes times: parse() then format(),
// keeping its microseconds. nullopt where parse() fails.
std::optional<QString> normalized(const QString &text);

// `time`, or Clock::currentLocal() when there is none (the clock is read only then).
QDateTime orNow(const std::optional<QDateTime> &time);

} // namespace LocalTime

} // namespace velunor
