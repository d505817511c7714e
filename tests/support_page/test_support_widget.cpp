/*
 * Tests SupportWidget on screen against a dev server process that is started once. The theme and
 * right-to-left layout are set up at that point too. Before each test, the server's answers and
 * request log are reset, and a fresh preferences object is filled with the buyer's details. After
 * each test, any leftover top-level dialogs and the preferences are deleted. The tests cover the
 * status and category lookup tables, how ticket cards are drawn, the empty list, form checks, the
 * encoding of a create request and the reload after it, each create outcome, list failures and
 * retry, and the layout of the new-request dialog at several window sizes.
 */
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/modal_overlay_host.h"
#include "core/ui/snack_bar.h"
#include "devserver_process.h"
#include "support/support_widget.h"
#include "widget_geometry.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestSupportWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void statusAndCategoryTables_data();
    void statusAndCategoryTables();
    void ticketsShowAsSent();
    void emptyList();
    void requiredFieldsChecked_data();
    void requiredFieldsChecked();
    void createSendsTrimmedFieldsAndReloads();
    void createOutcomes_data();
    void createOutcomes();
    void listFailures();
    void newRequestFitsItsWindow_data();
    void newRequestFitsItsWindow();

private:
    // With the default of -1, every later request for the action gets this answer. A null body
    // leaves out "body" so the server uses its own.
    bool answer(const QString &action, int status, const QString &body = {}, int times = -1)
    {
        QJsonObject o{
            {u"endpoint"_s, u"/support"_s}, {u"action"_s, action}, {u"status"_s, status}, {u"times"_s, times}};
        if (!body.isNull())
            o.insert(u"body"_s, body);
        return m_server.control(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    std::unique_ptr<SupportWidget> showPage();
    ModalOverlayHost *openDialog(SupportWidget &page);
    // This counts the create requests in the server's log. init() resets the log, so the count
    // covers only the current test.
    int creates() const { return int(m_server.requestLog().count(u"action=create"_s)); }

    test::DevServerProcess m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
};

void TestSupportWidget::initTestCase()
{
    AppTheme::install(*qApp);
    qApp->setLayoutDirection(Qt::RightToLeft);
    // The server is started after the theme and layout direction are set, and before any page
    // exists.
    QVERIFY(m_server.start());
    // The API URL is known only once the server has started, and it must be set before the first
    // page sends a request.
    qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
}

void TestSupportWidget::init()
{
    QVERIFY(m_server.control(uR"({"reset":true})"_s));
    // Each test gets a new manager on the same settings file. The values below are written every
    // time, so edits made by an earlier test do not carry over.
    m_prefs = std::make_unique<SharedPreferencesManager>(
        std::make_shared<SettingsStore>(m_dir.filePath(u"settings.json"_s)));
    m_prefs->setBuyerName(u"سارا"_s);
    m_prefs->setBuyerLastname(u"احمدی"_s);
    m_prefs->setNotaryTitle(QString());
    m_prefs->setMobileNumber(u"09120000000"_s);
    // This waits for the store's pending writes to finish before the test begins.
    m_prefs->store().waitForWrites();
}

void TestSupportWidget::cleanup()
{
    // Only QDialog top-level windows are deleted, so none opened by one test is still present in
    // the next.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(w))
            delete w;
    }
    m_prefs.reset();
}

std::unique_ptr<SupportWidget> TestSupportWidget::showPage()
{
    auto page = std::make_unique<SupportWidget>(*m_prefs);
    // The page gets a fixed 900×700 size unless a test resizes it.
    page->resize(900, 700);
    page->show();
    return page;
}

ModalOverlayHost *TestSupportWidget::openDialog(SupportWidget &page)
{
    page.findChild<QPushButton *>(u"newTicket"_s)->click();
    // This is the dialog opened by the click. Tests also read it as null once the dialog has
    // closed.
    return page.createDialog();
}

