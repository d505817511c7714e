/*
 * Builds the pieces the record queries put into their SQL: escaped LIKE patterns, bound Jalali
 * range and search clauses, placeholder lists and the second, id-based read. pageWindow chooses
 * whether a page is read forward or from the list's far end; in the second case the caller must
 * put the rows back in the list's order.
 */
#include "core_archive/archive_record_sql.h"

#include <QSqlError>

#include "core_archive/archive_error.h"
#include "core_archive/jalali_stamp.h"

namespace velunor::RecordSql {

namespace {

// An empty alias leaves the name bare; any other alias qualifies it, so "d" and "jm" give "d.jm".
QString column(const QString &alias, const char *name)
{
    const QString n = QString::fromLatin1(name);
    return alias.isEmpty() ? n : alias + QLatin1Char('.') + n;
}

// `order` with every term's direction flipped (a term without one is ascending).
// Terms are split at the commas outside parentheses and end in ASC, DESC or neither.
QString reversedOrder(const QString &order)
{
    QStringList terms;
    // Counts open parentheses so that commas inside a call, such as COALESCE(a, b), do not split a
    // term.
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QChar c = order.at(i);
        depth += c == QLatin1Char('(') ? 1 : c == QLatin1Char(')') ? -1 : 0;
        if (c == QLatin1Char(',') && depth == 0) {
            terms << order.mid(start, i - start);
            start = i + 1;
        }
    }
    terms << order.mid(start);
    const QString asc = QStringLiteral(" ASC");
    const QString desc = QStringLiteral(" DESC");
    for (QString &term : terms) {
        // Trailing spaces are dropped first; otherwise "a ASC " would match neither suffix and
        // would gain a second direction.
        while (term.endsWith(QLatin1Char(' ')))
            term.chop(1);
        // For example, " ORDER BY a DESC, id" becomes " ORDER BY a ASC, id DESC".
        if (term.endsWith(desc, Qt::CaseInsensitive))
            term = term.chopped(desc.size()) + asc;
        else if (term.endsWith(asc, Qt::CaseInsensitive))
            term = term.chopped(asc.size()) + desc;
        else
            term += desc;
    }
    return terms.join(QLatin1Char(','));
}

} // namespace

QString likeEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString containsPattern(const QString &text) { return QLatin1Char('%') + likeEscaped(text) + QLatin1Char('%'); }

QString prefixPattern(const QString &text) { return likeEscaped(text) + QLatin1Char('%'); }

QVariant nullableText(const std::optional<QString> &value)
{
    // A null QVariant of type QString, so the bound value is SQL NULL.
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}

void addRange(Filter &filter, const std::optional<JalaliRange> &range, const QString &alias)
{
    if (!range)
        return;
    // The month keys narrow the rows by jym, and the composed day key (1403/01/05 gives 14030105)
    // checks exact days at both ends of the range.
    filter.clauses << QStringLiteral("%1 BETWEEN ? AND ? AND (%2 * 10000 + %3 * 100 + %4) BETWEEN ? AND ?")
                          .arg(column(alias, "jym"), column(alias, "jy"), column(alias, "jm"), column(alias, "jd"));
    filter.binds << range->fromMonthKey() << range->toMonthKey() << range->fromDayKey() << range->toDayKey();
}

void addDayKeyRange(Filter &filter, const std::optional<JalaliRange> &range, const QString &alias)
{
    if (!range)
        return;
    filter.clauses
        << QStringLiteral("%1 BETWEEN ? AND ? AND %2 BETWEEN ? AND ?").arg(column(alias, "jym"), column(alias, "dk"));
    filter.binds << range->fromMonthKey() << range->toMonthKey() << range->fromDayKey() << range->toDayKey();
}

bool addJalaliQuery(QStringList &orParts, QVariantList &binds, const QString &text, const QString &alias)
{
    const std::optional<JalaliQuery> query = JalaliQuery::parse(text);
    if (!query)
        return false;
    // Each date search adds one parenthesised alternative, which the caller joins with OR to its
    // other parts; the day test is added only when the text names a day.
    QString clause = QStringLiteral("(%1 BETWEEN ? AND ?").arg(column(alias, "jym"));
    binds << query->jymFrom << query->jymTo;
    if (query->day) {
        clause += QStringLiteral(" AND %1 = ?").arg(column(alias, "jd"));
        binds << *query->day;
    }
    orParts << clause + QLatin1Char(')');
    return true;
}

QString placeholders(int count)
{
    QString out;
    out.reserve(count * 3);
    for (int i = 0; i < count; ++i)
        out += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return out;
}

PageWindow pageWindow(const QString &order, qint64 total, qint64 offset, qint64 pageSize)
{
    // Reads forward while no more rows follow the page than precede it. With a total of 100 and a
    // page size of 10, offset 40 reads forward (40 ≤ 50). Offset 85 reads the reversed order with
    // limit 10 and offset 5. Offset 95 reads with limit 5 and offset 0.
    if (offset <= total - offset - pageSize)
        return {order, pageSize, offset, false};
    const qint64 rows = qBound<qint64>(0, total - offset, pageSize);
    return {reversedOrder(order), rows, qMax<qint64>(0, total - offset - pageSize), true};
}

QList<qint64> idsOf(QSqlQuery &query)
{
    QList<qint64> ids;
    while (query.next())
        ids << query.value(0).toLongLong();
    return ids;
}

ByIds rowsById(const QString &table, const QList<qint64> &ids)
{
    ByIds out;
    out.sql = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id IN (")
        + placeholders(int(ids.size())) + QLatin1Char(')');
    for (qint64 id : ids)
        out.binds << id;
    return out;
}

} // namespace velunor::RecordSql
