/*
 * Gathers downloaded PDFs into an archive and lists the archived ones. collectPdfs walks each
 * subfolder of the browser cache. It copies each PDF whose name starts with "14" into its dated
 * place under the root, unless the index already knows that file name, and records it. Failures
 * are logged rather than thrown. The listing and lookup methods read the index, prune rows whose
 * files are gone, and hand out only ".pdf" paths inside the root. Each has a form taking an
 * ArchiveDatabase and a QFuture form that runs through ArchiveDb::run. isDriveRoot and
 * isFolderAcceptable judge a chosen archive folder.
 */
#include "core_archive/archive_collector.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <system_error>

#include "core/clock.h"
#include "core/public.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "platform/system_paths.h"

namespace velunor {

namespace {

const QChar kBackslash = QLatin1Char('\\');

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

void logCollectFailure(const QString &error)
{
    qWarning().noquote() << QStringLiteral("خطا در جمع‌آوری PDF: ") + error;
}

void logListFailure(const QString &error)
{
    qWarning().noquote() << QStringLiteral("خطا در دریافت فایل‌ها: ") + error;
}

// Length of the root part of a Windows path ("C:\", "C:", "\", "\\server\share").
qsizetype windowsRootLength(const QString &path)
{
    // Examples: "C:\x" gives 3 and "C:" gives 2, while "C:x" gives 0 and counts as having no root.
    // "\x" gives 1. "\\srv\share\x" gives 11, up to the backslash after share, and "\\srv" gives
    // its whole length.
    if (path.isEmpty())
        return 0;
    if (path.at(0) == kBackslash) {
        if (path.size() < 2 || path.at(1) != kBackslash)
            return 1;
        qsizetype index = path.indexOf(kBackslash, 2);
        if (index > 0) {
            index = path.indexOf(kBackslash, index + 1);
            if (index > 0)
                return index;
        }
        return path.size();
    }
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() && path.at(0).unicode() < 128) {
        if (path.size() == 2)
            return 2;
        return path.at(2) == kBackslash ? 3 : 0;
    }
    return 0;
}

// Strips trailing backslashes but never into the root, so "C:\" keeps its backslash and "C:\a\\"
// becomes "C:\a".
QString withoutTrailingSeparators(const QString &path, qsizetype rootLength)
{
    QString out = path;
    while (out.size() > rootLength && out.endsWith(kBackslash))
        out.chop(1);
    return out;
}

// The parent folder of a Windows path with "\" separators; a root is its own parent.
QString windowsParent(const QString &path)
{
    // "C:\a\b\" splits into root "C:\" and rest "a\b", and the cut gives "C:\a". "C:\a" gives
    // "C:\", "C:\" gives itself, and "a" with no root gives ".".
    const qsizetype rootLength = windowsRootLength(path);
    const QString trimmed = withoutTrailingSeparators(path, rootLength);
    const QString root = trimmed.left(rootLength);
    const QString rest = trimmed.mid(rootLength);
    const qsizetype cut = rest.lastIndexOf(kBackslash);
    if (cut < 0)
        return root.isEmpty() ? QStringLiteral(".") : root;
    return withoutTrailingSeparators(root + rest.left(cut), rootLength);
}

bool isArchiveMarker(const std::filesystem::directory_entry &entry)
{
    std::error_code ec;
    const QString name = QString::fromStdU16String(entry.path().filename().u16string());
    // A folder named like an archive part, or an index file, shows the folder already holds an
    // archive. If is_directory fails, the entry is judged by the file names.
    if (entry.is_directory(ec))
        return name == QLatin1String(".archive") || name == QLatin1String("pdf") || name == QLatin1String("video")
            || name == QLatin1String("delivery") || name == QLatin1String("letters");
    return name == QLatin1String("pdf_archive.db") || name == QLatin1String("video_archive.db");
}

bool qualifies(const QFileInfo &file)
{
    // "1402-05-01.PDF" qualifies, while "scan.pdf" does not.
    return file.fileName().startsWith(QLatin1String("14")) && file.suffix().toLower() == QLatin1String("pdf");
}

void collectOne(ArchiveDatabase &db, const QString &root, const QFileInfo &source)
{
    const QString name = source.fileName();
    // Duplicates are detected by file name alone: a name already indexed is skipped even if the
    // content differs.
    if (db.pdfs().pdfExists(name))
        return;

    QFileInfo stat(source.absoluteFilePath());
    // Caching is off so that size and time are read fresh from disk. If the file has vanished,
    // size stays 0 and the current time is used as its modification time.
    stat.setCaching(false);
    qint64 size = 0;
    QDateTime modified = Clock::currentLocal();
    if (stat.exists()) {
        size = stat.size();
        const QDateTime lastModified = stat.lastModified();
        if (lastModified.isValid())
            modified = lastModified;
    }

    const JalaliStamp stamp = ArchivePaths::stampFromPdfName(name, modified);
    const QString relPath = ArchivePaths::pdfRelPath(stamp, name);
    const std::optional<QString> target = ArchivePaths::absoluteInside(root, relPath);
    // A target that resolves outside the root aborts this file with an Invalid error.
    if (!target)
        throw ArchiveError(ArchiveError::Kind::Invalid,
                           QStringLiteral("مسیر خارج از بایگانی: %1").arg(leftToRight(relPath)));

    // An existing target is never overwritten, yet the row is still upserted. A file that was
    // copied earlier but never indexed thus gets its row.
    if (!QFileInfo::exists(*target)) {
        const QString folder = QFileInfo(*target).absolutePath();
        if (!QDir().mkpath(folder))
            throw ArchiveError(ArchiveError::Kind::File,
                               QStringLiteral("ساخت پوشه ممکن نشد: %1").arg(leftToRight(folder)));
        // QFile::copy writes a temporary file beside the target and renames it,
        // so an interrupted copy never leaves a partial PDF under the real name.
        QFile input(source.absoluteFilePath());
        if (!input.copy(*target))
            throw ArchiveError(ArchiveError::Kind::File,
                               QStringLiteral("کپی فایل %1 ممکن نشد: %2").arg(name, input.errorString()));
    }

    db.pdfs().upsertPdf(name, size, relPath, ArchiveCollector::pdfSource(), stamp);
}

void collectFolder(ArchiveDatabase &db, const QString &root, const QString &folder)
{
    // Only regular files directly inside the folder are taken, hidden and system ones included,
    // symlinks skipped; there is no recursion.
    const QFileInfoList files = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        if (qualifies(file))
            collectOne(db, root, file);
    }
}

