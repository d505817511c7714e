#include <QtTest>

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "announcements/announcement_badge_widget.h"
#include "announcements/announcement_detail_dialog.h"
#include "announcements/announcement_manager.h"
#include "announcements/announcement_picture.h"
#include "announcements/announcements_widget.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "devserver_process.h"
#include "fakes.h"
#include "platform/platform.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

int countOf(const QString &log, const QString &needle) { return int(log.count(needle)); }

QString item(int id, bool read)
{
    return uR"({"id":%1,"title":"t%1","content":"<p>c</p>","image":null,"created_at_jalali":"1405/01/01","is_read":%2})"_s
        .arg(id)
        .arg(read ? u"true"_s : u"false"_s);
}

} // namespace

// Binds the bell's count to the hub, as the main window does.
class CountFollower : public QObject {
public:
    explicit CountFollower(const SharedPreferencesManager &prefs)
        : m_prefs(prefs)
    {
    }
    void update() { AnnouncementBadgeWidget::fetchUnreadCount(m_prefs); }

private:
    const SharedPreferencesManager &m_prefs;
};

class TestAnnouncementsPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void searchIsTrimmedAndWaitsForAPause();
    void furtherPageAskedOnceNearTheEnd();
    void failedFurtherPageIsAskedAgain();
    void olderFirstPageReplyIsDropped();
    void preview_data();
    void preview();
    void surplusUnreadMarkedFromTheTop();
    void openingAnUnreadCardClearsItsDot();
    void refusedAndFailedLoads();
    void detailWithoutAnnouncement();
    void detailClosedBeforeTheReply();
    void detailBodyLoadsAndOpensNothingElse();
    void pictureAddress_data();
    void pictureAddress();
    void picturesLoadOrShowTheirPlaceholder();
    void bellDropdown();

private:
    bool control(const QString &json) { return m_server.control(json); }
    // The server answers `action` with `body`, `times` times (-1: always).
    bool answer(const QString &action, const QString &body, int times = -1)
    {
        const QJsonObject o{
            {u"endpoint"_s, u"/announcements"_s}, {u"action"_s, action}, {u"body"_s, body}, {u"times"_s, times}};
        return m_server.control(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    QString log() const { return m_server.requestLog(); }
    std::unique_ptr<AnnouncementsWidget> showPage();

    test::DevServerProcess m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
};

void TestAnnouncementsPage::initTestCase()
{
    AppTheme::install(*qApp);
    qApp->setLayoutDirection(Qt::RightToLeft);
    QVERIFY(m_server.start());
    qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
    Platform::setNotifier(std::make_shared<test::RecordingNotifier>());
    m_prefs = std::make_unique<SharedPreferencesManager>(
        std::make_shared<SettingsStore>(m_dir.filePath(u"settings.json"_s)));
}

void TestAnnouncementsPage::init() { QVERIFY(control(uR"({"reset":true})"_s)); }

void TestAnnouncementsPage::cleanup()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(w))
            w->deleteLater();
    }
}

std::unique_ptr<AnnouncementsWidget> TestAnnouncementsPage::showPage()
{
    auto page = std::make_unique<AnnouncementsWidget>(*m_prefs);
    page->resize(900, 640);
    page->setSearchDelayForTesting(30);
    page->show();
    return page;
}

void TestAnnouncementsPage::searchIsTrimmedAndWaitsForAPause()
{
    auto page = showPage();
    QTRY_VERIFY(!page->isLoading());
    const int before = countOf(log(), u"action=get_list"_s);
    QTest::keyClicks(page->searchField(), u"  abc  "_s);
    QTRY_COMPARE(countOf(log(), u"action=get_list"_s), before + 1); // one load for the whole typing
    QVERIFY(log().contains(u"page=1&search=abc\""_s));
    page->searchField()->setCursorPosition(1); // the cursor alone does not search
    QTest::qWait(80);
    QCOMPARE(countOf(log(), u"action=get_list"_s), before + 1);
}

void TestAnnouncementsPage::furtherPageAskedOnceNearTheEnd()
{
    auto page = showPage();
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->totalPages(), 5);
    page->_loadMoreAnnouncements();
    QTRY_COMPARE(page->currentPage(), 2);
    QCOMPARE(page->announcements().size(), 10);
    QVERIFY(control(uR"({"endpoint":"/announcements","action":"get_list","delay_ms":300,"times":1})"_s));
    QScrollBar *bar = page->listArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    page->_onScroll();
    page->_onScroll();
    QTRY_COMPARE(page->currentPage(), 3);
    QCOMPARE(countOf(log(), u"page=3&"_s), 1);
    QCOMPARE(page->announcements().size(), 15);
}

