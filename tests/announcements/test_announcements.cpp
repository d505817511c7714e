#include <memory>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "announcements/announcement_badge_widget.h"
#include "announcements/announcement_manager.h"
#include "announcements/announcement_notification_service.h"
#include "devserver_process.h"
#include "fakes.h"
#include "platform/platform.h"

using namespace velunor;

namespace {

class Listener : public QObject {
public:
    explicit Listener(QStringList *log, QString name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    void onUpdate() { m_log->append(m_name); }
    void other() { m_log->append(m_name + QStringLiteral("-other")); }

private:
    QStringList *m_log;
    QString m_name;
};

} // namespace

class TestAnnouncements : public QObject {
    Q_OBJECT

private:
    test::DevServerProcess m_server;
    QTemporaryDir m_dir;
    SharedPreferencesManager m_prefs{std::make_shared<SettingsStore>(m_dir.filePath(QStringLiteral("settings.json")))};
    std::shared_ptr<test::RecordingNotifier> m_notifier = std::make_shared<test::RecordingNotifier>();

    void answerUnreadCount(const QString &countJson)
    {
        const QString body = QStringLiteral(R"({"success":true,"unread_count":%1})").arg(countJson);
        const QJsonObject control{{QStringLiteral("endpoint"), QStringLiteral("/announcements")},
                                  {QStringLiteral("action"), QStringLiteral("get_unread_count")},
                                  {QStringLiteral("body"), body}};
        QVERIFY(m_server.control(QString::fromUtf8(QJsonDocument(control).toJson(QJsonDocument::Compact))));
    }
    void poll()
    {
        bool done = false;
        AnnouncementNotificationService::instance().checkForNewAnnouncements([&done] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 15000));
    }
    void fetch()
    {
        bool done = false;
        AnnouncementBadgeWidget::fetchUnreadCount(m_prefs, [&done] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 15000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
        Platform::setNotifier(m_notifier);
    }
    void init() { QVERIFY(m_server.control(QStringLiteral(R"({"reset":true})"))); }

    void managerKeepsOrderAndIgnoresDuplicates()
    {
        QStringList log;
        Listener a(&log, QStringLiteral("a")), b(&log, QStringLiteral("b"));
        auto &hub = AnnouncementManager::instance();
        hub.addListener(&a, &Listener::onUpdate);
        hub.addListener(&b, &Listener::onUpdate);
        hub.addListener(&a, &Listener::onUpdate);
        hub.addListener(&a, &Listener::other);
        hub.notifyListeners();
        QCOMPARE(log, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a-other")}));
        log.clear();
        hub.removeListener(&a, &Listener::onUpdate);
        hub.removeListener(&a, &Listener::onUpdate); // not there any more: nothing happens
        hub.notifyListeners();
        QCOMPARE(log, (QStringList{QStringLiteral("b"), QStringLiteral("a-other")}));
        hub.removeListener(&a, &Listener::other);
        hub.removeListener(&b, &Listener::onUpdate);
        QCOMPARE(hub.listenerCount(), 0);
    }

    void destroyedListenerIsDropped()
    {
        QStringList log;
        auto *gone = new Listener(&log, QStringLiteral("gone"));
        AnnouncementManager::instance().addListener(gone, &Listener::onUpdate);
        delete gone;
        AnnouncementManager::instance().notifyListeners();
        QVERIFY(log.isEmpty());
        QCOMPARE(AnnouncementManager::instance().listenerCount(), 0);
    }

    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("negative") << -3 << QString();
        QTest::newRow("7") << 7 << QStringLiteral("۷");
        QTest::newRow("99") << 99 << QStringLiteral("۹۹");
        QTest::newRow("100") << 100 << QStringLiteral("+۹۹");
        QTest::newRow("2500") << 2500 << QStringLiteral("+۹۹");
    }
    void badgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(AnnouncementBadgeWidget::badgeText(count), text);
    }

