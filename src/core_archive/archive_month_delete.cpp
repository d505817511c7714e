#include "core_archive/archive_maintenance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>

#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_reconcile.h"
#include "core_archive/archive_sql.h"
#include "core_archive/archive_task_worker.h"
#include "core_archive/atomic_file.h"

namespace velunor::ArchiveMaintenance {

namespace {

QSet<QString> kindsOf(const OrderedJson &params)
{
    const auto it = params.find("kinds");
    if (it == params.end() || !it->is_array())
        return {ArchiveKind::pdf(), ArchiveKind::video()};
    QSet<QString> kinds;
    for (const OrderedJson &kind : *it)
        kinds.insert(kind.is_string() ? ArchiveJson::toQString(kind) : QString::fromStdString(kind.dump()));
    return kinds;
}

void collectFiles(const QString &folder, QStringList &files)
{
    for (const ArchiveReconcile::DirEntry &entry : ArchiveReconcile::listFolder(folder)) {
        if (entry.isDir)
            collectFiles(entry.path, files);
        else
            files << entry.path;
    }
}

const QString kMarkPrefix = QStringLiteral("month-deletion-");

QString markPath(const QString &root, int jym)
{
    return ArchivePaths::systemDir(root) + QLatin1Char('/') + kMarkPrefix + QString::number(jym)
        + QStringLiteral(".json");
}

QStringList textsOf(const OrderedJson &object, const char *key)
{
    QStringList out;
    const auto it = object.find(key);
    if (it != object.end() && it->is_array())
        for (const OrderedJson &value : *it)
            if (value.is_string())
                out << ArchiveJson::toQString(value);
    return out;
}

std::optional<PendingMonthDeletion> readMark(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<OrderedJson> mark = ArchiveJson::parse(file.readAll());
    if (!mark || !mark->is_object() || !mark->contains("jym") || !mark->at("jym").is_number_integer())
        return std::nullopt;
    PendingMonthDeletion pending;
    pending.jym = mark->at("jym").get<int>();
    pending.kinds = textsOf(*mark, "kinds");
    pending.letterDirs = textsOf(*mark, "letterDirs");
    pending.linkedLetters = textsOf(*mark, "linkedLetters");
    return pending;
}

void writeMark(const QString &path, const PendingMonthDeletion &pending)
{
    OrderedJson mark = OrderedJson::object();
    mark["jym"] = pending.jym;
    mark["kinds"] = OrderedJson::array();
    for (const QString &kind : pending.kinds)
        mark["kinds"].push_back(ArchiveJson::text(kind));
    mark["letterDirs"] = OrderedJson::array();
    for (const QString &dir : pending.letterDirs)
        mark["letterDirs"].push_back(ArchiveJson::text(dir));
    mark["linkedLetters"] = OrderedJson::array();
    for (const QString &uid : pending.linkedLetters)
        mark["linkedLetters"].push_back(ArchiveJson::text(uid));
    QDir().mkpath(QFileInfo(path).absolutePath());
    AtomicFile::write(path, ArchiveJson::toBytes(mark));
}

} // namespace

QList<PendingMonthDeletion> pendingMonthDeletions(const QString &root)
{
    QList<PendingMonthDeletion> out;
    const QDir system(ArchivePaths::systemDir(root));
    for (const QString &name : system.entryList({kMarkPrefix + QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        if (const std::optional<PendingMonthDeletion> pending = readMark(system.filePath(name)))
            out << *pending;
    return out;
}

namespace {

// The letters of the month's deletion: their folders and the other months'
// letters linked to them, added to what a run cut short had named already.
void addLetterNames(QSqlDatabase &db, int monthKey, PendingMonthDeletion &pending)
{
    QSqlQuery dirs = ArchiveSql::run(db, QStringLiteral("SELECT rel_dir FROM letters WHERE jym = ?"), {monthKey});
    while (dirs.next())
        if (!pending.letterDirs.contains(dirs.value(0).toString()))
            pending.letterDirs << dirs.value(0).toString();
    QSqlQuery linked = ArchiveSql::run(
        db,
        QStringLiteral("SELECT DISTINCT o.uid FROM letter_links k JOIN letters a ON a.id IN (k.letter_a, k.letter_b)"
                       " JOIN letters o ON o.id IN (k.letter_a, k.letter_b) AND o.id <> a.id"
                       " WHERE a.jym = ? AND o.jym <> ?"),
        {monthKey, monthKey});
    while (linked.next())
        if (!pending.linkedLetters.contains(linked.value(0).toString()))
            pending.linkedLetters << linked.value(0).toString();
}

struct Freed {
    qint64 files = 0;
    qint64 bytes = 0;
};

// Removes the files below a folder, counting them and their bytes.
void removeFiles(const QString &folder, Freed &freed)
{
    QStringList files;
    collectFiles(folder, files);
    for (const QString &path : std::as_const(files)) {
        const QFileInfo file(path);
        freed.bytes += file.size();
        if (QFile::remove(path))
            ++freed.files;
    }
}

// The month folders of the chosen kinds of files.
void deleteMonthFolders(const QString &root, int monthKey, const QSet<QString> &kinds, const QString &phase,
                        TaskReporter &reporter, Freed &freed)
{
    for (const QString &kind : {ArchiveKind::pdf(), ArchiveKind::video(), ArchiveKind::delivery()}) {
        if (!kinds.contains(kind))
            continue;
        const QString folder = ArchivePaths::absolute(root, ArchivePaths::monthRelDir(kind, monthKey));
        const QFileInfo info(folder);
        if (!info.isDir() || info.isSymLink())
            continue;
        QStringList files;
        collectFiles(folder, files);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QFileInfo file(files[i]);
            if (file.exists()) {
                freed.bytes += file.size();
                if (QFile::remove(files[i]))
                    ++freed.files;
            }
            if (reporter.due())
                reporter.send({phase, file.fileName(), i + 1, files.size(), 0, 0});
        }
        QDir(folder).removeRecursively();
    }
}

struct LettersGone {
    qint64 deleted = 0;
    qint64 failed = 0;
    bool leftovers = false; // a folder that could not go (a file held open)
};

// The month's letters, the folders whose rows a run cut short already deleted,
// and the meta.json of the other months' letters that were linked to them.
LettersGone deleteMonthLetters(ArchiveDatabase &db, const QString &root, int monthKey,
                               const PendingMonthDeletion &pending, Freed &freed)
{
    LettersGone gone;
    const LetterMonthDeletion deletion = db.letters().deleteMonthLetters(root, monthKey);
    gone.deleted = deletion.letters;
    gone.failed = deletion.failed;
    freed.files += deletion.files;
    freed.bytes += deletion.bytes;
    for (const QString &relDir : pending.letterDirs) {
        const std::optional<QString> folder = LetterStore::letterFolder(root, relDir,
                                                                        relDir.section(QLatin1Char('/'), -1));
        if (!folder || !QFileInfo(*folder).isDir()
            || ArchiveSql::scalar(db.require(), QStringLiteral("SELECT COUNT(*) FROM letters WHERE rel_dir = ?"),
                                  {relDir})
                > 0)
            continue;
        removeFiles(*folder, freed);
        if (!QDir(*folder).removeRecursively())
            gone.leftovers = true;
    }
    // Their links to the month's letters are gone (a run cut short went no further than the rows).
    for (const QString &uid : pending.linkedLetters) {
        const qint64 id = ArchiveSql::scalar(
            db.require(), QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM letters WHERE uid = ?"), {uid});
        if (id > 0)
            db.letters().writeMeta(root, id);
    }
    return gone;
}

} // namespace

OrderedJson deleteMonth(const OrderedJson &params, TaskReporter &reporter)
{
    const QString root = TaskParams::text(params, "archivePath");
    const std::optional<qint64> jym = TaskParams::integer(params, "jym");
    if (!jym)
        throw TaskRefusal(QStringLiteral("پارامتر jym نامعتبر است"));
    const int monthKey = int(*jym);
    QSet<QString> kinds = kindsOf(params);

    // The task owns its connection to the index for as long as it runs.
    ArchiveDatabase db;
    db.initialize(root);
    const QString filesPhase = QStringLiteral("حذف فایل‌ها");
    reporter.send({filesPhase, QString(), 0, 0, 0, 0}, true);

    // The deletion is marked pending before anything goes: a run cut short
    // leaves files whose rows are gone, which the sync must not take back and
    // the next run (or the start-up) finishes. A run after one cut short
    // finishes that one's kinds and letter folders too.
    const QString mark = markPath(root, monthKey);
    const std::optional<PendingMonthDeletion> earlier = readMark(mark);
    PendingMonthDeletion pending;
    pending.jym = monthKey;
    if (earlier) {
        for (const QString &kind : earlier->kinds)
            kinds.insert(kind);
        pending.letterDirs = earlier->letterDirs;
        pending.linkedLetters = earlier->linkedLetters;
    }
    const bool letters = kinds.contains(QStringLiteral("letter")) && db.letters().isReady(root);
    if (letters)
        addLetterNames(db.require(), monthKey, pending);
    pending.kinds = QStringList(kinds.cbegin(), kinds.cend());
    pending.kinds.sort();
    writeMark(mark, pending);

    // The rows go first, in one transaction: an interruption then leaves
    // files without rows (which a second run deletes), never rows whose files
    // are gone.
    reporter.send({QStringLiteral("بروزرسانی دیتابیس"), QString(), 0, 0, 0, 0}, true);
    try {
        db.months().deleteMonth(monthKey, kinds.contains(ArchiveKind::delivery()), kinds.contains(ArchiveKind::pdf()),
                                kinds.contains(ArchiveKind::video()));
    } catch (...) {
        // Nothing of this run went: no more pending than before it.
        if (!earlier)
            QFile::remove(mark);
        throw;
    }

    Freed freed;
    deleteMonthFolders(root, monthKey, kinds, filesPhase, reporter, freed);
    LettersGone gone;
    if (letters) {
        reporter.send({QStringLiteral("حذف نامه‌های دفتر اندیکاتور"), QString(), 0, 0, 0, 0},
                      true);
        gone = deleteMonthLetters(db, root, monthKey, pending, freed);
    }
    db.close();
    // A letter folder that could not go (a file held open) keeps the month pending for the next run.
    if (!gone.leftovers)
        QFile::remove(mark);

    OrderedJson data = OrderedJson::object();
    data["deletedFiles"] = freed.files;
    data["freedBytes"] = freed.bytes;
    data["deletedLetters"] = gone.deleted;
    data["failedLetters"] = gone.failed;
    return data;
}

} // namespace velunor::ArchiveMaintenance
