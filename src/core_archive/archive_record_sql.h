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
#include "core_archive/archive_sql.h"

struct sqlite3;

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
// count stops too, at the first multiple of kCountStep (or `step`) past the
// page, so the pager still knows whether a next page exists.
constexpr qint64 kCountStep = 1000;
qint64 countLimit(qint64 offset, qint64 pageSize, qint64 step = kCountStep);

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

// Position anchors of long lists: the sort key of every kSpacing-th row counted
// from either end, so that a page far from both ends is read from the anchor just
// before it (a seek on the list index and at most kSpacing rows stepped over)
// instead of stepping over every row before it. The anchors of one side are
// gathered by the first page that steps that far and extended by later ones;
// they hold while the index is as it was then (ArchiveSql::indexState): any
// commit, this connection's own writes included, drops them.
//
// From an anchor the rows at or after it in the order are read as a few ranges
// of the key, one after the other: those equal to the anchor on every column
// but the last and at or past it on the last, then those equal on every column
// but the last two and past it on the one before, and so on. Equality is "IS"
// where a column may be NULL, and NULL sorts before every value (last in a
// descending term), so the rows read are exactly the plain query's.
// Before an anchor near the page is known, the page is read from the start of
// its value of the order's first column (a month), found by counting the rows
// of each value in turn on the narrowest index that holds the column.
class PageAnchors {
public:
    static constexpr qint64 kSpacing = 256;

    struct List {
        QString from; // " FROM <table> [alias]", fixed text
        QString condition; // the filter's condition without WHERE (fixed text), or empty
        QVariantList binds;
        QString order; // " ORDER BY ...": a total order whose last term is the unique row id
        // Whether a far page may start at its value of the first column: worth it
        // where that column has a narrow index of its own and small groups (a month).
        bool byFirstColumn = false;
    };

    // The ids of the page's rows in the list's order, or nothing when the page
    // lies within kSpacing rows of an end or no read transaction is open (the
    // caller then reads it by offset: pageRead). `total` is the exact number
    // of rows under the filter.
    std::optional<QList<qint64>> page(QSqlDatabase &db, ArchiveSql::StatementCache &cache, const List &list,
                                      qint64 offset, qint64 pageSize, qint64 total);
    void clear() { m_lists.clear(); }
    // Tests: the rows between two anchors (default kSpacing).
    static void setSpacingForTesting(qint64 rows);
    static qint64 spacing();

    // Anchors kept beyond this connection (made ahead in the derived file): the
    // keys of one side (0 from the start, 1 from the end) of a list named by
    // listKey(), when kept ones were made for the index exactly as this read
    // transaction sees it; nothing otherwise. Asked once a state, and again after
    // new ones were stored (storedMade()), before a page steps over rows to gather them.
    struct StoredSide {
        QList<QVariantList> keys;
        qint64 total = 0; // the list's rows
    };
    using Stored
        = std::function<std::optional<StoredSide>(QSqlDatabase &db, const QByteArray &list, int side, qint64 spacing)>;
    void setStored(Stored stored) { m_stored = std::move(stored); }
    // Called by whoever stores anchors, once they are committed (any thread).
    static void storedMade();
    // The number of rows of a whole list as stored with its anchors, when they
    // were made at the present state (the count then needs no walk of its index).
    // Inside a read transaction only.
    std::optional<qint64> storedTotal(QSqlDatabase &db, ArchiveSql::StatementCache &cache, const List &list);
    // How many times stored anchors were taken (tests).
    int storedTaken() const { return m_storedTaken; }
    static QByteArray listKey(const List &list);
    // The order's expressions, without their directions: the columns of a key.
    static QStringList keyColumns(const QString &order);
    // Both sides' anchors of a list whose `total` rows come one by one in order:
    // call add() with each row's key.
    class Gatherer {
    public:
        Gatherer(qint64 total, qint64 spacing)
            : m_total(total)
            , m_spacing(spacing)
        {
        }
        void add(const QVariantList &key);
        bool wants() const; // whether the next row's key is an anchor
        void skip() { ++m_position; } // a row whose key is none
        QList<QVariantList> side(int which) const;

