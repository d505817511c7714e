/*
 * Checks the archive task protocol without starting any process. It covers the progress throttle,
 * the JSON wire lines and their key order, the fraction shown for a progress report, how done
 * messages turn into results, the limits on which input lines are accepted, and the requests built
 * for each archive action. Most checks are data-driven: each *_data slot fills rows, and the slot
 * of the same name fetches them one row at a time. Expected wire text is compared byte for byte,
 * so any change to key order or escaping fails here.
 */
#include <QTest>

#include "core/clock.h"
#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_task_protocol.h"
#include "core_archive/archive_tasks.h"

using namespace velunor;
using namespace Qt::StringLiterals;

// Holds the four counters of one progress row so a single data column can carry them.
struct TaskProgressRow {
    qint64 done, total, bytesDone, bytesTotal;
};
// Registering the type with the meta-type system is what lets QTest::addColumn and QFETCH store
// and return it.
Q_DECLARE_METATYPE(TaskProgressRow)

class TestArchiveTaskProtocol : public QObject {
    Q_OBJECT

private slots:
    // Each step: milliseconds after the previous one, forced?, expected to pass.
    void throttle_data()
    {
        // Row i of all three lists is one send: wait gaps[i] ms, send with forced[i], and expect
        // it to pass or not as sent[i] says.
        QTest::addColumn<QList<int>>("gaps");
        QTest::addColumn<QList<bool>>("forced");
        QTest::addColumn<QList<bool>>("sent");
        QTest::newRow("first always passes") << QList<int>{0} << QList<bool>{false} << QList<bool>{true};
        QTest::newRow("99 ms dropped") << QList<int>{0, 99} << QList<bool>{false, false} << QList<bool>{true, false};
        QTest::newRow("100 ms sent") << QList<int>{0, 100} << QList<bool>{false, false} << QList<bool>{true, true};
        // 0 ms is sent, 60 ms is dropped, and the next 40 ms brings the total to 100 ms since the
        // last report that was actually sent, so it passes. The dropped send did not restart the
        // window.
        QTest::newRow("dropped never counts as sent")
            << QList<int>{0, 60, 40} << QList<bool>{false, false, false} << QList<bool>{true, false, true};
        // 0 is sent and the forced send at 10 ms is sent and restarts the window. The next 50 ms
        // send sits only 50 ms after it and is dropped, and the send after another 50 ms reaches
        // 100 ms and passes.
        QTest::newRow("forced always passes and restarts the window")
            << QList<int>{0, 10, 50, 50} << QList<bool>{false, true, false, false}
            << QList<bool>{true, true, false, true};
    }

    void throttle()
    {
        QFETCH(QList<int>, gaps);
        QFETCH(QList<bool>, forced);
        QFETCH(QList<bool>, sent);
        // These rows only hold if the reporter measures its window against this clock, which moves
        // only when advanceMs is called, so the result does not depend on real time.
        FixedClock clock(QDateTime(QDate(2024, 7, 28), QTime(10, 0)), true);
        QList<qint64> seen;
        // The callback records only the "done" value. Sending i as done makes each recorded entry
        // name the step that got through.
        TaskReporter reporter([&seen](const OrderedJson &message, bool) { seen << message.at("done").get<qint64>(); });
        QList<qint64> expected;
        for (int i = 0; i < gaps.size(); ++i) {
            clock.advanceMs(gaps[i]);
            // The fields are phase, detail, done, total, bytesDone and bytesTotal, in the order
            // the JSON line later shows them.
            reporter.send({u"phase"_s, QString(), i, 10, 0, 0}, forced[i]);
            if (sent[i])
                expected << i;
        }
        QCOMPARE(seen, expected);
    }

