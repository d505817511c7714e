#pragma once

#include <functional>
#include <optional>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include "core_archive/archive_date_filter.h"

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

// The month (and day) part of a search: appends "(jym BETWEEN ? AND ? [AND jd = ?])"
// to `orParts` when the text is a Jalali date; false when it is not.
bool addJalaliQuery(QStringList &orParts, QVariantList &binds, const QString &text, const QString &alias = QString());

// "?, ?, ?" for `count` values.
QString placeholders(int count);

// A text search that walks its list in order stops once its page is full; its
// count stops too, at the first multiple of kCountStep past the page, so the
// pager still knows whether a next page exists.
constexpr qint64 kCountStep = 1000;
qint64 countLimit(qint64 offset, qint64 pageSize);

struct Count {
    qint64 total = 0;
    bool capped = false; // more than `total` match
};
// The rows of "SELECT 1 <fromWhere>" counted up to `limit`.
Count countUpTo(QSqlDatabase &db, const QString &fromWhere, const QVariantList &binds, qint64 limit);

// One page of a list whose order is total (its last term is the row id, so no
// two rows tie): "ORDER BY <order> LIMIT <limit> OFFSET <offset>". A page past the
// middle of a known total is read in the reverse order with the small offset
// from the end, so the last page costs what the first does; its rows then come
// last first and are turned round by the caller (`reversed`).
struct PageRead {
    QString order; // " ORDER BY ..."
    qint64 limit = 0;
    qint64 offset = 0;
    bool reversed = false;
};
// `order` is " ORDER BY" and terms separated by ", ", each with or without
// ASC/DESC; `total` is the exact number of rows under the filter, or none.
PageRead pageRead(const QString &order, qint64 offset, qint64 pageSize, std::optional<qint64> total);
// The same order with every term's direction turned.
QString reversedOrder(const QString &order);

} // namespace velunor::RecordSql
