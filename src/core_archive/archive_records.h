#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "core_archive/jalali_stamp.h"
#include "core_archive/ordered_json.h"

class QSqlQuery;
class QSqlRecord;

namespace velunor {

// One party of a document, as a row of `people`.
struct PersonRecord {
    qint64 id = 0;
    QString uid;
    qint64 documentId = 0;
    QString fullName;
    std::optional<QString> nationalId;
    bool recorded = false;
    std::optional<QString> videoFileName; // archive-relative path
    std::optional<QDateTime> recordedAt;

    // Positions of the columns in a `people` result, looked up once per query.
    struct Columns {
        int id, uid, documentId, fullName, nationalId, recorded, videoFileName, recordedAt;
        explicit Columns(const QSqlRecord &record);
    };
    static PersonRecord fromRow(const QSqlQuery &row, const Columns &columns);
    static PersonRecord fromRow(const QSqlQuery &row);
    OrderedJson toJson() const;

    friend bool operator==(const PersonRecord &, const PersonRecord &) = default;
};

// A document with its parties, as the index holds it.
struct DocumentRecord {
    qint64 id = 0;
    QString uid;
    QString docId;
    QString docType;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString source;
    QString relDir;
    int jy = 0;
    int jm = 0;
    int jd = 0;
    QString dateSource;
    QList<PersonRecord> people;

    // Positions of the columns in a `documents` result; the id column is named
    // `idColumn` (the page query renames it).
    struct Columns {
        int id, uid, docId, docType, createdAt, updatedAt, source, relDir, jy, jm, jd, dateSource;
        Columns(const QSqlRecord &record, const QString &idColumn);
    };
    static DocumentRecord fromRow(const QSqlQuery &row, const Columns &columns, QList<PersonRecord> people);
    static DocumentRecord fromRow(const QSqlQuery &row, const QString &idColumn, QList<PersonRecord> people);

    bool isCompleted() const;
    std::optional<QDateTime> latestRecordedAt() const;
    QString jalaliDisplay() const;
    OrderedJson toMetaJson() const;
};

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

// A row of `deliveries`.
struct DeliveryRecord {
    qint64 id = 0;
    QString uid;
    QString fullName;
    QString docNumber;
    QString relDir;
    int jy = 0;
    int jm = 0;
    int jd = 0;
    std::optional<QString> timeHm;
    std::optional<QString> fingerprintFile; // archive-relative paths
    std::optional<QString> pdfFile;
    std::optional<QString> fingerprintSha256;
    std::optional<QString> pdfSha256;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Positions of the columns in a `deliveries` result, looked up once per query.
    struct Columns {
        int id, uid, fullName, docNumber, relDir, jy, jm, jd, timeHm, fingerprintFile, pdfFile, fingerprintSha256,
            pdfSha256, createdAt, updatedAt;
        explicit Columns(const QSqlRecord &record);
    };
    static DeliveryRecord fromRow(const QSqlQuery &row, const Columns &columns);
    static DeliveryRecord fromRow(const QSqlQuery &row);
    QString jalaliDisplay() const;
    std::optional<QString> timeDisplay() const;
    OrderedJson toMetaJson() const;
    OrderedJson toBackupJson() const;
};

struct DeliveryPageResult {
    QList<DeliveryRecord> items;
    qint64 total = 0;
};

// What one Jalali month holds, by the records' own dates.
struct MonthSummary {
    qint64 pdfCount = 0;
    qint64 documentCount = 0;
    qint64 videoCount = 0;
    qint64 deliveryCount = 0;
    qint64 letterCount = 0;
    qint64 pdfBytes = 0;
    qint64 videoBytes = 0;
    qint64 deliveryBytes = 0;
    qint64 letterBytes = 0;

    friend bool operator==(const MonthSummary &, const MonthSummary &) = default;
};

// Arguments of the ArchiveDatabase record operations.

struct NewParty {
    QString fullName;
    std::optional<QString> nationalId = std::nullopt;
};

struct InsertDocumentOptions {
    std::optional<QDateTime> createdAt = std::nullopt;
    std::optional<JalaliStamp> stamp = std::nullopt;
    std::optional<QString> uid = std::nullopt;
    // The caller writes the document's meta.json itself (an import puts one in
    // place before the row and writes it again once the parties' videos are in).
    bool metaInPlace = false;
};

struct UpsertPdfOptions {
    std::optional<QDateTime> addedAt = std::nullopt;
    std::optional<QString> uid = std::nullopt;
};

struct SaveDeliveryArgs {
    std::optional<QDateTime> createdAt;
    QString docNumber;
    std::optional<QString> fingerprintFile;
    std::optional<QString> fingerprintSha256;
    QString fullName;
    std::optional<QString> pdfFile;
    std::optional<QString> pdfSha256;
    QString relDir;
    JalaliStamp stamp;
    QString uid;
    std::optional<qint64> id = std::nullopt;
    std::optional<QDateTime> updatedAt = std::nullopt;
    // The caller has put the row's meta.json in place already (an import makes a
    // batch of records' files durable together before their rows): none is written.
    bool metaInPlace = false;
};

} // namespace velunor
