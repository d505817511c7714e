/*
 * Turns rows of the letter index into LetterAttachment and LetterRecord values and writes them
 * back out as JSON. Every column is read through field, which gives a null QVariant for a column
 * the select lacks. Optional columns therefore fall back to defaults, while a missing id (and, for
 * attachments, letter_id or file_name) throws std::invalid_argument. Stored times are parsed to
 * QDateTime, and the digits below the millisecond are kept in a separate int, so toJson and
 * toMetaJson can format the time back as it was read.
 */
#include "core_archive/letter_record.h"

#include <stdexcept>

#include <QSqlField>
#include <QSqlRecord>
#include <QVariant>

#include "core_archive/archive_paths.h"
#include "core_archive/local_time.h"

namespace velunor {

namespace {

// A column absent from the select and a NULL value both come back as a null QVariant, so callers
// treat them alike.
QVariant field(const QSqlRecord &row, const QString &name)
{
    const int i = row.indexOf(name);
    return i < 0 ? QVariant() : row.value(i);
}

QString textOr(const QSqlRecord &row, const QString &name, const QString &fallback = {})
{
    const QVariant v = field(row, name);
    return v.isNull() ? fallback : v.toString();
}

// Only a non-null value of an integer type passes; a text such as "42" or a floating value is
// refused.
bool isIntegerType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return !v.isNull();
    default:
        return false;
    }
}

qint64 requiredInteger(const QSqlRecord &row, const QString &name)
{
    const QVariant v = field(row, name);
    if (!isIntegerType(v))
        throw std::invalid_argument("letter row without integer " + name.toStdString());
    return v.toLongLong();
}

// Unlike requiredInteger, this takes any value QVariant can convert, so the text "12" gives 12;
// NULL or an unconvertible value gives nothing.
std::optional<qint64> optionalInteger(const QSqlRecord &row, const QString &name)
{
    const QVariant v = field(row, name);
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

int intOr(const QSqlRecord &row, const QString &name, int fallback)
{
    return int(optionalInteger(row, name).value_or(fallback));
}

QDateTime timeOrNow(const QSqlRecord &row, const QString &name)
{
    return LocalTime::orNow(LocalTime::parse(textOr(row, name)));
}

std::optional<int> optionalInt(const QSqlRecord &row, const QString &name)
{
    const auto n = optionalInteger(row, name);
    return n ? std::optional<int>(int(*n)) : std::nullopt;
}

} // namespace

LetterAttachment LetterAttachment::fromRow(const QSqlRecord &row)
{
    LetterAttachment a;
    a.id = requiredInteger(row, QStringLiteral("id"));
    // letter_id is read only to require that it is present and an integer; its value is not kept.
    requiredInteger(row, QStringLiteral("letter_id"));
    const QVariant fileName = field(row, QStringLiteral("file_name"));
    if (fileName.isNull())
        throw std::invalid_argument("attachment row without file_name");
    a.fileName = fileName.toString();
    a.uid = textOr(row, QStringLiteral("uid"));
    a.originalName = textOr(row, QStringLiteral("original_name"));
    a.mime = textOr(row, QStringLiteral("mime"));
    // A NULL, absent or non-numeric size counts as 0.
    a.size = optionalInteger(row, QStringLiteral("size")).value_or(0);
    // sha256 stays nullopt for NULL, which toJson writes as JSON null through textOrNull instead
    // of as an empty text.
    const QVariant sha = field(row, QStringLiteral("sha256"));
    if (!sha.isNull())
        a.sha256 = sha.toString();
    a.uploadedAt = timeOrNow(row, QStringLiteral("uploaded_at"));
    // The same stored text is read a second time for the sub-millisecond digits, which QDateTime
    // cannot hold.
    a.uploadedAtMicros = LocalTime::microsOf(textOr(row, QStringLiteral("uploaded_at")));
    return a;
}

OrderedJson LetterAttachment::toJson() const
{
    OrderedJson j;
    j["uid"] = ArchiveJson::text(uid);
    j["fileName"] = ArchiveJson::text(fileName);
    j["originalName"] = ArchiveJson::text(originalName);
    j["mime"] = ArchiveJson::text(mime);
    j["size"] = size;
    j["sha256"] = ArchiveJson::textOrNull(sha256);
    j["uploadedAt"] = ArchiveJson::text(LocalTime::format(uploadedAt, uploadedAtMicros));
    return j;
}

