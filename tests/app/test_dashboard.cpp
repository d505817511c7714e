/*
 * Tests DashboardWidget against a local development server process, a scripted command runner and
 * a recording URL opener, all installed through the global Platform hooks in initTestCase. Each
 * test function starts from the server's sample answers, because init resets them, and may
 * override one endpoint with answer() before building a dashboard. makeDashboard waits for the
 * first announcement and link loads, so later checks see settled state. The static formatting and
 * URL helpers are checked through data-driven rows. The VPN card is driven by canned rasdial
 * output, and HeldRunner keeps commands pending to test overlapping status checks.
 */
#include <memory>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "announcements/announcement_detail_dialog.h"
#include "announcements/announcement_manager.h"
#include "app/dashboard.h"
#include "app/dashboard_parts.h"
#include "core/clock.h"
#include "devserver_process.h"
#include "fakes.h"
#include "platform/platform.h"
#include "scripted_command_runner.h"

using namespace velunor;

namespace {

// A runner whose commands finish only when the test says so.
class HeldRunner : public CommandRunner {
public:
    using CommandRunner::run;
    // Records the request and hands back the future of a started promise that stays pending in the
    // list, so the caller sees a running command until finishAll delivers a result.
    QFuture<CommandResult> run(const CommandRequest &request) override
    {
        requests.append(request);
        // The promise is held by a shared pointer in pending, so it outlives this call and the
        // returned future can still be completed later.
        auto promise = std::make_shared<QPromise<CommandResult>>();
        // Starting the promise puts its future into the running state before it is returned,
        // matching a command that has begun.
        promise->start();
        pending.append(promise);
        return promise->future();
    }
    // Gives every pending command the same result and then empties the list, so a later call only
    // completes commands requested after this one.
    void finishAll(const CommandResult &result)
    {
        for (auto &promise : pending) {
            promise->addResult(result);
            promise->finish();
        }
        pending.clear();
    }
    QList<CommandRequest> requests;
    QList<std::shared_ptr<QPromise<CommandResult>>> pending;
};

// Returns a marker text instead of dereferencing a null pointer when no label has that object
// name, so a failed comparison shows which label was missing.
QString labelText(const QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

// Every function shares one server process, one settings file and the runner and opener that
// initTestCase installs globally; init restores the server's sample answers and empties the
// recorders between functions.
class TestDashboard : public QObject {
    Q_OBJECT

private:
    test::DevServerProcess m_server;
    QTemporaryDir m_dir;
    // The settings file lives inside m_dir, which is declared first so it exists before this
    // member is initialised, because members are initialised in declaration order.
    SharedPreferencesManager m_prefs{std::make_shared<SettingsStore>(m_dir.filePath(QStringLiteral("settings.json")))};
    std::shared_ptr<test::ScriptedCommandRunner> m_runner = std::make_shared<test::ScriptedCommandRunner>();
    std::shared_ptr<test::RecordingUrlOpener> m_opener = std::make_shared<test::RecordingUrlOpener>();

    // Overrides one endpoint's status and optional body on the dev server; a string body is sent
    // as written, which allows non-JSON bodies, and any other value is sent as its object's JSON
    // text.
    void answer(const QString &endpoint, int status, const QJsonValue &body)
    {
        QJsonObject control{{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("status"), status}};
        if (!body.isUndefined())
            control.insert(QStringLiteral("body"),
                           body.isString() ? body.toString()
                                           : QString::fromUtf8(QJsonDocument(body.toObject()).toJson()));
        QVERIFY(m_server.control(QString::fromUtf8(QJsonDocument(control).toJson(QJsonDocument::Compact))));
    }
    // A dashboard whose first loads have finished.
    std::unique_ptr<DashboardWidget> makeDashboard()
    {
        // The two callbacks are passed straight to the constructor; powerButtonOpensTheVpnPage
        // shows that the first one is what the power control calls.
        auto dashboard = std::make_unique<DashboardWidget>(
            m_prefs, [] {}, [] {});
        // Waits up to 15 seconds for both first loads; a timeout only warns, so the test's own
        // comparisons report what went wrong.
        if (!QTest::qWaitFor([&] { return !dashboard->announcementsLoading() && !dashboard->linksLoading(); }, 15000))
            qWarning("the dashboard's first loads did not finish");
        return dashboard;
    }

private slots:
    // The API address is exported before any dashboard exists, so every request goes to the dev
    // server, and the session and hardware ID set here appear in the request log checked later.
    void initTestCase()
    {
        QVERIFY(m_server.start());
        qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
        Platform::setCommandRunner(m_runner);
        Platform::setUrlOpener(m_opener);
        m_prefs.setSession(QStringLiteral("session-1"));
        m_prefs.setHardwareID(QStringLiteral("hw-1"));
    }
    void init()
    {
        // Resetting the server drops any override from the previous function, so each answer()
        // call affects only the function that makes it.
        QVERIFY(m_server.control(QStringLiteral("{\"reset\":true}")));
        m_runner->clear();
        m_opener->opened.clear();
    }

    // A twelve-hour clock in Persian digits: midnight shows as 12 with the morning suffix, noon as
    // 12 with the afternoon suffix, 13:07 as 1:07, hours are not zero padded and minutes are.
    void formatTime_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("midnight") << QTime(0, 0) << QStringLiteral("۱۲:۰۰ قبل از ظهر");
        QTest::newRow("00:05") << QTime(0, 5) << QStringLiteral("۱۲:۰۵ قبل از ظهر");
        QTest::newRow("09:41") << QTime(9, 41) << QStringLiteral("۹:۴۱ قبل از ظهر");
        QTest::newRow("11:59") << QTime(11, 59) << QStringLiteral("۱۱:۵۹ قبل از ظهر");
        QTest::newRow("noon") << QTime(12, 0) << QStringLiteral("۱۲:۰۰ بعد از ظهر");
        QTest::newRow("12:30") << QTime(12, 30) << QStringLiteral("۱۲:۳۰ بعد از ظهر");
        QTest::newRow("13:07") << QTime(13, 7) << QStringLiteral("۱:۰۷ بعد از ظهر");
        QTest::newRow("23:59") << QTime(23, 59) << QStringLiteral("۱۱:۵۹ بعد از ظهر");
    }
    void formatTime()
    {
        QFETCH(QTime, time);
        QFETCH(QString, text);
        // The date is fixed, so only the time part of each row varies.
        QCOMPARE(DashboardWidget::_formatTime(QDateTime(QDate(2026, 12, 12), time)), text);
    }

    // Jalali dates with weekday, day, month name and year in Persian digits; the rows cover a
    // weekday written with a zero-width non-joiner, the first day of a year and day 30 of the last
    // month in a leap year.
    void formatDate_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("Saturday 21 Azar 1405") << QDate(2026, 12, 12) << QStringLiteral("شنبه، ۲۱ آذر ۱۴۰۵");
        QTest::newRow("Tuesday, ZWNJ in the weekday")
            << QDate(2026, 12, 15) << QStringLiteral("سه‌شنبه، ۲۴ آذر ۱۴۰۵");
        QTest::newRow("Friday") << QDate(2026, 12, 18) << QStringLiteral("جمعه، ۲۷ آذر ۱۴۰۵");
        QTest::newRow("new year 1403") << QDate(2024, 3, 20) << QStringLiteral("چهارشنبه، ۱ فروردین ۱۴۰۳");
        QTest::newRow("leap Esfand 30") << QDate(2025, 3, 20) << QStringLiteral("پنجشنبه، ۳۰ اسفند ۱۴۰۳");
        QTest::newRow("Mehr") << QDate(2024, 9, 26) << QStringLiteral("پنجشنبه، ۵ مهر ۱۴۰۳");
    }
    void formatDate()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        // Only the date part is under test here; the time of day is held at 23:59.
        QCOMPARE(DashboardWidget::_formatDate(QDateTime(date, QTime(23, 59))), text);
    }

    // Hours are not wrapped at 24: 3661 seconds is 1 hour, 1 minute and 1 second, giving 01:01:01,
    // and 360000 seconds gives 100 hours with three hour digits.
    void formatConnectionTime_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("۰۰:۰۰:۰۰");
        QTest::newRow("59") << qint64(59) << QStringLiteral("۰۰:۰۰:۵۹");
        QTest::newRow("3661") << qint64(3661) << QStringLiteral("۰۱:۰۱:۰۱");
        QTest::newRow("100 hours") << qint64(360000) << QStringLiteral("۱۰۰:۰۰:۰۰");
    }
    void formatConnectionTime()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DashboardWidget::_formatConnectionTime(seconds), text);
    }

    // The card redraws only when the minute changes: ticking at second 59 of the same minute keeps
    // the time shown at second 30, and crossing midnight updates both the time and the weekday and
    // date.
    void clockCardChangesOncePerMinute()
    {
        FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(13, 7, 30)), true);
        DashboardWidget dashboard(
            m_prefs, [] {}, [] {});
        DashboardClockCard *card = dashboard.clockCard();
        QCOMPARE(card->timeText(), QStringLiteral("۱:۰۷ بعد از ظهر"));
        QCOMPARE(card->dateText(), QStringLiteral("شنبه، ۲۱ آذر ۱۴۰۵"));
        clock.set(QDateTime(QDate(2026, 12, 12), QTime(13, 7, 59)));
        card->tick();
        // shownTime still holding second 30 proves the tick at second 59 did not redraw the card.
        QCOMPARE(card->shownTime(), QDateTime(QDate(2026, 12, 12), QTime(13, 7, 30)));
        clock.set(QDateTime(QDate(2026, 12, 13), QTime(0, 0, 1)));
        card->tick();
        QCOMPARE(card->timeText(), QStringLiteral("۱۲:۰۰ قبل از ظهر"));
        QCOMPARE(card->dateText(), QStringLiteral("یکشنبه، ۲۲ آذر ۱۴۰۵"));
    }

    // The expected line count follows the widget height at a fixed width: 5 and 20 pixels both
    // give one line, so it never drops to zero, 41 gives two and 204 gives ten.
    void aboutTextLinesFollowTheHeight_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("lines");
        QTest::newRow("very short") << 5 << 1;
        QTest::newRow("one line") << 20 << 1;
        QTest::newRow("two lines") << 41 << 2;
        QTest::newRow("tall") << 204 << 10;
    }
    void aboutTextLinesFollowTheHeight()
    {
        QFETCH(int, height);
        QFETCH(int, lines);
        ClampedText text(QStringLiteral("متن"));
        text.resize(200, height);
        QCOMPARE(text.maxLines(), lines);
    }

    // The first constructor callback counts calls; the widget must be shown so the mouse click
    // reaches the vpnPower child, and one click must call it exactly once.
    void powerButtonOpensTheVpnPage()
    {
        int opened = 0;
        DashboardWidget dashboard(
            m_prefs, [&opened] { ++opened; }, [] {});
        dashboard.resize(1000, 660);
        dashboard.show();
        auto *power = dashboard.findChild<QWidget *>(QStringLiteral("vpnPower"));
        QVERIFY(power);
        QTest::mouseClick(power, Qt::LeftButton);
        QCOMPARE(opened, 1);
    }

    // Spaces around the text are trimmed and the scheme is lower-cased; only http and https
    // addresses with a host reach the opener, and an empty or non-string variant is refused.
    void openSafeUrl_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("opened");
        QTest::newRow("https") << QVariant(QStringLiteral("https://sabt.ssaa.ir/path?q=1"))
                               << QStringLiteral("https://sabt.ssaa.ir/path?q=1");
        QTest::newRow("http with spaces around")
            << QVariant(QStringLiteral("  http://example.ir  ")) << QStringLiteral("http://example.ir");
        QTest::newRow("upper-case scheme")
            << QVariant(QStringLiteral("HTTPS://example.ir")) << QStringLiteral("https://example.ir");
        QTest::newRow("javascript") << QVariant(QStringLiteral("javascript:alert(1)")) << QString();
        QTest::newRow("file") << QVariant(QStringLiteral("file:///C:/Windows/system32/calc.exe")) << QString();
        QTest::newRow("no scheme") << QVariant(QStringLiteral("example.ir/page")) << QString();
        QTest::newRow("no host") << QVariant(QStringLiteral("http:///x")) << QString();
        QTest::newRow("ftp") << QVariant(QStringLiteral("ftp://example.ir")) << QString();
        QTest::newRow("nothing") << QVariant() << QString();
        QTest::newRow("a number") << QVariant(42) << QString();
    }
    void openSafeUrl()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, opened);
        const bool result = DashboardWidget::_openSafeUrl(value);
        // The return value must be true exactly when an address was opened, and a refused value
        // must leave the opener's record empty.
        QCOMPARE(result, !opened.isEmpty());
        if (opened.isEmpty()) {
            QVERIFY(m_opener->opened.isEmpty());
        } else {
            QCOMPARE(m_opener->opened.size(), 1);
            QCOMPARE(m_opener->opened.first().toString(), opened);
        }
    }

    // The sample list answer holds six items, the dashboard asks for page 1 with four per page,
    // and the rows keep the server's order with item 112 first.
    void showsTheFirstFourAnnouncementsWithReadMarks()
    {
        auto dashboard = makeDashboard();
        const QList<QJsonObject> items = dashboard->recentAnnouncements();
        QCOMPARE(items.size(), 4); // the sample answer holds six
        QCOMPARE(items.first().value(QStringLiteral("id")).toInt(), 112);
        const auto rows = dashboard->findChildren<QWidget *>(QStringLiteral("announcementRow"));
        QCOMPARE(rows.size(), 4);
        QList<bool> read;
        // Each row's read property comes from isRead, so the fourth item, which has no is_read
        // field, shows as unread.
        for (QWidget *row : rows)
            read << row->property("read").toBool();
        // false, false, true, missing
        QCOMPARE(read, (QList<bool>{false, false, true, false}));
        // The log shows the exact query string, including the session and hardware ID from
        // initTestCase and an empty search term.
        const QString log = m_server.requestLog();
        QVERIFY(log.contains(
            QStringLiteral("action=get_list&session=session-1&hardware_id=hw-1&page=1&per_page=4&search=")));
    }

    // Only the JSON boolean true counts as read; the text "1", the number 1, false and a missing
    // field all count as unread.
    void readMeansExactlyTrue_data()
    {
        QTest::addColumn<QJsonValue>("isRead");
        QTest::addColumn<bool>("read");
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("text 1") << QJsonValue(QStringLiteral("1")) << false;
        QTest::newRow("number 1") << QJsonValue(1) << false;
    }
    void readMeansExactlyTrue()
    {
        QFETCH(QJsonValue, isRead);
        QFETCH(bool, read);
        QJsonObject item{{QStringLiteral("id"), 1}};
        if (!isRead.isUndefined())
            item.insert(QStringLiteral("is_read"), isRead);
        QCOMPARE(DashboardWidget::isRead(item), read);
    }

    // Opening an unread item fetches its detail, marks the cached item and its row as read, and
    // notifies AnnouncementManager listeners exactly once.
    void openingAnAnnouncementMarksItRead()
    {
        auto dashboard = makeDashboard();
        dashboard->show();
        QJsonObject unread = dashboard->recentAnnouncements().at(0);
        QVERIFY(!DashboardWidget::isRead(unread));
        int hubCalls = 0;
        // A local QObject gives addListener a receiver whose slot increments the counter pointed
        // to by calls.
        struct Counter : QObject {
            int *calls;
            void onUpdate() { ++*calls; }
        } counter;
        counter.calls = &hubCalls;
        // The listener is added before the open so its one notification is counted, and it is
        // removed at the end because the manager is a singleton that outlives this stack object.
        AnnouncementManager::instance().addListener(&counter, &Counter::onUpdate);
        dashboard->_openAnnouncement(unread);
        auto *dialog = dashboard->findChild<AnnouncementDetailDialog *>();
        QVERIFY(dialog);
        // The detail request is asynchronous, so the dialog's loading flag is polled for up to 15
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), 15000);
        QCOMPARE(dialog->errorMessage(), QString());
        QVERIFY(DashboardWidget::isRead(dashboard->recentAnnouncements().at(0)));
        QCOMPARE(dashboard->findChildren<QWidget *>(QStringLiteral("announcementRow")).at(0)->property("read").toBool(),
                 true);
        QCOMPARE(hubCalls, 1);
        QVERIFY(m_server.requestLog().contains(
            QStringLiteral("action=get_detail&session=session-1&hardware_id=hw-1&id=112")));
        dialog->close();
        AnnouncementManager::instance().removeListener(&counter, &Counter::onUpdate);
    }

    // An announcement opens only with an integer id: a string id such as "112" and a missing id
    // are both ignored without creating a dialog.
    void announcementWithoutAnIntegerIdDoesNotOpen()
    {
        auto dashboard = makeDashboard();
        dashboard->_openAnnouncement(
            QJsonObject{{QStringLiteral("id"), QStringLiteral("112")}, {QStringLiteral("title"), QStringLiteral("x")}});
        dashboard->_openAnnouncement(QJsonObject{{QStringLiteral("title"), QStringLiteral("x")}});
        QVERIFY(!dashboard->findChild<AnnouncementDetailDialog *>());
    }

    // A 500 status gives the connection error text and a 200 answer with success false gives the
    // data error text; either way the item stays unread.
    void failedDetailKeepsTheItemUnread_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("500") << 500 << QString() << QStringLiteral("خطا در ارتباط با سرور");
        QTest::newRow("refused") << 200 << R"({"success":false})" << QStringLiteral("خطا در دریافت اطلاعات");
    }
    void failedDetailKeepsTheItemUnread()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, error);
        auto dashboard = makeDashboard();
        // The control object names the get_detail action, so only the detail request is overridden
        // and the list already loaded is unaffected.
        QJsonObject control{{QStringLiteral("endpoint"), QStringLiteral("/announcements")},
                            {QStringLiteral("action"), QStringLiteral("get_detail")},
                            {QStringLiteral("status"), status}};
        if (!body.isEmpty())
            control.insert(QStringLiteral("body"), body);
        QVERIFY(m_server.control(QString::fromUtf8(QJsonDocument(control).toJson(QJsonDocument::Compact))));
        dashboard->_openAnnouncement(dashboard->recentAnnouncements().at(0));
        auto *dialog = dashboard->findChild<AnnouncementDetailDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), 15000);
        QCOMPARE(dialog->errorMessage(), error);
        QVERIFY(!DashboardWidget::isRead(dashboard->recentAnnouncements().at(0)));
        dialog->close();
    }

    // An empty announcements array leaves the list empty and shows the noAnnouncements label;
    // isVisibleTo is used because the dashboard is never shown.
    void emptyAnnouncementListSaysSo()
    {
        answer(QStringLiteral("/announcements"), 200,
               QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("announcements"), QJsonArray()}});
        auto dashboard = makeDashboard();
        QVERIFY(dashboard->recentAnnouncements().isEmpty());
        auto *empty = dashboard->findChild<QLabel *>(QStringLiteral("noAnnouncements"));
        QVERIFY(empty);
        QCOMPARE(empty->text(), QStringLiteral("اطلاعیه‌ای وجود ندارد"));
        QVERIFY(empty->isVisibleTo(dashboard.get()));
    }

    // A failed reload must not clear what is shown: the four items from the first load remain
    // after the 500 answer.
    void failedAnnouncementReloadKeepsTheList()
    {
        auto dashboard = makeDashboard();
        QCOMPARE(dashboard->recentAnnouncements().size(), 4);
        answer(QStringLiteral("/announcements"), 500, QJsonValue(QStringLiteral("oops")));
        // The spy is created before refresh so the finished signal cannot be missed.
        QSignalSpy finished(dashboard.get(), &DashboardWidget::announcementsFinished);
        dashboard->refresh();
        // The loading flag is set as soon as refresh starts the request and cleared once the
        // finished signal has been emitted.
        QVERIFY(dashboard->announcementsLoading());
        QVERIFY(finished.wait(15000));
        QVERIFY(!dashboard->announcementsLoading());
        QCOMPARE(dashboard->recentAnnouncements().size(), 4);
    }

    // An empty error column means success, and the status line then shows the link count in
    // Persian digits; a 500 status, a non-JSON body or a list element that is not an object give
    // the connection error, while success false uses the server's message if present and a links
    // field that is not a list gives the data error.
    void usefulLinksBar_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("statusLine");
        const QString connection = QStringLiteral("خطا در ارتباط با سرور");
        QTest::newRow("sample") << 200 << QString() << QString() << QStringLiteral("۶ لینک در دسترس");
        QTest::newRow("empty list") << 200 << R"({"success":true,"links":[]})" << QString()
                                    << QStringLiteral("۰ لینک در دسترس");
        QTest::newRow("500") << 500 << R"({"success":true,"links":[]})" << connection << connection;
        QTest::newRow("not json") << 200 << "<html>" << connection << connection;
        QTest::newRow("refused without message")
            << 200 << R"({"success":false})" << QStringLiteral("خطا در دریافت اطلاعات")
            << QStringLiteral("خطا در دریافت اطلاعات");
        QTest::newRow("refused with message")
            << 200 << R"({"success":false,"message":"اشتراک شما به پایان رسیده است"})"
            << QStringLiteral("اشتراک شما به پایان رسیده است") << QStringLiteral("اشتراک شما به پایان رسیده است");
        QTest::newRow("a link not an object")
            << 200 << R"({"success":true,"links":[{"title":"a","url":"https://a.ir"},3]})" << connection << connection;
        QTest::newRow("links not a list")
            << 200 << R"({"success":true,"links":"x"})" << QStringLiteral("خطا در دریافت اطلاعات")
            << QStringLiteral("خطا در دریافت اطلاعات");
    }
    void usefulLinksBar()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, error);
        QFETCH(QString, statusLine);
        // The sample row keeps the server's default answer; every other row overrides the useful
        // links endpoint.
        if (!body.isEmpty() || status != 200)
            answer(QStringLiteral("/useful_links"), status, body);
        auto dashboard = makeDashboard();
        QCOMPARE(dashboard->linksError(), error);
        QCOMPARE(labelText(dashboard.get(), QStringLiteral("linksStatus")), statusLine);
        auto *retry = dashboard->findChild<QPushButton *>(QStringLiteral("linksRetry"));
        auto *view = dashboard->findChild<QPushButton *>(QStringLiteral("linksView"));
        // The retry button is visible only when there is an error, and the view button only when
        // there is none.
        QCOMPARE(retry->isVisibleTo(dashboard.get()), !error.isEmpty());
        QCOMPARE(view->isVisibleTo(dashboard.get()), error.isEmpty());
        QCOMPARE(retry->text(), QStringLiteral("تلاش مجدد"));
    }

    // After a first load that fails, the reset restores the sample answer, so the retry button's
    // reload succeeds with six links and clears the error.
    void retryReloadsTheLinks()
    {
        answer(QStringLiteral("/useful_links"), 500, QJsonValue(QStringLiteral("")));
        auto dashboard = makeDashboard();
        QVERIFY(!dashboard->linksError().isEmpty());
        QVERIFY(m_server.control(QStringLiteral("{\"reset\":true}")));
        QSignalSpy finished(dashboard.get(), &DashboardWidget::usefulLinksFinished);
        dashboard->findChild<QPushButton *>(QStringLiteral("linksRetry"))->click();
        QVERIFY(finished.wait(15000));
        QCOMPARE(dashboard->linksError(), QString());
        QCOMPARE(dashboard->usefulLinks().size(), 6);
    }

    // Four links, including a javascript: address, a file: address and one without a title, are
    // all listed as chips, but clicking a chip opens only http and https addresses.
    void linksDialogSearchesAndOpensSafely()
    {
        const QJsonArray links{
            QJsonObject{{QStringLiteral("title"), QStringLiteral("portal")},
                        {QStringLiteral("url"), QStringLiteral("https://portal.example.ir")}},
            QJsonObject{{QStringLiteral("title"), QStringLiteral("سامانه ثبت")},
                        {QStringLiteral("url"), QStringLiteral("javascript:alert(1)")}},
            QJsonObject{{QStringLiteral("title"), QStringLiteral("Local file")},
                        {QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}},
            QJsonObject{{QStringLiteral("url"), QStringLiteral("https://untitled.example.ir")}},
        };
        answer(QStringLiteral("/useful_links"), 200,
               QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("links"), links}});
        auto dashboard = makeDashboard();
        dashboard->show();
        dashboard->_showUsefulLinksDialog();
        QDialog *dialog = dashboard->usefulLinksDialog();
        QVERIFY(dialog);
        auto *search = dialog->findChild<QLineEdit *>(QStringLiteral("linksSearch"));
        auto *chips = dialog->findChild<QListWidget *>(QStringLiteral("linksChips"));
        QCOMPARE(search->placeholderText(), QStringLiteral("جستجو در لینک‌ها..."));
        QCOMPARE(chips->count(), 4);

        search->setText(QStringLiteral("PORT")); // case is ignored
        QCOMPARE(chips->count(), 1);
        QCOMPARE(chips->item(0)->text(), QStringLiteral("portal"));

        // A search with no match empties the chip list, shows the noLinks label and leaves
        // visibleLinks empty.
        search->setText(QStringLiteral("هیچ"));
        auto *none = dialog->findChild<QLabel *>(QStringLiteral("noLinks"));
        QCOMPARE(none->text(), QStringLiteral("لینکی یافت نشد"));
        QVERIFY(none->isVisibleTo(dialog));
        QVERIFY(dashboard->visibleLinks().isEmpty());

        search->setText(QStringLiteral("ثبت"));
        QCOMPARE(chips->count(), 1);
        emit chips->itemClicked(chips->item(0)); // a javascript: address is refused, the dialog still closes
        QVERIFY(m_opener->opened.isEmpty());
        // The dialog may be hidden or already deleted after the click, so either state is accepted
        // and polled.
        QTRY_VERIFY(!dashboard->usefulLinksDialog() || !dashboard->usefulLinksDialog()->isVisible());

        dashboard->_showUsefulLinksDialog(); // reopening clears the search
        dialog = dashboard->usefulLinksDialog();
        search = dialog->findChild<QLineEdit *>(QStringLiteral("linksSearch"));
        chips = dialog->findChild<QListWidget *>(QStringLiteral("linksChips"));
        QCOMPARE(search->text(), QString());
        QCOMPARE(chips->count(), 4);
        emit chips->itemClicked(chips->item(0));
        QCOMPARE(m_opener->opened.size(), 1);
        QCOMPARE(m_opener->opened.first().toString(), QStringLiteral("https://portal.example.ir"));
    }

    // The card reads plain rasdial output: it counts as connected only when the output names
    // VELUNOR, a different connection name counts as disconnected, and a command that did not
    // start leaves the previous state unchanged.
    void vpnCardFollowsRasdial()
    {
        m_runner->answer(QStringLiteral("rasdial"),
                         CommandResult::ok("No connections\r\nCommand completed successfully.\r\n"));
        auto dashboard = makeDashboard();
        QSignalSpy checked(dashboard.get(), &DashboardWidget::vpnStatusChecked);
        // Comparing against the signal count taken before the call makes each check wait for its
        // own result rather than an earlier one.
        const auto check = [&] {
            const qsizetype before = checked.size();
            dashboard->_checkVPNStatus();
            return QTest::qWaitFor([&] { return checked.size() > before; }, 5000);
        };
        QVERIFY(check());
        QVERIFY(!dashboard->vpnConnected());
        QStringList texts;
        for (auto *label : dashboard->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("قطع")));
        QVERIFY(texts.contains(QStringLiteral("۰۰:۰۰:۰۰")));

        m_runner->answer(QStringLiteral("rasdial"),
                         CommandResult::ok("Connected to\r\nOTHER\r\nCommand completed successfully.\r\n"));
        QVERIFY(check());
        QVERIFY(!dashboard->vpnConnected());

        m_runner->answer(QStringLiteral("rasdial"),
                         CommandResult::ok("Connected to\r\nVELUNOR\r\nCommand completed successfully.\r\n"));
        QVERIFY(check());
        QVERIFY(dashboard->vpnConnected());
        // A new connection starts its timer at zero seconds.
        QCOMPARE(dashboard->connectionSeconds(), 0);
        texts.clear();
        for (auto *label : dashboard->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("وصل")));

        m_runner->answer(QStringLiteral("rasdial"), CommandResult::notStarted());
        QVERIFY(check());
        QVERIFY(dashboard->vpnConnected()); // a failed run changes nothing

        m_runner->answer(QStringLiteral("rasdial"), CommandResult::ok("No connections\r\n"));
        QVERIFY(check());
        QVERIFY(!dashboard->vpnConnected());
        // Dropping the connection resets the elapsed time to zero as well.
        QCOMPARE(dashboard->connectionSeconds(), 0);
        // Every status check runs rasdial without arguments.
        for (const CommandRequest &request : m_runner->calls()) {
            QCOMPARE(request.program, QStringLiteral("rasdial"));
            QVERIFY(request.arguments.isEmpty());
        }
    }

    // While one status command is pending, further checks start no new command; after it finishes
    // the next check runs, and a result arriving after the dashboard is destroyed must be dropped.
    void vpnCheckSkipsWhileOneRuns()
    {
        auto held = std::make_shared<HeldRunner>();
        Platform::setCommandRunner(held);
        auto dashboard = makeDashboard();
        // Creating the dashboard already started one check, which stays pending because HeldRunner
        // never finishes on its own.
        QCOMPARE(held->requests.size(), 1); // the check at creation
        dashboard->_checkVPNStatus();
        dashboard->_checkVPNStatus();
        QCOMPARE(held->requests.size(), 1);
        QSignalSpy checked(dashboard.get(), &DashboardWidget::vpnStatusChecked);
        // Output holding just the connection name is enough for the card to report connected.
        held->finishAll(CommandResult::ok("VELUNOR"));
        QTRY_COMPARE(checked.size(), 1);
        QVERIFY(dashboard->vpnConnected());
        dashboard->_checkVPNStatus();
        QCOMPARE(held->requests.size(), 2);
        dashboard.reset(); // a result after the page has gone is dropped
        held->finishAll(CommandResult::ok());
        // Lets the event loop deliver the late result, so any delivery to the destroyed dashboard
        // would happen inside this function.
        QTest::qWait(50);
        // The runner is a global Platform setting, so the scripted runner is put back for the
        // functions that follow.
        Platform::setCommandRunner(m_runner);
    }
};

QTEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
