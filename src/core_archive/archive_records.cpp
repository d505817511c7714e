#include "core_archive/archive_records.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

#include "core/clock.h"
#include "core_archive/archive_paths.h"
#include "core_archive/local_time.h"
#include "core_archive/ordered_json.h"

namespace velunor {

namespace {

std::optional<QString> optionalText(const QSqlQuery &row, const QString &column)
{
    const QVariant v = row.value(column);
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

QString textOr(const QSqlQuery &row, const QString &column, const QString &fallback)
{
    return optionalText(row, column).value_or(fallback);
}

std::optional<QDateTime> optionalTime(const QSqlQuery &row, const QString &column)
{
    const QVariant v = row.value(column);
    if (v.isNull())
        return std::nullopt;
    return LocalTime::parse(v.toString());
}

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

PersonRecord PersonRecord::fromRow(const QSqlQuery &row)
{
    PersonRecord p;
    p.id = row.value(QStringLiteral("id")).toLongLong();
    p.uid = textOr(row, QStringLiteral("uid"), QString());
    p.documentId = row.value(QStringLiteral("document_id")).toLongLong();
    p.fullName = textOr(row, QStringLiteral("full_name"), QString());
    p.nationalId = optionalText(row, QStringLiteral("national_id"));
    const QVariant recorded = row.value(QStringLiteral("recorded"));
    p.recorded = !recorded.isNull() && recorded.toLongLong() == 1;
    p.videoFileName = optionalText(row, QStringLiteral("video_file_name"));
    p.recordedAt = optionalTime(row, QStringLiteral("recorded_at"));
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

DocumentRecord DocumentRecord::fromRow(const QSqlQuery &row, const QString &idColumn, QList<PersonRecord> people)
{
    DocumentRecord d;
    d.id = row.value(idColumn).toLongLong();
    d.uid = textOr(row, QStringLiteral("uid"), QString());
    d.docId = textOr(row, QStringLiteral("doc_id"), QString());
    d.docType = textOr(row, QStringLiteral("doc_type"), QString());
    d.createdAt = optionalTime(row, QStringLiteral("created_at")).value_or(Clock::currentLocal());
    d.updatedAt = optionalTime(row, QStringLiteral("updated_at")).value_or(d.createdAt);
    d.source = textOr(row, QStringLiteral("source"), QStringLiteral("manual"));
    d.relDir = textOr(row, QStringLiteral("rel_dir"), QString());
    d.jy = row.value(QStringLiteral("jy")).toInt();
    d.jm = row.value(QStringLiteral("jm")).toInt();
    d.jd = row.value(QStringLiteral("jd")).toInt();
    d.dateSource = textOr(row, QStringLiteral("date_source"), StampSource::fallback());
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

PdfRecord PdfRecord::fromRow(const QSqlQuery &row)
{
    PdfRecord p;
    p.uid = textOr(row, QStringLiteral("uid"), QString());
    p.fileName = textOr(row, QStringLiteral("file_name"), QString());
    p.relPath = textOr(row, QStringLiteral("rel_path"), QString());
    p.jy = row.value(QStringLiteral("jy")).toInt();
    p.jm = row.value(QStringLiteral("jm")).toInt();
    p.jd = row.value(QStringLiteral("jd")).toInt();
    p.timeHm = optionalText(row, QStringLiteral("time_hm"));
    p.dateSource = textOr(row, QStringLiteral("date_source"), StampSource::fallback());
    p.addedAt = optionalTime(row, QStringLiteral("added_at")).value_or(Clock::currentLocal());
    p.updatedAt = optionalTime(row, QStringLiteral("updated_at")).value_or(Clock::currentLocal());
    p.fileSize = row.value(QStringLiteral("file_size")).toLongLong();
    p.source = textOr(row, QStringLiteral("source"), QStringLiteral("unknown"));
    return p;
}

QString PdfRecord::jalaliDisplay() const { return jalaliText(jy, jm, jd); }

DeliveryRecord DeliveryRecord::fromRow(const QSqlQuery &row)
{
    DeliveryRecord d;
    d.id = row.value(QStringLiteral("id")).toLongLong();
    d.uid = textOr(row, QStringLiteral("uid"), QString());
    d.fullName = textOr(row, QStringLiteral("full_name"), QString());
    d.docNumber = textOr(row, QStringLiteral("doc_number"), QString());
    d.relDir = textOr(row, QStringLiteral("rel_dir"), QString());
    d.jy = row.value(QStringLiteral("jy")).toInt();
    d.jm = row.value(QStringLiteral("jm")).toInt();
    d.jd = row.value(QStringLiteral("jd")).toInt();
    d.timeHm = ArchivePaths::normalizeTimeHm(optionalText(row, QStringLiteral("time_hm")));
    d.fingerprintFile = optionalText(row, QStringLiteral("fingerprint_file"));
    d.pdfFile = optionalText(row, QStringLiteral("pdf_file"));
    d.fingerprintSha256 = optionalText(row, QStringLiteral("fingerprint_sha256"));
    d.pdfSha256 = optionalText(row, QStringLiteral("pdf_sha256"));
    d.createdAt = optionalTime(row, QStringLiteral("created_at")).value_or(Clock::currentLocal());
    d.updatedAt = optionalTime(row, QStringLiteral("updated_at")).value_or(Clock::currentLocal());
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
