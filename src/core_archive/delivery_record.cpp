/*
 * Maps rows of a `deliveries` query result into DeliveryRecord values and writes them back out as
 * JSON. Columns looks up each column's position in the result once, so the two-argument fromRow
 * can read every row of that query by index. The one-argument fromRow builds a fresh Columns for a
 * single row. There are two JSON shapes: toMetaJson carries schema 2, a nested jalali object and
 * bare file names, and toBackupJson keeps relDir, the flat jy/jm/jd fields and the full
 * archive-relative paths.
 */
#include "core_archive/delivery_record.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "core_archive/archive_paths.h"
#include "core_archive/archive_record_row.h"
#include "core_archive/local_time.h"

namespace velunor {

using RecordRow::position;
using RecordRow::Row;

namespace {

// The bare file name of an archive-relative path.
std::optional<QString> lastPart(const std::optional<QString> &path)
{
    // An absent path stays absent, so the JSON gets null rather than an empty name.
    if (!path)
        return std::nullopt;
    // Section -1 takes the text after the last slash, so "a/b/finger.png" gives "finger.png". A
    // path with no slash comes back whole.
    return path->section(QLatin1Char('/'), -1);
}

} // namespace

DeliveryRecord::Columns::Columns(const QSqlRecord &record)
{
    // Each member holds the position that RecordRow::position reports for its named column. Row
    // reads by these positions, so a change in the query's column order needs nothing here.
    id = position(record, "id");
    uid = position(record, "uid");
    fullName = position(record, "full_name");
    docNumber = position(record, "doc_number");
    relDir = position(record, "rel_dir");
    jy = position(record, "jy");
    jm = position(record, "jm");
    jd = position(record, "jd");
    timeHm = position(record, "time_hm");
    fingerprintFile = position(record, "fingerprint_file");
    pdfFile = position(record, "pdf_file");
    fingerprintSha256 = position(record, "fingerprint_sha256");
    pdfSha256 = position(record, "pdf_sha256");
    createdAt = position(record, "created_at");
    updatedAt = position(record, "updated_at");
}

// This overload looks the columns up again on every call. A loop over one query should build
// Columns once and call the two-argument overload.
DeliveryRecord DeliveryRecord::fromRow(const QSqlQuery &row) { return fromRow(row, Columns(row.record())); }

DeliveryRecord DeliveryRecord::fromRow(const QSqlQuery &query, const Columns &c)
{
    // Row wraps the query's current row, and every read below goes through it by column position.
    const Row row{query};
    DeliveryRecord d;
    d.id = row.integer(c.id);
    // Text columns are read with textOr and an empty QString as the fallback.
    d.uid = row.textOr(c.uid, QString());
    d.fullName = row.textOr(c.fullName, QString());
    d.docNumber = row.textOr(c.docNumber, QString());
    d.relDir = row.textOr(c.relDir, QString());
    d.jy = int(row.integer(c.jy));
    d.jm = int(row.integer(c.jm));
    d.jd = int(row.integer(c.jd));
    // The stored time is passed through ArchivePaths::normalizeTimeHm before it is kept.
    // timeDisplay slices the result that comes out of it.
    d.timeHm = ArchivePaths::normalizeTimeHm(row.optionalText(c.timeHm));
    d.fingerprintFile = row.optionalText(c.fingerprintFile);
    d.pdfFile = row.optionalText(c.pdfFile);
    d.fingerprintSha256 = row.optionalText(c.fingerprintSha256);
    d.pdfSha256 = row.optionalText(c.pdfSha256);
    // Both timestamps go through LocalTime::orNow, so the record holds a QDateTime even when
    // row.time gives none.
    d.createdAt = LocalTime::orNow(row.time(c.createdAt));
    d.updatedAt = LocalTime::orNow(row.time(c.updatedAt));
    return d;
}

QString DeliveryRecord::jalaliDisplay() const { return RecordRow::jalaliText(jy, jm, jd); }

std::optional<QString> DeliveryRecord::timeDisplay() const
{
    // With no stored time there is nothing to display.
    if (!timeHm)
        return std::nullopt;
    // Splits the HHMM text after two characters: "0930" becomes "09:30".
    return timeHm->left(2) + QLatin1Char(':') + timeHm->mid(2);
}

// Builds the meta.json shape: schema 2, the date as a nested {y, m, d} object, and only bare file
// names.
OrderedJson DeliveryRecord::toMetaJson() const
{
    OrderedJson jalali = OrderedJson::object();
    jalali["y"] = jy;
    jalali["m"] = jm;
    jalali["d"] = jd;

    OrderedJson j = OrderedJson::object();
    j["schema"] = 2;
    j["kind"] = "delivery";
    j["uid"] = ArchiveJson::text(uid);
    j["fullName"] = ArchiveJson::text(fullName);
    j["docNumber"] = ArchiveJson::text(docNumber);
    j["jalali"] = std::move(jalali);
    j["timeHm"] = ArchiveJson::textOrNull(timeHm);
    // lastPart keeps meta.json free of folder paths. toBackupJson below keeps the full
    // archive-relative paths instead.
    j["fingerprintFile"] = ArchiveJson::textOrNull(lastPart(fingerprintFile));
    j["pdfFile"] = ArchiveJson::textOrNull(lastPart(pdfFile));
    j["fingerprintSha256"] = ArchiveJson::textOrNull(fingerprintSha256);
    j["pdfSha256"] = ArchiveJson::textOrNull(pdfSha256);
    j["createdAt"] = ArchiveJson::text(LocalTime::format(createdAt));
    j["updatedAt"] = ArchiveJson::text(LocalTime::format(updatedAt));
    return j;
}

// Builds the backup shape: no schema key, flat jy/jm/jd, and relDir plus the full file paths, so a
// restore can put the files back where the row expects them.
OrderedJson DeliveryRecord::toBackupJson() const
{
    OrderedJson j = OrderedJson::object();
    j["kind"] = "delivery";
    j["uid"] = ArchiveJson::text(uid);
    j["fullName"] = ArchiveJson::text(fullName);
    j["docNumber"] = ArchiveJson::text(docNumber);
    j["relDir"] = ArchiveJson::text(relDir);
    j["jy"] = jy;
    j["jm"] = jm;
    j["jd"] = jd;
    j["timeHm"] = ArchiveJson::textOrNull(timeHm);
    j["fingerprintFile"] = ArchiveJson::textOrNull(fingerprintFile);
    j["pdfFile"] = ArchiveJson::textOrNull(pdfFile);
    j["fingerprintSha256"] = ArchiveJson::textOrNull(fingerprintSha256);
    j["pdfSha256"] = ArchiveJson::textOrNull(pdfSha256);
    j["createdAt"] = ArchiveJson::text(LocalTime::format(createdAt));
    j["updatedAt"] = ArchiveJson::text(LocalTime::format(updatedAt));
    return j;
}

} // namespace velunor
