/*
 * Turns index cells and Jalali date parts into text. Row::time gives no time for a NULL or missing
 * column and otherwise parses the stored text as local time. optionalTimeJson writes an absent
 * time as JSON null.
 */
#include "core_archive/archive_record_row.h"

#include <QSqlRecord>

#include "core_archive/local_time.h"

namespace velunor::RecordRow {

namespace {

// Pads with zeros on the left, so 5 at width 2 gives "05".
QString padded(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

} // namespace

std::optional<QDateTime> Row::time(int column) const
{
    return isNull(column) ? std::nullopt : LocalTime::parse(text(column));
}

int position(const QSqlRecord &record, const char *name) { return record.indexOf(QLatin1String(name)); }

QString jalaliText(int jy, int jm, int jd)
{
    return padded(jy, 4) + QLatin1Char('/') + padded(jm, 2) + QLatin1Char('/') + padded(jd, 2);
}

OrderedJson optionalTimeJson(const std::optional<QDateTime> &time)
{
    return time ? OrderedJson(LocalTime::format(*time).toStdString()) : OrderedJson(nullptr);
}

} // namespace velunor::RecordRow
