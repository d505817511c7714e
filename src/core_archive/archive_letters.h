#pragma once

#include <functional>
#include <optional>

#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "core_archive/archive_letters_io.h"
#include "core_archive/letter_contact.h"
#include "core_archive/letter_draft.h"
#include "core_archive/letter_error.h"
#include "core_archive/letter_month.h"
#include "core_archive/letter_query.h"
#include "core_archive/letterhead.h"
#include "core_archive/ordered_json.h"

namespace velunor {

class ArchiveDatabase;

// The letters register's store: letters, attachments, links, saved names and the
// letterhead, in the archive's own index with a meta.json mirror per letter and
// side files in the archive's letters folder. It works on the connection it is
// given; every operation that takes an archive root opens that root on it first
// (ArchiveDatabase::initialize). Refusals throw LetterException.
class LetterStore final {
public:
    explicit LetterStore(ArchiveDatabase &index)
        : m_index(index)
    {
    }

    // The open index of the root (opening or switching to it).
    QSqlDatabase &open(const QString &root);

    // Brings the letters schema of an open index up to version 1; the upgrade
    // from 0 first takes a safety copy of the index.
    static void ensureSchema(QSqlDatabase &db, const QString &root);
    // True when the root's index has the letters table; false on any failure.
    bool isReady(const QString &root);

    // One page (from 1; 0 counts as 1) of the letters matching the query, newest first.
    LetterPage page(const QString &root, int page, int pageSize, const LetterQuery &query,
                    const QSet<qint64> &excludeIds = {});
    // The letter with its attachments and linked letters.
    std::optional<LetterRecord> getById(const QString &root, qint64 id);
    LetterMonthSummary monthSummary(const QString &root, int jym);
    // Rewrites the letter's meta.json; false when it could not (never throws).
    bool writeMeta(const QString &root, qint64 id);
    // Deletes the letter: meta.json, rows, then folder. Gives the warnings.
    QStringList deleteLetter(const QString &root, qint64 id);
    // Deletes every letter dated in the month, counting the ones that failed.
    LetterMonthDeletion deleteMonthLetters(const QString &root, int jym);
    // Ids of the letters linked to this one.
    static QSet<qint64> linkedIds(QSqlDatabase &db, qint64 id);
    // The absolute folder of a letter, only when relDir has the exact shape
    // letters/yyyy/yyyy-mm/<uid> and stays inside the root (no link on the way).
    static std::optional<QString> letterFolder(const QString &root, const QString &relDir, const QString &uid);

    // Saved names, ordered by name.
    QList<LetterContact> contacts(const QString &root);
    // Refused with a LetterException while letters use the name.
    void deleteContact(const QString &root, qint64 id);
    // Adds a cleaned name unless empty, over 200 characters or already saved.
    static bool insertContact(QSqlDatabase &db, const QString &name, const QString &time);
    bool writeContactsFile(const QString &root);
    // What contacts.json holds; none when the names cannot be read.
    std::optional<OrderedJson> contactsFileJson(const QString &root);

    // Nothing when none is stored, it is unreadable or all its fields are empty.
    std::optional<Letterhead> loadLetterhead(const QString &root);
    // Validates, normalises and stores; gives the warnings.
    QStringList saveLetterhead(const QString &root, const Letterhead &letterhead);
    static bool writeLetterheadFile(const QString &root, const Letterhead &letterhead);
    static OrderedJson letterheadFileJson(const Letterhead &letterhead);

    // Side files in the archive's letters folder.
    static bool writeRootFile(const QString &root, const QString &fileName, const OrderedJson &object);
    // Several side files (name, content) made durable by one sync, then each put in
    // place; false when any of them is not (those before it may be in place).
    static bool writeRootFiles(const QString &root, const QList<std::pair<QString, OrderedJson>> &files);
    static std::optional<OrderedJson> readRootFile(const QString &root, const QString &fileName);

    // Saving and numbering (archive_letters_save.cpp).
    LetterSaveResult save(const QString &root, const LetterDraft &draft,
                          const std::optional<LetterRecord> &existing = std::nullopt);
    // The checks of a picked file; the form runs it on pick, save again for each file.
    static LetterAttachmentInfo inspectAttachment(const QString &path);
    static QString safeOriginalName(const QString &name, const QString &ext);
    // The next outgoing sequence of the year, reserving nothing.
    qint64 nextSeqPreview(const QString &root, int year);
    LetterStats stats(const QString &root);
    bool writeCountersFile(const QString &root);
    // What counters.json holds; none when the counters cannot be read.
    std::optional<OrderedJson> countersFileJson(const QString &root);
    // True when the link was added; never links a letter to itself.
    static bool link(QSqlDatabase &db, qint64 letterId, qint64 otherId, const QString &time);
    static void unlink(QSqlDatabase &db, qint64 letterId, qint64 otherId);

    // Backup and restore for the maintenance tasks (archive_letters_backup.cpp).
    // `accepts` tests a letter's date (year, month, day).
    LetterBackupRecords backupRecords(const QString &root, const std::function<bool(int, int, int)> &accepts);
    bool existsUid(const QString &root, const QString &uid);
    // Inserts a letter from its meta.json object with the attachments found in the
    // folder; refuses with a LetterException. Adds no links and no saved name. An
    // outgoing number another letter already has does not refuse it (both letters
    // exist, and dropping one from the index would lose it): `numberClash` is set.
    qint64 insertFromJson(const QString &root, const QString &relDir, const OrderedJson &letter,
                          bool *numberClash = nullptr);
    static void collectLinks(const OrderedJson &letter, const QString &uid, LetterPendingLinks &pending);
    // Gives the ids of the letters that gained a link.
    QSet<qint64> applyPendingLinks(const QString &root, const LetterPendingLinks &pending);
    bool importContact(const QString &root, const OrderedJson &name);
    bool importLetterheadIfEmpty(const QString &root, const OrderedJson &record);
    // Reads the side files back into the index; counters are only raised.
    void restoreSideFiles(const QString &root);
    // The counters of counters.json that pass the restore rules, capped, in file order.
    static QList<QPair<int, qint64>> countersFromFile(const QString &root);
    // For each number year: the next sequence that neither counters.json nor any
    // outgoing letter's meta.json on disk has used. Read when an index starts its
    // counters afresh (a lost index), so numbering never restarts below the disk.
    static QMap<int, qint64> nextSeqsOnDisk(const QString &root);
    // The last pass of an import or a sync; never throws.
    void finishRestore(const QString &root, const LetterPendingLinks &pending, const QSet<qint64> &touched = {});
    // Sync of one letters month folder (absolute path): rewrites missing or unreadable
    // meta.json files and inserts letters whose folder has no row; their links go to
    // `pending`. A failure to list the folder or to look a uid up passes on.
    LetterReconcileCounts reconcileMonthFolder(const QString &root, const QString &monthFolder,
                                               LetterPendingLinks &pending);

private:
    struct DeleteOutcome {
        int files = 0;
        qint64 bytes = 0;
        QStringList warnings;
    };

    static bool backupDatabase(const QString &root, int foundVersion);
    static std::optional<LetterRecord> load(QSqlDatabase &db, qint64 id);
    // One letter (its rows and its folder). `rowsFirst`: the rows go before any
    // file, so a kill between the two leaves a whole folder without a row, never a
    // row with half its files (a month deletion, whose pending mark keeps the sync
    // from taking such a folder back); otherwise the meta.json goes first, so a
    // letter whose files are held open stays whole.
    DeleteOutcome deleteOne(const QString &root, qint64 id, bool rowsFirst = false);

    ArchiveDatabase &m_index;
};

} // namespace velunor
