/*
 * Tests the document repository of the archive database through RecordFixture, which supplies a
 * database, a settable clock and helpers to read, write and query files under a temporary root.
 * Each test builds its own fixture and inserts documents through the repository or with raw SQL in
 * one transaction. It then checks three views together: the rows read back, the folders and videos
 * under the root, and the meta.json mirror beside each document. The cases cover paging order,
 * filters and counts, docId renames, deletion, paths outside the root, mirror failures, party
 * edits and a closed index.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "record_fixture.h"

using namespace velunor;
using namespace velunor::test;
using namespace Qt::StringLiterals;

namespace {

// Reduces a result list to its docId values in the order returned, so one QCOMPARE against a
// QStringList checks both which documents came back and their order.
QStringList docIds(const QList<DocumentRecord> &docs)
{
    QStringList out;
    for (const DocumentRecord &d : docs)
        out << d.docId;
    return out;
}

// Expected month folder for documents in these tests; most inserts use a stamp in that month, and
// each document gets its own subfolder named after its docId.
const QString kVideoDir = QStringLiteral("video/1402/1402-07/");

} // namespace

// Each slot is a separate test; the *_data slots feed rows to the slot of the same name, which
// runs once per row with a fresh RecordFixture.
class TestArchiveDocuments : public QObject {
    Q_OBJECT

private slots:
    // Runs the meta.json check twice, so the empty people array is held to the same exact text as
    // a one-party array.
    void metaJsonOfNewDocument_data()
    {
        QTest::addColumn<bool>("withParty");
        QTest::newRow("one party") << true;
        QTest::newRow("no parties") << false;
    }

    void metaJsonOfNewDocument()
    {
        QFETCH(bool, withParty);
        RecordFixture f;
        QList<NewParty> people;
        if (withParty)
            people.append({QStringLiteral("علی"), std::nullopt});
        // A nullopt docType, the "manual" source and a stamp, with no createdAt, are the inputs
        // the expected JSON below is built from.
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("123"), std::nullopt, people,
                                                          QStringLiteral("manual"), {.stamp = stamp(1402, 7, 5)});
        // Dereferenced without a check: a missing row here would be a failure of insertDocument
        // itself.
        const DocumentRecord doc = *f.db.documents().getDocumentById(id);
        QCOMPARE(doc.relDir, kVideoDir + QStringLiteral("123"));
        // The document uid is generated, so only its length is fixed here; its value is spliced
        // into the expected text through %1.
        QCOMPARE(doc.uid.size(), 17);

        // Compared as exact text, so key order, two-space indentation, null for absent values and
        // the docType written as an empty string are all part of the contract; createdAt equals
        // updatedAt on a new document.
        QString expected = QStringLiteral("{\n"
                                          "  \"schema\": 2,\n"
                                          "  \"uid\": \"%1\",\n"
                                          "  \"docId\": \"123\",\n"
                                          "  \"docType\": \"\",\n"
                                          "  \"source\": \"manual\",\n"
                                          "  \"createdAt\": \"2023-09-27T10:00:00.000\",\n"
                                          "  \"updatedAt\": \"2023-09-27T10:00:00.000\",\n"
                                          "  \"jalali\": {\n"
                                          "    \"y\": 1402,\n"
                                          "    \"m\": 7,\n"
                                          "    \"d\": 5,\n"
                                          "    \"source\": \"database\"\n"
                                          "  },\n")
                               .arg(doc.uid);
        // The party block uses its own generated uid, and the check below requires it to differ
        // from the document's uid.
        if (withParty) {
            expected += QStringLiteral("  \"people\": [\n"
                                       "    {\n"
                                       "      \"uid\": \"%1\",\n"
                                       "      \"fullName\": \"علی\",\n"
                                       "      \"nationalId\": null,\n"
                                       "      \"recorded\": false,\n"
                                       "      \"videoFileName\": null,\n"
                                       "      \"recordedAt\": null\n"
                                       "    }\n"
                                       "  ]\n}")
                            .arg(doc.people.at(0).uid);
            QVERIFY(doc.people.at(0).uid != doc.uid);
        } else {
            expected += QStringLiteral("  \"people\": []\n}");
        }
        // The mirror is read from relDir plus meta.json, so this also proves insertDocument
        // created the document folder and wrote the file without any extra call.
        QCOMPARE(QString::fromUtf8(f.read(doc.relDir + QStringLiteral("/meta.json"))), expected);
    }

    void metaJsonFollowsPartyChanges()
    {
        RecordFixture f;
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("77"), QStringLiteral("اجاره"),
                                                          {{QStringLiteral("Ali"), QStringLiteral("0012345678")}},
                                                          QStringLiteral("import"), {.stamp = stamp(1402, 7, 5)});
        // Keeps the party's row id, not its uid: updatePersonRecorded takes the database id.
        const qint64 party = f.db.documents().getDocumentById(id)->people.at(0).id;
        // Clock moved before the recording so updatedAt and recordedAt can be told apart from the
        // creation time.
        f.clock.set(at(2023, 9, 28, 11, 30));
        f.db.documents().updatePersonRecorded(party, kVideoDir + QStringLiteral("77/77_Ali.mp4"));

        // f.json parses into an ordered JSON type, so keysOf can report key order and not only key
        // presence.
        const OrderedJson meta = f.json(kVideoDir + QStringLiteral("77/meta.json"));
        QCOMPARE(keysOf(meta),
                 (QStringList{u"schema"_s, u"uid"_s, u"docId"_s, u"docType"_s, u"source"_s, u"createdAt"_s,
                              u"updatedAt"_s, u"jalali"_s, u"people"_s}));
        QCOMPARE(keysOf(meta["jalali"]), (QStringList{u"y"_s, u"m"_s, u"d"_s, u"source"_s}));
        QCOMPARE(keysOf(meta["people"][0]),
                 (QStringList{u"uid"_s, u"fullName"_s, u"nationalId"_s, u"recorded"_s, u"videoFileName"_s,
                              u"recordedAt"_s}));
        QCOMPARE(meta["docType"].get<std::string>(), std::string("اجاره"));
        QCOMPARE(meta["source"].get<std::string>(), std::string("import"));
        // A recording bumps the document's updatedAt as well as setting the party's recordedAt,
        // and both take the same clock value.
        QCOMPARE(meta["updatedAt"].get<std::string>(), std::string("2023-09-28T11:30:00.000"));
        QCOMPARE(meta["people"][0]["nationalId"].get<std::string>(), std::string("0012345678"));
        QCOMPARE(meta["people"][0]["recorded"].get<bool>(), true);
        QCOMPARE(meta["people"][0]["videoFileName"].get<std::string>(),
                 (kVideoDir + QStringLiteral("77/77_Ali.mp4")).toStdString());
        QCOMPARE(meta["people"][0]["recordedAt"].get<std::string>(), std::string("2023-09-28T11:30:00.000"));
    }

    // Six documents with distinct creation days and, for the recorded ones, distinct recording
    // days, so every position in the expected order is fixed by a single key.
    void pagingOrdersPendingThenCompleted()
    {
        RecordFixture f;
        // Each call creates a document with the given number of unrecorded parties; day sets
        // createdAt, which orders the pending part.
        auto add = [&](const QString &number, int day, int parties) {
            QList<NewParty> people;
            for (int i = 0; i < parties; ++i)
                people.append({QStringLiteral("p%1").arg(i), std::nullopt});
            return f.db.documents().insertDocument(number, std::nullopt, people, QStringLiteral("manual"),
                                                   {.createdAt = at(2023, 9, day), .stamp = stamp(1402, 7, 5)});
        };
        // Sets the clock to the given day before recording, so that day becomes the recording time
        // that orders the completed part.
        auto record = [&](qint64 doc, int partyIndex, int day) {
            f.clock.set(at(2023, 10, day));
            f.db.documents().updatePersonRecorded(f.db.documents().getDocumentById(doc)->people.at(partyIndex).id,
                                                  QStringLiteral("video/x%1.mp4").arg(day));
        };
        const qint64 a = add(QStringLiteral("A"), 1, 1); // completed, recorded on the 20th
        const qint64 b = add(QStringLiteral("B"), 2, 2); // one of two recorded: pending
        add(QStringLiteral("C"), 3, 0); // no parties: pending
        const qint64 d = add(QStringLiteral("D"), 4, 1); // completed, recorded on the 10th
        add(QStringLiteral("E"), 5, 1); // pending
        const qint64 g = add(QStringLiteral("G"), 6, 1); // completed, recorded on the 15th
        // After these four calls A, D and G have every party recorded and are completed; B has one
        // of two and C has none, so both stay pending with E.
        record(a, 0, 20);
        record(b, 0, 25);
        record(d, 0, 10);
        record(g, 0, 15);

        // Pending first, newest created first (E, C, B), then completed, newest recording first (A
        // on the 20th, G on the 15th, D on the 10th).
        const QStringList all{u"E"_s, u"C"_s, u"B"_s, u"A"_s, u"G"_s, u"D"_s};
        QCOMPARE(docIds(f.db.documents().getDocumentsPaginated(1, 10, std::nullopt, QString(), QStringLiteral("all"))),
                 all);
        // Page 2 of size 2 takes rows three and four of the full order, B and A, so one page
        // straddles the pending and completed parts.
        QCOMPARE(docIds(f.db.documents().getDocumentsPaginated(2, 2, std::nullopt, QString(), QString())),
                 (QStringList{u"B"_s, u"A"_s}));
        QCOMPARE(docIds(f.db.documents().getDocumentsPaginated(3, 2, std::nullopt, QString(), QString())),
                 (QStringList{u"G"_s, u"D"_s}));
        // Page 2 of size 4 holds only rows five and six, G and D: a short last page returns what
        // is left, without padding.
        QCOMPARE(docIds(f.db.documents().getDocumentsPaginated(2, 4, std::nullopt, QString(), QString())),
                 (QStringList{u"G"_s, u"D"_s}));
        // With the completed filter the list is A, G, D, so page 2 of size 2 is D alone.
        QCOMPARE(
            docIds(f.db.documents().getDocumentsPaginated(2, 2, std::nullopt, QString(), QStringLiteral("completed"))),
            QStringList{u"D"_s});
        // Page 4 of size 2 starts past the sixth row and comes back empty rather than failing.
        QCOMPARE(docIds(f.db.documents().getDocumentsPaginated(4, 2, std::nullopt, QString(), QString())),
                 QStringList());
        QCOMPARE(
            docIds(f.db.documents().getDocumentsPaginated(1, 10, std::nullopt, QString(), QStringLiteral("pending"))),
            (QStringList{u"E"_s, u"C"_s, u"B"_s}));
        QCOMPARE(
            docIds(f.db.documents().getDocumentsPaginated(1, 10, std::nullopt, QString(), QStringLiteral("completed"))),
            (QStringList{u"A"_s, u"G"_s, u"D"_s}));

        const QList<DocumentRecord> page = f.db.documents().getDocumentsPaginated(1, 10, std::nullopt, QString(),
                                                                                  QString());
        // Index 2 is B and index 1 is C, so each returned record carries its own parties: two for
        // B, none for C.
        QCOMPARE(page.at(2).people.size(), 2);
        QCOMPARE(page.at(1).people.size(), 0);
        // B is not completed with one of two parties recorded, while A at index 3 is.
        QVERIFY(!page.at(2).isCompleted());
        QVERIFY(page.at(3).isCompleted());

        // The count covers only the matching completed documents: A, G and D give 3, and searching
        // B gives 0 because B is pending, while G gives 1.
        QCOMPARE(f.db.documents().getDocumentsCount(std::nullopt, QString()), 3);
        QCOMPARE(f.db.documents().getDocumentsCount(std::nullopt, QStringLiteral("B")), 0);
        QCOMPARE(f.db.documents().getDocumentsCount(std::nullopt, QStringLiteral("G")), 1);
    }

    void filteredPagesStraddlePendingAndCompleted_data()
    {
        QTest::addColumn<bool>("byRange");
        QTest::newRow("range") << true;
        QTest::newRow("search") << false;
    }

    // Filtered pages take their pending part from the matching documents in
    // creation order; the pages must join the completed part without a gap or
    // a repeat, and documents outside the filter never show.
    void filteredPagesStraddlePendingAndCompleted()
    {
        // Runs the same paging checks once with a Jalali range and once with a month search, which
        // must select the same documents.
        QFETCH(bool, byRange);
        RecordFixture f;
        auto add = [&](const QString &number, int day, int parties, const JalaliStamp &s) {
            QList<NewParty> people;
            for (int i = 0; i < parties; ++i)
                people.append({QStringLiteral("p%1").arg(i), std::nullopt});
            return f.db.documents().insertDocument(number, std::nullopt, people, QStringLiteral("manual"),
                                                   {.createdAt = at(2023, 9, day), .stamp = s});
        };
        auto record = [&](qint64 doc, int day) {
            f.clock.set(at(2023, 10, day));
            f.db.documents().updatePersonRecorded(f.db.documents().getDocumentById(doc)->people.at(0).id,
                                                  QStringLiteral("video/x%1.mp4").arg(day));
        };
        // X and Y get a stamp outside the range and the searched month, so they must not show in
        // any page or count below.
        const JalaliStamp inside = stamp(1402, 7, 5);
        const JalaliStamp outside = stamp(1402, 9, 1);
        const qint64 a = add(u"A"_s, 1, 1, inside);
        const qint64 b = add(u"B"_s, 2, 2, inside);
        add(u"C"_s, 3, 0, inside);
        const qint64 d = add(u"D"_s, 4, 1, inside);
        add(u"E"_s, 5, 1, inside);
        const qint64 g = add(u"G"_s, 6, 1, inside);
        // X is created last, so without the filter it would lead the pending part.
        add(u"X"_s, 7, 1, outside); // newest pending, outside the filter
        // Y is recorded on the 30th, the latest, so without the filter it would lead the completed
        // part.
        const qint64 y = add(u"Y"_s, 8, 1, outside); // latest recording, outside the filter
        record(a, 20);
        record(b, 25);
        record(d, 10);
        record(g, 15);
        record(y, 30);

        // The range runs from the first to the thirtieth day of the month that the inside stamp
        // falls in.
        const std::optional<JalaliRange> range = byRange
            ? std::optional<JalaliRange>(JalaliRange{1402, 7, 1, 1402, 7, 30})
            : std::nullopt;
        const QString search = byRange ? QString() : u"1402/07"_s;
        // Takes a page with the filter chosen by the data row; status defaults to empty, which
        // gives the mixed order.
        auto page = [&](int number, int size, const QString &status = QString()) {
            return docIds(f.db.documents().getDocumentsPaginated(number, size, range, search, status));
        };
        // Same order as in the unfiltered paging test: X and Y are dropped without shifting the
        // remaining rows.
        QCOMPARE(page(1, 10), (QStringList{u"E"_s, u"C"_s, u"B"_s, u"A"_s, u"G"_s, u"D"_s}));
        QCOMPARE(page(1, 2), (QStringList{u"E"_s, u"C"_s}));
        QCOMPARE(page(2, 2), (QStringList{u"B"_s, u"A"_s}));
        QCOMPARE(page(3, 2), (QStringList{u"G"_s, u"D"_s}));
        QCOMPARE(page(4, 2), QStringList());
        QCOMPARE(page(1, 4), (QStringList{u"E"_s, u"C"_s, u"B"_s, u"A"_s}));
        // Page 2 of size 4 begins right after A, with G and D: no row is repeated or skipped at
        // the pending/completed seam.
        QCOMPARE(page(2, 4), (QStringList{u"G"_s, u"D"_s}));
        // The filtered pending list is E, C, B, so page 2 of size 2 is B alone.
        QCOMPARE(page(2, 2, u"pending"_s), QStringList{u"B"_s});
        QCOMPARE(page(1, 2, u"completed"_s), (QStringList{u"A"_s, u"G"_s}));
        // Three filtered completed documents, A, G and D, matching the count rule in the
        // unfiltered test; Y, completed but outside the filter, is not counted.
        QCOMPARE(f.db.documents().getDocumentsCount(range, search), 3);
    }

    void searchMatchesTextAndDates_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // Whole-day digits match both documents with that stamp and, as plain text, the docId
        // N14020705, whose own stamp lies outside that day.
        QTest::newRow("day") << "14020705" << QStringList{u"N14020705"_s, u"d5b"_s, u"d5a"_s};
        // A slash-separated year and month matches by stamp only; d8 is in a later month and
        // N14020705 holds the digits without the slash.
        QTest::newRow("month") << "1402/07" << QStringList{u"d6"_s, u"d5b"_s, u"d5a"_s};
        // A bare year matches every stamp in that year plus N14020705 by text; y1403 has neither.
        QTest::newRow("year and text") << "1402" << QStringList{u"N14020705"_s, u"d8"_s, u"d6"_s, u"d5b"_s, u"d5a"_s};
        QTest::newRow("party name") << "رضا" << QStringList{u"d6"_s};
        QTest::newRow("national id") << "00999" << QStringList{u"d8"_s};
        QTest::newRow("kind") << "وکالت" << QStringList{u"d5b"_s};
        // The LIKE wildcards are matched literally: % finds only 50%, and a_b does not match axb.
        QTest::newRow("percent is literal") << "%" << QStringList{u"50%"_s};
        QTest::newRow("underscore is literal") << "a_b" << QStringList{u"a_b"_s};
        // Whitespace-only search behaves as no search and lists all nine documents, newest created
        // first.
        QTest::newRow("blank lists all") << "  "
                                         << QStringList{u"a_b"_s, u"axb"_s, u"50%"_s, u"N14020705"_s, u"y1403"_s,
                                                        u"d8"_s,  u"d6"_s,  u"d5b"_s, u"d5a"_s};
    }

    void searchMatchesTextAndDates()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        RecordFixture f;
        // Rows written directly in one transaction: many data rows share this fixture.
        f.sql(u"BEGIN"_s);
        // n is both the row id and the minute offset of created_at, so each later add is the newer
        // document and sorts earlier.
        int n = 0;
        auto add = [&](const QString &number, const JalaliStamp &s, const QVariant &kind = {},
                       const QString &party = {}, const QVariant &nationalId = {}) {
            ++n;
            // updated_at gets a placeholder value; only created_at matters for ordering, and no
            // recording is made, so every row is pending.
            f.sql(u"INSERT INTO documents (id, doc_id, doc_type, jy, jm, jd, jym, created_at, updated_at)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'x')"_s,
                  {n, number, kind, s.jy, s.jm, s.jd, s.monthKey(), LocalTime::format(at(2023, 9, 1).addSecs(60 * n))});
            // A party row is added only when a name is given; its national_id may stay null.
            if (!party.isEmpty())
                f.sql(u"INSERT INTO people (document_id, full_name, national_id) VALUES (?, ?, ?)"_s,
                      {n, party, nationalId});
        };
        add(u"d5a"_s, stamp(1402, 7, 5));
        add(u"d5b"_s, stamp(1402, 7, 5), u"وکالت"_s);
        add(u"d6"_s, stamp(1402, 7, 6), {}, u"رضا"_s);
        add(u"d8"_s, stamp(1402, 8, 5), {}, u"x"_s, u"00999"_s);
        add(u"y1403"_s, stamp(1403, 7, 5));
        add(u"N14020705"_s, stamp(1401, 1, 1));
        add(u"50%"_s, stamp(1401, 1, 1));
        add(u"axb"_s, stamp(1401, 1, 1));
        add(u"a_b"_s, stamp(1401, 1, 1));
        f.sql(u"COMMIT"_s);

        // Page size 50 exceeds the nine rows, so the single page shows the full match list in
        // order.
        QCOMPARE(docIds(f.db.documents().getDocumentsPaginated(1, 50, std::nullopt, search, QString())), found);
    }

    void rangeFilterUsesMonthAndDayKeys()
    {
        RecordFixture f;
        int n = 0;
        // Picks the day before the range, both boundary days and the day after, to test both ends.
        for (const JalaliStamp &s : {stamp(1402, 6, 31), stamp(1402, 7, 1), stamp(1402, 8, 15), stamp(1402, 8, 16)}) {
            // s.display() becomes the docId, so the result below is readable as the stamps
            // themselves; createdAt rises by one second per document.
            f.db.documents().insertDocument(s.display(), std::nullopt, {}, QStringLiteral("manual"),
                                            {.createdAt = at(2023, 9, 1).addSecs(++n), .stamp = s});
        }
        const JalaliRange range{1402, 7, 1, 1402, 8, 15};
        // Both boundary days are included and the outer days excluded; the two matches come newest
        // created first.
        QCOMPARE(docIds(f.db.documents().getDocumentsPaginated(1, 10, range, QString(), QString())),
                 (QStringList{u"1402/08/15"_s, u"1402/07/01"_s}));
    }

    void largePendingPageReadsAllParties()
    {
        RecordFixture f;
        constexpr int count = 1203; // more documents than one IN list takes
        f.sql(QStringLiteral("BEGIN"));
        // Each document gets one unrecorded party, so all 1203 are pending and come back on one
        // page of size 5000.
        for (int i = 1; i <= count; ++i) {
            f.sql(QStringLiteral("INSERT INTO documents (id, doc_id, created_at, updated_at) VALUES (?, ?, ?, ?)"),
                  {i, QString::number(i), QStringLiteral("2023-09-27T10:00:00.000"), QStringLiteral("x")});
            f.sql(QStringLiteral("INSERT INTO people (document_id, full_name) VALUES (?, 'p')"), {i});
        }
        f.sql(QStringLiteral("COMMIT"));
        const QList<DocumentRecord> page = f.db.documents().getDocumentsPaginated(1, 5000, std::nullopt, QString(),
                                                                                  QStringLiteral("pending"));
        QCOMPARE(page.size(), count);
        // Each document must carry exactly its own party: none lost and none attached to another
        // document when the parties are read in several groups.
        for (const DocumentRecord &d : page) {
            QCOMPARE(d.people.size(), 1);
            QCOMPARE(d.people.at(0).documentId, d.id);
        }
    }

    void updateDocIdMovesFolderAndRenamesVideos()
    {
        RecordFixture f;
        // Two parties with different file naming: Ali's video is prefixed with the docId, Sara's
        // is not.
        const qint64 id = f.db.documents().insertDocument(
            QStringLiteral("123"), std::nullopt,
            {{QStringLiteral("Ali"), std::nullopt}, {QStringLiteral("Sara"), std::nullopt}}, QStringLiteral("manual"),
            {.stamp = stamp(1402, 7, 5)});
        const DocumentRecord doc = *f.db.documents().getDocumentById(id);
        QVERIFY(f.writeFile(kVideoDir + QStringLiteral("123/123_Ali.mp4"), "ali"));
        QVERIFY(f.writeFile(kVideoDir + QStringLiteral("123/other.mp4"), "sara"));
        f.db.documents().updatePersonRecorded(doc.people.at(0).id, kVideoDir + QStringLiteral("123/123_Ali.mp4"));
        f.db.documents().updatePersonRecorded(doc.people.at(1).id, kVideoDir + QStringLiteral("123/other.mp4"));

        // Changing the docId moves the document folder to the new name and rewrites the stored
        // video paths and the mirror.
        f.db.documents().updateDocId(id, QStringLiteral("456"));

        // The old folder is gone, so it was moved as a whole rather than copied.
        QVERIFY(!QFileInfo::exists(f.path(kVideoDir + QStringLiteral("123"))));
        // The 123_ prefix of Ali's video is replaced by 456_, while other.mp4 keeps its name since
        // it does not start with the old docId.
        QCOMPARE(f.read(kVideoDir + QStringLiteral("456/456_Ali.mp4")), QByteArray("ali"));
        QCOMPARE(f.read(kVideoDir + QStringLiteral("456/other.mp4")), QByteArray("sara"));
        const DocumentRecord after = *f.db.documents().getDocumentById(id);
        QCOMPARE(after.docId, QStringLiteral("456"));
        QCOMPARE(after.relDir, kVideoDir + QStringLiteral("456"));
        QCOMPARE(after.people.at(0).videoFileName, kVideoDir + QStringLiteral("456/456_Ali.mp4"));
        QCOMPARE(after.people.at(1).videoFileName, kVideoDir + QStringLiteral("456/other.mp4"));
        // The mirror is rewritten in the new folder with the new docId.
        QCOMPARE(f.json(kVideoDir + QStringLiteral("456/meta.json"))["docId"].get<std::string>(), std::string("456"));
    }

    void updateDocIdMovesVideosOneByOneIntoExistingFolder()
    {
        RecordFixture f;
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("123"), std::nullopt,
                                                          {{QStringLiteral("Ali"), std::nullopt}},
                                                          QStringLiteral("manual"), {.stamp = stamp(1402, 7, 5)});
        const qint64 party = f.db.documents().getDocumentById(id)->people.at(0).id;
        QVERIFY(f.writeFile(kVideoDir + QStringLiteral("123/123_Ali.mp4"), "ali"));
        f.db.documents().updatePersonRecorded(party, kVideoDir + QStringLiteral("123/123_Ali.mp4"));
        // The target folder already exists, so the folder cannot simply be renamed; each video
        // must be moved into it on its own.
        QVERIFY(f.writeFile(kVideoDir + QStringLiteral("456/leftover.txt"))); // the folder cannot be moved onto

        f.db.documents().updateDocId(id, QStringLiteral("456"));

        QCOMPARE(f.read(kVideoDir + QStringLiteral("456/456_Ali.mp4")), QByteArray("ali"));
        QCOMPARE(f.db.documents().getDocumentById(id)->people.at(0).videoFileName,
                 kVideoDir + QStringLiteral("456/456_Ali.mp4"));
    }

    void updateDocIdKeepsTruePathOfVideoThatCannotMove()
    {
        RecordFixture f;
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("123"), std::nullopt,
                                                          {{QStringLiteral("Ali"), std::nullopt}},
                                                          QStringLiteral("manual"), {.stamp = stamp(1402, 7, 5)});
        const qint64 party = f.db.documents().getDocumentById(id)->people.at(0).id;
        QVERIFY(f.writeFile(kVideoDir + QStringLiteral("123/123_Ali.mp4"), "ali"));
        f.db.documents().updatePersonRecorded(party, kVideoDir + QStringLiteral("123/123_Ali.mp4"));
        // The target name is already taken by another file, so Ali's video cannot move.
        QVERIFY(f.writeFile(kVideoDir + QStringLiteral("456/456_Ali.mp4"), "someone else"));

        f.db.documents().updateDocId(id, QStringLiteral("456"));

        // The row keeps the old path where the file still is, rather than a path to a file it does
        // not own.
        QCOMPARE(f.db.documents().getDocumentById(id)->people.at(0).videoFileName,
                 kVideoDir + QStringLiteral("123/123_Ali.mp4"));
        QCOMPARE(f.read(kVideoDir + QStringLiteral("123/123_Ali.mp4")), QByteArray("ali"));
        // The existing file is not overwritten, and the docId still changes even though the video
        // stayed.
        QCOMPARE(f.read(kVideoDir + QStringLiteral("456/456_Ali.mp4")), QByteArray("someone else"));
        QCOMPARE(f.db.documents().getDocumentById(id)->docId, QStringLiteral("456"));
    }

    void updateDocIdOfOldLayoutRowMovesItsVideo()
    {
        RecordFixture f;
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("123"), std::nullopt,
                                                          {{QStringLiteral("Ali"), std::nullopt}},
                                                          QStringLiteral("manual"), {.stamp = stamp(1402, 7, 5)});
        const qint64 party = f.db.documents().getDocumentById(id)->people.at(0).id;
        // Old-layout data: the video sits at the archive root and the row has an empty rel_dir.
        QVERIFY(f.writeFile(QStringLiteral("123_Ali.mp4"), "ali"));
        f.db.documents().updatePersonRecorded(party, QStringLiteral("123_Ali.mp4"));
        f.sql(QStringLiteral("UPDATE documents SET rel_dir = '' WHERE id = ?"), {id});

        // An empty rel_dir gets a new folder under the month folder, and the root video is moved
        // and renamed into it.
        f.db.documents().updateDocId(id, QStringLiteral("456"));

        QCOMPARE(f.db.documents().getDocumentById(id)->people.at(0).videoFileName,
                 kVideoDir + QStringLiteral("456/456_Ali.mp4"));
        QCOMPARE(f.read(kVideoDir + QStringLiteral("456/456_Ali.mp4")), QByteArray("ali"));
        QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("123_Ali.mp4"))));
    }

    // Each row stores a path that is not this document's own recording, some of them in places an
    // old-layout row might look.
    void updateDocIdMovesOnlyItsOwnRecordings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("oldLayout");
        QTest::newRow("letters counters") << u"letters/counters.json"_s << false;
        // Another file whose name starts with the old docId prefix, in a folder belonging to
        // something else.
        QTest::newRow("another letter's attachment") << u"letters/1402/1402-07/abcdef12345/123_att.pdf"_s << false;
        QTest::newRow("another document's video") << kVideoDir + u"999/123_Ali.mp4"_s << false;
        // The index database itself, which already exists under the root, so no file is written
        // for this row.
        QTest::newRow("the index") << u".archive/index.db"_s << false;
        QTest::newRow("old layout, counters") << u"letters/counters.json"_s << true;
        QTest::newRow("old layout, another document's video") << kVideoDir + u"999/123_Ali.mp4"_s << true;
        QTest::newRow("old layout, a PDF named after it") << u"pdf/1402/1402-07/123_x.pdf"_s << true;
    }
    void updateDocIdMovesOnlyItsOwnRecordings()
    {
        QFETCH(QString, stored);
        QFETCH(bool, oldLayout);
        RecordFixture f;
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("123"), std::nullopt,
                                                          {{QStringLiteral("Ali"), std::nullopt}},
                                                          QStringLiteral("manual"), {.stamp = stamp(1402, 7, 5)});
        const qint64 party = f.db.documents().getDocumentById(id)->people.at(0).id;
        // The index file is neither written nor compared, since overwriting it would damage the
        // fixture's database.
        const bool isIndex = stored == u".archive/index.db"_s;
        const QByteArray before = isIndex ? QByteArray() : QByteArray("someone else's");
        if (!isIndex)
            QVERIFY(f.writeFile(stored, before));
        f.db.documents().updatePersonRecorded(party, stored);
        if (oldLayout)
            f.sql(QStringLiteral("UPDATE documents SET rel_dir = '' WHERE id = ?"), {id});

        f.db.documents().updateDocId(id, QStringLiteral("456"));

        // The stored file stays in place and, where written, keeps its bytes.
        QVERIFY(QFileInfo(f.path(stored)).isFile());
        if (!isIndex)
            QCOMPARE(f.read(stored), before);
        // name is the last path segment; name.mid(3) drops the first three characters, the width
        // of the old docId 123, so the second check looks for a renamed copy under the new prefix.
        const QString name = stored.section(QLatin1Char('/'), -1);
        QVERIFY(!QFileInfo::exists(f.path(kVideoDir + u"456/"_s + name)));
        QVERIFY(!QFileInfo::exists(f.path(kVideoDir + u"456/456"_s + name.mid(3))));
        // The docId update itself still succeeds even though no file moved.
        QCOMPARE(f.db.documents().getDocumentById(id)->docId, QStringLiteral("456"));
    }

    void updateDocIdOfUnknownIdDoesNothing()
    {
        RecordFixture f;
        // An unknown row id raises nothing, and no folder for the new docId is created.
        f.db.documents().updateDocId(42, QStringLiteral("456"));
        QVERIFY(!QFileInfo::exists(f.path(kVideoDir + QStringLiteral("456"))));
    }

    void resolveDocumentDirOfOldRow()
    {
        RecordFixture f;
        // The docId holds a slash, which would otherwise make a nested folder.
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("12/34"), std::nullopt, {},
                                                          QStringLiteral("manual"), {.stamp = stamp(1401, 1, 1)});
        // Old-row state: empty rel_dir and a created_at rewritten after insertion.
        f.sql(QStringLiteral("UPDATE documents SET rel_dir = '', created_at = '2023-09-27T08:00:00.000' WHERE id = ?"),
              {id});

        const QString dir = f.db.documents().resolveDocumentDir(id);

        // The slash becomes an underscore; the month folder follows the rewritten created_at and
        // not the stamp given at insertion.
        QCOMPARE(dir, kVideoDir + QStringLiteral("12_34"));
        QVERIFY(QFileInfo(f.path(dir)).isDir());
        // The resolved folder is created on disk and saved to the row, so the next read returns it
        // without resolving again.
        QCOMPARE(f.db.documents().getDocumentById(id)->relDir, dir);
        QCOMPARE(f.db.documents().getDocumentById(id)->jy, 1401); // the date columns stay
        // An unknown id raises an error with this text, unlike updateDocId, which does nothing.
        QCOMPARE(errorOf([&] { f.db.documents().resolveDocumentDir(999); }), QStringLiteral("Document not found"));
    }

    void deleteDocumentRemovesRowsAndFolder()
    {
        RecordFixture f;
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("123"), std::nullopt,
                                                          {{QStringLiteral("Ali"), std::nullopt}},
                                                          QStringLiteral("manual"), {.stamp = stamp(1402, 7, 5)});
        // A video inside the folder shows that deletion removes a non-empty folder.
        QVERIFY(f.writeFile(kVideoDir + QStringLiteral("123/123_Ali.mp4")));

        f.db.documents().deleteDocument(id);

        QVERIFY(!f.db.documents().getDocumentById(id));
        // The party rows go with the document.
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM people")).toInt(), 0);
        QVERIFY(!QFileInfo::exists(f.path(kVideoDir + QStringLiteral("123"))));
        // Only the document's own folder is removed; the shared month folder stays.
        QVERIFY(QFileInfo(f.path(kVideoDir)).isDir());
    }

    void rowPointingOutsideRootTouchesNoFile()
    {
        RecordFixture f;
        // The outside folder lies in the fixture's temporary area but outside the archive root,
        // reached from the root by ../outside.
        const QString outside = f.tmp.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QFile keep(outside + QStringLiteral("/keep.mp4"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("123"), std::nullopt,
                                                          {{QStringLiteral("Ali"), std::nullopt}},
                                                          QStringLiteral("manual"), {.stamp = stamp(1402, 7, 5)});
        f.sql(QStringLiteral("UPDATE documents SET rel_dir = '../outside' WHERE id = ?"), {id});

        // A rel_dir leading out of the root gets no mirror written there.
        f.db.documents().writeDocumentMeta(id);
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/meta.json")));
        f.db.documents().updateDocId(id, QStringLiteral("456"));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.mp4")));
        // The row is reset to the outside path before each call, so every operation below starts
        // from the escaping path.
        f.sql(QStringLiteral("UPDATE documents SET rel_dir = '../outside' WHERE id = ?"), {id});
        // Resolving replaces the escaping path with a folder for the current docId under the month
        // folder.
        QCOMPARE(f.db.documents().resolveDocumentDir(id), kVideoDir + QStringLiteral("456"));
        f.sql(QStringLiteral("UPDATE documents SET rel_dir = '../outside' WHERE id = ?"), {id});
        // The row is deleted while the file outside the root is left untouched.
        f.db.documents().deleteDocument(id);
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.mp4")));
        QVERIFY(!f.db.documents().getDocumentById(id));
    }

    void mirrorFailureDoesNotFailTheOperation()
    {
        RecordFixture f;
        // A folder where meta.json should go makes every mirror write fail.
        QVERIFY(QDir().mkpath(f.path(kVideoDir + QStringLiteral("123/meta.json"))));
        // The insert still returns an id although its mirror write fails.
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("123"), std::nullopt,
                                                          {{QStringLiteral("Ali"), std::nullopt}},
                                                          QStringLiteral("manual"), {.stamp = stamp(1402, 7, 5)});
        f.db.documents().updatePersonName(f.db.documents().getDocumentById(id)->people.at(0).id,
                                          QStringLiteral("Reza"));
        // The rename is committed to the database despite the second failed mirror write.
        QCOMPARE(f.db.documents().getDocumentById(id)->people.at(0).fullName, QStringLiteral("Reza"));
        // A failed mirror write leaves no temporary file behind.
        QVERIFY(!QFileInfo::exists(f.path(kVideoDir + QStringLiteral("123/meta.json.tmp"))));
    }

    void partyOperationsTouchDocumentAndMirror()
    {
        RecordFixture f;
        const qint64 id = f.db.documents().insertDocument(QStringLiteral("123"), std::nullopt,
                                                          {{QStringLiteral("Ali"), std::nullopt}},
                                                          QStringLiteral("manual"), {.stamp = stamp(1402, 7, 5)});
        const QString metaPath = kVideoDir + QStringLiteral("123/meta.json");

        f.clock.set(at(2023, 9, 28));
        // Adding a party sets updatedAt to the clock and rewrites the mirror with both parties.
        f.db.documents().insertPersonToDocument(id, QStringLiteral("Sara"));
        QCOMPARE(f.json(metaPath)["people"].size(), std::size_t(2));
        QCOMPARE(f.db.documents().getDocumentById(id)->updatedAt, at(2023, 9, 28));

        const qint64 sara = f.db.documents().getDocumentById(id)->people.at(1).id;
        f.clock.set(at(2023, 9, 29));
        f.db.documents().updatePersonRecorded(sara, kVideoDir + QStringLiteral("123/123_Sara.mp4"));
        // Only recorded parties give a path here; Ali has no recording, so only Sara's path is
        // listed.
        QCOMPARE(f.db.documents().getVideoFileNamesForDocument(id),
                 QStringList{kVideoDir + QStringLiteral("123/123_Sara.mp4")});

        // Clearing a recording leaves the document's time and mirror alone.
        const QByteArray before = f.read(metaPath);
        f.clock.set(at(2023, 9, 30));
        // Clearing resets the recorded flag and drops the path from getVideoFileNamesForDocument.
        f.db.documents().clearPersonRecording(sara);
        QCOMPARE(f.read(metaPath), before);
        QCOMPARE(f.db.documents().getDocumentById(id)->updatedAt, at(2023, 9, 29));
        QVERIFY(!f.db.documents().getDocumentById(id)->people.at(1).recorded);
        QVERIFY(f.db.documents().getVideoFileNamesForDocument(id).isEmpty());

        // An unknown party changes nothing and rewrites no mirror.
        QVERIFY(f.writeFile(metaPath, "sentinel"));
        f.db.documents().deletePerson(999);
        f.db.documents().updatePersonName(999, QStringLiteral("x"));
        QCOMPARE(f.read(metaPath), QByteArray("sentinel"));

        // Deleting a known party rewrites the mirror, which replaces the sentinel with valid JSON
        // listing one party.
        f.db.documents().deletePerson(sara);
        QCOMPARE(f.json(metaPath)["people"].size(), std::size_t(1));
    }

    void readsAndExistence()
    {
        RecordFixture f;
        f.db.documents().insertDocument(QStringLiteral("1"), std::nullopt, {}, QStringLiteral("manual"),
                                        {.createdAt = at(2023, 9, 1), .stamp = stamp(1402, 7, 5)});
        f.db.documents().insertDocument(QStringLiteral("2"), std::nullopt, {{QStringLiteral("a"), std::nullopt}},
                                        QStringLiteral("manual"),
                                        {.createdAt = at(2023, 9, 3), .stamp = stamp(1402, 7, 5)});
        // getAllDocuments returns newest created first, each record with its parties attached.
        QCOMPARE(docIds(f.db.documents().getAllDocuments()), (QStringList{u"2"_s, u"1"_s}));
        QCOMPARE(f.db.documents().getAllDocuments().at(0).people.size(), 1);
        // documentExists matches on the docId text, not the row id.
        QVERIFY(f.db.documents().documentExists(QStringLiteral("2")));
        QVERIFY(!f.db.documents().documentExists(QStringLiteral("3")));
        QVERIFY(!f.db.documents().getDocumentById(999));
    }

    void duplicateUidCreatesNothing()
    {
        RecordFixture f;
        // The uid is given here rather than generated, so the second insert can reuse it.
        f.db.documents().insertDocument(QStringLiteral("1"), std::nullopt, {}, QStringLiteral("manual"),
                                        {.stamp = stamp(1402, 7, 5), .uid = QStringLiteral("abcdefabcdefabcde")});
        // errorOf gives the text of a raised error and "<no error>" when none is raised, so any
        // error at all passes.
        QVERIFY(errorOf([&] {
                    f.db.documents().insertDocument(
                        QStringLiteral("2"), std::nullopt, {{QStringLiteral("a"), std::nullopt}},
                        QStringLiteral("manual"),
                        {.stamp = stamp(1402, 7, 6), .uid = QStringLiteral("abcdefabcdefabcde")});
                })
                != QStringLiteral("<no error>"));
        // The failed insert leaves no document row, none of its party rows and no folder for docId
        // 2.
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM documents")).toInt(), 1);
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM people")).toInt(), 0);
        QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("video/1402/1402-07/2"))));
    }

    void closedIndexRefusesEveryOperation()
    {
        RecordFixture f;
        // Closing the index makes the repository calls below raise the not-initialized error.
        f.db.close();
        const QString expected = ArchiveDatabase::notInitializedMessage();
        QCOMPARE(errorOf([&] { f.db.documents().getDocumentsPaginated(1, 10, std::nullopt, QString(), QString()); }),
                 expected);
        QCOMPARE(errorOf([&] {
                     f.db.documents().insertDocument(QStringLiteral("1"), std::nullopt, {}, QStringLiteral("m"));
                 }),
                 expected);
        // The pdf, delivery and month repositories refuse in the same way as documents.
        QCOMPARE(errorOf([&] { f.db.pdfs().getPdfsPaginated(1, std::nullopt, QString()); }), expected);
        QCOMPARE(errorOf([&] { f.db.deliveries().deleteDelivery(1); }), expected);
        QCOMPARE(errorOf([&] { f.db.months().getAvailableMonths(); }), expected);
        // writeDocumentMeta on a closed index raises nothing, in line with mirror writes never
        // failing the caller.
        QCOMPARE(errorOf([&] { f.db.documents().writeDocumentMeta(1); }), QStringLiteral("<no error>"));
    }
};

// Runs the tests without a GUI application object; the moc include is needed because the class
// declares Q_OBJECT inside this source file.
QTEST_GUILESS_MAIN(TestArchiveDocuments)
#include "test_archive_documents.moc"
