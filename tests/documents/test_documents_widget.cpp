/*
 * Exercises DocumentsWidget against a development server process that the test steers with compact
 * JSON control messages, covering paging, category choice, debounced search, content previews,
 * error views, clipboard copy and the sample-request dialog. initTestCase starts the server once
 * and hands its URL to the widget through an environment variable. init resets the server and
 * writes fresh buyer preferences before every test, and cleanup deletes any top-level dialog a
 * test left behind. Each test builds its page through showPage and then waits, with QTRY_ macros,
 * on loading flags or on counts in the server's request log. Answers meant to shape the first load
 * are therefore registered before showPage.
 */
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/modal_overlay_host.h"
#include "core/ui/snack_bar.h"
#include "devserver_process.h"
#include "documents/documents_widget.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestDocumentsWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pages_data();
    void pages();
    void totalsDecideThePager_data();
    void totalsDecideThePager();
    void pagingButtons();
    void categoryChoiceStartsAtPageOne();
    void searchSentAsTypedOncePerPause();
    void preview_data();
    void preview();
    void categoryFilterIgnoresCase();
    void failedCategoriesShowTheErrorView();
    void failedLoadKeepsTheShownPageNumber();
    void copyFillsTheClipboard();
    void requestDialog_data();
    void requestDialog();

private:
    // Sends the server a control message for the /documents endpoint and returns whether the
    // server took it, which callers wrap in QVERIFY. The body key is added only for a non-null
    // string, so the default argument leaves it out. times and delay_ms are forwarded as given;
    // pagingButtons passes 1 and 200 to slow down a single reply.
    bool answer(const QString &action, int status, const QString &body = {}, int times = -1, int delay = 0)
    {
        QJsonObject o{{u"endpoint"_s, u"/documents"_s},
                      {u"action"_s, action},
                      {u"status"_s, status},
                      {u"times"_s, times},
                      {u"delay_ms"_s, delay}};
        if (!body.isNull())
            o.insert(u"body"_s, body);
        return m_server.control(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    std::unique_ptr<DocumentsWidget> showPage();
    // Counts substring hits in the whole request log, so the needle must match once per request,
    // as "action=get_documents" or "action=create" do.
    int count(const QString &needle) const { return int(m_server.requestLog().count(needle)); }

    // The server lives for the whole run, m_dir holds the settings file, and m_prefs is rebuilt
    // for each test on that file.
    test::DevServerProcess m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
};

void TestDocumentsWidget::initTestCase()
{
    AppTheme::install(*qApp);
    // Right-to-left direction is set before any page exists, so every page is laid out the way the
    // app lays it out.
    qApp->setLayoutDirection(Qt::RightToLeft);
    QVERIFY(m_server.start());
    // The API URL is only known after start succeeds, so the variable is set afterwards and before
    // any widget reads it.
    qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
}

void TestDocumentsWidget::init()
{
    // Resets the server before each test so that answers scripted by an earlier test are not
    // applied to this one.
    QVERIFY(m_server.control(uR"({"reset":true})"_s));
    m_prefs = std::make_unique<SharedPreferencesManager>(
        std::make_shared<SettingsStore>(m_dir.filePath(u"settings.json"_s)));
    // These buyer fields feed the sample-request form; requestDialog expects the first name to
    // come back prefilled.
    m_prefs->setBuyerName(u"سارا"_s);
    m_prefs->setBuyerLastname(u"احمدی"_s);
    m_prefs->setMobileNumber(u"0912"_s);
    // Waits for the store's pending writes to finish before the test body starts.
    m_prefs->store().waitForWrites();
}

void TestDocumentsWidget::cleanup()
{
    // Dialogs are top-level widgets that outlive the page's unique_ptr, so they are deleted here,
    // before m_prefs is reset.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(w))
            delete w;
    }
    m_prefs.reset();
}

std::unique_ptr<DocumentsWidget> TestDocumentsWidget::showPage()
{
    auto page = std::make_unique<DocumentsWidget>(*m_prefs);
    page->resize(900, 700);
    // A 40 ms search delay keeps the debounce tests short while still letting several keystrokes
    // fall within one pause.
    page->setSearchDelayForTesting(40);
    page->show();
    return page;
}

void TestDocumentsWidget::pages_data()
{
    // Each page holds 20 documents and there is at least one page: 41 gives 3 (20+20+1), 40 gives
    // 2, and both 0 and 1 give 1.
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("pages");
    QTest::newRow("41") << 41 << 3;
    QTest::newRow("40") << 40 << 2;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 1;
}