    void fetchUnreadCountReadsTheTextForm_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("expected");
        QTest::newRow("integer") << QStringLiteral("7") << 7;
        QTest::newRow("text") << QStringLiteral(R"("12")") << 12;
        QTest::newRow("fraction") << QStringLiteral("7.5") << 0;
        QTest::newRow("not a number") << QStringLiteral(R"("x")") << 0;
        QTest::newRow("null") << QStringLiteral("null") << 0;
    }
    void fetchUnreadCountReadsTheTextForm()
    {
        QFETCH(QString, json);
        QFETCH(int, expected);
        AnnouncementBadgeWidget::unreadNotifier().setValue(-1);
        answerUnreadCount(json);
        fetch();
        QCOMPARE(AnnouncementBadgeWidget::unreadNotifier().value(), expected);
    }

    void fetchUnreadCountKeepsTheValueOnFailure()
    {
        AnnouncementBadgeWidget::unreadNotifier().setValue(4);
        QVERIFY(m_server.control(QStringLiteral(R"({"endpoint":"/announcements","status":500})")));
        fetch();
        const QJsonObject refused{{QStringLiteral("endpoint"), QStringLiteral("/announcements")},
                                  {QStringLiteral("body"), QStringLiteral("{\"success\":false,\"unread_count\":9}")}};
        QVERIFY(m_server.control(QString::fromUtf8(QJsonDocument(refused).toJson(QJsonDocument::Compact))));
        fetch();
        QCOMPARE(AnnouncementBadgeWidget::unreadNotifier().value(), 4);
    }

    void bellFollowsTheNotifier()
    {
        answerUnreadCount(QStringLiteral("120"));
        AnnouncementBadgeWidget bell(m_prefs);
        QTRY_COMPARE(bell.bubbleText(), QStringLiteral("+۹۹"));
        AnnouncementBadgeWidget::unreadNotifier().setValue(0);
        QCOMPARE(bell.bubbleText(), QString());
    }

    // The poller's whole life in one process: the first result is only remembered.
    void pollerNotifiesOnlyWhenTheCountGrows()
    {
        QStringList hubCalls;
        Listener hubListener(&hubCalls, QStringLiteral("hub"));
        AnnouncementManager::instance().addListener(&hubListener, &Listener::onUpdate);
        auto &service = AnnouncementNotificationService::instance();

        answerUnreadCount(QStringLiteral("5"));
        poll(); // not started: no settings, no request
        QCOMPARE(service.lastUnreadCount(), 0);

        QVERIFY(m_server.control(QStringLiteral(R"({"endpoint":"/announcements","status":500})")));
        service.start(m_prefs); // the first check fails: nothing is remembered
        QVERIFY(service.isRunning());
        QTRY_VERIFY(m_server.requestLog().contains(QStringLiteral("get_unread_count")));
        QVERIFY(m_server.control(QStringLiteral(R"({"reset":true})")));

        answerUnreadCount(QStringLiteral("5"));
        poll();
        QCOMPARE(service.lastUnreadCount(), 5);
        QVERIFY(m_notifier->shown.isEmpty());

        answerUnreadCount(QStringLiteral("7"));
        poll();
        QCOMPARE(m_notifier->shown.size(), 1);
        QCOMPARE(m_notifier->shown.last().first, QStringLiteral("اطلاعیه جدید"));
        QCOMPARE(m_notifier->shown.last().second, QStringLiteral("2 اطلاعیه جدید دریافت شد"));
        QCOMPARE(hubCalls.size(), 1);

        answerUnreadCount(QStringLiteral("8"));
        poll();
        QCOMPARE(m_notifier->shown.last().second, QStringLiteral("یک اطلاعیه جدید دریافت شد"));

        answerUnreadCount(QStringLiteral("3")); // a fall is stored silently
        poll();
        answerUnreadCount(QStringLiteral(R"("9")")); // the poller wants a JSON integer
        poll();
        QCOMPARE(service.lastUnreadCount(), 3);
        answerUnreadCount(QStringLiteral("4"));
        poll();
        QCOMPARE(m_notifier->shown.size(), 3);
        QCOMPARE(m_notifier->shown.last().second, QStringLiteral("یک اطلاعیه جدید دریافت شد"));
        QCOMPARE(hubCalls.size(), 3);

        service.stop();
        QVERIFY(!service.isRunning());
        AnnouncementManager::instance().removeListener(&hubListener, &Listener::onUpdate);
    }
};

QTEST_MAIN(TestAnnouncements)
#include "test_announcements.moc"
