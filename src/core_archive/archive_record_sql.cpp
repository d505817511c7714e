#include "core_archive/archive_record_sql.h"

#include <QSqlError>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sqlite3.h>
#include <string_view>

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

qint64 countLimit(qint64 offset, qint64 pageSize, qint64 step)
{
    const qint64 end = qMax<qint64>(0, offset) + qMax<qint64>(1, pageSize);
    return (end / qMax<qint64>(1, step) + 1) * qMax<qint64>(1, step);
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

namespace {

qint64 g_anchorSpacing = PageAnchors::kSpacing;
// Stores of anchors made since the start, plus one (so 0 means "never asked").
std::atomic<quint64> g_storesMade{1};

struct OrderTerm {
    QString expression;
    bool descending = false;
};

QList<OrderTerm> orderTerms(const QString &order)
{
    static const QString head = QStringLiteral(" ORDER BY ");
    Q_ASSERT(order.startsWith(head));
    QList<OrderTerm> terms;
    for (QString term : order.mid(head.size()).split(QStringLiteral(", "))) {
        bool descending = false;
        if (term.endsWith(QLatin1String(" DESC"))) {
            term.chop(5);
            descending = true;
        } else if (term.endsWith(QLatin1String(" ASC"))) {
            term.chop(4);
        }
        terms.append({term, descending});
    }
    return terms;
}

// The ranges of the key that follow `anchor` (itself included) in the order,
// each as a condition with its values, in the order they come.
QList<std::pair<QString, QVariantList>> rangesFrom(const QList<OrderTerm> &terms, const QVariantList &anchor)
{
    QList<std::pair<QString, QVariantList>> ranges;
    const qsizetype last = terms.size() - 1;
    for (qsizetype i = last; i >= 0; --i) {
        QStringList equal;
        QVariantList binds;
        for (qsizetype k = 0; k < i; ++k) {
            if (anchor.at(k).isNull()) {
                equal << terms.at(k).expression + QStringLiteral(" IS NULL");
            } else {
                equal << terms.at(k).expression + QStringLiteral(" = ?");
                binds << anchor.at(k);
            }
        }
        const OrderTerm &term = terms.at(i);
        auto add = [&](const QString &clause, const QVariantList &values) {
            ranges.append({(equal + QStringList{clause}).join(QStringLiteral(" AND ")), binds + values});
        };
        if (i == last) {
            // The row id: never NULL, and the anchor's own row comes first.
            add(term.expression + (term.descending ? QStringLiteral(" <= ?") : QStringLiteral(" >= ?")),
                {anchor.at(i)});
        } else if (!anchor.at(i).isNull()) {
            add(term.expression + (term.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?")), {anchor.at(i)});
            // NULL sorts first, so last in a descending term.
            if (term.descending)
                add(term.expression + QStringLiteral(" IS NULL"), {});
        } else if (!term.descending) {
            add(term.expression + QStringLiteral(" IS NOT NULL"), {});
        }
    }
    return ranges;
}

} // namespace

void PageAnchors::storedMade() { ++g_storesMade; }

void PageAnchors::setSpacingForTesting(qint64 rows) { g_anchorSpacing = rows > 0 ? rows : kSpacing; }

qint64 PageAnchors::spacing() { return g_anchorSpacing; }

QByteArray PageAnchors::listKey(const List &list)
{
    QByteArray key = (list.from + QLatin1Char('\x1f') + list.condition + QLatin1Char('\x1f') + list.order).toUtf8();
    for (const QVariant &value : list.binds)
        key += '\x1f' + QByteArray(value.typeName()) + ':' + value.toString().toUtf8();
    return key;
}

QStringList PageAnchors::keyColumns(const QString &order)
{
    QStringList columns;
    for (const OrderTerm &term : orderTerms(order))
        columns << term.expression;
    return columns;
}

bool PageAnchors::Gatherer::wants() const
{
    const qint64 fromEnd = m_total - 1 - m_position;
    return (m_position > 0 && m_position % m_spacing == 0) || (fromEnd > 0 && fromEnd % m_spacing == 0);
}

void PageAnchors::Gatherer::add(const QVariantList &key)
{
    const qint64 fromEnd = m_total - 1 - m_position;
    if (m_position > 0 && m_position % m_spacing == 0)
        m_sides[0].append(key);
    if (fromEnd > 0 && fromEnd % m_spacing == 0)
        m_sides[1].prepend(key);
    ++m_position;
}

QList<QVariantList> PageAnchors::Gatherer::side(int which) const { return m_sides[which == 0 ? 0 : 1]; }

// Each key: its number of values, then each value as a tag ('n' null, 'i'
// integer, 'r' real, 't' text, 'b' bytes) and its content.
QByteArray PageAnchors::encodeKeys(const QList<QVariantList> &keys)
{
    QByteArray out;
    auto number = [&out](qint64 n) { out.append(reinterpret_cast<const char *>(&n), sizeof n); };
    auto bytes = [&](const QByteArray &b) {
        number(b.size());
        out.append(b);
    };
    number(keys.size());
    for (const QVariantList &key : keys) {
        number(key.size());
        for (const QVariant &value : key) {
            switch (value.typeId()) {
            case QMetaType::LongLong:
            case QMetaType::Int:
                out.append('i');
                number(value.toLongLong());
                break;
            case QMetaType::Double: {
                out.append('r');
                const double d = value.toDouble();
                out.append(reinterpret_cast<const char *>(&d), sizeof d);
                break;
            }
            case QMetaType::QString:
                out.append('t');
                bytes(value.toString().toUtf8());
                break;
            case QMetaType::QByteArray:
                out.append('b');
                bytes(value.toByteArray());
                break;
            default:
                out.append('n');
            }
        }
    }
    return out;
}

std::optional<QList<QVariantList>> PageAnchors::decodeKeys(const QByteArray &in)
{
    qsizetype at = 0;
    auto number = [&](qint64 &n) {
        if (in.size() - at < qsizetype(sizeof n))
            return false;
        std::memcpy(&n, in.constData() + at, sizeof n);
        at += sizeof n;
        return true;
    };
    auto bytes = [&](QByteArray &b) {
        qint64 n = 0;
        if (!number(n) || n < 0 || n > in.size() - at)
            return false;
        b = in.mid(at, qsizetype(n));
        at += qsizetype(n);
        return true;
    };
    qint64 count = 0;
    if (!number(count) || count < 0 || count > in.size())
        return std::nullopt;
    QList<QVariantList> keys;
    keys.reserve(qsizetype(count));
    for (qint64 k = 0; k < count; ++k) {
        qint64 values = 0;
        if (!number(values) || values < 0 || values > in.size() - at)
            return std::nullopt;
        QVariantList key;
        for (qint64 v = 0; v < values; ++v) {
            if (at >= in.size())
                return std::nullopt;
            const char tag = in.at(at++);
            QByteArray b;
            qint64 n = 0;
            switch (tag) {
            case 'i':
                if (!number(n))
                    return std::nullopt;
                key << QVariant(n);
                break;
            case 'r': {
                double d = 0;
                if (in.size() - at < qsizetype(sizeof d))
                    return std::nullopt;
                std::memcpy(&d, in.constData() + at, sizeof d);
                at += sizeof d;
                key << QVariant(d);
                break;
            }
            case 't':
                if (!bytes(b))
                    return std::nullopt;
                key << QVariant(QString::fromUtf8(b));
                break;
            case 'b':
                if (!bytes(b))
                    return std::nullopt;
                key << QVariant(b);
                break;
            case 'n':
                key << QVariant();
                break;
            default:
                return std::nullopt;
            }
        }
        keys << key;
    }
    if (at != in.size())
        return std::nullopt;
    return keys;
}

PageAnchors::Kept &PageAnchors::keptFor(const QByteArray &key, const ArchiveSql::IndexState &state, qint64 spacing)
{
    auto kept = std::find_if(m_lists.begin(), m_lists.end(), [&](const Kept &k) { return k.key == key; });
    if (kept != m_lists.end() && (kept->state != state || kept->spacing != spacing)) {
        m_lists.erase(kept);
        kept = m_lists.end();
    }
    if (kept == m_lists.end()) {
        constexpr size_t kKeptLists = 8;
        if (m_lists.size() >= kKeptLists)
            m_lists.erase(m_lists.begin());
        m_lists.push_back(Kept{key, state, spacing, std::nullopt, {}});
        kept = m_lists.end() - 1;
    }
    return *kept;
}

void PageAnchors::askStored(QSqlDatabase &db, Kept &kept, int which)
{
    Side &side = kept.sides[which];
    const quint64 stores = g_storesMade.load();
    if (!side.keys.isEmpty() || side.storedAskedAt == stores || !m_stored)
        return;
    side.storedAskedAt = stores;
    if (std::optional<StoredSide> stored = m_stored(db, kept.key, which, kept.spacing)) {
        side.keys = std::move(stored->keys);
        kept.total = stored->total;
        ++m_storedTaken;
    }
}

std::optional<qint64> PageAnchors::storedTotal(QSqlDatabase &db, ArchiveSql::StatementCache &cache, const List &list)
{
    const std::optional<ArchiveSql::IndexState> state = ArchiveSql::indexState(db, cache);
    if (!state)
        return std::nullopt;
    Kept &kept = keptFor(listKey(list), *state, g_anchorSpacing);
    askStored(db, kept, 0);
    return kept.total;
}

std::optional<QList<qint64>> PageAnchors::page(QSqlDatabase &db, ArchiveSql::StatementCache &cache, const List &list,
                                               qint64 offset, qint64 pageSize, qint64 total)
{
    const qint64 spacing = g_anchorSpacing;
    const PageRead read = pageRead(list.order, offset, pageSize, total);
    if (read.offset < spacing || read.limit <= 0)
        return std::nullopt;
    const std::optional<ArchiveSql::IndexState> state = ArchiveSql::indexState(db, cache);
    if (!state)
        return std::nullopt;

    const QByteArray key = listKey(list);
    Kept &kept = keptFor(key, *state, spacing);
    Side &side = kept.sides[read.reversed ? 1 : 0];
    askStored(db, kept, read.reversed ? 1 : 0);

    const QList<OrderTerm> terms = orderTerms(read.order);
    QStringList columns;
    for (const OrderTerm &term : terms)
        columns << term.expression;
    const QString select = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + list.from;
    const qsizetype idColumn = columns.size() - 1;

    // From the nearest anchor at or before the page (or the list's start).
    const qint64 anchorIndex = qMin(read.offset / spacing, qint64(side.keys.size()));
    qint64 start = anchorIndex * spacing;
    // Or from the start of the first column's value that holds the page, when nearer.
    const QString where = list.condition.isEmpty() ? QString()
                                                   : QStringLiteral(" WHERE (") + list.condition + QLatin1Char(')');
    if (list.byFirstColumn && read.offset - start >= spacing && !side.allGrouped && side.grouped <= read.offset) {
        const OrderTerm &first = terms.first();
        ArchiveSql::Rows q(db,
                           QStringLiteral("SELECT ") + first.expression + QStringLiteral(", COUNT(*)") + list.from
                               + where + QStringLiteral(" GROUP BY ") + first.expression + QStringLiteral(" ORDER BY ")
                               + first.expression + (first.descending ? QStringLiteral(" DESC") : QString()),
                           list.binds, &cache);
        qint64 seen = 0;
        qsizetype at = 0;
        bool more = false;
        while ((more = q.next())) {
            const qint64 rows = q.integer(1);
            if (at++ >= side.groups.size()) {
                side.groups.append({q.value(0), rows});
                side.grouped += rows;
            }
            seen += rows;
            if (seen > read.offset)
                break;
        }
        side.allGrouped = !more;
    }
    std::optional<QVariant> group;
    {
        qint64 before = 0;
        for (const auto &[value, rows] : side.groups) {
            if (before + rows > read.offset) {
                if (before > start) {
                    start = before;
                    group = value;
                }
                break;
            }
            before += rows;
        }
    }
    const qint64 wanted = read.offset + read.limit - start;
    QList<qint64> ids;
    qint64 position = start;
    auto walk = [&](const QString &condition, const QVariantList &binds, qint64 limit) {
        QString sql = select;
        if (!list.condition.isEmpty() || !condition.isEmpty()) {
            QStringList parts;
            if (!list.condition.isEmpty())
                parts << QLatin1Char('(') + list.condition + QLatin1Char(')');
            if (!condition.isEmpty())
                parts << QLatin1Char('(') + condition + QLatin1Char(')');
            sql += QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
        }
        sql += read.order + QStringLiteral(" LIMIT ?");
        ArchiveSql::Rows q(db, sql, list.binds + binds + QVariantList{limit}, &cache);
        while (q.next()) {
            if (position > 0 && position % spacing == 0 && position / spacing == side.keys.size() + 1) {
                QVariantList anchor;
                for (qsizetype c = 0; c < columns.size(); ++c)
                    anchor << q.value(int(c));
                side.keys.append(anchor);
            }
            if (position >= read.offset)
                ids.append(q.integer(int(idColumn)));
            ++position;
        }
    };
    if (group) {
        // The group's rows, then those after its value.
        const OrderTerm &first = terms.first();
        QList<std::pair<QString, QVariantList>> ranges;
        if (group->isNull()) {
            ranges.append({first.expression + QStringLiteral(" IS NULL"), {}});
            if (!first.descending)
                ranges.append({first.expression + QStringLiteral(" IS NOT NULL"), {}});
        } else {
            ranges.append({first.expression + QStringLiteral(" = ?"), {*group}});
            ranges.append(
                {first.expression + (first.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?")), {*group}});
            if (first.descending)
                ranges.append({first.expression + QStringLiteral(" IS NULL"), {}});
        }
        for (const auto &[condition, binds] : ranges) {
            const qint64 left = start + wanted - position;
            if (left <= 0)
                break;
            walk(condition, binds, left);
        }
    } else if (anchorIndex == 0) {
        walk(QString(), {}, wanted);
    } else {
        for (const auto &[condition, binds] : rangesFrom(terms, side.keys.at(anchorIndex - 1))) {
            const qint64 left = start + wanted - position;
            if (left <= 0)
                break;
            walk(condition, binds, left);
        }
    }
    if (read.reversed)
        std::reverse(ids.begin(), ids.end());
    return ids;
}

namespace {

qint64 g_datedBlockRows = 2000;

QList<qint64> idsOf(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QList<qint64> ids;
    ArchiveSql::Rows q(db, sql, binds);
    while (q.next())
        ids.append(q.integer(0));
    return ids;
}

} // namespace

namespace {

bool asciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

void nameWithoutOwnDate(sqlite3_context *context, int, sqlite3_value **argv)
{
    // Run for every PDF whenever its derived rows are compared: no allocation
    // unless the name holds its date.
    sqlite3_value *name = argv[0];
    if (sqlite3_value_type(name) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_INTEGER
        || sqlite3_value_type(argv[2]) != SQLITE_INTEGER) {
        sqlite3_result_value(context, name);
        return;
    }
    const qint64 jym = sqlite3_value_int64(argv[1]);
    const qint64 jd = sqlite3_value_int64(argv[2]);
    if (jym < 130001 || jym > 150012 || jym % 100 < 1 || jym % 100 > 12 || jd < 1 || jd > 31
        || (jym / 100 % 100 >= 13 && jym / 100 % 100 <= 15)) {
        sqlite3_result_value(context, name);
        return;
    }
    char date[8];
    for (qint64 v = jym * 100 + jd, i = 7; i >= 0; --i, v /= 10)
        date[i] = char('0' + v % 10);
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(name));
    const int size = sqlite3_value_bytes(name);
    auto letter = [&](int at) { return at >= 0 && at < size && asciiLetter(uchar(text[at])); };
    QByteArray out;
    int from = 0;
    const std::string_view whole(text, size_t(size));
    const std::string_view digits(date, 8);
    for (size_t hit = whole.find(digits); hit != std::string_view::npos;) {
        const int at = int(hit);
        const int end = at + 8;
        const bool before = at == 0 || text[at - 1] == '_' || letter(at - 1);
        const bool after = end == size || text[end] == '_' || letter(end) || (text[end] == '.' && letter(end + 1));
        int next = at + 1;
        if (before && after) {
            out.append(text + from, at - from).append('|');
            from = next = end;
        }
        hit = whole.find(digits, size_t(next));
    }
    if (from == 0) {
        sqlite3_result_value(context, name);
        return;
    }
    out.append(text + from, size - from);
    sqlite3_result_text(context, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

} // namespace

void registerNameWithoutOwnDate(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "name_without_own_date", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, &nameWithoutOwnDate, nullptr, nullptr, nullptr);
}

bool nameWithoutOwnDateServes(const QString &term)
{
    const bool digitsOnly = std::all_of(term.begin(), term.end(),
                                        [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    return !(digitsOnly && (term.size() == 5 || term.size() == 7));
}

ByIds rowsById(const QString &table, const QList<qint64> &ids, const QString &order)
{
    ByIds out;
    for (qint64 id : ids)
        out.binds << id;
    out.sql = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id IN (")
        + placeholders(int(ids.size())) + QLatin1Char(')') + order;
    return out;
}

void setDatedBlockRowsForTesting(qint64 rows) { g_datedBlockRows = rows > 0 ? rows : 2000; }

std::optional<DatedPage> datedSearchPage(QSqlDatabase &db, const DatedSearch &search, const QString &term,
                                         const std::optional<JalaliRange> &range, qint64 offset, qint64 pageSize)
{
    const std::optional<JalaliQuery> query = JalaliQuery::parse(term);
    if (!query)
        return std::nullopt;
    // The block, the rows before it and those after it in the order (jym, jd
    // descending): every row lies in exactly one of the three.
    QString block;
    QString before;
    QString after;
    QVariantList blockBinds;
    QVariantList beforeBinds;
    QVariantList afterBinds;
    if (query->day) {
        if (query->jymFrom != query->jymTo)
            return std::nullopt; // a day in several months is no block
        block = QStringLiteral("jym BETWEEN ? AND ? AND jd = ?");
        blockBinds << query->jymFrom << query->jymTo << *query->day;
        before = QStringLiteral("(jym, jd) > (?, ?)");
        after = QStringLiteral("(jym, jd) < (?, ?)");
        beforeBinds << query->jymTo << *query->day;
        afterBinds << query->jymFrom << *query->day;
    } else {
        block = QStringLiteral("jym BETWEEN ? AND ?");
        blockBinds << query->jymFrom << query->jymTo;
        before = QStringLiteral("jym > ?");
        after = QStringLiteral("jym < ?");
        beforeBinds << query->jymTo;
        afterBinds << query->jymFrom;
    }
    Filter dates;
    addRange(dates, range);
    const QString inRange = dates.clauses.isEmpty() ? QString() : QStringLiteral(" AND ") + dates.clauses.first();
    const QString from = QStringLiteral(" FROM ") + search.table + QStringLiteral(" WHERE ");
    const QString blockWhere = from + block + inRange;
    const QVariantList blockAll = blockBinds + dates.binds;
    auto countBlock = [&](qint64 upTo) {
        return ArchiveSql::scalar(
            db, QStringLiteral("SELECT COUNT(*) FROM (SELECT 1") + blockWhere + QStringLiteral(" LIMIT ?)"),
            blockAll + QVariantList{upTo});
    };
    offset = qMax<qint64>(0, offset);
    pageSize = qMax<qint64>(1, pageSize);
    const qint64 limit = countLimit(offset, pageSize);
    // One count of the block decides both: whether the plan pays, and whether
    // the block alone already passes the count's limit.
    const qint64 r = countBlock(qMax(g_datedBlockRows, limit) + 1);
    if (r <= g_datedBlockRows)
        return std::nullopt;
    const bool blockPastLimit = r > limit;
    const QString text = QStringLiteral(" AND (") + search.textClause + QLatin1Char(')');
    // Outside the block the text decides. A text index that tells which rows
    // may match spares the walk of every other date's rows: each candidate is
    // read by its id (the table takes no index of its own) and tested as walked.
    const std::optional<DatedSearch::Candidates> candidates = search.candidates ? search.candidates() : std::nullopt;
    const QString sideFrom = candidates ? QStringLiteral(" FROM ") + search.table
            + QStringLiteral(" NOT INDEXED WHERE ") + candidates->clause + QStringLiteral(" AND ")
                                        : from;
    const QVariantList sideFromBinds = candidates ? candidates->binds : QVariantList{};
    auto textMatches = [&](const QString &side, const QVariantList &sideBinds, qint64 upTo) {
        return idsOf(db,
                     QStringLiteral("SELECT id") + sideFrom + side + text + inRange + search.order
                         + QStringLiteral(" LIMIT ?"),
                     sideFromBinds + sideBinds + search.textBinds + dates.binds + QVariantList{upTo});
    };
    // The text matches before the block: as far as the page when the block
    // passes the count's limit by itself, else as far as the count needs.
    const QList<qint64> first = textMatches(before, beforeBinds, blockPastLimit ? offset + pageSize : limit + 1 - r);
    const qint64 a = first.size();
    QList<qint64> last;
    if (!blockPastLimit && a + r <= limit)
        last = textMatches(after, afterBinds, limit + 1 - a - r);
    const qint64 found = a + r + last.size();
    DatedPage page;
    page.count = found > limit ? Count{limit, true} : Count{found, false};

    // The page: its part of the rows before, of the block and of the rows after.
    const qint64 end = qMin(offset + pageSize, found);
    for (qint64 at = offset; at < qMin(end, a); ++at)
        page.ids.append(first.at(at));
    const qint64 fromBlock = qMax(offset, a) - a;
    const qint64 inBlock = qMin(end, a + r) - a - fromBlock;
    if (inBlock > 0) {
        const PageRead read = pageRead(search.order, fromBlock, inBlock,
                                       blockPastLimit ? std::nullopt : std::optional<qint64>(r));
        QList<qint64> ids = idsOf(
            db, QStringLiteral("SELECT id") + blockWhere + read.order + QStringLiteral(" LIMIT ? OFFSET ?"),
            blockAll + QVariantList{read.limit, read.offset});
        if (read.reversed)
            std::reverse(ids.begin(), ids.end());
        page.ids << ids;
    }
    for (qint64 at = qMax(offset, a + r); at < end; ++at)
        page.ids.append(last.at(at - a - r));
    return page;
}

} // namespace velunor::RecordSql
