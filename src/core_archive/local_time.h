#pragma once

#include <optional>
#include <QByteArrayView>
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
// The same for UTF-8 text (as SQLite gives it), without making a QString of
// the archive's own form.
std::optional<QDateTime> parseUtf8(QByteArrayView text);
// The microsecond digits (0..999) of a text that parse() accepts, 0 otherwise.
int microsOf(const QString &text);
// A read time written back as this system writes times: parse() then format(),
// keeping its microseconds. nullopt where parse() fails.
std::optional<QString> normalized(const QString &text);

// `time`, or Clock::currentLocal() when there is none (the clock is read only then).
QDateTime orNow(const std::optional<QDateTime> &time);

// While a Snapshot lives on a thread, parse() on that thread reads the
// archive's own form through the local zone as read when the first Snapshot
// began, without asking the C library to look at the system's zone again for
// every time (a list reads thousands). Such a time carries its UTC offset
// (Qt::OffsetFromUTC): the same instant, date, time of day and offset as the
// local time parse() gives otherwise, and format() writes the same text.
// Times in a skipped or repeated hour, or outside 1971..2037, are converted
// the usual way. Each job on the database thread runs inside one.
class Snapshot {
public:
    Snapshot();
    ~Snapshot();
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;
};

} // namespace LocalTime

} // namespace velunor
