/*
 * Moves an archive folder tree to a new place as a task, and supplies the file steps it rests on.
 * move checks the two paths, lists the source tree with collect, recreates its folders under the
 * destination and then takes each file over. A file is moved by rename, or by a copy through a
 * temporary name followed by removing the source. A destination file with equal content lets the
 * source simply be removed, while unequal content goes beside it under a free name. Progress goes
 * through the TaskReporter, the counts come back as a JSON object, and empty source folders are
 * removed at the end.
 */
#include "core_archive/archive_maintenance.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/clock.h"
#include "core/public.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_reconcile.h"
#include "core_archive/archive_task_protocol.h"
#include "platform/file_operations.h"

namespace velunor::ArchiveMaintenance {

namespace {

namespace fs = std::filesystem;

// One read in the copy loop takes at most 1 MiB (1 << 20 = 1048576 bytes), so memory use stays
// bounded whatever the file size.
constexpr qint64 kChunk = 1 << 20;

fs::path native(const QString &path) { return fs::path(path.toStdU16String()); }

// QFileInfo::exists follows links and is false for a broken one; isSymLink also catches that case,
// so a dangling link at a destination still counts as taken and is never overwritten.
bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A name beside `to` that ends in ".tmp": never a final name, and the sync
// clears such left-overs from month folders.
QString temporaryBeside(const QString &to)
{
    // For "a/x.pdf" the names tried are "a/x.pdf.move.tmp", then "a/x.pdf.move2.tmp",
    // "a/x.pdf.move3.tmp" and so on, until one is free.
    QString path = to + QStringLiteral(".move.tmp");
    for (int n = 2; exists(path); ++n)
        path = to + QStringLiteral(".move%1.tmp").arg(n);
    return path;
}

// Copies `from` to a temporary name beside `to` and renames it into place.
bool copyThroughTemporary(const QString &from, const QString &to, QString *error)
{
    const auto operations = FileOperations::current();
    QFile source(from);
    // A failure to open either file returns early with the message in error; no temporary exists
    // yet when the source cannot be opened.
    if (!operations->open(source, QIODevice::ReadOnly, {}, error))
        return false;
    const QString temporary = temporaryBeside(to);
    QFile target(temporary);
    if (!operations->open(target, QIODevice::WriteOnly | QIODevice::Truncate, {}, error))
        return false;
    bool ok = true;
    // An empty chunk ends the loop: it is the end of the file unless source.error() says
    // otherwise, in which case the copy fails with that message.
    while (ok) {
        const QByteArray chunk = source.read(kChunk);
        if (chunk.isEmpty()) {
            if (source.error() != QFileDevice::NoError) {
                setError(error, source.errorString());
                ok = false;
            }
            break;
        }
        ok = operations->write(target, chunk, error);
    }
    // Flushing before close makes a late write failure show up in ok instead of being lost.
    ok = ok && operations->flush(target, error);
    target.close();
    // The destination is checked again just before the rename, because a file may have appeared
    // there while the copy ran; in that case nothing is renamed over it.
    if (ok && exists(to)) {
        setError(error, QStringLiteral("a file already exists at the destination"));
        ok = false;
    }
    ok = ok && operations->rename(temporary, to, error);
    // On any failure the partial temporary is removed, so no ".tmp" file stays beside the
    // destination.
    if (!ok)
        QFile::remove(temporary);
    return ok;
}

bool makeParent(const QString &to, QString *error)
{
    const QString parent = QFileInfo(to).absolutePath();
    // mkpath makes every missing level at once, so a deep destination needs no earlier step.
    if (QFileInfo(parent).isDir() || QDir().mkpath(parent))
        return true;
    setError(error, QStringLiteral("the folder cannot be made: ") + parent);
    return false;
}

// Whether the two paths name one folder: by resolved path, or by file
// identity (the same folder reached through a link or a bind mount).
bool sameFolder(const QString &a, const QString &b)
{
    if (ArchivePaths::isSameFolder(a, b))
        return true;
    std::error_code ec;
    return fs::equivalent(native(a), native(b), ec) && !ec;
}

// Whether `folder` lies beneath `root`: by path, or because one of its
// existing parents is `root` itself by file identity.
bool insideFolder(const QString &root, const QString &folder)
{
    if (ArchivePaths::isInsideFolder(root, folder))
        return true;
    // The walk starts at the folder's parent, made absolute and cleaned, and climbs one level at a
    // time; it stops once absolutePath no longer changes, at the top of the file system. For
    // "/mnt/b/sub" it checks "/mnt/b", "/mnt" and "/".
    QString parent = QFileInfo(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).absolutePath();
    while (!parent.isEmpty()) {
        std::error_code ec;
        // Levels that do not exist are skipped before the identity test, so only existing folders
        // can match the root.
        if (fs::exists(native(parent), ec) && fs::equivalent(native(parent), native(root), ec) && !ec)
            return true;
        const QString up = QFileInfo(parent).absolutePath();
        if (up == parent)
            break;
        parent = up;
    }
    return false;
}

struct Listing {
    QStringList folders;
    QStringList files;
    qint64 bytes = 0;
};

// Each folder is added before what it holds, so creating folders in listing order makes every
// parent before its children. Sizes below zero are clamped to 0 before being added to bytes.
void collect(const QString &folder, Listing &listing)
{
    for (const ArchiveReconcile::DirEntry &entry : ArchiveReconcile::listFolder(folder)) {
        if (entry.isDir) {
            listing.folders << entry.path;
            collect(entry.path, listing);
        } else {
            listing.files << entry.path;
            listing.bytes += qMax<qint64>(0, QFileInfo(entry.path).size());
        }
    }
}

// A move of the archive counts a source left behind its copy as failed.
bool moveInto(const QString &file, const QString &destination) { return moveFile(file, destination) && !exists(file); }

OrderedJson moveResult(int moved, int skipped, int failed, bool conflictDb)
{
    OrderedJson data = OrderedJson::object();
    data["moved"] = moved;
    data["skipped"] = skipped;
    data["failed"] = failed;
    data["conflictDb"] = conflictDb;
    return data;
}

} // namespace

// A hard link is tried first, which shares the data without copying it. If linking fails, for
// example across devices, the file is copied through a temporary name. The source stays in place
// either way.
bool copyIntoPlace(const QString &from, const QString &to, QString *error)
{
    if (exists(to)) {
        setError(error, QStringLiteral("a file already exists at the destination"));
        return false;
    }
    if (!makeParent(to, error))
        return false;
    std::error_code ec;
    fs::create_hard_link(native(from), native(to), ec);
    if (!ec)
        return true;
    return copyThroughTemporary(from, to, error);
}

// The rename is tried first with no error text; only when it fails is the file copied and the
// source removed. The result of that removal is not looked at here, which is why moveInto checks
// the source afterwards.
bool moveFile(const QString &from, const QString &to, QString *error)
{
    if (exists(to)) {
        setError(error, QStringLiteral("a file already exists at the destination"));
        return false;
    }
    if (!makeParent(to, error))
        return false;
    if (FileOperations::current()->rename(from, to, nullptr))
        return true;
    if (!copyThroughTemporary(from, to, error))
        return false;
    QFile::remove(from);
    return true;
}

// Two names for one file are equal at once. Otherwise both must be regular files of the same size
// before any hashing, so files of different sizes are never read. A failed hash on either side
// gives false.
bool sameContent(const QString &a, const QString &b)
{
    std::error_code ec;
    if (fs::equivalent(native(a), native(b), ec) && !ec)
        return true;
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (!first.isFile() || !second.isFile() || first.size() != second.size())
        return false;
    const std::optional<QString> hashA = ArchiveReconcile::fileSha256(a);
    return hashA && hashA == ArchiveReconcile::fileSha256(b);
}

// Children are handled before their parent, so a folder that only held empty folders is emptied
// and then removed in the same pass. Links are not entered, and rmdir takes only empty folders.
void deleteEmptyDirs(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return;
    for (const ArchiveReconcile::DirEntry &entry : ArchiveReconcile::listFolder(folder))
        if (entry.isDir)
            deleteEmptyDirs(entry.path);
    if (QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QDir().rmdir(folder);
}

OrderedJson move(const OrderedJson &params, TaskReporter &reporter)
{
    ArchiveDatabase::ensureDriver();
    const QString from = TaskParams::text(params, "fromPath");
    const QString to = TaskParams::text(params, "archivePath");
    // Empty paths or the same folder give a result of all zeros instead of an error.
    if (from.isEmpty() || to.isEmpty() || sameFolder(from, to))
        return moveResult(0, 0, 0, false);
    // A destination inside the source would be listed and moved into itself, so the task is
    // refused with a TaskRefusal.
    if (insideFolder(from, to))
        throw TaskRefusal(QStringLiteral("مسیر جدید نمی‌تواند داخل مسیر قبلی باشد"));
    // A source that is not a folder is treated as nothing to move.
    if (!QFileInfo(from).isDir())
        return moveResult(0, 0, 0, false);
    if (!QDir().mkpath(to))
        throw ArchiveError(ArchiveError::Kind::File, QStringLiteral("ساخت پوشه مقصد ممکن نشد: ") + leftToRight(to));
    reporter.send({QStringLiteral("بررسی فایل‌ها"), QString(), 0, 0, 0, 0}, true);

    Listing listing;
    collect(from, listing);
    for (const QString &folder : std::as_const(listing.folders))
        QDir().mkpath(QDir(to).filePath(ArchivePaths::relative(from, folder)));

    int moved = 0;
    int skipped = 0;
    int failed = 0;
    bool conflictDb = false;
    qint64 bytesDone = 0;
    const qint64 total = listing.files.size();
    for (const QString &file : std::as_const(listing.files)) {
        const QString rel = ArchivePaths::relative(from, file);
        QString destination = QDir(to).filePath(rel);
        const qint64 length = qMax<qint64>(0, QFileInfo(file).size());
        if (!exists(destination)) {
            // A fresh destination gets the file moved in; moveInto also counts the move as failed
            // when the source is still there afterwards.
            moveInto(file, destination) ? ++moved : ++failed;
        } else if (sameContent(file, destination)) {
            // Already there, whole: the destination's copy stands for it.
            QFile::remove(file) ? ++skipped : ++failed;
        } else {
            // A clashing index database is not put beside the other as "index_2.db": it is named
            // from the current time in milliseconds, and conflictDb tells the caller that two
            // indexes now lie there.
            if (QFileInfo(destination).fileName() == QLatin1String("index.db")) {
                destination = QFileInfo(destination)
                                  .dir()
                                  .filePath(
                                      QStringLiteral("index_%1.db").arg(Clock::currentLocal().toMSecsSinceEpoch()));
                conflictDb = true;
            }
            // Unequal data is never deleted: the source goes beside the
            // destination's file under a free name.
            destination = ArchivePaths::ensureUniqueFile(destination);
            moveInto(file, destination) ? ++moved : ++failed;
        }
        // bytesDone grows for every file whatever its outcome, so the byte figure reaches
        // listing.bytes at the end as long as the file sizes did not change.
        bytesDone += length;
        if (reporter.due())
            reporter.send({QStringLiteral("انتقال فایل‌ها"), QFileInfo(file).fileName(),
                           moved + skipped + failed, total, bytesDone, listing.bytes});
    }

    reporter.send({QStringLiteral("پاک‌سازی مسیر قبلی"), QString(), 0, 0, 0, 0}, true);
    // Any error while clearing empty folders is swallowed, so the counts are still returned.
    try {
        deleteEmptyDirs(from);
    } catch (...) {
    }
    return moveResult(moved, skipped, failed, conflictDb);
}

} // namespace velunor::ArchiveMaintenance