bool fileExistsInside(const QString &root, const QString &relPath)
{
    const std::optional<QString> path = ArchivePaths::absoluteInside(root, relPath);
    return path && QFileInfo(*path).isFile();
}

// The absolute path of a PDF row that may be handed out to be opened: a ".pdf"
// file (any case) inside the root. A row naming the index or a side file gives
// nothing, whatever its file name column says.
std::optional<QString> pdfFileInside(const QString &root, const QString &relPath)
{
    if (!relPath.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return std::nullopt;
    std::optional<QString> path = ArchivePaths::absoluteInside(root, relPath);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return path;
}

} // namespace

bool ArchiveCollector::isPathValid(const QString &path)
{
    try {
        return !path.isEmpty() && QFileInfo(path).isDir();
    } catch (...) {
        return false;
    }
}

bool ArchiveCollector::isDriveRoot(const QString &path)
{
    if (path.isEmpty())
        return false;
    QString windowsPath = path;
    windowsPath.replace(QLatin1Char('/'), kBackslash);
    // Any path of three characters or fewer counts as a root, e.g. "C:\" or "D:".
    if (windowsPath.size() <= 3)
        return true;
    const QString trimmed = withoutTrailingSeparators(windowsPath, windowsRootLength(windowsPath));
    // A longer path is a root when it is its own parent: "\\srv\share\" trims to "\\srv\share",
    // whose parent is itself.
    return windowsParent(trimmed) == trimmed;
}

bool ArchiveCollector::isFolderAcceptable(const QString &path)
{
    // A folder that does not exist yet is acceptable. An existing one must be empty or hold an
    // archive marker, and any filesystem error refuses it.
    if (path.isEmpty() || isDriveRoot(path))
        return false;
    try {
        const std::filesystem::path folder(path.toStdU16String());
        std::error_code ec;
        const bool exists = std::filesystem::exists(folder, ec);
        if (ec)
            return false;
        if (!exists)
            return true;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec)
            return false;
        bool empty = true;
        for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
            empty = false;
            if (isArchiveMarker(*it))
                return true;
        }
        if (ec)
            return false;
        return empty;
    } catch (...) {
        return false;
    }
}

