/*
 * Qt Test suite for letter text helpers and letter rows: LetterText cleaning, normalization, digit
 * and letter unification, incoming-number checks, RecordSql LIKE escaping, status and kind labels,
 * LetterRecord and LetterAttachment built from SQL rows, and their JSON metadata. Fixture rows
 * come from literal SELECT statements run on an in-memory SQLite connection that initTestCase
 * opens and cleanupTestCase removes. Each data-driven slot reads its rows from the matching _data
 * table through QFETCH. Timestamp checks depend on a FixedClock being alive while fromRow runs.
 */
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include "core/clock.h"
#include "core_archive/archive_record_sql.h"
#include "core_archive/letter_kinds.h"
#include "core_archive/letter_record.h"
#include "core_archive/letter_text.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {
// Zero-width non-joiner: clean keeps it, while norm turns it into a plain space (see the "zwnj"
// rows).
const QChar Zwnj(0x200C);
// No-break space, which clean folds into an ordinary space.
const QChar Nbsp(0x00A0);
} // namespace

class TestLettersText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void clean_data();
    void clean();
    void norm_data();
    void norm();
    void normFoldsUnicodeWhiteSpace();
    void cleanBody_data();
    void cleanBody();
    void incomingNumber_data();
    void incomingNumber();
    void escapeLike_data();
    void escapeLike();
    void unifyAndDigits();

    void labels_data();
    void labels();
    void statusOrder();

    void rowDefaults();
    void rowTimeHm_data();
    void rowTimeHm();
    void rowWithoutIntegerIdIsRefused();
    void displays();
    void metaJsonIsByteExact();
    void incomingMetaJsonHasNullNumbers();

private:
    // Runs a literal SELECT on m_db and returns its first record; a failed or empty query aborts
    // the whole run through qFatal, because a broken fixture is not an outcome under test.
    QSqlRecord row(const QString &select);
    QSqlDatabase m_db;
};

void TestLettersText::initTestCase()
{
    // A named connection leaves Qt's default connection untouched, and ":memory:" needs no file on
    // disk.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows"));
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
}

void TestLettersText::cleanupTestCase()
{
    m_db.close();
    // The handle is dropped before removeDatabase, since Qt warns when a connection is removed
    // while a QSqlDatabase still refers to it.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("rows"));
}

QSqlRecord TestLettersText::row(const QString &select)
{
    QSqlQuery q(m_db);
    if (!q.exec(select) || !q.next())
        qFatal("bad fixture select");
    return q.record();
}

void TestLettersText::clean_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("spaces, arabic yeh, tab and nbsp") << (u"  علي\t"_s + Nbsp + u"رضا"_s) << u"علی رضا"_s;
    QTest::newRow("tatweel removed") << u"محـــمد"_s << u"محمد"_s;
    QTest::newRow("line break becomes space") << u"دفتر\nمرکزی"_s << u"دفتر مرکزی"_s;
    QTest::newRow("diacritics removed") << u"مُحَمَّد"_s << u"محمد"_s;
    QTest::newRow("arabic kaf and alef maksura") << u"كوچى"_s << u"کوچی"_s;
    QTest::newRow("zwnj kept") << (u"می"_s + Zwnj + u"روم"_s) << (u"می"_s + Zwnj + u"روم"_s);
    QTest::newRow("only controls") << u"\x01\x7f "_s << QString();
}

void TestLettersText::clean()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(LetterText::clean(input), expected);
    QVERIFY(!LetterText::clean(input).isNull());
}

void TestLettersText::norm_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("latin case and spaces") << u"Bank  MELLI "_s << u"bank melli"_s;
    QTest::newRow("persian and latin digits") << u"سال ۱۴۰۳"_s << u"سال 1403"_s;
    QTest::newRow("arabic-indic digits") << u"٤٥"_s << u"45"_s;
    QTest::newRow("zwnj becomes space") << (u"می"_s + Zwnj + u"روم"_s) << u"می روم"_s;
    QTest::newRow("arabic letters") << u"علي"_s << u"علی"_s;
}

void TestLettersText::norm()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // Both sides must normalize to the same string, so the test pins equivalence rather than one
    // exact output form.
    QCOMPARE(LetterText::norm(a), LetterText::norm(b));
    // Idempotence: normalizing an already normalized string must leave it unchanged.
    QCOMPARE(LetterText::norm(b), LetterText::norm(LetterText::norm(b)));
}

