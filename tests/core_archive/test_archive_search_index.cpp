#include <algorithm>
#include <atomic>
#include <functional>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <sqlite3.h>

#include "core_archive/archive_collector.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/archive_sql.h"
#include "core_archive/letter_text.h"
#include "core_archive/local_time.h"
#include "record_fixture.h"

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace velunor;
using namespace velunor::test;
using namespace Qt::StringLiterals;

// Queries are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

const QString kZwnj = QString(QChar(0x200C));
// PDFs and deliveries the fixture adds on dates over five years.
constexpr int kDatedRows = 30;
// PDFs seeded with a NUL in their names.
constexpr int kNulPdfs = 2;

// Names as clerks type them: ZWNJ, Arabic yeh and kaf beside the Persian ones,
// Latin in both cases, digits, LIKE's wildcards, a quote and a backslash.
QStringList names()
{
    return {u"محمد حسین"_s + kZwnj + u"زاده"_s, u"علي كريمي"_s, u"علی کریمی"_s, u"Ali Reza"_s, u"ALICE abc"_s,
            u"50% off"_s, u"a_b c"_s, u"x\\y"_s, u"say \"hi\""_s, u"مریم ۱۴۰۲"_s, u"1402/07 سارا"_s,
            u"نیک"_s + kZwnj + u"نام"_s,
            // texts of one and two characters, and one in a script with case
            u"عل"_s, u"Zq"_s, u"۱۴"_s, u"ی"_s, u"%_"_s, u"Жан"_s,
            // a capital beyond ASCII, which LIKE does not fold
            u"ÉLISE école"_s};
}

QString optionalText(const std::optional<QString> &text) { return text ? u'"' + *text + u'"' : u"null"_s; }

QString timeText(const std::optional<QDateTime> &time) { return time ? LocalTime::format(*time) : u"null"_s; }

// Every field of a document and its parties.
QString documentText(const DocumentRecord &d)
{
    QStringList fields{QString::number(d.id), d.uid,    d.docId,  d.docType,         timeText(d.createdAt),
                       timeText(d.updatedAt), d.source, d.relDir, d.jalaliDisplay(), d.dateSource};
    for (const PersonRecord &p : d.people) {
        fields << u"[%1 %2 %3 %4 %5 %6 %7 %8]"_s.arg(p.id)
                      .arg(p.uid)
                      .arg(p.documentId)
                      .arg(p.fullName, optionalText(p.nationalId))
                      .arg(p.recorded)
                      .arg(optionalText(p.videoFileName), timeText(p.recordedAt));
    }
    return fields.join(u'|');
}

// The connection of this thread, as the pages' database thread has it, on a
// fresh archive with the letters tables.
struct SearchFixture {
    QTemporaryDir tmp;
    QString root;
    std::shared_ptr<ScriptedCommandRunner> runner = std::make_shared<ScriptedCommandRunner>();
    FixedClock clock{at(2023, 9, 27), true};

    explicit SearchFixture(const QString &folder = u"archive"_s)
    {
        Platform::setCommandRunner(runner);
        root = tmp.filePath(folder);
        LetterStore::open(root);
        // A few rows on a date make it "frequent", so the seeded dates take the
        // date plan of PDFs and deliveries.
        RecordSql::setDatedBlockRowsForTesting(2);
    }
    ~SearchFixture()
    {
        RecordSql::setDatedBlockRowsForTesting(0);
        RecordSql::PageAnchors::setSpacingForTesting(0);
        ArchiveSearchIndex::setEnabledForTesting(true);
        ArchiveSearchIndex::setBuildAhead(false);
        ArchiveSearchIndex::setBuildStepForTesting(0);
        ArchiveSearchIndex::setWatchPeriodForTesting(0);
        ArchiveSearchIndex::setWalkRunPagesForTesting(0);
        ArchiveSearchIndex::setPageMapForTesting(true);
        ArchiveDatabase::instance().close();
        ArchiveSearchIndex::setBuildStepHookForTesting({});
        Platform::setCommandRunner(nullptr);
    }
    ArchiveDatabase &db() { return ArchiveDatabase::instance(); }
    void reopen()
    {
        db().close();
        LetterStore::open(root);
    }
    // A round of the build ahead over every kind as at the archive's opening,
    // the lists' stored anchors included, then a connection opened anew (no
    // anchor in memory), the build ahead off.
    void buildAheadAndReopen()
    {
        ArchiveSearchIndex::setBuildAhead(true);
        reopen();
        QTRY_VERIFY(!db().searchIndex().isBuilding());
        ArchiveSearchIndex::setBuildAhead(false);
        reopen();
    }
    int storedAnchorsTaken() { return db().pageAnchors().storedTaken(); }

    void sql(const QString &statement, const QVariantList &binds = {})
    {
        QSqlQuery q(db().require());
        QVERIFY2(q.prepare(statement), qPrintable(q.lastError().text()));
        for (const QVariant &b : binds)
            q.addBindValue(b);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // Every kind of record, with the names spread over their text columns.
    void seed()
    {
        const QStringList list = names();
        for (int i = 0; i < list.size(); ++i) {
            const QString name = list.at(i);
            const QString time = u"2023-09-%1T10:00:00.000"_s.arg(10 + i);
            sql(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at)"
                " VALUES (?, ?, ?, 1402, 7, ?, 140207, ?, ?)"_s,
                {u"p%1"_s.arg(i), name + u".pdf"_s, u"pdf/1402/1402-07/x"_s, 1 + i, time, time});
            sql(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at)"
                " VALUES (?, ?, ?, 1401, 3, 2, 140103, ?, ?)"_s,
                {u"pp%1"_s.arg(i), u"14010302_%1.pdf"_s.arg(i), u"pdf/1401/1401-03/x"_s, time, time});
            sql(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
                " VALUES (?, ?, ?, '', 1402, ?, 1, ?, ?, ?)"_s,
                {u"r%1"_s.arg(i), name, u"%1-123"_s.arg(1400 + i), 1 + i % 12, 140200 + 1 + i % 12, time, time});
            sql(u"INSERT INTO documents (uid, doc_id, doc_type, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
                " VALUES (?, ?, ?, '', 1402, 7, ?, 140207, ?, ?)"_s,
                {u"d%1"_s.arg(i), i % 3 == 0 ? name : u"ABC-%1"_s.arg(i), i % 4 == 0 ? QVariant() : QVariant(name),
                 1 + i, time, time});
            sql(u"INSERT INTO people (uid, document_id, full_name, national_id, recorded, recorded_at)"
                " VALUES (?, ?, ?, ?, ?, ?)"_s,
                {u"q%1"_s.arg(i), i + 1, list.at((i + 5) % list.size()), u"00%1"_s.arg(1234567 + i), i % 2,
                 i % 2 ? QVariant(time) : QVariant()});
            const QString party = list.at((i + 2) % list.size());
            const QString subject = u"پرونده "_s + name;
            sql(u"INSERT INTO letters (uid, kind, number, number_year, number_seq, jy, jm, jd, jym, time_hm, party,"
                " party_norm, status, subject, subject_norm, body, rel_dir, created_at, updated_at)"
                " VALUES (?, ?, ?, NULL, NULL, 1402, 7, ?, 140207, '0930', ?, ?, 'registered', ?, ?, '', '', ?, ?)"_s,
                {u"l%1"_s.arg(i), i % 2 ? u"out"_s : u"in"_s, i % 2 ? u"1402%1"_s.arg(100 + i) : u"12/%1"_s.arg(i),
                 1 + i, party, LetterText::norm(party), subject, LetterText::norm(subject), time, time});
        }
        // PDFs and deliveries over five years, some named after a date of another
        // year, so a date's search has text matches before and after its own rows.
        int k = 0;
        for (int year = 1400; year <= 1404; ++year) {
            for (const auto &[month, day] : {std::pair{1, 5}, {7, 5}, {7, 5}, {7, 20}, {12, 5}, {12, 29}}) {
                const QString date
                    = u"%1%2%3"_s.arg(year).arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'));
                const QString name = k % 3 == 0 ? u"%1_14020705_1403_%2"_s.arg(date).arg(k)
                                                : u"%1_%2"_s.arg(date).arg(k);
                const QString time = u"2023-10-%1T10:00:00.000"_s.arg(1 + k % 28, 2, 10, QLatin1Char('0'));
                const QVariant hm = k % 2 ? QVariant(u"%1"_s.arg(900 + k)) : QVariant(QMetaType::fromType<QString>());
                const QVariantList date3{year, month, day, year * 100 + month};
                sql(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm, added_at, updated_at)"
                    " VALUES (?, ?, 'pdf/x', ?, ?, ?, ?, ?, ?, ?)"_s,
                    QVariantList{u"pd%1"_s.arg(k), name + u".pdf"_s} + date3 + QVariantList{hm, time, time});
                sql(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, time_hm, created_at,"
                    " updated_at) VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?)"_s,
                    QVariantList{u"rd%1"_s.arg(k), k % 2 ? name : u"نام %1"_s.arg(k), k % 2 ? u"7"_s : name} + date3
                        + QVariantList{hm, time, time});
                ++k;
            }
        }
        QCOMPARE(k, kDatedRows);
        // Parties whose names SQLite reads in ways of its own: one up to a NUL
        // (LIKE reads no further), with another party after it; a letter before
        // bytes that are no UTF-8; Persian letters in overlong forms (read as the
        // letters); a Kelvin sign, which the text index folds to "k" and LIKE does not.
        const QStringList odd{u"'x' || char(0) || 'ضضض'"_s, u"'ثمین"_s + kZwnj + u"دخت'"_s,
                              u"CAST(X'DA98EFBFBFBF78' AS TEXT)"_s, u"CAST(X'E098ABE09985E098B1' AS TEXT)"_s,
                              u"'zz' || char(8490) || 'aa'"_s};
        for (int i = 0; i < odd.size(); ++i) {
            const qint64 id = 60 + i / 2;
            if (i % 2 == 0)
                sql(u"INSERT INTO documents (id, uid, doc_id, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
                    " VALUES (?, ?, ?, '', 1402, 8, 1, 140208, '2023-09-01T10:00:00.000', '2023-09-01T10:00:00.000')"_s,
                    {id, u"do%1"_s.arg(id), u"O-%1"_s.arg(id)});
            sql(u"INSERT INTO people (uid, document_id, full_name, recorded) VALUES (?, ?, %1, ?)"_s.arg(odd.at(i)),
                {u"qo%1"_s.arg(i), id, i == 0 || i == 2 || i == 3 ? 1 : 0});
            // The same values as letters' search forms, which the letters' search reads byte by byte.
            sql(u"INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm, status, subject,"
                " subject_norm, rel_dir, created_at, updated_at) VALUES (?, 'in', ?, 1402, 8, ?, 140208, '1000', %1,"
                " %1, 'registered', '', %2, '', '2023-09-01T10:00:00.000', '2023-09-01T10:00:00.000')"_s.arg(
                    odd.at(i), i == 1 ? odd.at(0) : u"''"_s),
                {u"lo%1"_s.arg(i), u"9%1"_s.arg(i), 1 + i % 2});
        }
        // The other lists' texts with one letter, or two, just before a NUL and
        // letters after it: PDFs' names, a delivery's name and number, a
        // letter's party and subject.
        const QString oneBeforeNul = u"'سند ظ' || char(0) || 'ضضض'"_s;
        const QString twoBeforeNul = u"'سند غف' || char(0) || 'ضضض'"_s;
        for (const QString &name : {oneBeforeNul, twoBeforeNul})
            sql(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at) VALUES"
                " (?, %1, 'pdf/x', 1402, 8, 1, 140208, '2023-09-01T10:00:00.000', '2023-09-01T10:00:00.000')"_s.arg(
                    name),
                {u"pnul%1"_s.arg(name.size())});
        sql(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
            " VALUES ('rnul', %1, %2, '', 1402, 8, 1, 140208, '2023-09-01T10:00:00.000', '2023-09-01T10:00:00.000')"_s
                .arg(twoBeforeNul, oneBeforeNul));
        sql(u"INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm, status, subject,"
            " subject_norm, body, rel_dir, created_at, updated_at) VALUES ('lnul', 'in', 'N-1', 1402, 8, 1, 140208,"
            " '0930', %1, %1, 'registered', %2, %2, '', '', '2023-09-01T10:00:00.000', '2023-09-01T10:00:00.000')"_s
                .arg(oneBeforeNul, twoBeforeNul));
    }

    // What every list answers for the term, in a form to compare.
    QStringList lists(const QString &term)
    {
        QStringList out;
        // The first pages and a late one (past the end for most terms).
        for (int page : {1, 2, 4}) {
            const PdfPageResult pdfs = db().getPdfsPaginated(page, std::nullopt, term);
            out << (page == 1 ? u"pdfs %1"_s.arg(pdfs.total) : u"pdfs page %1: %2"_s.arg(page).arg(pdfs.total))
                << u"capped %1"_s.arg(pdfs.totalCapped);
            for (const PdfRecord &p : pdfs.items)
                out << p.fileName;
            const DeliveryPageResult deliveries = db().getDeliveriesPaginated(page, std::nullopt, term);
            out << (page == 1 ? u"deliveries %1"_s.arg(deliveries.total)
                              : u"deliveries page %1: %2"_s.arg(page).arg(deliveries.total))
                << u"capped %1"_s.arg(deliveries.totalCapped);
            for (const DeliveryRecord &d : deliveries.items)
                out << QString::number(d.id);
        }
        for (const QString &status : {u"all"_s, u"pending"_s, u"completed"_s}) {
            out << u"documents "_s + status;
            for (const DocumentRecord &d : db().getDocumentsPaginated(1, 50, std::nullopt, term, status))
                out << documentText(d);
        }
        out << u"completed %1"_s.arg(db().getDocumentsCount(std::nullopt, term));
        const LetterPage letters = LetterStore::page(root, 1, 50, {.text = term});
        out << u"letters %1"_s.arg(letters.total);
        for (const LetterRecord &l : letters.items)
            out << QString::number(l.id);
        return out;
    }

    QStringList plainLists(const QString &term)
    {
        ArchiveSearchIndex::setEnabledForTesting(false);
        const QStringList out = lists(term);
        ArchiveSearchIndex::setEnabledForTesting(true);
        return out;
    }

    QString derivedFile() const { return ArchiveSearchIndex::filePath(root); }
    // The archive closed, its derived file (with its log) deleted, opened again.
    void reopenWithoutDerivedFile()
    {
        db().close();
        for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
            QFile::remove(derivedFile() + suffix);
        LetterStore::open(root);
    }

    // The program's way: a build ahead that watches the index, in steps of `step` ids.
    void openWithBuildAhead(qint64 step = 0)
    {
        db().close();
        ArchiveSearchIndex::setBuildStepForTesting(step);
        ArchiveSearchIndex::setWatchPeriodForTesting(10);
        ArchiveSearchIndex::setBuildAhead(true);
        LetterStore::open(root);
    }

    // True when every kind's derived data was made from the index as it is now:
    // each stored token ends with the index's change counter.
    bool everyKindCurrent()
    {
        QFile index(ArchivePaths::dbPath(root));
        if (!index.open(QIODevice::ReadOnly) || !index.seek(24))
            return false;
        const QByteArray header = index.read(4);
        const quint32 counter = (quint32(uchar(header[0])) << 24) | (quint32(uchar(header[1])) << 16)
            | (quint32(uchar(header[2])) << 8) | quint32(uchar(header[3]));
        const QString suffix = u"|%1"_s.arg(counter);
        return derivedValue(u"SELECT count(*) FROM derived_state WHERE token LIKE '%%1'"_s.arg(suffix)).toInt() == 4;
    }

    // The derived file read by a connection of its own.
    QVariant derivedValue(const QString &statement)
    {
        QVariant value;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"derived-check"_s);
            other.setDatabaseName(derivedFile());
            if (other.open()) {
                QSqlQuery q(other);
                if (q.exec(statement) && q.next())
                    value = q.value(0);
            }
        }
        QSqlDatabase::removeDatabase(u"derived-check"_s);
        return value;
    }
};

