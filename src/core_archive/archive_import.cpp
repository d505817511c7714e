#include "core_archive/archive_import.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include "core/clock.h"
#include "core_archive/archive_backup.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_letters_numbering.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_reconcile.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_sql.h"
#include "core_archive/archive_task_worker.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"
#include "platform/file_operations.h"

namespace velunor::ArchiveImport {

namespace {

constexpr qint64 kChunk = 1 << 20;

QString required(const OrderedJson &params, const char *key)
{
    const auto it = params.find(key);
    if (it == params.end() || !it->is_string())
        throw TaskRefusal(QStringLiteral("پارامتر %1 نامعتبر است").arg(QString::fromLatin1(key)));
    return ArchiveJson::toQString(*it);
}

QString textOf(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? ArchiveJson::toQString(*it) : QString();
}

int intOf(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : 0;
}

std::optional<QString> optionalText(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return ArchiveJson::toQString(*it);
}

struct Entry {
    QString name;
    quint64 size = 0;
};

// The backup opened for reading: the special entries and the file table.
class Backup {
public:
    explicit Backup(const QString &path)
        : m_zip(path)
    {
        if (!m_zip.open(QuaZip::mdUnzip))
            throw TaskRefusal(invalidBackupMessage());
        m_zip.setFileNameCodec("UTF-8");
        for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile()) {
            QuaZipFileInfo64 info;
            if (!m_zip.getCurrentFileInfo(&info))
                throw TaskRefusal(invalidBackupMessage());
            const QString name = info.name;
            if (name.endsWith(QLatin1Char('/')))
                continue;
            // Names only serve as keys, but a backup naming an entry that would
            // climb out of a folder is not one this program wrote.
            if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
                || name.split(QLatin1Char('/')).contains(QStringLiteral("..")) || name.contains(QLatin1Char(':')))
                throw TaskRefusal(invalidBackupMessage());
            Entry entry;
            entry.name = name;
            entry.size = info.uncompressedSize;
            if (name == QLatin1String("manifest.json"))
                m_manifest = entry;
            else if (name == QLatin1String("records.jsonl"))
                m_records = entry;
            else if (name.startsWith(QLatin1String("files/")))
                m_files.insert(name.mid(6), entry);
        }
        if (m_zip.getZipError() != UNZ_OK)
            throw TaskRefusal(invalidBackupMessage());
    }

    std::optional<Entry> manifest() const { return m_manifest; }
    std::optional<Entry> records() const { return m_records; }
    const QHash<QString, Entry> &files() const { return m_files; }

    // The whole entry; throws when it cannot be read or its CRC fails.
    QByteArray readWhole(const Entry &entry)
    {
        QByteArray out;
        stream(entry, [&out](const QByteArray &chunk) {
            out += chunk;
            return true;
        });
        return out;
    }

    // Streams the entry to `sink`; false when it cannot be read whole and checked.
    bool stream(const Entry &entry, const std::function<bool(const QByteArray &)> &sink)
    {
        // QuaZip keeps the directory it walked: finding an entry by name is a lookup.
        if (!m_zip.setCurrentFile(entry.name, QuaZip::csSensitive))
            return false;
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        bool ok = true;
        for (;;) {
            const QByteArray chunk = file.read(kChunk);
            if (chunk.isEmpty())
                break;
            if (!sink(chunk)) {
                ok = false;
                break;
            }
        }
        file.close();
        return ok && file.getZipError() == UNZ_OK && quint64(file.usize()) == entry.size;
    }

private:
    QuaZip m_zip;
    std::optional<Entry> m_manifest;
    std::optional<Entry> m_records;
    QHash<QString, Entry> m_files;
};

// Entries under one name: the first is read (the writer only repeats a name
// for the same file listed twice).

struct Counters {
    int addedPdfs = 0;
    int addedDocs = 0;
    int addedDeliveries = 0;
    int addedLetters = 0;
    int skipped = 0;
    int failed = 0;
    int copiedFiles = 0;
    qint64 bytesDone = 0;
};

enum class Restore { Written, AlreadyThere, Failed };

