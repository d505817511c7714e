/*
 * Checks that reading a local time text inside a LocalTime::Snapshot gives the same moment, offset
 * and formatted text as reading it with no snapshot, with the process zone set to Asia/Tehran
 * through TZ. The data rows mark which texts a snapshot should return as fixed-offset
 * (Qt::OffsetFromUTC) times: those away from a daylight switch and inside 1971–2037. Platforms
 * where LocalZone finds no offset expect no fixed-offset results at all. One test reuses a single
 * snapshot over many times in several orders. Another changes TZ between snapshots to show that
 * each new snapshot reads the zone afresh.
 */
#include <algorithm>
#include <ctime>
#include <QHash>
#include <QTest>

#include "core_archive/local_time.h"
#include "platform/local_zone.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

void useZone(const QByteArray &zone)
{
    // Setting TZ alone is not enough; tzset makes the C runtime reload the zone before the next
    // conversion.
    qputenv("TZ", zone);
    ::tzset();
}

// Where the platform has no cheap offset lookup (Windows), every time goes the
// plain way; its C runtime does not read zone names from TZ either.
bool fastLookupHere() { return LocalZone::offsetAt(0).has_value(); }

} // namespace

class TestLocalTime : public QObject {
    Q_OBJECT

private slots:
    // Every test in the class runs under Tehran's rules unless it switches the zone itself.
    void initTestCase() { useZone("Asia/Tehran"); }
    void cleanupTestCase()
    {
        // Clears TZ and reloads so the process returns to the system zone.
        qunsetenv("TZ");
        ::tzset();
    }

