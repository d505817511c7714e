/*
 * Backs the letter form. opening fills the form's values from today's date or from an existing
 * letter, check returns the first Persian message for a missing field, and draft turns the values
 * into the LetterDraft that save receives. nextSeqPreview, inspectAttachment and save run through
 * ArchiveDb::run and return futures. The answer helper turns each future into a LetterFormAnswer
 * holding either the value or a message. A LetterException's message reaches the user unchanged,
 * while any other failure gets the caller's own text.
 */
#include "core_archive/letter_form.h"

#include <QFileInfo>

#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_letters.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/letter_error.h"
#include "core_archive/letter_kinds.h"
#include "core_archive/letter_text.h"

namespace velunor {

namespace {

// A job's value, or the store's own refusal, or `otherError` for any other failure.
template<typename T, typename OtherError>
QFuture<LetterFormAnswer<T>> answer(QFuture<T> job, OtherError otherError)
{
    using Answer = LetterFormAnswer<T>;
    const auto done = [](const T &value) { return Answer{value, QString()}; };
    const auto refused = [](const LetterException &e) { return Answer{std::nullopt, e.message()}; };
    const auto failed = [otherError](const QException &e) { return Answer{std::nullopt, otherError(e)}; };
    // The LetterException handler must come before the QException one. LetterException derives
    // from QException, so the general handler placed first would catch store refusals and replace
    // their messages.
    return job.then(done).onFailed(refused).onFailed(failed);
}

} // namespace

LetterFormValues LetterForm::opening(const std::optional<LetterRecord> &record, const JalaliDate &today,
                                     const QTime &now)
{
    LetterFormValues values;
    // Defaults for a new letter: today's year for the number, today's date, and the current time
    // cut to whole minutes.
    values.numberYear = today.year;
    values.fields.date = today;
    values.time = QTime(now.hour(), now.minute());
    if (!record)
        return values;
    const LetterRecord &r = *record;
    values.edit = true;
    values.kind = r.kind;
    if (r.isOut())
        values.numberYear = r.numberYear.value_or(JalaliDate::fromDateTime(r.createdAt).year);
    // A stored date that is not a valid Jalali date leaves today's date in place.
    if (JalaliStamp::isValid(r.jy, r.jm, r.jd))
        values.fields.date = JalaliDate{r.jy, r.jm, r.jd};
    // "0930" gives 9:30. Characters that do not convert read as 0 through toInt.
    values.time = QTime(r.timeHm.left(2).toInt(), r.timeHm.mid(2, 2).toInt());
    values.fields.party = r.party;
    // An unknown stored status leaves the field unset, and check then asks the user to pick one.
    if (isLetterStatus(r.status))
        values.fields.status = r.status;
    for (const LetterRecord &related : r.related)
        values.fields.relatedIds.insert(related.id);
    return values;
}

std::optional<QString> LetterForm::check(const LetterFormValues &values)
{
    // The checks run in form order, and only the first failure's message is returned.
    if (!values.kind)
        return QStringLiteral("نوع نامه را انتخاب کنید");
    const bool out = *values.kind == LetterKind::Out;
    if (out && values.seqText.trimmed().isEmpty())
        return QStringLiteral("شماره نامه را وارد کنید");
    // An incoming letter's number must survive normalizeIncomingNumber. An outgoing one only needs
    // some non-blank text.
    if (!out && !LetterText::normalizeIncomingNumber(values.incomingText))
        return QStringLiteral("شماره نامه وارده را وارد کنید (فقط عدد و /)");
    if (!values.fields.status)
        return QStringLiteral("وضعیت نامه را انتخاب کنید");
    if (LetterText::clean(values.fields.party).isEmpty())
        return out ? QStringLiteral("گیرنده نامه را انتخاب کنید") : QStringLiteral("فرستنده نامه را انتخاب کنید");
    if (LetterText::cleanBody(values.fields.body).isEmpty())
        return QStringLiteral("متن نامه را وارد کنید");
    return std::nullopt;
}

LetterDraft LetterForm::draft(const LetterFormValues &values)
{
    const bool out = values.kind && *values.kind == LetterKind::Out;
    // The draft starts as a copy of the form's fields; kind, number, autoNumber and time are then
    // filled in.
    LetterDraft d = values.fields;
    d.kind = values.kind.value_or(QString());
    const QString seq = values.seqText.trimmed();
    d.numberText = out ? seq : values.incomingText;
    // autoNumber is set only for a new outgoing letter whose trimmed number still equals the
    // preview. With preview 42, " 42 " gives true, while "43" or an edit keeps the typed number.
    d.autoNumber = out && !values.edit && values.previewSeq && seq == QString::number(*values.previewSeq);
    d.timeHm = timeHm(values.time);
    return d;
}

// 9:05 gives "0905", the same HHMM form that opening splits back apart.
QString LetterForm::timeHm(const QTime &time) { return time.toString(QStringLiteral("HHmm")); }

bool LetterForm::alreadyPicked(const QStringList &pickedPaths, const QString &path)
{
    // Paths are compared in absolute form, so relative and absolute spellings of the same path
    // match. The comparison is by exact string.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const QString &picked : pickedPaths) {
        if (QFileInfo(picked).absoluteFilePath() == absolute)
            return true;
    }
    return false;
}

QFuture<qint64> LetterForm::nextSeqPreview(const QString &root, int year)
{
    return ArchiveDb::run([root, year](ArchiveDatabase &db) { return db.letters().nextSeqPreview(root, year); });
}

QFuture<LetterFormAnswer<LetterAttachmentInfo>> LetterForm::inspectAttachment(const QString &path)
{
    // The inspection runs through ArchiveDb::run even though it does not use the database.
    auto job = ArchiveDb::run([path](ArchiveDatabase &) { return LetterStore::inspectAttachment(path); });
    return answer(job, [](const QException &) {
        return QStringLiteral("خواندن فایل انتخاب‌شده ناموفق بود");
    });
}

QFuture<LetterFormAnswer<LetterSaveResult>> LetterForm::save(const QString &root, const LetterDraft &draft,
                                                             const std::optional<LetterRecord> &existing)
{
    auto job = ArchiveDb::run(
        [root, draft, existing](ArchiveDatabase &db) { return db.letters().save(root, draft, existing); });
    return answer(
        job, [](const QException &e) { return QStringLiteral("خطا در ذخیره نامه: ") + QString::fromUtf8(e.what()); });
}

} // namespace velunor
