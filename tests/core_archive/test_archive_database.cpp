/*
 * Qt Test suite for ArchiveDatabase and for ArchiveDb, which runs posted work on a database
 * thread. It checks the schema and meta rows of a fresh index, meta writes, when a root is
 * reopened, the upgrade of older index files, failed openings, the letters tables, damaged-index
 * replacement, and the order in which posted work runs. Before each test, init installs a fresh
 * ScriptedCommandRunner in Platform so the tests can count the commands initialize issues, such as
 * "attrib". The helpers in the anonymous namespace build fixture files through a separate SQLite
 * connection, read single columns of raw SQL, turn State errors into comparable strings, and wait
 * on futures with a deadline.
 */
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "platform/platform.h"
#include "scripted_command_runner.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Collects column `index` of every row as a string, in query order. A failed exec yields the
// single entry "<error>" rather than an empty list, so a bad statement cannot pass a comparison
// that expects no rows, such as the one in laterVersionWithMetaOnlyOpensAndReopens.
QStringList column(QSqlDatabase &db, const QString &sql, int index = 0)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return {QStringLiteral("<error>")};
    QStringList out;
    while (q.next())
        out << q.value(index).toString();
    return out;
}

// Whether the future finishes within ten seconds (a lost job would hang the test).
template<typename T>
bool finishes(const QFuture<T> &future)
{
    // Polls every 100 microseconds for at most 10000 ms and reports false instead of blocking, so
    // a job the database thread never runs fails the test rather than hanging it.
    const QDeadlineTimer deadline(10000);
    while (!future.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(100);
    }
    return true;
}

