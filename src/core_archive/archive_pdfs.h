#pragma once

#include <optional>
#include <QList>
#include <QString>

#include "core_archive/jalali_stamp.h"
#include "core_archive/pdf_record.h"

namespace velunor {

class ArchiveDatabase;
struct JalaliRange;

// The collected PDFs in an open index, one row per file name. Works on the
// connection it is given.
class PdfStore {
public:
    static constexpr int kPageSize = 20;

    explicit PdfStore(ArchiveDatabase &index)
        : m_index(index)
    {
    }

    void upsertPdf(const QString &fileName, qint64 fileSize, const QString &relPath, const QString &source,
                   const JalaliStamp &stamp, const UpsertPdfOptions &options = {});
    bool pdfExists(const QString &fileName);
    std::optional<PdfRecord> getPdfByFileName(const QString &fileName);
    void deletePdfByFileName(const QString &fileName);
    QList<PdfRecord> getAllPdfs(std::optional<int> limit = std::nullopt);
    QList<PdfRecord> findPdfsByDocId(const QString &docId);
    PdfPageResult getPdfsPaginated(int page, const std::optional<JalaliRange> &range, const QString &search);

private:
    ArchiveDatabase &m_index;
};

} // namespace velunor