void TestAnnouncementsPage::failedFurtherPageIsAskedAgain()
{
    auto page = showPage();
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(control(uR"({"endpoint":"/announcements","action":"get_list","status":500,"times":1})"_s));
    page->_loadMoreAnnouncements();
    QTRY_VERIFY(!page->isLoadingMore());
    QCOMPARE(page->currentPage(), 1);
    QCOMPARE(page->announcements().size(), 5);
    QVERIFY(page->errorMessage().isEmpty()); // silent
    page->_loadMoreAnnouncements();
    QTRY_COMPARE(page->currentPage(), 2);
    QCOMPARE(countOf(log(), u"page=2&"_s), 2);
}

void TestAnnouncementsPage::olderFirstPageReplyIsDropped()
{
    auto page = showPage();
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(control(uR"({"endpoint":"/announcements","action":"get_list","delay_ms":400,"times":1})"_s));
    page->_loadAnnouncements(); // slow: answers the list without a search
    QTest::qWait(50);
    page->searchField()->setText(u"Notice"_s);
    QTRY_COMPARE(countOf(log(), u"search=Notice"_s), 1);
    QTRY_VERIFY(!page->isLoading());
    QTest::qWait(500); // the slow reply has arrived by now
    for (const QJsonObject &item : page->announcements())
        QVERIFY(item.value(u"title"_s).toString().contains(u"Notice"_s));
    QVERIFY(!page->announcements().isEmpty());
}

void TestAnnouncementsPage::preview_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("preview");
    QTest::newRow("three lines") << u"<p>A</p>\n\n<p>B</p>\n<p>C</p>\n<p>D</p>"_s << u"A\nB\nC"_s;
    QTest::newRow("long") << QString(250, u'x') << QString(200, u'x') + u"..."_s;
    QTest::newRow("entities stay") << u"<b>a &amp; b</b>"_s << u"a &amp; b"_s;
    QTest::newRow("kept lines keep their spaces") << u"  a\n   \n b "_s << u"a\n b"_s;
}

void TestAnnouncementsPage::preview()
{
    QFETCH(QString, content);
    QFETCH(QString, preview);
    QCOMPARE(AnnouncementsWidget::_getPreview(content), preview);
}

void TestAnnouncementsPage::surplusUnreadMarkedFromTheTop()
{
    const QString list = uR"({"success":true,"current_page":1,"total_pages":1,"announcements":[%1]})"_s.arg(
        QStringList{item(1, false), item(2, true), item(3, false), item(4, false), item(5, false), item(6, false)}.join(
            u','));
    QVERIFY(answer(u"get_list"_s, list));
    QVERIFY(answer(u"get_unread_count"_s, uR"({"success":true,"unread_count":2})"_s));
    auto page = showPage();
    QTRY_COMPARE(page->announcements().size(), 6);
    AnnouncementManager::instance().notifyListeners();
    QList<bool> read;
    QTRY_VERIFY([&] {
        read.clear();
        for (const QJsonObject &i : page->announcements())
            read << (i.value(u"is_read"_s) == QJsonValue(true));
        return read == QList<bool>({true, true, true, true, false, false});
    }());
}

void TestAnnouncementsPage::openingAnUnreadCardClearsItsDot()
{
    CountFollower follower(*m_prefs);
    AnnouncementManager::instance().addListener(&follower, &CountFollower::update);
    AnnouncementBadgeWidget::fetchUnreadCount(*m_prefs);
    QTRY_COMPARE(AnnouncementBadgeWidget::unreadNotifier().value(), 3);
    auto page = showPage();
    QTRY_VERIFY(!page->cards().isEmpty());
    QCOMPARE(page->cards().first()->property("unread").toBool(), true);
    page->openAnnouncement(0);
    QTRY_COMPARE(page->cards().first()->property("unread").toBool(), false);
    QTRY_COMPARE(AnnouncementBadgeWidget::unreadNotifier().value(), 2);
    AnnouncementManager::instance().removeListener(&follower, &CountFollower::update);
    if (!qEnvironmentVariableIsEmpty("VELUNOR_SHOTS"))
        page->grab().save(qEnvironmentVariable("VELUNOR_SHOTS") + u"/announcements-page.png"_s);
}

