/*
 * Tests DocumentsWidgetState against a local ServerFixture that serves two categories and 41
 * documents by default. Loading categories leads on to page 1 of the documents at 20 per page,
 * which gives 3 pages. `answer` overrides one action's reply, and init resets the server before
 * each test, so overrides do not leak between tests. The tests cover paging at both ends, failed
 * pages that keep the shown one, category failures with their retry, category and search
 * parameters in requests, and which SampleRequest fields are required.
 */
#include <QtTest>

#include <QJsonObject>

#include "documents/documents_widget_state.h"
#include "server_fixture.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestDocumentsState : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void categoriesThenTheFirstPage();
    void pagesStopAtBothEnds();
    void failedPageKeepsTheShownOne_data();
    void failedPageKeepsTheShownOne();
    void failedCategories_data();
    void failedCategories();
    void categoryAndSearchGoToTheServer();
    void sampleRequestNeedsItsFields_data();
    void sampleRequestNeedsItsFields();

private:
    // Overrides the reply to `action` on /documents with this status and body. The tests pass
    // times=1, so only the next request of that action is affected and later ones get the default
    // reply.
    bool answer(const QString &action, int status, const QString &body = {}, int times = -1)
    {
        return m_server.answer(u"/documents"_s, action, status, body, times);
    }
    // A state whose first page has come.
    std::unique_ptr<DocumentsWidgetState> loaded();

    test::ServerFixture m_server;
};

void TestDocumentsState::initTestCase() { QVERIFY(m_server.start()); }

void TestDocumentsState::init() { QVERIFY(m_server.reset()); }

// Returns null when the first page never arrives, so callers check it with QVERIFY before use.
std::unique_ptr<DocumentsWidgetState> TestDocumentsState::loaded()
{
    auto state = std::make_unique<DocumentsWidgetState>(m_server.prefs());
    state->loadCategories();
    if (!QTest::qWaitFor([&] { return !state->isLoadingDocuments() && !state->documents().isEmpty(); }))
        return nullptr;
    return state;
}

void TestDocumentsState::categoriesThenTheFirstPage()
{
    DocumentsWidgetState state(m_server.prefs());
    QVERIFY(state.isLoadingCategories()); // the page opens on its loading view
    QSignalSpy changes(&state, &DocumentsWidgetState::changed);
    state.loadCategories();
    QTRY_VERIFY(!state.isLoadingCategories() && !state.isLoadingDocuments() && !state.documents().isEmpty());
    QCOMPARE(state.categories().size(), 2);
    QCOMPARE(state.documents().size(), 20);
    QCOMPARE(state.total(), 41);
    QCOMPARE(state.totalPages(), 3);
    QCOMPARE(state.currentPage(), 1);
    QVERIFY(state.errorMessage().isEmpty());
    // The query ends right after per_page, so no category parameter was sent.
    QVERIFY(m_server.lastRequest().contains(u"search=&page=1&per_page=20\""_s));
    QVERIFY(changes.count() >= 3); // categories asked, come; documents asked, come
}

void TestDocumentsState::pagesStopAtBothEnds()
{
    auto state = loaded();
    QVERIFY(state);
    // The number of get_documents requests made so far, so the count below measures only this
    // test's steps.
    const int asked = int(m_server.log().count(u"action=get_documents"_s));
    // On page 1, stepping back does nothing and starts no load.
    state->previousPage();
    QVERIFY(!state->isLoadingDocuments());
    state->nextPage();
    state->nextPage(); // while the page is loading: not a second step
    QTRY_VERIFY(!state->isLoadingDocuments());
    // Page 3 holds the single remaining document (41 - 40).
    state->nextPage();
    QTRY_COMPARE(state->documents().size(), 1);
    QCOMPARE(state->currentPage(), 3);
    state->nextPage();
    QVERIFY(!state->isLoadingDocuments());
    // Exactly two requests, for pages 2 and 3. The second step while loading and the step past the
    // last page sent nothing.
    QCOMPARE(int(m_server.log().count(u"action=get_documents"_s)), asked + 2);
    state->previousPage();
    QTRY_COMPARE(state->documents().size(), 20);
    QCOMPARE(state->currentPage(), 2);
}

void TestDocumentsState::failedPageKeepsTheShownOne_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::newRow("http error") << 500 << QString();
    QTest::newRow("refused") << 200 << uR"({"success":false,"message":"x"})"_s;
    QTest::newRow("documents not a list") << 200 << uR"({"success":true,"documents":{},"total":41})"_s;
    QTest::newRow("a document not a map") << 200 << uR"({"success":true,"documents":[1],"total":41})"_s;
}