void TestLettersText::normFoldsUnicodeWhiteSpace()
{
    // Em space, thin space and ideographic space all count as whitespace: the run between a and b
    // shrinks to one space, and the trailing one is trimmed.
    QCOMPARE(LetterText::norm(u"a\u2003\u2009b\u3000"_s), u"a b"_s);
    QCOMPARE(LetterText::norm(u"\u202fنامه"_s), u"نامه"_s);
    QVERIFY(!LetterText::norm(QString()).isNull());
    // cleanBody on a null string must also return a non-null empty string.
    QVERIFY(!LetterText::cleanBody(QString()).isNull());
}

void TestLettersText::cleanBody_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Unlike clean, cleanBody keeps blank lines, tabs, diacritics and doubled spaces; it still
    // unifies Arabic letters (row 137), converts line ends, removes controls and trims the edges.
    QTest::newRow("blank lines and tabs kept") << u"سلام\n\n\tمتن"_s << u"سلام\n\n\tمتن"_s;
    QTest::newRow("windows and mac line ends") << u"a\r\nb\rc"_s << u"a\nb\nc"_s;
    QTest::newRow("trailing blank lines dropped") << u"  متن\n\n\n"_s << u"متن"_s;
    // The literal is split so that b is not read as part of the \x7f hex escape, which would
    // otherwise consume every following hex digit.
    QTest::newRow("control characters removed") << u"a\x01\x0b\x1f\x7f"
                                                   u"b"_s
                                                << u"ab"_s;
    QTest::newRow("diacritics and double spaces kept") << u"مُحَمَّد  علي"_s << u"مُحَمَّد  علی"_s;
}

void TestLettersText::cleanBody()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(LetterText::cleanBody(input), expected);
}

void TestLettersText::incomingNumber_data()
{
    QTest::addColumn<QString>("input");
    // A null expected value means normalizeIncomingNumber must return an empty optional.
    QTest::addColumn<QString>("expected"); // null: refused
    QTest::newRow("persian digits, spaces round slash") << u" ۱۲ / ۳۴ "_s << u"12/34"_s;
    QTest::newRow("arabic-indic digits") << u"٣/٤"_s << u"3/4"_s;
    // Refused cases: slashes with no digits, empty input, any hyphen, and anything longer than 40
    // characters. The 40-character row passes and the 41-character row fails.
    QTest::newRow("slashes only") << u"///"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("hyphen") << u"12-34"_s << QString();
    QTest::newRow("40 characters") << QString(40, u'7') << QString(40, u'7');
    QTest::newRow("41 characters") << QString(41, u'7') << QString();
    // A trailing newline is trimmed rather than causing a refusal.
    QTest::newRow("trailing newline") << u"12\n"_s << u"12"_s;
}

void TestLettersText::incomingNumber()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const auto got = LetterText::normalizeIncomingNumber(input);
    // Null, not merely empty, marks a refusal row.
    if (expected.isNull()) {
        QVERIFY(!got.has_value());
    } else {
        QVERIFY(got.has_value());
        QCOMPARE(*got, expected);
    }
}

void TestLettersText::escapeLike_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("percent") << u"50%"_s << u"50\\%"_s;
    QTest::newRow("underscore") << u"a_b"_s << u"a\\_b"_s;
    // The backslash is escaped before the %, so the two-character input \% becomes \\\% (a doubled
    // backslash followed by an escaped percent sign).
    QTest::newRow("backslash first") << u"\\%"_s << u"\\\\\\%"_s;
    QTest::newRow("plain") << u"نامه"_s << u"نامه"_s;
}

void TestLettersText::escapeLike()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(RecordSql::likeEscaped(input), expected);
}

void TestLettersText::unifyAndDigits()
{
    // Arabic yeh, alef maksura and Arabic kaf map to their Persian forms.
    QCOMPARE(LetterText::unifyLetters(u"يىك"_s), u"ییک"_s);
    // Only digits change; letters and the slash pass through untouched.
    QCOMPARE(LetterText::toFaDigits(u"a1403/05"_s), u"a۱۴۰۳/۰۵"_s);
    // Persian and Arabic-Indic digits mixed in one string all fold to ASCII.
    QCOMPARE(LetterText::foldDigits(u"۱۲٣x"_s), u"123x"_s);
}

void TestLettersText::labels_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("label");
    QTest::newRow("sent") << u"sent"_s << u"ارسال شده"_s;
    QTest::newRow("needs_reply") << u"needs_reply"_s << u"نیازمند پاسخ"_s;
    QTest::newRow("final") << u"final"_s << u"ثبت نهایی"_s;
    QTest::newRow("archived") << u"archived"_s << u"بایگانی شده"_s;
    QTest::newRow("draft") << u"draft"_s << u"پیش نویس"_s;
    QTest::newRow("reviewing") << u"reviewing"_s << u"در حال بررسی"_s;
    // An unknown status is returned unchanged as its own label, and isLetterStatus rejects it.
    QTest::newRow("unknown value") << u"foo"_s << u"foo"_s;
}