    void progressMessageKeepsItsKeyOrder()
    {
        // Non-ASCII text goes in the phase to check that it is written as raw UTF-8 and not
        // escaped.
        const TaskProgress progress{u"همگام‌سازی با دیسک"_s, u"pdf/1403/1403-05"_s, 2, 5, 10, 20};
        QCOMPARE(
            QString::fromUtf8(TaskMessages::line(progress.toMap())),
            u"{\"type\":\"progress\",\"phase\":\"همگام‌سازی با دیسک\",\"detail\":\"pdf/1403/1403-05\","
            "\"done\":2,\"total\":5,\"bytesDone\":10,\"bytesTotal\":20}\n"_s);
        // A round trip through the map must give back an equal value, so toMap and fromMap use the
        // same keys.
        QCOMPARE(TaskProgress::fromMap(progress.toMap()), progress);
        // A null phase with no counters at all must read back as a default progress value and not
        // fail.
        const TaskProgress empty = TaskProgress::fromMap(OrderedJson::parse(R"({"type":"progress","phase":null})"));
        QCOMPARE(empty, TaskProgress());
    }

    void fraction_data()
    {
        QTest::addColumn<TaskProgressRow>("row");
        QTest::addColumn<double>("expected"); // -1: none
        // With every counter zero there is no fraction at all, which is not the same as 0.
        QTest::newRow("no counts") << TaskProgressRow{0, 0, 0, 0} << -1.0;
        // bytesTotal 10 takes precedence, and 15/10 = 1.5 is clamped to 1.0.
        QTest::newRow("bytes over the total clamp") << TaskProgressRow{0, 0, 15, 10} << 1.0;
        // With no byte total, the items give 1/4 = 0.25.
        QTest::newRow("items") << TaskProgressRow{1, 4, 0, 0} << 0.25;
        // A non-zero byte total decides even when the items say 1/4, so 0/1 = 0.0.
        QTest::newRow("bytes win over items") << TaskProgressRow{1, 4, 0, 1} << 0.0;
        // The items would give 0.9, but the bytes give 1/2 = 0.5.
        QTest::newRow("one byte of two") << TaskProgressRow{9, 10, 1, 2} << 0.5;
    }

    void fraction()
    {
        QFETCH(TaskProgressRow, row);
        QFETCH(double, expected);
        const TaskProgress p{u"x"_s, QString(), row.done, row.total, row.bytesDone, row.bytesTotal};
        // A negative expected value stands for "no fraction", so the optional must be empty.
        // Otherwise it is dereferenced and compared exactly.
        if (expected < 0)
            QVERIFY(!p.fraction());
        else
            QCOMPARE(*p.fraction(), expected);
    }