// The statements a connection sends while one lives.
struct StatementLog {
    sqlite3 *db;
    QStringList statements;
    explicit StatementLog(QSqlDatabase &connection)
        : db(ArchiveSql::rawHandle(connection))
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementLog::note, this);
    }
    ~StatementLog() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
    static int note(unsigned, void *self, void *statement, void *)
    {
        static_cast<StatementLog *>(self)->statements
            << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
        return 0;
    }
    bool sent(const QString &part) const
    {
        return std::any_of(statements.begin(), statements.end(), [&](const QString &s) { return s.contains(part); });
    }
};

// A connection that knows nothing of the derived data, as another program has.
void writeAsPlainConnection(const QString &root, const QStringList &statements,
                            const QString &connection = u"plain-writer"_s)
{
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        other.setDatabaseName(ArchivePaths::dbPath(root));
        QVERIFY(other.open());
        for (const QString &statement : statements) {
            QSqlQuery q(other);
            QVERIFY2(q.exec(statement), qPrintable(statement + u": "_s + q.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

// The ids of the rows whose entries stand in the interior pages of an index by
// id (in no leaf): in key order, each interior page's entries lie between its
// children, whose places and cell counts the index's pages tell (dbstat).
QList<qint64> interiorIds(const QString &root, const QString &index, const QString &table)
{
    QList<qint64> ids;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"pages-reader"_s);
        other.setDatabaseName(ArchivePaths::dbPath(root));
        if (!other.open())
            return {};
        QHash<QString, std::pair<bool, int>> pages; // path: interior, cells
        QSqlQuery q(other);
        q.prepare(u"SELECT path, pagetype, ncell FROM dbstat WHERE name = ? AND pagetype IN ('internal', 'leaf')"_s);
        q.addBindValue(index);
        // A SQLite built without the dbstat table (as the Windows build's) cannot tell.
        if (!q.exec())
            return {-2};
        while (q.next())
            pages.insert(q.value(0).toString(), {q.value(1).toString() == u"internal"_s, q.value(2).toInt()});
        QList<qint64> places;
        qint64 place = 0;
        std::function<void(const QString &)> visit = [&](const QString &path) {
            const auto [interior, cells] = pages.value(path);
            if (!interior) {
                place += cells;
                return;
            }
            for (int c = 0; c <= cells; ++c) {
                visit(path + u"%1/"_s.arg(c, 3, 16, QLatin1Char('0')));
                if (c < cells)
                    places << place++;
            }
        };
        visit(u"/"_s);
        QList<qint64> all;
        if (q.exec(u"SELECT id FROM %1 ORDER BY id"_s.arg(table)))
            while (q.next())
                all << q.value(0).toLongLong();
        for (qint64 at : std::as_const(places))
            ids << all.value(at, -1);
    }
    QSqlDatabase::removeDatabase(u"pages-reader"_s);
    return ids;
}

} // namespace

class TestArchiveSearchIndex : public QObject {
    Q_OBJECT

private slots:
    void derivedResultsEqualPlainQuery_data()
    {
        QTest::addColumn<QString>("term");
        QTest::newRow("persian") << u"محمد"_s;
        QTest::newRow("zwnj") << u"حسین"_s + kZwnj + u"زاده"_s;
        QTest::newRow("arabic yeh") << u"علي"_s;
        QTest::newRow("persian yeh") << u"علی"_s;
        QTest::newRow("latin lower") << u"ali"_s;
        QTest::newRow("latin upper") << u"ABC"_s;
        QTest::newRow("digits") << u"1402"_s;
        QTest::newRow("persian digits") << u"۱۴۰۲"_s;
        QTest::newRow("date") << u"1402/07"_s;
        QTest::newRow("year and month") << u"140207"_s;
        QTest::newRow("day") << u"14020705"_s;
        QTest::newRow("day with dashes") << u"1402-07-05"_s;
        QTest::newRow("year in other years' names") << u"1403"_s;
        QTest::newRow("number") << u"1402105"_s;
        QTest::newRow("one letter") << u"م"_s;
        QTest::newRow("two letters") << u"عل"_s;
        QTest::newRow("two latin letters") << u"aL"_s;
        QTest::newRow("capital beyond ascii") << u"éc"_s;
        QTest::newRow("capital beyond ascii, served") << u"élis"_s;
        QTest::newRow("two letters ending a text") << u"می"_s;
        QTest::newRow("arabic kaf and a letter") << u"كر"_s;
        QTest::newRow("zwnj and a letter") << kZwnj + u"ن"_s;
        QTest::newRow("one persian letter, a whole text") << u"ی"_s;
        QTest::newRow("one latin letter") << u"Z"_s;
        QTest::newRow("two latin letters, other case") << u"zQ"_s;
        QTest::newRow("two digits") << u"40"_s;
        QTest::newRow("two persian digits") << u"۱۴"_s;
        QTest::newRow("percent and underscore") << u"%_"_s;
        QTest::newRow("letter and space") << u"ی "_s;
        QTest::newRow("cyrillic, case unknown here") << u"Жа"_s;
        QTest::newRow("cyrillic, other case") << u"жа"_s;
        QTest::newRow("percent") << u"%"_s;
        QTest::newRow("underscore") << u"_"_s;
        QTest::newRow("percent in term") << u"50% o"_s;
        QTest::newRow("underscore in term") << u"a_b"_s;
        QTest::newRow("backslash") << u"x\\y"_s;
        QTest::newRow("quote") << u"\"hi\""_s;
        QTest::newRow("space") << u"i r"_s;
        QTest::newRow("nothing found") << u"ذذذ"_s;
        QTest::newRow("a party after one read up to a NUL") << u"ثمین"_s;
        QTest::newRow("after a NUL") << u"ضضض"_s;
        QTest::newRow("one letter before a NUL") << u"ظ"_s;
        QTest::newRow("two letters before a NUL") << u"غف"_s;
        QTest::newRow("one letter before bytes that are no UTF-8") << u"ژ"_s;
        QTest::newRow("letters in overlong forms") << u"ثمر"_s;
        QTest::newRow("kelvin sign, folded by the text index alone") << u"kaa"_s;
    }
    void derivedResultsEqualPlainQuery()
    {
        QFETCH(QString, term);
        SearchFixture f;
        f.seed();
        const QStringList plain = f.plainLists(term);
        QStringList derived;
        bool documentsServed = false;
        {
            const StatementLog log(f.db().require());
            derived = f.lists(term);
            documentsServed = log.sent(u"document_text MATCH"_s) || log.sent(u"document_text_terms"_s);
        }
        QCOMPARE(derived, plain);
        // A term of three letters or more went through the documents' text
        // index (their search has no plan of its own for dates), a shorter one
        // where the tokenizer's folding of its characters is known.
        const bool served = ArchiveSearchIndex::covers(term.trimmed())
            || ArchiveSearchIndex::shortKey(term.trimmed()).has_value();
        QCOMPARE(documentsServed, served);
        // The plain answer found something for the terms that were seeded.
        if (term != u"ذذذ"_s)
            QVERIFY2(plain.size() > 7, qPrintable(plain.join(u", "_s)));
    }

    // The list pages keep their statements between pages; closing the index
    // finalizes them, and a new index (here a replaced file) is read afresh.
    void keptStatementsEndWithTheirConnection()
    {
        SearchFixture f;
        f.seed();
        const QStringList before = f.lists(QString());
        QCOMPARE(before, f.plainLists(QString()));
        QVERIFY(f.db().cachedStatements() > 0);
        QCOMPARE(f.lists(u"1402"_s), f.plainLists(u"1402"_s));

        f.db().close();
        QCOMPARE(f.db().cachedStatements(), 0);
        QVERIFY(QFile::remove(ArchivePaths::dbPath(f.root)));
        QFile::remove(f.derivedFile());
        f.reopen();
        f.sql(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at)"
              " VALUES ('n1', 'new.pdf', 'pdf/x', 1403, 1, 1, 140301, '2024-01-01T00:00:00.000',"
              " '2024-01-01T00:00:00.000')"_s);
        const QStringList after = f.lists(QString());
        QCOMPARE(after, f.plainLists(QString()));
        QVERIFY2(after.contains(u"new.pdf"_s) && after.contains(u"pdfs 1"_s) && after.contains(u"deliveries 0"_s),
                 qPrintable(after.join(u", "_s)));
    }

    // The list compares the changed parts itself; with a build ahead (as the
    // program runs) its thread, watching the index, brings every kind up to
    // date as well, whichever comes first.
    void writeOfPlainConnectionIsSeenAtNextSearch_data()
    {
        QTest::addColumn<bool>("buildAhead");
        QTest::addColumn<int>("runPages");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("in the list") << false << 0 << true;
        QTest::newRow("in the background") << true << 0 << true;
        // Every level of more than a few pages read in several runs by several
        // threads at once: the changes below lie in the first, middle and last runs.
        QTest::newRow("in the list, leaves read by several threads") << false << 3 << true;
        // Where the index's pages are read in place, read by calls instead (as on Windows).
        QTest::newRow("in the list, pages read") << false << 3 << false;
    }
    void writeOfPlainConnectionIsSeenAtNextSearch()
    {
        QFETCH(bool, buildAhead);
        QFETCH(int, runPages);
        QFETCH(bool, inPlace);
        SearchFixture f;
        ArchiveSearchIndex::setWalkRunPagesForTesting(runPages);
        ArchiveSearchIndex::setPageMapForTesting(inPlace);
        const qint64 readInPlace = ArchiveSearchIndex::pagesReadInPlace();
        f.seed();
        // Enough rows that each table spans many pages and parts of ids, so that only what
        // changed is compared (and a change missed shows): documents with one recorded party
        // each, and deliveries, with texts long enough to fill pages.
        f.sql(u"BEGIN"_s);
        for (int i = 0; i < 3200; ++i) {
            const QString padding = u"پرونده %1 "_s.arg(i, 5, 10, QLatin1Char('0')).repeated(6);
            const QString at = u"2023-07-01T10:%1:%2.000"_s.arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                   .arg(i % 60, 2, 10, QLatin1Char('0'));
            f.sql(u"INSERT INTO documents (uid, doc_id, doc_type, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
                  " VALUES (?, ?, ?, '', 1402, 5, 1, 140205, ?, ?)"_s,
                  {u"df%1"_s.arg(i), u"F-%1"_s.arg(i), padding, at, at});
            f.sql(u"INSERT INTO people (uid, document_id, full_name, recorded, recorded_at)"
                  " VALUES (?, last_insert_rowid(), ?, 1, ?)"_s,
                  {u"qf%1"_s.arg(i), padding, at});
            if (i < 1100) {
                f.sql(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, created_at, updated_at)"
                      " VALUES (?, ?, ?, '', ?, ?)"_s,
                      {u"rf%1"_s.arg(i), padding, u"F-%1"_s.arg(i), at, at});
                f.sql(
                    u"INSERT INTO pdfs (uid, file_name, rel_path, added_at, updated_at) VALUES (?, ?, 'pdf/x', ?, ?)"_s,
                    {u"pf%1"_s.arg(i), padding + u".pdf"_s, at, at});
                f.sql(u"INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm, status,"
                      " subject, subject_norm, body, rel_dir, created_at, updated_at) VALUES (?, 'in', ?, 1402, 5, 1,"
                      " 140205, '0930', ?, ?, 'registered', '', '', '', '', ?, ?)"_s,
                      {u"lf%1"_s.arg(i), u"F-%1"_s.arg(i), padding, LetterText::norm(padding), at, at});
            }
        }
        // A second party for the last documents, and among them one, not recorded yet, of a
        // document far before them (its neighbours in the table belong to other documents).
        for (int document = 3080; document <= 3143; ++document) {
            const bool far = document == 3110;
            f.sql(u"INSERT INTO people (uid, document_id, full_name, recorded, recorded_at) VALUES (?, ?, ?, ?, ?)"_s,
                  {far ? u"qmove"_s : u"qs%1"_s.arg(document), far ? 1500 : document, u"دوم %1"_s.arg(document),
                   far ? 0 : 1, far ? QVariant() : QVariant(u"2023-07-02T10:00:00.000"_s)});
        }
        f.sql(u"COMMIT"_s);
        if (buildAhead) {
            f.openWithBuildAhead();
            QTRY_VERIFY(f.everyKindCurrent());
        }
        // As the video page reads its lists: what a text matches is kept
        // meanwhile, and must not outlive a write.
        const ArchiveDatabase::DocumentSearchScope scope(f.db());
        const QString term = u"زرین"_s + kZwnj + u"کوب"_s;
        QCOMPARE(f.lists(term), f.plainLists(term));
        QVERIFY(QFileInfo::exists(f.derivedFile()));
        // New rows, renamed rows (same ids, same row counts) and deleted rows of every kind.
        const QString name = u"زرین"_s + kZwnj + u"کوب"_s;
        const QString norm = LetterText::norm(name);
        const QString at = u"'2023-09-01T10:00:00.000'"_s;
        writeAsPlainConnection(
            f.root,
            {u"INSERT INTO pdfs (uid, file_name, rel_path, added_at, updated_at) VALUES"
             " ('pnew', '%1.pdf', 'pdf/x', %2, %2)"_s.arg(name, at),
             u"UPDATE pdfs SET file_name = 'محمد %1.pdf' WHERE id = 9"_s.arg(name), u"DELETE FROM pdfs WHERE id = 1"_s,
             u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, created_at, updated_at)"
             " VALUES ('rnew', 'علی کریمی', '%1', '', %2, %2)"_s.arg(name, at),
             u"UPDATE deliveries SET full_name = '%1' WHERE id = 3"_s.arg(name),
             u"UPDATE people SET full_name = '%1' WHERE id = 4"_s.arg(name),
             u"UPDATE documents SET doc_type = '%1' WHERE id = 6"_s.arg(name),
             u"INSERT INTO documents (id, uid, doc_id, rel_dir, created_at, updated_at)"
             " VALUES (9000, 'dnew', 'ALICE %1', '', %2, %2)"_s.arg(name, at),
             u"INSERT INTO people (uid, document_id, full_name, recorded) VALUES ('qnew', 9000, 'محمد', 1)"_s,
             u"UPDATE people SET recorded = 1, recorded_at = '2023-09-03T11:00:00.000' WHERE id = 3"_s,
             u"DELETE FROM people WHERE id = 5"_s, u"DELETE FROM documents WHERE id = 8"_s,
             u"UPDATE letters SET party = '%1', party_norm = '%2' WHERE id = 2"_s.arg(name, norm),
             u"INSERT INTO letters (uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm, status, subject,"
             " subject_norm, body, rel_dir, created_at, updated_at) VALUES ('lnew', 'in', '77/1', 1402, 7, 9, 140207,"
             " '0930', 'کریمی', '%1', 'registered', '', '', '', '', %2, %2)"_s.arg(LetterText::norm(u"کریمی"_s), at),
             u"DELETE FROM deliveries WHERE id = 5"_s, u"DELETE FROM letters WHERE id = 7"_s,
             // Every other column the derived rows are made of: text, status, order and the pending list's.
             u"UPDATE deliveries SET doc_number = '%1' WHERE id = 4"_s.arg(name),
             u"UPDATE documents SET doc_id = 'ALICE 3', uid = 'd3x', created_at = '2023-09-02T10:00:00.000',"
             " updated_at = '2023-09-04T10:00:00.000', source = 'pdf', rel_dir = 'video/x', jy = 1401, jm = 2, jd = 3,"
             " date_source = 'database' WHERE id = 3"_s,
             u"UPDATE people SET national_id = '%1', uid = 'q1x', video_file_name = 'video/x/a.mp4' WHERE id = 1"_s.arg(
                 name),
             u"UPDATE people SET document_id = 11 WHERE id = 10"_s,
             u"UPDATE people SET recorded_at = '2023-09-05T10:00:00.000' WHERE id = 12"_s,
             u"UPDATE letters SET number = '1402999', subject_norm = '%1' WHERE id = 4"_s.arg(norm),
             // Far from the rows above: a party moved away leaves its document without parties (only
             // the party's former document tells), and a text changed in place, its length kept.
             u"UPDATE people SET document_id = 5 WHERE uid = 'qmove'"_s,
             u"UPDATE documents SET doc_type = replace(doc_type, 'پرونده 0', 'پرونده 9')"
             " WHERE uid IN ('df2087', 'df2130', 'df2211', 'df2302')"_s,
             u"UPDATE deliveries SET full_name = 'ALICE 01070 ' || substr(full_name, 13) WHERE uid = 'rf1070'"_s});
        const QStringList terms{term,          u"محمد"_s, u"ALICE"_s,    u"کریمی"_s,
                                u"پرونده 9"_s, u"می"_s,   u"14010302"_s, QString()};
        QList<QStringList> plain;
        for (const QString &t : terms)
            plain << f.plainLists(t);
        // At once, while a build ahead may still be comparing.
        const int byLeaves = f.db().searchIndex().leafCompares();
        for (qsizetype i = 0; i < terms.size(); ++i)
            QCOMPARE(f.lists(terms.at(i)), plain.at(i));
        // Found by the maps of the index's leaves (only the parts under changed leaves compared).
        if (!buildAhead)
            QCOMPARE(f.db().searchIndex().leafCompares() - byLeaves, 4);
        QVERIFY(f.lists(u"پرونده 9"_s).contains(u"completed 4"_s));
        const QStringList found = f.lists(term);
        for (const QString &expected : {u"pdfs 2"_s, u"deliveries 3"_s, u"letters 2"_s})
            QVERIFY2(found.contains(expected), qPrintable(found.join(u", "_s)));
        // Once it is done every kind is current (the lists read derived rows) and equal.
        if (buildAhead) {
            QTRY_VERIFY(f.everyKindCurrent());
            for (qsizetype i = 0; i < terms.size(); ++i)
                QCOMPARE(f.lists(terms.at(i)), plain.at(i));
            QVERIFY(f.everyKindCurrent());
        }
        // Then a date alone changed, nothing deleted (the leaves alone tell what to
        // compare): that PDF's name now holds a date other than its own.
        writeAsPlainConnection(f.root, {u"UPDATE pdfs SET jd = 3 WHERE uid = 'pp0'"_s});
        const QStringList dated = f.plainLists(u"14010302"_s);
        QCOMPARE(f.lists(u"14010302"_s), dated);
        QTRY_VERIFY(!buildAhead || f.everyKindCurrent());
        QCOMPARE(f.lists(u"14010302"_s), dated);

        // Then rows deleted alone, in every kind: one in a leaf's middle, a run that
        // empties whole leaves, the table's last row, and one whose id is used again
        // by a new row. The maps of the leaves tell them all (no kind sums its rows).
        QStringList deletions;
        for (const auto &[table, prefix] : {std::pair{u"pdfs"_s, u"pf"_s},
                                            {u"deliveries"_s, u"rf"_s},
                                            {u"letters"_s, u"lf"_s},
                                            {u"documents"_s, u"df"_s}}) {
            auto id = [&](int i) {
                return u"(SELECT id FROM %1 WHERE uid = '%2')"_s.arg(table, prefix + QString::number(i));
            };
            deletions << u"CREATE TEMP TABLE reused_%1 AS SELECT %2 AS id"_s.arg(table, id(800))
                      << u"DELETE FROM %1 WHERE uid = '%2'"_s.arg(table, prefix + u"500"_s)
                      << u"DELETE FROM %1 WHERE id BETWEEN %2 AND %3"_s.arg(table, id(600), id(699))
                      << u"DELETE FROM %1 WHERE id = (SELECT max(id) FROM %1)"_s.arg(table)
                      << u"DELETE FROM %1 WHERE uid = '%2'"_s.arg(table, prefix + u"800"_s);
        }
        // The parties of the documents deleted, and one party alone (its document is left without any).
        deletions
            << u"DELETE FROM people WHERE document_id NOT IN (SELECT id FROM documents)"_s
            << u"DELETE FROM people WHERE id = (SELECT max(id) FROM people)"_s
            << u"DELETE FROM people WHERE uid = 'qf1000'"_s
            << u"INSERT INTO pdfs (id, uid, file_name, rel_path, added_at, updated_at) SELECT id, 'preused',"
               " '%1 again.pdf', 'pdf/x', %2, %2 FROM reused_pdfs"_s.arg(name, at)
            << u"INSERT INTO deliveries (id, uid, full_name, doc_number, rel_dir, created_at, updated_at)"
               " SELECT id, 'rreused', '%1', '9', '', %2, %2 FROM reused_deliveries"_s.arg(name, at)
            << u"INSERT INTO letters (id, uid, kind, number, jy, jm, jd, jym, time_hm, party, party_norm, status,"
               " subject, subject_norm, body, rel_dir, created_at, updated_at) SELECT id, 'lreused', 'in', '9/9',"
               " 1402, 7, 9, 140207, '0930', '%1', '%2', 'registered', '', '', '', '', %3, %3 FROM reused_letters"_s
                   .arg(name, norm, at)
            << u"INSERT INTO documents (id, uid, doc_id, rel_dir, created_at, updated_at)"
               " SELECT id, 'dreused', 'ALICE %1', '', %2, %2 FROM reused_documents"_s.arg(name, at)
            << u"INSERT INTO people (uid, document_id, full_name, recorded) SELECT 'qreused', id, '%1', 0"
               " FROM reused_documents"_s.arg(name);
        const int beforeDeletions = f.db().searchIndex().leafCompares();
        writeAsPlainConnection(f.root, deletions);
        const QStringList afterTerms{term, u"پرونده 05"_s, u"پرونده 06"_s, u"ALICE"_s, QString()};
        QList<QStringList> afterPlain;
        for (const QString &t : afterTerms)
            afterPlain << f.plainLists(t);
        for (qsizetype i = 0; i < afterTerms.size(); ++i)
            QCOMPARE(f.lists(afterTerms.at(i)), afterPlain.at(i));
        if (!buildAhead)
            QCOMPARE(f.db().searchIndex().leafCompares() - beforeDeletions, 4);
        const QStringList reused = f.lists(term);
        QVERIFY2(reused.contains(name + u" again.pdf"_s), qPrintable(reused.join(u", "_s)));
        QTRY_VERIFY(!buildAhead || f.everyKindCurrent());
        for (qsizetype i = 0; i < afterTerms.size(); ++i)
            QCOMPARE(f.lists(afterTerms.at(i)), afterPlain.at(i));

        // Each b-tree's first walk reads its pages, the later ones read them in place where the system allows.
        bool readSomeInPlace = inPlace;
