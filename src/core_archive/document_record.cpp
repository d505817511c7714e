/*
 * Turns rows of `people` and `documents` query results into PersonRecord and DocumentRecord
 * values, and a document into its meta.json. Both Columns types look up column positions once per
 * result, and the two-argument fromRow overloads read each row by those positions. The shorter
 * overloads build Columns on every call. DocumentRecord::fromRow never queries people: the caller
 * passes in the parties it has already read, and they are moved in. isCompleted, latestRecordedAt
 * and toMetaJson all work only over that people list.
 */
#include "core_archive/document_record.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

#include "core_archive/archive_record_row.h"
#include "core_archive/local_time.h"

namespace velunor {

using RecordRow::position;
using RecordRow::Row;

PersonRecord::Columns::Columns(const QSqlRecord &record)
{
    id = position(record, "id");
    uid = position(record, "uid");
    documentId = position(record, "document_id");
    fullName = position(record, "full_name");
    nationalId = position(record, "national_id");
    recorded = position(record, "recorded");
    videoFileName = position(record, "video_file_name");
    recordedAt = position(record, "recorded_at");
}

PersonRecord PersonRecord::fromRow(const QSqlQuery &row) { return fromRow(row, Columns(row.record())); }

PersonRecord PersonRecord::fromRow(const QSqlQuery &query, const Columns &c)
{
    const Row row{query};
    PersonRecord p;
    p.id = row.integer(c.id);
    p.uid = row.textOr(c.uid, QString());
    p.documentId = row.integer(c.documentId);
    p.fullName = row.textOr(c.fullName, QString());
    p.nationalId = row.optionalText(c.nationalId);
    // Recorded is true only for a non-null value equal to 1. Null, 0 or any other number reads as
    // false.
    p.recorded = !row.isNull(c.recorded) && row.integer(c.recorded) == 1;
    p.videoFileName = row.optionalText(c.videoFileName);
    // Unlike the document's times, recordedAt stays optional and gets no fallback, so an
    // unrecorded party has none.
    p.recordedAt = row.time(c.recordedAt);
    return p;
}

OrderedJson PersonRecord::toJson() const
{
    OrderedJson j = OrderedJson::object();
    j["uid"] = ArchiveJson::text(uid);
    j["fullName"] = ArchiveJson::text(fullName);
    j["nationalId"] = ArchiveJson::textOrNull(nationalId);
    j["recorded"] = recorded;
    j["videoFileName"] = ArchiveJson::textOrNull(videoFileName);
    j["recordedAt"] = RecordRow::optionalTimeJson(recordedAt);
    return j;
}

DocumentRecord::Columns::Columns(const QSqlRecord &record, const QString &idColumn)
{
    // The id column's name is passed in because the page query renames it. toLatin1 gives the char
    // pointer that position takes.
    id = position(record, idColumn.toLatin1().constData());
    uid = position(record, "uid");
    docId = position(record, "doc_id");
    docType = position(record, "doc_type");
    createdAt = position(record, "created_at");
    updatedAt = position(record, "updated_at");
    source = position(record, "source");
    relDir = position(record, "rel_dir");
    jy = position(record, "jy");
    jm = position(record, "jm");
    jd = position(record, "jd");
    dateSource = position(record, "date_source");
}

DocumentRecord DocumentRecord::fromRow(const QSqlQuery &row, const QString &idColumn, QList<PersonRecord> people)
{
    // The people list is taken by value and moved through both overloads, so it is copied at most
    // at the caller's call.
    return fromRow(row, Columns(row.record(), idColumn), std::move(people));
}

DocumentRecord DocumentRecord::fromRow(const QSqlQuery &query, const Columns &c, QList<PersonRecord> people)
{
    const Row row{query};
    DocumentRecord d;
    d.id = row.integer(c.id);
    d.uid = row.textOr(c.uid, QString());
    d.docId = row.textOr(c.docId, QString());
    d.docType = row.textOr(c.docType, QString());
    // createdAt falls back through LocalTime::orNow, and updatedAt falls back to createdAt.
    d.createdAt = LocalTime::orNow(row.time(c.createdAt));
    // A document not changed since it was made carries the same text twice: the
    // local-time conversion, the dearest part of a row, is made once.
    d.updatedAt = row.sameText(c.updatedAt, c.createdAt) ? d.createdAt : row.time(c.updatedAt).value_or(d.createdAt);
    // The fallbacks given to textOr are "manual" for source and StampSource::fallback() for
    // dateSource.
    d.source = row.textOr(c.source, QStringLiteral("manual"));
    d.relDir = row.textOr(c.relDir, QString());
    d.jy = int(row.integer(c.jy));
    d.jm = int(row.integer(c.jm));
    d.jd = int(row.integer(c.jd));
    d.dateSource = row.textOr(c.dateSource, StampSource::fallback());
    // The parties are moved in as given, in the caller's order. Nothing here checks their
    // documentId against this document.
    d.people = std::move(people);
    return d;
}

bool DocumentRecord::isCompleted() const
{
    // A document with no parties counts as not completed, even though all_of over an empty list
    // would be true.
    if (people.isEmpty())
        return false;
    return std::all_of(people.cbegin(), people.cend(), [](const PersonRecord &p) { return p.recorded; });
}

std::optional<QDateTime> DocumentRecord::latestRecordedAt() const
{
    std::optional<QDateTime> latest;
    for (const PersonRecord &p : people) {
        // Parties without recordedAt are skipped. Only a strictly later time replaces the current
        // one, so of equal times the first is kept. With no recorded party the result is nullopt.
        if (p.recordedAt && (!latest || *p.recordedAt > *latest))
            latest = p.recordedAt;
    }
    return latest;
}

QString DocumentRecord::jalaliDisplay() const { return RecordRow::jalaliText(jy, jm, jd); }

// Builds meta.json: schema 2, the date together with its source, and each party through
// PersonRecord::toJson in list order.
OrderedJson DocumentRecord::toMetaJson() const
{
    OrderedJson jalali = OrderedJson::object();
    jalali["y"] = jy;
    jalali["m"] = jm;
    jalali["d"] = jd;
    jalali["source"] = ArchiveJson::text(dateSource);

    // The array is built even when there are no parties, so "people" is always present, possibly
    // as [].
    OrderedJson parties = OrderedJson::array();
    for (const PersonRecord &p : people)
        parties.push_back(p.toJson());

    OrderedJson j = OrderedJson::object();
    j["schema"] = 2;
    j["uid"] = ArchiveJson::text(uid);
    j["docId"] = ArchiveJson::text(docId);
    j["docType"] = ArchiveJson::text(docType);
    j["source"] = ArchiveJson::text(source);
    j["createdAt"] = ArchiveJson::text(LocalTime::format(createdAt));
    j["updatedAt"] = ArchiveJson::text(LocalTime::format(updatedAt));
    j["jalali"] = std::move(jalali);
    j["people"] = std::move(parties);
    return j;
}

} // namespace velunor