    private:
        qint64 m_total = 0;
        qint64 m_spacing = 0;
        qint64 m_position = 0;
        QList<QVariantList> m_sides[2];
    };
    // The keys as stored, and read back with the types the lists' rows give.
    static QByteArray encodeKeys(const QList<QVariantList> &keys);
    static std::optional<QList<QVariantList>> decodeKeys(const QByteArray &bytes);

private:
    struct Side {
        // When the stored anchors were last looked for under this state (by the
        // count of stores made), 0 for never.
        quint64 storedAskedAt = 0;
        QList<QVariantList> keys; // keys.at(i): the key of the row at position (i + 1) * spacing
        // The values of the order's first column in turn with their rows, as far as read.
        QList<std::pair<QVariant, qint64>> groups;
        qint64 grouped = 0; // the rows of those groups
        bool allGrouped = false;
    };
    struct Kept {
        QByteArray key;
        ArchiveSql::IndexState state;
        qint64 spacing = 0;
        std::optional<qint64> total; // from the stored anchors
        Side sides[2]; // from the start, from the end
    };
    Kept &keptFor(const QByteArray &key, const ArchiveSql::IndexState &state, qint64 spacing);
    void askStored(QSqlDatabase &db, Kept &kept, int side);
    std::vector<Kept> m_lists;
    Stored m_stored;
    int m_storedTaken = 0;
};

// A search whose text is a Jalali date ("1402", "1402/07", "14020705") matches
// the rows of those dates or whose text matches. In a list ordered by jym and jd
// (descending) those dates are one block of the order, so when the block alone
// holds more than a selective number of rows the page is put together without a
// walk of the whole list: the text matches before the block (walked in order),
// the block's rows (straight from the list index) and the text matches after it,
// read only as far as the count and the page need. The page and its count
// (stopping at countLimit, as a walking search's) equal the plain query's.
struct DatedSearch {
    QString table; // a fixed table name, never input
    QString order; // the list's total order: " ORDER BY jym DESC, jd DESC, ..., id DESC"
    QString textClause; // the text part of the search ("file_name LIKE ? ESCAPE '\'")
    QVariantList textBinds;
    // Rows outside the block that may match the text, when a text index can tell
    // ("id IN (SELECT rowid FROM search.x WHERE x MATCH ?)", a superset of the
    // matches there): asked only once the plan is taken; nothing means the rows
    // before and after the block are walked in order.
    struct Candidates {
        QString clause;
        QVariantList binds;
    };
    std::function<std::optional<Candidates>()> candidates;
};
struct DatedPage {
    QList<qint64> ids; // the page's rows, in the list's order
    Count count;
};
// Nothing when the text is no date or its dates hold few rows: the caller runs
// its own query. Call inside a read transaction.
std::optional<DatedPage> datedSearchPage(QSqlDatabase &db, const DatedSearch &search, const QString &term,
                                         const std::optional<JalaliRange> &range, qint64 offset, qint64 pageSize);
// A PDF's file name without its own date, for a text index that a date search
// asks for the rows of other dates whose name holds the date: each run of the
// row's date as eight digits (jym * 100 + jd) is replaced by "|" where no date
// term can reach past it, that is where it starts the name or follows "_" or an
// ASCII letter, and ends the name or comes before "_", an ASCII letter, or "."
// and an ASCII letter (a term is made of digits, "/", "\\", ".", "-" and
// spaces). It is left where another date term could lie inside it: a month key
// that is no integer or no month 1..12, a day outside 1..31, or a year whose last
// two digits are 13 to 15 (its third digit could start a year). So a term found
// inside a replaced run is one of the row's own dates, except a term of five or
// seven digits (a month or day of one digit), which must not be looked up there.
// Registered on a connection as the SQL function name_without_own_date(file_name, jym, jd).
void registerNameWithoutOwnDate(sqlite3 *db);
bool nameWithoutOwnDateServes(const QString &term); // false for those terms

// "SELECT * FROM <table> WHERE id IN (...) <order>" for the page's ids, with their values.
struct ByIds {
    QString sql;
    QVariantList binds;
};
ByIds rowsById(const QString &table, const QList<qint64> &ids, const QString &order);
// Tests: the rows a date's block must hold for that plan (default 2,000).
void setDatedBlockRowsForTesting(qint64 rows);

} // namespace velunor::RecordSql
