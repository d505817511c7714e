#pragma once

#include <optional>

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_sql.h"

// Shared pieces of the record queries. Every value is a bound parameter; the
// only SQL built at run time is the choice among fixed clauses and the number
// of placeholders in an IN list.
namespace velunor::RecordSql {

// Most placeholders bound in one IN list; SQLite allows more, but a page of
// all pending documents can hold thousands.
constexpr int kMaxInList = 500;

// Conditions joined with AND, with their bound values in order.
struct Filter {
    QStringList clauses;
    QVariantList binds;

    QString where() const
    {
        return clauses.isEmpty() ? QString() : QStringLiteral(" WHERE ") + clauses.join(QStringLiteral(" AND "));
    }
};

// Escapes LIKE's wildcards and the escape character itself; use with ESCAPE '\'.
QString likeEscaped(const QString &text);
QString containsPattern(const QString &text); // %text%
QString prefixPattern(const QString &text); // text%

// A text to bind, or SQL NULL for none.
QVariant nullableText(const std::optional<QString> &value);

// "jym BETWEEN ? AND ? AND (jy*10000+jm*100+jd) BETWEEN ? AND ?" for columns of `alias`.
void addRange(Filter &filter, const std::optional<JalaliRange> &range, const QString &alias = QString());
// The same range over a derived order, which keeps the day key in `dk`.
void addDayKeyRange(Filter &filter, const std::optional<JalaliRange> &range, const QString &alias = QString());

// The month (and day) part of a search: appends "(jym BETWEEN ? AND ? [AND jd = ?])"
// to `orParts` when the text is a Jalali date; false when it is not.
bool addJalaliQuery(QStringList &orParts, QVariantList &binds, const QString &text, const QString &alias = QString());

// "?, ?, ?" for `count` values.
QString placeholders(int count);

// A count of matching rows; `capped` is never set by the record lists, which count exactly.
struct Count {
    qint64 total = 0;
    bool capped = false;
};

// Where the rows of a page at `offset` of `total` matches are read. A page past
// the middle of its list is read from the list's far end: in the reversed order,
// at the offset from that end, only the rows the page really holds; its rows are
// then put back in the list's order. The reversed order is the exact mirror only
// when the list's order ends with a unique term (the id).
struct PageWindow {
    QString order; // the list's order, or its reverse
    qint64 limit = 0;
    qint64 offset = 0;
    bool reversed = false;
};
// `order` is " ORDER BY <terms>" or the terms alone.
PageWindow pageWindow(const QString &order, qint64 total, qint64 offset, qint64 pageSize);

// The first column of every row, as ids.
QList<qint64> idsOf(QSqlQuery &query);

// "SELECT * FROM <table> WHERE id IN (...)" for the ids (at most kMaxInList), with their values.
struct ByIds {
    QString sql;
    QVariantList binds;
};
ByIds rowsById(const QString &table, const QList<qint64> &ids);

} // namespace velunor::RecordSql
