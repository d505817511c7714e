/*
 * Checks the ArchiveSql helpers against a real SQLite file in a fresh temporary folder for each
 * test. The Transaction guard takes the write lock at begin, nests as savepoints, and rolls back
 * when destroyed without commit; ReadTransaction joins an open write transaction instead of
 * beginning one. A second named connection, or a thread with its own connection to the same file,
 * plays the other writer. The last tests compare the SQLite version the driver runs with the one
 * the build expects, and check the refusal message.
 */
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

#include "core_archive/archive_error.h"
#include "core_archive/archive_sql.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestArchiveSql : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A new folder per test gives each test an empty database file holding only table t.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The named connection is registered with Qt and removed again in cleanup().
        m_db = connect(QStringLiteral("main"), {});
        ArchiveSql::exec(m_db,
                         QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT)"));
    }

    void cleanup()
    {
        // The handle is dropped before removeDatabase, since Qt warns when a connection that is
        // still referenced is removed.
        m_db = QSqlDatabase();
        // Both names are removed every time; other exists only after the tests that open it.
        for (const QString &name : {QStringLiteral("main"), QStringLiteral("other")})
            QSqlDatabase::removeDatabase(name);
    }

    void commitKeepsRows()
    {
        {
            ArchiveSql::Transaction transaction(m_db);
            ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("a")});
            transaction.commit();
        }
        // The scope ended after commit, so the guard's destructor left the row in place.
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 1);
    }

    void leavingWithoutCommitRollsBack()
    {
        try {
            ArchiveSql::Transaction transaction(m_db);
            ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("a")});
            // Table missing does not exist, so this statement throws an ArchiveError of the
            // database kind before commit is reached.
            ArchiveSql::run(m_db, QStringLiteral("INSERT INTO missing (name) VALUES (?)"), {QStringLiteral("b")});
            transaction.commit();
            QFAIL("the second statement must fail");
        } catch (const ArchiveError &e) {
            QCOMPARE(e.kind(), ArchiveError::Kind::Database);
        }
        // The guard's destructor, run while the exception unwound, rolled back the first insert
        // too.
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 0);
        // The connection is usable for the next transaction.
        ArchiveSql::Transaction again(m_db);
        again.commit();
    }

    void aNestedTransactionIsASavepointOfTheOuterOne()
    {
        {
            ArchiveSql::Transaction outer(m_db);
            ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("kept")});
            {
                ArchiveSql::Transaction failed(m_db);
                ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("undone")});
            } // left without commit: only its own row goes
            {
                ArchiveSql::Transaction inner(m_db);
                ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("inner")});
                inner.commit();
            }
            // kept and inner are present and undone is gone, giving 2.
            QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 2);
        } // the outer one rolls back, taking the committed inner step with it
        // Nothing committed only at a savepoint level reaches the file once the outer level rolls
        // back.
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 0);
        {
            ArchiveSql::Transaction outer(m_db);
            {
                ArchiveSql::Transaction inner(m_db);
                ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("inner")});
                inner.commit();
            }
            outer.commit();
        }
        // With both levels committed, the inner row stays.
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 1);
    }

    void writeLockIsTakenAtBegin()
    {
        // A deferred BEGIN would take the lock only at the first write; the
        // guard takes it at once, so another writer is held off from the start.
        QSqlDatabase other = connect(QStringLiteral("other"), QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        // The guard's begin takes the write lock on main at once, before any write.
        ArchiveSql::Transaction transaction(m_db);
        QSqlQuery begin(other);
        // With a busy timeout of zero, other's own BEGIN IMMEDIATE fails at once instead of
        // waiting.
        QVERIFY(!begin.exec(QStringLiteral("BEGIN IMMEDIATE")));
        transaction.commit();
        // After commit the lock is free, so other can take it; its ROLLBACK leaves the file
        // unchanged.
        QVERIFY(begin.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(begin.exec(QStringLiteral("ROLLBACK")));
    }

    void innerTransactionNestsAsASavepoint()
    {
        ArchiveSql::Transaction outer(m_db);
        ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("kept")});
        {
            ArchiveSql::Transaction inner(m_db);
            ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("dropped")});
            // Left without commit: only the inner part goes.
        }
        {
            ArchiveSql::Transaction inner(m_db);
            ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("nested")});
            inner.commit();
        }
        outer.commit();
        // kept and nested remain, giving 2 rows.
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 2);
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t WHERE name = 'dropped'")), 0);
    }

    void nullTextBindsEmptyAndExplicitNullBindsNull()
    {
        // A default QString binds as empty text, which the NOT NULL name column accepts, while a
        // null QVariant typed as QString binds SQL NULL to note.
        ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name, note) VALUES (?, ?)"),
                        {QString(), QVariant(QMetaType::fromType<QString>())});
        QSqlQuery q = ArchiveSql::run(m_db, QStringLiteral("SELECT name, note IS NULL FROM t"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString());
        QVERIFY(!q.value(0).isNull());
        // note IS NULL yields 1 for the row just written.
        QCOMPARE(q.value(1).toInt(), 1);
    }

    // The guard waits for another connection's write lock and takes it once it is let go.
    void aWriterWaitsForAnotherWritersLock()
    {
        // The same file main uses, opened by a second connection on another thread.
        const QString path = m_dir->filePath(QStringLiteral("index.db"));
        std::promise<void> locked;
        std::promise<void> release;
        // Qt connections belong to the thread that created them, so the holder adds, uses and
        // removes its own connection inside this thread.
        std::thread holder([&path, &locked, release = release.get_future()]() mutable {
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                other.setDatabaseName(path);
                // If open fails, the query gets an invalid database and its exec calls fail.
                QSqlQuery q(other.open() ? other : QSqlDatabase());
                q.exec(QStringLiteral("BEGIN IMMEDIATE"));
                q.exec(QStringLiteral("INSERT INTO t (name) VALUES ('other')"));
                // Signals the main thread only once the lock is held, so the guard below is sure
                // to meet it.
                locked.set_value();
                release.wait();
                q.exec(QStringLiteral("COMMIT"));
            }
            // Removed after the inner scope ends, so no handle to the connection is left.
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        locked.get_future().wait();
        // Lets the holder go after 300 ms, while the main thread is blocked in the guard's begin.
        std::thread releaser([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            release.set_value();
        });
        {
            // Blocks until the holder's commit frees the lock, then writes.
            ArchiveSql::Transaction transaction(m_db);
            ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("mine")});
            transaction.commit();
        }
        releaser.join();
        holder.join();
        // The holder's row and mine, giving 2.
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 2);
    }

    // The guards count their nesting themselves: a read inside a write
    // transaction begins nothing, and the count returns to zero after both.
    void aReadInsideAWriteBeginsNothing()
    {
        QVERIFY(!ArchiveSql::insideTransaction(m_db));
        {
            ArchiveSql::Transaction transaction(m_db);
            {
                // The read guard finds the write transaction open and begins nothing; its end
                // commits nothing either.
                const ArchiveSql::ReadTransaction read(m_db);
                ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("a")});
            }
            QVERIFY(ArchiveSql::insideTransaction(m_db));
            transaction.commit();
        }
        QVERIFY(!ArchiveSql::insideTransaction(m_db));
        {
            const ArchiveSql::ReadTransaction read(m_db);
            QVERIFY(ArchiveSql::insideTransaction(m_db));
        }
        QVERIFY(!ArchiveSql::insideTransaction(m_db));
        // The insert made inside the read guard was committed with the write transaction: 1 row.
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 1);
    }

    // The build's SQLite is the one the driver runs here.
    void theDriverRunsTheBuildsSqlite()
    {
        // builtSqliteVersion is the version the build expects; the running one is read from the
        // open connection.
        QCOMPARE(ArchiveSql::runningSqliteVersion(m_db), ArchiveSql::builtSqliteVersion());
        QVERIFY(!ArchiveSql::sqliteVersionMismatch(ArchiveSql::runningSqliteVersion(m_db),
                                                   ArchiveSql::builtSqliteVersion()));
    }

    // Only an exact string match passes: a newer patch, an older minor and a shorter prefix of the
    // same version are each refused.
    void versionMismatch_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("built");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same") << u"3.40.1"_s << u"3.40.1"_s << false;
        QTest::newRow("newer patch") << u"3.40.2"_s << u"3.40.1"_s << true;
        QTest::newRow("older minor") << u"3.39.4"_s << u"3.40.1"_s << true;
        QTest::newRow("prefix only") << u"3.40"_s << u"3.40.1"_s << true;
    }

    void versionMismatch()
    {
        QFETCH(QString, running);
        QFETCH(QString, built);
        QFETCH(bool, refused);
        const std::optional<QString> message = ArchiveSql::sqliteVersionMismatch(running, built);
        QCOMPARE(message.has_value(), refused);
        if (!refused)
            return;
        // Both versions in Latin digits, each in a left-to-right isolate.
        QVERIFY(message->contains(QChar(0x2066) + running + QChar(0x2069)));
        QVERIFY(message->contains(QChar(0x2066) + built + QChar(0x2069)));
        QVERIFY(message->contains(u"فهرست‌های بایگانی باز نمی‌شوند"_s));
    }

private:
    // Opens a named connection on the shared file with the given connect options; a failed open
    // ends the whole run through qFatal.
    QSqlDatabase connect(const QString &name, const QString &options)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_dir->filePath(QStringLiteral("index.db")));
        db.setConnectOptions(options);
        if (!db.open())
            qFatal("cannot open the test database");
        return db;
    }

    // Recreated in init(), so each test gets its own folder and file.
    std::unique_ptr<QTemporaryDir> m_dir;
    QSqlDatabase m_db;
};

QTEST_GUILESS_MAIN(TestArchiveSql)
#include "test_archive_sql.moc"
