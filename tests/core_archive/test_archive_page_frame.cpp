/*
 * Drives ArchivePageFrame, a paged archive list, through TestPage, whose query answers from a
 * record count, and checks paging and clamping, search and date-range resets, loads that finish
 * out of order, toolbar layout, controls locked while loading, and the archive manager menu and
 * disk sync. TestPage records every query call and keeps each QPromise, so a test can answer loads
 * late or out of order; FakeManagerUi scripts the menu choice and the month-delete answer, and the
 * fake service records the tasks it is asked for. init installs fresh preferences, archive root
 * and both singletons before each slot, and cleanup removes them and closes the database on its
 * thread.
 */
#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/ui/archive_page_frame.h"
#include "core_archive/ui/date_range_filter.h"
#include "fake_archive_service.h"
#include "typing.h"

using namespace velunor;

namespace {

// The arguments of one query call, kept in the order the calls were made.
struct QueryCall {
    int page;
    std::optional<JalaliRange> range;
    QString search;
};

// A frame with a scripted query: it answers from `records` at once, or, when
// `deferred` is set, keeps the promise for the test to answer.
class TestPage : public ArchivePageFrame {
public:
    // buildFrame runs in the constructor, so the toolbar, search field and buttons can be looked
    // up by object name right after construction, as tooltips does.
    TestPage(SharedPreferencesManager &prefs, ArchivePageSettings settings, std::function<QFuture<void>()> change = {})
        : ArchivePageFrame(prefs, std::move(settings), std::move(change), [] {})
    {
        buildFrame();
    }

    // The total the scripted query reports; tests change it between loads to make the archive grow
    // or shrink.
    qint64 records = 0;
    bool deferred = false;
    QList<QueryCall> calls;
    // One promise per query call, at the same index as its entry in calls; answer fulfils them by
    // that index.
    QList<std::shared_ptr<QPromise<ArchivePageAnswer>>> pending;
    QList<QList<int>> shown; // the record numbers of each list built

    // Returns record numbers from (page − 1) × PageSize up to the total: page 3 of 100 gives
    // 40..59, page 2 of 25 gives 20..24, and page 3 of 25 gives no items while still reporting a
    // total of 25.
    static ArchivePageAnswer answerFor(int page, qint64 records)
    {
        QList<int> items;
        for (qint64 i = qint64(page - 1) * PageSize; i < records && items.size() < PageSize; ++i)
            items.append(int(i));
        return ArchivePageAnswer{items, items.size(), records, std::nullopt};
    }

    // Completes a deferred call with the page that call asked for, but with the given total, so
    // two calls can report different archives.
    void answer(int index, qint64 total)
    {
        auto promise = pending.at(index);
        promise->addResult(answerFor(calls.at(index).page, total));
        promise->finish();
    }

protected:
    // The fourth argument is ignored; the promise is started and kept even when it is answered at
    // once, so pending always lines up with calls.
    QFuture<ArchivePageAnswer> query(int page, const std::optional<JalaliRange> &range, const QString &search,
                                     const QString &) override
    {
        calls.append({page, range, search});
        auto promise = std::make_shared<QPromise<ArchivePageAnswer>>();
        promise->start();
        pending.append(promise);
        if (!deferred) {
            promise->addResult(answerFor(page, records));
            promise->finish();
        }
        return promise->future();
    }
    // The items are the QList<int> built by answerFor; each row is a 40-pixel label named row,
    // which the toolbar test finds to measure where the list begins.
    void showItems(const std::any &items, QVBoxLayout *list) override
    {
        const auto numbers = std::any_cast<QList<int>>(items);
        shown.append(numbers);
        for (int n : numbers) {
            auto *row = new QLabel(QString::number(n));
            row->setObjectName(QStringLiteral("row"));
            row->setFixedHeight(40);
            list->addWidget(row);
        }
    }
    QString emptyText() const override { return QStringLiteral("خالی"); }
};

// Any kind other than pdf or delivery gets the video settings, which is how the video tests build
// their page.
ArchivePageSettings settingsFor(const QString &kind)
{
    ArchivePageSettings s;
    if (kind == QLatin1String("pdf")) {
        s.countNoun = QStringLiteral(" فایل");
        s.syncFirstKey = QStringLiteral("added");
        s.syncMiddle = QStringLiteral(" مورد اضافه و ");
    } else if (kind == QLatin1String("delivery")) {
        s.hasAddButton = true;
        // Only the delivery page locks its add button during a load, and only it searches on text
        // changes alone, which deliverySearchStartsOnTextChangesOnly relies on.
        s.addDisabledWhileLoading = true;
        s.searchTrigger = ArchivePageSettings::SearchTrigger::TextChange;
        s.countNoun = QStringLiteral(" مورد");
        s.syncFirstKey = QStringLiteral("restoredDeliveries");
        s.syncMiddle = QStringLiteral(" تحویل سند بازیابی و ");
        s.managerRootCheck = ArchivePageSettings::ManagerRootCheck::SnackBar;
    } else {
        s.hasAddButton = true;
        s.countNoun = QStringLiteral(" سند");
        s.syncFirstKey = QStringLiteral("restored");
        s.syncMiddle = QStringLiteral(" سند بازیابی و ");
        s.managerRootCheck = ArchivePageSettings::ManagerRootCheck::Silent;
        s.emptyBottomInset = 16;
    }
    return s;
}

// Records each call by name; the menu hands back choice, where nullopt means the menu was closed,
// and the month-delete dialog hands back monthDeleted.
class FakeManagerUi : public ArchiveManagerUi {
public:
    std::optional<ArchiveMenuAction> choice;
    bool monthDeleted = false;
    QStringList calls;

