#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

class QSqlQuery;
class QSqlRecord;

namespace velunor {

// A row of `pdfs`; the row id is not kept.
struct PdfRecord {
    QString uid;
    QString fileName;
    QString relPath;
    int jy = 0;
    int jm = 0;
    int jd = 0;
    std::optional<QString> timeHm;
    QString dateSource;
    QDateTime addedAt;
    QDateTime updatedAt;
    qint64 fileSize = 0;
    QString source;

    // Positions of the columns in a `pdfs` result, looked up once per query.
    struct Columns {
        int uid, fileName, relPath, jy, jm, jd, timeHm, dateSource, addedAt, updatedAt, fileSize, source;
        explicit Columns(const QSqlRecord &record);
    };
    static PdfRecord fromRow(const QSqlQuery &row, const Columns &columns);
    static PdfRecord fromRow(const QSqlQuery &row);
    QString jalaliDisplay() const;
};

struct PdfPageResult {
    QList<PdfRecord> items;
    qint64 total = 0;
};

struct UpsertPdfOptions {
    std::optional<QDateTime> addedAt = std::nullopt;
    std::optional<QString> uid = std::nullopt;
};

} // namespace velunor