// Splits after two characters: "0905" gives "09" + ":" + "05".
QString LetterRecord::timeDisplay() const { return timeHm.left(2) + QLatin1Char(':') + timeHm.mid(2); }

QString LetterRecord::jalaliDisplay() const
{
    // Each part is zero-padded, so year 1403, month 1, day 5 gives "1403/01/05", and a row with no
    // date fields gives "0000/00/00".
    return QStringLiteral("%1/%2/%3")
        .arg(jy, 4, 10, QLatin1Char('0'))
        .arg(jm, 2, 10, QLatin1Char('0'))
        .arg(jd, 2, 10, QLatin1Char('0'));
}

LetterRecord LetterRecord::fromRow(const QSqlRecord &row, QList<LetterAttachment> attachments,
                                   QList<LetterRecord> related)
{
    LetterRecord r;
    r.id = requiredInteger(row, QStringLiteral("id"));
    r.uid = textOr(row, QStringLiteral("uid"));
    // A NULL or absent kind makes the letter incoming.
    r.kind = textOr(row, QStringLiteral("kind"), LetterKind::In);
    r.number = textOr(row, QStringLiteral("number"));
    r.numberYear = optionalInt(row, QStringLiteral("number_year"));
    r.numberSeq = optionalInt(row, QStringLiteral("number_seq"));
    r.jy = intOr(row, QStringLiteral("jy"), 0);
    r.jm = intOr(row, QStringLiteral("jm"), 0);
    r.jd = intOr(row, QStringLiteral("jd"), 0);
    // A time the normalizer refuses, or a missing one, is kept as "0000", so timeDisplay then
    // shows "00:00".
    r.timeHm = ArchivePaths::normalizeTimeHm(textOr(row, QStringLiteral("time_hm"))).value_or(QStringLiteral("0000"));
    r.party = textOr(row, QStringLiteral("party"));
    r.status = textOr(row, QStringLiteral("status"));
    r.subject = textOr(row, QStringLiteral("subject"));
    r.body = textOr(row, QStringLiteral("body"));
    r.relDir = textOr(row, QStringLiteral("rel_dir"));
    r.createdAt = timeOrNow(row, QStringLiteral("created_at"));
    r.updatedAt = timeOrNow(row, QStringLiteral("updated_at"));
    r.createdAtMicros = LocalTime::microsOf(textOr(row, QStringLiteral("created_at")));
    r.updatedAtMicros = LocalTime::microsOf(textOr(row, QStringLiteral("updated_at")));
    r.attachments = std::move(attachments);
    r.related = std::move(related);
    // With no att_count column, the count is the size of the passed attachment list. A list-page
    // row that selects att_count keeps that count even though no attachments are loaded; rel_count
    // works the same way.
    r.attCount = intOr(row, QStringLiteral("att_count"), int(r.attachments.size()));
    r.relCount = intOr(row, QStringLiteral("rel_count"), int(r.related.size()));
    return r;
}

OrderedJson LetterRecord::toMetaJson() const
{
    using json = OrderedJson;
    const bool out = isOut();
    json j;
    j["schema"] = 1;
    j["kind"] = "letter";
    j["uid"] = ArchiveJson::text(uid);
    j["letterKind"] = ArchiveJson::text(kind);
    j["number"] = ArchiveJson::text(number);
    // Number year and sequence are written only for an outgoing letter; an incoming letter gets
    // null even when its row holds them.
    j["numberYear"] = out && numberYear ? json(*numberYear) : json(nullptr);
    j["numberSeq"] = out && numberSeq ? json(*numberSeq) : json(nullptr);
    json date;
    date["y"] = jy;
    date["m"] = jm;
    date["d"] = jd;
    j["jalali"] = date;
    j["timeHm"] = ArchiveJson::text(timeHm);
    j["party"] = ArchiveJson::text(party);
    j["status"] = ArchiveJson::text(status);
    j["subject"] = ArchiveJson::text(subject);
    j["body"] = ArchiveJson::text(body);
    j["createdAt"] = ArchiveJson::text(LocalTime::format(createdAt, createdAtMicros));
    j["updatedAt"] = ArchiveJson::text(LocalTime::format(updatedAt, updatedAtMicros));
    json atts = json::array();
    for (const LetterAttachment &a : attachments)
        atts.push_back(a.toJson());
    j["attachments"] = atts;
    json rel = json::array();
    // Related letters appear in meta.json by uid only.
    for (const LetterRecord &r : related)
        rel.push_back(ArchiveJson::text(r.uid));
    j["related"] = rel;
    return j;
}

} // namespace velunor