void ArchiveCollector::collectPdfs(ArchiveDatabase &db, const QString &root)
{
    if (root.isEmpty())
        return;
    try {
        if (!QDir().mkpath(root))
            throw ArchiveError(ArchiveError::Kind::File,
                               QStringLiteral("ساخت پوشه بایگانی ممکن نشد: %1").arg(leftToRight(root)));
        // The root is created and the index opened before any scanning, so the index exists even
        // when there is nothing to collect.
        db.initialize(root);

        // No user name or no cache folder means nothing to collect, and this is not treated as an
        // error.
        if (SystemPaths::userName().isEmpty())
            return;
        const QString cache = SystemPaths::browserCacheDir();
        if (cache.isEmpty() || !QFileInfo(cache).isDir())
            return;

        const QFileInfoList folders = QDir(cache).entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
        for (const QFileInfo &folder : folders) {
            // One folder that fails costs only the rest of that folder.
            try {
                collectFolder(db, root, folder.absoluteFilePath());
            } catch (const std::exception &e) {
                logCollectFailure(errorText(e));
            }
        }
    } catch (const std::exception &e) {
        logCollectFailure(errorText(e));
    } catch (...) {
        logCollectFailure(QStringLiteral("unknown failure"));
    }
}

QFuture<void> ArchiveCollector::collectPdfs(const QString &root)
{
    // Arguments are captured by value because the work is handed to ArchiveDb::run and ends
    // through a QFuture, possibly after the caller's references are gone.
    return ArchiveDb::run([root](ArchiveDatabase &db) { collectPdfs(db, root); });
}

PdfPageResult ArchiveCollector::getPdfFilesPaginated(ArchiveDatabase &db, int page,
                                                     const std::optional<JalaliRange> &range, const QString &search,
                                                     const QString &root)
{
    if (!isPathValid(root))
        return {};
    try {
        db.initialize(root);
        // Rows whose files are gone are deleted. When any were deleted, the same page is read
        // again so that it fills from later rows and its total matches; otherwise the filtered
        // copy is returned.
        const PdfPageResult first = db.pdfs().getPdfsPaginated(page, range, search);
        PdfPageResult kept;
        kept.total = first.total;
        bool pruned = false;
        ArchivePaths::FilesInside files(root);
        for (const PdfRecord &record : first.items) {
            if (files.isFile(record.relPath)) {
                kept.items.append(record);
            } else {
                db.pdfs().deletePdfByFileName(record.fileName);
                pruned = true;
            }
        }
        return pruned ? db.pdfs().getPdfsPaginated(page, range, search) : kept;
    } catch (const std::exception &e) {
        logListFailure(errorText(e));
    } catch (...) {
        logListFailure(QStringLiteral("unknown failure"));
    }
    return {};
}

QFuture<PdfPageResult> ArchiveCollector::getPdfFilesPaginated(int page, const std::optional<JalaliRange> &range,
                                                              const QString &search, const QString &root)
{
    return ArchiveDb::run([=](ArchiveDatabase &db) { return getPdfFilesPaginated(db, page, range, search, root); });
}

QStringList ArchiveCollector::getPdfFiles(ArchiveDatabase &db, const QString &root)
{
    if (!isPathValid(root))
        return {};
    try {
        db.initialize(root);
        QStringList files;
        for (const PdfRecord &record : db.pdfs().getAllPdfs(50)) {
            // A row leaves the index only when its file is gone. A row whose file exists but is
            // not a ".pdf" inside the root is simply not listed.
            if (const std::optional<QString> path = pdfFileInside(root, record.relPath))
                files.append(*path);
            else if (!fileExistsInside(root, record.relPath))
                db.pdfs().deletePdfByFileName(record.fileName);
        }
        return files;
    } catch (const std::exception &e) {
        logListFailure(errorText(e));
    } catch (...) {
        logListFailure(QStringLiteral("unknown failure"));
    }
    return {};
}

QFuture<QStringList> ArchiveCollector::getPdfFiles(const QString &root)
{
    return ArchiveDb::run([root](ArchiveDatabase &db) { return getPdfFiles(db, root); });
}

std::optional<QString> ArchiveCollector::findPdfForDocument(ArchiveDatabase &db, const QString &root,
                                                            const QString &docId)
{
    if (root.isEmpty() || docId.isEmpty())
        return std::nullopt;
    try {
        db.initialize(root);
        for (const PdfRecord &record : db.pdfs().findPdfsByDocId(docId)) {
            // "123" names 123.pdf or 123_x.pdf, never 1234_x.pdf: no digit may follow the id.
            const QString rest = record.fileName.mid(docId.size());
            if (!rest.isEmpty() && rest.front().isDigit())
                continue;
            // The first row that passes both checks wins. The order depends on what
            // findPdfsByDocId returns.
            if (std::optional<QString> path = pdfFileInside(root, record.relPath))
                return path;
        }
    } catch (...) {
    }
    // Any failure, including opening the index, yields no match rather than an error.
    return std::nullopt;
}

QFuture<std::optional<QString>> ArchiveCollector::findPdfForDocument(const QString &root, const QString &docId)
{
    return ArchiveDb::run([root, docId](ArchiveDatabase &db) { return findPdfForDocument(db, root, docId); });
}

} // namespace velunor
