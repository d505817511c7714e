#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core_archive/archive_record_sql.h"

struct sqlite3;

namespace velunor {

// Trigram full-text data derived from the index, for the text searches of the
// record lists and the letters register. It lives in its own file beside the
// index (".archive/index-search.db"), attached to the index connection as
// "search"; nothing in the index refers to it, so a program that knows only the
// index reads and writes that as before and never meets it.
//
// A search asks for a Snapshot of its kind: a read transaction on the index in
// which the derived data of that kind is known to match the index. The match is
// checked by a token (the index file's change counter, which SQLite moves at
// every commit of any connection or program, the archive uid and the newest row
// ids); when it differs, the derived rows are compared with the index's rows
// and brought up to date: the leaves of each source table (or of an index of it
// that holds the columns the kind needs, by id where one is) are read from the
// file and hashed, and only the ids under leaves that changed since the kind was
// last made current are compared row by row. Without such a map (the first time),
// the index's rows are summed by parts and only parts whose sum differs from
// the one stored are compared row by row.
// A build ahead that watches the index usually does that before the next
// search. A missing, foreign-format or damaged file is made anew.
// This connection's own writes are noted as they happen (row ids by table); when
// no other connection has written the index or the derived file since the last
// look, only those rows are brought up to date.
//
// The derived data mostly narrows the rows a search looks at: the query still
// tests the record's own columns with its own condition, so a derived row too
// many is harmless and the results equal those of the plain query. The
// exceptions: the documents' text, which holds each value as LIKE reads it and
// alone decides a term of characters without case (decides()), inside a
// Snapshot in which it is current; and the letters' text for such a term, for
// the letters whose search forms are plain UTF-8 (kept beside each letter's
// place in the register's order, which then orders the page).
class IndexPageMap;

class ArchiveSearchIndex {
public:
    // The text searches of each list; the documents' derived status, order,
    // pending list and text search together (a party's change reaches them all).
    enum class Kind { Pdfs, Deliveries, DocumentStates, Letters };
    using Kinds = std::vector<Kind>;

    ArchiveSearchIndex();
    ~ArchiveSearchIndex();
    ArchiveSearchIndex(const ArchiveSearchIndex &) = delete;
    ArchiveSearchIndex &operator=(const ArchiveSearchIndex &) = delete;

    // The derived file of an archive root.
    static QString filePath(const QString &root);
    // True when the term is long enough for the trigram index (three characters).
    static bool covers(const QString &term);
    // A full-text expression that matches the term as a literal run of characters.
    static QString phrase(const QString &term);
    // The same, within the named columns only.
    static QString phraseIn(const QString &columns, const QString &term);

    // The text tables of the derived data.
    // Documents: each document's own texts and its parties', keyed by the document.
    // PdfNameRests: each PDF's file name without its own date (see the .cpp).
    enum class TextTable { Pdfs, Deliveries, Documents, Letters, PdfNameRests };
    // Rows of `table` that the full-text expression matches, counted up to
    // kSelectiveRows + 1. Inside a ready Snapshot only.
    static qint64 rowsMatching(QSqlDatabase &db, TextTable table, const QString &match);
    // Up to this many candidate rows the derived data serves a search; a more
    // frequent term is searched by walking the list in its order instead,
    // which finds a page of it sooner than reading every candidate.
    static constexpr qint64 kSelectiveRows = 2000;

