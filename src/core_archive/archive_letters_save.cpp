/*
 * Saves a letter, new or changed, into the archive folder and the SQLite index. The draft is
 * checked first, then the letter's folder is prepared and new attachments are copied into it. A
 * single transaction then takes the number, writes the letter and attachment rows, links and
 * contact, and writes meta.json to its temporary file. After the commit the meta file is put in
 * place and the remaining disk files are written, and their failures come back as warnings.
 * CopiedFiles records every file copied before the commit so that a failed save can remove them.
 */
#include "core_archive/archive_letters.h"

#include "core/clock.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_ids.h"
#include "core_archive/archive_letters_numbering.h"
#include "core_archive/archive_letters_sql.h"
#include "core_archive/archive_paths.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/letter_attachments.h"
#include "core_archive/letter_text.h"
#include "core_archive/local_time.h"
#include "core_archive/ordered_json.h"
#include "platform/atomic_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <memory>

namespace velunor {

namespace {

namespace Files = LetterAttachmentFiles;

// Lengths are in QString units and are measured after LetterText cleaning.
constexpr int MaxPartyLength = 200;
constexpr int MaxSubjectLength = 200;
constexpr int MaxBodyLength = 50'000;

// An attachment already copied into the letter's folder but not yet in the index. Its uid and file
// name can still change on insert.
struct PreparedAttachment {
    QString uid;
    QString fileName;
    QString originalName;
    QString mime;
    qint64 size = 0;
    QString sha256;
};

// Files written by one save, undone when the save does not reach its commit.
class CopiedFiles {
public:
    // folderExisted decides whether discard may remove the folder.
    CopiedFiles(QString folder, bool folderExisted)
        : m_folder(std::move(folder))
        , m_folderExisted(folderExisted)
    {
    }

    void add(const QString &path) { m_paths.append(path); }
    // Keeps the list on a file's current name, so discard removes the renamed copy and not the old
    // path.
    void renamed(const QString &from, const QString &to)
    {
        m_paths.removeAll(from);
        m_paths.append(to);
    }