class Importer {
public:
    Importer(const QString &root, Backup &backup, ArchiveDatabase &db)
        : m_root(root)
        , m_backup(backup)
        , m_db(db)
    {
    }

    Counters counters;
    bool lettersReady = false;
    bool lettersTouched = false;
    QSet<qint64> insertedLetters;
    LetterPendingLinks pending;

    // One entry to its destination, under a temporary name renamed only once the
    // entry's CRC (and SHA-256 when one is known) checks out.
    Restore write(const QString &key, const QString &relDestination, bool countBytes,
                  const std::optional<QString> &sha256 = std::nullopt)
    {
        const auto destination = ArchivePaths::absoluteInside(m_root, relDestination);
        if (!destination || !ArchiveBackup::isSafeEntryPath(relDestination))
            return Restore::Failed;
        if (QFileInfo::exists(*destination))
            return Restore::AlreadyThere;
        const auto entry = m_backup.files().constFind(key);
        if (entry == m_backup.files().constEnd())
            return Restore::Failed;
        QDir().mkpath(QFileInfo(*destination).absolutePath());
        const std::shared_ptr<FileOperations> ops = FileOperations::current();
        const QString partial = *destination + QStringLiteral(".tmp");
        QFile::remove(partial);
        QFile file(partial);
        QString reason;
        if (!ops->open(file, QIODevice::WriteOnly | QIODevice::Truncate, {}, &reason))
            return Restore::Failed;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        bool ok = m_backup.stream(*entry, [&](const QByteArray &chunk) {
            hash.addData(chunk);
            return ops->write(file, chunk, &reason);
        });
        ok = ok && ops->flush(file, &reason);
        file.close();
        if (ok && sha256 && !sha256->isEmpty() && QString::fromLatin1(hash.result().toHex()) != sha256->toLower())
            ok = false;
        if (!ok || QFileInfo::exists(*destination) || !ops->rename(partial, *destination, &reason)) {
            QFile::remove(partial);
            ++counters.failed;
            return Restore::Failed;
        }
        ++counters.copiedFiles;
        if (countBytes)
            counters.bytesDone += qint64(entry->size);
        return Restore::Written;
    }

    void pdf(const OrderedJson &record)
    {
        const auto fileName = record.find("fileName");
        if (fileName == record.end() || !fileName->is_string())
            throw TaskRefusal(QStringLiteral("fileName"));
        const QString name = ArchiveJson::toQString(*fileName);
        const qint64 size = record.contains("fileSize") && record.at("fileSize").is_number_integer()
            ? record.at("fileSize").get<qint64>()
            : 0;
        if (ArchivePaths::hasPathSeparator(name) || !ArchivePaths::isSafeFileName(name)) {
            ++counters.failed;
        } else if (m_db.pdfExists(name)) {
            ++counters.skipped;
        } else {
            JalaliStamp stamp{intOf(record, "jy"), intOf(record, "jm"), intOf(record, "jd"),
                              optionalText(record, "timeHm"),
                              optionalText(record, "dateSource").value_or(QStringLiteral("fallback"))};
            const QString rel = QStringLiteral("pdf/%1/%2/%3").arg(stamp.folderYear(), stamp.folderMonth(), name);
            const QString key = optionalText(record, "relPath").value_or(rel);
            Restore restored = write(key, rel, false);
            if (restored == Restore::Failed && key != rel && m_backup.files().contains(rel))
                restored = write(rel, rel, false);
            if (restored == Restore::Failed) {
                if (!m_backup.files().contains(key) && !m_backup.files().contains(rel))
                    ++counters.failed;
            } else {
                UpsertPdfOptions options;
                options.uid = optionalText(record, "uid");
                if (options.uid && pdfUidTaken(*options.uid, name))
                    options.uid.reset();
                options.addedAt = LocalTime::parse(textOf(record, "addedAt")).value_or(Clock::currentLocal());
                m_db.upsertPdf(name, size, rel, optionalText(record, "source").value_or(QStringLiteral("import")),
                               stamp, options);
                ++counters.addedPdfs;
            }
        }
        counters.bytesDone += size;
    }

