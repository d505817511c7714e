/*
 * Tests LatestReplyLoader against a local ServerFixture. Each load sends an action to the
 * announcements endpoint and passes the reply to a take callback that returns an error text, empty
 * when it accepts; a finished callback then runs, while isLoading and error report the state. Only
 * the newest load's reply reaches its callbacks. follow sends a further request that is not a load
 * of its own and tells its callback whether its load is still the newest. The server is started
 * once and reset before each test, and each answer is served once.
 */
#include <QtTest>

#include "core/latest_reply_loader.h"
#include "server_fixture.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestLatestReplyLoader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void outcomeOfOneLoad_data();
    void outcomeOfOneLoad();
    void olderReplyIsDroppedWhateverItsOrder();
    void furtherRequestHearsWhetherItsLoadIsNewest();
    void loadingBeforeTheFirstLoad();

private:
    // The server answers `action` of the test endpoint with `body`, once.
    bool answer(const QString &action, int status, const QString &body, int delayMs = 0)
    {
        // The count 1 serves the answer once, and delayMs holds it back so the order of replies
        // can be arranged.
        return m_server.answer(u"/announcements"_s, action, status, body, 1, delayMs);
    }
    // Reads the "tag" field that the fixture bodies carry; a missing tag gives an empty string.
    static QString tagOf(const ApiReply &reply) { return reply.json.value(u"tag"_s).toString(); }

    test::ServerFixture m_server;
};

void TestLatestReplyLoader::initTestCase() { QVERIFY(m_server.start()); }

void TestLatestReplyLoader::init() { QVERIFY(m_server.reset()); }

void TestLatestReplyLoader::outcomeOfOneLoad_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("error");
    // An HTTP error, a body that is not JSON and a reply that take refuses all end with this
    // connection message, not with take's own text.
    const QString connection = u"خطا در ارتباط با سرور"_s;
    QTest::newRow("taken") << 200 << uR"({"success":true,"tag":"a"})"_s << true << QString();
    QTest::newRow("success the page cannot use") << 200 << uR"({"success":true,"tag":""})"_s << false << connection;
    // A refused reply shows the server's message, or a generic fetch-error text when none is sent.
    QTest::newRow("refused with message")
        << 200 << uR"({"success":false,"message":"نشست نامعتبر"})"_s << false << u"نشست نامعتبر"_s;
    QTest::newRow("refused without message") << 200 << uR"({"success":false})"_s << false << u"خطا در دریافت اطلاعات"_s;
    QTest::newRow("http error") << 500 << uR"({"success":true,"tag":"a"})"_s << false << connection;
    QTest::newRow("not json") << 200 << u"<html>"_s << false << connection;
}

void TestLatestReplyLoader::outcomeOfOneLoad()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, taken);
    QFETCH(QString, error);
    QVERIFY(answer(u"get_list"_s, status, body));
    LatestReplyLoader loader(m_server.prefs());
    QObject context;
    QStringList takes;
    int done = 0;
    loader.load(
        u"/announcements"_s, u"get_list"_s, {}, &context,
        [&](const ApiReply &reply) {
            takes << tagOf(reply);
            // A non-empty return tells the loader the reply was not usable.
            return tagOf(reply).isEmpty() ? u"no tag"_s : QString();
        },
        [&](const ApiReply &) { ++done; });
    // isLoading turns true as soon as load is called and is false again once finished has run.
    QVERIFY(loader.isLoading());
    QTRY_COMPARE(done, 1);
    QVERIFY(!loader.isLoading());
    QCOMPARE(loader.error(), error);
    // taken means take saw exactly one reply, tagged "a".
    QCOMPARE(takes == QStringList{u"a"_s}, taken);
}

void TestLatestReplyLoader::olderReplyIsDroppedWhateverItsOrder()
{
    // The older load is answered at once, the newer one later: only the newer counts.
    QVERIFY(answer(u"get_list"_s, 200, uR"({"success":true,"tag":"old"})"_s));
    // The newer answer is held back 150 ms, so the older reply arrives first and must still be
    // dropped.
    QVERIFY(answer(u"get_unread_count"_s, 200, uR"({"success":true,"tag":"new"})"_s, 150));
    LatestReplyLoader loader(m_server.prefs());
    QObject context;
    QStringList takes;
    QStringList done;
    const auto take = [&](const ApiReply &reply) {
        takes << tagOf(reply);
        return QString();
    };
    const auto finished = [&](const ApiReply &reply) { done << tagOf(reply); };
    loader.load(u"/announcements"_s, u"get_list"_s, {}, &context, take, finished);
    loader.load(u"/announcements"_s, u"get_unread_count"_s, {}, &context, take, finished);
    QTRY_VERIFY(!loader.isLoading());
    QCOMPARE(takes, QStringList{u"new"_s});
    QCOMPARE(done, QStringList{u"new"_s});
    QVERIFY(m_server.log().contains(u"action=get_list"_s)); // the older one was asked
}

void TestLatestReplyLoader::furtherRequestHearsWhetherItsLoadIsNewest()
{
    LatestReplyLoader loader(m_server.prefs());
    QObject context;
    QList<bool> newest;
    loader.follow(u"/announcements"_s, u"get_list"_s, {}, &context,
                  [&](const ApiReply &, bool isNewest) { newest << isNewest; });
    QVERIFY(!loader.isLoading()); // a further request is no load of its own
    // On its own, the further request's reply reports its load as the newest.
    QTRY_COMPARE(newest, QList<bool>{true});
    // A load started before the reply makes the further request's load an older one.
    loader.follow(u"/announcements"_s, u"get_list"_s, {}, &context,
                  [&](const ApiReply &, bool isNewest) { newest << isNewest; });
    // This load has no finished callback; starting it before the follow's reply arrives turns that
    // reply's flag false.
    loader.load(u"/announcements"_s, u"get_unread_count"_s, {}, &context, [](const ApiReply &) { return QString(); });
    QTRY_COMPARE(newest, (QList<bool>{true, false}));
}

void TestLatestReplyLoader::loadingBeforeTheFirstLoad()
{
    // Before::Loading makes a fresh loader report loading before any load, and the default does
    // not.
    QVERIFY(LatestReplyLoader(m_server.prefs(), LatestReplyLoader::Before::Loading).isLoading());
    QVERIFY(!LatestReplyLoader(m_server.prefs()).isLoading());
}

QTEST_GUILESS_MAIN(TestLatestReplyLoader)
#include "test_latest_reply_loader.moc"
