#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <thread>

namespace velunor {

// Data derived from the index for the lists, in its own file beside it
// (".archive/index-search.db", attached to the lists' connection as "search"):
// a trigram text table per searched list (rowid = the record's id) and the
// tables of the lists' orders (the documents' status and order among them).
// Nothing in the index refers to it; the index keeps exactly its own schema.
//
// The file is never trusted from an earlier session: once the index opens, a
// new one is built in the background from the index into "<file>.new" and
// swapped in whole. While it is attached, temporary triggers on the lists'
// connection update it in the same transaction as every write of that
// connection. A commit of any other connection (another program, or
// velunor-worker) moves the index's PRAGMA data_version as this connection sees
// it: the file is then stale, let go of and built anew. Until a file is current
// every list runs its plain query, as it does when a query on the file fails.
class ArchiveSearchIndex {
public:
    ArchiveSearchIndex();
    ~ArchiveSearchIndex();
    ArchiveSearchIndex(const ArchiveSearchIndex &) = delete;
    ArchiveSearchIndex &operator=(const ArchiveSearchIndex &) = delete;

    static QString filePath(const QString &root);
    // Whether the trigram tables can find a term: three characters at least.
    static bool serves(const QString &term);
    // A list's text test `test` (with its `binds`), asked of the derived text
    // table `table` first when it serves the term: the rows it finds (`id` names
    // the list's id column), tested again only when it cannot decide the term.
    static void findFirst(const QString &table, const QString &id, const QString &term, QString &test,
                          QVariantList &binds);
    // A full-text expression matching the term as one literal run of characters.
    static QString phrase(const QString &term);

    // Whether connections keep derived data at all (the program turns it on;
    // velunor-worker leaves it off, its writes count as another program's).
    static void setEnabled(bool on);
    static bool enabled();

    // Starts building the derived file once the index and its tables are open.
    void open(QSqlDatabase &db, const QString &root);
    // Stops a build and lets the file go (before the connection closes).
    void close(QSqlDatabase &db);
    // Outside any transaction, before a list's read: a finished build is
    // swapped in, a stale file let go of and its rebuild started. True when a
    // file is attached.
    bool prepare(QSqlDatabase &db);
    // Inside the list's read transaction: whether the attached file matches the
    // index as that transaction sees it. A query on it may still fail: failed().
    bool current(QSqlDatabase &db);
    // A query on the derived file failed: it is let go of and built anew.
    void failed(const QString &error);
    // Tests and benchmarks: waits for a running build and swaps it in.
    void waitForBuild(QSqlDatabase &db);

    // Builds the derived file of the index at `indexPath` into `target`. False
    // (with the reason) when it could not; a partial target is removed.
    static bool build(const QString &indexPath, const QString &target, QString *error);

private:
    // Whether the trigram tables alone find exactly what LIKE '%term%' finds, so
    // that no row needs its text tested again: a term they serve, with no
    // character that has a case (the tables fold every script's case, LIKE only
    // ASCII's) and no line break (a document's text joins its fields with them).
    static bool decides(const QString &term);
    void startBuild(QSqlDatabase &db);
    void finishBuild(QSqlDatabase &db);
    void letGo(QSqlDatabase &db);
    bool attach(QSqlDatabase &db);

    struct Build {
        std::thread thread;
        std::atomic<bool> done{false};
        bool ok = false;
        QString error;
    };
    QString m_root;
    std::unique_ptr<Build> m_build;
    qint64 m_launchVersion = -1; // the index's data_version and own changes when the build began
    qint64 m_launchChanges = -1;
    qint64 m_launchSchema = -1;
    bool m_attached = false;
    bool m_stale = false;
    qint64 m_version = -1; // what the attached file matches
    qint64 m_schema = -1;
};

} // namespace velunor
