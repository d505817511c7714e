#include "core_archive/archive_record_sql.h"

#include <QSqlError>

#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"
#include "core_archive/jalali_stamp.h"

namespace velunor::RecordSql {

namespace {

QString column(const QString &alias, const char *name)
{
    const QString n = QString::fromLatin1(name);
    return alias.isEmpty() ? n : alias + QLatin1Char('.') + n;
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
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}

void addRange(Filter &filter, const std::optional<JalaliRange> &range, const QString &alias)
{
    if (!range)
        return;
    filter.clauses << QStringLiteral("%1 BETWEEN ? AND ? AND (%2 * 10000 + %3 * 100 + %4) BETWEEN ? AND ?")
                          .arg(column(alias, "jym"), column(alias, "jy"), column(alias, "jm"), column(alias, "jd"));
    filter.binds << range->fromMonthKey() << range->toMonthKey() << range->fromDayKey() << range->toDayKey();
}

bool addJalaliQuery(QStringList &orParts, QVariantList &binds, const QString &text, const QString &alias)
{
    const std::optional<JalaliQuery> query = JalaliQuery::parse(text);
    if (!query)
        return false;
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

qint64 countLimit(qint64 offset, qint64 pageSize)
{
    const qint64 end = qMax<qint64>(0, offset) + qMax<qint64>(1, pageSize);
    return (end / kCountStep + 1) * kCountStep;
}

Count countUpTo(QSqlDatabase &db, const QString &fromWhere, const QVariantList &binds, qint64 limit)
{
    QVariantList all = binds;
    all << limit + 1;
    const qint64 found = ArchiveSql::scalar(
        db, QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 ") + fromWhere + QStringLiteral(" LIMIT ?)"), all);
    return found > limit ? Count{limit, true} : Count{found, false};
}

QString reversedOrder(const QString &order)
{
    static const QString head = QStringLiteral(" ORDER BY ");
    Q_ASSERT(order.startsWith(head));
    QStringList terms = order.mid(head.size()).split(QStringLiteral(", "));
    for (QString &term : terms) {
        if (term.endsWith(QLatin1String(" DESC")))
            term.chop(5);
        else if (term.endsWith(QLatin1String(" ASC")))
            term.replace(term.size() - 4, 4, QLatin1String(" DESC"));
        else
            term += QLatin1String(" DESC");
    }
    return head + terms.join(QStringLiteral(", "));
}

PageRead pageRead(const QString &order, qint64 offset, qint64 pageSize, std::optional<qint64> total)
{
    offset = qMax<qint64>(0, offset);
    pageSize = qMax<qint64>(0, pageSize);
    if (!total || offset >= *total || offset + pageSize / 2 <= *total / 2)
        return {order, pageSize, offset, false};
    const qint64 rows = qMin(pageSize, *total - offset);
    return {reversedOrder(order), rows, *total - offset - rows, true};
}

} // namespace velunor::RecordSql