void TestDocumentsWidget::pages()
{
    QFETCH(int, total);
    QFETCH(int, pages);
    QCOMPARE(DocumentsWidget::pagesFor(total), pages);
}

void TestDocumentsWidget::totalsDecideThePager_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("pager");
    // Only a positive total shows the pager; a missing or null total hides it even when one
    // document is listed.
    QTest::newRow("total 0") << uR"({"success":true,"documents":[],"total":0})"_s << false;
    QTest::newRow("total absent") << uR"({"success":true,"documents":[{"title":"a","content":"b"}]})"_s << false;
    QTest::newRow("total null") << uR"({"success":true,"documents":[{"title":"a","content":"b"}],"total":null})"_s
                                << false;
    QTest::newRow("total 41") << uR"({"success":true,"documents":[{"title":"a","content":"b"}],"total":41})"_s << true;
}

void TestDocumentsWidget::totalsDecideThePager()
{
    QFETCH(QString, body);
    QFETCH(bool, pager);
    QVERIFY(answer(u"get_documents"_s, 200, body));
    auto page = showPage();
    // Waits for both loads to end and for at least one documents request, so the pager reflects
    // the scripted reply rather than the initial state.
    QTRY_VERIFY(!page->isLoadingCategories() && !page->isLoadingDocuments() && count(u"action=get_documents"_s) >= 1);
    QCOMPARE(page->isPagerShown(), pager);
}

void TestDocumentsWidget::pagingButtons()
{
    auto page = showPage();
    // The server's default data fills page one with 20 documents over 3 pages, so on the first
    // page only "next" is enabled.
    QTRY_COMPARE(page->documents().size(), 20);
    QCOMPARE(page->totalPages(), 3);
    QCOMPARE(page->pageLabel()->text(), u"صفحه ۱ از ۳"_s);
    QVERIFY(!page->previousButton()->isEnabled());
    QVERIFY(page->nextButton()->isEnabled());
    // One reply is delayed by 200 ms so the test can see both buttons disabled while that load is
    // running.
    QVERIFY(answer(u"get_documents"_s, 200, {}, 1, 200)); // slow: the buttons wait
    page->nextButton()->click();
    QVERIFY(page->isLoadingDocuments());
    QVERIFY(!page->previousButton()->isEnabled());
    QVERIFY(!page->nextButton()->isEnabled());
    QTRY_VERIFY(!page->isLoadingDocuments());
    // The second move lands on page 3, which holds the single remaining document of 41, so "next"
    // is disabled there.
    page->nextButton()->click();
    QTRY_COMPARE(page->documents().size(), 1);
    QCOMPARE(page->currentPage(), 3);
    QVERIFY(!page->nextButton()->isEnabled());
    QVERIFY(page->previousButton()->isEnabled());
    // When VELUNOR_SHOTS names a folder, page two is saved there as a picture once its load ends.
    if (!qEnvironmentVariableIsEmpty("VELUNOR_SHOTS")) {
        page->previousButton()->click();
        QTRY_VERIFY(!page->isLoadingDocuments());
        page->grab().save(qEnvironmentVariable("VELUNOR_SHOTS") + u"/documents-page.png"_s);
    }
}

void TestDocumentsWidget::categoryChoiceStartsAtPageOne()
{
    auto page = showPage();
    QTRY_COMPARE(page->documents().size(), 20);
    // Moves to page 3, waiting for each load, so the category choice below has a page other than 1
    // to reset.
    page->_nextPage();
    QTRY_VERIFY(!page->isLoadingDocuments());
    page->_nextPage();
    QTRY_COMPARE(page->currentPage(), 3);
    QTRY_VERIFY(!page->isLoadingDocuments());
    page->_showCategoryModal();
    ModalOverlayHost *dialog = page->openDialog();
    QVERIFY(dialog);
    // The modal lists two category entries besides the "all" radio, which is checked because no
    // category is chosen yet.
    const auto entries = dialog->findChildren<QRadioButton *>(u"categoryEntry"_s);
    QCOMPARE(entries.size(), 2);
    QVERIFY(dialog->findChild<QRadioButton *>(u"categoryAll"_s)->isChecked());
    entries.at(1)->click();
    QTRY_VERIFY(!page->openDialog());
    // The trailing quote marks the end of the logged query, so the request must carry page=1 and
    // category_id=2 with nothing after them.
    QTRY_VERIFY(m_server.requestLog().contains(u"page=1&per_page=20&category_id=2\""_s));
    QCOMPARE(page->currentPage(), 1);
    page->_showCategoryModal();
    page->openDialog()->findChild<QRadioButton *>(u"categoryAll"_s)->click();
    QTRY_VERIFY(!page->isLoadingDocuments());
    // Choosing "all" again drops category_id from the newest request, which again asks for page 1.
    QVERIFY(m_server.requestLog().split(u'\n').last().contains(u"page=1&per_page=20\""_s));
}