    void document(const OrderedJson &record)
    {
        const auto docIdValue = record.find("docId");
        if (docIdValue == record.end() || !docIdValue->is_string())
            throw TaskRefusal(QStringLiteral("docId"));
        const QString docId = ArchiveJson::toQString(*docIdValue);
        QList<OrderedJson> people;
        if (record.contains("people") && record.at("people").is_array())
            for (const OrderedJson &p : record.at("people"))
                people.append(p.is_object() ? p : OrderedJson::object());
        if (m_db.documentExists(docId)) {
            ++counters.skipped;
            // A run cut short after the document's row leaves parties without
            // their videos; they are completed now.
            const qint64 existing = existingDocumentId(docId);
            completeVideos(existing, people);
            if (existing)
                m_db.writeDocumentMeta(existing);
            return;
        }
        JalaliStamp stamp{intOf(record, "jy"), intOf(record, "jm"), intOf(record, "jd"), std::nullopt,
                          optionalText(record, "dateSource").value_or(QStringLiteral("fallback"))};
        QList<NewParty> parties;
        for (const OrderedJson &p : std::as_const(people))
            parties.append(NewParty{textOf(p, "fullName"), optionalText(p, "nationalId")});
        InsertDocumentOptions options;
        options.stamp = stamp;
        options.uid = optionalText(record, "uid");
        if (options.uid && documentUidTaken(*options.uid))
            options.uid.reset();
        options.createdAt = LocalTime::parse(textOf(record, "createdAt")).value_or(Clock::currentLocal());
        // The document's meta.json goes first, as the row will write it: a run cut
        // short between the row and its file never leaves a row without meta.json.
        DocumentRecord provisional;
        provisional.uid = options.uid.value_or(QString());
        provisional.docId = docId;
        provisional.docType = optionalText(record, "docType").value_or(QString());
        provisional.source = optionalText(record, "source").value_or(QStringLiteral("import"));
        provisional.createdAt = *options.createdAt;
        provisional.updatedAt = *options.createdAt;
        provisional.jy = stamp.jy;
        provisional.jm = stamp.jm;
        provisional.jd = stamp.jd;
        provisional.dateSource = stamp.source;
        for (const NewParty &party : std::as_const(parties)) {
            PersonRecord person;
            person.fullName = party.fullName;
            person.nationalId = party.nationalId;
            provisional.people.append(person);
        }
        const QString relDir = ArchivePaths::documentRelDir(stamp, docId);
        if (const auto metaPath = ArchivePaths::absoluteInside(m_root, relDir + QStringLiteral("/meta.json"));
            metaPath && !provisional.uid.isEmpty()) {
            QDir().mkpath(QFileInfo(*metaPath).absolutePath());
            ArchiveJson::write(*metaPath, provisional.toMetaJson());
        }
        const qint64 id = m_db.insertDocument(docId, optionalText(record, "docType"), parties,
                                              optionalText(record, "source").value_or(QStringLiteral("import")),
                                              options);
        completeVideos(id, people);
        m_db.writeDocumentMeta(id);
        ++counters.addedDocs;
    }