void TestSupportWidget::statusAndCategoryTables_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("pending") << u"pending"_s << u"در حال بررسی"_s << QColor(0xFF, 0x98, 0x00);
    QTest::newRow("coordinated") << u"coordinated"_s << u"هماهنگ شد"_s << QColor(0x19, 0x76, 0xD2);
    // "rejected" maps to an empty label but still gets the grey chip colour.
    QTest::newRow("rejected") << u"rejected"_s << QString() << QColor(0x9E, 0x9E, 0x9E);
}

void TestSupportWidget::statusAndCategoryTables()
{
    QFETCH(QString, status);
    QFETCH(QString, label);
    QFETCH(QColor, colour);
    QCOMPARE(SupportWidget::statusLook(status).first, label);
    QCOMPARE(SupportWidget::statusLook(status).second, colour);
    QCOMPARE(SupportWidget::categoryLabel(u"unknown"_s), QString());
    QCOMPARE(SupportWidget::categoryLabel(u"sample_document"_s), u"درخواست نمونه سند"_s);
}

void TestSupportWidget::ticketsShowAsSent()
{
    auto page = showPage();
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->cards().size(), 4);
    // The cards follow the server's default list: the fourth is the rejected ticket, the third has
    // an empty description and an answer, and the first has a description and a null admin_note.
    QWidget *rejected = page->cards().at(3);
    QCOMPARE(rejected->findChild<QLabel *>(u"ticketStatus"_s)->text(), QString());
    QCOMPARE(rejected->findChild<QLabel *>(u"ticketStatus"_s)->property("chipColor").value<QColor>(),
             QColor(0x9E, 0x9E, 0x9E));
    QWidget *answerOnly = page->cards().at(2); // empty description, with an answer
    QVERIFY(!answerOnly->findChild<QLabel *>(u"ticketDescription"_s));
    QVERIFY(answerOnly->findChild<QLabel *>(u"ticketAnswer"_s));
    QVERIFY(page->cards().at(0)->findChild<QLabel *>(u"ticketDescription"_s));
    QVERIFY(!page->cards().at(0)->findChild<QLabel *>(u"ticketAnswer"_s)); // admin_note null
    // This reads VELUNOR_SHOTS, which is a different variable from the VELUNOR_SHOTS_DIR read by
    // keepPicture().
    if (!qEnvironmentVariableIsEmpty("VELUNOR_SHOTS"))
        page->grab().save(qEnvironmentVariable("VELUNOR_SHOTS") + u"/support-page.png"_s);
}

void TestSupportWidget::emptyList()
{
    // The answer must be in place before the page is shown and loads its list. A times value of -1
    // makes every load in this test get the empty list.
    QVERIFY(answer(u"get_my_tickets"_s, 200, uR"({"success":true,"tickets":[]})"_s));
    auto page = showPage();
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(page->tickets().isEmpty());
    QVERIFY(page->errorMessage().isEmpty());
    bool shown = false;
    // The empty-list text has to exist and also be visible.
    for (QLabel *l : page->findChildren<QLabel *>())
        shown |= l->text() == u"درخواستی ثبت نشده است"_s && l->isVisible();
    QVERIFY(shown);
}

void TestSupportWidget::requiredFieldsChecked_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("snack");
    // In the first row, a first name made only of spaces trips the required-fields check. The
    // second row uses category index 3, which it treats as a sample-document request, with a
    // description of blanks only.
    QTest::newRow("first name of spaces") << u"   "_s << 0 << QString() << u"لطفا تمام فیلدهای الزامی را پر کنید"_s;
    QTest::newRow("sample without description")
        << u"سارا"_s << 3 << u"  "_s << u"برای درخواست نمونه سند، توضیحات الزامی است"_s;
}

void TestSupportWidget::requiredFieldsChecked()
{
    QFETCH(QString, first);
    QFETCH(int, category);
    QFETCH(QString, description);
    QFETCH(QString, snack);
    auto page = showPage();
    ModalOverlayHost *dialog = openDialog(*page);
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(u"ticketFirstName"_s)->setText(first);
    dialog->findChild<QComboBox *>(u"ticketCategory"_s)->setCurrentIndex(category);
    dialog->findChild<QPlainTextEdit *>(u"ticketDescription"_s)->setPlainText(description);
    dialog->findChild<QPushButton *>(u"ticketSubmit"_s)->click();
    // The message shows on the dialog's panel rather than the page, and the dialog stays open.
    QLabel *shown = SnackBar::current(dialog->panel());
    QVERIFY(shown);
    QCOMPARE(shown->text(), snack);
    QVERIFY(dialog->isVisible());
    // The 50 ms wait gives any request that was wrongly sent time to reach the log before the
    // count is checked for zero.
    QTest::qWait(50);
    QCOMPARE(creates(), 0);
}

