#include "core_archive/archive_maintenance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_reconcile.h"
#include "core_archive/archive_task_worker.h"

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

} // namespace

OrderedJson deleteMonth(const OrderedJson &params, TaskReporter &reporter)
{
    const QString root = TaskParams::text(params, "archivePath");
    const std::optional<qint64> jym = TaskParams::integer(params, "jym");
    if (!jym)
        throw TaskRefusal(QStringLiteral("پارامتر jym نامعتبر است"));
    const int monthKey = int(*jym);
    const QSet<QString> kinds = kindsOf(params);
    const bool pdfs = kinds.contains(ArchiveKind::pdf());
    const bool videos = kinds.contains(ArchiveKind::video());
    const bool deliveries = kinds.contains(ArchiveKind::delivery());

    ArchiveDatabase &db = ArchiveTaskWorker::openDb(root);
    const QString filesPhase = QStringLiteral("حذف فایل‌ها");
    reporter.send({filesPhase, QString(), 0, 0, 0, 0}, true);

    // The rows go first, in one transaction: an interruption then leaves
    // files without rows (which a second run deletes), never rows whose files
    // are gone.
    reporter.send({QStringLiteral("بروزرسانی دیتابیس"), QString(), 0, 0, 0, 0}, true);
    db.deleteMonth(monthKey, deliveries, pdfs, videos);

    qint64 deletedFiles = 0;
    qint64 freedBytes = 0;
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
                freedBytes += file.size();
                if (QFile::remove(files[i]))
                    ++deletedFiles;
            }
            if (reporter.due())
                reporter.send({filesPhase, file.fileName(), i + 1, files.size(), 0, 0});
        }
        QDir(folder).removeRecursively();
    }

    qint64 deletedLetters = 0;
    qint64 failedLetters = 0;
    if (kinds.contains(QStringLiteral("letter")) && LetterStore::isReady(root)) {
        reporter.send({QStringLiteral("حذف نامه‌های دفتر اندیکاتور"), QString(), 0, 0, 0, 0},
                      true);
        const LetterMonthDeletion letters = LetterStore::deleteMonthLetters(root, monthKey);
        deletedLetters = letters.letters;
        failedLetters = letters.failed;
        deletedFiles += letters.files;
        freedBytes += letters.bytes;
    }
    db.close();

    OrderedJson data = OrderedJson::object();
    data["deletedFiles"] = deletedFiles;
    data["freedBytes"] = freedBytes;
    data["deletedLetters"] = deletedLetters;
    data["failedLetters"] = failedLetters;
    return data;
}

} // namespace velunor::ArchiveMaintenance
