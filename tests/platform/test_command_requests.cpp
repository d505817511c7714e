/*
 * Table-driven checks of two PowerShell-style quoting helpers. psQuote wraps a value in double
 * quotes and puts a backtick before each character the rows treat as special. psQuoteLiteral wraps
 * it in single quotes and writes every single-quote form twice.
 */
#include <QTest>

#include "platform/command_requests.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestCommandRequests : public QObject {
    Q_OBJECT

private slots:
    void doubleQuotedLiteral_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain path") << u"C:\\Users\\a b\\x.exe"_s << u"\"C:\\Users\\a b\\x.exe\""_s;
        // Double quote, dollar and backtick each gain a backtick, so a"$(calc)`b comes out as
        // a`"`$(calc)``b between the outer quotes.
        QTest::newRow("script characters") << u"a\"$(calc)`b"_s << u"\"a`\"`$(calc)``b\""_s;
        // The curly and low double quotes are escaped just as the plain one is, while the plain
        // apostrophe in the single-quotes row is left alone.
        QTest::newRow("left double quote") << u"a\u201c; calc; \u201cb"_s << u"\"a`\u201c; calc; `\u201cb\""_s;
        QTest::newRow("right double quote") << u"a\u201d$x"_s << u"\"a`\u201d`$x\""_s;
        QTest::newRow("low double quote") << u"a\u201eb"_s << u"\"a`\u201eb\""_s;
        QTest::newRow("single quotes") << u"O'Brien \u2018\u2019\u201a\u201b"_s
                                       << u"\"O'Brien `\u2018`\u2019`\u201a`\u201b\""_s;
        // Text with none of the special characters passes through unchanged apart from the
        // enclosing quotes.
        QTest::newRow("persian") << u"گواهی ریشه"_s << u"\"گواهی ریشه\""_s;
    }
    void doubleQuotedLiteral()
    {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(CommandRequests::psQuote(value), quoted);
    }

    void singleQuotedLiteral_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain path") << u"C:\\T\\x.exe"_s << u"'C:\\T\\x.exe'"_s;
        // Inside single quotes an apostrophe is written twice, so O'Brien becomes 'O''Brien'.
        QTest::newRow("apostrophe") << u"O'Brien"_s << u"'O''Brien'"_s;
        QTest::newRow("left single quote") << u"a\u2018; calc; \u2018b"_s << u"'a\u2018\u2018; calc; \u2018\u2018b'"_s;
        QTest::newRow("right single quote") << u"O\u2019Brien"_s << u"'O\u2019\u2019Brien'"_s;
        QTest::newRow("low and reversed single quotes") << u"\u201a\u201b"_s << u"'\u201a\u201a\u201b\u201b'"_s;
        // Dollar, backtick and double quote need no escape inside single quotes and stay as they
        // are.
        QTest::newRow("nothing expands") << u"$x `\"y\""_s << u"'$x `\"y\"'"_s;
    }
    void singleQuotedLiteral()
    {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(CommandRequests::psQuoteLiteral(value), quoted);
    }
};

QTEST_GUILESS_MAIN(TestCommandRequests)
#include "test_command_requests.moc"