void TestAnnouncementsPage::refusedAndFailedLoads()
{
    QVERIFY(answer(u"get_list"_s, uR"({"success":false,"message":"دسترسی ندارید"})"_s, 1));
    auto page = showPage();
    QTRY_COMPARE(page->errorMessage(), u"دسترسی ندارید"_s);
    QVERIFY(answer(u"get_list"_s, uR"({"success":false})"_s, 1));
    page->refresh();
    QTRY_COMPARE(page->errorMessage(), u"خطا در دریافت اطلاعات"_s);
    QVERIFY(control(uR"({"endpoint":"/announcements","action":"get_list","status":500,"times":1})"_s));
    page->refresh();
    QTRY_COMPARE(page->errorMessage(), u"خطا در ارتباط با سرور"_s);
    page->refresh();
    QTRY_VERIFY(page->errorMessage().isEmpty() && !page->isLoading());
    QCOMPARE(page->announcements().size(), 5);
}

void TestAnnouncementsPage::detailWithoutAnnouncement()
{
    QVERIFY(answer(u"get_detail"_s, uR"({"success":true,"announcement":null})"_s));
    QList<bool> reads;
    QWidget parent;
    parent.resize(800, 700);
    parent.show();
    auto *dialog = new AnnouncementDetailDialog(
        7, *m_prefs, [&reads](bool read) { reads << read; }, &parent);
    dialog->open();
    QCOMPARE(dialog->titleText(), u"اعلان"_s);
    QTRY_VERIFY(!dialog->isLoading());
    QCOMPARE(dialog->statusText(), u"اطلاعاتی یافت نشد"_s);
    QCOMPARE(reads, QList<bool>({true}));
    QCOMPARE(dialog->titleText(), u"اعلان"_s);
}

void TestAnnouncementsPage::detailClosedBeforeTheReply()
{
    QVERIFY(control(uR"({"endpoint":"/announcements","action":"get_detail","delay_ms":300})"_s));
    int reads = 0;
    int hub = 0;
    struct Counter : QObject {
        int *calls = nullptr;
        void onUpdate() { ++*calls; }
    } counter;
    counter.calls = &hub;
    AnnouncementManager::instance().addListener(&counter, &Counter::onUpdate);
    QWidget parent;
    parent.show();
    auto *dialog = new AnnouncementDetailDialog(
        112, *m_prefs, [&reads](bool) { ++reads; }, &parent);
    dialog->open();
    dialog->reject();
    QTRY_COMPARE(countOf(log(), u"action=get_detail"_s), 1);
    QTest::qWait(500);
    QCOMPARE(reads, 0);
    QCOMPARE(hub, 0);
    AnnouncementManager::instance().removeListener(&counter, &Counter::onUpdate);
}

void TestAnnouncementsPage::detailBodyLoadsAndOpensNothingElse()
{
    auto opener = std::make_shared<test::RecordingUrlOpener>();
    Platform::setUrlOpener(opener);
    const QString content
        = uR"(<h2>H</h2><p>text <img src="http://127.0.0.1:1/x.png"> <a href="file:///etc/passwd">f</a> <a href="https://example.org/a">w</a></p>)"_s;
    const QJsonObject item{{u"id"_s, 5},
                           {u"title"_s, u"عنوان"_s},
                           {u"content"_s, content},
                           {u"image"_s, u"sample1.png"_s},
                           {u"created_at_jalali"_s, u"1405/01/02"_s}};
    QVERIFY(answer(
        u"get_detail"_s,
        QString::fromUtf8(QJsonDocument(QJsonObject{{u"success"_s, true}, {u"announcement"_s, item}}).toJson())));
    QWidget parent;
    parent.resize(800, 700);
    parent.show();
    auto *dialog = new AnnouncementDetailDialog(5, *m_prefs, {}, &parent);
    dialog->open();
    QTRY_VERIFY(!dialog->isLoading());
    QCOMPARE(dialog->titleText(), u"عنوان"_s);
    QVERIFY(dialog->body()->loadResource(QTextDocument::ImageResource, QUrl(u"http://127.0.0.1:1/x.png"_s)).isNull());
    QVERIFY(dialog->body()->loadResource(QTextDocument::ImageResource, QUrl(u"file:///etc/hosts"_s)).isNull());
    emit dialog->body()->anchorClicked(QUrl(u"file:///etc/passwd"_s));
    QVERIFY(opener->opened.isEmpty());
    emit dialog->body()->anchorClicked(QUrl(u"https://example.org/a"_s));
    QCOMPARE(opener->opened, QList<QUrl>({QUrl(u"https://example.org/a"_s)}));
    QVERIFY(dialog->body()->document()->defaultStyleSheet().contains(u"line-height: 1.8"_s));
    QVERIFY(dialog->picture());
    QTRY_COMPARE(dialog->picture()->state(), NetworkPicture::State::Loaded);
    if (!qEnvironmentVariableIsEmpty("VELUNOR_SHOTS"))
        dialog->grab().save(qEnvironmentVariable("VELUNOR_SHOTS") + u"/announcement-detail.png"_s);
    Platform::setUrlOpener(nullptr);
}

