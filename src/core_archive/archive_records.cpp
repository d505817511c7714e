/*
 * Turns rows of archive index queries into record structs for people, documents, PDFs and
 * deliveries, and turns those records back into ordered JSON for meta and backup files. Each
 * record type has a Columns struct that finds its column positions by name in a QSqlRecord. The
 * fromRow overloads either build those positions from the row itself or take ones built once per
 * query, then pass the query, wrapped in QueryRow, to a templated converter. A column missing from
 * the result resolves to -1 and reads as NULL, so the converters fall back to their defaults. A
 * document gets its parties from the caller, since its own row holds none.
 */
#include "core_archive/archive_records.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <array>

#include "core/clock.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_sql.h"
#include "core_archive/local_time.h"
#include "core_archive/ordered_json.h"

namespace velunor {

namespace {

// A row of the driver's query; a position of -1 (no such column) reads as NULL.
struct QueryRow {
    const QSqlQuery &q;
    // A position of -1 yields an empty QVariant, so integer() gives 0 and text() gives an empty
    // string for a missing column.
    QVariant at(int column) const { return column < 0 ? QVariant() : q.value(column); }
    bool isNull(int column) const { return at(column).isNull(); }
    qint64 integer(int column) const { return at(column).toLongLong(); }
    QString text(int column) const { return at(column).toString(); }
    // Reads exactly as text() does; the converters call it for the document's type, source and
    // date-source columns.
    QString repeatedText(int column) const { return text(column); }
    std::optional<QDateTime> time(int column) const
    {
        // NULL short-circuits to nullopt without parsing; any other value gets whatever
        // LocalTime::parse makes of its text.
        return isNull(column) ? std::nullopt : LocalTime::parse(text(column));
    }
    // A NULL and an empty string both give empty text, so the null flags are compared too: NULL
    // against "" is not the same.
    bool sameText(int a, int b) const { return at(a).isNull() == at(b).isNull() && text(a) == text(b); }
};

template<typename Row>
std::optional<QString> optionalText(const Row &row, int column)
{
    // Keeps NULL apart from an empty string, which comes back as an empty QString.
    if (row.isNull(column))
        return std::nullopt;
    return row.text(column);
}

template<typename Row>
QString textOr(const Row &row, int column, const QString &fallback)
{
    return optionalText(row, column).value_or(fallback);
}

template<typename Row>
QString repeatedTextOr(const Row &row, int column, const QString &fallback)
{
    // The fallback replaces only NULL: an empty string in the column stays empty.
    return row.isNull(column) ? fallback : row.repeatedText(column);
}

template<typename Row>
std::optional<QDateTime> optionalTime(const Row &row, int column)
{
    return row.time(column);
}

// indexOf gives -1 for a name the result lacks, which QueryRow reads as NULL.
int position(const QSqlRecord &record, const char *name) { return record.indexOf(QLatin1String(name)); }

template<typename Row>
PersonRecord personFrom(const Row &row, const PersonRecord::Columns &c)
{
    PersonRecord p;
    p.id = row.integer(c.id);
    p.uid = textOr(row, c.uid, QString());
    p.documentId = row.integer(c.documentId);
    p.fullName = textOr(row, c.fullName, QString());
    p.nationalId = optionalText(row, c.nationalId);
    // Only the exact value 1 counts as recorded; NULL, 0 or 2 all give false.
    p.recorded = !row.isNull(c.recorded) && row.integer(c.recorded) == 1;
    p.videoFileName = optionalText(row, c.videoFileName);
    p.recordedAt = optionalTime(row, c.recordedAt);
    return p;
}

template<typename Row>
DocumentRecord documentFrom(const Row &row, const DocumentRecord::Columns &c, QList<PersonRecord> people)
{
    DocumentRecord d;
    d.id = row.integer(c.id);
    d.uid = textOr(row, c.uid, QString());
    d.docId = textOr(row, c.docId, QString());
    d.docType = repeatedTextOr(row, c.docType, QString());
    // A NULL or missing created_at is replaced by LocalTime::orNow.
    d.createdAt = LocalTime::orNow(row.time(c.createdAt));
    // A document not changed since it was made carries the same text twice: the
    // local-time conversion, the dearest part of a row, is made once.
    d.updatedAt = row.sameText(c.updatedAt, c.createdAt) ? d.createdAt : row.time(c.updatedAt).value_or(d.createdAt);
    // A NULL source becomes "manual" here, while a PDF's NULL source becomes "unknown".
    d.source = repeatedTextOr(row, c.source, QStringLiteral("manual"));
    d.relDir = textOr(row, c.relDir, QString());
    // NULL date parts read as 0.
    d.jy = int(row.integer(c.jy));
    d.jm = int(row.integer(c.jm));
    d.jd = int(row.integer(c.jd));
    d.dateSource = repeatedTextOr(row, c.dateSource, StampSource::fallback());
    // The parties are read by a separate query and handed in by the caller; they keep the caller's
    // order.
    d.people = std::move(people);
    return d;
}

template<typename Row>
PdfRecord pdfFrom(const Row &row, const PdfRecord::Columns &c)
{
    PdfRecord p;
    p.uid = textOr(row, c.uid, QString());
    p.fileName = textOr(row, c.fileName, QString());
    p.relPath = textOr(row, c.relPath, QString());
    p.jy = int(row.integer(c.jy));
    p.jm = int(row.integer(c.jm));
    p.jd = int(row.integer(c.jd));
    p.timeHm = optionalText(row, c.timeHm);
    // textOr and repeatedTextOr give the same result, so a PDF's NULL date source also becomes
    // StampSource::fallback().
    p.dateSource = textOr(row, c.dateSource, StampSource::fallback());
    p.addedAt = LocalTime::orNow(optionalTime(row, c.addedAt));
    p.updatedAt = LocalTime::orNow(optionalTime(row, c.updatedAt));
    p.fileSize = row.integer(c.fileSize);
    p.source = textOr(row, c.source, QStringLiteral("unknown"));
    return p;
}

template<typename Row>
DeliveryRecord deliveryFrom(const Row &row, const DeliveryRecord::Columns &c)
{
    DeliveryRecord d;
    d.id = row.integer(c.id);
    d.uid = textOr(row, c.uid, QString());
    d.fullName = textOr(row, c.fullName, QString());
    d.docNumber = textOr(row, c.docNumber, QString());
    d.relDir = textOr(row, c.relDir, QString());
    d.jy = int(row.integer(c.jy));
    d.jm = int(row.integer(c.jm));
    d.jd = int(row.integer(c.jd));
    // The stored time passes through ArchivePaths::normalizeTimeHm, so timeHm holds its result and
    // not the raw column.
    d.timeHm = ArchivePaths::normalizeTimeHm(optionalText(row, c.timeHm));
    d.fingerprintFile = optionalText(row, c.fingerprintFile);
    d.pdfFile = optionalText(row, c.pdfFile);
    d.fingerprintSha256 = optionalText(row, c.fingerprintSha256);
    d.pdfSha256 = optionalText(row, c.pdfSha256);
    d.createdAt = LocalTime::orNow(optionalTime(row, c.createdAt));
    d.updatedAt = LocalTime::orNow(optionalTime(row, c.updatedAt));
    return d;
}

// Width is a minimum: padded(7, 2) gives "07", while padded(12345, 4) stays "12345".
QString padded(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

QString jalaliText(int jy, int jm, int jd)
{
    // jalaliText(1402, 7, 3) gives "1402/07/03", and zero parts give "0000/00/00".
    return padded(jy, 4) + QLatin1Char('/') + padded(jm, 2) + QLatin1Char('/') + padded(jd, 2);
}

OrderedJson optionalTimeJson(const std::optional<QDateTime> &time)
{
    // An absent time becomes JSON null rather than an empty string.
    return time ? OrderedJson(LocalTime::format(*time).toStdString()) : OrderedJson(nullptr);
}

// The bare file name of an archive-relative path.
std::optional<QString> lastPart(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    // section(-1) keeps the text after the last slash: "a/b/c.pdf" gives "c.pdf", and a path with
    // no slash comes back whole.
    return path->section(QLatin1Char('/'), -1);
}

} // namespace

namespace {

template<typename Source>
void fillColumns(PersonRecord::Columns &c, const Source &s)
{
    // Every name the result lacks is left as -1, and its field then takes the converter's default.
    c.id = position(s, "id");
    c.uid = position(s, "uid");
    c.documentId = position(s, "document_id");
    c.fullName = position(s, "full_name");
    c.nationalId = position(s, "national_id");
    c.recorded = position(s, "recorded");
    c.videoFileName = position(s, "video_file_name");
    c.recordedAt = position(s, "recorded_at");
}

} // namespace

PersonRecord::Columns::Columns(const QSqlRecord &record) { fillColumns(*this, record); }
// Looks the positions up again on every call; a loop over many rows should build Columns once and
// use the other overload.
PersonRecord PersonRecord::fromRow(const QSqlQuery &row) { return fromRow(row, Columns(row.record())); }

PersonRecord PersonRecord::fromRow(const QSqlQuery &row, const Columns &c) { return personFrom(QueryRow{row}, c); }

OrderedJson PersonRecord::toJson() const
{
    OrderedJson j = OrderedJson::object();
    // The row id and document id are left out of a party's JSON.
    j["uid"] = ArchiveJson::text(uid);
    j["fullName"] = ArchiveJson::text(fullName);
    j["nationalId"] = ArchiveJson::textOrNull(nationalId);
    j["recorded"] = recorded;
    j["videoFileName"] = ArchiveJson::textOrNull(videoFileName);
    j["recordedAt"] = optionalTimeJson(recordedAt);
    return j;
}

namespace {

template<typename Source>
void fillColumns(DocumentRecord::Columns &c, const Source &s, const QString &idColumn)
{
    // The id column's name is a parameter, so a query that renames it can still be read; the name
    // is turned into Latin-1 because position takes a char pointer.
    c.id = position(s, idColumn.toLatin1().constData());
    c.uid = position(s, "uid");
    c.docId = position(s, "doc_id");
    c.docType = position(s, "doc_type");
    c.createdAt = position(s, "created_at");
    c.updatedAt = position(s, "updated_at");
    c.source = position(s, "source");
    c.relDir = position(s, "rel_dir");
    c.jy = position(s, "jy");
    c.jm = position(s, "jm");
    c.jd = position(s, "jd");
    c.dateSource = position(s, "date_source");
}

} // namespace

DocumentRecord::Columns::Columns(const QSqlRecord &record, const QString &idColumn)
{
    fillColumns(*this, record, idColumn);
}

DocumentRecord DocumentRecord::fromRow(const QSqlQuery &row, const QString &idColumn, QList<PersonRecord> people)
{
    return fromRow(row, Columns(row.record(), idColumn), std::move(people));
}

DocumentRecord DocumentRecord::fromRow(const QSqlQuery &row, const Columns &c, QList<PersonRecord> people)
{
    return documentFrom(QueryRow{row}, c, std::move(people));
}

bool DocumentRecord::isCompleted() const
{
    // std::all_of is true on an empty list, so a document with no parties is ruled out first.
    if (people.isEmpty())
        return false;
    return std::all_of(people.cbegin(), people.cend(), [](const PersonRecord &p) { return p.recorded; });
}

std::optional<QDateTime> DocumentRecord::latestRecordedAt() const
{
    std::optional<QDateTime> latest;
    for (const PersonRecord &p : people) {
        // Parties with no recordedAt are skipped, and nullopt comes back when none has one. On
        // equal times the first party found is kept.
        if (p.recordedAt && (!latest || *p.recordedAt > *latest))
            latest = p.recordedAt;
    }
    return latest;
}

QString DocumentRecord::jalaliDisplay() const { return jalaliText(jy, jm, jd); }

OrderedJson DocumentRecord::toMetaJson() const
{
    OrderedJson jalali = OrderedJson::object();
    jalali["y"] = jy;
    jalali["m"] = jm;
    jalali["d"] = jd;
    jalali["source"] = ArchiveJson::text(dateSource);

    OrderedJson parties = OrderedJson::array();
    // The parties appear in the order of the people list.
    for (const PersonRecord &p : people)
        parties.push_back(p.toJson());

    OrderedJson j = OrderedJson::object();
    // The schema number is fixed at 2 for every document meta file.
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

namespace {

template<typename Source>
void fillColumns(PdfRecord::Columns &c, const Source &s)
{
    c.uid = position(s, "uid");
    c.fileName = position(s, "file_name");
    c.relPath = position(s, "rel_path");
    c.jy = position(s, "jy");
    c.jm = position(s, "jm");
    c.jd = position(s, "jd");
    c.timeHm = position(s, "time_hm");
    c.dateSource = position(s, "date_source");
    c.addedAt = position(s, "added_at");
    c.updatedAt = position(s, "updated_at");
    c.fileSize = position(s, "file_size");
    c.source = position(s, "source");
}

} // namespace

PdfRecord::Columns::Columns(const QSqlRecord &record) { fillColumns(*this, record); }
// This overload looks up the column positions on each call.
PdfRecord PdfRecord::fromRow(const QSqlQuery &row) { return fromRow(row, Columns(row.record())); }

PdfRecord PdfRecord::fromRow(const QSqlQuery &row, const Columns &c) { return pdfFrom(QueryRow{row}, c); }

QString PdfRecord::jalaliDisplay() const { return jalaliText(jy, jm, jd); }

namespace {

template<typename Source>
void fillColumns(DeliveryRecord::Columns &c, const Source &s)
{
    c.id = position(s, "id");
    c.uid = position(s, "uid");
    c.fullName = position(s, "full_name");
    c.docNumber = position(s, "doc_number");
    c.relDir = position(s, "rel_dir");
    c.jy = position(s, "jy");
    c.jm = position(s, "jm");
    c.jd = position(s, "jd");
    c.timeHm = position(s, "time_hm");
    c.fingerprintFile = position(s, "fingerprint_file");
    c.pdfFile = position(s, "pdf_file");
    c.fingerprintSha256 = position(s, "fingerprint_sha256");
    c.pdfSha256 = position(s, "pdf_sha256");
    c.createdAt = position(s, "created_at");
    c.updatedAt = position(s, "updated_at");
}

} // namespace

DeliveryRecord::Columns::Columns(const QSqlRecord &record) { fillColumns(*this, record); }
DeliveryRecord DeliveryRecord::fromRow(const QSqlQuery &row) { return fromRow(row, Columns(row.record())); }

DeliveryRecord DeliveryRecord::fromRow(const QSqlQuery &row, const Columns &c)
{
    return deliveryFrom(QueryRow{row}, c);
}

QString DeliveryRecord::jalaliDisplay() const { return jalaliText(jy, jm, jd); }

std::optional<QString> DeliveryRecord::timeDisplay() const
{
    if (!timeHm)
        return std::nullopt;
    // Splits after the first two characters whatever the length: "0930" gives "09:30".
    return timeHm->left(2) + QLatin1Char(':') + timeHm->mid(2);
}

OrderedJson DeliveryRecord::toMetaJson() const
{
    OrderedJson jalali = OrderedJson::object();
    jalali["y"] = jy;
    jalali["m"] = jm;
    jalali["d"] = jd;

    OrderedJson j = OrderedJson::object();
    j["schema"] = 2;
    // A document's meta carries no "kind" field; a delivery's is marked "delivery".
    j["kind"] = "delivery";
    j["uid"] = ArchiveJson::text(uid);
    j["fullName"] = ArchiveJson::text(fullName);
    j["docNumber"] = ArchiveJson::text(docNumber);
    j["jalali"] = std::move(jalali);
    j["timeHm"] = ArchiveJson::textOrNull(timeHm);
    // The meta keeps only the bare file names, while the backup JSON below keeps the whole
    // archive-relative paths.
    j["fingerprintFile"] = ArchiveJson::textOrNull(lastPart(fingerprintFile));
    j["pdfFile"] = ArchiveJson::textOrNull(lastPart(pdfFile));
    j["fingerprintSha256"] = ArchiveJson::textOrNull(fingerprintSha256);
    j["pdfSha256"] = ArchiveJson::textOrNull(pdfSha256);
    j["createdAt"] = ArchiveJson::text(LocalTime::format(createdAt));
    j["updatedAt"] = ArchiveJson::text(LocalTime::format(updatedAt));
    return j;
}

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