void TestSupportWidget::createSendsTrimmedFieldsAndReloads()
{
    auto page = showPage();
    QTRY_VERIFY(!page->isLoading());
    ModalOverlayHost *dialog = openDialog(*page);
    // The fields are filled from the preferences that init() wrote.
    QCOMPARE(dialog->findChild<QLineEdit *>(u"ticketFirstName"_s)->text(), u"سارا"_s); // prefilled
    QCOMPARE(dialog->findChild<QLineEdit *>(u"ticketMobile"_s)->text(), u"09120000000"_s);
    bool optional = false;
    for (QLabel *l : dialog->findChildren<QLabel *>())
        optional |= l->text() == u"توضیحات (اختیاری)"_s;
    QVERIFY(optional);
    dialog->findChild<QLineEdit *>(u"ticketLastName"_s)->setText(u"  احمدی  "_s);
    dialog->findChild<QPlainTextEdit *>(u"ticketDescription"_s)->setPlainText(u"   "_s);
    dialog->findChild<QPushButton *>(u"ticketSubmit"_s)->click();
    // Both buttons are checked right after the click, before the reply arrives. They stay disabled
    // while the request is in flight.
    QVERIFY(!dialog->findChild<QPushButton *>(u"ticketSubmit"_s)->isEnabled());
    QVERIFY(!dialog->findChild<QPushButton *>(u"ticketCancel"_s)->isEnabled());
    // The dialog closes first. The reload that follows then brings the new ticket to the top of
    // five.
    QTRY_VERIFY(!page->createDialog());
    QTRY_COMPARE(page->tickets().size(), 5);
    QCOMPARE(page->tickets().first().value(u"category"_s).toString(), u"online"_s);
    QCOMPARE(SnackBar::current(page.get())->text(), u"درخواست شما با موفقیت ثبت شد"_s);
    const QString log = m_server.requestLog();
    // The request must hold the trimmed last name as percent-encoded UTF-8, followed by the
    // remaining fields in this order: notary_title empty, the mobile number, category online, then
    // description.
    QVERIFY(log.contains(
        u"buyer_lastname=%D8%A7%D8%AD%D9%85%D8%AF%DB%8C&notary_title=&mobile_number=09120000000&category=online&description=\""_s));
}

void TestSupportWidget::createOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("snack");
    QTest::newRow("refused with message") << 200 << uR"({"success":false,"message":"تکراری است"})"_s << u"تکراری است"_s;
    QTest::newRow("refused") << 200 << uR"({"success":false})"_s << u"خطا در ثبت درخواست"_s;
    QTest::newRow("500") << 500 << QString() << u"خطا در ارتباط با سرور"_s;
    // A message that is a number rather than text is treated like a missing message.
    QTest::newRow("success without text message")
        << 200 << uR"({"success":true,"message":5})"_s << u"خطا در ارتباط با سرور"_s;
}

void TestSupportWidget::createOutcomes()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, snack);
    QVERIFY(answer(u"create"_s, status, body));
    auto page = showPage();
    QTRY_VERIFY(!page->isLoading());
    // Loads are counted after the first one has finished, so any reload caused by the create would
    // raise the count.
    const int loads = int(m_server.requestLog().count(u"action=get_my_tickets"_s));
    ModalOverlayHost *dialog = openDialog(*page);
    // The form is submitted with only its prefilled fields. The earlier test shows the description
    // is optional for the default category, so the form checks pass.
    dialog->findChild<QPushButton *>(u"ticketSubmit"_s)->click();
    QTRY_VERIFY(!page->createDialog()); // closed whatever the outcome
    QTRY_VERIFY(SnackBar::current(page.get()));
    QCOMPARE(SnackBar::current(page.get())->text(), snack);
    // The wait gives any stray reload time to reach the log. None of these outcomes may reload the
    // list.
    QTest::qWait(100);
    QCOMPARE(int(m_server.requestLog().count(u"action=get_my_tickets"_s)), loads); // no reload
}