void TestAnnouncementsPage::pictureAddress_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("tail");
    QTest::newRow("plain") << u"p7.png"_s << u"/uploads/announcements/p7.png"_s;
    QTest::newRow("one segment") << u"a b/../c.png"_s << u"/uploads/announcements/a%20b%2F..%2Fc.png"_s;
    QTest::newRow("dot dot") << u".."_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestAnnouncementsPage::pictureAddress()
{
    QFETCH(QString, image);
    QFETCH(QString, tail);
    const QUrl url = announcementPictureUrl(image);
    if (tail.isEmpty()) {
        QVERIFY(url.isEmpty());
        return;
    }
    QCOMPARE(url.toString(QUrl::FullyEncoded), m_server.baseUrl().toString() + tail);
    QVERIFY(!url.toString(QUrl::FullyEncoded).contains(u"/api/"_s));
}

void TestAnnouncementsPage::picturesLoadOrShowTheirPlaceholder()
{
    NetworkPicture found(announcementPictureUrl(u"sample1.png"_s), QSize(120, 120), 120, 10);
    NetworkPicture missing(announcementPictureUrl(u"missing.png"_s), QSize(120, 120), 120, 10);
    QCOMPARE(found.state(), NetworkPicture::State::Loading);
    QTRY_COMPARE(found.state(), NetworkPicture::State::Loaded);
    QTRY_COMPARE(missing.state(), NetworkPicture::State::Failed);
}

void TestAnnouncementsPage::bellDropdown()
{
    QWidget window;
    window.resize(900, 640);
    auto *column = new QVBoxLayout(&window);
    auto *bell = new AnnouncementBadgeWidget(*m_prefs, &window);
    column->addWidget(bell, 0, Qt::AlignLeft | Qt::AlignAbsolute);
    auto *page = new AnnouncementsWidget(*m_prefs, &window);
    column->addWidget(page, 1);
    window.show();
    QTRY_VERIFY(!page->isLoading());
    QWidget *button = bell->findChild<QWidget *>(u"bellButton"_s);
    const QString recent = u"action=get_recent_unread"_s;

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(bell->isDropdownOpen());
    QVERIFY(bell->isLoadingRecent());
    QTRY_VERIFY(!bell->isLoadingRecent());
    QCOMPARE(countOf(log(), recent), 1);
    QCOMPARE(bell->recentUnread().size(), 3);
    QTRY_COMPARE(bell->dropdownPanel()->findChildren<QWidget *>(u"dropdownRow"_s).size(), 3);
    QCOMPARE(bell->dropdownPanel()->width(), 320);
    QCOMPARE(bell->dropdownPanel()->geometry().left(), button->mapTo(&window, QPoint(0, 0)).x());
    QVERIFY(bell->dropdownPanel()->height() > 100);
    if (!qEnvironmentVariableIsEmpty("VELUNOR_SHOTS"))
        window.grab().save(qEnvironmentVariable("VELUNOR_SHOTS") + u"/announcements-dropdown.png"_s);

    AnnouncementManager::instance().notifyListeners(); // open: the list reloads
    QTRY_COMPARE(countOf(log(), recent), 2);
    QTRY_VERIFY(!bell->isLoadingRecent());

    QTest::mouseClick(button, Qt::LeftButton); // the layer takes the click: closed
    QTRY_VERIFY(!bell->isDropdownOpen());
    AnnouncementManager::instance().notifyListeners(); // closed: nothing
    QTest::qWait(100);
    QCOMPARE(countOf(log(), recent), 2);

    // A tap off the rows closes it; a row opens the announcement and closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!bell->isLoadingRecent());
    QTest::mouseClick(bell->dropdownLayer(), Qt::LeftButton, {}, QPoint(800, 600));
    QTRY_VERIFY(!bell->isDropdownOpen());
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!bell->isLoadingRecent());
    QTRY_COMPARE(bell->dropdownPanel()->findChildren<QWidget *>(u"dropdownRow"_s).size(), 3);
    QWidget *row = bell->dropdownPanel()->findChildren<QWidget *>(u"dropdownRow"_s).first();
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_VERIFY(!bell->isDropdownOpen());
    QTRY_VERIFY(window.findChild<AnnouncementDetailDialog *>());
    QTRY_COMPARE(countOf(log(), u"action=get_detail"_s), 1);
}

QTEST_MAIN(TestAnnouncementsPage)
#include "test_announcements_page.moc"
