/*
 * Tests SupportWidgetState against the dev server fixture. The server is started once for the
 * whole case and reset before each test, so every test starts from the server's default answers: a
 * list of four tickets whose first has id 15. The answer() helper sets a single-use answer for one
 * /support action. The tests cover the first load and the reload count, a failed reload that keeps
 * the earlier list, and each outcome of sending a ticket.
 */
#include <QtTest>

#include <QJsonObject>

#include "server_fixture.h"
#include "support/support_widget_state.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestSupportState : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void listLoadsAndCountsReloads();
    void failedLoadKeepsTheList_data();
    void failedLoadKeepsTheList();
    void sendingATicket_data();
    void sendingATicket();

private:
    bool answer(const QString &action, int status, const QString &body)
    {
        // With times set to 1, only the next request for this action gets this answer. Later
        // requests get the server's own answer.
        return m_server.answer(u"/support"_s, action, status, body, 1);
    }

    test::ServerFixture m_server;
};

void TestSupportState::initTestCase() { QVERIFY(m_server.start()); }

void TestSupportState::init() { QVERIFY(m_server.reset()); }

void TestSupportState::listLoadsAndCountsReloads()
{
    SupportWidgetState state(m_server.prefs());
    QVERIFY(state.isLoading()); // the page opens on its loading view
    state.load();
    QTRY_VERIFY(!state.isLoading());
    QCOMPARE(state.tickets().size(), 4);
    QCOMPARE(state.tickets().first().value(u"id"_s).toInt(), 15);
    // The first load is not counted; only the reload after it is, which brings loadCount to 1.
    QCOMPARE(state.loadCount(), 0);
    state.reload();
    QVERIFY(state.isLoading());
    QTRY_VERIFY(!state.isLoading());
    QCOMPARE(state.loadCount(), 1);
    QVERIFY(state.errorMessage().isEmpty());
}

void TestSupportState::failedLoadKeepsTheList_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("http error") << 502 << QString() << u"خطا در ارتباط با سرور"_s;
    // A body of success false gives the fetch error, while a 200 whose body is not JSON gives the
    // same server-contact message as an HTTP error.
    QTest::newRow("refused") << 200 << uR"({"success":false})"_s << u"خطا در دریافت اطلاعات"_s;
    QTest::newRow("not json") << 200 << u"<html>"_s << u"خطا در ارتباط با سرور"_s;
}

void TestSupportState::failedLoadKeepsTheList()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, error);
    SupportWidgetState state(m_server.prefs());
    state.load();
    QTRY_VERIFY(!state.isLoading());
    // The failure is set only after the first load, so that load gets the four default tickets and
    // only the reload fails.
    QVERIFY(answer(u"get_my_tickets"_s, status, body));
    state.reload();
    QTRY_VERIFY(!state.isLoading());
    QCOMPARE(state.errorMessage(), error);
    QCOMPARE(state.tickets().size(), 4);
}

void TestSupportState::sendingATicket_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body"); // null: the server's own answer
    QTest::addColumn<QString>("snack");
    QTest::addColumn<bool>("sent");
    QTest::newRow("sent") << 200 << QString() << u"درخواست شما با موفقیت ثبت شد"_s << true;
    QTest::newRow("refused with message")
        << 200 << uR"({"success":false,"message":"شماره نامعتبر"})"_s << u"شماره نامعتبر"_s << false;
    QTest::newRow("refused") << 200 << uR"({"success":false})"_s << u"خطا در ثبت درخواست"_s << false;
    // A success reply with no message still counts as not sent and shows the server-contact
    // message.
    QTest::newRow("success without message") << 200 << uR"({"success":true})"_s << u"خطا در ارتباط با سرور"_s << false;
    QTest::newRow("http error") << 500 << QString() << u"خطا در ارتباط با سرور"_s << false;
}

void TestSupportState::sendingATicket()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, snack);
    QFETCH(bool, sent);
    // The "sent" row (200 with a null body) sets nothing, so the server answers the create request
    // with its own body.
    if (status != 200 || !body.isNull())
        QVERIFY(answer(u"create"_s, status, body));
    SupportWidgetState state(m_server.prefs());
    state.load();
    QTRY_VERIFY(!state.isLoading());
    QSignalSpy snacks(&state, &SupportWidgetState::snackRequested);
    int done = 0;
    // The first two fields are checked below as buyer_name and buyer_lastname in the request, as
    // percent-encoded UTF-8. The callback counts how many times creation finishes.
    state.createTicket({u"سارا"_s, u"احمدی"_s, QString(), u"0912"_s, u"online"_s, u"چاپگر"_s}, [&] { ++done; });
    QTRY_COMPARE(done, 1);
    QCOMPARE(snacks.count(), 1);
    QCOMPARE(snacks.first().at(0).toString(), snack);
    QCOMPARE(snacks.first().at(1).toBool(), sent);
    // The list is reloaded only after a ticket was really sent.
    QCOMPARE(state.loadCount(), sent ? 1 : 0);
    QVERIFY(m_server.log().contains(u"buyer_name=%D8%B3%D8%A7%D8%B1%D8%A7&buyer_lastname="_s));
    if (sent) {
        // The reload must finish before the list is read. It then holds five tickets, with the new
        // one, of category online, first.
        QTRY_VERIFY(!state.isLoading());
        QCOMPARE(state.tickets().size(), 5);
        QCOMPARE(state.tickets().first().value(u"category"_s).toString(), u"online"_s);
    }
}

// No widgets are built here, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestSupportState)
#include "test_support_state.moc"