void TestDocumentsWidget::searchSentAsTypedOncePerPause()
{
    auto page = showPage();
    QTRY_COMPARE(page->documents().size(), 20);
    const int before = count(u"action=get_documents"_s);
    // The leading and trailing spaces are kept and percent-encoded as %20, and all four keystrokes
    // produce a single request once the delay passes.
    QTest::keyClicks(page->searchField(), u" ab "_s);
    QTRY_COMPARE(count(u"action=get_documents"_s), before + 1);
    QVERIFY(m_server.requestLog().contains(u"search=%20ab%20&page=1"_s));
    page->searchField()->clear(); // the clear button's effect: at once
    QCOMPARE(count(u"action=get_documents"_s) >= before + 1, true);
    // Clearing the field produces exactly one further request, two in all since the typing began.
    QTRY_COMPARE(count(u"action=get_documents"_s), before + 2);
}

void TestDocumentsWidget::preview_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("preview");
    // A preview keeps at most three lines and at most 150 characters, adding "..." when it cuts.
    // Splitting "a\nb\nc\n" on line feeds gives four parts, so it is cut to three lines even
    // though the fourth is empty.
    QTest::newRow("five lines") << u"a\nb\nc\nd\ne"_s << u"a\nb\nc..."_s;
    QTest::newRow("200 characters") << QString(200, u'x') << QString(150, u'x') + u"..."_s;
    QTest::newRow("two lines") << u"a\nb"_s << u"a\nb"_s;
    QTest::newRow("three lines and a line feed") << u"a\nb\nc\n"_s << u"a\nb\nc..."_s;
}

void TestDocumentsWidget::preview()
{
    QFETCH(QString, content);
    QFETCH(QString, preview);
    QCOMPARE(DocumentsWidget::_getPreview(content), preview);
}

void TestDocumentsWidget::categoryFilterIgnoresCase()
{
    // Titles are matched as case-insensitive substrings: "lEASE" and "contr" both find id 2, a
    // null text keeps both entries, and "xyz" finds none.
    const QList<QJsonObject> all{{{u"id"_s, 1}, {u"title"_s, u"وکالت‌نامه"_s}},
                                 {{u"id"_s, 2}, {u"title"_s, u"Lease Contracts"_s}}};
    QCOMPARE(DocumentsWidget::filterCategories(all, u"lEASE"_s).size(), 1);
    QCOMPARE(DocumentsWidget::filterCategories(all, u"contr"_s).first().value(u"id"_s).toInt(), 2);
    QCOMPARE(DocumentsWidget::filterCategories(all, QString()).size(), 2);
    QCOMPARE(DocumentsWidget::filterCategories(all, u"xyz"_s).size(), 0);
}

void TestDocumentsWidget::failedCategoriesShowTheErrorView()
{
    // A 500 on categories and a 200 reply whose success is false lead to two different error
    // texts. refresh retries the categories load, so the second answer is read.
    QVERIFY(answer(u"get_categories"_s, 500));
    auto page = showPage();
    QTRY_COMPARE(page->errorMessage(), u"خطا در ارتباط با سرور"_s);
    QVERIFY(answer(u"get_categories"_s, 200, uR"({"success":false})"_s));
    page->refresh();
    QTRY_COMPARE(page->errorMessage(), u"خطا در دریافت اطلاعات"_s);
}

void TestDocumentsWidget::failedLoadKeepsTheShownPageNumber()
{
    auto page = showPage();
    QTRY_COMPARE(page->documents().size(), 20);
    // A single failing reply: the failed move to page 2 leaves the page number and its label at
    // page 1, and the next click asks for page 2 again.
    QVERIFY(answer(u"get_documents"_s, 500, {}, 1));
    page->nextButton()->click();
    QTRY_VERIFY(!page->isLoadingDocuments());
    QCOMPARE(page->currentPage(), 1);
    QCOMPARE(page->pageLabel()->text(), u"صفحه ۱ از ۳"_s);
    page->nextButton()->click();
    QTRY_VERIFY(m_server.requestLog().split(u'\n').last().contains(u"page=2&per_page=20"_s));
}

