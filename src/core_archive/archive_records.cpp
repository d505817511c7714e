#include "core_archive/archive_records.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

#include "core/clock.h"
#include "core_archive/archive_paths.h"
#include "core_archive/local_time.h"
#include "core_archive/ordered_json.h"

namespace velunor {

namespace {

// A column by position; a position of -1 (no such column) reads as NULL.
QVariant at(const QSqlQuery &row, int column) { return column < 0 ? QVariant() : row.value(column); }

std::optional<QString> optionalText(const QSqlQuery &row, int column)
{
    const QVariant v = at(row, column);
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

QString textOr(const QSqlQuery &row, int column, const QString &fallback)
{
    return optionalText(row, column).value_or(fallback);
}

std::optional<QDateTime> optionalTime(const QSqlQuery &row, int column)
{
    const QVariant v = at(row, column);
    if (v.isNull())
        return std::nullopt;
    return LocalTime::parse(v.toString());
}

int position(const QSqlRecord &record, const char *name) { return record.indexOf(QLatin1String(name)); }

QString padded(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

QString jalaliText(int jy, int jm, int jd)
{
    return padded(jy, 4) + QLatin1Char('/') + padded(jm, 2) + QLatin1Char('/') + padded(jd, 2);
}

OrderedJson optionalTimeJson(const std::optional<QDateTime> &time)
{
    return time ? OrderedJson(LocalTime::format(*time).toStdString()) : OrderedJson(nullptr);
}

// The bare file name of an archive-relative path.
std::optional<QString> lastPart(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    return path->section(QLatin1Char('/'), -1);
}

} // namespace

PersonRecord::Columns::Columns(const QSqlRecord &record)
    : id(position(record, "id"))
    , uid(position(record, "uid"))
    , documentId(position(record, "document_id"))
    , fullName(position(record, "full_name"))
    , nationalId(position(record, "national_id"))
    , recorded(position(record, "recorded"))
    , videoFileName(position(record, "video_file_name"))
    , recordedAt(position(record, "recorded_at"))
{
}

PersonRecord PersonRecord::fromRow(const QSqlQuery &row) { return fromRow(row, Columns(row.record())); }

PersonRecord PersonRecord::fromRow(const QSqlQuery &row, const Columns &c)
{
    PersonRecord p;
    p.id = at(row, c.id).toLongLong();
    p.uid = textOr(row, c.uid, QString());
    p.documentId = at(row, c.documentId).toLongLong();
    p.fullName = textOr(row, c.fullName, QString());
    p.nationalId = optionalText(row, c.nationalId);
    const QVariant recorded = at(row, c.recorded);
    p.recorded = !recorded.isNull() && recorded.toLongLong() == 1;
    p.videoFileName = optionalText(row, c.videoFileName);
    p.recordedAt = optionalTime(row, c.recordedAt);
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
    j["recordedAt"] = optionalTimeJson(recordedAt);
    return j;
}

DocumentRecord::Columns::Columns(const QSqlRecord &record, const QString &idColumn)
    : id(record.indexOf(idColumn))
    , uid(position(record, "uid"))
    , docId(position(record, "doc_id"))
    , docType(position(record, "doc_type"))
    , createdAt(position(record, "created_at"))
    , updatedAt(position(record, "updated_at"))
    , source(position(record, "source"))
    , relDir(position(record, "rel_dir"))
    , jy(position(record, "jy"))
    , jm(position(record, "jm"))
    , jd(position(record, "jd"))
    , dateSource(position(record, "date_source"))
{
}

DocumentRecord DocumentRecord::fromRow(const QSqlQuery &row, const QString &idColumn, QList<PersonRecord> people)
{
    return fromRow(row, Columns(row.record(), idColumn), std::move(people));
}

DocumentRecord DocumentRecord::fromRow(const QSqlQuery &row, const Columns &c, QList<PersonRecord> people)
{
    DocumentRecord d;
    d.id = at(row, c.id).toLongLong();
    d.uid = textOr(row, c.uid, QString());
    d.docId = textOr(row, c.docId, QString());
    d.docType = textOr(row, c.docType, QString());
    d.createdAt = optionalTime(row, c.createdAt).value_or(Clock::currentLocal());
    d.updatedAt = optionalTime(row, c.updatedAt).value_or(d.createdAt);
    d.source = textOr(row, c.source, QStringLiteral("manual"));
    d.relDir = textOr(row, c.relDir, QString());
    d.jy = at(row, c.jy).toInt();
    d.jm = at(row, c.jm).toInt();
    d.jd = at(row, c.jd).toInt();
    d.dateSource = textOr(row, c.dateSource, StampSource::fallback());
    d.people = std::move(people);
    return d;
}

bool DocumentRecord::isCompleted() const
{
    if (people.isEmpty())
        return false;
    return std::all_of(people.cbegin(), people.cend(), [](const PersonRecord &p) { return p.recorded; });
}

std::optional<QDateTime> DocumentRecord::latestRecordedAt() const
{
    std::optional<QDateTime> latest;
    for (const PersonRecord &p : people) {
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

PdfRecord::Columns::Columns(const QSqlRecord &record)
    : uid(position(record, "uid"))
    , fileName(position(record, "file_name"))
    , relPath(position(record, "rel_path"))
    , jy(position(record, "jy"))
    , jm(position(record, "jm"))
    , jd(position(record, "jd"))
    , timeHm(position(record, "time_hm"))
    , dateSource(position(record, "date_source"))
    , addedAt(position(record, "added_at"))
    , updatedAt(position(record, "updated_at"))
    , fileSize(position(record, "file_size"))
    , source(position(record, "source"))
{
}

PdfRecord PdfRecord::fromRow(const QSqlQuery &row) { return fromRow(row, Columns(row.record())); }

PdfRecord PdfRecord::fromRow(const QSqlQuery &row, const Columns &c)
{
    PdfRecord p;
    p.uid = textOr(row, c.uid, QString());
    p.fileName = textOr(row, c.fileName, QString());
    p.relPath = textOr(row, c.relPath, QString());
    p.jy = at(row, c.jy).toInt();
    p.jm = at(row, c.jm).toInt();
    p.jd = at(row, c.jd).toInt();
    p.timeHm = optionalText(row, c.timeHm);
    p.dateSource = textOr(row, c.dateSource, StampSource::fallback());
    p.addedAt = optionalTime(row, c.addedAt).value_or(Clock::currentLocal());
    p.updatedAt = optionalTime(row, c.updatedAt).value_or(Clock::currentLocal());
    p.fileSize = at(row, c.fileSize).toLongLong();
    p.source = textOr(row, c.source, QStringLiteral("unknown"));
    return p;
}

QString PdfRecord::jalaliDisplay() const { return jalaliText(jy, jm, jd); }

DeliveryRecord::Columns::Columns(const QSqlRecord &record)
    : id(position(record, "id"))
    , uid(position(record, "uid"))
    , fullName(position(record, "full_name"))
    , docNumber(position(record, "doc_number"))
    , relDir(position(record, "rel_dir"))
    , jy(position(record, "jy"))
    , jm(position(record, "jm"))
    , jd(position(record, "jd"))
    , timeHm(position(record, "time_hm"))
    , fingerprintFile(position(record, "fingerprint_file"))
    , pdfFile(position(record, "pdf_file"))
    , fingerprintSha256(position(record, "fingerprint_sha256"))
    , pdfSha256(position(record, "pdf_sha256"))
    , createdAt(position(record, "created_at"))
    , updatedAt(position(record, "updated_at"))
{
}

DeliveryRecord DeliveryRecord::fromRow(const QSqlQuery &row) { return fromRow(row, Columns(row.record())); }

DeliveryRecord DeliveryRecord::fromRow(const QSqlQuery &row, const Columns &c)
{
    DeliveryRecord d;
    d.id = at(row, c.id).toLongLong();
    d.uid = textOr(row, c.uid, QString());
    d.fullName = textOr(row, c.fullName, QString());
    d.docNumber = textOr(row, c.docNumber, QString());
    d.relDir = textOr(row, c.relDir, QString());
    d.jy = at(row, c.jy).toInt();
    d.jm = at(row, c.jm).toInt();
    d.jd = at(row, c.jd).toInt();
    d.timeHm = ArchivePaths::normalizeTimeHm(optionalText(row, c.timeHm));
    d.fingerprintFile = optionalText(row, c.fingerprintFile);
    d.pdfFile = optionalText(row, c.pdfFile);
    d.fingerprintSha256 = optionalText(row, c.fingerprintSha256);
    d.pdfSha256 = optionalText(row, c.pdfSha256);
    d.createdAt = optionalTime(row, c.createdAt).value_or(Clock::currentLocal());
    d.updatedAt = optionalTime(row, c.updatedAt).value_or(Clock::currentLocal());
    return d;
}

QString DeliveryRecord::jalaliDisplay() const { return jalaliText(jy, jm, jd); }

std::optional<QString> DeliveryRecord::timeDisplay() const
{
    if (!timeHm)
        return std::nullopt;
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
    j["kind"] = "delivery";
    j["uid"] = ArchiveJson::text(uid);
    j["fullName"] = ArchiveJson::text(fullName);
    j["docNumber"] = ArchiveJson::text(docNumber);
    j["jalali"] = std::move(jalali);
    j["timeHm"] = ArchiveJson::textOrNull(timeHm);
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