void TestLettersText::labels()
{
    QFETCH(QString, status);
    QFETCH(QString, label);
    QCOMPARE(letterStatusLabel(status), label);
    QCOMPARE(isLetterStatus(status), status != u"foo"_s);
    QCOMPARE(letterKindLabel(u"out"_s), u"صادره"_s);
    QCOMPARE(letterKindLabel(u"in"_s), u"وارده"_s);
    // A null kind gets the same label as "in".
    QCOMPARE(letterKindLabel(QString()), u"وارده"_s);
}

void TestLettersText::statusOrder()
{
    // Order matters: the list must match this sequence exactly.
    QCOMPARE(letterStatuses(),
             (QStringList{u"sent"_s, u"needs_reply"_s, u"final"_s, u"archived"_s, u"draft"_s, u"reviewing"_s}));
}

void TestLettersText::rowDefaults()
{
    // Milliseconds are set so that the equality checks prove the full clock value is used.
    const QDateTime now(QDate(2025, 1, 2), QTime(3, 4, 5, 6));
    // While this clock exists, fromRow is expected to use now for missing or unparseable
    // created_at and updated_at values.
    FixedClock clock(now, true);
    // With only an id column, every other field takes its default: kind "in", timeHm "0000", zero
    // Jalali year and zero counts.
    const LetterRecord r = LetterRecord::fromRow(row(u"SELECT 7 AS id"_s));
    QCOMPARE(r.id, 7);
    QCOMPARE(r.uid, QString());
    QCOMPARE(r.kind, u"in"_s);
    QCOMPARE(r.number, QString());
    QVERIFY(!r.numberYear && !r.numberSeq);
    QCOMPARE(r.jy, 0);
    QCOMPARE(r.timeHm, u"0000"_s);
    QCOMPARE(r.createdAt, now);
    QCOMPARE(r.updatedAt, now);
    QCOMPARE(r.attCount, 0);
    QCOMPARE(r.relCount, 0);

    // The second and third arguments are the attachment and related lists. Without count columns,
    // the counts come from their sizes (2 and 1). A NULL kind still reads as "in", and a 'garbage'
    // created_at falls back to now.
    const LetterRecord withNulls = LetterRecord::fromRow(
        row(u"SELECT 8 AS id, NULL AS kind, NULL AS party, 'garbage' AS created_at"_s),
        {LetterAttachment{}, LetterAttachment{}}, {LetterRecord{}});
    QCOMPARE(withNulls.kind, u"in"_s);
    QCOMPARE(withNulls.party, QString());
    QCOMPARE(withNulls.createdAt, now);
    QCOMPARE(withNulls.attCount, 2);
    QCOMPARE(withNulls.relCount, 1);

    // Explicit att_count and rel_count columns supply the counts when no lists are passed.
    const LetterRecord counted = LetterRecord::fromRow(row(u"SELECT 9 AS id, 3 AS att_count, 4 AS rel_count"_s));
    QCOMPARE(counted.attCount, 3);
    QCOMPARE(counted.relCount, 4);
}

void TestLettersText::rowTimeHm_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    // A stored time is kept only when it has four digits with hour 00–23 and minute 00–59;
    // anything else reads back as "0000".
    QTest::newRow("valid") << u"0930"_s << u"0930"_s;
    QTest::newRow("hour 24") << u"2460"_s << u"0000"_s;
    QTest::newRow("minute 60") << u"2360"_s << u"0000"_s;
    QTest::newRow("three digits") << u"930"_s << u"0000"_s;
    QTest::newRow("last minute") << u"2359"_s << u"2359"_s;
}

void TestLettersText::rowTimeHm()
{
    QFETCH(QString, stored);
    QFETCH(QString, read);
    QSqlQuery q(m_db);
    QVERIFY(q.prepare(u"SELECT 1 AS id, ? AS time_hm"_s));
    q.addBindValue(stored);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(LetterRecord::fromRow(q.record()).timeHm, read);
}

void TestLettersText::rowWithoutIntegerIdIsRefused()
{
    // A text id or a missing id throws std::invalid_argument, and an attachment row holding only
    // id and letter_id is refused as well.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, LetterRecord::fromRow(row(u"SELECT 'x' AS id"_s)));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, LetterRecord::fromRow(row(u"SELECT 1 AS uid"_s)));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             LetterAttachment::fromRow(row(u"SELECT 1 AS id, 2 AS letter_id"_s)));
}