    QFuture<std::optional<ArchiveMenuAction>> showMenu(QWidget *) override
    {
        calls.append(QStringLiteral("menu"));
        return QtFuture::makeReadyFuture(choice);
    }
    QFuture<void> showBackup(QWidget *, const QString &) override
    {
        calls.append(QStringLiteral("backup"));
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> showImport(QWidget *, const QString &) override
    {
        calls.append(QStringLiteral("import"));
        return QtFuture::makeReadyFuture();
    }
    QFuture<bool> showMonthDelete(QWidget *, const QString &) override
    {
        calls.append(QStringLiteral("deleteMonth"));
        return QtFuture::makeReadyFuture(monthDeleted);
    }
};

// Opens the page and pages forward to `target`.
void openAt(TestPage &page, int target)
{
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());
    while (page.page() < target) {
        page.nextPage();
        QTRY_VERIFY(!page.isLoading());
    }
}

// Returns null when no button has that name; callers dereference it directly.
QToolButton *button(QWidget *page, const QString &name) { return page->findChild<QToolButton *>(name); }

// An empty string stands for no label with that name.
QString labelText(QWidget *page, const QString &name)
{
    auto *label = page->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

} // namespace

class TestArchivePageFrame : public QObject {
    Q_OBJECT

private:
    // The temporary folder lives as long as the test object, so settings.json and the archive
    // folder are shared by all slots.
    QTemporaryDir m_dir;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    std::shared_ptr<test::FakeArchiveService> m_service;
    std::shared_ptr<FakeManagerUi> m_ui;

    // Waits for the write so the root is in force before a page reads it.
    void setRoot(const QString &root) { m_prefs->setArchivePath(root).waitForFinished(); }

private slots:
    void init()
    {
        m_prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(m_dir.filePath(QStringLiteral("settings.json"))));
        QDir().mkpath(m_dir.filePath(QStringLiteral("archive")));
        setRoot(m_dir.filePath(QStringLiteral("archive")));
        m_service = std::make_shared<test::FakeArchiveService>();
        // Both singletons are replaced for every slot, so recorded calls and scripted outcomes
        // never leak between tests.
        ArchiveService::setInstance(m_service);
        m_ui = std::make_shared<FakeManagerUi>();
        ArchiveManagerUi::setInstance(m_ui);
    }
    void cleanup()
    {
        ArchiveService::setInstance(nullptr);
        ArchiveManagerUi::setInstance(nullptr);
        // The database is closed on its own thread, and the wait keeps the next slot from starting
        // before it is closed.
        ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
    }

