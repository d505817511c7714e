#pragma once

#include <algorithm>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_sql.h"

namespace velunor::RecordSql {

// One page of a record list with the count of all matches. `from` is " FROM <table
// or its derived order>"; `byIds` reads the page's ids there, then the rows of
// `table` by id (the derived order holds ids only). `read` turns the rows into records.
template<typename Result, typename Read>
Result page(QSqlDatabase &db, const QString &table, const QString &from, const Filter &filter, const QString &order,
            int pageSize, qint64 offset, bool byIds, Read read)
{
    Result result;
    result.total = ArchiveSql::scalar(db, QStringLiteral("SELECT COUNT(*)") + from + filter.where(), filter.binds);
    const PageWindow window = pageWindow(order, result.total, offset, pageSize);
    const QVariantList binds = filter.binds + QVariantList{window.limit, window.offset};
    const QString rest = filter.where() + window.order + QStringLiteral(" LIMIT ? OFFSET ?");
    if (!byIds) {
        QSqlQuery q = ArchiveSql::run(db, QStringLiteral("SELECT *") + from + rest, binds);
        result.items = read(q);
        if (window.reversed)
            std::reverse(result.items.begin(), result.items.end());
        return result;
    }
    QSqlQuery ids = ArchiveSql::run(db, QStringLiteral("SELECT id") + from + rest, binds);
    const ByIds rows = rowsById(table, idsOf(ids));
    QSqlQuery q = ArchiveSql::run(db, rows.sql + order, rows.binds);
    result.items = read(q);
    return result;
}

} // namespace velunor::RecordSql