    // Failed removals are ignored. This is only called before the commit, so files of a committed
    // save are never removed here.
    void discard()
    {
        for (const QString &path : std::as_const(m_paths))
            QFile::remove(path);
        m_paths.clear();
        if (!m_folderExisted) {
            // rmdir refuses a folder that is not empty, which is what is wanted.
            QDir().rmdir(m_folder);
        }
    }

private:
    QString m_folder;
    bool m_folderExisted;
    QStringList m_paths;
};

// Draft values after cleaning and validation. typedSeq is set only for a manually numbered
// outgoing letter and incomingNumber only for an incoming one.
struct CheckedDraft {
    bool isOut = false;
    QString party;
    QString subject;
    QString body;
    QString timeHm;
    std::optional<qint64> typedSeq;
    QString incomingNumber;
    QList<Files::Inspection> attachments;
};

// Throws a LetterException with a Persian message at the first failing check. Nothing is written
// to disk or the index here. Attachments are only inspected.
CheckedDraft checkDraft(const LetterDraft &draft, const std::optional<LetterRecord> &existing)
{
    CheckedDraft checked;
    if (draft.kind != LetterKind::Out && draft.kind != LetterKind::In)
        throw LetterException(QStringLiteral("نوع نامه (صادره یا وارده) را انتخاب کنید"));
    checked.isOut = draft.kind == LetterKind::Out;
    // An existing letter cannot switch between outgoing and incoming.
    if (existing && existing->kind != draft.kind)
        throw LetterException(QStringLiteral("نوع نامه پس از ثبت قابل تغییر نیست"));
    if (!draft.status || !isLetterStatus(*draft.status))
        throw LetterException(QStringLiteral("وضعیت نامه را انتخاب کنید"));
    if (!JalaliStamp::isValid(draft.date.year, draft.date.month, draft.date.day))
        throw LetterException(QStringLiteral("تاریخ نامه معتبر نیست"));
    const std::optional<QString> timeHm = ArchivePaths::normalizeTimeHm(draft.timeHm);
    if (!timeHm)
        throw LetterException(QStringLiteral("ساعت باید بین ۰۰:۰۰ تا ۲۳:۵۹ باشد"));
    checked.timeHm = *timeHm;
    checked.party = LetterText::clean(draft.party);
    if (checked.party.isEmpty()) {
        throw LetterException(checked.isOut ? QStringLiteral("گیرنده نامه را وارد کنید")
                                            : QStringLiteral("فرستنده نامه را وارد کنید"));
    }
    if (checked.party.size() > MaxPartyLength)
        throw LetterException(QStringLiteral("نام گیرنده/فرستنده بیش از حد طولانی است"));
    checked.subject = LetterText::clean(draft.subject);
    if (checked.subject.size() > MaxSubjectLength)
        throw LetterException(QStringLiteral("موضوع نامه بیش از حد طولانی است"));
    checked.body = LetterText::cleanBody(draft.body);
    if (checked.body.isEmpty())
        throw LetterException(QStringLiteral("متن نامه را وارد کنید"));
    if (checked.body.size() > MaxBodyLength)
        throw LetterException(QStringLiteral("متن نامه بیش از حد طولانی است"));
    // With autoNumber the typed number text is ignored; the sequence is taken from the counter
    // later.
    if (checked.isOut && !draft.autoNumber) {
        checked.typedSeq = LetterNumbering::parseTypedSeq(draft.numberText);
        if (!checked.typedSeq)
            throw LetterException(QStringLiteral("شماره نامه صادره باید عدد صحیح مثبت باشد"));
    }
    if (!checked.isOut) {
        const std::optional<QString> number = LetterText::normalizeIncomingNumber(draft.numberText);
        if (!number)
            throw LetterException(QStringLiteral("شماره نامه وارده را وارد کنید (فقط عدد و /)"));
        checked.incomingNumber = *number;
    }
    // Every new attachment is inspected before any is copied, so one unreadable file stops the
    // save before anything is written.
    for (const QString &path : draft.newAttachmentPaths) {
        Files::Inspection inspection = Files::inspect(path);
        if (!inspection.ok())
            throw LetterException(inspection.error);
        checked.attachments.append(std::move(inspection));
    }
    return checked;
}

// For incoming letters only text is set; year and seq stay empty and are stored as NULL.
struct Number {
    QString text;
    std::optional<int> year;
    std::optional<qint64> seq;
};

// Runs inside writeIndex's transaction, so the sequence read, the counter bump and the letter row
// commit or roll back together. An edited outgoing letter keeps its number year; a new one uses
// the Jalali year of the save.
Number takeNumber(QSqlDatabase &db, const CheckedDraft &checked, const LetterDraft &draft,
                  const std::optional<LetterRecord> &existing, const QDateTime &saveTime)
{
    if (!checked.isOut)
        return {checked.incomingNumber, std::nullopt, std::nullopt};
    const bool changedOut = existing && existing->isOut();
    const int year = LetterNumbering::numberYear(
        changedOut ? existing->numberYear : std::nullopt,
        existing ? std::optional<QDateTime>(existing->createdAt) : std::nullopt, saveTime);
    qint64 seq = 0;
    if (draft.autoNumber) {
        seq = LetterNumbering::nextSeq(db, year);
        // Reached only after the largest sequence itself was typed in this year.
        if (seq > LetterNumbering::MaxSeq) {
            throw LetterException(
                QStringLiteral("شماره بعدی نامه صادره از حد مجاز گذشته است. شماره آزادی را دستی وارد کنید."));
        }
    } else {
        seq = *checked.typedSeq;
        // A letter re-saved with its own number skips the clash lookup.
        const bool unchanged = existing && existing->numberYear == year && existing->numberSeq == seq;
        if (!unchanged
            && LetterNumbering::isTaken(db, year, seq, existing ? std::optional<qint64>(existing->id) : std::nullopt)) {
            throw LetterException(QStringLiteral("شماره ") + LetterNumbering::numberText(year, seq)
                                  + QStringLiteral(" قبلاً برای نامه صادره دیگری ثبت شده است"));
        }
    }
    // Also runs for a typed or unchanged number. bumpCounter never lowers the counter, so this is
    // harmless then.
    LetterNumbering::bumpCounter(db, year, seq);
    return {LetterNumbering::numberText(year, seq), year, seq};
}

// A typed null QVariant makes the bound parameter NULL, which is what incoming letters store for
// number_year and number_seq.
QVariant nullable(const std::optional<int> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Int));
}

