/*
 * Tests AnnouncementsWidgetState against a local ServerFixture that answers actions of the
 * "/announcements" endpoint. Each test builds a state over the fixture's preferences, starts a
 * load, and waits with QTRY until the loading flags clear before it checks pages, read marks,
 * errors or the request log. initTestCase starts the fixture once, and init resets it before every
 * test, so replies registered through answer() only affect the test that set them. The helpers in
 * the anonymous namespace build JSON list replies from item strings and read back each loaded
 * announcement's read flag.
 */
#include <QtTest>

#include <QJsonObject>

#include "announcements/announcements_widget_state.h"
#include "server_fixture.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// The id is used for both the id and the title, and the flag is written as a bare JSON boolean,
// e.g. item(2, true) gives {"id":2,"title":"t2","content":"c","is_read":true}.
QString item(int id, bool read)
{
    return uR"({"id":%1,"title":"t%1","content":"c","is_read":%2})"_s.arg(id).arg(read ? u"true"_s : u"false"_s);
}

// With the defaults the reply describes page 1 of 1, so the state should offer no further page.
QString list(const QStringList &items, int current = 1, int total = 1)
{
    return uR"({"success":true,"announcements":[%1],"current_page":%2,"total_pages":%3})"_s.arg(items.join(u','))
        .arg(current)
        .arg(total);
}

// Keeps the state's own order, so tests can compare the marks position by position.
QList<bool> readMarks(const AnnouncementsWidgetState &state)
{
    QList<bool> marks;
    for (const QJsonObject &o : state.announcements())
        marks << AnnouncementsWidgetState::isRead(o);
    return marks;
}

} // namespace

class TestAnnouncementsState : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstPageThenFurtherPages();
    void furtherPageOfAnOlderListIsDropped();
    void unusablePageNumbersAreAnError();
    void surplusUnreadMarkedFromTheTop_data();
    void surplusUnreadMarkedFromTheTop();
    void searchSentTrimmedFromPageOne();

private:
    // A times of -1 is passed unchanged to the fixture; a limit such as 1 lets a test give one odd
    // reply before the defaults answer again.
    bool answer(const QString &action, const QString &body, int times = -1)
    {
        return m_server.answer(u"/announcements"_s, action, 200, body, times);
    }

    test::ServerFixture m_server;
};

void TestAnnouncementsState::initTestCase() { QVERIFY(m_server.start()); }

void TestAnnouncementsState::init() { QVERIFY(m_server.reset()); }

void TestAnnouncementsState::firstPageThenFurtherPages()
{
    AnnouncementsWidgetState state(m_server.prefs());
    QVERIFY(!state.isLoading());
    state.load();
    QVERIFY(state.isLoading());
    QTRY_VERIFY(!state.isLoading());
    // With no registered reply the fixture's default list has 5 announcements per page and 5 pages
    // in total, so hasMore is true.
    QCOMPARE(state.announcements().size(), 5);
    QCOMPARE(state.totalPages(), 5);
    QVERIFY(state.hasMore());
    state.loadMore();
    // The second call comes while page 2 is still in flight, so only one page=2 request may reach
    // the server and the list grows by exactly one page, from 5 to 10.
    state.loadMore(); // one further page at a time
    QVERIFY(state.isLoadingMore());
    QTRY_VERIFY(!state.isLoadingMore());
    QCOMPARE(state.currentPage(), 2);
    QCOMPARE(state.announcements().size(), 10);
    QCOMPARE(int(m_server.log().count(u"page=2&"_s)), 1);
}

void TestAnnouncementsState::furtherPageOfAnOlderListIsDropped()
{
    AnnouncementsWidgetState state(m_server.prefs());
    state.load();
    QTRY_VERIFY(!state.isLoading());
    state.loadMore();
    // The page 2 request is still sent, as the log check below shows, but its late reply must not
    // be appended: the state stays on page 1 with 5 items.
    state.restart(); // a new first page before the further one came
    QTRY_VERIFY(!state.isLoading() && !state.isLoadingMore());
    QCOMPARE(state.currentPage(), 1);
    QCOMPARE(state.announcements().size(), 5);
    QVERIFY(m_server.log().contains(u"page=2&"_s));
}

void TestAnnouncementsState::unusablePageNumbersAreAnError()
{
    AnnouncementsWidgetState state(m_server.prefs());
    // A page number of 1.5 is not a whole number, so the reply is rejected; the limit of 1 lets
    // the next load get the default reply.
    QVERIFY(answer(u"get_list"_s, uR"({"success":true,"announcements":[],"current_page":1.5,"total_pages":2})"_s, 1));
    state.load();
    QTRY_VERIFY(!state.isLoading());
    QCOMPARE(state.errorMessage(), u"خطا در ارتباط با سرور"_s);
    state.load();
    // The error is cleared as soon as the new load starts, before its reply arrives.
    QVERIFY(state.errorMessage().isEmpty());
    QTRY_VERIFY(!state.isLoading());
    QCOMPARE(state.announcements().size(), 5);
}

// The list holds items 1 to 4 with only item 2 read, so three are unread. With 1 unread on the
// server, two surplus unread are marked read from the top, items 1 and 3, giving true, true, true,
// false. With 0, all are marked. When the page is no longer shown, the marks stay as loaded:
// false, true, false, false.
void TestAnnouncementsState::surplusUnreadMarkedFromTheTop_data()
{
    QTest::addColumn<int>("serverCount");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QList<bool>>("marks");
    QTest::newRow("one unread left") << 1 << true << QList<bool>{true, true, true, false};
    QTest::newRow("none left") << 0 << true << QList<bool>{true, true, true, true};
    QTest::newRow("page hidden by the reply") << 0 << false << QList<bool>{false, true, false, false};
}

void TestAnnouncementsState::surplusUnreadMarkedFromTheTop()
{
    QFETCH(int, serverCount);
    QFETCH(bool, shown);
    QFETCH(QList<bool>, marks);
    QVERIFY(answer(u"get_list"_s, list({item(1, false), item(2, true), item(3, false), item(4, false)})));
    QVERIFY(answer(u"get_unread_count"_s, uR"({"success":true,"unread_count":%1})"_s.arg(serverCount)));
    AnnouncementsWidgetState state(m_server.prefs());
    state.load();
    QTRY_VERIFY(!state.isLoading());
    bool asked = false;
    // The callback tells the state whether the page is still on screen; its answer decides whether
    // the surplus is marked.
    state.loadUnreadCount([&] {
        asked = true;
        return shown;
    });
    QTRY_VERIFY(asked); // a surplus asks whether the page is still shown
    QCOMPARE(readMarks(state), marks);
}

void TestAnnouncementsState::searchSentTrimmedFromPageOne()
{
    AnnouncementsWidgetState state(m_server.prefs());
    state.load();
    QTRY_VERIFY(!state.isLoading());
    state.loadMore();
    QTRY_COMPARE(state.currentPage(), 2);
    // A pause of 0 sends the search without waiting for more typing.
    state.setSearchPause(0);
    state.searchEdited(u"  Notice "_s);
    // The quote right after Notice shows that the surrounding spaces were trimmed and that the
    // search went out for page 1 even though page 2 was loaded.
    QTRY_VERIFY(m_server.lastRequest().contains(u"page=1&search=Notice\""_s));
    QTRY_VERIFY(!state.isLoading());
    QCOMPARE(state.currentPage(), 1);
    for (const QJsonObject &o : state.announcements())
        QVERIFY(o.value(u"title"_s).toString().contains(u"Notice"_s));
}

// No widgets are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestAnnouncementsState)
#include "test_announcements_state.moc"