void TestSupportWidget::listFailures()
{
    // Each failure answers just one load. The server's message is shown as is; success false with
    // no message gives the fetch error, and a 500 gives the server-contact message. The retry then
    // gets the default list of four cards.
    QVERIFY(answer(u"get_my_tickets"_s, 200, uR"({"success":false,"message":"نشست منقضی شده"})"_s, 1));
    auto page = showPage();
    QTRY_COMPARE(page->errorMessage(), u"نشست منقضی شده"_s);
    QVERIFY(answer(u"get_my_tickets"_s, 200, uR"({"success":false})"_s, 1));
    // Calling _loadTickets() directly starts a reload without using the retry button.
    page->_loadTickets();
    QTRY_COMPARE(page->errorMessage(), u"خطا در دریافت اطلاعات"_s);
    QVERIFY(answer(u"get_my_tickets"_s, 500, {}, 1));
    page->_loadTickets();
    QTRY_COMPARE(page->errorMessage(), u"خطا در ارتباط با سرور"_s);
    page->findChild<QPushButton *>(u"ticketsRetry"_s)->click();
    QTRY_COMPARE(page->cards().size(), 4);
}

void TestSupportWidget::newRequestFitsItsWindow_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<bool>("scrolls");
    // At 1000×700 and 1000×420 the form must scroll, so the description is not wholly visible. At
    // 1280×800 it must fit.
    QTest::newRow("start size") << QSize(1000, 700) << true;
    QTest::newRow("1280x800") << QSize(1280, 800) << false;
    QTest::newRow("short window") << QSize(1000, 420) << true;
}

void TestSupportWidget::newRequestFitsItsWindow()
{
    QFETCH(QSize, windowSize);
    QFETCH(bool, scrolls);
    auto page = showPage();
    page->resize(windowSize);
    ModalOverlayHost *dialog = openDialog(*page);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    // Pending events are processed so the layout settles before any geometry is read.
    QApplication::processEvents();
    auto *description = dialog->findChild<QPlainTextEdit *>(u"ticketDescription"_s);
    QWidget *content = description->parentWidget();
    // The test relies on the description sitting directly in the form's content widget, whose
    // parent is the viewport it scrolls in.
    QWidget *viewport = content->parentWidget();
    // shownWhole() is false when any ancestor up to the dialog clips the widget, so here it also
    // tells whether the form scrolls.
    QCOMPARE(velunor::test::shownWhole(description, dialog), !scrolls);
    // Whatever the height, every label and field is whole across: none runs under
    // the scroll bar or past the column's edge.
    for (QWidget *w : content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible())
            continue;
        const QRect inViewport(w->mapTo(viewport, QPoint(0, 0)), w->size());
        // Each child must lie across the viewport's full width. A label narrower than its size
        // hint would show cut-off text.
        QVERIFY2(inViewport.left() >= 0 && inViewport.right() < viewport->width(), w->metaObject()->className());
        if (auto *label = qobject_cast<QLabel *>(w))
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }
    // The form column is kept between 400 and 500 pixels wide at every window size.
    QVERIFY(content->width() >= 400 && content->width() <= 500);
    velunor::test::keepPicture(dialog, u"support-new-request-%1x%2"_s.arg(windowSize.width()).arg(windowSize.height()));
    // The buttons must be wholly visible at every size, including the sizes where the form
    // scrolls.
    QVERIFY(velunor::test::shownWhole(dialog->findChild<QPushButton *>(u"ticketSubmit"_s), dialog));
    QVERIFY(velunor::test::shownWhole(dialog->findChild<QPushButton *>(u"ticketCancel"_s), dialog));
}

// Widgets are built here, so a full QApplication is needed.
QTEST_MAIN(TestSupportWidget)
#include "test_support_widget.moc"