QVariant nullable(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

// The same inspection the save uses, so a file accepted here passes checkDraft unless it changes
// on disk in between.
LetterAttachmentInfo LetterStore::inspectAttachment(const QString &path)
{
    const Files::Inspection inspection = Files::inspect(path);
    if (!inspection.ok())
        throw LetterException(inspection.error);
    return {inspection.sourcePath, inspection.originalName, inspection.size, inspection.type.ext, inspection.type.mime};
}

QString LetterStore::safeOriginalName(const QString &name, const QString &ext)
{
    return Files::safeOriginalName(name, ext);
}

namespace {

// What the index step of a save changed, for the file steps after it.
struct IndexChanges {
    // The id of the saved letter, known only after its row is written.
    qint64 letterId = 0;
    QStringList removedFiles;
    QSet<qint64> touched; // other letters whose links changed
    bool contactAdded = false;
    // The letter's meta.json, written to its temporary file before the commit and
    // put in place right after it: a process killed before the commit leaves only a
    // temporary file (no meta.json whose number the index does not know).
    std::unique_ptr<AtomicWriter> meta;
};

// relDir is the path stored in the index, path is the absolute folder, and existed is whether it
// was there before this save.
struct LetterFolder {
    QString relDir;
    QString path;
    bool existed = false;
};

// The letter's folder in the archive, made when missing.
LetterFolder prepareFolder(const QString &root, const std::optional<LetterRecord> &existing, const QString &uid,
                           const QDateTime &saveTime)
{
    // The uid becomes part of a path, so it is checked first.
    if (!ArchivePaths::isSafeUid(uid))
        throw LetterException(QStringLiteral("شناسه نامه نامعتبر است"));
    // An existing letter stays in its folder. A new letter gets a folder under the save time's
    // Jalali stamp.
    const QString relDir = existing && !existing->relDir.isEmpty()
        ? existing->relDir
        : ArchivePaths::letterRelDir(JalaliStamp::fromDateTime(saveTime, StampSource::fallback()), uid);
    const std::optional<QString> folder = LetterStore::letterFolder(root, relDir, uid);
    if (!folder)
        throw LetterException(QStringLiteral("مسیر ذخیره نامه نامعتبر است"));
    // Recorded before mkpath, so discard removes only a folder this save created.
    const bool existed = QFileInfo(*folder).isDir();
    if (!QDir().mkpath(*folder))
        throw LetterException(QStringLiteral("ساخت پوشه نامه در بایگانی ناموفق بود"));
    return {relDir, *folder, existed};
}

// Copies the new attachments into the letter's folder; on failure the copies made so far are removed.
QList<PreparedAttachment> copyAttachments(const CheckedDraft &checked, const QString &folder, CopiedFiles &copies,
                                          UidGenerator &uids)
{
    QList<PreparedAttachment> prepared;
    try {
        for (const Files::Inspection &inspection : checked.attachments) {
            PreparedAttachment row;
            // A provisional uid. insertAttachmentRows replaces it if the index already has it.
            row.uid = uids.newUid();
            row.fileName = QStringLiteral("att_") + row.uid + u'.' + inspection.type.ext;
            row.originalName = inspection.originalName;
            row.mime = inspection.type.mime;
            const Files::Copy copy = Files::readForCopy(inspection.sourcePath, inspection.originalName);
            if (!copy.error.isEmpty())
                throw LetterException(copy.error);
            const QString target = QDir(folder).filePath(row.fileName);
            // The copy is registered after it is written, so discard removes every file already in
            // place when a later attachment fails.
            ArchivePaths::writeBytesAtomic(target, copy.bytes);
            copies.add(target);
            // Size and hash come from the bytes actually copied, not from the earlier inspection.
            row.size = copy.bytes.size();
            row.sha256 = copy.sha256;
            prepared.append(row);
        }
    } catch (const LetterException &) {
        copies.discard();
        throw;
    } catch (const ArchiveError &error) {
        copies.discard();
        // A full disk is not an open file: say which it is.
        throw LetterException(error.message() == ArchiveError::DiskFullText ? ArchiveError::DiskFullText
                                                                            : Files::copyFailedMessage());
    } catch (const std::exception &) {
        copies.discard();
        throw LetterException(Files::copyFailedMessage());
    }
    return prepared;
}

// The letter's own row: updated in place, or inserted. Gives the letter's id.
qint64 writeLetterRow(QSqlDatabase &db, const CheckedDraft &checked, const LetterDraft &draft,
                      const std::optional<LetterRecord> &existing, const QString &uid, const QString &relDir,
                      const Number &number, const QString &now)
{
    // checkDraft has already made sure status is set and is a known status.
    const QString &status = *draft.status;
    const QString partyNorm = LetterText::norm(checked.party);
    const QString subjectNorm = LetterText::norm(checked.subject);
    // Year and month packed as one number: 1403, month 7 gives 140307.
    const int jym = draft.date.year * 100 + draft.date.month;
    if (existing) {
        QSqlQuery update = ArchiveSql::run(
            db,
            QStringLiteral("UPDATE letters SET kind = ?, number = ?, number_year = ?, number_seq = ?, jy = ?, "
                           "jm = ?, jd = ?, jym = ?, time_hm = ?, party = ?, party_norm = ?, status = ?, "
                           "subject = ?, subject_norm = ?, body = ?, updated_at = ? WHERE id = ?"),
            {draft.kind, number.text, nullable(number.year), nullable(number.seq), draft.date.year, draft.date.month,
             draft.date.day, jym, checked.timeHm, checked.party, partyNorm, status, checked.subject, subjectNorm,
             checked.body, now, existing->id});
        // No affected row means the letter is gone from the index. The throw happens inside the
        // transaction, so nothing of this save is committed.
        if (update.numRowsAffected() < 1)
            throw LetterException(QStringLiteral("نامه مورد نظر در بایگانی پیدا نشد"));
        return existing->id;
    }
    // rel_dir and created_at are written only on insert; an update leaves them unchanged.
    QSqlQuery insert = ArchiveSql::run(
        db,
        QStringLiteral("INSERT INTO letters (uid, kind, number, number_year, number_seq, jy, jm, jd, jym, "
                       "time_hm, party, party_norm, status, subject, subject_norm, body, rel_dir, "
                       "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?)"),
        {uid, draft.kind, number.text, nullable(number.year), nullable(number.seq), draft.date.year, draft.date.month,
         draft.date.day, jym, checked.timeHm, checked.party, partyNorm, status, checked.subject, subjectNorm,
         checked.body, relDir, now, now});
    // The new id is the row id SQLite just assigned.
    return insert.lastInsertId().toLongLong();
}

// Deletes the rows of the removed attachments that belong to the letter; gives their file names.
QStringList removeAttachmentRows(QSqlDatabase &db, const QSet<qint64> &attachmentIds, qint64 letterId)
{
    QStringList removedFiles;
    for (const qint64 attachmentId : attachmentIds) {
        QSqlQuery found = ArchiveSql::run(
            db, QStringLiteral("SELECT file_name FROM letter_attachments WHERE id = ? AND letter_id = ?"),
            {attachmentId, letterId});
        // Ids that do not exist or belong to another letter are skipped, so a save cannot remove
        // another letter's attachment.
        if (!found.next())
            continue;
        // Only the row is deleted here. The file stays on disk until writeFiles runs after the
        // commit.
        removedFiles.append(found.value(0).toString());
        ArchiveSql::run(db, QStringLiteral("DELETE FROM letter_attachments WHERE id = ?"), {attachmentId});
    }
    return removedFiles;
}

// The rows of the copied attachments.
void insertAttachmentRows(QSqlDatabase &db, QList<PreparedAttachment> prepared, qint64 letterId, const QString &folder,
                          CopiedFiles &copies, const QString &now, ArchiveDatabase &index)
{
    for (PreparedAttachment &row : prepared) {
        // Another process of this device may have made the same uid in the same
        // millisecond: take the next one, and the file follows the new name.
        const QString attachmentUid = ArchiveSql::unusedUid(db, QStringLiteral("letter_attachments"), row.uid,
                                                            [&index] { return index.uids().newUid(); });
        if (attachmentUid != row.uid) {
            // The extension is the text after the last dot of the provisional name.
            const QString ext = row.fileName.section(u'.', -1);
            const QString fileName = QStringLiteral("att_") + attachmentUid + u'.' + ext;
            const QString from = QDir(folder).filePath(row.fileName);
            const QString to = QDir(folder).filePath(fileName);
            // A failed rename throws inside the transaction. save then discards every copy,
            // including ones already renamed.
            if (!QFile::rename(from, to))
                throw LetterException(Files::copyFailedMessage());
            copies.renamed(from, to);
            row.uid = attachmentUid;
            row.fileName = fileName;
        }
        ArchiveSql::run(db,
                        QStringLiteral("INSERT INTO letter_attachments (uid, letter_id, file_name, "
                                       "original_name, mime, size, sha256, uploaded_at) VALUES (?, ?, ?, ?, "
                                       "?, ?, ?, ?)"),
                        {row.uid, letterId, row.fileName, row.originalName, row.mime, row.size, row.sha256, now});
    }
}

// Links the letter to exactly the wanted letters that exist; gives the other letters whose links changed.
QSet<qint64> updateLinks(QSqlDatabase &db, qint64 letterId, const QSet<qint64> &wanted, const QString &now)
{
    // Only links that differ between current and wanted are touched, so re-saving the same links
    // changes nothing.
    QSet<qint64> touched;
    const QSet<qint64> current = LetterStore::linkedIds(db, letterId);
    for (const qint64 other : wanted) {
        if (current.contains(other))
            continue;
        QSqlQuery exists = ArchiveSql::run(db, QStringLiteral("SELECT 1 FROM letters WHERE id = ? LIMIT 1"), {other});
        // Ids of deleted letters are skipped. link returns false for an existing pair, so only new
        // links mark the other letter as touched.
        if (exists.next() && LetterStore::link(db, letterId, other, now))
            touched.insert(other);
    }
    for (const qint64 other : current) {
        if (wanted.contains(other))
            continue;
        LetterStore::unlink(db, letterId, other);
        touched.insert(other);
    }
    return touched;
}

// The letter's meta.json as the index now holds it, in its temporary file; none when it cannot be written.
std::unique_ptr<AtomicWriter> prepareMeta(const QString &root, qint64 letterId, const QString &folder,
                                          ArchiveDatabase &index)
{
    // Read inside the open transaction, so the JSON shows the rows about to be committed. A
    // nullptr makes writeFiles write meta.json again after the commit.
    const std::optional<LetterRecord> pending = index.letters().getById(root, letterId);
    if (!pending)
        return nullptr;
    auto meta = std::make_unique<AtomicWriter>(QDir(folder).filePath(QStringLiteral("meta.json")));
    if (!meta->open() || !meta->write(ArchiveJson::toBytes(pending->toMetaJson())))
        return nullptr;
    return meta;
}

// The index rows of the letter, its attachments, links and contact, in one transaction.
IndexChanges writeIndex(const QString &root, QSqlDatabase &db, const CheckedDraft &checked, const LetterDraft &draft,
                        const std::optional<LetterRecord> &existing, const QString &uid, const QString &relDir,
                        QList<PreparedAttachment> prepared, const QString &folder, CopiedFiles &copies,
                        const QDateTime &saveTime, ArchiveDatabase &index)
{
    const QString now = LocalTime::format(saveTime);
    // A letter is never linked to itself.
    QSet<qint64> wanted = draft.relatedIds;
    if (existing)
        wanted.remove(existing->id);
    IndexChanges changes;
    ArchiveSql::Transaction transaction(db);
    // The number is taken first, so a clash throws before any row of the letter is written.
    const Number number = takeNumber(db, checked, draft, existing, saveTime);
    changes.letterId = writeLetterRow(db, checked, draft, existing, uid, relDir, number, now);
    changes.removedFiles = removeAttachmentRows(db, draft.removedAttachmentIds, changes.letterId);
    insertAttachmentRows(db, std::move(prepared), changes.letterId, folder, copies, now, index);
    changes.touched = updateLinks(db, changes.letterId, wanted, now);
    if (draft.saveContact)
        changes.contactAdded = LetterStore::insertContact(db, checked.party, now);
    changes.meta = prepareMeta(root, changes.letterId, folder, index);
    // Any throw before this line leaves the transaction uncommitted, and save removes the copied
    // files.
    transaction.commit();
    return changes;
}

// The files that follow the index: removed attachments, the letter's and its
// linked letters' meta.json, the counters and the contacts. Failures become warnings.
QStringList writeFiles(LetterStore &letters, const QString &root, const QString &folder, const CheckedDraft &checked,
                       const IndexChanges &changes, bool metaWritten)
{
    const qint64 letterId = changes.letterId;
    QStringList warnings;
    for (const QString &name : std::as_const(changes.removedFiles)) {
        // Only names in the attachment file form are deleted from the folder.
        if (!ArchivePaths::isLetterAttachmentName(name))
            continue;
        const QString path = QDir(folder).filePath(name);
        // A file already missing is not a warning; only a failed removal of an existing file is.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            warnings.append(QStringLiteral(
                "یکی از پیوست‌های حذف‌شده از روی دیسک پاک نشد. احتمالاً فایل باز است."));
    }
    // Covers a meta.json that could not be prepared or put in place during the save.
    if (!metaWritten && !letters.writeMeta(root, letterId)) {
        warnings.append(
            QStringLiteral("نامه در پایگاه داده ذخیره شد اما نسخه پشتیبان آن روی دیسک نوشته نشد. "
                           "با «همگام‌سازی با دیسک» دوباره نوشته می‌شود."));
    }
    // Linked letters' meta.json files are rewritten without warnings on failure.
    for (const qint64 other : std::as_const(changes.touched))
        letters.writeMeta(root, other);
    // Only outgoing saves change counters, so only they rewrite counters.json.
    if (checked.isOut && !letters.writeCountersFile(root))
        warnings.append(QStringLiteral("شمارنده نامه‌ها روی دیسک نوشته نشد."));
    if (changes.contactAdded && !letters.writeContactsFile(root))
        warnings.append(QStringLiteral("لیست گیرنده/فرستنده روی دیسک نوشته نشد."));

    return warnings;
}

} // namespace