    // Terms of one or two characters: the key the index's terms begin with
    // (folded as the tokenizer folds it), or none when the term is longer or
    // holds a character whose folding is not known here.
    static std::optional<QString> shortKey(const QString &term);
    // Whether the rows the Documents table names for the term (by its phrase or
    // short key) are exactly those whose values hold it as LIKE finds it, so that
    // no row needs testing: the table holds each value as LIKE reads it, and the
    // term's characters are ones the tokenizer folds no other character into
    // (printable ASCII other than letters, the Arabic script, the joiners).
    static bool decides(const QString &term);
    // The rows of `table` the full-text expression `match` names (or, with a
    // short key, whose index terms begin with it), as a JSON array of ids; `found`
    // counts them on from its value, and past kSelectiveRows gives none. Inside a
    // ready Snapshot only.
    static std::optional<QString> rowIds(QSqlDatabase &db, TextTable table, const QString &match,
                                         const std::optional<QString> &shortKey, qint64 *found);
    // The same for several expressions: the rows any of them names (an id may
    // come more than once, and is then counted more than once).
    static std::optional<QString> rowIds(QSqlDatabase &db, TextTable table, const QStringList &matches, qint64 *found);
    // For each (columns, term): a full-text expression naming every row of
    // `table` whose `columns` hold the term (a superset, as phraseIn's), read from
    // fewer pages of the index. A phrase reads the whole list of rows of each of
    // its trigrams, and a common word's trigrams name nearly every row; so when
    // some of the term's trigrams name few rows (up to a thousand), only the runs
    // of the term made of such trigrams are matched, each as a phrase, all of
    // them together. Otherwise phraseIn's. Inside a ready Snapshot only.
    static QStringList narrowPhrasesIn(QSqlDatabase &db, TextTable table,
                                       const QList<std::pair<QString, QString>> &columnsAndTerms);

    // While alive: a read transaction on the index in which the derived data of
    // `kinds` is current. Not ready when the derived data cannot serve (a read-only
    // archive, the connection already inside a transaction, a failure); the
    // caller then runs its plain query.
    class Snapshot {
    public:
        Snapshot(ArchiveSearchIndex &index, QSqlDatabase &db, const QString &root, const Kinds &kinds);
        ~Snapshot();
        Snapshot(const Snapshot &) = delete;
        Snapshot &operator=(const Snapshot &) = delete;
        bool ready() const { return m_ready; }

    private:
        sqlite3 *m_db = nullptr;
        bool m_began = false;
        bool m_ready = false;
    };

    // The connection was closed: the attachment went with it.
    void forget();
    // How many times a kind's derived rows were compared with all the index's rows.
    int fullCompares() const { return m_fullCompares; }
    // How many of those went by the maps of the index's leaves alone (only the ids under changed
    // leaves, no part compared by its sum).
    int leafCompares() const { return m_leafCompares; }

    // Building ahead: once an archive opens, the derived data of every kind is
    // built on a connection and a thread of its own, a few thousand rows per
    // transaction, so that the lists find it ready. A list that comes first runs
    // its plain query or brings only its own kind up to date. The thread then
    // stays until the archive closes: when the index's change counter moves by
    // more than the lists' own commits, it brings every kind up to date again.
    // Off until the program turns it on.
    static void setBuildAhead(bool on);
    void startBuilding(const QString &root);
    // Brings `kinds` up to date on the build-ahead thread (started when it is
    // not running). False when there is no build ahead.
    bool refreshInBackground(const QString &root, const Kinds &kinds);
    // Stops a build ahead and waits for its current step.
    void stopBuilding();
    bool isBuilding() const;
    // Tests: how often an idle build ahead looks for another program's write.
    static void setWatchPeriodForTesting(int ms);
    // Tests: called on the build-ahead thread after each step it commits.
    static void setBuildStepHookForTesting(std::function<void()> hook);
    // Tests: called when a connection is about to delete a derived file it found damaged.
    static void setDropHookForTesting(std::function<void()> hook);
    // Tests: the rows of one step of a build ahead.
    static void setBuildStepForTesting(qint64 rows);
    // Tests: the fewest pages of a b-tree level one thread reads when the
    // level is split among threads (0: as the program has it).
    static void setWalkRunPagesForTesting(int pages);
    // Tests: whether walks may read the index's pages in place (where the system allows it).
    static void setPageMapForTesting(bool on);
    // Tests: the pages walks have read in place so far, in this process.
    static qint64 pagesReadInPlace();

