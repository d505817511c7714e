#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include "core_archive/archive_error.h"
#include "core_archive/archive_sql.h"

using namespace velunor;

class TestArchiveSql : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = connect(QStringLiteral("main"), {});
        ArchiveSql::exec(m_db,
                         QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT)"));
    }

    void cleanup()
    {
        m_db = QSqlDatabase();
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
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 1);
    }

    void leavingWithoutCommitRollsBack()
    {
        try {
            ArchiveSql::Transaction transaction(m_db);
            ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("a")});
            ArchiveSql::run(m_db, QStringLiteral("INSERT INTO missing (name) VALUES (?)"), {QStringLiteral("b")});
            transaction.commit();
            QFAIL("the second statement must fail");
        } catch (const ArchiveError &e) {
            QCOMPARE(e.kind(), ArchiveError::Kind::Database);
        }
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
            QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 2);
        } // the outer one rolls back, taking the committed inner step with it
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
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 1);
    }

    void writeLockIsTakenAtBegin()
    {
        // A deferred BEGIN would take the lock only at the first write; the
        // guard takes it at once, so another writer is held off from the start.
        QSqlDatabase other = connect(QStringLiteral("other"), QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        ArchiveSql::Transaction transaction(m_db);
        QSqlQuery begin(other);
        QVERIFY(!begin.exec(QStringLiteral("BEGIN IMMEDIATE")));
        transaction.commit();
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
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t")), 2);
        QCOMPARE(ArchiveSql::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM t WHERE name = 'dropped'")), 0);
    }

    void nullTextBindsEmptyAndExplicitNullBindsNull()
    {
        ArchiveSql::run(m_db, QStringLiteral("INSERT INTO t (name, note) VALUES (?, ?)"),
                        {QString(), QVariant(QMetaType::fromType<QString>())});
        QSqlQuery q = ArchiveSql::run(m_db, QStringLiteral("SELECT name, note IS NULL FROM t"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString());
        QVERIFY(!q.value(0).isNull());
        QCOMPARE(q.value(1).toInt(), 1);
    }

    // The program calls SQLite's own functions on the driver's connection: the
    // SQLite it links must be the driver's version with the driver's options
    // (on Windows they are two copies; a different layout would corrupt memory).
    void programSqliteMatchesTheDriver()
    {
        QVERIFY(ArchiveSql::rawHandle(m_db));
        QSqlQuery version = ArchiveSql::run(m_db, QStringLiteral("SELECT sqlite_version()"));
        QVERIFY(version.next());
        QCOMPARE(version.value(0).toString(), QString::fromLatin1(sqlite3_libversion()));
        QStringList driverOptions;
        QSqlQuery options = ArchiveSql::run(m_db, QStringLiteral("PRAGMA compile_options"));
        while (options.next())
            driverOptions << options.value(0).toString();
        QStringList programOptions;
        for (int i = 0; const char *option = sqlite3_compileoption_get(i); ++i)
            programOptions << QString::fromLatin1(option);
        driverOptions.sort();
        programOptions.sort();
        QCOMPARE(programOptions, driverOptions);
        // The driver's connection answers through the program's SQLite.
        QCOMPARE(sqlite3_get_autocommit(ArchiveSql::rawHandle(m_db)), 1);
    }

private:
    QSqlDatabase connect(const QString &name, const QString &options)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_dir->filePath(QStringLiteral("index.db")));
        db.setConnectOptions(options);
        if (!db.open())
            qFatal("cannot open the test database");
        return db;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QSqlDatabase m_db;
};

QTEST_GUILESS_MAIN(TestArchiveSql)
#include "test_archive_sql.moc"