    void doneMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("dataSize");
        // Success comes from the boolean; dataSize counts the top-level keys of "data".
        QTest::newRow("success") << uR"({"type":"done","success":true,"data":{"added":3,"removed":1}})"_s << true
                                 << false << QString() << 2;
        // Only a JSON true counts as success. The string "true" gives a failed result that still
        // keeps its data.
        QTest::newRow("text true is not success")
            << uR"({"type":"done","success":"true","data":{"a":1}})"_s << false << false << QString() << 1;
        // A missing "data" object gives empty data and does not fail the success.
        QTest::newRow("missing data") << uR"({"type":"done","success":true})"_s << true << false << QString() << 0;
        // The error text passes through whole, with its escaped newline turned back into a real
        // one.
        QTest::newRow("failure") << uR"({"type":"done","success":false,"error":"Bad state: x\n#0","data":{}})"_s
                                 << false << false << u"Bad state: x\n#0"_s << 0;
        // A result marked cancelled carries no error text.
        QTest::newRow("cancelled key") << uR"({"type":"done","success":false,"cancelled":true})"_s << false << true
                                       << QString() << 0;
    }

    void doneMessages()
    {
        QFETCH(QString, message);
        QFETCH(bool, success);
        QFETCH(bool, cancelled);
        QFETCH(QString, error);
        QFETCH(int, dataSize);
        // parseLine returns an empty optional for lines it refuses, so the check stops here before
        // it would dereference one.
        const auto parsed = TaskMessages::parseLine(message.toUtf8());
        QVERIFY(parsed);
        const TaskResult result = TaskMessages::resultOf(*parsed);
        QCOMPARE(result.success, success);
        QCOMPARE(result.cancelled, cancelled);
        QCOMPARE(result.error.value_or(QString()), error);
        QCOMPARE(result.data.size(), dataSize);
    }

    void linesThatAreNoObjectOrTooDeepAreRefused()
    {
        QVERIFY(!TaskMessages::parseLine("[1,2]"));
        QVERIFY(!TaskMessages::parseLine("{\"type\":"));
        // 100 nested arrays and an array at the top are both refused. Only a JSON object is
        // accepted as a message.
        QVERIFY(!TaskMessages::parseLine(QByteArray(100, '[') + QByteArray(100, ']')));
        QByteArray deep = "{\"a\":" + QByteArray(80, '[') + QByteArray(80, ']') + "}";
        // An object with 81 levels of nesting is also refused, so the depth limit applies below
        // the top-level object too.
        QVERIFY(!TaskMessages::parseLine(deep));
        QVERIFY(TaskMessages::parseLine("{\"type\":\"done\"}"));
    }

    void failureMessagesCarryTheErrorAndEmptyData()
    {
        // The failure line keeps the order type, success, error, data. It escapes the newline as
        // \n, keeps the Persian letters as UTF-8, and always ends with an empty data object.
        QCOMPARE(QString::fromUtf8(TaskMessages::line(TaskMessages::doneFailure(u"Bad state: خطا\n#0"_s))),
                 u"{\"type\":\"done\",\"success\":false,\"error\":\"Bad state: خطا\\n#0\",\"data\":{}}\n"_s);
        // The data keeps its insertion order ("b" before "a"), so the ordered JSON type does not
        // sort keys.
        QCOMPARE(
            QString::fromUtf8(TaskMessages::line(TaskMessages::doneSuccess(OrderedJson::parse(R"({"b":1,"a":2})")))),
            u"{\"type\":\"done\",\"success\":true,\"data\":{\"b\":1,\"a\":2}}\n"_s);
        const TaskResult cancelled = TaskResult::cancelledResult();
        QVERIFY(!cancelled.success && cancelled.cancelled && !cancelled.error && cancelled.data.isEmpty());
    }

    void requests_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("cancellable");
        // "which" picks the factory call in requests(). Only the two reconcile requests can be
        // cancelled.
        QTest::newRow("sync") << 0 << u"reconcile"_s << uR"({"archivePath":"/a","full":false})"_s
                              << u"همگام‌سازی با دیسک"_s << true;
        QTest::newRow("rebuild") << 1 << u"reconcile"_s << uR"({"archivePath":"/a","full":true})"_s
                                 << u"بازسازی کامل فهرست"_s << true;
        QTest::newRow("migrate") << 2 << u"migrate"_s << uR"({"archivePath":"/a"})"_s << u"بروزرسانی ساختار بایگانی"_s
                                 << false;
        QTest::newRow("repair") << 3 << u"repairDates"_s << uR"({"archivePath":"/a"})"_s
                                << u"اصلاح تاریخ اسناد بایگانی"_s << false;
        // The params name the new root as archivePath and the old one as fromPath.
        QTest::newRow("move") << 4 << u"move"_s << uR"({"archivePath":"/b","fromPath":"/a"})"_s
                              << u"انتقال بایگانی به مسیر جدید"_s << false;
        // Each delete-month title spells the month given by jym's last two digits and the year
        // given by its first four.
        QTest::newRow("delete month") << 5 << u"deleteMonth"_s
                                      << uR"({"archivePath":"/a","jym":140307,"kinds":["pdf","letter"]})"_s
                                      << u"حذف بایگانی مهر 1403"_s << false;
        // Passing no kinds writes an explicit null and not a missing key.
        QTest::newRow("delete month, default kinds")
            << 6 << u"deleteMonth"_s << uR"({"archivePath":"/a","jym":140301,"kinds":null})"_s
            << u"حذف بایگانی فروردین 1403"_s << false;
        QTest::newRow("import") << 7 << u"import"_s << uR"({"archivePath":"/a","backupPath":"/x.vlb"})"_s
                                << u"وارد کردن فایل پشتیبان"_s << false;
        // The range 1403/1/1 to 1403/3/31 becomes keys in year-month-day form: 14030101 and
        // 14030331.
        QTest::newRow("backup range")
            << 8 << u"backup"_s
            << uR"({"archivePath":"/a","outputPath":"/o.vlb","mode":"range","fromKey":14030101,"toKey":14030331})"_s
            << u"ساخت فایل پشتیبان"_s << false;
        // A full backup still writes fromKey and toKey, each as null.
        QTest::newRow("backup full")
            << 9 << u"backup"_s
            << uR"({"archivePath":"/a","outputPath":"/o.vlb","mode":"full","fromKey":null,"toKey":null})"_s
            << u"ساخت فایل پشتیبان"_s << false;
    }

    void requests()
    {
        QFETCH(int, which);
        QFETCH(QString, action);
        QFETCH(QString, params);
        QFETCH(QString, title);
        QFETCH(bool, cancellable);
        const QString a = u"/a"_s;
        TaskRequest r;
        switch (which) {
        case 0:
            r = ArchiveRequests::reconcile(a, false);
            break;
        case 1:
            r = ArchiveRequests::reconcile(a, true);
            break;
        case 2:
            r = ArchiveRequests::migrate(a);
            break;
        case 3:
            r = ArchiveRequests::repairDates(a);
            break;
        case 4:
            r = ArchiveRequests::moveArchive(a, u"/b"_s);
            break;
        case 5:
            r = ArchiveRequests::deleteMonth(a, 140307, QStringList{u"pdf"_s, u"letter"_s});
            break;
        case 6:
            r = ArchiveRequests::deleteMonth(a, 140301, std::nullopt);
            break;
        case 7:
            r = ArchiveRequests::importBackup(a, u"/x.vlb"_s);
            break;
        case 8:
            r = ArchiveRequests::backup(a, u"/o.vlb"_s, u"range"_s, JalaliRange{1403, 1, 1, 1403, 3, 31});
            break;
        default:
            r = ArchiveRequests::backup(a, u"/o.vlb"_s, u"full"_s, std::nullopt);
            break;
        }
        QCOMPARE(r.action, action);
        // dump() writes the params in insertion order with no spaces, so the compared text also
        // checks key order.
        QCOMPARE(QString::fromStdString(r.params.dump()), params);
        QCOMPARE(r.title, title);
        QCOMPARE(r.cancellable, cancellable);
    }

    // A move that did not succeed leaves the archive at the old root; every
    // other task's index goes back to its own root.
    void reopenRoot()
    {
        const TaskRequest move = ArchiveRequests::moveArchive(u"/old"_s, u"/new"_s);
        QCOMPARE(move.reopenRoot(true), u"/new"_s);
        QCOMPARE(move.reopenRoot(false), u"/old"_s);
        const TaskRequest sync = ArchiveRequests::reconcile(u"/a"_s, false);
        QCOMPARE(sync.reopenRoot(false), u"/a"_s);
        QCOMPARE(sync.reopenRoot(true), u"/a"_s);
    }

    void paramReaders()
    {
        // The values are chosen so each reader meets a wrong type: "full" is a string and not a
        // bool, and "archivePath" is not a number.
        const OrderedJson params = OrderedJson::parse(R"({"archivePath":"/ب","full":"true","jym":140305,"x":true})");
        QCOMPARE(TaskParams::text(params, "archivePath"), u"/ب"_s);
        QCOMPARE(TaskParams::text(params, "missing"), QString());
        // isTrue accepts only a JSON true, so the string "true" reads as false.
        QVERIFY(!TaskParams::isTrue(params, "full"));
        QVERIFY(TaskParams::isTrue(params, "x"));
        QCOMPARE(TaskParams::integer(params, "jym"), 140305);
        // integer gives an empty optional for a value that is not a number, rather than 0.
        QVERIFY(!TaskParams::integer(params, "archivePath"));
    }
};

QTEST_GUILESS_MAIN(TestArchiveTaskProtocol)
#include "test_archive_task_protocol.moc"