    // Position anchors of the long lists (RecordSql::PageAnchors), kept in the
    // derived file: after each of its rounds (the archive opened, another
    // program's write found) the build ahead makes them for these lists, each
    // stored with the token of its kind (the index's state) it was made at; the
    // lists' own commits leave them stale. A list on derived rows
    // (`derivedRows`) gets them only while its kind is current.
    struct AnchoredList {
        Kind kind = Kind::Pdfs;
        RecordSql::PageAnchors::List list;
        bool derivedRows = false;
    };
    static void setAnchoredLists(std::vector<AnchoredList> lists);
    // The stored anchors of one side of a list with its rows (PageAnchors::Stored):
    // only those made at the state this connection's read transaction sees.
    std::optional<RecordSql::PageAnchors::StoredSide> storedAnchors(QSqlDatabase &db, const QByteArray &list, int side,
                                                                    qint64 spacing);
    // Attaches the derived file to the lists' connection (outside a transaction),
    // so that its first pages find the stored anchors. False when it cannot.
    bool attachTo(QSqlDatabase &db, const QString &root);

    // Tests: turns the derived data off, so that searches run their plain query.
    static void setEnabledForTesting(bool enabled);
    // Whether searches may take a plan of their own instead of the plain query.
    static bool enabled();

private:
    // With `mayDrop`, a foreign or damaged file is deleted and made anew.
    bool attach(sqlite3 *db, const QString &root, bool mayDrop = true);
    void detach(sqlite3 *db);
    void dropFile(sqlite3 *db, const QString &root);
    // Deletes the derived file at `path` this connection attached and found damaged,
    // unless another connection has deleted it or made a new one there since. False
    // when nothing was deleted.
    bool removeJudgedFile(const QString &path) const;
    // What a kind needs, worked out inside a Snapshot's read transaction.
    struct Plan {
        enum Step { Current, OwnWrites, Compare };
        Kind kind = Kind::Pdfs;
        Step step = Current;
        QByteArray token;
        qint64 indexVersion = -1;
        qint64 derivedVersion = -1;
    };
    Plan plan(sqlite3 *db, Kind kind);
    void carryOut(sqlite3 *db, const Plan &plan);
    void bringUpToDate(sqlite3 *db, Kind kind);
    void applyOwnWrites(sqlite3 *db, Kind kind);
    bool isCurrent(sqlite3 *db, Kind kind);
    // False when a kind could not be brought up to date. A damaged derived file is let
    // go of, and dropped unless the lists' connection holds it (`listsHold`).
    bool buildAll(sqlite3 *db, const QString &root, const Kinds &kinds, const std::atomic<bool> &stop,
                  const std::atomic<bool> *listsHold = nullptr);
    void buildKind(sqlite3 *db, Kind kind, const std::atomic<bool> &stop);
    // Makes the stored anchors of the lists of `kinds` that are not those of the present state.
    void buildAnchors(sqlite3 *db, const QString &root, const Kinds &kinds, const std::atomic<bool> &stop);
    static void noteWrite(void *self, int operation, const char *database, const char *table, long long rowid);
    static int noteCommit(void *self);
    static void noteRollback(void *self);

    static constexpr size_t kKinds = 4;
    // What a kind was last found or made current at, on this connection.
    struct Seen {
        QByteArray token;
        qint64 indexVersion = -1; // PRAGMA data_version of the index
        qint64 derivedVersion = -1; // and of the derived file
    };
    // Rows this connection wrote since, for each source table of the kind.
    struct Written {
        std::array<std::unordered_set<qint64>, 2> rows;
        bool overflow = false;
        void clear()
        {
            for (auto &ids : rows)
                ids.clear();
            overflow = false;
        }
    };

    bool m_attached = false;
    // The build ahead's last round met a damaged or foreign file: the next look
    // tries again (making the file anew, or deleting it where another connection
    // or program held it), until a round finds a sound file.
    bool m_metDamage = false;
    quint64 m_sumKey = 0; // the derived file's seed of its part sums
    quint64 m_fileGeneration = 0; // of the file last attached (see removeJudgedFile)
    std::shared_ptr<IndexPageMap> m_pageMap; // of the index this connection walks, once it has
    bool m_writesIndex = false; // the open transaction wrote rows of the index
    std::atomic<quint32> m_ownCommits{0}; // transactions that wrote the index, committed
    QString m_root;
    std::array<Seen, kKinds> m_seen;
    std::array<Written, kKinds> m_written;
    int m_fullCompares = 0;
    int m_leafCompares = 0;
    struct Builder;
    std::unique_ptr<Builder> m_builder;
};

} // namespace velunor