void TestDocumentsState::failedPageKeepsTheShownOne()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    auto state = loaded();
    QVERIFY(state);
    const QList<QJsonObject> shown = state->documents();
    // Only the next get_documents request fails; the categories were loaded earlier.
    QVERIFY(answer(u"get_documents"_s, status, body, 1));
    state->nextPage();
    // The page moves to 2 at once, then falls back to 1 when the request fails.
    QCOMPARE(state->currentPage(), 2);
    QTRY_VERIFY(!state->isLoadingDocuments());
    QCOMPARE(state->currentPage(), 1);
    QCOMPARE(state->documents(), shown);
    QCOMPARE(state->totalPages(), 3);
    QVERIFY(state->errorMessage().isEmpty()); // only the categories fill the error view
}

void TestDocumentsState::failedCategories_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("http error") << 500 << QString() << u"خطا در ارتباط با سرور"_s;
    QTest::newRow("refused") << 200 << uR"({"success":false})"_s << u"خطا در دریافت اطلاعات"_s;
    QTest::newRow("refused with message")
        << 200 << uR"({"success":false,"message":"نشست نامعتبر"})"_s << u"نشست نامعتبر"_s;
    QTest::newRow("categories not a list")
        << 200 << uR"({"success":true,"categories":"a"})"_s << u"خطا در ارتباط با سرور"_s;
}

void TestDocumentsState::failedCategories()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, error);
    // Set before the state exists, so the first categories request gets the failure.
    QVERIFY(answer(u"get_categories"_s, status, body, 1));
    DocumentsWidgetState state(m_server.prefs());
    state.loadCategories();
    QTRY_VERIFY(!state.isLoadingCategories());
    QCOMPARE(state.errorMessage(), error);
    QVERIFY(!state.isLoadingDocuments());
    QVERIFY(!m_server.log().contains(u"get_documents"_s)); // no documents without categories
    state.loadCategories(); // the retry
    // The retry clears the error at once; the request itself now gets the default reply.
    QVERIFY(state.errorMessage().isEmpty());
    QTRY_COMPARE(state.documents().size(), 20);
}

void TestDocumentsState::categoryAndSearchGoToTheServer()
{
    auto state = loaded();
    QVERIFY(state);
    state->nextPage();
    QTRY_VERIFY(!state->isLoadingDocuments());
    // Choosing a category resets the page from 2 to 1 but starts no load, so the test starts one
    // itself.
    state->chooseCategory(QJsonObject{{u"id"_s, 2}, {u"title"_s, u"Lease Contracts"_s}});
    QCOMPARE(state->currentPage(), 1);
    QCOMPARE(state->categoryTitle(), u"Lease Contracts"_s);
    state->loadDocuments();
    QTRY_VERIFY(!state->isLoadingDocuments());
    QVERIFY(m_server.lastRequest().contains(u"page=1&per_page=20&category_id=2\""_s));
    // A zero pause sends the search without waiting.
    state->setSearchPause(0);
    state->searchEdited(u"sample 1"_s);
    // The space in the search text is percent-encoded, and the search starts again at page 1.
    QTRY_VERIFY(m_server.lastRequest().contains(u"search=sample%201&page=1"_s));
    QTRY_VERIFY(!state->isLoadingDocuments());
    state->searchEdited(QString()); // emptied: at once
    QVERIFY(state->isLoadingDocuments());
    // Going back to all categories gives the default title and no category id.
    state->chooseCategory(std::nullopt);
    QCOMPARE(state->categoryTitle(), u"همه"_s);
    QVERIFY(!state->categoryId());
}

void TestDocumentsState::sampleRequestNeedsItsFields_data()
{
    QTest::addColumn<int>("emptied"); // which field is left empty, -1 for none
    QTest::addColumn<bool>("complete");
    QTest::newRow("all given") << -1 << true;
    QTest::newRow("no first name") << 0 << false;
    QTest::newRow("no last name") << 1 << false;
    QTest::newRow("no office: optional") << 2 << true;
    QTest::newRow("no mobile") << 3 << false;
    QTest::newRow("no description") << 4 << false;
}

void TestDocumentsState::sampleRequestNeedsItsFields()
{
    QFETCH(int, emptied);
    QFETCH(bool, complete);
    DocumentsWidgetState::SampleRequest request{u"سارا"_s, u"احمدی"_s, u"دفتر ۱۲"_s, u"0912"_s,
                                                u"وکالت‌نامه"_s};
    // Pointers in the same order as the data rows' indices, so index 2 is the office title, the
    // only optional field.
    QString *fields[] = {&request.firstName, &request.lastName, &request.officeTitle, &request.mobile,
                         &request.description};
    if (emptied >= 0)
        fields[emptied]->clear();
    QCOMPARE(request.isComplete(), complete);
}

QTEST_GUILESS_MAIN(TestDocumentsState)
#include "test_documents_state.moc"