LetterSaveResult LetterStore::save(const QString &root, const LetterDraft &draft,
                                   const std::optional<LetterRecord> &existing)
{
    // Validation comes before the database is opened and before any uid or folder is made.
    const CheckedDraft checked = checkDraft(draft, existing);
    const QDateTime saveTime = Clock::currentLocal();
    QSqlDatabase &db = open(root);

    const QString uid = existing ? existing->uid : m_index.uids().newLetterUid();
    const LetterFolder folder = prepareFolder(root, existing, uid, saveTime);
    CopiedFiles copies(folder.path, folder.existed);
    // Outside the try below: copyAttachments removes its own copies on failure.
    const QList<PreparedAttachment> prepared = copyAttachments(checked, folder.path, copies, m_index.uids());

    IndexChanges changes;
    try {
        changes = writeIndex(root, db, checked, draft, existing, uid, folder.relDir, prepared, folder.path, copies,
                             saveTime, m_index);
    } catch (const LetterException &) {
        copies.discard();
        throw;
    } catch (const std::exception &error) {
        copies.discard();
        throw LetterException(QStringLiteral("ذخیره نامه در پایگاه داده ناموفق بود: ")
                              + letters_sql::failureText(error));
    }
    // meta.json is put in place only after the index commit. If that fails, writeFiles tries
    // writeMeta instead.
    const bool metaWritten = changes.meta && changes.meta->commit();

    const QStringList warnings = writeFiles(*this, root, folder.path, checked, changes, metaWritten);
    // The result is read back from the index, so it shows stored values such as the final number
    // and attachment names.
    std::optional<LetterRecord> saved = getById(root, changes.letterId);
    if (!saved)
        throw LetterException(QStringLiteral("نامه ذخیره شد اما خواندن دوباره آن ناموفق بود"));
    return {*saved, warnings};
}