    void delivery(const OrderedJson &record)
    {
        const QString uid = textOf(record, "uid");
        const int y = intOf(record, "jy"), m = intOf(record, "jm"), d = intOf(record, "jd");
        if (!ArchivePaths::isSafeUid(uid) || !JalaliStamp::isValid(y, m, d)) {
            ++counters.failed;
            return;
        }
        if (const std::optional<DeliveryRecord> existing = m_db.getDeliveryByUid(uid)) {
            // Its meta.json is written again from the row: a run cut short
            // between the row and its file leaves that to this one.
            m_db.writeDeliveryMeta(existing->id);
            ++counters.skipped;
            return;
        }
        SaveDeliveryArgs args;
        args.uid = uid;
        args.stamp = JalaliStamp{y, m, d, ArchivePaths::normalizeTimeHm(optionalText(record, "timeHm")),
                                 StampSource::database()};
        args.relDir = ArchivePaths::deliveryRelDir(args.stamp, uid);
        const std::optional<QString> fingerprintSha = optionalText(record, "fingerprintSha256");
        const std::optional<QString> pdfSha = optionalText(record, "pdfSha256");
        args.fingerprintFile = restoreFile(record.value("fingerprintFile", OrderedJson()), args.relDir, true,
                                           fingerprintSha);
        args.pdfFile = restoreFile(record.value("pdfFile", OrderedJson()), args.relDir, false, pdfSha);
        if (args.fingerprintFile)
            args.fingerprintSha256 = fingerprintSha;
        if (args.pdfFile)
            args.pdfSha256 = pdfSha;
        const QDateTime now = Clock::currentLocal();
        args.createdAt = LocalTime::parse(textOf(record, "createdAt")).value_or(now);
        args.updatedAt = LocalTime::parse(textOf(record, "updatedAt")).value_or(now);
        args.docNumber = textOf(record, "docNumber");
        args.fullName = textOf(record, "fullName");
        // The delivery's meta.json goes first, as the row will write it: a run cut
        // short between the row and its file never leaves a row without meta.json.
        DeliveryRecord provisional;
        provisional.uid = uid;
        provisional.fullName = args.fullName;
        provisional.docNumber = args.docNumber;
        provisional.jy = args.stamp.jy;
        provisional.jm = args.stamp.jm;
        provisional.jd = args.stamp.jd;
        provisional.timeHm = args.stamp.timeHm;
        provisional.fingerprintFile = args.fingerprintFile;
        provisional.pdfFile = args.pdfFile;
        provisional.fingerprintSha256 = args.fingerprintSha256;
        provisional.pdfSha256 = args.pdfSha256;
        provisional.createdAt = *args.createdAt;
        provisional.updatedAt = *args.updatedAt;
        if (const auto metaPath = ArchivePaths::absoluteInside(m_root, args.relDir + QStringLiteral("/meta.json"))) {
            QDir().mkpath(QFileInfo(*metaPath).absolutePath());
            ArchiveJson::write(*metaPath, provisional.toMetaJson());
        }
        const qint64 id = m_db.saveDelivery(args);
        m_db.writeDeliveryMeta(id);
        ++counters.addedDeliveries;
    }

    void letter(const OrderedJson &record)
    {
        const QString uid = textOf(record, "uid");
        if (!lettersReady || !ArchivePaths::isSafeUid(uid)) {
            ++counters.failed;
            return;
        }
        // Whatever the outcome, the letters' side files are brought up to date at
        // the end, so a run cut short before that step is completed by the next.
        lettersTouched = true;
        if (LetterStore::existsUid(m_root, uid)) {
            // Its links are collected again: a run cut short before linking
            // leaves them to this one.
            LetterStore::collectLinks(record, uid, pending);
            noteOutgoingNumber(record);
            ++counters.skipped;
            return;
        }
        const QDateTime created = LocalTime::parse(textOf(record, "createdAt")).value_or(Clock::currentLocal());
        const QString relDir = ArchivePaths::letterRelDir(JalaliStamp::fromDateTime(created, StampSource::database()),
                                                          uid);
        const QString sourceDir = textOf(record, "relDir");
        QStringList written;
        if (record.contains("attachments") && record.at("attachments").is_array()) {
            for (const OrderedJson &attachment : record.at("attachments")) {
                if (!attachment.is_object())
                    continue;
                const QString name = textOf(attachment, "fileName");
                if (!ArchivePaths::isLetterAttachmentName(name))
                    continue;
                const QString rel = relDir + QLatin1Char('/') + name;
                if (write(sourceDir + QLatin1Char('/') + name, rel, true, optionalText(attachment, "sha256"))
                    == Restore::Written)
                    written << ArchivePaths::absolute(m_root, rel);
            }
        }
        // The letter's meta.json goes first: a run cut short between it and the
        // row leaves a folder the next import or a sync completes, never a row
        // without its meta.json.
        OrderedJson meta = record;
        meta.erase("relDir");
        const QString metaPath = ArchivePaths::absolute(m_root, relDir + QStringLiteral("/meta.json"));
        const bool hadMeta = QFileInfo::exists(metaPath);
        try {
            if (!hadMeta) {
                QDir().mkpath(QFileInfo(metaPath).absolutePath());
                ArchiveJson::write(metaPath, meta);
                written << metaPath;
            }
            const qint64 id = LetterStore::insertFromJson(m_root, relDir, record);
            insertedLetters.insert(id);
            noteOutgoingNumber(record);
            LetterStore::collectLinks(record, uid, pending);
            lettersTouched = true;
            ++counters.addedLetters;
        } catch (const std::exception &) {
            for (const QString &path : std::as_const(written))
                QFile::remove(path);
            QDir().rmdir(ArchivePaths::absolute(m_root, relDir));
            ++counters.failed;
        }
    }

private:
    // An imported outgoing number counts as used, as a saved one does: the
    // counter (and counters.json) move past it. The counter only grows, so a
    // second import of the same letter changes nothing.
    void noteOutgoingNumber(const OrderedJson &record)
    {
        if (textOf(record, "letterKind") == LetterKind::Out && record.contains("numberYear")
            && record.at("numberYear").is_number_integer() && record.contains("numberSeq")
            && record.at("numberSeq").is_number_integer())
            LetterNumbering::bumpCounter(LetterStore::open(m_root), record.at("numberYear").get<int>(),
                                         record.at("numberSeq").get<qint64>());
    }

