#pragma once

#include <optional>

#include <QFuture>
#include <QString>
#include <QStringList>

#include "core_archive/archive_date_filter.h"
#include "core_archive/pdf_record.h"

namespace velunor {

class ArchiveDatabase;

// Folder rules for the archive root, the collection of document PDFs from the
// browser cache, the PDF lists of the archive pages and a document's PDF.
//
// The operations that take an ArchiveDatabase run synchronously on the thread
// that owns it; the overloads without one post the same work to the database
// thread and answer through a future. None of them throws: failures end in an
// empty answer and a console line.
class ArchiveCollector final {
public:
    ArchiveCollector() = delete;

    // The `source` of the row of a PDF collected from the browser cache.
    static QString pdfSource() { return QStringLiteral("ie_cache"); }

    // Not empty, and a folder exists there.
    static bool isPathValid(const QString &path);
    // By Windows path rules, whatever the host: "C:", "C:\", "D:/", "\\server\share".
    static bool isDriveRoot(const QString &path);
    // Not a drive root, and missing, empty or already holding an archive.
    static bool isFolderAcceptable(const QString &path);

    // Copies new cache PDFs into the archive's month folders and records them.
    static void collectPdfs(ArchiveDatabase &db, const QString &root);
    static QFuture<void> collectPdfs(const QString &root);

    // A page of 20; rows whose file is gone are deleted and the page read again.
    static PdfPageResult getPdfFilesPaginated(ArchiveDatabase &db, int page, const std::optional<JalaliRange> &range,
                                              const QString &search, const QString &root);
    static QFuture<PdfPageResult> getPdfFilesPaginated(int page, const std::optional<JalaliRange> &range,
                                                       const QString &search, const QString &root);

    // Absolute paths of the newest 50 records' files that exist; the rows of
    // missing files are deleted, and the list is not refilled.
    static QStringList getPdfFiles(ArchiveDatabase &db, const QString &root);
    static QFuture<QStringList> getPdfFiles(const QString &root);

    // The newest existing PDF whose file name starts with the document id and
    // goes on with no further digit.
    static std::optional<QString> findPdfForDocument(ArchiveDatabase &db, const QString &root, const QString &docId);
    static QFuture<std::optional<QString>> findPdfForDocument(const QString &root, const QString &docId);
};

} // namespace velunor