#ifdef Q_OS_WIN
        readSomeInPlace = false;
#endif
        QCOMPARE(ArchiveSearchIndex::pagesReadInPlace() > readInPlace, readSomeInPlace);

        // Rows whose entries stand in the interior pages of the deliveries' index by id
        // changed in place, their length kept: their ids lie between two leaves' own.
        const QList<qint64> inner = interiorIds(f.root, u"records_deliveries_by_id"_s, u"deliveries"_s);
        if (inner == QList<qint64>{-2}) {
            qInfo("no dbstat table in this SQLite: the interior pages' step is left out");
            return;
        }
        QVERIFY(!inner.isEmpty() && !inner.contains(-1));
        QStringList innerIds;
        for (qint64 id : inner)
            innerIds << QString::number(id);
        writeAsPlainConnection(f.root,
                               {u"UPDATE deliveries SET doc_number = 'ZQ' || substr(doc_number, 3)"
                                " WHERE id IN (%1) AND doc_number LIKE 'F-%'"_s.arg(innerIds.join(u','))});
        const QStringList innerPlain = f.plainLists(u"ZQ"_s);
        QVERIFY2(!innerPlain.contains(u"deliveries 0"_s), qPrintable(innerPlain.join(u", "_s)));
        QCOMPARE(f.lists(u"ZQ"_s), innerPlain);
    }

    // A document's type too long for its leaf goes on in overflow pages; a
    // change of the same length past its leaf's part is written in place into
    // those pages and leaves the leaf as it was: the walk still tells it, by them.
    void longRowChangedPastItsLeafIsSeen()
    {
        SearchFixture f;
        f.seed();
        // About 4,300 bytes a row: its leaf keeps only a short part of it, several rows to a leaf.
        const QString longType = u"پرونده "_s.repeated(330) + u"پایان"_s;
        QStringList statements{u"BEGIN"_s};
        for (int i = 0; i < 40; ++i) {
            statements << u"INSERT INTO documents (uid, doc_id, doc_type, rel_dir, created_at, updated_at)"
                          " VALUES ('dl%1', 'L-%1', '%2', '', '2023-07-01T10:00:00.000', '2023-07-01T10:00:00.000')"_s
                              .arg(i)
                              .arg(longType);
        }
        writeAsPlainConnection(f.root, statements << u"COMMIT"_s);
        QCOMPARE(f.lists(u"پایان"_s), f.plainLists(u"پایان"_s));
        // Its last word only, in a row amid others of the same leaf, its length kept.
        auto endRowWith = [&](const QString &word) {
            writeAsPlainConnection(f.root,
                                   {u"UPDATE documents SET doc_type = substr(doc_type, 1, length(doc_type) - 5)"
                                    " || '%1' WHERE uid = 'dl20'"_s.arg(word)});
        };
        const int byLeaves = f.db().searchIndex().leafCompares();
        endRowWith(u"آغازش"_s);
        const QStringList plain = f.plainLists(u"آغازش"_s);
        QVERIFY(plain.join(u"\n"_s).contains(u"L-20"_s));
        QCOMPARE(f.lists(u"آغازش"_s), plain);
        QCOMPARE(f.db().searchIndex().leafCompares() - byLeaves, 4);
        // And back: a second change in its overflow pages alone, against the leaf map the first one stored.
        endRowWith(u"پایان"_s);
        const QStringList back = f.plainLists(u"آغازش"_s);
        QVERIFY(!back.join(u"\n"_s).contains(u"L-20"_s));
        QCOMPARE(f.lists(u"آغازش"_s), back);
        QCOMPARE(f.db().searchIndex().leafCompares() - byLeaves, 8);
    }

    // The pages read in place follow the index file as another program grows it
    // past its mapping and shortens it (VACUUM) below it.
    void pagesReadInPlaceFollowTheFile()
    {
#ifdef Q_OS_WIN
        QSKIP("the index's pages are read by calls on Windows");
#endif
        SearchFixture f;
        f.seed();
        auto addDeliveries = [&](int from, int count) {
            QStringList statements{u"BEGIN"_s};
            for (int i = from; i < from + count; ++i) {
                statements << u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, created_at, updated_at)"
                              " VALUES ('g%1', '%2', 'G-%1', '', '2023-07-01T10:00:00.000',"
                              " '2023-07-01T10:00:00.000')"_s.arg(i)
                                  .arg(u"پرونده %1 "_s.arg(i, 5, 10, QLatin1Char('0')).repeated(8));
            }
            writeAsPlainConnection(f.root, statements << u"COMMIT"_s);
        };
        addDeliveries(0, 1500);
        // Terms of fewer rows than a count stops at.
        const QStringList terms{u"پرونده 00042"_s, u"تغییر"_s, u"G-44"_s, u"G-1x"_s};
        auto same = [&](const char *step) {
            for (const QString &term : terms) {
                const QStringList plain = f.plainLists(term);
                const QStringList derived = f.lists(term);
                if (derived != plain) {
                    for (qsizetype i = 0; i < qMax(plain.size(), derived.size()); ++i) {
                        if (plain.value(i) != derived.value(i)) {
                            qWarning() << "first difference at" << i << plain.value(i) << derived.value(i);
                            break;
                        }
                    }
                    return QTest::qVerify(false, step, qPrintable(term), __FILE__, __LINE__);
                }
            }
            return true;
        };
        QVERIFY(same("built"));
        // The first walk after a write reads the pages; the next reads them in place.
        for (int round = 0; round < 2; ++round) {
            writeAsPlainConnection(
                f.root,
                {u"UPDATE deliveries SET full_name = 'تغییر %1' WHERE uid = 'g%2'"_s.arg(round).arg(700 + round)});
            QVERIFY(same("changed"));
        }
        qint64 inPlace = ArchiveSearchIndex::pagesReadInPlace();
        QVERIFY(inPlace > 0);
        // Grown to more than twice its size (mapped anew, the new pages read first), changed twice more.
        addDeliveries(1500, 3000);
        QVERIFY(same("grown"));
        writeAsPlainConnection(f.root, {u"UPDATE deliveries SET doc_number = 'G-1x' WHERE uid = 'g4400'"_s});
        QVERIFY(same("grown and changed"));
        writeAsPlainConnection(f.root, {u"UPDATE deliveries SET full_name = 'تغییر' WHERE uid = 'g4401'"_s});
        QVERIFY(same("grown and changed again"));
        QVERIFY(ArchiveSearchIndex::pagesReadInPlace() > inPlace);
        // Shortened below the mapping: only the pages the file still has are read in place.
        const qint64 sizeBefore = QFileInfo(ArchivePaths::dbPath(f.root)).size();
        writeAsPlainConnection(f.root,
                               {u"DELETE FROM deliveries WHERE uid LIKE 'g%' AND uid <> 'g4401'"_s, u"VACUUM"_s});
        QVERIFY(QFileInfo(ArchivePaths::dbPath(f.root)).size() < sizeBefore / 4);
        inPlace = ArchiveSearchIndex::pagesReadInPlace();
        QVERIFY(same("shortened"));
        writeAsPlainConnection(f.root, {u"UPDATE deliveries SET full_name = 'تغییر دوم' WHERE uid = 'g4401'"_s});
        QVERIFY(same("shortened and changed"));
        QVERIFY(ArchiveSearchIndex::pagesReadInPlace() > inPlace);
    }

    // A refresh on the build-ahead thread, in steps, meets a write of another
    // program, the derived file deleted or damaged, or the archive closing
    // between two of its steps: the lists equal the plain query's throughout
    // and once the build ahead is done.
    void aRefreshInTheBackgroundMeetsWritesDamageAndClosing_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("another program writes") << u"write"_s;