    // A row of another PDF with this uid is never replaced: the import takes a new uid.
    bool pdfUidTaken(const QString &uid, const QString &fileName)
    {
        return ArchiveSql::scalar(m_db.require(),
                                  QStringLiteral("SELECT COUNT(*) FROM pdfs WHERE uid = ? AND file_name <> ?"),
                                  {uid, fileName})
            > 0;
    }

    bool documentUidTaken(const QString &uid)
    {
        return ArchiveSql::scalar(m_db.require(), QStringLiteral("SELECT COUNT(*) FROM documents WHERE uid = ?"), {uid})
            > 0;
    }

    qint64 existingDocumentId(const QString &docId)
    {
        return ArchiveSql::scalar(m_db.require(), QStringLiteral("SELECT id FROM documents WHERE doc_id = ? LIMIT 1"),
                                  {docId});
    }

    void completeVideos(qint64 id, const QList<OrderedJson> &people)
    {
        if (id == 0)
            return;
        const QString folder = m_db.resolveDocumentDir(id);
        const std::optional<DocumentRecord> doc = m_db.getDocumentById(id);
        if (!doc)
            return;
        for (qsizetype i = 0; i < people.size() && i < doc->people.size(); ++i) {
            if (doc->people[i].recorded)
                continue;
            const auto video = optionalText(people[i], "videoFileName");
            if (!video)
                continue;
            const QString name = video->section(QLatin1Char('/'), -1);
            if (ArchivePaths::hasPathSeparator(name) || !ArchivePaths::isSafeFileName(name))
                continue;
            const QString rel = folder + QLatin1Char('/') + name;
            if (write(*video, rel, true) != Restore::Failed)
                m_db.updatePersonRecorded(doc->people[i].id, rel);
        }
    }

    std::optional<QString> restoreFile(const OrderedJson &path, const QString &folder, bool fingerprint,
                                       const std::optional<QString> &sha256)
    {
        if (!path.is_string())
            return std::nullopt;
        const QString key = ArchiveJson::toQString(path);
        if (key.isEmpty())
            return std::nullopt;
        const QString name = key.section(QLatin1Char('/'), -1);
        if (!ArchiveReconcile::isAllowedDeliveryFile(name, fingerprint))
            return std::nullopt;
        const QString rel = ArchivePaths::videoRelPath(folder, name);
        if (write(key, rel, true, sha256) == Restore::Failed)
            return std::nullopt;
        return rel;
    }

    QString m_root;
    Backup &m_backup;
    ArchiveDatabase &m_db;
};

} // namespace

QString invalidBackupMessage() { return QStringLiteral("فایل پشتیبان معتبر نیست"); }