    // The "fast" column is the time spec a snapshot is expected to give. True means a fixed
    // offset. False means the time goes through the plain local-time conversion.
    void snapshotEqualsThePlainConversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fast");
        // Tehran kept daylight time until 2022: 1400-01-02 (2021-03-22) 00:00
        // became 01:00, 1400-06-31 (2021-09-21) 24:00 became 23:00 again.
        QTest::newRow("winter 1399") << u"2021-03-20T12:00:00.000"_s << true;
        // Rows within a day of a switch are all marked false, so inside a snapshot these texts
        // must be handed to the plain conversion rather than given a cached offset.
        QTest::newRow("last ms before the skip") << u"2021-03-21T23:59:59.999"_s << false;
        // This wall time does not exist in Tehran that night, so the plain result may be invalid;
        // the test then compares only the date and time fields.
        QTest::newRow("skipped hour") << u"2021-03-22T00:30:00.000"_s << false;
        QTest::newRow("first time after the skip") << u"2021-03-22T01:00:00.000"_s << false;
        QTest::newRow("a day after the skip") << u"2021-03-23T06:00:00.000"_s << true;
        QTest::newRow("summer 1400") << u"2021-06-15T10:20:30.456"_s << true;
        // This wall time occurs twice; whichever moment the plain conversion picks is the one the
        // snapshot must match.
        QTest::newRow("hour lived twice") << u"2021-09-21T23:30:00.000"_s << false;
        QTest::newRow("just before the hour lived twice") << u"2021-09-21T22:59:59.999"_s << false;
        QTest::newRow("after the switch back") << u"2021-09-23T12:00:00.000"_s << true;
        QTest::newRow("skipped hour 1401") << u"2022-03-22T00:00:00.000"_s << false;
        QTest::newRow("hour lived twice 1401") << u"2022-09-21T23:59:59.999"_s << false;
        QTest::newRow("year end") << u"2022-12-31T23:59:59.999"_s << true;
        QTest::newRow("midnight") << u"2023-01-01T00:00:00.000"_s << true;
        // The six fractional digits check that format with microsOf(text) writes back the
        // microseconds the parsed QDateTime cannot hold.
        QTest::newRow("leap day, microseconds") << u"2024-02-29T12:00:00.000123"_s << true;
        // Times outside 1971–2037 are expected to take the plain path even in a snapshot.
        QTest::newRow("before 1971") << u"1969-12-31T23:00:00.000"_s << false;
        QTest::newRow("after 2037") << u"2040-05-01T08:00:00.000"_s << false;
    }

    void snapshotEqualsThePlainConversion()
    {
        QFETCH(QString, text);
        QFETCH(bool, fast);
        // Read with no snapshot alive, giving the reference result.
        const std::optional<QDateTime> plain = LocalTime::parse(text);
        QVERIFY(plain);
        std::optional<QDateTime> read;
        {
            // The snapshot exists only inside these braces, so only the second parse runs under
            // it.
            const LocalTime::Snapshot snapshot;
            read = LocalTime::parse(text);
        }
        QVERIFY(read);
        // Fixed-offset results are expected only for rows marked fast, and only where the platform
        // has its own offset lookup.
        QCOMPARE(read->timeSpec() == Qt::OffsetFromUTC, fast && fastLookupHere());
        QCOMPARE(read->isValid(), plain->isValid());
        QCOMPARE(read->date(), plain->date());
        QCOMPARE(read->time(), plain->time());
        // For a nonexistent wall time only the fields are compared; offset and epoch comparisons
        // would mean nothing.
        if (!plain->isValid())
            return;
        QCOMPARE(*read, *plain);
        QCOMPARE(read->offsetFromUtc(), plain->offsetFromUtc());
        QCOMPARE(read->toMSecsSinceEpoch(), plain->toMSecsSinceEpoch());
        // Converting the fixed-offset result back to local time must land on the same wall clock
        // as the plain reading.
        QCOMPARE(read->toLocalTime().time(), plain->time());
        // Passing the microseconds taken from the text must reproduce the input exactly, including
        // "…000123".
        QCOMPARE(LocalTime::format(*read, LocalTime::microsOf(text)), text);
        QCOMPARE(LocalTime::format(*read), LocalTime::format(*plain));
    }

    // One snapshot reads many times in a row, as a list does (what it learnt of
    // the zone from one time serves the next): every half hour over a week
    // around each switch of 1400, walked forwards, backwards and skipping
    // about, equals the plain conversion, the skipped and repeated hours included.
    void oneSnapshotOverManyTimesEqualsThePlainConversion()
    {
        QStringList texts;
        // The starts are built in UTC and formatted without conversion, so each text is a regular
        // half-hour wall-clock step that is then read as Tehran local time.
        for (const QDateTime &start : {QDateTime(QDate(2021, 3, 18), QTime(0, 0), Qt::UTC),
                                       QDateTime(QDate(2021, 9, 18), QTime(0, 0), Qt::UTC)}) {
            // 7 * 48 = 336 half-hour steps per start, which is one week; the two starts together
            // give 672 texts.
            for (int step = 0; step < 7 * 48; ++step) {
                const QDateTime wall = start.addSecs(step * 1800);
                texts << wall.toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s);
            }
        }
        // Each time read alone, in a snapshot of its own.
        QHash<QString, QDateTime> alone;
        // Reading each text in a fresh snapshot gives the spec it takes without anything learnt
        // from earlier reads.
        for (const QString &text : std::as_const(texts)) {
            const LocalTime::Snapshot snapshot;
            // A failed parse is stored as a null QDateTime; the later QVERIFY2 on the
            // shared-snapshot read then reports the text.
            alone.insert(text, LocalTime::parse(text).value_or(QDateTime()));
        }
        QStringList backwards = texts;
        std::reverse(backwards.begin(), backwards.end());
        QStringList skipping;
        // 97 shares no factor with 672 (2⁵·3·7), so i*97 mod 672 visits every index exactly once
        // in scattered order. For example, i=1 gives 97 and i=7 gives 679 mod 672 = 7.
        for (int i = 0; i < texts.size(); ++i)
            skipping << texts.at((i * 97) % texts.size());
        int fast = 0;
        for (const QStringList &order : {texts, backwards, skipping}) {
            const LocalTime::Snapshot snapshot;
            for (const QString &text : order) {
                const std::optional<QDateTime> read = LocalTime::parse(text);
                QVERIFY2(read, qPrintable(text));
                const QDateTime expected = alone.value(text);
                // The reference for the moment is a plain Qt::LocalTime value with the same
                // fields.
                const QDateTime plain(expected.date(), expected.time(), Qt::LocalTime);
                // The spec must match the lone read, so a shared snapshot's history never changes
                // which path a time takes.
                QVERIFY2(read->timeSpec() == expected.timeSpec() && read->date() == expected.date()
                             && read->time() == expected.time() && read->isValid() == plain.isValid(),
                         qPrintable(text));
                if (!plain.isValid())
                    continue;
                // Counts fixed-offset results over all three orders, skipping nonexistent times.
                fast += read->timeSpec() == Qt::OffsetFromUTC;
                QVERIFY2(*read == plain && read->offsetFromUtc() == plain.offsetFromUtc(), qPrintable(text));
                // These texts carry milliseconds only, so format without microseconds must return
                // the text unchanged.
                QCOMPARE(LocalTime::format(*read), text);
            }
        }
        // 3 orders × 672 reads are counted; requiring more than 672 demands that well over a third
        // came back with a fixed offset.
        if (fastLookupHere())
            QVERIFY(fast > texts.size());
    }

    // A change of the system's zone is seen by the next snapshot; a time read
    // before it keeps its text.
    void nextSnapshotSeesAChangedZone()
    {
        // Without an own lookup, a snapshot caches nothing, so there is no stale zone to test for.
        if (!fastLookupHere())
            QSKIP("no offset lookup of its own on this platform: times go through Qt's local time");
        const QString text = u"2023-06-01T12:00:00.000"_s;
        std::optional<QDateTime> before;
        {
            const LocalTime::Snapshot snapshot;
            before = LocalTime::parse(text);
        }
        QVERIFY(before);
        // 12600 s is +3:30, Tehran's offset in June 2023.
        QCOMPARE(before->offsetFromUtc(), 12600);

        useZone("Europe/Berlin");
        std::optional<QDateTime> after;
        {
            const LocalTime::Snapshot snapshot;
            after = LocalTime::parse(text);
        }
        // The zone is restored before the checks, because a failing QCOMPARE returns early and
        // would otherwise leave Berlin set for later tests.
        useZone("Asia/Tehran");
        QVERIFY(after);
        QCOMPARE(after->timeSpec(), Qt::OffsetFromUTC);
        // 7200 s is +2:00, Berlin's summer offset, so the second snapshot did not reuse Tehran's
        // data.
        QCOMPARE(after->offsetFromUtc(), 7200);
        // The time read under Tehran still formats to its original text.
        QCOMPARE(LocalTime::format(*before), text);
    }
};

QTEST_GUILESS_MAIN(TestLocalTime)
#include "test_local_time.moc"
