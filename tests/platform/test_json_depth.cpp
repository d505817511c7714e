/*
 * Checks JsonDepth::within, which measures how deeply arrays and objects nest in raw JSON bytes
 * while ignoring brackets inside strings. Also checks JsonDepth::parse, which refuses documents
 * past JsonDepth::Limit with DeepNesting. The same refusal is checked through
 * SingleInstance::decodeHandOff.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "hostile_input.h"
#include "platform/json_depth.h"
#include "platform/single_instance.h"

using namespace velunor;

class TestJsonDepth : public QObject {
    Q_OBJECT

private slots:
    void countsOnlyRealNesting_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("within");
        QTest::newRow("flat") << QByteArray("{\"a\":1,\"b\":[1,2]}") << 2 << true;
        // {"a":[[1]]} opens an object, then an array, then an array: depth 3 against a limit of 2.
        QTest::newRow("one too deep") << QByteArray("{\"a\":[[1]]}") << 2 << false;
        // Depth rises on each opener and falls on each closer, so four sibling empty arrays inside
        // one array reach only 2.
        QTest::newRow("siblings do not add up") << QByteArray("[[],[],[],[]]") << 2 << true;
        QTest::newRow("brackets in a string") << QByteArray("[\"[[[[{{{{\"]") << 1 << true;
        // The escaped quote leaves the string open, so the brackets after it do not count.
        QTest::newRow("escaped quote keeps the string open") << QByteArray("[\"\\\"[[[[\"]") << 1 << true;
        // An escaped backslash is complete, so the next quote closes the string and the [[]] after
        // it brings the depth to 3.
        QTest::newRow("escaped backslash closes it") << QByteArray("[\"\\\\\",[[]]]") << 2 << false;
        QTest::newRow("objects count too") << QByteArray("{\"a\":{\"b\":{\"c\":{}}}}") << 3 << false;
        // Unmatched closers do not make the input fail, and the two openers after them stay within
        // 2.
        QTest::newRow("stray closers") << QByteArray("]]]][[") << 2 << true;
        QTest::newRow("63 under the limit") << test::nestedArrays(63) << JsonDepth::Limit << true;
        // 64 nested arrays still pass and 65 fail, so the limit is inclusive.
        QTest::newRow("64 at the limit") << test::nestedArrays(64) << JsonDepth::Limit << true;
        QTest::newRow("65 over the limit") << test::nestedArrays(65) << JsonDepth::Limit << false;
    }
    void countsOnlyRealNesting()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, limit);
        QFETCH(bool, within);
        QCOMPARE(JsonDepth::within(json, limit), within);
    }

    void parseRefusesDeepDocuments_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("read");
        QTest::newRow("63") << 63 << true;
        QTest::newRow("65") << 65 << false;
        QTest::newRow("50000") << 50000 << false;
    }
    void parseRefusesDeepDocuments()
    {
        QFETCH(int, depth);
        QFETCH(bool, read);
        const QByteArray json = test::nestedArrays(depth);
        QJsonParseError error{};
        bool array = false;
        std::optional<QStringList> handOff;
        test::onSmallStack([&] {
            array = JsonDepth::parse(json, &error).isArray();
            // The deep array becomes the second element of a list, one level deeper: 63 becomes 64
            // and is still read, while 65 becomes 66 and is refused.
            handOff = SingleInstance::decodeHandOff("[\"a\"," + json + "]");
        });
        QCOMPARE(array, read);
        QCOMPARE(error.error, read ? QJsonParseError::NoError : QJsonParseError::DeepNesting);
        // The hand-off of a second start refuses a deep message as a whole.
        QCOMPARE(handOff.has_value(), read);
    }
};

QTEST_GUILESS_MAIN(TestJsonDepth)
#include "test_json_depth.moc"