    void pagerFollowsTheTotal_data()
    {
        // With a page size of 20, 20 records fill exactly one page and 21 need a second.
        QTest::addColumn<qint64>("records");
        QTest::addColumn<bool>("pagerShown");
        QTest::addColumn<int>("bottomInset");
        QTest::addColumn<QString>("pageText");
        QTest::addColumn<bool>("nextEnabled");
        // With no records the pager is hidden and the list's bottom inset drops from 90 to 10,
        // while the page label still shows one page.
        QTest::newRow("none") << qint64(0) << false << 10 << QStringLiteral("صفحه ۱ از ۱") << false;
        QTest::newRow("exactly one page") << qint64(20) << true << 90 << QStringLiteral("صفحه ۱ از ۱") << false;
        QTest::newRow("one more") << qint64(21) << true << 90 << QStringLiteral("صفحه ۱ از ۲") << true;
    }
    void pagerFollowsTheTotal()
    {
        QFETCH(qint64, records);
        QFETCH(bool, pagerShown);
        QFETCH(int, bottomInset);
        QFETCH(QString, pageText);
        QFETCH(bool, nextEnabled);
        TestPage page(*m_prefs, settingsFor(QStringLiteral("pdf")));
        page.records = records;
        page.initAndLoad().waitForFinished();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(!page.pager()->isHidden(), pagerShown);
        QCOMPARE(page.listBottomInset(), bottomInset);
        QCOMPARE(labelText(&page, QStringLiteral("pageText")), pageText);
        QCOMPARE(button(&page, QStringLiteral("nextPage"))->isEnabled(), nextEnabled);
        QVERIFY(!button(&page, QStringLiteral("previousPage"))->isEnabled());
        // The empty label becomes the current view only when the total is zero.
        QCOMPARE(page.currentView() == page.emptyLabel(), records == 0);
        // The count chip shows the total in Persian digits followed by the pdf countNoun.
        if (records > 0)
            QCOMPARE(labelText(&page, QStringLiteral("countChip")),
                     QStringLiteral("%1 فایل").arg(records == 20 ? QStringLiteral("۲۰") : QStringLiteral("۲۱")));
    }

    void aLoadPastTheLastPageShowsTheLastOne()
    {
        TestPage page(*m_prefs, settingsFor(QStringLiteral("pdf")));
        page.records = 100;
        openAt(page, 3);
        QCOMPARE(page.page(), 3);

        // The archive shrinks to 25 records, so page 3 no longer exists; the frame queries page 3,
        // gets no items with a total of 25, then loads page 2, the last page, which holds 5 rows.
        page.records = 25;
        page.calls.clear();
        page.loadCurrentPage();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.calls.size(), 2);
        QCOMPARE(page.calls.at(0).page, 3);
        QCOMPARE(page.calls.at(1).page, 2);
        QCOMPARE(page.page(), 2);
        QCOMPARE(page.shown.last().size(), 5);
        QCOMPARE(labelText(&page, QStringLiteral("pageText")), QStringLiteral("صفحه ۲ از ۲"));

