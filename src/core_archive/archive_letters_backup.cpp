/*
 * Moves letters between the live archive and its backup and restore forms. backupRecords turns
 * database rows into JSON records plus a list of root-relative files to copy, alongside contact
 * and letterhead records. On restore, reconcileMonthFolder walks one month folder: it heals
 * meta.json for letters already indexed and inserts unknown ones through insertFromJson, queuing
 * their related uids in a LetterPendingLinks list. finishRestore must run after all folders are
 * reconciled: it restores contacts, letterhead and counters, links the queued pairs whose two uids
 * now both resolve, rewrites the affected meta.json files, and then writes the side files again
 * from the database.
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
#include "core_archive/letterhead.h"
#include "core_archive/local_time.h"
#include "core_archive/ordered_json.h"
#include "platform/atomic_writer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>

#include <algorithm>
#include <memory>
#include <vector>

namespace velunor {

namespace {

// Limits on cleaned text: a party longer than 200 characters or a body longer than 50,000 rejects
// the letter, while a subject is only cut to 200.
constexpr int MaxPartyLength = 200;
constexpr int MaxSubjectLength = 200;
constexpr int MaxBodyLength = 50'000;

// Gives nullopt for a missing key or any non-string value, including numbers, so callers can fall
// back with value_or.
std::optional<QString> textOf(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Integers only: 3.0 or "3" are not accepted. Values beyond qint64 are refused.
std::optional<qint64> integerOf(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // Unsigned JSON integers are checked against the qint64 maximum before conversion, so 2^63 is
    // refused instead of turning negative.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value);
    }
    return it->get<qint64>();
}

// Accepts exactly 64 characters of 0-9 and a-f; an uppercase hash is refused, and the attachment
// is then stored without a sha256.
bool isLowerHexSha256(const QString &text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// An empty optional becomes a null LongLong QVariant, so the column gets SQL NULL; incoming
// letters pass empty numberYear and numberSeq this way.
QVariant nullableInt(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

// One attachment row ready for letter_attachments. Size comes from the file on disk, and sha256
// stays empty when the entry's hash is missing or malformed.
struct RestoredAttachment {
    QString uid;
    QString fileName;
    QString originalName;
    QString mime;
    qint64 size = 0;
    std::optional<QString> sha256;
    QString uploadedAt;
};

// The attachment entries of a letter object whose files lie in the folder. Files
// that are symbolic links are refused, so a restored archive cannot point an
// attachment at a file outside it.
QList<RestoredAttachment> restoredAttachments(const OrderedJson &letter, const QString &folder,
                                              const QString &createdAt, UidGenerator &uids)
{
    QList<RestoredAttachment> rows;
    const auto list = letter.find("attachments");
    if (list == letter.end() || !list->is_array())
        return rows;
    // Only the first entry naming a file counts; the name is marked seen before the file check, so
    // later duplicates are skipped whatever happened to the first.
    QSet<QString> seen;
    for (const OrderedJson &entry : *list) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> fileName = textOf(entry, "fileName");
        if (!fileName || !ArchivePaths::isLetterAttachmentName(*fileName) || seen.contains(*fileName))
            continue;
        seen.insert(*fileName);
        const QFileInfo file(QDir(folder).filePath(*fileName));
        if (file.isSymLink() || !file.isFile())
            continue;
        RestoredAttachment row;
        const std::optional<QString> uid = textOf(entry, "uid");
        // A uid that fails isSafeUid is replaced by a fresh one; uids already used in the database
        // are handled later, inside insertFromJson.
        row.uid = uid && ArchivePaths::isSafeUid(*uid) ? *uid : uids.newUid();
        row.fileName = *fileName;
        // section(u'.', -1) takes the text after the last dot, so "scan.v2.pdf" gives "pdf", which
        // is passed to safeOriginalName along with the name.
        const QString ext = fileName->section(u'.', -1);
        row.originalName = LetterAttachmentFiles::safeOriginalName(textOf(entry, "originalName").value_or(*fileName),
                                                                   ext);
        // The MIME type is derived from the file name, so any type stored in the entry is ignored.
        row.mime = LetterAttachmentFiles::mimeForFileName(*fileName);
        row.size = file.size();
        const std::optional<QString> sha = textOf(entry, "sha256");
        if (sha && isLowerHexSha256(*sha))
            row.sha256 = *sha;
        const std::optional<QString> uploaded = textOf(entry, "uploadedAt");
        // A missing or unparseable uploadedAt falls back to the letter's createdAt.
        row.uploadedAt = (uploaded ? LocalTime::normalized(*uploaded) : std::nullopt).value_or(createdAt);
        rows.append(row);
    }
    return rows;
}

// The letters' meta.json files written again from their rows, a batch at a time
// made durable by one sync (an import rewrites thousands). A file that holds those
// bytes already is left as it is; a batch that cannot be committed is written
// again one file at a time, as a single rewrite does.
void rewriteMetas(LetterStore &letters, const QString &root, const QList<qint64> &ids)
{
    // With 600 ids, the batches cover ids 0-255, 256-511 and 512-599.
    constexpr qsizetype kBatch = 256;
    for (qsizetype from = 0; from < ids.size(); from += kBatch) {
        // writers owns the batch's AtomicWriter objects, and batch holds raw pointers to them for
        // commitAll, so writers must outlive that call.
        std::vector<std::unique_ptr<AtomicWriter>> writers;
        QList<AtomicWriter *> batch;
        QList<qint64> batchIds;
        for (qsizetype i = from; i < std::min(ids.size(), from + kBatch); ++i) {
            try {
                const std::optional<LetterRecord> letter = letters.getById(root, ids[i]);
                // Letters with no relDir have no folder and get no meta.json.
                if (!letter || letter->relDir.isEmpty())
                    continue;
                const std::optional<QString> folder = LetterStore::letterFolder(root, letter->relDir, letter->uid);
                if (!folder || !QDir().mkpath(*folder))
                    continue;
                const QString path = QDir(*folder).filePath(QStringLiteral("meta.json"));
                const QByteArray bytes = ArchiveJson::toBytes(letter->toMetaJson());
                QFile current(path);
                // Comparing bytes first keeps unchanged files out of the batch, so they are never
                // rewritten.
                if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
                    continue;
                auto writer = std::make_unique<AtomicWriter>(path);
                // A writer that fails to open or write falls back to a single writeMeta for that
                // id and stays out of the batch.
                if (!writer->open() || !writer->write(bytes)) {
                    letters.writeMeta(root, ids[i]);
                    continue;
                }
                batch << writer.get();
                batchIds << ids[i];
                writers.push_back(std::move(writer));
            } catch (const std::exception &) {
            }
        }
        // When the batch commit fails, each id in it is written again through writeMeta, one file
        // at a time.
        if (!AtomicWriter::commitAll(batch))
            for (const qint64 id : std::as_const(batchIds))
                letters.writeMeta(root, id);
    }
}

// A meta file counts as readable when it parses to an object whose kind is "letter" and whose uid
// equals the folder's uid; object is filled only on success.
bool isReadableLetterMeta(const QString &metaPath, const QString &uid, OrderedJson *object = nullptr)
{
    QFile file(metaPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::optional<OrderedJson> json = ArchiveJson::parse(file.readAll());
    if (!json || !json->is_object() || textOf(*json, "kind") != QStringLiteral("letter") || textOf(*json, "uid") != uid)
        return false;
    if (object)
        *object = *json;
    return true;
}

} // namespace

// Works in two passes. It first collects, in id order, the ids whose Jalali year, month and day
// satisfy accepts, then loads each letter by id. Each record is the letter's meta JSON plus
// relDir, and files lists attachment and meta.json paths relative to root. Contacts and the
// letterhead follow as records tagged by kind.
LetterBackupRecords LetterStore::backupRecords(const QString &root, const std::function<bool(int, int, int)> &accepts)
{
    QSqlDatabase &db = open(root);
    QList<qint64> ids;
    QSqlQuery query = ArchiveSql::run(db, QStringLiteral("SELECT id, jy, jm, jd FROM letters ORDER BY id"));
    while (query.next()) {
        if (accepts(query.value(1).toInt(), query.value(2).toInt(), query.value(3).toInt()))
            ids.append(query.value(0).toLongLong());
    }

    LetterBackupRecords backup;
    for (const qint64 id : std::as_const(ids)) {
        const std::optional<LetterRecord> letter = getById(root, id);
        if (!letter)
            continue;
        OrderedJson record = letter->toMetaJson();
        record["relDir"] = ArchiveJson::text(letter->relDir);
        backup.records.push_back(std::move(record));
        // A letter with an empty relDir still gets a record but contributes no files.
        if (letter->relDir.isEmpty())
            continue;
        const auto addFile = [&](const QString &relPath) {
            // A path is listed only when absoluteInside resolves it under root and it is not a
            // link.
            const std::optional<QString> path = ArchivePaths::absoluteInside(root, relPath);
            if (path && !ArchivePaths::isLink(*path))
                backup.files.append(relPath);
        };
        for (const LetterAttachment &attachment : letter->attachments) {
            if (ArchivePaths::isLetterAttachmentName(attachment.fileName))
                addFile(letter->relDir + u'/' + attachment.fileName);
        }
        // Each letter's meta.json is listed after its attachments.
        addFile(letter->relDir + QStringLiteral("/meta.json"));
    }
    for (const LetterContact &contact : contacts(root)) {
        OrderedJson record = OrderedJson::object();
        record["kind"] = "letter_contact";
        record["name"] = ArchiveJson::text(contact.name);
        backup.records.push_back(std::move(record));
    }
    if (const std::optional<Letterhead> letterhead = loadLetterhead(root)) {
        OrderedJson record = OrderedJson::object();
        record["kind"] = "letterhead";
        const OrderedJson fields = letterhead->toJson();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record[it.key()] = it.value();
        backup.records.push_back(std::move(record));
    }
    return backup;
}

// True when any letters row has this uid.
bool LetterStore::existsUid(const QString &root, const QString &uid)
{
    QSqlQuery query = ArchiveSql::run(open(root), QStringLiteral("SELECT 1 FROM letters WHERE uid = ? LIMIT 1"), {uid});
    return query.next();
}

// Validates every field before touching the database and throws LetterException with a user-facing
// message on the first failure. numberClash is cleared at entry and set only after the commit, so
// it stays false whenever the call throws.
qint64 LetterStore::insertFromJson(const QString &root, const QString &relDir, const OrderedJson &letter,
                                   bool *numberClash)
{
    if (numberClash)
        *numberClash = false;
    if (!letter.is_object())
        throw LetterException(QStringLiteral("شناسه نامه نامعتبر است"));
    const std::optional<QString> uid = textOf(letter, "uid");
    if (!uid || !ArchivePaths::isSafeUid(*uid))
        throw LetterException(QStringLiteral("شناسه نامه نامعتبر است"));
    const std::optional<QString> kind = textOf(letter, "letterKind");
    // The kind must be exactly Out or In; a missing letterKind compares unequal to both and is
    // refused.
    if (kind != LetterKind::Out && kind != LetterKind::In)
        throw LetterException(QStringLiteral("نوع نامه نامعتبر است"));
    const bool isOut = *kind == LetterKind::Out;
    const std::optional<QString> status = textOf(letter, "status");
    if (!status || !isLetterStatus(*status))
        throw LetterException(QStringLiteral("وضعیت نامه نامعتبر است"));
    const auto jalali = letter.find("jalali");
    std::optional<qint64> jy, jm, jd;
    if (jalali != letter.end() && jalali->is_object()) {
        jy = integerOf(*jalali, "y");
        jm = integerOf(*jalali, "m");
        jd = integerOf(*jalali, "d");
    }
    // The upper bounds are checked before the int casts, so a year such as 5000000000 cannot
    // truncate into a valid-looking value; lower bounds are left to JalaliStamp::isValid.
    if (!jy || !jm || !jd || *jy > 9999 || *jm > 99 || *jd > 99 || !JalaliStamp::isValid(int(*jy), int(*jm), int(*jd)))
        throw LetterException(QStringLiteral("تاریخ نامه نامعتبر است"));
    const std::optional<QString> timeHm = ArchivePaths::normalizeTimeHm(textOf(letter, "timeHm"));
    if (!timeHm)
        throw LetterException(QStringLiteral("ساعت نامه نامعتبر است"));
    // Party is cleaned before the check, so text that cleans to nothing is rejected.
    const QString party = LetterText::clean(textOf(letter, "party").value_or(QString()));
    if (party.isEmpty() || party.size() > MaxPartyLength)
        throw LetterException(QStringLiteral("گیرنده/فرستنده نامعتبر است"));
    QString number;
    std::optional<qint64> numberYear, numberSeq;
    if (isOut) {
        numberYear = integerOf(letter, "numberYear");
        numberSeq = integerOf(letter, "numberSeq");
        // A sequence past the largest one would leave no valid next number for the year.
        if (!numberYear || !numberSeq || *numberYear < LetterNumbering::MinYear
            || *numberYear > LetterNumbering::MaxYear || *numberSeq < 1 || *numberSeq > LetterNumbering::MaxSeq) {
            throw LetterException(QStringLiteral("شماره نامه صادره نامعتبر است"));
        }
        number = LetterNumbering::numberText(int(*numberYear), *numberSeq);
    } else {
        // A missing number reaches normalizeIncomingNumber as an empty string, and that function
        // decides whether it is acceptable.
        const std::optional<QString> incoming = LetterText::normalizeIncomingNumber(
            textOf(letter, "number").value_or(QString()));
        if (!incoming)
            throw LetterException(QStringLiteral("شماره نامه وارده نامعتبر است"));
        number = *incoming;
    }
    const QString body = LetterText::cleanBody(textOf(letter, "body").value_or(QString()));
    if (body.size() > MaxBodyLength)
        throw LetterException(QStringLiteral("متن نامه بیش از حد طولانی است"));
    const std::optional<QString> folder = letterFolder(root, relDir, *uid);
    if (!folder)
        throw LetterException(QStringLiteral("مسیر نامه نامعتبر است"));

    // Unlike party and body, an over-long subject is truncated rather than rejected.
    const QString subject = LetterText::clean(textOf(letter, "subject").value_or(QString())).left(MaxSubjectLength);
    const std::optional<QString> createdText = textOf(letter, "createdAt");
    const std::optional<QString> updatedText = textOf(letter, "updatedAt");
    // A missing or unparseable createdAt becomes the current local time, and updatedAt falls back
    // to that created value.
    const QString created = (createdText ? LocalTime::normalized(*createdText) : std::nullopt)
                                .value_or(LocalTime::format(Clock::currentLocal()));
    const QString updated = (updatedText ? LocalTime::normalized(*updatedText) : std::nullopt).value_or(created);

    // Attachments are gathered from disk before the transaction opens, using the folder that
    // letterFolder resolved.
    const QList<RestoredAttachment> attachments = restoredAttachments(letter, *folder, created, m_index.uids());

    QSqlDatabase &db = open(root);
    ArchiveSql::Transaction transaction(db);
    // The uid is checked again inside the transaction, so a duplicate throws before any insert
    // runs.
    QSqlQuery exists = ArchiveSql::run(db, QStringLiteral("SELECT 1 FROM letters WHERE uid = ? LIMIT 1"), {*uid});
    if (exists.next())
        throw LetterException(QStringLiteral("این نامه قبلاً در بایگانی وجود دارد"));
    // A number clash does not block the insert: the letter is stored with its number, and the
    // caller learns of the clash through numberClash.
    const bool clash = isOut && LetterNumbering::isTaken(db, int(*numberYear), *numberSeq, std::nullopt);
    // jym packs year and month, so 1402 and 7 give 140207.
    const int jym = int(*jy) * 100 + int(*jm);
    QSqlQuery insert = ArchiveSql::run(
        db,
        QStringLiteral("INSERT INTO letters (uid, kind, number, number_year, number_seq, jy, jm, jd, jym, time_hm, "
                       "party, party_norm, status, subject, subject_norm, body, rel_dir, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {*uid, *kind, number, nullableInt(numberYear), nullableInt(numberSeq), int(*jy), int(*jm), int(*jd), jym,
         *timeHm, party, LetterText::norm(party), *status, subject, LetterText::norm(subject), body, relDir, created,
         updated});
    const qint64 id = insert.lastInsertId().toLongLong();
    for (const RestoredAttachment &row : attachments) {
        // An attachment uid already present in letter_attachments is replaced by a new one; only
        // the uid changes, and the file name is kept.
        QString attachmentUid = row.uid;
        QSqlQuery taken = ArchiveSql::run(db, QStringLiteral("SELECT 1 FROM letter_attachments WHERE uid = ? LIMIT 1"),
                                          {attachmentUid});
        if (taken.next())
            attachmentUid = m_index.uids().newUid();
        ArchiveSql::run(db,
                        QStringLiteral("INSERT INTO letter_attachments (uid, letter_id, file_name, original_name, "
                                       "mime, size, sha256, uploaded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {attachmentUid, id, row.fileName, row.originalName, row.mime, row.size,
                         row.sha256 ? QVariant(*row.sha256) : QVariant(QMetaType(QMetaType::QString)), row.uploadedAt});
    }
    transaction.commit();
    // numberClash is reported only after a successful commit.
    if (numberClash)
        *numberClash = clash;
    return id;
}

// Queues a (uid, other) pair for each string in "related" that is a safe uid other than the
// letter's own. Nothing is resolved here, because the other letter may be restored later in the
// same run; applyPendingLinks does the lookups.
void LetterStore::collectLinks(const OrderedJson &letter, const QString &uid, LetterPendingLinks &pending)
{
    if (!letter.is_object())
        return;
    const auto related = letter.find("related");
    if (related == letter.end() || !related->is_array())
        return;
    for (const OrderedJson &item : *related) {
        if (!item.is_string())
            continue;
        const QString other = QString::fromStdString(item.get<std::string>());
        if (other != uid && ArchivePaths::isSafeUid(other))
            pending.append({uid, other});
    }
}

// Uid lookups are cached, misses included as nullopt, so a uid that appears in many pairs is
// queried once. Pairs whose ends are missing or identical are skipped. The ids at both ends go
// into the result only when link returns true.
QSet<qint64> LetterStore::applyPendingLinks(const QString &root, const LetterPendingLinks &pending)
{
    QSet<qint64> linked;
    if (pending.isEmpty())
        return linked;
    QSqlDatabase &db = open(root);
    QHash<QString, std::optional<qint64>> ids;
    const auto idOf = [&](const QString &uid) {
        const auto known = ids.constFind(uid);
        if (known != ids.constEnd())
            return *known;
        QSqlQuery query = ArchiveSql::run(db, QStringLiteral("SELECT id FROM letters WHERE uid = ? LIMIT 1"), {uid});
        const std::optional<qint64> id = query.next() ? std::optional<qint64>(query.value(0).toLongLong())
                                                      : std::nullopt;
        ids.insert(uid, id);
        return id;
    };
    for (const auto &[uid, other] : pending) {
        const std::optional<qint64> a = idOf(uid);
        const std::optional<qint64> b = idOf(other);
        if (!a || !b || *a == *b)
            continue;
        if (link(db, *a, *b, LocalTime::now())) {
            linked.insert(*a);
            linked.insert(*b);
        }
    }
    return linked;
}

// Non-string names are refused; otherwise the result is whatever insertContact returns.
bool LetterStore::importContact(const QString &root, const OrderedJson &name)
{
    if (!name.is_string())
        return false;
    return insertContact(open(root), QString::fromStdString(name.get<std::string>()), LocalTime::now());
}

// An existing letterhead always wins. A record that fails validation is dropped, and an accepted
// one is stored normalized, as JSON text under the index meta key "letterhead".
bool LetterStore::importLetterheadIfEmpty(const QString &root, const OrderedJson &record)
{
    if (loadLetterhead(root))
        return false;
    const Letterhead letterhead = Letterhead::fromJson(record);
    if (!LetterheadRules::validate(letterhead).isEmpty())
        return false;
    open(root);
    m_index.setMeta(QStringLiteral("letterhead"),
                    QString::fromStdString(LetterheadRules::normalize(letterhead).toJson().dump()));
    return true;
}

// Each contact, the letterhead and each counter sits in its own try, so one bad entry does not
// stop the rest.
void LetterStore::restoreSideFiles(const QString &root)
{
    QSqlDatabase &db = open(root);
    if (const std::optional<OrderedJson> file = readRootFile(root, QStringLiteral("contacts.json"))) {
        const auto list = file->find("contacts");
        if (list != file->end() && list->is_array()) {
            for (const OrderedJson &item : *list) {
                if (!item.is_string())
                    continue;
                try {
                    insertContact(db, QString::fromStdString(item.get<std::string>()), LocalTime::now());
                } catch (const std::exception &) {
                }
            }
        }
    }
    if (const std::optional<OrderedJson> file = readRootFile(root, QStringLiteral("letterhead.json"))) {
        try {
            importLetterheadIfEmpty(root, *file);
        } catch (const std::exception &) {
        }
    }
    for (const auto &[year, counter] : countersFromFile(root)) {
        try {
            // Counters are only raised, never lowered: a stored 12 with 30 in the file becomes 30,
            // but a stored 40 is kept.
            if (counter > LetterNumbering::storedCounter(db, year))
                LetterNumbering::setCounter(db, year, counter);
        } catch (const std::exception &) {
        }
    }
}

// Reads the "out" object of counters.json. Keys must parse as decimal years in [MinYear, MaxYear],
// and values must be integers in [1, MaxStoredCounterValue]; each kept value is passed through
// capRestoredCounter. A missing file or a wrong shape gives an empty list.
QList<QPair<int, qint64>> LetterStore::countersFromFile(const QString &root)
{
    QList<QPair<int, qint64>> counters;
    const std::optional<OrderedJson> file = readRootFile(root, QStringLiteral("counters.json"));
    if (!file)
        return counters;
    const auto out = file->find("out");
    if (out == file->end() || !out->is_object())
        return counters;
    for (auto it = out->begin(); it != out->end(); ++it) {
        const OrderedJson &value = it.value();
        bool ok = false;
        const int year = QString::fromStdString(it.key()).toInt(&ok, 10);
        if (!ok || year < LetterNumbering::MinYear || year > LetterNumbering::MaxYear)
            continue;
        // Unsigned values above 1e9 are dropped before get<qint64>, so huge numbers never reach
        // the conversion.
        if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > 1'000'000'000u))
            continue;
        const qint64 counter = value.get<qint64>();
        if (counter < 1 || counter > LetterNumbering::MaxStoredCounterValue)
            continue;
        counters.append({year, LetterNumbering::capRestoredCounter(counter)});
    }
    return counters;
}

// For each year, takes the larger of the counters-file value and the highest outgoing sequence
// found on disk plus one. A counter of 10 with a letter at seq 14 gives 15, and a year with no
// counter starts from 0.
QMap<int, qint64> LetterStore::nextSeqsOnDisk(const QString &root)
{
    QMap<int, qint64> next;
    for (const auto &[year, counter] : countersFromFile(root))
        next[year] = std::max(next.value(year), counter);
    // letters/yyyy/yyyy-mm/<uid>/meta.json, without following links.
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    const QDir letters(QDir(root).filePath(ArchiveKind::letters()));
    for (const QFileInfo &year : letters.entryInfoList(folders)) {
        for (const QFileInfo &month : QDir(year.absoluteFilePath()).entryInfoList(folders)) {
            for (const QFileInfo &folder : QDir(month.absoluteFilePath()).entryInfoList(folders)) {
                QFile file(QDir(folder.absoluteFilePath()).filePath(QStringLiteral("meta.json")));
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const std::optional<OrderedJson> json = ArchiveJson::parse(file.readAll());
                if (!json || !json->is_object() || textOf(*json, "kind") != QStringLiteral("letter")
                    || textOf(*json, "letterKind") != LetterKind::Out)
                    continue;
                const std::optional<qint64> numberYear = integerOf(*json, "numberYear");
                const std::optional<qint64> numberSeq = integerOf(*json, "numberSeq");
                if (!numberYear || !numberSeq || *numberYear < LetterNumbering::MinYear
                    || *numberYear > LetterNumbering::MaxYear || *numberSeq < 1 || *numberSeq > LetterNumbering::MaxSeq)
                    continue;
                const int y = int(*numberYear);
                next[y] = std::max(next.value(y), *numberSeq + 1);
            }
        }
    }
    return next;
}

// Each stage is wrapped on its own, so a failure restoring side files or links still lets the
// meta.json rewrites run.
void LetterStore::finishRestore(const QString &root, const LetterPendingLinks &pending, const QSet<qint64> &touched)
{
    try {
        restoreSideFiles(root);
    } catch (const std::exception &) {
    }
    QSet<qint64> linked;
    try {
        linked = applyPendingLinks(root, pending);
    } catch (const std::exception &) {
    }
    // Touched ids are rewritten first, in sorted order, followed by sorted ids that gained a link
    // without being touched.
    QList<qint64> rewrite = touched.values();
    std::sort(rewrite.begin(), rewrite.end());
    QList<qint64> newlyLinked;
    for (const qint64 id : std::as_const(linked)) {
        if (!touched.contains(id))
            newlyLinked.append(id);
    }
    std::sort(newlyLinked.begin(), newlyLinked.end());
    rewrite += newlyLinked;
    rewriteMetas(*this, root, rewrite);
    // The side files are made durable together; when that fails, one at a time.
    QList<std::pair<QString, OrderedJson>> sideFiles;
    if (const std::optional<OrderedJson> contacts = contactsFileJson(root))
        sideFiles.append({QStringLiteral("contacts.json"), *contacts});
    if (const std::optional<OrderedJson> counters = countersFileJson(root))
        sideFiles.append({QStringLiteral("counters.json"), *counters});
    try {
        if (const std::optional<Letterhead> letterhead = loadLetterhead(root))
            sideFiles.append({QStringLiteral("letterhead.json"), letterheadFileJson(*letterhead)});
    } catch (const std::exception &) {
    }
    if (!writeRootFiles(root, sideFiles))
        for (const auto &[fileName, object] : std::as_const(sideFiles))
            writeRootFile(root, fileName, object);
}

// Throws ArchiveError if the month folder is missing. Subfolders are visited by name, with
// symlinks excluded, and names that are not safe uids are skipped. A uid already indexed at a
// different relDir is left alone. At the same relDir, an unreadable meta is rewritten from the row
// and counted as healed when writeMeta succeeds. Unknown uids with a readable meta are inserted.
LetterReconcileCounts LetterStore::reconcileMonthFolder(const QString &root, const QString &monthFolder,
                                                        LetterPendingLinks &pending)
{
    LetterReconcileCounts counts;
    const QDir month(monthFolder);
    if (!month.exists())
        throw ArchiveError(ArchiveError::Kind::File, monthFolder);
    const QFileInfoList entries = month.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    QSqlDatabase &db = open(root);
    for (const QFileInfo &entry : entries) {
        const QString uid = entry.fileName();
        if (!ArchivePaths::isSafeUid(uid))
            continue;
        const QString relDir = QDir::fromNativeSeparators(ArchivePaths::relative(root, entry.absoluteFilePath()));
        QSqlQuery query = ArchiveSql::run(db, QStringLiteral("SELECT id, rel_dir FROM letters WHERE uid = ? LIMIT 1"),
                                          {uid});
        const QString metaPath = QDir(entry.absoluteFilePath()).filePath(QStringLiteral("meta.json"));
        if (query.next()) {
            // A uid already indexed under another folder is skipped, so the row is never moved or
            // duplicated.
            if (query.value(1).toString() != relDir)
                continue;
            if (!isReadableLetterMeta(metaPath, uid) && writeMeta(root, query.value(0).toLongLong()))
                ++counts.healed;
            continue;
        }
        if (!QFileInfo(metaPath).isFile())
            continue;
        try {
            OrderedJson letter;
            if (!isReadableLetterMeta(metaPath, uid, &letter))
                continue;
            bool clash = false;
            const qint64 id = insertFromJson(root, relDir, letter, &clash);
            // Links are queued only after the insert succeeds, so a letter that fails to restore
            // queues none.
            collectLinks(letter, uid, pending);
            ++counts.restored;
            // On a clash the restored letter's number text is reported, read back through getById.
            if (clash) {
                if (const std::optional<LetterRecord> restored = getById(root, id))
                    counts.numberClashes.append(restored->number);
            }
        } catch (const std::exception &error) {
            // A folder that fails to restore is logged and skipped, and the rest of the month
            // continues.
            qWarning().noquote() << "letters: folder" << relDir << "not restored:" << letters_sql::failureText(error);
        }
    }
    return counts;
}

} // namespace velunor
