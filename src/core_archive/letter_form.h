#pragma once

#include <optional>

#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

#include "core/jalali.h"
#include "core_archive/letter_draft.h"

namespace velunor {

// What the letter form holds, as plain values. The form's dialog reads its fields
// into these; the checks, the draft and the store jobs are LetterForm's.
struct LetterFormValues {
    std::optional<QString> kind;
    // The form changes a registered letter.
    bool edit = false;
    // The year an outgoing number is registered under.
    int numberYear = 0;
    // The next outgoing sequence the store offered, once it has answered.
    std::optional<qint64> previewSeq;
    QString seqText; // the outgoing sequence field
    QString incomingText; // the incoming number field
    QTime time;
    // The fields the draft takes as they stand: date, party and whether to save it,
    // status, subject, body, new and set-aside attachments, related letters. Its kind,
    // number and time are LetterForm::draft's to fill from the values above.
    LetterDraft fields;
};

// A store job's answer to the form: its value, or the message the form shows.
template<typename T>
struct LetterFormAnswer {
    std::optional<T> value;
    QString error;
};

// The letter form's rules and its store jobs, free of widgets.
class LetterForm final {
public:
    LetterForm() = delete;

    // The values a form opens with: a new letter is dated `today` at `now`'s minute and
    // numbered in today's year. A registered letter brings its kind, number year, time,
    // party and related letters, its date when that is a real date and its status when
    // it is one of the six.
    static LetterFormValues opening(const std::optional<LetterRecord> &record, const JalaliDate &today,
                                    const QTime &now);
    // The first failing check, in the order the form asks for its fields, or nothing.
    static std::optional<QString> check(const LetterFormValues &values);
    // The draft the store's save takes. An outgoing number is the store's own
    // (autoNumber) while a new letter keeps the sequence the store offered.
    static LetterDraft draft(const LetterFormValues &values);
    // "0905": the time as the store keeps it.
    static QString timeHm(const QTime &time);
    // Whether `path` names a file already among `pickedPaths`.
    static bool alreadyPicked(const QStringList &pickedPaths, const QString &path);

    // The store jobs, run on the database thread.
    static QFuture<qint64> nextSeqPreview(const QString &root, int year);
    static QFuture<LetterFormAnswer<LetterAttachmentInfo>> inspectAttachment(const QString &path);
    // Registers the draft, or changes `existing` when given.
    static QFuture<LetterFormAnswer<LetterSaveResult>> save(const QString &root, const LetterDraft &draft,
                                                            const std::optional<LetterRecord> &existing);
};

} // namespace velunor
