/*
 * Tests the text-edit filters. Each formatter's formatEditUpdate is applied to whole strings, and
 * the character classes isPersianLetter and isFilterWhitespace are checked at their range edges.
 * Once a filter is installed on a QLineEdit with installEditFilter, refused typed characters
 * vanish, pasted text is cleaned, the caret goes to the end, and textChanged never carries
 * unfiltered text. setTextWithoutFilter bypasses the filter entirely.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "core/ui/input_formatters.h"
#include "typing.h"

using namespace velunor;

class TestInputFormatters : public QObject {
    Q_OBJECT
private slots:
    void filters_data();
    void filters();
    void characterSets();
    void typingDropsRefusedCharacters();
    void pasteIsCleanedNotRefused();
    void typingInTheMiddleMovesCaretToEnd();
    void textChangedCarriesOnlyFilteredText();
    void programTextIsNotFiltered();
};

using velunor::test::typeText;

// Selects the formatter in data-driven rows; Q_DECLARE_METATYPE lets it serve as a QTest column.
enum class Kind { Search, DocId, Name, Number };
Q_DECLARE_METATYPE(Kind)

static std::shared_ptr<const TextEditFilter> make(Kind kind)
{
    switch (kind) {
    case Kind::Search:
        return std::make_shared<SearchInputFormatter>();
    case Kind::DocId:
        return std::make_shared<DocIdInputFormatter>();
    case Kind::Name:
        return std::make_shared<PersianNameInputFormatter>();
    case Kind::Number:
        return std::make_shared<PersianNumberFormatter>();
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

void TestInputFormatters::filters_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("search: kaf, Arabic-Indic one, Latin letter, space")
        << Kind::Search << QStringLiteral("ك١a ی") << QStringLiteral("ک1 ی");
    QTest::newRow("search: Persian digits to Latin")
        << Kind::Search << QStringLiteral("سند ۱۲۳") << QStringLiteral("سند 123");
    QTest::newRow("search: diacritics and tatweel dropped")
        << Kind::Search << QStringLiteral("مُحـمد") << QStringLiteral("محمد");
    // The zero-width non-joiner is removed rather than turned into a space, because the search
    // filter does not count it as white space.
    QTest::newRow("search: ZWNJ is not white space")
        << Kind::Search << QStringLiteral("نامه‌ها") << QStringLiteral("نامهها");
    QTest::newRow("search: tab and no-break space kept")
        << Kind::Search << QStringLiteral("الف\tب\u00A0ج") << QStringLiteral("الف\tب\u00A0ج");
    QTest::newRow("docid: Arabic-Indic removed") << Kind::DocId << QStringLiteral("۱۲٣x") << QStringLiteral("12");
    QTest::newRow("docid: paste with spaces")
        << Kind::DocId << QStringLiteral(" 140 312-45 ") << QStringLiteral("14031245");
    QTest::newRow("name: ZWNJ and digit removed")
        << Kind::Name << QStringLiteral("علی‌رضا۲") << QStringLiteral("علیرضا");
    QTest::newRow("name: Arabic letters") << Kind::Name << QStringLiteral("كريم") << QStringLiteral("کریم");
    // Latin letters go, but the space between the words stays, so the result starts with a space.
    QTest::newRow("name: Latin removed, space kept")
        << Kind::Name << QStringLiteral("Ali علی") << QStringLiteral(" علی");
    QTest::newRow("name: Arabic full stop removed") << Kind::Name << QStringLiteral("سارا۔") << QStringLiteral("سارا");
    // Only Persian digits are mapped; the Arabic-Indic three and the Latin letter pass through
    // unchanged.
    QTest::newRow("number: only Persian digits change")
        << Kind::Number << QStringLiteral("۱۲a٣") << QStringLiteral("12a٣");
    QTest::newRow("empty") << Kind::Search << QString() << QString();
}

void TestInputFormatters::filters()
{
    QFETCH(Kind, kind);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The old value is empty and the new selection is 1..1; the result's selection must collapse
    // to the end of the filtered text, whatever the input caret was.
    const EditValue result = make(kind)->formatEditUpdate({}, {input, 1, 1});
    QCOMPARE(result.text, expected);
    QCOMPARE(result.selectionStart, int(expected.size()));
    QCOMPARE(result.selectionEnd, int(expected.size()));
}

void TestInputFormatters::characterSets()
{
    // Letters are probed at their range edges. Tatweel 0x0640, the diacritics 0x064B to 0x065F,
    // both digit ranges and 0x200C fall outside them.
    for (char16_t c : {0x0600, 0x060F, 0x0620, 0x063F, 0x0641, 0x064A, 0x066E, 0x0671, 0x06A9, 0x06CC, 0x06D3, 0x06D5,
                       0x06EE, 0x06FA, 0x06FC, 0x06FF})
        QVERIFY2(isPersianLetter(QChar(c)), qPrintable(QString::number(c, 16)));
    for (char16_t c : std::initializer_list<char16_t>{0x0640, 0x064B, 0x065F, 0x0660, 0x0669, 0x0670, 0x06D4, 0x06D6,
                                                      0x06ED, 0x06F0, 0x06F9, 0x06FD, 0x200C, u'a'})
        QVERIFY2(!isPersianLetter(QChar(c)), qPrintable(QString::number(c, 16)));
    // White space includes tab, carriage return, no-break space, the U+2000 block, line and
    // paragraph separators and the byte-order mark. The zero-width characters and U+0085 are not
    // included.
    for (char16_t c : {0x09, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF})
        QVERIFY2(isFilterWhitespace(QChar(c)), qPrintable(QString::number(c, 16)));
    for (char16_t c : std::initializer_list<char16_t>{0x200B, 0x200C, 0x200D, 0x85, u'_'})
        QVERIFY2(!isFilterWhitespace(QChar(c)), qPrintable(QString::number(c, 16)));
}

// Each key passes through the filter separately, so refused characters vanish and the caret stays
// after the last accepted one (position 3).
void TestInputFormatters::typingDropsRefusedCharacters()
{
    QLineEdit edit;
    installEditFilter(&edit, std::make_shared<PersianNameInputFormatter>());
    typeText(&edit, QStringLiteral("عa"));
    QCOMPARE(edit.text(), QStringLiteral("ع"));
    typeText(&edit, QStringLiteral("ل1ی"));
    QCOMPARE(edit.text(), QStringLiteral("علی"));
    QCOMPARE(edit.cursorPosition(), 3);
}

void TestInputFormatters::pasteIsCleanedNotRefused()
{
    QLineEdit edit;
    installEditFilter(&edit, std::make_shared<DocIdInputFormatter>());
    // insert is a single edit, so the whole string is cleaned rather than refused as a unit.
    edit.insert(QStringLiteral("شماره: ۱۴۰۳٠۵-77"));
    QCOMPARE(edit.text(), QStringLiteral("1403577")); // the Arabic-Indic zero is dropped
    QCOMPARE(edit.cursorPosition(), 7);
}

// Typing in the middle keeps the filtered character in place, but the caret lands at the end:
// position 4 after the 4-character result.
void TestInputFormatters::typingInTheMiddleMovesCaretToEnd()
{
    QLineEdit edit;
    installEditFilter(&edit, std::make_shared<SearchInputFormatter>());
    typeText(&edit, QStringLiteral("سند"));
    edit.setCursorPosition(1);
    typeText(&edit, QStringLiteral("۵"));
    QCOMPARE(edit.text(), QStringLiteral("س5ند"));
    QCOMPARE(edit.cursorPosition(), 4);
    // A refused character in the middle changes nothing but the caret.
    edit.setCursorPosition(1);
    typeText(&edit, QStringLiteral("x"));
    QCOMPARE(edit.text(), QStringLiteral("س5ند"));
    QCOMPARE(edit.cursorPosition(), 4);
}

// Every textChanged emission is checked, so no intermediate text may contain Latin x, Arabic kaf
// 0x0643 or Arabic yeh 0x064A.
void TestInputFormatters::textChangedCarriesOnlyFilteredText()
{
    QLineEdit edit;
    installEditFilter(&edit, std::make_shared<SearchInputFormatter>());
    QSignalSpy changed(&edit, &QLineEdit::textChanged);
    typeText(&edit, QStringLiteral("كx"));
    edit.insert(QStringLiteral("ي٢"));
    for (const QList<QVariant> &args : changed) {
        const QString text = args.first().toString();
        QVERIFY2(!text.contains(u'x') && !text.contains(QChar(0x0643)) && !text.contains(QChar(0x064A)),
                 qPrintable(text));
    }
    QCOMPARE(changed.last().first().toString(), QStringLiteral("کی2"));
}

// setTextWithoutFilter lets in a hyphen the filter would drop. Later typing is still filtered but
// leaves the existing text as it is.
void TestInputFormatters::programTextIsNotFiltered()
{
    QLineEdit edit;
    installEditFilter(&edit, std::make_shared<DocIdInputFormatter>());
    setTextWithoutFilter(&edit, QStringLiteral("12-34"));
    QCOMPARE(edit.text(), QStringLiteral("12-34"));
    typeText(&edit, QStringLiteral("5"));
    QCOMPARE(edit.text(), QStringLiteral("12345"));
}

QTEST_MAIN(TestInputFormatters)
#include "test_input_formatters.moc"
