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
