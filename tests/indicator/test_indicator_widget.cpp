/*
 * Tests IndicatorWidget, the letters register page, either over a real temporary archive seeded
 * with the fixture helpers or over a ScriptedLoader whose futures the test completes by hand. init
 * gives each test a fresh folder and points the archive path preference at it. cleanup makes the
 * database thread and the archive index let go of that folder before it is removed. Real-archive
 * tests wait on isLoading after each action, while scripted tests answer the recorded calls in a
 * chosen order to check that only the newest load changes the page. RecordingManagerUi is
 * installed through ArchiveManagerUi::setInstance and answers the archive manager menu with a
 * fixed choice.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "core/public.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/snack_bar.h"
#include "core_archive/ui/archive_page_frame.h"
#include "indicator/confirm_alert.h"
#include "indicator/indicator_widget.h"
#include "indicator/letter_form_dialog.h"
#include "register_fixture.h"
#include "test_archive_index.h"
#include "typing.h"
#include "widget_geometry.h"
#include <QTextEdit>

using namespace velunor;
using namespace velunor::testing;

namespace {

// Returns the text of the results stack's current page when that page is a QLabel, otherwise its
// objectName; the first QStackedWidget found under the page is used.
QString shownText(IndicatorWidget &page)
{
    auto *results = page.findChild<QStackedWidget *>();
    QWidget *current = results->currentWidget();
    if (auto *label = qobject_cast<QLabel *>(current))
        return label->text();
    return current->objectName();
}

QString labelText(QWidget &page, const char *name)
{
    auto *label = page.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// A loader whose answers the test gives, in any order.
struct ScriptedLoader {
    // One request made by the page: the page asked for, its query, and the promise whose future
    // the page is waiting on.
    struct Call {
        int page;
        LetterQuery query;
        std::shared_ptr<QPromise<LetterRegisterLoad>> promise;
    };
    QList<Call> calls;
    // The lambda captures this, so the ScriptedLoader must outlive the widget; tests declare it
    // before the page so it is destroyed after. Every call starts its promise at once and ignores
    // the archive root.
    IndicatorWidget::Loader loader()
    {
        return [this](const QString &, int page, const LetterQuery &query) {
            auto promise = std::make_shared<QPromise<LetterRegisterLoad>>();
            promise->start();
            calls.append({page, query, promise});
            return promise->future();
        };
    }
    // Adds the result and then finishes the promise, which lets the page's continuation run.
    // Failure cases set an exception on the promise directly instead.
    static void answer(const Call &call, LetterRegisterLoad load)
    {
        call.promise->addResult(std::move(load));
        call.promise->finish();
    }
};

// Builds a load whose page and statistics totals are both `total`, with the next number fixed at
// "14035"; otherFailureKeepsTheLastStatistics checks that these statistics survive a failed
// reload.
LetterRegisterLoad loadOf(int total, int page, QList<LetterRecord> items = {})
{
    LetterRegisterLoad load;
    load.page.total = total;
    load.page.items = std::move(items);
    load.pageNumber = page;
    load.stats.nextNumber = QStringLiteral("14035");
    load.stats.total = total;
    return load;
}

LetterRecord letterNumbered(const QString &number)
{
    LetterRecord r;
    // The id is parsed from the number, so numbers given here must be digits and distinct to give
    // distinct ids.
    r.id = number.toLongLong();
    r.number = number;
    r.kind = LetterKind::Out;
    r.status = QStringLiteral("sent");
    r.jy = 1403;
    r.jm = 1;
    r.jd = 1;
    r.party = QStringLiteral("طرف");
    return r;
}

} // namespace

class TestIndicatorWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagerAndClamping();
    void searchGoesToPageOne();
    void statisticsAndRows();
    void noArchiveFolder();
    void filterWithoutMatch();
    void tablesMissing();
    void otherFailureKeepsTheLastStatistics();
    void staleLoadNeverOverwritesANewerOne();
    void onlyTheNewestLoadClampsThePage();
    void searchDebounceAndBlanks();
    void deletedPartyStaysSelected();
    void listClearsTheFloatingToolbar();
    void snacksAfterSaveEditAndDelete();
    void declinedDeleteDoesNotReload();
    void managerChoicesReachTheirDialogs_data();
    void managerChoicesReachTheirDialogs();
    void filtersRowKeepsEveryLabelWhole_data();
    void filtersRowKeepsEveryLabelWhole();
    void warningsFollowTheSuccess();

private:
    QTemporaryDir m_settingsDir;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    // The settings folder and preferences live for the whole run; m_dir and m_root are replaced in
    // every init.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

namespace {

// Answers the archive manager menu with a fixed choice and records the dialogs asked for.
class RecordingManagerUi : public ArchiveManagerUi {
public:
    std::optional<ArchiveMenuAction> choice;
    bool monthDeleted = false;
    QStringList calls;

    QFuture<std::optional<ArchiveMenuAction>> showMenu(QWidget *) override { return QtFuture::makeReadyFuture(choice); }
    QFuture<void> showBackup(QWidget *, const QString &root) override
    {
        calls.append(QStringLiteral("backup ") + root);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> showImport(QWidget *, const QString &root) override
    {
        calls.append(QStringLiteral("import ") + root);
        return QtFuture::makeReadyFuture();
    }
    QFuture<bool> showMonthDelete(QWidget *, const QString &root) override
    {
        calls.append(QStringLiteral("deleteMonth ") + root);
        return QtFuture::makeReadyFuture(monthDeleted);
    }
};

} // namespace

void TestIndicatorWidget::initTestCase()
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(*qApp);
    m_prefs = std::make_unique<SharedPreferencesManager>(
        std::make_shared<SettingsStore>(m_settingsDir.filePath(QStringLiteral("settings.json"))));
}

void TestIndicatorWidget::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->path();
    m_prefs->setArchivePath(m_root);
}

void TestIndicatorWidget::cleanup()
{
    // Both the database thread and the archive index must release the folder before m_dir's
    // destructor deletes it.
    releaseOnDbThread();
    test::archiveIndex().close();
    m_dir.reset();
}

void TestIndicatorWidget::pagerAndClamping()
{
    // 41 letters at 20 per page make three pages, and the last page holds a single letter, the
    // oldest, because the newest comes first.
    const QList<LetterRecord> letters = seedLetters(m_root, 41);
    IndicatorWidget page(*m_prefs, {}, {});
    page.resize(1100, 760);
    page.show();
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(page.total(), 41);
    QCOMPARE(page.pageCount(), 3);
    QCOMPARE(labelText(page, "pageText"), QStringLiteral("صفحه ۱ از ۳"));
    QCOMPARE(labelText(page, "countPill"), QStringLiteral("۴۱ نامه"));
    QVERIFY(!page.findChild<QToolButton *>(QStringLiteral("previousPage"))->isEnabled());

    // The first move goes through the button and the second through nextPage, so both paths are
    // covered.
    page.findChild<QToolButton *>(QStringLiteral("nextPage"))->click();
    page.findChild<QToolButton *>(QStringLiteral("nextPage"))->isEnabled();
    QTRY_VERIFY(!page.isLoading());
    page.nextPage();
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(page.page(), 3);
    QCOMPARE(page.items().size(), 1);
    QCOMPARE(page.items().first().id, letters.first().id); // the oldest letter
    QVERIFY(!page.findChild<QToolButton *>(QStringLiteral("nextPage"))->isEnabled());

    // The only letter of the last page goes: the reload lands on page 2.
    test::letters().deleteLetter(m_root, letters.first().id);
    // With 40 letters left there are two pages, so the reload from page 3 is clamped to page 2,
    // which holds 20 letters.
    page.reload();
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(page.page(), 2);
    QCOMPARE(page.items().size(), 20);
    QCOMPARE(labelText(page, "pageText"), QStringLiteral("صفحه ۲ از ۲"));
}

void TestIndicatorWidget::searchGoesToPageOne()
{
    seedLetters(m_root, 41);
    IndicatorWidget page(*m_prefs, {}, {});
    page.show();
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());
    page.nextPage();
    QTRY_VERIFY(!page.isLoading());
    page.nextPage();
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(page.page(), 3);

    // Typing a search from page 3 sends the page back to page 1. clearFilters then restores all 41
    // letters, empties the box and hides itself.
    velunor::test::typeText(page.findChild<QLineEdit *>(QStringLiteral("searchBox")), QStringLiteral("طرف 1"));
    QTRY_COMPARE(page.page(), 1);
    QTRY_VERIFY(!page.isLoading());
    // "طرف 1" and "طرف 10" … "طرف 19"
    QCOMPARE(page.total(), 11);
    QCOMPARE(labelText(page, "pageText"), QStringLiteral("صفحه ۱ از ۱"));
    QVERIFY(page.findChild<QPushButton *>(QStringLiteral("clearFilters"))->isVisibleTo(&page));

    page.findChild<QPushButton *>(QStringLiteral("clearFilters"))->click();
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(page.total(), 41);
    QVERIFY(page.findChild<QLineEdit *>(QStringLiteral("searchBox"))->text().isEmpty());
    QVERIFY(!page.findChild<QPushButton *>(QStringLiteral("clearFilters"))->isVisibleTo(&page));
}

void TestIndicatorWidget::statisticsAndRows()
{
    // One incoming letter without a subject and one outgoing letter; the next-number label is
    // checked against the store's own statistics.
    LetterDraft draft = validDraft(LetterKind::In);
    draft.subject.clear();
    test::letters().save(m_root, draft);
    test::letters().save(m_root, validDraft(LetterKind::Out));
    IndicatorWidget page(*m_prefs, {}, {});
    page.show();
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());
    const LetterStats stats = test::letters().stats(m_root);
    QCOMPARE(labelText(page, "nextNumber"),
             QStringLiteral("شماره صادره بعدی: <b>%1</b>").arg(enToFa(stats.nextNumber)));
    QCOMPARE(labelText(page, "totalAll"), QStringLiteral("تعداد کل نامه‌ها: ۲"));
    QVERIFY(page.findChild<QWidget *>(QStringLiteral("statistics"))->isVisibleTo(&page));
    // Rows: the incoming letter without a subject shows no subject line.
    const QList<QWidget *> rows = page.findChildren<QWidget *>(QStringLiteral("letterRow"));
    QCOMPARE(rows.size(), 2);
    int withSubject = 0;
    for (QWidget *row : rows)
        withSubject += row->findChild<QLabel *>(QStringLiteral("subject")) ? 1 : 0;
    QCOMPARE(withSubject, 1);
    QCOMPARE(page.findChildren<QWidget *>(QStringLiteral("relatedFact")).size(), 0);
    // The letterhead is not set: its button is red.
    QVERIFY(page.letterheadMissing());
    QCOMPARE(page.findChild<QToolButton *>(QStringLiteral("letterheadButton"))->toolTip(),
             QStringLiteral("تنظیمات سربرگ (تنظیم نشده)"));
}

void TestIndicatorWidget::noArchiveFolder()
{
    // With the folder missing, initAndLoad ends at once, without any wait: the empty message
    // shows, statistics and the count pill are hidden, and the letterhead is not reported missing.
    m_prefs->setArchivePath(m_root + QStringLiteral("/gone"));
    IndicatorWidget page(*m_prefs, {}, {});
    page.resize(1000, 700);
    page.show();
    page.initAndLoad();
    QVERIFY(!page.isLoading());
    QCOMPARE(shownText(page), QStringLiteral("نامه‌ای ثبت نشده است"));
    QVERIFY(!page.findChild<QWidget *>(QStringLiteral("statistics"))->isVisibleTo(&page));
    QVERIFY(!page.findChild<QWidget *>(QStringLiteral("countPill"))->isVisibleTo(&page));
    QVERIFY(!page.letterheadMissing());

    // Adding a letter without an archive folder shows a snack bar in the red #f44336 instead of
    // opening the form.
    page.findChild<QPushButton *>(QStringLiteral("addLetter"))->click();
    QLabel *snack = SnackBar::current(&page);
    QVERIFY(snack);
    QCOMPARE(
        snack->text(),
        QStringLiteral(
            "محل ذخیره آرشیو انتخاب نشده نرم‌افزار را ری‌استارت کنید"));
    QVERIFY(snack->styleSheet().contains(QStringLiteral("#f44336")));
}

void TestIndicatorWidget::filterWithoutMatch()
{
    seedLetters(m_root, 3);
    IndicatorWidget page(*m_prefs, {}, {});
    page.show();
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());
    auto *status = page.findChild<QComboBox *>(QStringLiteral("statusFilter"));
    // No seeded letter has the status "final", so the combo shows it and the page shows its
    // no-result text rather than the empty-archive one; clearFilters puts the combo back at its
    // first entry.
    page.setStatusFilter(QStringLiteral("final"));
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(status->currentData().toString(), QStringLiteral("final"));
    QCOMPARE(shownText(page), QStringLiteral("نتیجه‌ای یافت نشد"));
    QVERIFY(!page.findChild<QWidget *>(QStringLiteral("countPill"))->isVisibleTo(&page));
    page.clearFilters();
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(status->currentIndex(), 0);
    QCOMPARE(page.total(), 3);
}

void TestIndicatorWidget::tablesMissing()
{
    // The store refuses when the letters tables are missing; the page shows its message in red.
    ScriptedLoader script;
    IndicatorWidget page(*m_prefs, {}, {}, nullptr, script.loader());
    page.show();
    page.initAndLoad();
    // The store's message is shown as it is, and the count pill stays hidden.
    script.calls.first().promise->setException(LetterException(QStringLiteral(
        "جدول‌های دفتر اندیکاتور در بایگانی ساخته نشده‌اند. نرم‌افزار را ری‌استارت کنید.")));
    script.calls.first().promise->finish();
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(
        shownText(page),
        QStringLiteral(
            "جدول‌های دفتر اندیکاتور در بایگانی ساخته نشده‌اند. نرم‌افزار را ری‌استارت کنید."));
    QVERIFY(!page.findChild<QWidget *>(QStringLiteral("countPill"))->isVisibleTo(&page));
}

void TestIndicatorWidget::otherFailureKeepsTheLastStatistics()
{
    ScriptedLoader script;
    IndicatorWidget page(*m_prefs, {}, {}, nullptr, script.loader());
    page.show();
    page.initAndLoad();
    // The first load succeeds with three letters. The reload then fails with a database error,
    // which shows a generic message and sets total to 0 while keeping the earlier next number and
    // overall count.
    ScriptedLoader::answer(script.calls.last(), loadOf(3, 1, {letterNumbered(QStringLiteral("14031"))}));
    QTRY_VERIFY(!page.isLoading());
    page.reload();
    script.calls.last().promise->setException(ArchiveError(ArchiveError::Kind::Database, QStringLiteral("disk")));
    script.calls.last().promise->finish();
    QTRY_VERIFY(!page.isLoading());
    QCOMPARE(shownText(page), QStringLiteral("خطا در بارگذاری نامه‌ها"));
    QCOMPARE(page.nextNumber(), QStringLiteral("14035"));
    QCOMPARE(page.totalAll(), 3);
    QCOMPARE(page.total(), 0);
}

void TestIndicatorWidget::staleLoadNeverOverwritesANewerOne()
{
    ScriptedLoader script;
    IndicatorWidget page(*m_prefs, {}, {}, nullptr, script.loader());
    page.show();
    page.initAndLoad();
    ScriptedLoader::answer(script.calls.last(), loadOf(1, 1, {letterNumbered(QStringLiteral("1"))}));
    QTRY_VERIFY(!page.isLoading());

    // The two filter changes make calls 1 and 2 after the initial call 0. The newer one is
    // answered first and the older one afterwards, and the older result must not replace the newer
    // items or the combo's value.
    page.setKindFilter(QStringLiteral("out")); // slow
    page.setKindFilter(QStringLiteral("in")); // quick
    QCOMPARE(script.calls.size(), 3);
    QCOMPARE(script.calls.at(2).query.kind, QStringLiteral("in"));
    ScriptedLoader::answer(script.calls.at(2), loadOf(1, 1, {letterNumbered(QStringLiteral("3"))}));
    QTRY_VERIFY(!page.isLoading());
    ScriptedLoader::answer(script.calls.at(1), loadOf(1, 1, {letterNumbered(QStringLiteral("2"))}));
    // Two passes of the event loop give any queued continuation of the stale future a chance to
    // run before the check.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(page.items().first().number, QStringLiteral("3"));
    QVERIFY(!page.isLoading());
    QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("kindFilter"))->currentData().toString(), QStringLiteral("in"));
}

void TestIndicatorWidget::onlyTheNewestLoadClampsThePage()
{
    ScriptedLoader script;
    IndicatorWidget page(*m_prefs, {}, {}, nullptr, script.loader());
    page.show();
    page.initAndLoad();
    // A total of 100 lets three answered nextPage calls reach page 4. The reload from page 4 is
    // left unanswered while the status filter starts a page-1 load, which is answered with a total
    // of 30, two pages.
    ScriptedLoader::answer(script.calls.last(), loadOf(100, 1, {letterNumbered(QStringLiteral("1"))}));
    QTRY_VERIFY(!page.isLoading());
    for (int i = 0; i < 3; ++i) {
        page.nextPage();
        ScriptedLoader::answer(script.calls.last(), loadOf(100, i + 2, {letterNumbered(QStringLiteral("1"))}));
        QTRY_VERIFY(!page.isLoading());
    }
    QCOMPARE(page.page(), 4);
    page.reload(); // old filter: would clamp to 2
    page.setStatusFilter(QStringLiteral("sent")); // new load for page 1
    ScriptedLoader::answer(script.calls.last(), loadOf(30, 1, {letterNumbered(QStringLiteral("9"))}));
    QTRY_VERIFY(!page.isLoading());
    // The stale reload is answered last with the same total; had it been applied, page 4 would be
    // clamped to 2, but the page stays at 1 of 2.
    ScriptedLoader::answer(script.calls.at(script.calls.size() - 2),
                           loadOf(30, 2, {letterNumbered(QStringLiteral("8"))}));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(page.page(), 1);
    QCOMPARE(labelText(page, "pageText"), QStringLiteral("صفحه ۱ از ۲"));
}

void TestIndicatorWidget::searchDebounceAndBlanks()
{
    ScriptedLoader script;
    IndicatorWidget page(*m_prefs, {}, {}, nullptr, script.loader());
    page.show();
    page.initAndLoad();
    ScriptedLoader::answer(script.calls.last(), loadOf(0, 1));
    QTRY_VERIFY(!page.isLoading());
    auto *search = page.findChild<QLineEdit *>(QStringLiteral("searchBox"));
    // Three spaces make no call straight away and exactly one after the delay, with the text
    // passed unchanged. Blank text does not count as a filter, so the empty-archive text shows and
    // clearFilters stays hidden.
    QTest::keyClicks(search, QStringLiteral("   "));
    QCOMPARE(script.calls.size(), 1);
    QTRY_COMPARE(script.calls.size(), 2);
    QCOMPARE(script.calls.last().query.text, QStringLiteral("   ")); // passed as typed
    ScriptedLoader::answer(script.calls.last(), loadOf(0, 1));
    QTRY_VERIFY(!page.isLoading());
    QVERIFY(!page.hasFilter());
    QCOMPARE(shownText(page), QStringLiteral("نامه‌ای ثبت نشده است"));
    QVERIFY(!page.findChild<QPushButton *>(QStringLiteral("clearFilters"))->isVisibleTo(&page));
    // Moving the caret loads nothing.
    QTest::keyClick(search, Qt::Key_Home);
    // Processes pending events once so that a load started by the Home key, if any, would already
    // be counted.
    QTest::qWait(0);
    QCOMPARE(script.calls.size(), 2);
}

void TestIndicatorWidget::deletedPartyStaysSelected()
{
    ScriptedLoader script;
    IndicatorWidget page(*m_prefs, {}, {}, nullptr, script.loader());
    page.show();
    page.initAndLoad();
    LetterRegisterLoad load = loadOf(0, 1);
    // The contacts hold one entry, and the filter names a party that is not among them. After the
    // reload the combo has three entries, the chosen party is still current, and it is still sent
    // in the query.
    load.contacts = {LetterContact{1, QStringLiteral("بانک ملی"), QStringLiteral("بانک ملی")}};
    ScriptedLoader::answer(script.calls.last(), load);
    QTRY_VERIFY(!page.isLoading());
    page.setPartyFilter(QStringLiteral("اداره ثبت"));
    ScriptedLoader::answer(script.calls.last(), load);
    QTRY_VERIFY(!page.isLoading());
    auto *party = page.findChild<QComboBox *>(QStringLiteral("partyFilter"));
    QCOMPARE(party->count(), 3);
    QCOMPARE(party->currentText(), QStringLiteral("اداره ثبت"));
    QCOMPARE(script.calls.last().query.party, QStringLiteral("اداره ثبت"));
}

void TestIndicatorWidget::listClearsTheFloatingToolbar()
{
    ScriptedLoader script;
    IndicatorWidget page(*m_prefs, {}, {}, nullptr, script.loader());
    page.resize(1100, 700);
    page.show();
    // Waiting for the window to be exposed gives the toolbar real geometry before its height and
    // the list's offset are measured.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.initAndLoad();
    ScriptedLoader::answer(script.calls.last(),
                           loadOf(2, 1, {letterNumbered(QStringLiteral("1")), letterNumbered(QStringLiteral("2"))}));
    QTRY_VERIFY(!page.isLoading());
    QWidget *toolbar = page.host()->toolbar();
    // The host reports the toolbar's bottom edge plus one as its height, the first card sits at
    // least 14 pixels below the toolbar, and the bottom inset is 90.
    QTRY_COMPARE(page.host()->toolbarHeight(), qreal(toolbar->geometry().bottom() + 1));
    QWidget *firstRow = page.findChildren<QWidget *>(QStringLiteral("letterCard")).first();
    const QPoint top = firstRow->mapTo(&page, QPoint(0, 0));
    QTRY_VERIFY(firstRow->mapTo(&page, QPoint(0, 0)).y() >= toolbar->geometry().bottom() + 14);
    Q_UNUSED(top);
    QCOMPARE(page.host()->insets().bottom(), 90);
}

void TestIndicatorWidget::snacksAfterSaveEditAndDelete()
{
    IndicatorWidget page(*m_prefs, {}, {});
    page.resize(1100, 760);
    page.show();
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());

    // A new outgoing letter through the form.
    page.findChild<QPushButton *>(QStringLiteral("addLetter"))->click();
    auto *form = page.findChild<LetterFormDialog *>();
    QVERIFY(form);
    // The form's preview must have loaded before the fields are filled and saved.
    QTRY_VERIFY(form->previewLoaded());
    form->chooseKind(LetterKind::Out);
    form->setStatus(QStringLiteral("sent"));
    form->setParty(QStringLiteral("بانک ملی"), false);
    form->findChild<QTextEdit *>(QStringLiteral("bodyField"))->setPlainText(QStringLiteral("متن"));
    // The load generation is read before saving so the test can wait for the reload the save
    // starts; the expected snack text has its digits converted by enToFa, as the page's texts do.
    const int before = page.loadGeneration();
    form->save();
    QTRY_VERIFY(SnackBar::current(&page) && page.loadGeneration() > before);
    QTRY_VERIFY(!page.isLoading());
    const LetterRecord saved = page.items().first();
    QCOMPARE(SnackBar::current(&page)->text(),
             enToFa(QStringLiteral("نامه صادره شماره ") + saved.number + QStringLiteral(" ثبت شد")));

    // A change of it.
    page.openForm(saved.id);
    QTRY_VERIFY(page.findChild<LetterFormDialog *>());
    form = page.findChild<LetterFormDialog *>();
    form->findChild<QTextEdit *>(QStringLiteral("bodyField"))->setPlainText(QStringLiteral("متن دیگر"));
    form->save();
    QTRY_COMPARE(SnackBar::current(&page)->text(),
                 enToFa(QStringLiteral("تغییرات نامه شماره ") + saved.number + QStringLiteral(" ذخیره شد")));
    QTRY_VERIFY(!page.findChild<LetterFormDialog *>());

    // Deleting it after the confirmation.
    page.deleteLetter(saved);
    auto *alert = page.findChild<ConfirmAlert *>();
    QVERIFY(alert);
    QCOMPARE(
        alert->findChild<QLabel *>(QStringLiteral("alertText"))->text(),
        enToFa(
            QStringLiteral("نامه صادره شماره ") + saved.number
            + QStringLiteral(
                " و همه پیوست‌های آن برای همیشه حذف می‌شود. این کار قابل بازگشت نیست. ادامه می‌دهید؟")));
    // Confirming deletes the letter, shows the deletion snack, and reloads the now empty register.
    alert->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QTRY_COMPARE(SnackBar::current(&page)->text(),
                 enToFa(QStringLiteral("نامه شماره ") + saved.number + QStringLiteral(" حذف شد")));
    QTRY_VERIFY(!page.isLoading() && page.total() == 0);
}

void TestIndicatorWidget::declinedDeleteDoesNotReload()
{
    const LetterRecord saved = seedLetters(m_root, 1).first();
    IndicatorWidget page(*m_prefs, {}, {});
    page.show();
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());
    // Cancelling the confirmation neither starts a reload, since the generation is unchanged, nor
    // removes the letter from the store.
    const int generation = page.loadGeneration();
    page.deleteLetter(saved);
    page.findChild<ConfirmAlert *>()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    QCoreApplication::processEvents();
    QCOMPARE(page.loadGeneration(), generation);
    QVERIFY(test::letters().getById(m_root, saved.id));
}

void TestIndicatorWidget::managerChoicesReachTheirDialogs_data()
{
    QTest::addColumn<ArchiveMenuAction>("choice");
    QTest::addColumn<bool>("monthDeleted");
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("reloads");
    QTest::addColumn<int>("pageAfter");
    // A backup never reloads. An import reloads but stays on page 2. A declined month delete does
    // nothing, and a month actually deleted reloads from page 1.
    QTest::newRow("backup") << ArchiveMenuAction::backup << false << QStringLiteral("backup") << false << 2;
    QTest::newRow("import") << ArchiveMenuAction::importBackup << false << QStringLiteral("import") << true << 2;
    QTest::newRow("month kept") << ArchiveMenuAction::deleteMonth << false << QStringLiteral("deleteMonth") << false
                                << 2;
    QTest::newRow("month deleted") << ArchiveMenuAction::deleteMonth << true << QStringLiteral("deleteMonth") << true
                                   << 1;
}

void TestIndicatorWidget::managerChoicesReachTheirDialogs()
{
    QFETCH(ArchiveMenuAction, choice);
    QFETCH(bool, monthDeleted);
    QFETCH(QString, call);
    QFETCH(bool, reloads);
    QFETCH(int, pageAfter);
    // The recording UI is installed before the page is built. The page lives in an inner scope so
    // it is destroyed before the instance is cleared for later tests.
    auto ui = std::make_shared<RecordingManagerUi>();
    ui->choice = choice;
    ui->monthDeleted = monthDeleted;
    ArchiveManagerUi::setInstance(ui);
    seedLetters(m_root, 41);
    {
        IndicatorWidget page(*m_prefs, {}, {});
        page.initAndLoad();
        QTRY_VERIFY(!page.isLoading());
        page.nextPage();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.page(), 2);
        const int loads = page.loadGeneration();
        page.openManager();
        // Each dialog call is recorded as its name, a space and the archive root.
        QTRY_COMPARE(ui->calls, QStringList{call + QLatin1Char(' ') + m_root});
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.loadGeneration() > loads, reloads);
        QCOMPARE(page.page(), pageAfter);
    }
    ArchiveManagerUi::setInstance(nullptr);
}

void TestIndicatorWidget::warningsFollowTheSuccess()
{
    IndicatorWidget page(*m_prefs, {}, {});
    // The warnings wait behind the success snack, which shows first with its digits converted;
    // deleting it reveals the warnings joined by a line feed.
    page.showSnack(QStringLiteral("نامه شماره 12 حذف شد"), QColor::fromRgba(AppTheme::Success));
    page.showWarnings({QStringLiteral("پیوست 1 پاک نشد"), QStringLiteral("پیوست 2 پاک نشد")});
    QLabel *success = SnackBar::current(&page);
    QVERIFY(success);
    QCOMPARE(success->text(), QStringLiteral("نامه شماره ۱۲ حذف شد"));
    delete success;
    QVERIFY(SnackBar::current(&page));
    QCOMPARE(SnackBar::current(&page)->text(), QStringLiteral("پیوست ۱ پاک نشد\nپیوست ۲ پاک نشد"));
}

void TestIndicatorWidget::filtersRowKeepsEveryLabelWhole_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("withRange");
    // 780 is the page beside the side menu in a window of its start width, 1000.
    QTest::newRow("start width") << 780 << false;
    QTest::newRow("start width, range and filters set") << 780 << true;
    QTest::newRow("1280 wide window") << 1060 << false;
    QTest::newRow("1280 wide window, range and filters set") << 1060 << true;
}

void TestIndicatorWidget::filtersRowKeepsEveryLabelWhole()
{
    QFETCH(int, width);
    QFETCH(bool, withRange);
    seedLetters(m_root, 3);
    IndicatorWidget page(*m_prefs, {}, {});
    page.resize(width, 700);
    page.show();
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());
    // Setting a date range and a status makes clearFilters visible, which adds one more part to
    // the filters row.
    if (withRange) {
        page.setRangeFilter(JalaliRange{1403, 1, 1, 1404, 12, 29});
        QTRY_VERIFY(!page.isLoading());
        page.setStatusFilter(QStringLiteral("needs_reply"));
        QTRY_VERIFY(!page.isLoading());
        QVERIFY(page.findChild<QPushButton *>(QStringLiteral("clearFilters"))->isVisibleTo(&page));
    }
    QVERIFY(page.findChild<QWidget *>(QStringLiteral("statistics"))->isVisibleTo(&page));

    auto *row = page.findChild<QWidget *>(QStringLiteral("filtersRow"));
    QWidget *card = row->parentWidget();
    auto *host = page.findChild<FloatingToolbarHost *>();
    // What is cut, covered or out of place, once the toolbar has settled.
    const auto problems = [&] {
        QStringList found;
        const QRect cardRect(QPoint(0, 0), card->size());
        // Maps a widget's rectangle into the card's coordinates, so every part is compared against
        // the same card.
        const auto inCard = [card](QWidget *w) { return QRect(w->mapTo(card, QPoint(0, 0)), w->size()); };
        for (QLabel *label : row->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(&page) || label->text().isEmpty())
                continue;
            // A visible label narrower than its size hint is reported as cut.
            if (label->width() < label->sizeHint().width())
                found << QStringLiteral("cut: ") + label->text();
            if (!cardRect.contains(inCard(label)))
                found << QStringLiteral("outside: ") + label->text();
        }
        const QList<QWidget *> parts = {page.findChild<QComboBox *>(QStringLiteral("kindFilter")),
                                        page.findChild<QComboBox *>(QStringLiteral("statusFilter")),
                                        page.findChild<QComboBox *>(QStringLiteral("partyFilter")),
                                        page.findChild<QPushButton *>(QStringLiteral("clearFilters")),
                                        page.findChild<QWidget *>(QStringLiteral("statistics"))};
        QList<QRect> placed;
        for (QWidget *part : parts) {
            if (!part->isVisibleTo(&page))
                continue;
            // A field with its caption is placed as one.
            QWidget *unit = qobject_cast<QComboBox *>(part) ? part->parentWidget() : part;
            const QRect rect = inCard(unit);
            // Combo boxes are left out of the squeeze check because their widths are fixed and
            // compared at the end.
            if (part->width() < part->sizeHint().width() && !qobject_cast<QComboBox *>(part))
                found << QStringLiteral("squeezed: ") + part->objectName();
            if (!cardRect.contains(rect))
                found << QStringLiteral("outside: ") + part->objectName();
            // Each part is checked against every part placed before it, so any overlap is reported
            // once, under the later part's name.
            for (const QRect &other : std::as_const(placed))
                if (other.intersects(rect))
                    found << QStringLiteral("covers another: ") + part->objectName();
            placed.append(rect);
        }
        // The list starts below the toolbar, however many lines its filters take.
        if (card->geometry().bottom() >= host->insets().top())
            found << QStringLiteral("list under the toolbar");
        return found;
    };
    // The check is retried until the toolbar settles and its insets stop changing.
    QTRY_COMPARE(problems(), QStringList());
    // The settled page is kept as a picture named after the width and whether filters were set.
    velunor::test::keepPicture(
        &page,
        QStringLiteral("letters-register-%1%2").arg(width).arg(withRange ? QStringLiteral("-filtered") : QString()));
    // The fields keep the widths they were given.
    QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("kindFilter"))->width(), 110);
    QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("statusFilter"))->width(), 140);
    QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("partyFilter"))->width(), 170);
}

QTEST_MAIN(TestIndicatorWidget)
#include "test_indicator_widget.moc"