#ifdef Q_OS_UNIX
        QTest::newRow("derived file deleted") << u"deleted"_s;
#endif
        QTest::newRow("derived file overwritten") << u"garbage"_s;
        QTest::newRow("archive closed") << u"close"_s;
    }
    void aRefreshInTheBackgroundMeetsWritesDamageAndClosing()
    {
        QFETCH(QString, event);
        SearchFixture f;
        f.seed();
        f.sql(u"BEGIN"_s);
        for (int i = 0; i < 300; ++i) {
            const QString name = names().at(i % names().size()) + u" %1"_s.arg(i);
            const QString at = u"2023-08-01T10:00:00.000"_s;
            f.sql(u"INSERT INTO pdfs (uid, file_name, rel_path, added_at, updated_at) VALUES (?, ?, 'pdf/x', ?, ?)"_s,
                  {u"pb%1"_s.arg(i), name + u".pdf"_s, at, at});
            f.sql(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, created_at, updated_at)"
                  " VALUES (?, ?, '7', '', ?, ?)"_s,
                  {u"rb%1"_s.arg(i), name, at, at});
        }
        f.sql(u"COMMIT"_s);
        std::atomic<bool> armed{false};
        std::atomic<int> steps{0};
        std::atomic<bool> happened{false};
        const QString root = f.root;
        const QString derived = f.derivedFile();
        ArchiveSearchIndex::setBuildStepHookForTesting([&armed, &steps, &happened, event, root, derived] {
            if (!armed || ++steps != 1)
                return;
            const auto done = qScopeGuard([&happened] { happened = true; });
            if (event == u"write"_s) {
                // A connection of its own: the test's thread may be writing through its own.
                writeAsPlainConnection(root,
                                       {u"UPDATE deliveries SET full_name = 'ALICE کریمی' WHERE id = 200"_s,
                                        u"DELETE FROM deliveries WHERE id = 6"_s},
                                       u"racing-writer"_s);
            } else if (event == u"deleted"_s) {
                QFile::remove(derived);
            } else if (event == u"garbage"_s) {
                QFile file(derived);
                if (file.open(QIODevice::ReadWrite))
                    file.write(QByteArray(8192, 'x'));
            }
        });
        f.openWithBuildAhead(7);
        QTRY_VERIFY(f.everyKindCurrent());
        // Every part's sum and every leaf map forgotten: the next refresh compares every row, in steps of 7.
        QVERIFY(f.derivedValue(u"UPDATE range_sum SET sum = NULL"_s).isNull());
        QVERIFY(f.derivedValue(u"DELETE FROM page_map"_s).isNull());
        armed = true;
        // Another program's write: the build ahead sees the index's change counter move.
        writeAsPlainConnection(
            f.root, {u"UPDATE deliveries SET full_name = 'کریمی' WHERE id = 2"_s, u"DELETE FROM pdfs WHERE id = 3"_s});
        const QStringList terms{u"کریمی"_s, u"ALICE"_s, u"محمد"_s, u"عل"_s};
        QTRY_VERIFY(happened);
        // While the build ahead goes on with its steps.
        for (const QString &t : terms)
            QCOMPARE(f.lists(t), f.plainLists(t));
        if (event == u"close"_s) {
            // Closing waits for the step under way only; the next opening finishes the work.
            f.db().close();
            QVERIFY(!f.db().searchIndex().isBuilding());
            LetterStore::open(f.root);
        }
        for (const QString &t : terms)
            QCOMPARE(f.lists(t), f.plainLists(t));
        QTRY_VERIFY(f.everyKindCurrent());
        for (const QString &t : terms)
            QCOMPARE(f.lists(t), f.plainLists(t));
        QSqlQuery count(f.db().require());
        QVERIFY(count.exec(u"SELECT count(*) FROM deliveries"_s) && count.next());
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM delivery_text"_s).toInt(), count.value(0).toInt());
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM range_sum WHERE sum IS NULL"_s).toInt(), 0);
    }
    // Writes on the program's own connection reach the derived rows one by one:
    // no list compares all rows again, and every list equals the plain query's
    // and a rebuild's.
    void ownWritesAreAppliedAsTheyHappen()
    {
        SearchFixture f;
        f.seed();
        const QString name = u"زرین"_s + kZwnj + u"کوب"_s;
        const QStringList terms{QString(), u"محمد"_s, u"کریمی"_s, name, u"ALICE"_s, u"Reza"_s, u"1402"_s, u"عل"_s};
        // As the video page reads its lists: what a text matches is kept
        // meanwhile, and must not outlive a write.
        const ArchiveDatabase::DocumentSearchScope scope(f.db());
        for (const QString &term : terms)
            f.lists(term);
        const QStringList nameBefore = f.lists(name);
        const int compares = f.db().searchIndex().fullCompares();

        const QString norm = LetterText::norm(name);
        const QString at = u"2023-09-30T10:00:00.000"_s;
        // New rows, renamed rows, deleted rows, a replaced row (its old row goes
        // without a delete of its own), a document deleted with its parties by
        // the foreign key, parties recorded, added and removed.
        f.sql(u"INSERT INTO pdfs (uid, file_name, rel_path, added_at, updated_at) VALUES ('pnew', ?, 'pdf/x', ?, ?)"_s,
              {name + u".pdf"_s, at, at});
        f.sql(u"INSERT OR REPLACE INTO pdfs (uid, file_name, rel_path, added_at, updated_at)"
              " VALUES ('prep', ?, 'pdf/y', ?, ?)"_s,
              {names().at(3) + u".pdf"_s, at, at});
        f.sql(u"UPDATE deliveries SET full_name = ? WHERE id = 3"_s, {name});
        f.sql(u"DELETE FROM deliveries WHERE id = 5"_s);
        f.sql(u"UPDATE documents SET doc_type = ? WHERE id = 6"_s, {name});
        f.sql(u"DELETE FROM documents WHERE id = 2"_s);
        f.sql(u"UPDATE people SET full_name = ?, recorded = 1, recorded_at = ? WHERE id = 4"_s, {name, at});
        f.sql(u"UPDATE people SET recorded = 0, recorded_at = NULL WHERE id = 8"_s);
        f.sql(u"DELETE FROM people WHERE id = 10"_s);
        f.sql(u"INSERT INTO people (uid, document_id, full_name, recorded) VALUES ('qnew', 12, ?, 0)"_s, {name});
        f.sql(u"UPDATE letters SET party = ?, party_norm = ? WHERE id = 2"_s, {name, norm});
        f.sql(u"DELETE FROM letters WHERE id = 7"_s);

        const QStringList nameAfter = f.lists(name);
        QCOMPARE(nameAfter, f.plainLists(name));
        QVERIFY(nameAfter != nameBefore);
        QStringList own;
        for (const QString &term : terms) {
            own << f.lists(term);
            QCOMPARE(f.lists(term), f.plainLists(term));
        }
        QCOMPARE(f.db().searchIndex().fullCompares(), compares);
        QVERIFY2(own.contains(u"pdfs 1"_s) && own.contains(u"letters 1"_s), qPrintable(own.join(u", "_s)));

        // The same lists from derived data built anew.
        f.db().close();
        QVERIFY(QFile::remove(f.derivedFile()));
        LetterStore::open(f.root);
        QStringList rebuilt;
        for (const QString &term : terms)
            rebuilt << f.lists(term);
        QCOMPARE(rebuilt, own);

        // Another connection's write between two own ones: every row is compared.
        const int beforeOther = f.db().searchIndex().fullCompares();
        f.sql(u"UPDATE deliveries SET full_name = 'x' WHERE id = 1"_s);
        writeAsPlainConnection(f.root, {u"UPDATE deliveries SET full_name = 'کریمی' WHERE id = 2"_s});
        f.sql(u"UPDATE deliveries SET full_name = 'y' WHERE id = 4"_s);
        QCOMPARE(f.lists(u"کریمی"_s), f.plainLists(u"کریمی"_s));
        QVERIFY(f.db().searchIndex().fullCompares() > beforeOther);
    }

    // A build ahead runs beside the lists in small steps: whichever comes first,
    // every list equals the plain query's, and the build leaves every kind current.
    void aBuildAheadRacingTheListsGivesTheirResults()
    {
        SearchFixture f;
        f.seed();
        f.sql(u"BEGIN"_s);
        for (int i = 0; i < 400; ++i) {
            const QString name = names().at(i % names().size()) + u" %1"_s.arg(i);
            const QString at = u"2023-08-01T10:00:00.000"_s;
            f.sql(u"INSERT INTO pdfs (uid, file_name, rel_path, added_at, updated_at) VALUES (?, ?, 'pdf/x', ?, ?)"_s,
                  {u"pb%1"_s.arg(i), name + u".pdf"_s, at, at});
            f.sql(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, created_at, updated_at)"
                  " VALUES (?, ?, '7', '', ?, ?)"_s,
                  {u"rb%1"_s.arg(i), name, at, at});
            f.sql(u"INSERT INTO people (uid, document_id, full_name, recorded) VALUES (?, ?, ?, ?)"_s,
                  {u"qb%1"_s.arg(i), 1 + i % names().size(), name, i % 2});
        }
        f.sql(u"COMMIT"_s);
        const QStringList terms{QString(), u"محمد"_s, u"کریمی"_s, u"ALICE"_s, u"1402"_s, u"عل"_s};
        QList<QStringList> plain;
        for (const QString &term : terms)
            plain << f.plainLists(term);

        f.db().close();
        ArchiveSearchIndex::setBuildStepForTesting(7);
        ArchiveSearchIndex::setBuildAhead(true);
        LetterStore::open(f.root);
        for (int round = 0; round < 2; ++round)
            for (qsizetype i = 0; i < terms.size(); ++i)
                QCOMPARE(f.lists(terms.at(i)), plain.at(i));
        QTRY_VERIFY(!f.db().searchIndex().isBuilding());
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM derived_state"_s).toInt(), 4);

        // Alone, the build leaves every kind current: the lists compare nothing.
        f.db().close();
        QVERIFY(QFile::remove(f.derivedFile()));
        LetterStore::open(f.root);
        QTRY_VERIFY(!f.db().searchIndex().isBuilding());
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM derived_state"_s).toInt(), 4);
        const int compares = f.db().searchIndex().fullCompares();
        for (qsizetype i = 0; i < terms.size(); ++i)
            QCOMPARE(f.lists(terms.at(i)), plain.at(i));
        QCOMPARE(f.db().searchIndex().fullCompares(), compares);
    }

#ifdef Q_OS_LINUX
    // The freshness check reads the index's change counter inside its read
    // transaction; the process must still hold its lock on the index after it
    // (a second descriptor of the file, opened and closed, would drop every
    // lock the process holds there, and another program could then write).
    void theFreshnessCheckKeepsTheIndexLocked()
    {
        SearchFixture f;
        f.seed();
        struct stat info { };
        QCOMPARE(::stat(QFile::encodeName(ArchivePaths::dbPath(f.root)).constData(), &info), 0);
        const auto locksHeld = [&info] {
            QFile locks(u"/proc/locks"_s);
            if (!locks.open(QIODevice::ReadOnly))
                return -1;
            int held = 0;
            const QByteArray inode = ':' + QByteArray::number(quint64(info.st_ino));
            for (const QByteArray &line : locks.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() > 5 && fields.at(1) == "POSIX" && fields.at(4) == QByteArray::number(::getpid())
                    && fields.at(5).endsWith(inode))
                    ++held;
            }
            return held;
        };
        const ArchiveSearchIndex::Snapshot snapshot(f.db().searchIndex(), f.db().require(), f.root,
                                                    ArchiveSearchIndex::Kinds{ArchiveSearchIndex::Kind::Deliveries});
        QVERIFY(snapshot.ready());
        QVERIFY(locksHeld() > 0);
    }