void TestLettersText::displays()
{
    LetterRecord r;
    r.jy = 1403;
    r.jm = 1;
    r.jd = 5;
    r.timeHm = u"0930"_s;
    // jalaliDisplay zero-pads month and day, for example 1 → "01", and timeDisplay puts a colon
    // between hours and minutes.
    QCOMPARE(r.jalaliDisplay(), u"1403/01/05"_s);
    QCOMPARE(r.timeDisplay(), u"09:30"_s);
    QVERIFY(!r.isOut());
    r.kind = u"out"_s;
    QVERIFY(r.isOut());
    QCOMPARE(r.kindLabel(), u"صادره"_s);
    LetterAttachment a;
    a.mime = u"image/png"_s;
    QVERIFY(a.isImage());
    a.mime = u"application/pdf"_s;
    QVERIFY(!a.isImage());
}

void TestLettersText::metaJsonIsByteExact()
{
    // A fully populated row with one attachment and one related letter; the related letter's row
    // carries only id and uid.
    const LetterRecord r = LetterRecord::fromRow(
        row(u"SELECT 5 AS id, 'abcdef0000000000000123456' AS uid, 'out' AS kind, '140312' AS number, "
            "1403 AS number_year, 12 AS number_seq, 1403 AS jy, 7 AS jm, 5 AS jd, 140307 AS jym, "
            "'0930' AS time_hm, 'اداره \"ثبت\"' AS party, 'final' AS status, 'موضوع' AS subject, "
            "'خط اول\n\tخط دوم' AS body, 'letters/1403/1403-07/abcdef0000000000000123456' AS rel_dir, "
            "'2024-09-26T09:30:00.123' AS created_at, '2024-09-27T10:00:00.000' AS updated_at"_s),
        {LetterAttachment::fromRow(row(u"SELECT 1 AS id, 'abcdef000000000000' AS uid, 5 AS letter_id, "
                                       "'att_abcdef000000000000.pdf' AS file_name, 'نامه.pdf' AS original_name, "
                                       "'application/pdf' AS mime, 2048 AS size, NULL AS sha256, "
                                       "'2024-09-26T09:30:00.123' AS uploaded_at"_s))},
        {LetterRecord::fromRow(row(u"SELECT 2 AS id, 'zzzzzz1' AS uid"_s))});
    // Compared character for character with dump(2): the key order, two-space indent, escaped
    // quotes in party, and \n and \t escapes in body must all match. Columns such as id, jym,
    // rel_dir and the attachment's id and letter_id do not appear in the output.
    const std::string expected = R"({
  "schema": 1,
  "kind": "letter",
  "uid": "abcdef0000000000000123456",
  "letterKind": "out",
  "number": "140312",
  "numberYear": 1403,
  "numberSeq": 12,
  "jalali": {
    "y": 1403,
    "m": 7,
    "d": 5
  },
  "timeHm": "0930",
  "party": "اداره \"ثبت\"",
  "status": "final",
  "subject": "موضوع",
  "body": "خط اول\n\tخط دوم",
  "createdAt": "2024-09-26T09:30:00.123",
  "updatedAt": "2024-09-27T10:00:00.000",
  "attachments": [
    {
      "uid": "abcdef000000000000",
      "fileName": "att_abcdef000000000000.pdf",
      "originalName": "نامه.pdf",
      "mime": "application/pdf",
      "size": 2048,
      "sha256": null,
      "uploadedAt": "2024-09-26T09:30:00.123"
    }
  ],
  "related": [
    "zzzzzz1"
  ]
})";
    // Comparing as QString lets a failure print readable Persian text.
    QCOMPARE(QString::fromStdString(r.toMetaJson().dump(2)), QString::fromStdString(expected));
}

void TestLettersText::incomingMetaJsonHasNullNumbers()
{
    // An incoming letter with a free-form number and no number_year or number_seq columns.
    const LetterRecord r = LetterRecord::fromRow(row(u"SELECT 5 AS id, 'in' AS kind, '12/34' AS number"_s));
    const auto j = r.toMetaJson();
    // A missing year and sequence must export as JSON null, not as 0.
    QVERIFY(j["numberYear"].is_null());
    QVERIFY(j["numberSeq"].is_null());
    QCOMPARE(QString::fromStdString(j["number"].get<std::string>()), u"12/34"_s);
    // With no lists passed, attachments and related export as empty arrays.
    QCOMPARE(j["attachments"].dump(), std::string("[]"));
    QCOMPARE(j["related"].dump(), std::string("[]"));
}

// No widgets are used, so a GUI-less main is enough; the moc include is required because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestLettersText)
#include "test_letters_text.moc"