// The pair is stored with the smaller id first, so linking 5 to 3 and 3 to 5 use the same row.
// Returns false for a self link or an existing link.
bool LetterStore::link(QSqlDatabase &db, qint64 letterId, qint64 otherId, const QString &time)
{
    if (letterId == otherId)
        return false;
    const qint64 a = std::min(letterId, otherId);
    const qint64 b = std::max(letterId, otherId);
    QSqlQuery exists = ArchiveSql::run(
        db, QStringLiteral("SELECT 1 FROM letter_links WHERE letter_a = ? AND letter_b = ? LIMIT 1"), {a, b});
    if (exists.next())
        return false;
    ArchiveSql::run(db, QStringLiteral("INSERT INTO letter_links (letter_a, letter_b, created_at) VALUES (?, ?, ?)"),
                    {a, b, time});
    return true;
}

void LetterStore::unlink(QSqlDatabase &db, qint64 letterId, qint64 otherId)
{
    // Uses the same smaller-id-first order as link.
    ArchiveSql::run(db, QStringLiteral("DELETE FROM letter_links WHERE letter_a = ? AND letter_b = ?"),
                    {std::min(letterId, otherId), std::max(letterId, otherId)});
}

// Reads without bumping the counter, so the number shown may differ from the one a later save
// takes.
qint64 LetterStore::nextSeqPreview(const QString &root, int year) { return LetterNumbering::nextSeq(open(root), year); }