// Runs `sql` on a database file outside any ArchiveDatabase (fixtures of older indexes).
void prepareFile(const QString &path, const QStringList &statements)
{
    // The connection has a fixed name of its own so it never collides with ArchiveDatabase's
    // connection. The inner scope destroys the handle and its queries before removeDatabase, which
    // Qt requires before a connection can be removed.
    const QString name = QStringLiteral("fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(sql));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Only an ArchiveError of kind State gives back its message. Another kind gives "<other kind>" and
// no throw gives "<no error>", so one QCOMPARE checks both the kind and the text. Exceptions of
// other types propagate.
QString stateErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ArchiveError &e) {
        return e.kind() == ArchiveError::Kind::State ? e.message() : QStringLiteral("<other kind>");
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestArchiveDatabase : public QObject {
    Q_OBJECT

private:
    // Replaced in every init, so each test's command counts start from zero.
    std::shared_ptr<test::ScriptedCommandRunner> m_runner;

private slots:
    void init()
    {
        m_runner = std::make_shared<test::ScriptedCommandRunner>();
        Platform::setCommandRunner(m_runner);
    }
    // Clears the runner so no later code reaches the runner of a finished test.
    void cleanup() { Platform::setCommandRunner(nullptr); }

    void freshRootGetsSchemaAndMeta()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("a/archive"));
        ArchiveDatabase db;
        // The root "a/archive" does not exist yet; initialize creates the folders and the index
        // file under it and issues the hide command exactly once.
        QSqlDatabase &c = db.initialize(root);
        QVERIFY(QFile::exists(ArchivePaths::dbPath(root)));
        QCOMPARE(m_runner->count(QStringLiteral("attrib +h")), 1);

        // user_version carries the schema version, 2. Letter tables and indexes are filtered out
        // here because everyOpeningBringsTheLettersTables covers them.
        QCOMPARE(column(c, QStringLiteral("PRAGMA user_version")), QStringList{QStringLiteral("2")});
        QCOMPARE(column(c,
                        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'letter%' ORDER BY name")),
                 (QStringList{u"deliveries"_s, u"documents"_s, u"folder_state"_s, u"meta"_s, u"pdfs"_s, u"people"_s}));
        QCOMPARE(column(c,
                        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                       "AND name LIKE 'idx_%' AND name NOT LIKE 'idx_letter%' ORDER BY name")),
                 (QStringList{u"idx_deliveries_doc_number"_s, u"idx_deliveries_jym"_s, u"idx_deliveries_rel_dir"_s,
                              u"idx_docs_doc_id"_s, u"idx_docs_jym"_s, u"idx_pdfs_file_name"_s, u"idx_pdfs_jym"_s,
                              u"idx_people_document_id"_s}));
        // Column 1 of table_info is the column name, so each list states the columns in their
        // declared order.
        QCOMPARE(column(c, QStringLiteral("PRAGMA table_info(meta)"), 1), (QStringList{u"key"_s, u"value"_s}));
        QCOMPARE(
            column(c, QStringLiteral("PRAGMA table_info(pdfs)"), 1),
            (QStringList{u"id"_s, u"uid"_s, u"file_name"_s, u"rel_path"_s, u"jy"_s, u"jm"_s, u"jd"_s, u"jym"_s,
                         u"time_hm"_s, u"date_source"_s, u"added_at"_s, u"updated_at"_s, u"file_size"_s, u"source"_s}));
        QCOMPARE(column(c, QStringLiteral("PRAGMA table_info(documents)"), 1),
                 (QStringList{u"id"_s, u"uid"_s, u"doc_id"_s, u"doc_type"_s, u"rel_dir"_s, u"jy"_s, u"jm"_s, u"jd"_s,
                              u"jym"_s, u"date_source"_s, u"created_at"_s, u"updated_at"_s, u"source"_s}));
        QCOMPARE(column(c, QStringLiteral("PRAGMA table_info(people)"), 1),
                 (QStringList{u"id"_s, u"uid"_s, u"document_id"_s, u"full_name"_s, u"national_id"_s, u"recorded"_s,
                              u"video_file_name"_s, u"recorded_at"_s, u"created_at"_s, u"updated_at"_s}));
        QCOMPARE(column(c, QStringLiteral("PRAGMA table_info(folder_state)"), 1),
                 (QStringList{u"rel_folder"_s, u"mtime"_s, u"file_count"_s, u"total_size"_s, u"checked_at"_s}));
        QCOMPARE(column(c, QStringLiteral("PRAGMA table_info(deliveries)"), 1),
                 (QStringList{u"id"_s, u"uid"_s, u"full_name"_s, u"doc_number"_s, u"rel_dir"_s, u"jy"_s, u"jm"_s,
                              u"jd"_s, u"jym"_s, u"time_hm"_s, u"fingerprint_file"_s, u"pdf_file"_s,
                              u"fingerprint_sha256"_s, u"pdf_sha256"_s, u"created_at"_s, u"updated_at"_s}));

        // people.document_id -> documents.id ON DELETE CASCADE, and foreign keys are on.
        QSqlQuery fk(c);
        // foreign_key_list rows hold the target table at index 2, the from column at 3, the to
        // column at 4 and the ON DELETE action at 6.
        QVERIFY(fk.exec(QStringLiteral("PRAGMA foreign_key_list(people)")) && fk.next());
        QCOMPARE(fk.value(2).toString(), QStringLiteral("documents"));
        QCOMPARE(fk.value(3).toString(), QStringLiteral("document_id"));
        QCOMPARE(fk.value(4).toString(), QStringLiteral("id"));
        QCOMPARE(fk.value(6).toString(), QStringLiteral("CASCADE"));
        fk.finish();
        QSqlQuery q(c);
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO documents (doc_id, created_at, updated_at) VALUES ('1', 't', 't')")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO people (document_id, full_name) VALUES (1, 'x')")));
        // Document 99 does not exist, so this insert is refused only if foreign keys are enforced
        // on this connection. Deleting document 1 then cascades and leaves people empty.
        QVERIFY(!q.exec(QStringLiteral("INSERT INTO people (document_id, full_name) VALUES (99, 'y')")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM documents WHERE id = 1")));
        QCOMPARE(column(c, QStringLiteral("SELECT COUNT(*) FROM people")), QStringList{QStringLiteral("0")});

        // A device id is six lowercase letters or digits. archive_uid is 17 characters and begins
        // with it, and uids() hands out new uids with the same prefix, so the generator takes its
        // device id from the stored meta.
        static const QRegularExpression deviceShape(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9]{6}")));
        const QString deviceId = db.getMeta(QStringLiteral("device_id")).value_or(QString());
        QVERIFY2(deviceShape.match(deviceId).hasMatch(), qPrintable(deviceId));
        const QString archiveUid = db.getMeta(QStringLiteral("archive_uid")).value_or(QString());
        QCOMPARE(archiveUid.size(), 17);
        QVERIFY(archiveUid.startsWith(deviceId));
        QCOMPARE(db.getMeta(QStringLiteral("v21_bug_fix")), std::optional<QString>(QStringLiteral("true")));
        QCOMPARE(db.getMeta(QStringLiteral("schema_version")), std::optional<QString>(QStringLiteral("2")));
        // A freshly created index carries no needs_rebuild key.
        QCOMPARE(db.getMeta(QStringLiteral("needs_rebuild")), std::nullopt);
        QVERIFY(db.uids().newUid().startsWith(deviceId));
    }

    void metaRoundTrip()
    {
        QTemporaryDir tmp;
        ArchiveDatabase db;
        db.initialize(tmp.path());
        // The second write to the same key replaces the first. Quotes, braces and non-ASCII text
        // come back unchanged.
        db.setMeta(QStringLiteral("letterhead"), QStringLiteral("{\"a\": 'b'}"));
        db.setMeta(QStringLiteral("letterhead"), QStringLiteral("دوم"));
        QCOMPARE(db.getMeta(QStringLiteral("letterhead")), std::optional<QString>(QStringLiteral("دوم")));
    }

    void sameRootKeepsConnectionOtherTextReopens()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("root"));
        ArchiveDatabase db;
        db.initialize(root);
        // The identical root text keeps the open connection, so the hide command is not issued
        // again.
        db.initialize(root);
        QCOMPARE(m_runner->count(QStringLiteral("attrib")), 1);
        // The text is compared as given: a trailing slash counts as another root, so the index is
        // reopened (second attrib) and root() reports the new text.
        db.initialize(root + QLatin1Char('/'));
        QCOMPARE(m_runner->count(QStringLiteral("attrib")), 2);
        QCOMPARE(db.root(), root + QLatin1Char('/'));
        QVERIFY(db.isOpen());
    }

    void oldDeliveriesTableGainsTimeColumnOnce()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(QDir().mkpath(ArchivePaths::systemDir(root)));
        // Builds a version-1 index whose deliveries table has 15 columns and no time_hm, holding
        // one row.
        prepareFile(
            ArchivePaths::dbPath(root),
            {QStringLiteral("CREATE TABLE deliveries (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT UNIQUE, "
                            "full_name TEXT NOT NULL, doc_number TEXT NOT NULL DEFAULT '', "
                            "rel_dir TEXT NOT NULL DEFAULT '', jy INTEGER NOT NULL DEFAULT 0, "
                            "jm INTEGER NOT NULL DEFAULT 0, jd INTEGER NOT NULL DEFAULT 0, "
                            "jym INTEGER NOT NULL DEFAULT 0, fingerprint_file TEXT, pdf_file TEXT, "
                            "fingerprint_sha256 TEXT, pdf_sha256 TEXT, created_at TEXT NOT NULL, "
                            "updated_at TEXT NOT NULL)"),
             QStringLiteral("INSERT INTO deliveries (full_name, created_at, updated_at) VALUES ('x', 't', 't')"),
             QStringLiteral("PRAGMA user_version = 1")});

        // Two openings show that the upgrade adds time_hm on the first one and that the second
        // opening neither adds it again nor fails.
        for (int round = 0; round < 2; ++round) {
            ArchiveDatabase db;
            QSqlDatabase &c = db.initialize(root);
            const QStringList names = column(c, QStringLiteral("PRAGMA table_info(deliveries)"), 1);
            // The 15 fixture columns plus time_hm make 16. Column 2 of table_info is the declared
            // type, here TEXT.
            QCOMPARE(names.size(), 16);
            QCOMPARE(names.last(), QStringLiteral("time_hm"));
            QCOMPARE(names.count(QStringLiteral("time_hm")), 1);
            QCOMPARE(column(c, QStringLiteral("PRAGMA table_info(deliveries)"), 2).last(), QStringLiteral("TEXT"));
            // The row written before the upgrade survives it.
            QCOMPARE(column(c, QStringLiteral("SELECT full_name FROM deliveries")), QStringList{QStringLiteral("x")});
            db.close();
        }
    }

    void emptyDeviceIdIsReplaced()
    {
        QTemporaryDir tmp;
        QString archiveUid;
        {
            ArchiveDatabase db;
            db.initialize(tmp.path());
            archiveUid = db.getMeta(QStringLiteral("archive_uid")).value_or(QString());
            // An explicitly empty device id is stored, and v21_bug_fix is set to "false", so the
            // reopening below can show which keys it rewrites.
            db.setMeta(QStringLiteral("device_id"), QString(QLatin1String("")));
            db.setMeta(QStringLiteral("v21_bug_fix"), QStringLiteral("false"));
        }
        ArchiveDatabase db;
        // The reopening writes a new six-character device id, which also reaches uids().
        // archive_uid and v21_bug_fix keep their stored values.
        db.initialize(tmp.path());
        const QString deviceId = db.getMeta(QStringLiteral("device_id")).value_or(QString());
        QCOMPARE(deviceId.size(), 6);
        QCOMPARE(db.uids().deviceId(), deviceId);
        QCOMPARE(db.getMeta(QStringLiteral("archive_uid")), std::optional<QString>(archiveUid));
        QCOMPARE(db.getMeta(QStringLiteral("v21_bug_fix")), std::optional<QString>(QStringLiteral("false")));
    }

    void operationAfterCloseFails()
    {
        QTemporaryDir tmp;
        ArchiveDatabase db;
        // Before any initialize, reads throw a State error with the not-initialized message.
        QCOMPARE(stateErrorOf([&] { db.getMeta(QStringLiteral("device_id")); }),
                 QStringLiteral("Archive database not initialized. Call initialize() first."));
        db.initialize(tmp.path());
        db.close();
        // A second close on an already closed instance does not throw.
        db.close();
        QVERIFY(!db.isOpen());
        QCOMPARE(stateErrorOf([&] { db.setMeta(QStringLiteral("a"), QStringLiteral("b")); }),
                 QStringLiteral("Archive database not initialized. Call initialize() first."));
        // After close, writes and require() throw the same State error as before the first
        // initialize.
        QCOMPARE(stateErrorOf([&] { db.require(); }),
                 QStringLiteral("Archive database not initialized. Call initialize() first."));
    }

    // On another SQLite than the build's the archive does not open, and nothing
    // is written to its index; on the build's own it opens as usual.
    void anotherSqliteThanTheBuildsIsRefused()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        ArchiveDatabase db;
        // Learns the SQLite version of this build from a real opening, then deletes the file so
        // the refused opening can be shown to write nothing.
        const QString running = ArchiveSql::runningSqliteVersion(db.initialize(root));
        db.close();
        QFile::remove(ArchivePaths::dbPath(root));
        QString message;
        try {
            // The second argument gives the SQLite version the opening must match. "3.0.0" differs
            // from the running one, so initialize throws a Database error.
            db.initialize(root, u"3.0.0"_s);
        } catch (const ArchiveError &error) {
            QCOMPARE(error.kind(), ArchiveError::Kind::Database);
            message = error.message();
        }
        // sqliteVersionMismatch returns an optional message; the thrown text must equal it
        // exactly.
        QCOMPARE(std::optional(message), ArchiveSql::sqliteVersionMismatch(running, u"3.0.0"_s));
        QVERIFY(!db.isOpen());
        // Size 0 means the refused opening left the index missing or empty.
        QVERIFY(!QFileInfo(ArchivePaths::dbPath(root)).size());
        // Without the version argument the same root opens normally and gets the current schema.
        db.initialize(root);
        QVERIFY(db.isOpen());
        QCOMPARE(db.getMeta(u"schema_version"_s), std::optional(u"2"_s));
    }

    void failedMetaStepLeavesInstanceClosed()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(QDir().mkpath(ArchivePaths::systemDir(root)));
        // A meta table that refuses every row makes the device id step fail.
        prepareFile(ArchivePaths::dbPath(root),
                    {QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT CHECK (0))"),
                     QStringLiteral("PRAGMA user_version = 2")});
        ArchiveDatabase db;
        // CHECK (0) rejects every row written to meta, so the device id step throws.
        QVERIFY_THROWS_EXCEPTION(ArchiveError, db.initialize(root));
        QVERIFY(!db.isOpen());
        // After the failure the uid generator still holds unknownDeviceId, and the instance
        // reports not initialized rather than keeping a half-open index.
        QCOMPARE(db.uids().deviceId(), UidGenerator::unknownDeviceId());
        QCOMPARE(stateErrorOf([&] { db.getMeta(QStringLiteral("device_id")); }),
                 ArchiveDatabase::notInitializedMessage());
        // The next call tries again instead of taking the half-open index.
        QVERIFY_THROWS_EXCEPTION(ArchiveError, db.initialize(root));
        // The hide command ran on both attempts, so the second initialize redid the opening steps.
        QCOMPARE(m_runner->count(QStringLiteral("attrib")), 2);
    }

    void laterVersionWithMetaOnlyOpensAndReopens()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(QDir().mkpath(ArchivePaths::systemDir(root)));
        // The fixture claims user_version 5, later than this program's 2, and has only a meta
        // table.
        prepareFile(ArchivePaths::dbPath(root),
                    {QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"),
                     QStringLiteral("PRAGMA user_version = 5")});
        // On the first opening user_version becomes 2. The second opening, which now sees 2, still
        // adds none of pdfs, documents or people, while device_id is written to meta.
        for (int opening = 0; opening < 2; ++opening) {
            ArchiveDatabase db;
            QSqlDatabase &c = db.initialize(root);
            QVERIFY(db.isOpen());
            // Opened without schema changes and marked with this program's version.
            QCOMPARE(column(c, QStringLiteral("PRAGMA user_version")), QStringList{QStringLiteral("2")});
            QCOMPARE(column(c,
                            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN "
                                           "('pdfs', 'documents', 'people')")),
                     QStringList());
            QVERIFY(db.getMeta(QStringLiteral("device_id")));
            db.close();
        }
    }

    // The letters tables come with every opening of an index, without anything registered first.
    void everyOpeningBringsTheLettersTables()
    {
        QTemporaryDir tmp;
        ArchiveDatabase db;
        db.initialize(tmp.path());
        // The letters tables and the letters_schema meta value "1" are present right after
        // initialize, with nothing registered first.
        QCOMPARE(column(db.require(),
                        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN "
                                       "('letters', 'letter_attachments', 'letter_links') ORDER BY name")),
                 (QStringList{u"letter_attachments"_s, u"letter_links"_s, u"letters"_s}));
        QCOMPARE(db.getMeta(QStringLiteral("letters_schema")), std::optional<QString>(QStringLiteral("1")));
    }

    // Letters tables that cannot be made (a view stands where a table belongs) are
    // logged; the index still opens and serves the records.
    void aFailingLettersSchemaLeavesTheIndexUsable()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(ArchivePaths::systemDir(tmp.path())));
        // A view named letter_links blocks creation of the table of that name, which makes the
        // letters schema step fail.
        prepareFile(ArchivePaths::dbPath(tmp.path()),
                    {QStringLiteral("CREATE VIEW letter_links AS SELECT 1 AS letter_a, 2 AS letter_b")});
        ArchiveDatabase db;
        // Registered before initialize. Qt Test fails the test if this warning is not emitted, and
        // also fails it on any other unexpected warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^archive letters schema failed: ")));
        db.initialize(tmp.path());

        QVERIFY(db.isOpen());
        QCOMPARE(db.getMeta(QStringLiteral("schema_version")), std::optional<QString>(QStringLiteral("2")));
        // The core pdfs table still accepts and serves a row after the letters step failed.
        db.pdfs().upsertPdf(QStringLiteral("a.pdf"), 1, QStringLiteral("pdf/1403/1403-01/a.pdf"),
                            QStringLiteral("import"),
                            JalaliStamp{1403, 1, 2, std::nullopt, QStringLiteral("database")});
        QVERIFY(db.pdfs().pdfExists(QStringLiteral("a.pdf")));
    }

    void damagedIndexIsSetAsideAndReplaced_data()
    {
        // Each row names the damage done to a filled index: none, the first 100 bytes, or three
        // pages in the middle.
        QTest::addColumn<QString>("damage");
        QTest::newRow("healthy") << QString();
        QTest::newRow("garbage header") << QStringLiteral("header");
        QTest::newRow("damaged page deep in the file") << QStringLiteral("page");
    }
    void damagedIndexIsSetAsideAndReplaced()
    {
        QFETCH(QString, damage);
        QTemporaryDir tmp;
        // A folder of Persian name, as offices name theirs: the check opens the index by it too.
        const QString root = tmp.filePath(QStringLiteral("بایگانی دفترخانه"));
        {
            ArchiveDatabase db;
            db.initialize(root);
            QSqlQuery q(db.require());
            QVERIFY(q.exec(QStringLiteral("BEGIN")));
            // 3000 rows with long names in one transaction make the file larger than 20 pages of
            // 4096 bytes, so damage in the middle stays clear of the header and schema pages.
            for (int i = 0; i < 3000; ++i) {
                QVERIFY(q.prepare(QStringLiteral(
                    "INSERT INTO pdfs (uid, file_name, rel_path, added_at, updated_at) VALUES (?, ?, ?, 'x', 'x')")));
                const QString name = QStringLiteral("%1_a_rather_long_name_to_fill_pages.pdf").arg(i);
                // The uid is "abcdef" followed by the number zero-padded to 11 digits, 17
                // characters in all; for example i = 42 gives "abcdef00000000042".
                q.addBindValue(QStringLiteral("abcdef%1").arg(i, 11, 10, QLatin1Char('0')));
                q.addBindValue(name);
                q.addBindValue(QStringLiteral("pdf/1402/1402-07/") + name);
                QVERIFY(q.exec());
            }
            QVERIFY(q.exec(QStringLiteral("COMMIT")));
            // Releases the prepared statement so the connection can close without a live query.
            q = QSqlQuery();
            db.close();
        }
        // The path is spelled out here, so the test also fixes the index location as
        // .archive/index.db under the root.
        const QString index = root + QStringLiteral("/.archive/index.db");
        QByteArray before;
        {
            QFile file(index);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 20 * 4096);
            if (damage == QStringLiteral("header")) {
                // Overwrites the 100-byte SQLite file header, so the file is no longer recognized
                // as a database.
                file.write(QByteArray(100, 'x'));
            } else if (damage == QStringLiteral("page")) {
                // Pages of the middle of the file: the header and schema stay whole.
                file.seek(file.size() / 2 / 4096 * 4096);
                file.write(QByteArray(3 * 4096, char(0x5a)));
            }
            file.close();
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Keeps the damaged bytes so the set-aside copy can be compared with them byte for
            // byte.
            before = file.readAll();
        }

        if (!damage.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("archive index: damaged index kept as")));
        ArchiveDatabase db;
        // quickCheck reports on the index at the root and replaceDamagedIndex acts on that report.
        // It returns true only when it moved the file aside; in every case db ends up open.
        const bool replaced = db.replaceDamagedIndex(root, ArchiveDatabase::quickCheck(root));
        QCOMPARE(replaced, !damage.isEmpty());
        QVERIFY(db.isOpen());
        // A replaced index starts empty; a healthy one keeps its 3000 rows.
        QCOMPARE(db.pdfs().getAllPdfs().isEmpty(), replaced);
        const QStringList aside
            = QDir(root + QStringLiteral("/.archive")).entryList({QStringLiteral("index.db.damaged-*")}, QDir::Files);
        // Exactly one index.db.damaged-* file exists after a replacement, and none otherwise.
        QCOMPARE(aside.size(), replaced ? 1 : 0);
        if (replaced) {
            QFile kept(root + QStringLiteral("/.archive/") + aside.first());
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), before);
            QVERIFY(db.months().isIndexEmpty());
        }
        db.close();
    }

    void unopenableRootFails()
    {
        QTemporaryDir tmp;
        // The root is a plain file, so nothing can be created beneath it and initialize must throw
        // and stay closed.
        const QString file = tmp.filePath(QStringLiteral("plain"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ArchiveDatabase db;
        QVERIFY_THROWS_EXCEPTION(ArchiveError, db.initialize(file));
        QVERIFY(!db.isOpen());
    }

    void databaseThreadRunsWorkAndCarriesErrors()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        // ArchiveDb::run posts the function to the database thread and returns a future for its
        // result.
        QFuture<QString> opened = ArchiveDb::run([root](ArchiveDatabase &db) {
            db.initialize(root);
            return db.getMeta(QStringLiteral("schema_version")).value_or(QString());
        });
        QCOMPARE(opened.result(), QStringLiteral("2"));

        // The same thread keeps the same instance between calls.
        QFuture<bool> stillOpen = ArchiveDb::run([](ArchiveDatabase &db) { return db.isOpen(); });
        QVERIFY(stillOpen.result());

        // Waits for the close so the next job is sure to find the instance closed.
        ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
        QFuture<QString> closed = ArchiveDb::run(
            [](ArchiveDatabase &db) { return db.getMeta(QStringLiteral("device_id")).value_or(QString()); });
        try {
            // An ArchiveError thrown in the job is rethrown from waitForFinished with its message
            // intact.
            closed.waitForFinished();
            QFAIL("expected an error");
        } catch (const ArchiveError &e) {
            QCOMPARE(e.message(), ArchiveDatabase::notInitializedMessage());
        }

        // An exception of another type leaves the future as an ArchiveError.
        QFuture<int> wrapped = ArchiveDb::run([](ArchiveDatabase &) -> int { throw std::runtime_error("boom"); });
        QVERIFY_THROWS_EXCEPTION(ArchiveError, wrapped.waitForFinished());
    }

    // Work posted while the thread runs other work, just after it ran out of
    // work, and after it has slept a while: every piece runs once, on the one
    // database thread, in the order it was posted.
    void databaseThreadRunsPostedWorkInOrder()
    {
        // Pauses between posts, in microseconds.
        const std::vector<int> pauses{0, 0, 30, 100, 150, 400, 2000, 10000, 0, 250};
        // Only jobs push to this vector, so its order is the order in which the database thread
        // ran them.
        auto ran = std::make_shared<std::vector<int>>(); // touched on the database thread only
        // The thread's identity is taken first, so every later result can be compared with it.
        QThread *dbThread = ArchiveDb::run([](ArchiveDatabase &) { return QThread::currentThread(); }).result();
        QVERIFY(dbThread != QThread::currentThread());
        QList<QFuture<QThread *>> futures;
        for (int i = 0; i < 200; ++i) {
            QThread::usleep(pauses[i % pauses.size()]);
            futures << ArchiveDb::run([ran, i](ArchiveDatabase &) {
                ran->push_back(i);
                return QThread::currentThread();
            });
            // Every few posts, wait for the answer before the next one, as a page does.
            if (i % 3 == 0)
                QVERIFY(finishes(futures.last()));
        }
        for (const QFuture<QThread *> &future : std::as_const(futures)) {
            QVERIFY(finishes(future));
            // Each job reports the same database thread, never the test thread.
            QCOMPARE(future.result(), dbThread);
        }
        std::vector<int> expected(200);
        for (int i = 0; i < 200; ++i)
            expected[i] = i;
        // The vector holds 0 to 199 once each and in order, so no job was lost, repeated or
        // reordered.
        QCOMPARE(*ran, expected);
    }

    // Work posted by work on the database thread goes behind what was posted
    // before it; work posted from several threads at once keeps each one's order.
    void databaseThreadQueuesWorkFromItselfAndFromOtherThreads()
    {
        auto ran = std::make_shared<QStringList>();
        auto zPosted = std::make_shared<QSemaphore>();
        auto inner = std::make_shared<QFuture<void>>();
        QFuture<void> x = ArchiveDb::run([ran, zPosted, inner](ArchiveDatabase &) {
            ran->append(u"x"_s);
            // x blocks until the test thread has posted z, so z is queued before x posts y from
            // within the database thread.
            zPosted->acquire();
            *inner = ArchiveDb::run([ran](ArchiveDatabase &) { ran->append(u"y"_s); });
        });
        QFuture<void> z = ArchiveDb::run([ran](ArchiveDatabase &) { ran->append(u"z"_s); });
        zPosted->release();
        QVERIFY(finishes(x));
        QVERIFY(finishes(*inner));
        QVERIFY(finishes(z));
        // y was posted from inside x but after z, so it runs last: x, z, y.
        QCOMPARE(*ran, (QStringList{u"x"_s, u"z"_s, u"y"_s}));

        // Four threads each post 150 jobs and pause 1 ms after every 50th post, so their posts
        // interleave with one another.
        constexpr int kPosters = 4;
        constexpr int kEach = 150;
        auto seen = std::make_shared<std::vector<std::vector<int>>>(kPosters);
        std::vector<std::unique_ptr<QThread>> posters;
        // The poster threads append to one list, so each append is taken under this mutex.
        QMutex futuresMutex;
        QList<QFuture<void>> futures;
        for (int p = 0; p < kPosters; ++p) {
            posters.emplace_back(QThread::create([p, seen, &futuresMutex, &futures] {
                for (int i = 0; i < kEach; ++i) {
                    QFuture<void> f = ArchiveDb::run([p, i, seen](ArchiveDatabase &) { (*seen)[p].push_back(i); });
                    QMutexLocker lock(&futuresMutex);
                    futures << f;
                    if (i % 50 == 49)
                        QThread::usleep(1000);
                }
            }));
            posters.back()->start();
        }
        for (auto &poster : posters)
            QVERIFY(poster->wait(QDeadlineTimer(10000)));
        for (const QFuture<void> &f : std::as_const(futures))
            QVERIFY(finishes(f));
        std::vector<int> expected(kEach);
        for (int i = 0; i < kEach; ++i)
            expected[i] = i;
        // Only the order within each poster is checked, since the interleaving between posters may
        // differ from run to run.
        for (int p = 0; p < kPosters; ++p)
            QCOMPARE((*seen)[p], expected);
    }
};

// Runs the tests under a QCoreApplication without a GUI. The moc include supplies the meta-object
// code for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestArchiveDatabase)
#include "test_archive_database.moc"
