/*
 * Builds PdfRecord values from result rows of the pdfs table. Columns looks up each column's
 * position by name once from a QSqlRecord, so a loop over one query can reuse it with the
 * two-argument fromRow. Each field is read through RecordRow::Row with a fallback: empty text,
 * StampSource::fallback(), "unknown", or the current local time for the two timestamps.
 */
#include "core_archive/pdf_record.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "core_archive/archive_record_row.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"

namespace velunor {

using RecordRow::position;
using RecordRow::Row;

PdfRecord::Columns::Columns(const QSqlRecord &record)
{
    uid = position(record, "uid");
    fileName = position(record, "file_name");
    relPath = position(record, "rel_path");
    jy = position(record, "jy");
    jm = position(record, "jm");
    jd = position(record, "jd");
    timeHm = position(record, "time_hm");
    dateSource = position(record, "date_source");
    addedAt = position(record, "added_at");
    updatedAt = position(record, "updated_at");
    fileSize = position(record, "file_size");
    source = position(record, "source");
}

// Looks the positions up again on every call; a caller reading many rows of one query can build
// Columns once and pass it.
PdfRecord PdfRecord::fromRow(const QSqlQuery &row) { return fromRow(row, Columns(row.record())); }

PdfRecord PdfRecord::fromRow(const QSqlQuery &query, const Columns &c)
{
    const Row row{query};
    PdfRecord p;
    p.uid = row.textOr(c.uid, QString());
    p.fileName = row.textOr(c.fileName, QString());
    p.relPath = row.textOr(c.relPath, QString());
    // The Jalali parts are read as 64-bit integers and narrowed to int.
    p.jy = int(row.integer(c.jy));
    p.jm = int(row.integer(c.jm));
    p.jd = int(row.integer(c.jd));
    p.timeHm = row.optionalText(c.timeHm);
    p.dateSource = row.textOr(c.dateSource, StampSource::fallback());
    // When row.time gives no value, the timestamp becomes Clock::currentLocal(), and the clock is
    // read only in that case.
    p.addedAt = LocalTime::orNow(row.time(c.addedAt));
    p.updatedAt = LocalTime::orNow(row.time(c.updatedAt));
    p.fileSize = row.integer(c.fileSize);
    p.source = row.textOr(c.source, QStringLiteral("unknown"));
    return p;
}

QString PdfRecord::jalaliDisplay() const { return RecordRow::jalaliText(jy, jm, jd); }

} // namespace velunor
