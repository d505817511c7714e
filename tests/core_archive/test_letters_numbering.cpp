/*
 * Tests the LetterNumbering helpers that need no database. They cover parsing a typed sequence,
 * reading a stored counter text, building and reading back the per-year counter key, composing the
 * number text, choosing the next sequence, choosing the number year around the Jalali new year,
 * and capping a restored counter. Each slot calls the helpers directly and compares their results.
 */
#include <QTest>

#include "core_archive/archive_letters_numbering.h"

using namespace velunor;

class TestLettersNumbering : public QObject {
    Q_OBJECT
private slots:
    void typedSequence_data();
    void typedSequence();
    void storedCounterText_data();
    void storedCounterText();
    void counterKeys();
    void numberYearFollowsSaveTimeAcrossNowruz();
    void restoredCounterIsCapped();
};

void TestLettersNumbering::typedSequence_data()
{
    QTest::addColumn<QString>("typed");
    // Comparing through value_or(0) works only because 0 is itself a refused input.
    QTest::addColumn<qint64>("expected"); // 0: refused
    QTest::newRow("latin") << u"7"_qs << qint64(7);
    QTest::newRow("persian with zeros") << u"۰۰۷"_qs << qint64(7);
    QTest::newRow("arabic-indic") << u"١٢"_qs << qint64(12);
    QTest::newRow("surrounding spaces") << u" 7 "_qs << qint64(7);
    // Sequences from 1 to 999999999 are accepted; the next row shows that one more is refused.
    QTest::newRow("largest") << u"999999999"_qs << qint64(999999999);
    QTest::newRow("one past largest") << u"1000000000"_qs << qint64(0);
    QTest::newRow("zero") << u"0"_qs << qint64(0);
    QTest::newRow("negative") << u"-3"_qs << qint64(0);
    // Only digits are allowed, with outer spaces trimmed, so a sign, a letter or an inner space is
    // refused.
    QTest::newRow("plus sign") << u"+3"_qs << qint64(0);
    QTest::newRow("letters") << u"12a"_qs << qint64(0);
    QTest::newRow("inner space") << u"1 2"_qs << qint64(0);
    QTest::newRow("empty") << QString() << qint64(0);
    // Forty nines are refused outright rather than wrapping around to some smaller value.
    QTest::newRow("very long") << QString(40, u'9') << qint64(0);
}

void TestLettersNumbering::typedSequence()
{
    QFETCH(QString, typed);
    QFETCH(qint64, expected);
    QCOMPARE(LetterNumbering::parseTypedSeq(typed).value_or(0), expected);
}

void TestLettersNumbering::storedCounterText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("expected");
    // When the stored text is missing, unparsable or below one, the counter falls back to 1;
    // otherwise the stored value is used.
    QTest::newRow("missing") << QString() << false << qint64(1);
    QTest::newRow("value") << u"501"_qs << true << qint64(501);
    QTest::newRow("unparsable") << u"abc"_qs << true << qint64(1);
    QTest::newRow("below one") << u"-4"_qs << true << qint64(1);
}

void TestLettersNumbering::storedCounterText()
{
    QFETCH(QString, text);
    QFETCH(bool, present);
    QFETCH(qint64, expected);
    QCOMPARE(LetterNumbering::counterFromText(present ? std::optional<QString>(text) : std::nullopt), expected);
}

void TestLettersNumbering::counterKeys()
{
    // The key is the prefix plus the year. yearOfCounterKey refuses both a wrong prefix and a year
    // that is not a number.
    QCOMPARE(LetterNumbering::counterKey(1403), u"letter_out_seq_1403"_qs);
    QCOMPARE(LetterNumbering::yearOfCounterKey(u"letter_out_seq_1403"_qs), std::optional<int>(1403));
    QCOMPARE(LetterNumbering::yearOfCounterKey(u"letterXout_seq_1403"_qs), std::nullopt);
    QCOMPARE(LetterNumbering::yearOfCounterKey(u"letter_out_seq_x"_qs), std::nullopt);
    // The number is the year followed by the sequence, with no padding or separator: 1403 and 7
    // give "14037", and 1403 and 12 give "140312".
    QCOMPARE(LetterNumbering::numberText(1403, 7), u"14037"_qs);
    QCOMPARE(LetterNumbering::numberText(1403, 12), u"140312"_qs);
    // The result is the larger of the first argument and one above the second: (1,0)→1,
    // (12,500)→501, (501,5)→501.
    QCOMPARE(LetterNumbering::nextSeqFrom(1, 0), qint64(1));
    QCOMPARE(LetterNumbering::nextSeqFrom(12, 500), qint64(501));
    QCOMPARE(LetterNumbering::nextSeqFrom(501, 5), qint64(501));
}

void TestLettersNumbering::numberYearFollowsSaveTimeAcrossNowruz()
{
    // These two times are a minute before and a minute after the Jalali year turns. With no stored
    // year and no first save, the current time decides: 1403, then 1404.
    const QDateTime lastDay(QDate(2025, 3, 20), QTime(23, 59));
    const QDateTime nowruz(QDate(2025, 3, 21), QTime(0, 1));
    QCOMPARE(LetterNumbering::numberYear(std::nullopt, std::nullopt, lastDay), 1403);
    QCOMPARE(LetterNumbering::numberYear(std::nullopt, std::nullopt, nowruz), 1404);
    // A changed outgoing letter keeps its year; a changed letter without one takes
    // the year of its first save.
    QCOMPARE(LetterNumbering::numberYear(1403, nowruz, nowruz), 1403);
    QCOMPARE(LetterNumbering::numberYear(std::nullopt, lastDay, nowruz), 1403);
}

void TestLettersNumbering::restoredCounterIsCapped()
{
    // A restored counter is capped at the largest allowed sequence; smaller values pass through
    // unchanged.
    QCOMPARE(LetterNumbering::capRestoredCounter(1000000000), qint64(999999999));
    QCOMPARE(LetterNumbering::capRestoredCounter(42), qint64(42));
}

QTEST_GUILESS_MAIN(TestLettersNumbering)
#include "test_letters_numbering.moc"