        // An empty result on page 1 never moves the page.
        page.records = 0;
        // Going back to page 1 with zero records must not trigger a second query, since there is
        // no earlier page to fall back to.
        page.previousPage();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.page(), 1);
        page.calls.clear();
        page.loadCurrentPage();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.calls.size(), 1);
    }

    void pagingStopsAtBothEnds()
    {
        TestPage page(*m_prefs, settingsFor(QStringLiteral("pdf")));
        page.records = 30;
        page.initAndLoad();
        QTRY_VERIFY(!page.isLoading());
        page.calls.clear();
        // On page 1 previousPage queries nothing, and with 30 records nextPage on page 2, the last
        // page, queries nothing either, so only one call is recorded.
        page.previousPage();
        QCOMPARE(page.calls.size(), 0);
        page.nextPage();
        QTRY_VERIFY(!page.isLoading());
        page.nextPage();
        QCOMPARE(page.calls.size(), 1);
        QCOMPARE(page.page(), 2);
    }

    void searchAndRangeReturnToPageOne_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("search text") << QStringLiteral("search");
        QTest::newRow("range set") << QStringLiteral("set");
        QTest::newRow("range cleared") << QStringLiteral("clear");
        QTest::newRow("range dialog cancelled") << QStringLiteral("cancel");
    }
    void searchAndRangeReturnToPageOne()
    {
        QFETCH(QString, change);
        TestPage page(*m_prefs, settingsFor(QStringLiteral("pdf")));
        page.records = 100;
        const JalaliRange range{1402, 7, 1, 1402, 7, 30};
        // For the clear and cancel cases a range is set first, so there is a range in force to
        // clear or hand back.
        if (change == QLatin1String("clear") || change == QLatin1String("cancel")) {
            page.setRange(range);
            QTRY_VERIFY(!page.isLoading());
        }
        openAt(page, 3);
        QCOMPARE(page.page(), 3);
        page.calls.clear();

        if (change == QLatin1String("search")) {
            page.searchField()->setFocus();
            // The field turns the Persian digits into Latin ones and drops the letter, leaving
            // 1402.
            test::typeText(page.searchField(), QStringLiteral("۱۴۰۲a"));
            QCOMPARE(page.searchField()->text(), QStringLiteral("1402"));
            QCOMPARE(page.calls.size(), 0); // nothing before the debounce fires
            // flushSearch fires the pending debounced search at once and returns true when one was
            // waiting.
            QVERIFY(page.flushSearch());
        } else if (change == QLatin1String("set")) {
            page.setRange(range);
        } else if (change == QLatin1String("clear")) {
            page.setRange(std::nullopt);
        } else {
            page.setRange(page.range()); // the dialog's cancel hands back the range in force
        }
        QTRY_VERIFY(!page.isLoading());
        // Each kind of change returns the page to 1 with a single query, even a cancelled range
        // dialog that changes nothing.
        QCOMPARE(page.page(), 1);
        QCOMPARE(page.calls.size(), 1);
        QCOMPARE(page.calls.at(0).page, 1);
        if (change == QLatin1String("search"))
            QCOMPARE(page.calls.at(0).search, QStringLiteral("1402"));
        if (change == QLatin1String("set") || change == QLatin1String("cancel"))
            QCOMPARE(page.calls.at(0).range, std::optional<JalaliRange>(range));
        if (change == QLatin1String("clear"))
            QVERIFY(!page.calls.at(0).range);
    }

    void deliverySearchStartsOnTextChangesOnly()
    {
        TestPage page(*m_prefs, settingsFor(QStringLiteral("delivery")));
        page.initAndLoad();
        QTRY_VERIFY(!page.isLoading());
        QTest::keyClicks(page.searchField(), QStringLiteral("12"));
        QVERIFY(page.flushSearch());
        // On the delivery page a cursor move alone starts no search, so there is nothing to flush.
        page.searchField()->setCursorPosition(0);
        QVERIFY(!page.flushSearch());

        // This page is never loaded; only its search field is used.
        TestPage video(*m_prefs, settingsFor(QStringLiteral("video")));
        QTest::keyClicks(video.searchField(), QStringLiteral("12"));
        QVERIFY(video.flushSearch());
        video.searchField()->setCursorPosition(0);
        QVERIFY(video.flushSearch()); // a cursor move restarts it on this page
    }

    void aStaleLoadNeverOverwritesANewerOne()
    {
        TestPage page(*m_prefs, settingsFor(QStringLiteral("pdf")));
        page.records = 100;
        openAt(page, 3);
        QCOMPARE(page.page(), 3);

        // From here on each query waits for answer, so two loads can be left in flight at once.
        page.deferred = true;
        page.calls.clear();
        page.pending.clear();
        page.shown.clear();
        page.loadCurrentPage(); // older: will find 25 records
        page.loadCurrentPage(); // newer: finds 100
        QCOMPARE(page.calls.size(), 2);

        // The older load reports 25 records, which would move page 3 back to 2 if it were
        // accepted; qWait and processEvents let its continuation run.
        page.answer(0, 25);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(page.isLoading()); // the newest load still runs
        QCOMPARE(page.page(), 3); // the stale answer did not clamp
        QCOMPARE(page.calls.size(), 2);
        QVERIFY(page.shown.isEmpty());

        page.answer(1, 100);
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.page(), 3);
        QCOMPARE(page.total(), 100);
        QCOMPARE(page.shown.size(), 1);
        // Page 3 of 100 starts at record 40, so the newer answer is the one shown.
        QCOMPARE(page.shown.last().first(), 40);

        // And the newer answering first: the older one arriving later changes nothing.
        page.calls.clear();
        page.pending.clear();
        page.loadCurrentPage();
        page.loadCurrentPage();
        page.answer(1, 100);
        QTRY_VERIFY(!page.isLoading());
        // The older answer arrives after the newer one has finished; page, total and call count
        // must stay as they were.
        page.answer(0, 25);
        QCoreApplication::processEvents();
        QCOMPARE(page.page(), 3);
        QCOMPARE(page.total(), 100);
        QCOMPARE(page.calls.size(), 2);
    }

    void aGrowingToolbarMovesTheFirstEntryDown()
    {
        TestPage page(*m_prefs, settingsFor(QStringLiteral("pdf")));
        // The page is shown at a fixed size so row positions come from a real layout.
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.records = 3;
        page.initAndLoad();
        QTRY_VERIFY(!page.isLoading());
        QCoreApplication::processEvents();
        auto firstRowY = [&] {
            auto *row = page.listBody()->findChild<QLabel *>(QStringLiteral("row"));
            return row->mapTo(&page, QPoint(0, 0)).y();
        };
        const int before = firstRowY();
        const qreal toolbarBefore = page.toolbarHeight();
        // The first row starts at least 14 pixels below the floating toolbar.
        QVERIFY(before >= toolbarBefore + 14);

        // A taller filter control stands in for a range chip of a larger font.
        QSignalSpy heights(page.host(), &FloatingToolbarHost::toolbarHeightChanged);
        // Raising the range button's minimum height makes the toolbar taller, as a larger chip
        // font would.
        page.rangeButton()->setMinimumHeight(int(toolbarBefore) + 30);
        QTRY_VERIFY(heights.count() == 1);
        QCoreApplication::processEvents();
        const qreal grown = page.toolbarHeight() - toolbarBefore;
        QVERIFY(grown > 0);
        // The first row moves down by exactly the amount the toolbar grew, truncated to whole
        // pixels.
        QTRY_COMPARE(firstRowY() - before, int(grown));

        // The same height measured again rebuilds nothing.
        page.toolbarCard()->updateGeometry();
        page.toolbarCard()->adjustSize();
        QCoreApplication::processEvents();
        QTest::qWait(0);
        QCOMPARE(heights.count(), 1);
    }

    void managerActions_data()
    {
        QTest::addColumn<int>("choice"); // -1: the menu closed
        QTest::addColumn<bool>("monthDeleted");
        QTest::addColumn<QStringList>("uiCalls");
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<bool>("backToPageOne");
        const QString menu = QStringLiteral("menu");
        // Sync and rebuild ask the service for reconcile and reconcile:full; import and a
        // confirmed month delete reload, and only the delete goes back to page 1; backup and a
        // kept month load nothing.
        QTest::newRow("closed") << -1 << false << QStringList{menu} << QStringList{} << false << false;
        QTest::newRow("sync") << int(ArchiveMenuAction::sync) << false << QStringList{menu}
                              << QStringList{QStringLiteral("reconcile")} << true << false;
        QTest::newRow("rebuild") << int(ArchiveMenuAction::rebuild) << false << QStringList{menu}
                                 << QStringList{QStringLiteral("reconcile:full")} << true << false;
        QTest::newRow("backup") << int(ArchiveMenuAction::backup) << false
                                << QStringList{menu, QStringLiteral("backup")} << QStringList{} << false << false;
        QTest::newRow("import") << int(ArchiveMenuAction::importBackup) << false
                                << QStringList{menu, QStringLiteral("import")} << QStringList{} << true << false;
        QTest::newRow("month deleted") << int(ArchiveMenuAction::deleteMonth) << true
                                       << QStringList{menu, QStringLiteral("deleteMonth")} << QStringList{} << true
                                       << true;
        QTest::newRow("month kept") << int(ArchiveMenuAction::deleteMonth) << false
                                    << QStringList{menu, QStringLiteral("deleteMonth")} << QStringList{} << false
                                    << false;
    }
    void managerActions()
    {
        QFETCH(int, choice);
        QFETCH(bool, monthDeleted);
        QFETCH(QStringList, uiCalls);
        QFETCH(QStringList, tasks);
        QFETCH(bool, reloads);
        QFETCH(bool, backToPageOne);
        TestPage page(*m_prefs, settingsFor(QStringLiteral("pdf")));
        page.records = 60;
        openAt(page, 2);
        // loadGeneration counts loads started, so loads + 1 means exactly one reload.
        const quint64 loads = page.loadGeneration();
        page.calls.clear();

        if (choice >= 0)
            m_ui->choice = ArchiveMenuAction(choice);
        m_ui->monthDeleted = monthDeleted;
        button(&page, QStringLiteral("managerButton"))->click();
        QTRY_COMPARE(m_ui->calls, uiCalls);
        QTRY_COMPARE(m_service->actions(), tasks);
        if (reloads) {
            QTRY_COMPARE(page.loadGeneration(), loads + 1);
            QTRY_VERIFY(!page.isLoading());
            QCOMPARE(page.calls.size(), 1);
            QCOMPARE(page.calls.at(0).page, backToPageOne ? 1 : 2);
        } else {
            // The short wait leaves time for any queued reload to start before the count is
            // checked.
            QTest::qWait(20);
            QCOMPARE(page.loadGeneration(), loads);
        }
        QCOMPARE(page.page(), backToPageOne ? 1 : 2);
    }

    void managerWithoutArchive_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("menuOpens");
        QTest::addColumn<QString>("snack");
        QTest::newRow("pdf") << QStringLiteral("pdf") << true << QString();
        QTest::newRow("video") << QStringLiteral("video") << false << QString();
        QTest::newRow("delivery")
            << QStringLiteral("delivery") << false
            << QStringLiteral(
                   "محل ذخیره آرشیو انتخاب نشده نرم‌افزار را ری‌استارت کنید");
    }
    void managerWithoutArchive()
    {
        QFETCH(QString, kind);
        QFETCH(bool, menuOpens);
        QFETCH(QString, snack);
        // The missing folder is never created, so the page has no usable archive root.
        setRoot(m_dir.filePath(QStringLiteral("missing")));
        QWidget window;
        auto *page = new TestPage(*m_prefs, settingsFor(kind));
        page->setParent(&window);
        page->initAndLoad();
        QTRY_VERIFY(!page->isLoading());
        // With no root the page issues no query.
        QCOMPARE(page->calls.size(), 0); // no query without a root
        m_ui->choice = ArchiveMenuAction::sync;
        page->openArchiveManager();
        // Only the pdf page opens the menu without a root; video stays silent, and delivery shows
        // a snack bar instead.
        QCOMPARE(m_ui->calls.size(), menuOpens ? 1 : 0);
        // The snack bar is looked up on the top-level window, which is why the page is given a
        // parent.
        QLabel *bar = SnackBar::current(&window);
        QCOMPARE(bar ? bar->text() : QString(), snack);
        QTest::qWait(10);
        // Even when the pdf menu picks sync, the service is never called without a root.
        QVERIFY(m_service->calls.isEmpty()); // sync does nothing without a root
    }

    void syncReportsItsCounts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("snack");
        using Outcome = test::FakeArchiveService::Outcome;
        // The snack text is the first count, the page's syncMiddle text and then the removed
        // count; a missing removed key reads as 0.
        QTest::newRow("pdf") << QStringLiteral("pdf")
                             << QVariantMap{{QStringLiteral("added"), 5}, {QStringLiteral("removed"), 2}}
                             << int(Outcome::Success)
                             << QStringLiteral("۵ مورد اضافه و ۲ مورد پاک‌سازی شد");
        QTest::newRow("delivery, removed missing")
            << QStringLiteral("delivery") << QVariantMap{{QStringLiteral("restoredDeliveries"), 3}}
            << int(Outcome::Success)
            << QStringLiteral("۳ تحویل سند بازیابی و ۰ مورد پاک‌سازی شد");
        QTest::newRow("video") << QStringLiteral("video")
                               << QVariantMap{{QStringLiteral("restored"), 1}, {QStringLiteral("removed"), 4}}
                               << int(Outcome::Success)
                               << QStringLiteral("۱ سند بازیابی و ۴ مورد پاک‌سازی شد");
        // Failure, a closed dialog and a thrown error all leave no snack bar.
        QTest::newRow("failed") << QStringLiteral("pdf") << QVariantMap{} << int(Outcome::Failure) << QString();
        QTest::newRow("closed without result")
            << QStringLiteral("pdf") << QVariantMap{} << int(Outcome::Nothing) << QString();
        QTest::newRow("service error") << QStringLiteral("pdf") << QVariantMap{} << int(Outcome::Throws) << QString();
    }
    void syncReportsItsCounts()
    {
        QFETCH(QString, kind);
        QFETCH(QVariantMap, data);
        QFETCH(int, outcome);
        QFETCH(QString, snack);
        m_service->data.insert(QStringLiteral("reconcile"), data);
        m_service->outcomes.insert(QStringLiteral("reconcile"), test::FakeArchiveService::Outcome(outcome));
        QWidget window;
        auto *page = new TestPage(*m_prefs, settingsFor(kind));
        page->setParent(&window);
        page->records = 5;
        page->initAndLoad();
        QTRY_VERIFY(!page->isLoading());
        const quint64 loads = page->loadGeneration();
        QFuture<void> sync = page->syncWithDisk();
        QTRY_VERIFY(sync.isFinished());
        QLabel *bar = SnackBar::current(&window);
        QCOMPARE(bar ? bar->text() : QString(), snack);
        // Whatever the outcome, the sync reloads the list once.
        QCOMPARE(page->loadGeneration(), loads + 1); // reloaded in every case
        QCOMPARE(m_service->actions(), QStringList{QStringLiteral("reconcile")});
    }

    void changeOfFolderWaitsThenLoadsAgain_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("folder changed") << false;
        QTest::newRow("choice cancelled") << true;
    }
    void changeOfFolderWaitsThenLoadsAgain()
    {
        QFETCH(bool, cancelled);
        auto change = std::make_shared<QPromise<void>>();
        // The folder-change callback returns a future that the test completes or cancels by hand.
        TestPage page(*m_prefs, settingsFor(QStringLiteral("video")), [change] {
            change->start();
            return change->future();
        });
        page.records = 50;
        openAt(page, 2);
        const quint64 loads = page.loadGeneration();

        // Clicking puts the page into loading at once, but no new load starts until the change
        // future ends.
        button(&page, QStringLiteral("changeFolderButton"))->click();
        QVERIFY(page.isLoading());
        QCOMPARE(page.loadGeneration(), loads);
        // Whether the future is cancelled or completes, the page reloads once and returns to page
        // 1.
        if (cancelled)
            change->future().cancel();
        change->finish();
        QTRY_COMPARE(page.loadGeneration(), loads + 1);
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.page(), 1);
    }

    void controlsAreDisabledWhileLoading()
    {
        TestPage page(*m_prefs, settingsFor(QStringLiteral("delivery")));
        page.records = 50;
        // Deferred answers keep the first load running, so the controls can be checked in their
        // loading state.
        page.deferred = true;
        page.initAndLoad();
        QVERIFY(page.isLoading());
        for (const QString &name : {QStringLiteral("refreshButton"), QStringLiteral("managerButton"),
                                    QStringLiteral("previousPage"), QStringLiteral("nextPage")})
            QVERIFY2(!button(&page, name)->isEnabled(), qPrintable(name));
        // The open-folder and change-folder buttons stay usable during a load.
        QVERIFY(button(&page, QStringLiteral("openFolderButton"))->isEnabled());
        QVERIFY(button(&page, QStringLiteral("changeFolderButton"))->isEnabled());
        QVERIFY(!page.findChild<QWidget *>(QStringLiteral("addButton"))->isEnabled());
        QCOMPARE(page.currentView(), page.loadingView());
        // Answering the first pending call ends the load and unlocks the controls.
        page.answer(0, 50);
        QTRY_VERIFY(!page.isLoading());
        QVERIFY(button(&page, QStringLiteral("refreshButton"))->isEnabled());
        QVERIFY(button(&page, QStringLiteral("nextPage"))->isEnabled());
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("addButton"))->isEnabled());
    }

    void tooltips()
    {
        TestPage page(*m_prefs, settingsFor(QStringLiteral("pdf")));
        const QList<QPair<QString, QString>> expected{
            {QStringLiteral("refreshButton"), QStringLiteral("بروزرسانی")},
            {QStringLiteral("openFolderButton"), QStringLiteral("باز کردن پوشه")},
            {QStringLiteral("changeFolderButton"), QStringLiteral("تغییر محل بایگانی")},
            {QStringLiteral("managerButton"), QStringLiteral("مدیریت بایگانی")},
            {QStringLiteral("previousPage"), QStringLiteral("صفحه قبل")},
            {QStringLiteral("nextPage"), QStringLiteral("صفحه بعد")}};
        for (const auto &[name, tip] : expected)
            QCOMPARE(button(&page, name)->toolTip(), tip);
        // The pdf settings have no add button, so none is built.
        QVERIFY(!page.findChild<QWidget *>(QStringLiteral("addButton")));
    }
};

// QTEST_MAIN here creates a full application because the tests build and show widgets.
QTEST_MAIN(TestArchivePageFrame)
#include "test_archive_page_frame.moc"
