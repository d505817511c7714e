/*
 * Checks the letter tables that opening an archive index builds: a fresh archive gets four letter
 * tables, a letters_schema meta key of 1 and one timestamped copy of the index taken before the
 * upgrade. Each test gets its own temporary folder, and nothing creates the archive subfolder
 * inside it until the store first opens it. The index is shared through test::letters() and
 * test::archiveIndex(), so cleanup closes it before the folder goes. The tests also pin column
 * order, index names, the link and cascade constraints, and a repeated upgrade when the key is
 * lost or unknown. They cover rotation of old copies, a failed upgrade that leaves no letter
 * objects, and refusal on an unreadable or uncreatable index.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestLettersSchema : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void freshArchiveGetsTablesAndOneCopy();
    void anyOpenOfTheIndexBringsTheTables();
    void columnsInOrder_data();
    void columnsInOrder();
    void indexes();
    void linkRowsMustBeOrdered();
    void deletingLetterCascades();
    void lostSchemaKeyUpgradesAgainKeepingRows();
    void rotationKeepsFiveGreatest();
    void failedUpgradeLeavesIndexUsable();
    void isReadyOnUnreadableIndex();

private:
    QStringList backups() const;
    // Goes through the letter store on every call, so a test can use it before or after reopen
    // without holding a reference to an old connection.
    QSqlDatabase &db() { return test::letters().open(m_root); }
    // Closes the index and opens it again through the letter store, so the schema check runs anew
    // against whatever the test left in the meta table.
    void reopen()
    {
        test::archiveIndex().close();
        test::letters().open(m_root);
    }

    // Held by pointer so init can make a fresh folder for each test and cleanup can delete it
    // after the index is closed.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Path of the archive folder inside the temporary folder; the store creates it on first open.
    QString m_root;
};

void TestLettersSchema::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_root = m_tmp->filePath(u"archive"_s);
}

void TestLettersSchema::cleanup()
{
    // The index is closed first so no connection still points into the folder being removed.
    test::archiveIndex().close();
    m_tmp.reset();
}

QStringList TestLettersSchema::backups() const
{
    // Only files, sorted by name; the fixed 13-digit time in each copy's name makes name order
    // also time order.
    return QDir(m_root + u"/.archive/backups"_s).entryList(QDir::Files, QDir::Name);
}

void TestLettersSchema::freshArchiveGetsTablesAndOneCopy()
{
    // isReady on a folder with no index creates it, upgrades it from version 0 to 1 and must leave
    // exactly one copy.
    QVERIFY(test::letters().isReady(m_root));
    const QStringList copies = backups();
    QCOMPARE(copies.size(), 1);
    static const QRegularExpression name(
        QRegularExpression::anchoredPattern(u"index_letters_v0_to_v1_[0-9]{13}\\.db"_s));
    QVERIFY2(name.match(copies.first()).hasMatch(), qPrintable(copies.first()));
    QCOMPARE(test::archiveIndex().getMeta(u"letters_schema"_s), std::optional<QString>(u"1"_s));

    // The key now reads 1, so opening again takes no new copy.
    reopen();
    QCOMPARE(backups().size(), 1);
}

void TestLettersSchema::anyOpenOfTheIndexBringsTheTables()
{
    // Opened by the archive itself, not through the letter store.
    QSqlDatabase &archive = test::archiveIndex().initialize(m_root);
    QSqlQuery q(archive);
    // LIKE 'letter%' also matches the letters table itself, so the four are letters,
    // letter_attachments, letter_links and letter_contacts.
    QVERIFY(q.exec(u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'letter%'"_s));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 4);
}

void TestLettersSchema::columnsInOrder_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("letters") << u"letters"_s
                             << QStringList{u"id"_s,          u"uid"_s,        u"kind"_s,       u"number"_s,
                                            u"number_year"_s, u"number_seq"_s, u"jy"_s,         u"jm"_s,
                                            u"jd"_s,          u"jym"_s,        u"time_hm"_s,    u"party"_s,
                                            u"party_norm"_s,  u"status"_s,     u"subject"_s,    u"subject_norm"_s,
                                            u"body"_s,        u"rel_dir"_s,    u"created_at"_s, u"updated_at"_s};
    QTest::newRow("letter_attachments") << u"letter_attachments"_s
                                        << QStringList{u"id"_s,        u"uid"_s,           u"letter_id"_s,
                                                       u"file_name"_s, u"original_name"_s, u"mime"_s,
                                                       u"size"_s,      u"sha256"_s,        u"uploaded_at"_s};
    QTest::newRow("letter_links") << u"letter_links"_s << QStringList{u"letter_a"_s, u"letter_b"_s, u"created_at"_s};
    QTest::newRow("letter_contacts") << u"letter_contacts"_s
                                     << QStringList{u"id"_s, u"name"_s, u"name_norm"_s, u"created_at"_s};
}

void TestLettersSchema::columnsInOrder()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QSqlQuery q(db());
    // Field 1 of each table_info row is the column name.
    QVERIFY(q.exec(u"PRAGMA table_info(%1)"_s.arg(table)));
    QStringList got;
    while (q.next())
        got << q.value(1).toString();
    QCOMPARE(got, columns);
}

void TestLettersSchema::indexes()
{
    QStringList got;
    for (const QString &table : {u"letters"_s, u"letter_attachments"_s, u"letter_links"_s, u"letter_contacts"_s}) {
        QSqlQuery q(db());
        QVERIFY(q.exec(u"PRAGMA index_list(%1)"_s.arg(table)));
        while (q.next()) {
            // Field 1 of each index_list row is the index name and field 2 its unique flag.
            const QString name = q.value(1).toString();
            // sqlite_autoindex entries come from PRIMARY KEY or UNIQUE constraints, so only the
            // named indexes are compared.
            if (!name.startsWith(u"sqlite_autoindex"_s)) {
                got << name;
                QCOMPARE(q.value(2).toInt(), 0); // none of them unique
            }
        }
    }
    // Both lists are sorted so the comparison does not depend on the order index_list returns them
    // in.
    got.sort();
    QStringList expected{u"idx_letters_kind_number"_s, u"idx_letters_out_seq"_s,           u"idx_letters_jym"_s,
                         u"idx_letters_party_norm"_s,  u"idx_letter_attachments_letter"_s, u"idx_letter_links_b"_s};
    expected.sort();
    QCOMPARE(got, expected);
}

namespace {
// Inserts a minimal letter with the given id and a uid built from it, e.g. id 3 gives uid3abc; the
// other columns take fixed values or their defaults.
void insertLetter(QSqlDatabase &db, int id)
{
    QSqlQuery q(db);
    QVERIFY(q.prepare(u"INSERT INTO letters (id, uid, kind, number, time_hm, party, party_norm, status, created_at, "
                      "updated_at) VALUES (?, ?, 'in', '1', '0900', 'p', 'p', 'sent', 'x', 'x')"_s));
    q.addBindValue(id);
    q.addBindValue(u"uid%1abc"_s.arg(id));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// Returns whether the insert succeeded, so tests can assert that the schema refuses a pair.
bool insertLink(QSqlDatabase &db, int a, int b)
{
    QSqlQuery q(db);
    q.prepare(u"INSERT INTO letter_links (letter_a, letter_b, created_at) VALUES (?, ?, 'x')"_s);
    q.addBindValue(a);
    q.addBindValue(b);
    return q.exec();
}

// Letters 1 and 2, linked, the first with one attachment.
void insertLinkedPair(QSqlDatabase &db)
{
    for (int id : {1, 2})
        insertLetter(db, id);
    QVERIFY(insertLink(db, 1, 2));
    QSqlQuery q(db);
    QVERIFY(q.exec(u"INSERT INTO letter_attachments (uid, letter_id, file_name, original_name, mime, uploaded_at) "
                   "VALUES ('att1abc', 1, 'att_att1abc.pdf', 'a.pdf', 'application/pdf', 'x')"_s));
}

// Returns -1 when the query fails or yields no row, a value no COUNT(*) can give.
int count(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}
} // namespace

void TestLettersSchema::linkRowsMustBeOrdered()
{
    for (int id : {3, 5, 7})
        insertLetter(db(), id);
    // A self-link and a pair with the greater id first are both refused; 3 then 7 is accepted once
    // and the same pair again is refused.
    QVERIFY(!insertLink(db(), 5, 5));
    QVERIFY(!insertLink(db(), 7, 3));
    QVERIFY(insertLink(db(), 3, 7));
    QVERIFY(!insertLink(db(), 3, 7));
}

void TestLettersSchema::deletingLetterCascades()
{
    insertLinkedPair(db());
    QSqlQuery q(db());
    // Removing letter 1 must take its attachment and its link to letter 2 with it.
    QVERIFY(q.exec(u"DELETE FROM letters WHERE id = 1"_s));
    QCOMPARE(count(db(), u"SELECT COUNT(*) FROM letter_attachments"_s), 0);
    QCOMPARE(count(db(), u"SELECT COUNT(*) FROM letter_links"_s), 0);
}

void TestLettersSchema::lostSchemaKeyUpgradesAgainKeepingRows()
{
    insertLinkedPair(db());
    QSqlQuery q(db());
    QVERIFY(q.exec(u"INSERT INTO letter_contacts (name, name_norm, created_at) VALUES ('n', 'n', 'x')"_s));
    // With the key gone, the next open treats the index as version 0.
    QVERIFY(q.exec(u"DELETE FROM meta WHERE key = 'letters_schema'"_s));
    QCOMPARE(backups().size(), 1);
    QTest::qWait(2); // the copies are named by the millisecond

    // The second copy is taken and the key restored, while the rows of all four tables survive the
    // repeated upgrade.
    reopen();
    QCOMPARE(backups().size(), 2);
    QCOMPARE(test::archiveIndex().getMeta(u"letters_schema"_s), std::optional<QString>(u"1"_s));
    QCOMPARE(count(db(), u"SELECT COUNT(*) FROM letters"_s), 2);
    QCOMPARE(count(db(), u"SELECT COUNT(*) FROM letter_links"_s), 1);
    QCOMPARE(count(db(), u"SELECT COUNT(*) FROM letter_attachments"_s), 1);
    QCOMPARE(count(db(), u"SELECT COUNT(*) FROM letter_contacts"_s), 1);

    QSqlQuery update(db());
    // An unknown value also triggers the upgrade, and the new copy is still named as going from
    // version 0.
    QVERIFY(update.exec(u"UPDATE meta SET value = 'x' WHERE key = 'letters_schema'"_s));
    QTest::qWait(2);
    reopen();
    QCOMPARE(backups().size(), 3);
    QVERIFY(backups().last().startsWith(u"index_letters_v0_to_v1_"_s));
}

void TestLettersSchema::rotationKeepsFiveGreatest()
{
    const QString folder = m_root + u"/.archive/backups"_s;
    QVERIFY(QDir().mkpath(folder));
    QStringList old;
    // Six copies named with times 1000000000001 to 1000000000006, all sorting before the copy the
    // upgrade is about to take.
    for (int i = 1; i <= 6; ++i)
        old << u"index_letters_v0_to_v1_100000000000%1.db"_s.arg(i);
    // Names not starting with index_letters_v, and the folder below, must survive the rotation.
    const QStringList others{u"other.db"_s, u"index_other.db"_s, u"zz_index_letters_1.db"_s};
    for (const QString &name : old + others) {
        QFile f(folder + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(folder + u"/index_letters_folder"_s));

    QVERIFY(test::letters().isReady(m_root));
    // Folders are listed too, so the survival of index_letters_folder can be checked.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QStringList letters;
    for (const QString &name : left)
        if (name.startsWith(u"index_letters_v"_s))
            letters << name;
    // Six old copies plus the new one leave five, so old copies 1 and 2 are removed.
    QCOMPARE(letters.size(), 5);
    // The new copy (13-digit current time) and the four greatest old ones.
    QCOMPARE(letters.mid(0, 4), old.mid(2, 4));
    QVERIFY(!letters.contains(old.at(0)) && !letters.contains(old.at(1)));
    for (const QString &name : others)
        QVERIFY2(left.contains(name), qPrintable(name));
    QVERIFY(left.contains(u"index_letters_folder"_s));
}

void TestLettersSchema::failedUpgradeLeavesIndexUsable()
{
    // A view in the way of the letters table makes the upgrade's index creation fail.
    QVERIFY(QDir().mkpath(m_root + u"/.archive"_s));
    {
        // A separate connection writes the view before the store opens the file; the block ends
        // the QSqlDatabase object before removeDatabase is called.
        QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        raw.setDatabaseName(m_root + u"/.archive/index.db"_s);
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec(u"CREATE VIEW letters AS SELECT 1 AS id"_s));
        raw.close();
    }
    QSqlDatabase::removeDatabase(u"raw"_s);

    // The upgrade fails, yet the index stays open and carries no letters_schema key.
    QVERIFY(!test::letters().isReady(m_root));
    QVERIFY(test::archiveIndex().isOpen());
    QVERIFY(!test::archiveIndex().getMeta(u"letters_schema"_s).has_value());
    QSqlQuery q(db());
    // GLOB is case-sensitive and takes _ literally, so 'letter_*' does not match the view named
    // letters; a count of 0 means none of the upgrade's tables or indexes remain.
    QVERIFY(q.exec(u"SELECT COUNT(*) FROM sqlite_master WHERE name GLOB 'letter_*' OR name GLOB 'idx_letter*'"_s));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void TestLettersSchema::isReadyOnUnreadableIndex()
{
    QVERIFY(QDir().mkpath(m_root + u"/.archive"_s));
    QFile f(m_root + u"/.archive/index.db"_s);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 bytes of text carry no SQLite header, so the file cannot be opened as a database.
    f.write(QByteArray(4096, 'x'));
    f.close();
    QVERIFY(!test::letters().isReady(m_root));

    // A root that cannot even be made (a file stands where its folder should be).
    QFile blocker(m_tmp->filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!test::letters().isReady(m_tmp->filePath(u"file/archive"_s)));
}

QTEST_GUILESS_MAIN(TestLettersSchema)
#include "test_letters_schema.moc"