void TestDocumentsWidget::copyFillsTheClipboard()
{
    auto page = showPage();
    QTRY_COMPARE(page->documents().size(), 20);
    // Opens the detail of the first document. Copying fills the clipboard with its content, shows
    // the snack bar inside the dialog's panel, and leaves the dialog open.
    page->_showDocumentDetail(page->documents().first());
    ModalOverlayHost *dialog = page->openDialog();
    QVERIFY(dialog);
    dialog->findChild<QPushButton *>(u"copyContent"_s)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), page->documents().first().value(u"content"_s).toString());
    QCOMPARE(SnackBar::current(dialog->panel())->text(), u"محتوا کپی شد"_s);
    QVERIFY(dialog->isVisible());
}

void TestDocumentsWidget::requestDialog_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("snack");
    // A blank description is refused before anything is sent and leaves a snack in the dialog.
    // Success sends, closes the dialog and shows a snack on the page. A success:false reply keeps
    // the dialog with an error snack, and a 500 keeps it with no snack.
    QTest::newRow("blank description") << u"  "_s << 200 << QString() << false << false
                                       << u"لطفاً تمام فیلدهای الزامی را پر کنید"_s;
    QTest::newRow("success") << u"وکالت فروش خودرو"_s << 200 << QString() << true << true
                             << u"درخواست شما با موفقیت ثبت شد"_s;
    QTest::newRow("refused") << u"وکالت"_s << 200 << uR"({"success":false})"_s << true << false
                             << u"خطا در ثبت درخواست"_s;
    QTest::newRow("500") << u"وکالت"_s << 500 << QString() << true << false << QString();
}

void TestDocumentsWidget::requestDialog()
{
    QFETCH(QString, description);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, sent);
    QFETCH(bool, closes);
    QFETCH(QString, snack);
    // Only the refused and failing rows script the /support create answer; the success row relies
    // on the server's reply after reset.
    if (status != 200 || !body.isNull()) {
        QJsonObject o{{u"endpoint"_s, u"/support"_s}, {u"action"_s, u"create"_s}, {u"status"_s, status}};
        if (!body.isNull())
            o.insert(u"body"_s, body);
        QVERIFY(m_server.control(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))));
    }
    auto page = showPage();
    QTRY_VERIFY(!page->isLoadingCategories());
    page->findChild<QPushButton *>(u"requestSample"_s)->click();
    // QPointer turns null when the dialog is deleted, which is how a closed dialog is detected
    // below.
    QPointer<ModalOverlayHost> dialog = page->openDialog();
    QVERIFY(dialog);
    // The dialog is not dismissed by a click on its barrier.
    QCOMPARE(dialog->dismissal().onBarrierClick, false);
    QCOMPARE(dialog->findChild<QLineEdit *>(u"sampleFirstName"_s)->text(), u"سارا"_s);
    dialog->findChild<QPlainTextEdit *>(u"sampleDescription"_s)->setPlainText(description);
    dialog->findChild<QPushButton *>(u"sampleSubmit"_s)->click();
    if (sent)
        QTRY_COMPARE(count(u"action=create"_s), 1);
    else
        QCOMPARE(count(u"action=create"_s), 0);
    if (closes) {
        QTRY_VERIFY(!dialog);
        QCOMPARE(SnackBar::current(page.get())->text(), snack);
        // The logged create request names the sample_document category and carries a description
        // field.
        QVERIFY(m_server.requestLog().contains(u"category=sample_document&description="_s));
        return;
    }
    // After a refused or failed submit the button is enabled again, the dialog stays, and the
    // typed description is still there.
    QTRY_VERIFY(dialog->findChild<QPushButton *>(u"sampleSubmit"_s)->isEnabled());
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->findChild<QPlainTextEdit *>(u"sampleDescription"_s)->toPlainText(), description); // input kept
    QLabel *shown = SnackBar::current(dialog->panel());
    if (snack.isEmpty())
        QVERIFY(!shown);
    else
        QCOMPARE(shown->text(), snack);
}

QTEST_MAIN(TestDocumentsWidget)
#include "test_documents_widget.moc"
