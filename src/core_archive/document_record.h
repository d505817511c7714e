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

// A party of a document being added.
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

} // namespace velunor