LetterStats LetterStore::stats(const QString &root)
{
    QSqlDatabase &db = open(root);
    QSqlQuery count = ArchiveSql::run(db, QStringLiteral("SELECT COUNT(*) FROM letters"));
    const qint64 total = count.next() ? count.value(0).toLongLong() : 0;
    // The preview uses the current Jalali year, the same year a new letter saved now would get.
    const int year = JalaliDate::fromDateTime(Clock::currentLocal()).year;
    return {LetterNumbering::numberText(year, LetterNumbering::nextSeq(db, year)), total};
}

bool LetterStore::writeCountersFile(const QString &root)
{
    const std::optional<OrderedJson> file = countersFileJson(root);
    // False when the JSON cannot be built or the file cannot be written.
    return file && writeRootFile(root, QStringLiteral("counters.json"), *file);
}

std::optional<OrderedJson> LetterStore::countersFileJson(const QString &root)
{
    try {
        // Never lower than the file already says: an index rebuilt or replaced may
        // know less than the disk.
        QMap<int, qint64> onFile;
        // Duplicate years in the file keep their largest value.
        for (const auto &[year, value] : countersFromFile(root))
            onFile[year] = std::max(onFile.value(year), value);
        OrderedJson out = OrderedJson::object();
        for (const auto &[year, value] : LetterNumbering::counters(open(root))) {
            // File {1403: 20} and index {1403: 15, 1404: 3} give 1403: 20 and 1404: 3.
            out[QString::number(year).toStdString()] = std::max(value, onFile.value(year));
            onFile.remove(year);
        }
        // Years known only to the file are kept, added in ascending year order after the index's
        // years.
        for (auto it = onFile.constBegin(); it != onFile.constEnd(); ++it)
            out[QString::number(it.key()).toStdString()] = it.value();
        OrderedJson file = OrderedJson::object();
        file["schema"] = 1;
        file["out"] = out;
        return file;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace velunor