QString oldBackupMessage()
{
    return QStringLiteral("این فایل پشتیبان با نسخه قدیمی برنامه ساخته شده و تاریخ اسناد آن نادرست است. "
                          "لطفاً از همان سیستم با نسخه جدید دوباره پشتیبان بگیرید.");
}

OrderedJson run(const OrderedJson &params, TaskReporter &reporter)
{
    const QString root = required(params, "archivePath");
    const QString backupPath = required(params, "backupPath");
    reporter.send({QStringLiteral("باز کردن فایل پشتیبان"), QString(), 0, 0, 0, 0}, true);

    Backup backup(backupPath);
    if (!backup.records())
        throw TaskRefusal(invalidBackupMessage());
    OrderedJson manifest = OrderedJson::object();
    if (const auto entry = backup.manifest()) {
        const auto parsed = ArchiveJson::parse(backup.readWhole(*entry));
        if (!parsed || !parsed->is_object())
            throw TaskRefusal(invalidBackupMessage());
        manifest = *parsed;
    }
    if (textOf(manifest, "v21_bug_fix") != QLatin1String("true"))
        throw TaskRefusal(oldBackupMessage());

    const QByteArray recordBytes = backup.readWhole(*backup.records());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString recordText = utf8.decode(recordBytes);
    if (utf8.hasError())
        throw TaskRefusal(invalidBackupMessage());
    QStringList lines;
    for (const QString &line : recordText.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
        if (!line.trimmed().isEmpty())
            lines << line;

    ArchiveDatabase &db = ArchiveTaskWorker::openDb(root);
    qint64 bytesTotal = manifest.contains("totalBytes") && manifest.at("totalBytes").is_number_integer()
        ? manifest.at("totalBytes").get<qint64>()
        : 0;
    if (bytesTotal == 0)
        for (const Entry &entry : backup.files())
            bytesTotal += qint64(entry.size);

    Importer importer(root, backup, db);
    importer.lettersReady = LetterStore::isReady(root);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto record = TaskMessages::parseLine(lines[i].toUtf8());
        if (!record) {
            ++importer.counters.failed;
            continue;
        }
        const QString kind = textOf(*record, "kind");
        try {
            if (kind == QLatin1String("pdf"))
                importer.pdf(*record);
            else if (kind == QLatin1String("document"))
                importer.document(*record);
            else if (kind == QLatin1String("delivery"))
                importer.delivery(*record);
            else if (kind == QLatin1String("letter"))
                importer.letter(*record);
            else if (kind == QLatin1String("letter_contact") && importer.lettersReady) {
                LetterStore::importContact(root, record->value("name", OrderedJson()));
                importer.lettersTouched = true;
            } else if (kind == QLatin1String("letterhead") && importer.lettersReady) {
                LetterStore::importLetterheadIfEmpty(root, *record);
                importer.lettersTouched = true;
            }
        } catch (const std::exception &) {
            ++importer.counters.failed;
        }
        QString detail = textOf(*record, "fileName");
        if (detail.isEmpty())
            detail = textOf(*record, "docId");
        if (detail.isEmpty())
            detail = textOf(*record, "number");
        reporter.send({QStringLiteral("وارد کردن اطلاعات"), detail, i + 1, lines.size(), importer.counters.bytesDone,
                       bytesTotal});
    }

    if (importer.lettersReady && importer.lettersTouched) {
        reporter.send({QStringLiteral("تکمیل اطلاعات دفتر اندیکاتور"), QString(), 0, 0, 0, 0}, true);
        LetterStore::finishRestore(root, importer.pending, importer.insertedLetters);
    }
    db.close();

    const Counters &c = importer.counters;
    OrderedJson data = OrderedJson::object();
    data["addedPdfs"] = c.addedPdfs;
    data["addedDocs"] = c.addedDocs;
    data["addedDeliveries"] = c.addedDeliveries;
    data["addedLetters"] = c.addedLetters;
    data["skipped"] = c.skipped;
    data["failed"] = c.failed;
    data["copiedFiles"] = c.copiedFiles;
    return data;
}

} // namespace velunor::ArchiveImport