#endif

    // A derived file of another format, met at opening: dropped (by the build ahead
    // itself when no list holds it), and every kind made anew in a new file (not in
    // the one the build ahead had attached), no list needed.
    void aDroppedDerivedFileIsBuiltAheadAnew()
    {
        SearchFixture f;
        f.seed();
        f.openWithBuildAhead();
        QTRY_VERIFY(f.everyKindCurrent());
        f.db().close();
        QVERIFY(f.derivedValue(u"UPDATE derived_meta SET value = '99' WHERE key = 'format'"_s).isNull());
        static std::atomic<int> stopped{0};
        static QtMessageHandler previous = nullptr;
        stopped = 0;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                // Met by the build ahead, or by whichever list of the opening came first.
                if (message.contains(u"build ahead stopped"_s) || message.contains(u"derived file dropped"_s))
                    ++stopped;
                else if (previous)
                    previous(type, context, message);
            });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
        f.openWithBuildAhead();
        QTRY_VERIFY(stopped.load() >= 1);
        // Windows deletes no file another connection holds: a drop met while the
        // build ahead or the lists held the file is done by the next of them to let go.
        auto format = [&f] { return f.derivedValue(u"SELECT value FROM derived_meta WHERE key = 'format'"_s); };
        auto state = [&f, &format] {
            return u"format %1, tokens %2"_s
                .arg(format().toString(),
                     f.derivedValue(u"SELECT group_concat(kind || ' ' || token, '; ') FROM derived_state"_s).toString())
                .toUtf8();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!format().isNull() && format().toString() != u"99"_s && f.everyKindCurrent(),
                                  state().constData(), 20000);
        const QString term = u"کریمی"_s;
        QVERIFY(!f.db().getDeliveriesPaginated(1, std::nullopt, term).items.isEmpty());
        for (const QString &t : {term, u"ALICE"_s, u"محمد"_s})
            QCOMPARE(f.lists(t), f.plainLists(t));
    }

    // An archive in a folder of Persian name, as offices name theirs: the derived
    // file is made beside its index and kept current, by the lists and by the build ahead.
    void aFolderOfPersianNameHasItsDerivedFile()
    {
        SearchFixture f(u"بایگانی دفترخانه"_s);
        f.seed();
        const QString term = u"کریمی"_s;
        QCOMPARE(f.lists(term), f.plainLists(term));
        QVERIFY(QFileInfo::exists(f.derivedFile()));
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM derived_state"_s).toInt(), 4);
        f.db().close();
        QVERIFY(QFile::remove(f.derivedFile()));
        f.openWithBuildAhead();
        QTRY_VERIFY(f.everyKindCurrent());
        QCOMPARE(f.lists(term), f.plainLists(term));
    }

    // A connection that found the derived file damaged deletes that file only, not
    // the one another connection made in its place meanwhile: deleted with its log
    // under that connection, the new file would be read as damaged by the next one.
    void aDropSparesAFileMadeMeanwhile()
    {
        SearchFixture f;
        f.seed();
        const QString term = u"کریمی"_s;
        QCOMPARE(f.lists(term), f.plainLists(term));
        f.db().close();
        QVERIFY(f.derivedValue(u"UPDATE derived_meta SET value = '99' WHERE key = 'format'"_s).isNull());

        ArchiveSearchIndex other;
        QSqlDatabase second = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"second-lists"_s);
        const auto removeSecond = qScopeGuard([&second] {
            second.close();
            second = QSqlDatabase();
            QSqlDatabase::removeDatabase(u"second-lists"_s);
        });
        second.setDatabaseName(ArchivePaths::dbPath(f.root));
        QVERIFY(second.open());
        bool made = false;
        QVariant madeKey;
        // Between the judgement and the delete, the damaged file is deleted and another
        // connection makes the new one.
        ArchiveSearchIndex::setDropHookForTesting([&] {
            if (std::exchange(made, true))
                return;
            for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
                QFile::remove(f.derivedFile() + suffix);
            QVERIFY(other.attachTo(second, f.root));
            QSqlQuery q(second);
            if (q.exec(u"SELECT value FROM search.derived_meta WHERE key = 'sum_key'"_s) && q.next())
                madeKey = q.value(0);
        });
        const auto unhook = qScopeGuard([] { ArchiveSearchIndex::setDropHookForTesting({}); });
        LetterStore::open(f.root);
        QCOMPARE(f.lists(term), f.plainLists(term));
        QVERIFY(made);
        QVERIFY(!madeKey.isNull());
        // Still the file the other connection made, whole to a connection of its own.
        f.db().close();
        QCOMPARE(f.derivedValue(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
        QCOMPARE(f.derivedValue(u"SELECT value FROM derived_meta WHERE key = 'sum_key'"_s), madeKey);
    }

    void derivedFileDeletedOrDamagedIsRebuilt_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("deleted while closed") << u"deleted"_s;
#ifdef Q_OS_UNIX
        // Windows deletes no file that SQLite holds open.
        QTest::newRow("deleted while open") << u"deleted-open"_s;
        // Another connection (the build ahead's) still holds the deleted file and its log.
        QTest::newRow("deleted while another connection holds it") << u"deleted-held"_s;
#endif
        QTest::newRow("garbage") << u"garbage"_s;
        QTest::newRow("truncated") << u"truncated"_s;
        QTest::newRow("another format") << u"format"_s;
        QTest::newRow("derived rows lost") << u"rows"_s;
        // The derived file's commits are not synced: a power cut may lose the last ones.
        QTest::newRow("last commit lost") << u"commit lost"_s;
    }
    void derivedFileDeletedOrDamagedIsRebuilt()
    {
        QFETCH(QString, damage);
        SearchFixture f;
        f.seed();
        const QString term = u"کریمی"_s;
        const QStringList expected = f.plainLists(term);
        QCOMPARE(f.lists(term), expected);
        QVERIFY(QFileInfo::exists(f.derivedFile()));

        sqlite3 *holder = nullptr;
        const auto closeHolder = qScopeGuard([&holder] { sqlite3_close(holder); });
        if (damage == u"deleted-open"_s) {
            QVERIFY(QFile::remove(f.derivedFile()));
        } else if (damage == u"deleted-held"_s) {
            // The file whole, its log holding only a later write's pages.
            f.derivedValue(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
            f.sql(u"UPDATE pdfs SET file_name = 'کریمی ۲.pdf' WHERE id = 1"_s);
            QCOMPARE(f.lists(term), f.plainLists(term));
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(f.derivedFile()).constData(), &holder, SQLITE_OPEN_READWRITE,
                                     nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(holder, "SELECT count(*) FROM derived_state", nullptr, nullptr, nullptr), SQLITE_OK);
            QVERIFY(QFileInfo::exists(f.derivedFile() + u"-wal"_s));
            QVERIFY(QFile::remove(f.derivedFile()));
            // The new file is made at once, never taken for a damaged one.
            QTest::failOnWarning(QRegularExpression(u"."_s));
        } else if (damage == u"commit lost"_s) {
            // The file as it was before the catch-up of another program's write, whole.
            f.db().close();
            QFile file(f.derivedFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray before = file.readAll();
            file.close();
            LetterStore::open(f.root);
            writeAsPlainConnection(f.root, {u"UPDATE deliveries SET full_name = 'کریمی تازه' WHERE id = 1"_s});
            QVERIFY(f.plainLists(term) != expected);
            QCOMPARE(f.lists(term), f.plainLists(term));
            f.db().close();
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(before), before.size());
            file.close();
            LetterStore::open(f.root);
        } else {
            f.db().close();
            QFile file(f.derivedFile());
            if (damage == u"deleted"_s) {
                QVERIFY(file.remove());
            } else if (damage == u"garbage"_s) {
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(QByteArray(8192, 'x'));
                file.close();
            } else if (damage == u"truncated"_s) {
                QVERIFY(file.resize(file.size() / 2));
            } else if (damage == u"format"_s) {
                QCOMPARE(f.derivedValue(u"UPDATE derived_meta SET value = '99' WHERE key = 'format'"_s), QVariant());
            }
            LetterStore::open(f.root);
        }
        if (damage == u"rows"_s) {
            // Derived rows lost, but the state says they are current: only the
            // change counter of the index moving makes them be checked again.
            QVERIFY(f.derivedValue(u"DELETE FROM delivery_text"_s).isNull());
            f.sql(u"UPDATE pdfs SET file_size = file_size + 1 WHERE id = 1"_s);
        }

        QCOMPARE(f.lists(term), f.plainLists(term));
        QVERIFY(QFileInfo::exists(f.derivedFile()));
        const QString format = f.derivedValue(u"SELECT value FROM derived_meta WHERE key = 'format'"_s).toString();
        QVERIFY(!format.isEmpty() && format != u"99"_s);
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM pdf_text"_s).toInt(),
                 2 * names().size() + kDatedRows + kNulPdfs);
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM delivery_text"_s).toInt(), names().size() + kDatedRows + 1);
        if (holder) {
            // The old file goes on being written through its handle (a build ahead's
            // round under way): none of it reaches the new file.
            QCOMPARE(sqlite3_exec(holder, "CREATE TABLE scratch (a); INSERT INTO scratch VALUES (1)", nullptr, nullptr,
                                  nullptr),
                     SQLITE_OK);
            QCOMPARE(f.lists(term), f.plainLists(term));
            QVERIFY(!f.derivedValue(u"SELECT count(*) FROM sqlite_master WHERE name = 'scratch'"_s).toBool());
            // The old file's last handle closes: the new file keeps its log and what it holds.
            sqlite3_close(holder);
            holder = nullptr;
            QVERIFY(QFileInfo::exists(f.derivedFile() + u"-wal"_s));
            QVERIFY(QFileInfo::exists(f.derivedFile() + u"-shm"_s));
            f.sql(u"UPDATE deliveries SET full_name = 'کریمی دیگر' WHERE id = 2"_s);
            QCOMPARE(f.lists(term), f.plainLists(term));
            QCOMPARE(f.derivedValue(u"SELECT count(*) FROM delivery_text WHERE rowid = 2 AND full_name LIKE '%دیگر%'"_s)
                         .toInt(),
                     1);
            f.reopen();
            QCOMPARE(f.lists(term), f.plainLists(term));
            QCOMPARE(f.derivedValue(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
            QCOMPARE(f.derivedValue(u"SELECT count(*) FROM delivery_text"_s).toInt(), names().size() + kDatedRows + 1);
        }
    }

    // A term in every record: thousands of matches, so every list walks its
    // order and counts only a little past the page.
    void frequentSearchCountsOnlyPastThePage_data()
    {
        QTest::addColumn<bool>("derived");
        QTest::addColumn<bool>("byDate");
        QTest::newRow("derived data") << true << false;
        QTest::newRow("plain query") << false << false;
        // Every row on the searched month: PDFs and deliveries take the date plan.
        QTest::newRow("date") << true << true;
        QTest::newRow("date, plain query") << false << true;
    }
    void frequentSearchCountsOnlyPastThePage()
    {
        QFETCH(bool, derived);
        QFETCH(bool, byDate);
        SearchFixture f;
        const qint64 rows = 2 * RecordSql::kCountStep + 50;
        const int lastPage = int((rows + 19) / 20);
        const qsizetype lastSize = qsizetype(rows % 20);
        const QString word = u"تکرار"_s;
        f.sql(u"BEGIN"_s);
        for (int i = 0; i < rows; ++i) {
            const QString time = u"2023-09-01T10:%1:%2.000"_s.arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(i % 60, 2, 10, QLatin1Char('0'));
            const QString name = u"%1 %2"_s.arg(word).arg(i);
            const QString rel = u"pdf/1402/1402-07/%1.pdf"_s.arg(i);
            QVERIFY(QDir().mkpath(QFileInfo(ArchivePaths::absolute(f.root, rel)).absolutePath()));
            QFile file(ArchivePaths::absolute(f.root, rel));
            QVERIFY(file.open(QIODevice::WriteOnly));
            f.sql(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at)"
                  " VALUES (?, ?, ?, 1402, 7, 1, 140207, ?, ?)"_s,
                  {u"p%1"_s.arg(i), name + u".pdf"_s, rel, time, time});
            f.sql(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, created_at,"
                  " updated_at) VALUES (?, ?, '1', '', 1402, 7, 1, 140207, ?, ?)"_s,
                  {u"r%1"_s.arg(i), name, time, time});
            f.sql(u"INSERT INTO documents (id, uid, doc_id, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
                  " VALUES (?, ?, ?, '', 1402, 7, 1, 140207, ?, ?)"_s,
                  {i + 1, u"d%1"_s.arg(i), QString::number(500000 + i), time, time});
            f.sql(u"INSERT INTO people (uid, document_id, full_name, recorded, recorded_at) VALUES (?, ?, ?, 1, ?)"_s,
                  {u"q%1"_s.arg(i), i + 1, name, time});
            f.sql(u"INSERT INTO letters (uid, kind, number, number_year, number_seq, jy, jm, jd, jym, time_hm, party,"
                  " party_norm, status, subject, subject_norm, body, rel_dir, created_at, updated_at) VALUES"
                  " (?, 'in', ?, NULL, NULL, 1402, 7, 1, 140207, ?, ?, ?, 'registered', '', '', '', '', ?, ?)"_s,
                  {u"l%1"_s.arg(i), u"12/%1"_s.arg(i), u"%1"_s.arg(1000 + i % 1000, 4, 10, QLatin1Char('0')), name,
                   LetterText::norm(name), time, time});
        }
        f.sql(u"COMMIT"_s);
        ArchiveSearchIndex::setEnabledForTesting(derived);
        RecordSql::setDatedBlockRowsForTesting(0);
        const QString term = byDate ? u"1402/07"_s : word;

        struct Expected {
            int page;
            qint64 total;
            bool capped;
        };
        const qint64 step = RecordSql::kCountStep;
        // Page 1 counts to the first step; the page ending on it counts to the next;
        // a page whose next step lies past the end counts them all.
        const QList<Expected> cases{{1, step, true},
                                    {int(step / 20), 2 * step, true},
                                    {int(step / 20) + 1, 2 * step, true},
                                    {int(2 * step / 20), rows, false},
                                    {lastPage, rows, false}};
        QSet<QString> pdfNames;
        for (const Expected &e : cases) {
            const QString at = u"page %1"_s.arg(e.page);
            const PdfPageResult pdfs = ArchiveCollector::getPdfFilesPaginated(f.db(), e.page, std::nullopt, term,
                                                                              f.root);
            QCOMPARE(pdfs.total, e.total);
            QVERIFY2(pdfs.totalCapped == e.capped, qPrintable(at));
            QCOMPARE(pdfs.items.size(), e.page == lastPage ? lastSize : qsizetype(20));
            // The page holds the rows of that place in the list: newest first.
            QCOMPARE(pdfs.items.first().fileName, u"%1 %2.pdf"_s.arg(word).arg(rows - 1 - (e.page - 1) * 20));
            const DeliveryPageResult deliveries = f.db().getDeliveriesPaginated(e.page, std::nullopt, term);
            QCOMPARE(deliveries.total, e.total);
            QVERIFY2(deliveries.totalCapped == e.capped, qPrintable(at));
            QCOMPARE(deliveries.items.size(), pdfs.items.size());
            // Letters and documents: the word (the date plan is the PDFs' and deliveries').
            const LetterPage letters = LetterStore::page(f.root, e.page, 20, {.text = word});
            QCOMPARE(letters.total, int(e.total));
            QVERIFY2(letters.totalCapped == e.capped, qPrintable(at));
            QCOMPARE(letters.items.size(), pdfs.items.size());
            const RecordSql::Count documents = f.db().getDocumentsCountUpTo(
                std::nullopt, word, RecordSql::countLimit(qint64(e.page - 1) * 20, 20));
            QCOMPARE(documents.total, e.total);
            QVERIFY2(documents.capped == e.capped, qPrintable(at));
            QCOMPARE(f.db().getDocumentsPaginated(e.page, 20, std::nullopt, word, u"completed"_s).size(),
                     pdfs.items.size());
            for (const PdfRecord &p : pdfs.items)
                pdfNames.insert(p.fileName);
        }
        QCOMPARE(pdfNames.size(), 4 * 20 + lastSize);
        // A term the text index serves, and the lists without a search, count exactly.
        const QString rare = u"%1 %2"_s.arg(word).arg(1234);
        QCOMPARE(f.db().getPdfsPaginated(1, std::nullopt, rare).total, qint64(1));
        QCOMPARE(f.db().getDeliveriesPaginated(1, std::nullopt, {}).total, rows);
        QVERIFY(!f.db().getDeliveriesPaginated(1, std::nullopt, {}).totalCapped);
        QCOMPARE(LetterStore::page(f.root, 1, 20, {}).total, int(rows));
        QCOMPARE(f.db().getDocumentsCountUpTo(std::nullopt, {}, step).total, rows);
        QCOMPARE(f.db().getDocumentsCount(std::nullopt, word), rows);

        // Letters whose number alone is the searched text, one with the word in its
        // subject but not as its number, on the register's first and last days:
        // every page and its count equal the plain query's.
        for (int i = 0; i < 3; ++i) {
            f.sql(u"INSERT INTO letters (uid, kind, number, number_year, number_seq, jy, jm, jd, jym, time_hm, party,"
                  " party_norm, status, subject, subject_norm, body, rel_dir, created_at, updated_at) VALUES"
                  " (?, 'in', ?, NULL, NULL, 1402, 7, ?, 140207, '0900', 'x', 'x', 'registered', ?, ?, '', '',"
                  " '2023-09-01T10:00:00.000', '2023-09-01T10:00:00.000')"_s,
                  {u"n%1"_s.arg(i), i == 2 ? u"1"_s : word, i == 1 ? 2 : 1, i == 2 ? word : u""_s,
                   i == 2 ? word : u""_s});
        }
        auto letterPage = [&](int page, bool plain) {
            ArchiveSearchIndex::setEnabledForTesting(derived && !plain);
            const LetterPage letters = LetterStore::page(f.root, page, 20, {.text = word});
            ArchiveSearchIndex::setEnabledForTesting(derived);
            QStringList out{u"%1 %2"_s.arg(letters.total).arg(letters.totalCapped ? u"capped"_s : u"exact"_s)};
            for (const LetterRecord &l : letters.items)
                out << QString::number(l.id);
            return out;
        };
        for (int page : {1, int(step / 20), int(step / 20) + 1, int(2 * step / 20), lastPage, lastPage + 1})
            QCOMPARE(letterPage(page, false), letterPage(page, true));
        QCOMPARE(letterPage(int(2 * step / 20), false).first(), u"%1 exact"_s.arg(rows + 3));
    }

    // The video page's order: documents not completed first, newest created
    // first; then the completed ones by their latest recording (or creation).
    // Among equal times the greater id comes first, in every way a page is read
    // (status index walked forwards or from the end, a range or a search picked
    // first, the plain query). Checked with ties in the order key, on every page
    // to past the last, with and without a range or a search, after own writes,
    // another connection's write and a damaged derived file, on the derived data
    // and on the plain query.
    void documentsOrderAndPagingEqualTheSummaryQuery()
    {
        SearchFixture f;
        // Far pages of a few documents start from position anchors.
        RecordSql::PageAnchors::setSpacingForTesting(3);
        f.seed();
        // More documents with every party state; their times tie in groups.
        auto created = [](int i) {
            return u"2023-08-%1T09:%2:00.000"_s.arg(1 + i % 4, 2, 10, QLatin1Char('0'))
                .arg(i % 5, 2, 10, QLatin1Char('0'));
        };
        auto recordedAt = [](int i, int p) {
            return u"2023-10-%1T11:%2:00.000"_s.arg(1 + (i + p) % 5, 2, 10, QLatin1Char('0'))
                .arg(i % 3, 2, 10, QLatin1Char('0'));
        };
        for (int i = 0; i < 60; ++i) {
            const qint64 id = 100 + i;
            f.sql(u"INSERT INTO documents (id, uid, doc_id, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
                  " VALUES (?, ?, ?, '', 1402, ?, 3, ?, ?, ?)"_s,
                  {id, u"dd%1"_s.arg(i), u"é9%1"_s.arg(i), 1 + i % 12, 140201 + i % 12, created(i), created(i)});
            const int parties = i % 4; // none, one, two, three
            for (int p = 0; p < parties; ++p) {
                const bool recorded = (i + p) % 3 != 0 || i % 5 == 0;
                f.sql(
                    u"INSERT INTO people (uid, document_id, full_name, recorded, recorded_at) VALUES (?, ?, ?, ?, ?)"_s,
                    {u"pp%1_%2"_s.arg(i).arg(p), id, p == 0 ? u"محمد %1"_s.arg(i) : u"کاظم"_s, recorded ? 1 : 0,
                     recorded ? QVariant(recordedAt(i, p)) : QVariant()});
            }
        }
        // The summary query, with the id as its last term.
        const QString summary
            = u"SELECT doc_id_pk FROM (SELECT d.*, d.id AS doc_id_pk, COUNT(p.id) AS total_people,"
              " COALESCE(SUM(CASE WHEN p.recorded = 1 THEN 1 ELSE 0 END), 0) AS recorded_count,"
              " MAX(p.recorded_at) AS latest_recorded_at"
              " FROM documents d LEFT JOIN people p ON p.document_id = d.id GROUP BY d.id) s"
              " WHERE %1 AND (%2) AND (%3)"
              " ORDER BY (total_people > 0 AND recorded_count = total_people),"
              " CASE WHEN total_people > 0 AND recorded_count = total_people"
              " THEN COALESCE(latest_recorded_at, created_at) ELSE created_at END DESC, doc_id_pk DESC"
              " LIMIT ? OFFSET ?"_s;
        const QString completed = u"total_people > 0 AND recorded_count = total_people"_s;
        const QString searched = u"doc_id LIKE '%%1%' OR doc_type LIKE '%%1%' OR EXISTS (SELECT 1 FROM people q"
                                 " WHERE q.document_id = s.doc_id_pk AND (q.full_name LIKE '%%1%'"
                                 " OR q.national_id LIKE '%%1%'))"_s;
        const JalaliRange range{1402, 3, 1, 1402, 8, 31};
        const QString inRange = u"jym BETWEEN 140203 AND 140208 AND (jy * 10000 + jm * 100 + jd)"
                                " BETWEEN 14020301 AND 14020831"_s;
        auto expectedIds = [&](const QString &condition, const QString &search, bool ranged, qint64 limit,
                               qint64 offset) {
            QSqlQuery q(f.db().require());
            [&] {
                QVERIFY(q.prepare(summary.arg(condition, search.isEmpty() ? u"1"_s : searched.arg(search),
                                              ranged ? inRange : u"1"_s)));
            }();
            q.addBindValue(limit);
            q.addBindValue(offset);
            [&] { QVERIFY2(q.exec(), qPrintable(q.lastError().text())); }();
            QList<qint64> ids;
            while (q.next())
                ids << q.value(0).toLongLong();
            return ids;
        };
        auto compareAll = [&](const QString &when) {
            // The plain query, the derived data, and the derived data inside a search scope as the video page reads it.
            for (const int run : {0, 1, 2}) {
                const bool derived = run > 0;
                ArchiveSearchIndex::setEnabledForTesting(derived);
                std::optional<ArchiveDatabase::DocumentSearchScope> scope;
                if (run == 2)
                    scope.emplace(f.db());
                for (const QString &status : {u"all"_s, u"pending"_s, u"completed"_s}) {
                    const QString condition = status == u"completed"_s ? completed
                        : status == u"pending"_s                       ? u"NOT ("_s + completed + u')'
                                                                       : u"1"_s;
                    for (const QString &search : {QString(), u"é9"_s, u"محمد"_s}) {
                        for (const bool ranged : {false, true}) {
                            const QString label = u"%1: %2 %3 %4 %5"_s
                                                      .arg(when,
                                                           run == 2      ? u"scoped"_s
                                                               : derived ? u"derived"_s
                                                                         : u"plain"_s,
                                                           status, search)
                                                      .arg(ranged);
                            const qint64 rows = expectedIds(condition, search, ranged, -1, 0).size();
                            QVERIFY2(rows > 7, qPrintable(label));
                            for (int page = 1; page <= (rows + 6) / 7 + 1; ++page) {
                                const QList<qint64> expected = expectedIds(condition, search, ranged, 7,
                                                                           7 * (page - 1));
                                QList<qint64> got;
                                for (const DocumentRecord &d : f.db().getDocumentsPaginated(
                                         page, 7, ranged ? std::optional(range) : std::nullopt, search, status))
                                    got << d.id;
                                QVERIFY2(got == expected, qPrintable(label + u" page %1"_s.arg(page)));
                            }
                            const qint64 count = expectedIds(completed, search, ranged, -1, 0).size();
                            QVERIFY2(f.db().getDocumentsCount(ranged ? std::optional(range) : std::nullopt, search)
                                         == count,
                                     qPrintable(label));
                            // The count as the video page asks it for each page, in steps of 10: a
                            // search the text index does not serve stops past the page.
                            for (int page = 1; page <= (count + 6) / 7 + 1; ++page) {
                                const qint64 limit = RecordSql::countLimit(7 * (page - 1), 7, 10);
                                const RecordSql::Count upTo = f.db().getDocumentsCountUpTo(
                                    ranged ? std::optional(range) : std::nullopt, search, limit);
                                const bool walks = search == u"é9"_s || (!derived && !search.isEmpty());
                                QVERIFY2(upTo.total == (walks ? qMin(count, limit) : count)
                                             && upTo.capped == (walks && count > limit),
                                         qPrintable(label + u" count to %1: %2"_s.arg(limit).arg(upTo.total)));
                            }
                        }
                    }
                }
                ArchiveSearchIndex::setEnabledForTesting(true);
            }
        };
        // A page of completed documents a search matched is found by walking the
        // status index while the matches are many among the documents, otherwise
        // by sorting the matches' own status rows.
        const QString walk = u"+s.id IN"_s;
        const QString sort = u"CROSS JOIN search.document_state s ON s.id = j.value"_s;
        {
            const StatementLog log(f.db().require());
            compareAll(u"seeded"_s);
            QVERIFY(log.sent(walk));
        }

        // Own writes: a pending document's parties all recorded at a time that
        // ties, one party un-recorded, a new document whose creation ties.
        const int compares = f.db().searchIndex().fullCompares();
        f.sql(u"UPDATE people SET recorded = 1, recorded_at = ? WHERE document_id = 103"_s, {recordedAt(0, 0)});
        f.sql(u"UPDATE people SET recorded = 0, recorded_at = NULL WHERE uid = 'pp5_0'"_s);
        f.sql(u"INSERT INTO documents (id, uid, doc_id, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
              " VALUES (190, 'dnew', '9new', '', 1402, 4, 3, 140204, ?, ?)"_s,
              {created(7), created(7)});
        compareAll(u"own writes"_s);
        QCOMPARE(f.db().searchIndex().fullCompares(), compares);

        // Anchors the build ahead stored: taken by a connection opened anew, and
        // never once the index has changed since they were made: an own write
        // puts a completed document first, so every other one moves a place.
        f.buildAheadAndReopen();
        int taken = f.storedAnchorsTaken();
        compareAll(u"stored anchors"_s);
        QVERIFY(f.storedAnchorsTaken() > taken);
        f.buildAheadAndReopen();
        f.sql(u"UPDATE people SET recorded_at = '2023-10-30T11:00:00.000' WHERE document_id = 103"_s);
        taken = f.storedAnchorsTaken();
        compareAll(u"stored anchors after an own write"_s);
        QCOMPARE(f.storedAnchorsTaken(), taken);
        f.buildAheadAndReopen();
        f.reopenWithoutDerivedFile();
        compareAll(u"derived file deleted"_s);
        QCOMPARE(f.storedAnchorsTaken(), taken);
        f.buildAheadAndReopen();

        // Another program's write.
        writeAsPlainConnection(f.root,
                               {u"UPDATE people SET recorded = 1, recorded_at = '2023-10-02T11:01:00.000'"
                                " WHERE document_id = 106"_s,
                                u"INSERT INTO documents (id, uid, doc_id, rel_dir, jy, jm, jd, jym, created_at,"
                                " updated_at) VALUES (500191, 'dz', '9z', '', 1402, 5, 3, 140205,"
                                " '2023-08-02T09:01:00.000', '2023-08-02T09:01:00.000')"_s});
        {
            // The document's id puts the matches far apart among the ids.
            const StatementLog log(f.db().require());
            compareAll(u"plain write"_s);
            QVERIFY(log.sent(sort));
        }
        QCOMPARE(f.storedAnchorsTaken(), taken);
        QVERIFY(f.db().searchIndex().fullCompares() > compares);

        // A damaged derived file is made anew.
        f.db().close();
        {
            QFile file(f.derivedFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(8192, 'x'));
        }
        LetterStore::open(f.root);
        compareAll(u"damaged derived file"_s);

        QSqlQuery count(f.db().require());
        QVERIFY(count.exec(u"SELECT COUNT(*) FROM (SELECT d.id FROM documents d JOIN people p ON p.document_id = d.id"
                           " GROUP BY d.id HAVING SUM(p.recorded = 1) = COUNT(*))"_s)
                && count.next());
        QCOMPARE(f.db().getDocumentsCount(std::nullopt, {}), count.value(0).toLongLong());
    }

    // The pending list the video page reads whole comes from the derived data:
    // every field of every document and party equals the index's, with texts
    // JSON has to escape or that look like the packed form's own marks, after
    // own writes, another connection's write and a damaged derived file.
    void pendingListEqualsTheIndex()
    {
        SearchFixture f;
        f.seed();
        const QStringList texts{u"line\nbreak\ttab"_s, u"bell\x01 \x1f"_s, u"😀 ی‌ک"_s,           u""_s,
                                u"\\\"/\\u0041"_s,     u"~3:ab;~12:"_s,    u"a"_s + QChar(0) + u"zé"_s, u"xBé"_s};
        for (int i = 0; i < texts.size(); ++i) {
            const QString at = u"2023-07-0%1T08:00:00.000"_s.arg(i + 1);
            f.sql(u"INSERT INTO documents (id, uid, doc_id, doc_type, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
                  " VALUES (?, ?, ?, ?, 'video/x', 1402, 4, ?, 140204, ?, ?)"_s,
                  {200 + i, i == 1 ? QVariant() : QVariant(u"dj%1"_s.arg(i)), texts.at(i), texts.at(i), 1 + i, at, at});
            f.sql(u"INSERT INTO people (uid, document_id, full_name, national_id, recorded, video_file_name,"
                  " recorded_at) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
                  {i == 2 ? QVariant() : QVariant(u"qj%1"_s.arg(i)), 200 + i, texts.at(i),
                   i % 2 ? QVariant() : QVariant(texts.at(i)), i % 2, i % 2 ? QVariant(texts.at(i)) : QVariant(),
                   i % 2 ? QVariant(at) : QVariant()});
            f.sql(u"INSERT INTO people (uid, document_id, full_name, recorded) VALUES (?, ?, ?, 0)"_s,
                  {u"qk%1"_s.arg(i), 200 + i, texts.at((i + 1) % texts.size())});
        }
        auto pending = [&f](const QString &term = {}) {
            QStringList out;
            for (const DocumentRecord &d : f.db().getDocumentsPaginated(1, 99999, std::nullopt, term, u"pending"_s))
                out << documentText(d);
            return out;
        };
        auto plainPending = [&](const QString &term = {}) {
            ArchiveSearchIndex::setEnabledForTesting(false);
            const QStringList out = pending(term);
            ArchiveSearchIndex::setEnabledForTesting(true);
            return out;
        };
        // Searched by a text the index does not serve (short, beyond ASCII and
        // the Arabic script), the pending list is tested on the derived rows: as
        // LIKE, up to a NUL, ASCII letters alone without regard to case; U+FFFD
        // stands in SQLite's reading for U+FFFE, U+FFFF and bytes that are not UTF-8.
        const QString replaced = QString(QChar(0xFFFD)) + u'z';
        const QStringList terms{u"zé"_s, u"bé"_s, u"Bé"_s, u"😀"_s, u"ab"_s, u"\\u"_s, replaced};
        auto compareSearched = [&](qsizetype replacedFound) {
            for (const QString &term : terms) {
                const QStringList searched = pending(term);
                QCOMPARE(searched, plainPending(term));
                QVERIFY2(!searched.isEmpty() || term == u"zé"_s || term == replaced, qPrintable(term));
            }
            QCOMPARE(pending(u"Bé"_s), pending(u"bé"_s));
            QVERIFY(pending(u"zé"_s).isEmpty());
            QCOMPARE(pending(replaced).size(), replacedFound);
        };
        const QStringList first = pending();
        QCOMPARE(first, plainPending());
        compareSearched(0);
        QVERIFY(first.join(u'\n').contains(u"😀"_s));
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM pending_document"_s).toInt(), first.size());
        // A slice of it, as any page of pending documents asks.
        QStringList slice;
        for (const DocumentRecord &d : f.db().getDocumentsPaginated(2, 3, std::nullopt, {}, u"pending"_s))
            slice << documentText(d);
        QCOMPARE(slice, first.mid(3, 3));

        // Own writes: a party recorded (its document leaves the list when it was
        // the last), un-recorded, renamed, added and removed; a document renamed
        // and deleted.
        const int compares = f.db().searchIndex().fullCompares();
        const QString at = u"2023-10-01T10:00:00.000"_s;
        f.sql(u"UPDATE people SET recorded = 1, recorded_at = ?, video_file_name = 'v.mp4' WHERE document_id = 201"_s,
              {at});
        f.sql(u"UPDATE people SET recorded = 0, recorded_at = NULL WHERE id = 2"_s);
        f.sql(u"UPDATE people SET full_name = ? WHERE document_id = 202"_s, {texts.at(4)});
        f.sql(u"INSERT INTO people (uid, document_id, full_name, recorded) VALUES ('qnew', 203, ?, 0)"_s,
              {texts.at(2)});
        f.sql(u"DELETE FROM people WHERE uid = 'qk4'"_s);
        f.sql(u"UPDATE documents SET doc_id = ?, updated_at = ? WHERE id = 200"_s, {texts.at(2), at});
        f.sql(u"DELETE FROM documents WHERE id = 3"_s);
        const QStringList afterOwn = pending();
        QCOMPARE(afterOwn, plainPending());
        QVERIFY(afterOwn != first);
        QCOMPARE(f.db().searchIndex().fullCompares(), compares);

        // Another program's write.
        writeAsPlainConnection(f.root,
                               {u"UPDATE people SET recorded = 0 WHERE document_id = 201"_s,
                                u"UPDATE documents SET doc_type = 'x\"y' WHERE id = 204"_s,
                                u"INSERT INTO documents (id, uid, doc_id, rel_dir, created_at, updated_at)"
                                " VALUES (300, 'dz', 'z', '', '2023-07-20T08:00:00.000',"
                                " '2023-07-20T08:00:00.000')"_s});
        const QStringList afterOther = pending();
        QCOMPARE(afterOther, plainPending());
        QVERIFY(f.db().searchIndex().fullCompares() > compares);

        // A damaged derived file is made anew.
        f.db().close();
        {
            QFile file(f.derivedFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(8192, 'x'));
        }
        LetterStore::open(f.root);
        QCOMPARE(pending(), afterOther);
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM pending_document"_s).toInt(), afterOther.size());

        compareSearched(0);

        // Texts SQLite reads with U+FFFD in them: U+FFFF, and bytes that are no UTF-8.
        for (const QString &value : {u"y"_s + QChar(0xFFFF) + u"zz"_s, u"z"_s}) {
            f.sql(u"INSERT INTO documents (uid, doc_id, rel_dir, created_at, updated_at) VALUES (?, ?, '',"
                  " '2023-07-21T08:00:00.000', '2023-07-21T08:00:00.000')"_s,
                  {u"dx"_s + value, value});
            compareSearched(1);
        }
        f.sql(u"UPDATE documents SET doc_id = CAST(X'C0AF7A7A' AS TEXT) WHERE uid = 'dxz'"_s);
        compareSearched(2);
        const QStringList all = pending();
        QCOMPARE(all, plainPending());

        // A packed list that cannot be read gives the index's own rows.
        QVERIFY(f.derivedValue(u"UPDATE pending_document SET parties = '[[1,' WHERE id = 204"_s).isNull());
        QCOMPARE(pending(), all);
        compareSearched(2);
    }

    // A page past the middle is read from the end of the list: every page, with
    // ties in every order column but the id, equals the offset query's page, and
    // still does after rows are added and removed between pages.
    // A search for a date: its own rows come straight from the list index, the
    // rows of other dates whose text holds it from the text index (PDFs: the file
    // names without their own date). Names are shaped to catch a date taken out
    // where a term reaches past it ("-" and digits beside it, a term inside
    // another date, a month or day of one digit, a fractional month key).
    void datedSearchPagesEqualThePartsQuery_data()
    {
        QTest::addColumn<QString>("term");
        QTest::newRow("year") << u"1402"_s;
        QTest::newRow("year and month") << u"140207"_s;
        QTest::newRow("year/month") << u"1402/07"_s;
        QTest::newRow("day") << u"14020705"_s;
        QTest::newRow("day with dashes") << u"1402-07-05"_s;
        QTest::newRow("year in other years' names") << u"1403"_s;
        QTest::newRow("year inside another date") << u"1305"_s;
        QTest::newRow("year across a dash") << u"130-5"_s;
        QTest::newRow("month of one digit") << u"14021"_s;
        QTest::newRow("day of one digit") << u"1402071"_s;
    }
    void datedSearchPagesEqualThePartsQuery()
    {
        QFETCH(QString, term);
        SearchFixture f;
        int serial = 0;
        auto add = [&](int y, int m, int d, const QString &name, const QVariant &jym = {}) {
            const int k = serial++;
            const QString time = u"2023-10-%1T10:%2:00.000"_s.arg(1 + k % 28, 2, 10, QLatin1Char('0'))
                                     .arg(k % 60, 2, 10, QLatin1Char('0'));
            const QVariant hm = k % 3 ? QVariant(u"%1"_s.arg(800 + k % 400)) : QVariant(QMetaType::fromType<QString>());
            const QVariantList date{y, m, d, jym.isValid() ? jym : QVariant(y * 100 + m)};
            f.sql(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm, added_at, updated_at)"
                  " VALUES (?, ?, 'pdf/x', ?, ?, ?, ?, ?, ?, ?)"_s,
                  QVariantList{u"p%1"_s.arg(k), name} + date + QVariantList{hm, time, time});
            f.sql(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, time_hm, created_at,"
                  " updated_at) VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?)"_s,
                  QVariantList{u"r%1"_s.arg(k), k % 2 ? name : u"نام %1"_s.arg(k), k % 2 ? u"7"_s : name} + date
                      + QVariantList{hm, time, time});
        };
        auto digits = [](int y, int m, int d) {
            return u"%1%2%3"_s.arg(y).arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0'));
        };
        f.sql(u"BEGIN"_s);
        // Five years of rows named after their own date in the usual shapes, some
        // also holding a date of 1402 or 1403.
        for (int year = 1400; year <= 1404; ++year) {
            for (int i = 0; i < 26; ++i) {
                const int m = 1 + i % 12;
                const int d = 1 + (i * 7) % 29;
                const QString own = digits(year, m, d);
                const QString names[] = {own + u"_1030_%1.pdf"_s.arg(i), u"12345%1_"_s.arg(i) + own + u"_x.pdf"_s,
                                         own + u".pdf"_s, own + u"_14020705_1403.pdf"_s,
                                         u"x14031201_"_s + own + u".PDF"_s};
                add(year, m, d, names[i % 5]);
            }
        }
        // A date taken out only where no term reaches past it or lies inside it.
        add(1402, 1, 30, u"14020130-5.pdf"_s); // "130-5" across the dash
        add(1313, 5, 12, u"13130512_a.pdf"_s); // "1305" inside the date
        add(1402, 11, 5, u"14021105_c.pdf"_s); // "14021": month 1
        add(1402, 7, 15, u"14020715_b.pdf"_s); // "1402071": day 1
        add(1402, 7, 5, u"114020705_d.pdf"_s); // a digit before
        add(1402, 7, 5, u"14020705-e.pdf"_s); // a dash after
        add(1402, 7, 5, u"14020705.pdf.bak"_s);
        add(1402, 7, 5, u"14020705_f.pdf"_s, 140207.5); // a month key that is no integer
        // Enough rows on each searched date for the date's own plan.
        for (int i = 0; i < 3; ++i) {
            add(1305, 2, 1 + i, u"a%1.pdf"_s.arg(i));
            add(1402, 1, 9, u"b%1.pdf"_s.arg(i));
            add(1402, 7, 1, u"c%1.pdf"_s.arg(i));
            add(1402, 7, 5, u"d%1.pdf"_s.arg(i));
        }
        f.sql(u"COMMIT"_s);

        // The Part's queries, literally.
        const std::optional<JalaliQuery> query = JalaliQuery::parse(term);
        QVERIFY(query);
        const QString dates = query->day
            ? u"(jym BETWEEN %1 AND %2 AND jd = %3)"_s.arg(query->jymFrom).arg(query->jymTo).arg(*query->day)
            : u"(jym BETWEEN %1 AND %2)"_s.arg(query->jymFrom).arg(query->jymTo);
        auto partsPage = [&](bool pdfs, int page) {
            QSqlQuery q(f.db().require());
            const QString where = pdfs
                ? u"(%1 OR file_name LIKE ? ESCAPE '\\')"_s.arg(dates)
                : u"(full_name LIKE ? ESCAPE '\\' OR doc_number LIKE ? ESCAPE '\\' OR %1)"_s.arg(dates);
            const QString order = pdfs ? u"jym DESC, jd DESC, time_hm DESC, added_at DESC, id DESC"_s
                                       : u"jym DESC, jd DESC, time_hm DESC, created_at DESC, id DESC"_s;
            QStringList out;
            for (const QString &sql :
                 {u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(pdfs ? u"pdfs"_s : u"deliveries"_s, where),
                  u"SELECT uid FROM %1 WHERE %2 ORDER BY %3 LIMIT 20 OFFSET %4"_s
                      .arg(pdfs ? u"pdfs"_s : u"deliveries"_s, where, order)
                      .arg((page - 1) * 20)}) {
                q.prepare(sql);
                for (int i = 0; i < (pdfs ? 1 : 2); ++i)
                    q.addBindValue(RecordSql::containsPattern(term));
                if (!q.exec())
                    return QStringList{q.lastError().text()};
                while (q.next())
                    out << q.value(0).toString();
            }
            return out;
        };
        auto ourPage = [&](bool pdfs, int page) {
            QStringList out;
            if (pdfs) {
                const PdfPageResult r = f.db().getPdfsPaginated(page, std::nullopt, term);
                out << QString::number(r.total);
                for (const PdfRecord &p : r.items)
                    out << p.uid;
            } else {
                const DeliveryPageResult r = f.db().getDeliveriesPaginated(page, std::nullopt, term);
                out << QString::number(r.total);
                for (const DeliveryRecord &d : r.items)
                    out << d.uid;
            }
            return out;
        };
        auto check = [&](const QString &when) {
            for (const bool pdfs : {true, false}) {
                const qint64 total = partsPage(pdfs, 1).first().toLongLong();
                QVERIFY2(total >= 3, qPrintable(when));
                const int last = int((total + 19) / 20);
                for (int page : QSet<int>{1, 2, (last + 1) / 2, last, last + 1}) {
                    const QString at
                        = u"%1, %2 page %3 of %4"_s.arg(when, pdfs ? u"pdfs"_s : u"deliveries"_s).arg(page).arg(last);
                    QVERIFY2(ourPage(pdfs, page) == partsPage(pdfs, page),
                             qPrintable(at + u": "_s + ourPage(pdfs, page).join(u' ') + u" / "_s
                                        + partsPage(pdfs, page).join(u' ')));
                }
            }
        };
        check(u"seeded"_s);
        QCOMPARE(f.derivedValue(u"SELECT count(*) FROM derived_state WHERE kind = 'pdfs'"_s).toInt(), 1);
        // Own writes: a name that now holds the date elsewhere, a row moved into
        // and out of the date, new rows, a deletion.
        f.sql(u"UPDATE pdfs SET file_name = ? WHERE uid = 'p3'"_s, {u"14010101_%1_g.pdf"_s.arg(term)});
        f.sql(u"UPDATE deliveries SET full_name = ? WHERE uid = 'r3'"_s, {u"ن %1"_s.arg(term)});
        f.sql(u"UPDATE pdfs SET jym = 140207, jm = 7, jd = 5 WHERE uid IN ('p7', 'p8')"_s);
        f.sql(u"UPDATE deliveries SET jym = 140207, jm = 7, jd = 5 WHERE uid IN ('r7', 'r8')"_s);
        f.sql(u"UPDATE pdfs SET jym = 139901, jy = 1399, jm = 1 WHERE uid = 'p130'"_s);
        f.sql(u"UPDATE deliveries SET jym = 139901, jy = 1399, jm = 1 WHERE uid = 'r130'"_s);
        f.sql(u"DELETE FROM pdfs WHERE uid IN ('p131', 'p140')"_s);
        f.sql(u"DELETE FROM deliveries WHERE uid IN ('r131', 'r140')"_s);
        for (int i = 0; i < 4; ++i)
            add(1399, 12, 1 + i, u"%1_%2_h.pdf"_s.arg(digits(1399, 12, 1 + i), term));
        check(u"after own writes"_s);
        // Another program's writes.
        writeAsPlainConnection(
            f.root,
            {u"UPDATE pdfs SET file_name = 'z_%1.pdf' WHERE uid = 'p20'"_s.arg(term),
             u"UPDATE deliveries SET doc_number = 'z_%1' WHERE uid = 'r20'"_s.arg(term),
             u"UPDATE pdfs SET file_name = 'renamed ' || uid || '.pdf' WHERE uid IN ('p3', 'p135')"_s,
             u"UPDATE deliveries SET full_name = 'renamed', doc_number = '1' WHERE uid IN ('r3', 'r135')"_s,
             u"DELETE FROM pdfs WHERE uid = 'p21'"_s, u"DELETE FROM deliveries WHERE uid = 'r21'"_s,
             u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, added_at, updated_at) VALUES ('pn',"
             " '13990101_%1.pdf', 'pdf/x', 1399, 1, 1, 139901, '2023-01-01T00:00:00.000',"
             " '2023-01-01T00:00:00.000')"_s.arg(term),
             u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, created_at, updated_at)"
             " VALUES ('rn', '%1', '1', '', 1399, 1, 1, 139901, '2023-01-01T00:00:00.000',"
             " '2023-01-01T00:00:00.000')"_s.arg(term)});
        check(u"after another program's writes"_s);
    }

    // The count of a whole list or a range is kept between pages while the index
    // stays as it was: every kind of write makes the next page count again.
    void keptCountsFollowEveryWrite_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("own insert") << u"own"_s
                                    << QStringList{u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym,"
                                                   " added_at, updated_at) VALUES ('pn', 'n.pdf', 'pdf/x', 1402, 7, 3,"
                                                   " 140207, '', '')"_s,
                                                   u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy,"
                                                   " jm, jd, jym, created_at, updated_at) VALUES ('rn', 'n', '1', '',"
                                                   " 1402, 7, 3, 140207, '', '')"_s};
        QTest::newRow("own delete") << u"own"_s
                                    << QStringList{u"DELETE FROM pdfs WHERE id IN (2, 5)"_s,
                                                   u"DELETE FROM deliveries WHERE id IN (2, 5)"_s};
        QTest::newRow("own move out of the range")
            << u"own"_s
            << QStringList{u"UPDATE pdfs SET jym = 140101, jy = 1401, jm = 1 WHERE id = 3"_s,
                           u"UPDATE deliveries SET jym = 140101, jy = 1401, jm = 1 WHERE id = 3"_s};
        QTest::newRow("own table made anew")
            << u"own"_s
            << QStringList{u"ALTER TABLE pdfs RENAME TO pdfs_old"_s,
                           u"CREATE TABLE pdfs AS SELECT * FROM pdfs_old WHERE id > 4"_s,
                           u"ALTER TABLE deliveries RENAME TO deliveries_old"_s,
                           u"CREATE TABLE deliveries AS SELECT * FROM deliveries_old WHERE id > 4"_s};
        QTest::newRow("other insert") << u"other"_s
                                      << QStringList{u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym,"
                                                     " added_at, updated_at) VALUES ('pn', 'n.pdf', 'pdf/x', 1402, 7,"
                                                     " 3, 140207, '', '')"_s,
                                                     u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir,"
                                                     " jy, jm, jd, jym, created_at, updated_at) VALUES ('rn', 'n',"
                                                     " '1', '', 1402, 7, 3, 140207, '', '')"_s};
        QTest::newRow("other delete") << u"other"_s
                                      << QStringList{u"DELETE FROM pdfs WHERE id IN (2, 5)"_s,
                                                     u"DELETE FROM deliveries WHERE id IN (2, 5)"_s};
    }
    void keptCountsFollowEveryWrite()
    {
        QFETCH(QString, writer);
        QFETCH(QStringList, statements);
        SearchFixture f;
        f.seed();
        const std::optional<JalaliRange> range = JalaliRange{1402, 7, 1, 1402, 7, 10};
        auto counted = [&](const QString &table, bool inRange) {
            QSqlQuery q(f.db().require());
            q.exec(u"SELECT COUNT(*) FROM %1%2"_s.arg(
                table, inRange ? u" WHERE jym = 140207 AND jd BETWEEN 1 AND 10"_s : QString()));
            return q.next() ? q.value(0).toLongLong() : -1;
        };
        auto check = [&](const QString &when) {
            for (const bool inRange : {false, true}) {
                const std::optional<JalaliRange> r = inRange ? range : std::nullopt;
                // Twice: counted, then kept.
                for (int i = 0; i < 2; ++i) {
                    const QString at = u"%1, range %2, read %3"_s.arg(when).arg(inRange).arg(i + 1);
                    QVERIFY2(f.db().getPdfsPaginated(1, r, {}).total == counted(u"pdfs"_s, inRange), qPrintable(at));
                    QVERIFY2(f.db().getDeliveriesPaginated(1, r, {}).total == counted(u"deliveries"_s, inRange),
                             qPrintable(at));
                }
            }
        };
        check(u"seeded"_s);
        QVERIFY(counted(u"pdfs"_s, true) > 2);
        if (writer == u"own"_s) {
            for (const QString &statement : statements)
                f.sql(statement);
        } else {
            writeAsPlainConnection(f.root, statements);
        }
        check(u"after the write"_s);
    }

    void pagesFromTheEndEqualTheOffsetQuery_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("range");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("spacing"); // rows between two position anchors; 0: the program's own
        QTest::newRow("pdfs") << u"pdfs"_s << QString() << false << 107 << 0;
        QTest::newRow("pdfs range") << u"pdfs"_s << QString() << true << 107 << 0;
        QTest::newRow("pdfs search") << u"pdfs"_s << u"tie"_s << false << 107 << 0;
        QTest::newRow("deliveries") << u"deliveries"_s << QString() << false << 107 << 0;
        QTest::newRow("deliveries range") << u"deliveries"_s << QString() << true << 107 << 0;
        QTest::newRow("deliveries search") << u"deliveries"_s << u"tie"_s << false << 107 << 0;
        QTest::newRow("pdfs anchors") << u"pdfs"_s << QString() << false << 107 << 7;
        QTest::newRow("pdfs range anchors") << u"pdfs"_s << QString() << true << 107 << 7;
        QTest::newRow("deliveries anchors") << u"deliveries"_s << QString() << false << 107 << 7;
        QTest::newRow("deliveries range anchors") << u"deliveries"_s << QString() << true << 107 << 7;
        QTest::newRow("pdfs long") << u"pdfs"_s << QString() << false << 3000 << 0;
        QTest::newRow("deliveries long range") << u"deliveries"_s << QString() << true << 3000 << 0;
    }
    void pagesFromTheEndEqualTheOffsetQuery()
    {
        QFETCH(QString, table);
        QFETCH(QString, search);
        QFETCH(bool, range);
        QFETCH(int, rows);
        QFETCH(int, spacing);
        SearchFixture f;
        RecordSql::PageAnchors::setSpacingForTesting(spacing);
        const bool pdfs = table == u"pdfs"_s;
        int serial = 0;
        auto add = [&](int day) {
            const int i = serial++;
            // Three days, half the rows without a time, every time and addition shared.
            const QVariant time = i % 2 ? QVariant(u"0930"_s) : QVariant();
            const QString at = u"2023-09-01T10:00:00.000"_s;
            if (pdfs) {
                f.sql(u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm, added_at, updated_at)"
                      " VALUES (?, ?, 'pdf/x', 1402, 7, ?, 140207, ?, ?, ?)"_s,
                      {u"p%1"_s.arg(i), u"tie %1.pdf"_s.arg(i), day, time, at, at});
            } else {
                f.sql(u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, time_hm,"
                      " created_at, updated_at) VALUES (?, ?, '1', '', 1402, 7, ?, 140207, ?, ?, ?)"_s,
                      {u"r%1"_s.arg(i), u"tie %1"_s.arg(i), day, time, at, at});
            }
        };
        f.sql(u"BEGIN"_s);
        for (int i = 0; i < rows; ++i)
            add(1 + i % 3);
        f.sql(u"COMMIT"_s);
        const std::optional<JalaliRange> dates = range ? std::optional(JalaliRange{1402, 1, 1, 1402, 12, 2})
                                                       : std::nullopt;
        const QString order = pdfs ? u"jym DESC, jd DESC, time_hm DESC, added_at DESC, id DESC"_s
                                   : u"jym DESC, jd DESC, time_hm DESC, created_at DESC, id DESC"_s;
        auto expected = [&](int page) {
            QSqlQuery q(f.db().require());
            const QString where = range
                ? u"jym BETWEEN 140201 AND 140212 AND jy * 10000 + jm * 100 + jd BETWEEN 14020101 AND 14021202"_s
                : u"1"_s;
            QStringList out;
            if (!q.exec(u"SELECT uid FROM %1 WHERE %2 ORDER BY %3 LIMIT 20 OFFSET %4"_s.arg(table, where, order)
                            .arg((page - 1) * 20)))
                return QStringList{q.lastError().text()};
            while (q.next())
                out << q.value(0).toString();
            return out;
        };
        auto got = [&](int page) {
            QStringList out;
            if (pdfs) {
                for (const PdfRecord &p : f.db().getPdfsPaginated(page, dates, search).items)
                    out << p.uid;
            } else {
                for (const DeliveryRecord &d : f.db().getDeliveriesPaginated(page, dates, search).items)
                    out << d.uid;
            }
            return out;
        };
        auto total = [&] {
            return pdfs ? f.db().getPdfsPaginated(1, dates, search).total
                        : f.db().getDeliveriesPaginated(1, dates, search).total;
        };
        auto checkEveryPage = [&](const QString &when) {
            const int pages = int((total() + 19) / 20);
            QVERIFY(pages >= 3);
            // A jump to the middle first (anchors gathered on the way), then every page in turn.
            QVERIFY2(got(pages / 2) == expected(pages / 2), qPrintable(when + u", middle page"_s));
            for (int page = 1; page <= pages + 1; ++page) {
                QVERIFY2(got(page) == expected(page), qPrintable(u"%1, page %2"_s.arg(when).arg(page)));
                QCOMPARE(got(page).isEmpty(), page > pages);
            }
        };
        checkEveryPage(u"seeded"_s);
        // Rows added and removed between two pages: each page is the offset query's at its time.
        QCOMPARE(got(5), expected(5));
        for (int i = 0; i < 9; ++i)
            add(2);
        f.sql(u"DELETE FROM %1 WHERE id IN (3, 50, 51, 100)"_s.arg(table));
        QCOMPARE(got(4), expected(4));
        checkEveryPage(u"after writes"_s);
        // Writes that move rows' keys: to another day, to no time, past every time of their day.
        f.sql(u"UPDATE %1 SET jd = 3, time_hm = NULL WHERE id IN (10, 20, 33)"_s.arg(table));
        f.sql(u"UPDATE %1 SET time_hm = '2359' WHERE id IN (40, 41)"_s.arg(table));
        f.sql(u"UPDATE %1 SET time_hm = NULL WHERE id = 60"_s.arg(table));
        // Half of the rows spread over the year's months, before and after theirs.
        f.sql(u"UPDATE %1 SET jm = 1 + id % 12, jym = 140201 + id % 12 WHERE id % 2 = 0"_s.arg(table));
        checkEveryPage(u"after key moves"_s);
        // Another program's writes, one of them a day that is no number (it sorts after every number).
        QCOMPARE(got(3), expected(3));
        writeAsPlainConnection(f.root,
                               {u"UPDATE %1 SET jd = 1, time_hm = '0001' WHERE id IN (5, 70)"_s.arg(table),
                                u"UPDATE %1 SET jd = 'x' WHERE id = 80"_s.arg(table),
                                u"UPDATE %1 SET jm = 8, jym = 140208 WHERE id % 5 = 0"_s.arg(table),
                                u"DELETE FROM %1 WHERE id IN (7, 8, 90)"_s.arg(table),
                                pdfs ? u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm,"
                                       " added_at, updated_at) VALUES ('other', 'tie other.pdf', 'pdf/x', 1402, 7, 2,"
                                       " 140207, '0930', '2023-09-01T10:00:00.000', '')"_s
                                     : u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd,"
                                       " jym, time_hm, created_at, updated_at) VALUES ('other', 'tie other', '1', '',"
                                       " 1402, 7, 2, 140207, '0930', '2023-09-01T10:00:00.000', '')"_s});
        checkEveryPage(u"after another program's writes"_s);

        // Anchors the build ahead stored with the whole list's rows: taken by a
        // connection opened anew, and never once the index has changed since they
        // were made (a row put first moves every other one by one place).
        const bool anchored = search.isEmpty() && !range;
        const QString first = pdfs
            ? u"INSERT INTO pdfs (uid, file_name, rel_path, jy, jm, jd, jym, time_hm, added_at, updated_at)"
              " VALUES ('%1', 'tie %1.pdf', 'pdf/x', 1402, 12, 29, 140212, '2359', '2023-09-01T10:00:00.000', '')"_s
            : u"INSERT INTO deliveries (uid, full_name, doc_number, rel_dir, jy, jm, jd, jym, time_hm, created_at,"
              " updated_at) VALUES ('%1', 'tie %1', '1', '', 1402, 12, 29, 140212, '2359',"
              " '2023-09-01T10:00:00.000', '')"_s;
        f.buildAheadAndReopen();
        int taken = f.storedAnchorsTaken();
        checkEveryPage(u"stored anchors"_s);
        QCOMPARE(f.storedAnchorsTaken() > taken, anchored);
        f.buildAheadAndReopen();
        f.sql(first.arg(u"own first"_s));
        taken = f.storedAnchorsTaken();
        checkEveryPage(u"stored anchors after an own write"_s);
        QCOMPARE(f.storedAnchorsTaken(), taken);
        f.buildAheadAndReopen();
        writeAsPlainConnection(f.root, {first.arg(u"other first"_s)});
        checkEveryPage(u"stored anchors after another program's write"_s);
        QCOMPARE(f.storedAnchorsTaken(), taken);
        // With the build ahead running, the anchors are made again after own writes
        // once the index is still, and the connection that wrote takes them (even
        // when it looked for them under that state before they were made).
        f.openWithBuildAhead();
        QTRY_VERIFY(!f.db().searchIndex().isBuilding());
        taken = f.storedAnchorsTaken();
        f.sql(first.arg(u"own again"_s));
        if (anchored) {
            QTRY_VERIFY(got(3) == expected(3) && f.storedAnchorsTaken() > taken);
        }
        checkEveryPage(u"stored anchors made again after an own write"_s);
        ArchiveSearchIndex::setBuildAhead(false);
        taken = f.storedAnchorsTaken();
        f.buildAheadAndReopen();
        f.reopenWithoutDerivedFile();
        checkEveryPage(u"derived file deleted"_s);
        QCOMPARE(f.storedAnchorsTaken(), taken);
        // Without the derived data as well.
        ArchiveSearchIndex::setEnabledForTesting(false);
        checkEveryPage(u"plain"_s);
    }
};

QTEST_GUILESS_MAIN(TestArchiveSearchIndex)
#include "test_archive_search_index.moc"
