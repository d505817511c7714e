#pragma once

#include <optional>

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "core_archive/ordered_json.h"

class QSqlRecord;

// Reading of index rows, shared by the record kinds that read `QSqlQuery` rows
// (documents with their parties, PDFs, deliveries).
namespace velunor::RecordRow {

// A row of the driver's query; a position of -1 (no such column) reads as NULL.
struct Row {
    const QSqlQuery &q;
    QVariant at(int column) const { return column < 0 ? QVariant() : q.value(column); }
    bool isNull(int column) const { return at(column).isNull(); }
    qint64 integer(int column) const { return at(column).toLongLong(); }
    QString text(int column) const { return at(column).toString(); }
    std::optional<QString> optionalText(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        return text(column);
    }
    QString textOr(int column, const QString &fallback) const { return isNull(column) ? fallback : text(column); }
    std::optional<QDateTime> time(int column) const;
    bool sameText(int a, int b) const { return at(a).isNull() == at(b).isNull() && text(a) == text(b); }
};

// The position of a named column in a result, -1 when it has none.
int position(const QSqlRecord &record, const char *name);
// 1403/01/05: Latin digits, zero-padded.
QString jalaliText(int jy, int jm, int jd);
OrderedJson optionalTimeJson(const std::optional<QDateTime> &time);

} // namespace velunor::RecordRow
