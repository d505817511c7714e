/*
 * Tests the delivery register widget. The Page fixture builds the widget in a shown window over a
 * temporary archive root with its own settings, records URL opens and fakes the forms' scanner.
 * With the default index the widget reads deliveries that `save` stored through DeliveryService.
 * With `useIndex` false, each query becomes a QueryCall whose promise the test answers or fails by
 * its index in `calls`, so the order of answers can be controlled. The tests check card texts,
 * sort order, paging, empty views, stale and failed loads, file and folder opening, delete
 * confirmation and the form dialog.
 */
#include "record_fixture.h"

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/ui/archive_confirm_dialog.h"
#include "core_archive/ui/date_range_filter.h"
#include "delivery/delivery_form_dialog.h"
#include "delivery/delivery_record_card.h"
#include "delivery/delivery_service.h"
#include "delivery/delivery_widget.h"
#include "fake_scanner.h"
#include "fakes.h"
#include "png_fixture.h"
#include "typing.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace velunor;
using namespace velunor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a minimal delivery numbered n, dated 1403/5/9, with docNumber 1000+n; for example,
// record(3) has id 3, uid "uid3" and docNumber "1003".
DeliveryRecord record(int n)
{
    DeliveryRecord r;
    r.id = n;
    r.uid = u"uid"_s + QString::number(n);
    r.fullName = u"گیرنده "_s + QString::number(n);
    r.docNumber = QString::number(1000 + n);
    r.jy = 1403;
    r.jm = 5;
    r.jd = 9;
    return r;
}

// Builds the 20-item slice for `page` of a result with `total` items, numbering item i as
// record(first+i). For example, pageOf(3, 45) holds indices 40..44 (five records, docNumbers
// 1040..1044), while pageOf(3, 25) holds none because 40 is not below 25. `total` is carried
// unchanged either way.
DeliveryPageResult pageOf(int page, qint64 total, int first = 0)
{
    DeliveryPageResult result;
    // The start index is computed in qint64, and the loop stops at `total` or at 20 items,
    // whichever comes first.
    for (qint64 i = qint64(page - 1) * 20; i < total && result.items.size() < 20; ++i)
        result.items.append(record(first + int(i)));
    result.total = total;
    return result;
}

// One captured query: the page and search text the widget asked for, and the promise whose future
// was handed back to it. `answer` and `fail` settle it.
struct QueryCall {
    int page;
    QString search;
    std::shared_ptr<QPromise<DeliveryPageResult>> promise;
};

// The register on an archive root with its own settings, the shell's opener
// recorded and the forms' scanner faked. `useIndex` false gives the page a
// query that the test answers.
struct Page {
    RecordFixture archive;
    QTemporaryDir settingsDir;
    SharedPreferencesManager prefs{std::make_shared<SettingsStore>(settingsDir.filePath(u"settings.json"_s))};
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    QWidget window;
    DeliveryWidget *widget = nullptr;
    // Every query the widget issued when `useIndex` is false, in issue order; `answer` and `fail`
    // address them by this index.
    QList<QueryCall> calls;
    // Each scanner the factory created; one form opening is expected to create exactly one.
    QList<FakeScanner *> scanners;

    explicit Page(bool useIndex = true)
    {
        // The opener is process-wide, so it is installed before the widget exists and cleared
        // again in the destructor.
        Platform::setUrlOpener(opener);
        prefs.setArchivePath(archive.root).waitForFinished();
        window.resize(1000, 700);
        auto *layout = new QVBoxLayout(&window);
        widget = new DeliveryWidget(prefs, {}, {}, &window);
        layout->addWidget(widget);
        widget->setScannerFactory([this](QObject *parent) {
            auto *scanner = new FakeScanner(parent);
            scanners << scanner;
            return scanner;
        });
        // The replacement query ignores the date range and the last string argument. It starts the
        // promise and returns its unfinished future, so the widget stays loading until the test
        // answers.
        if (!useIndex)
            widget->setQuery(
                [this](int page, const std::optional<JalaliRange> &, const QString &search, const QString &) {
                    auto promise = std::make_shared<QPromise<DeliveryPageResult>>();
                    promise->start();
                    calls.append({page, search, promise});
                    return promise->future();
                });
        window.show();
    }
    // Tears down in a fixed order: the widget first, then the archive thread's database is closed
    // and waited for, and last the global opener is reset.
    ~Page()
    {
        delete widget;
        ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
        Platform::setUrlOpener(nullptr);
    }

    void answer(int index, const DeliveryPageResult &result)
    {
        // Adding the result and finishing lets the widget's continuation on this future run on a
        // later event-loop pass, which is why callers wait with QTRY_*.
        calls[index].promise->addResult(result);
        calls[index].promise->finish();
    }
    void fail(int index, const QString &message)
    {
        // A Database-kind ArchiveError; its message ends up in the widget's load-failure warning.
        calls[index].promise->setException(ArchiveError(ArchiveError::Kind::Database, message));
        calls[index].promise->finish();
    }

    // A delivery saved through the receipt service, on 1403/05/09.
    DeliveryRecord save(const QString &number, const QString &name, const QString &timeHm = u"0800"_s)
    {
        DeliveryService::SaveRequest r;
        r.root = archive.root;
        r.jy = 1403;
        r.jm = 5;
        r.jd = 9;
        r.docNumber = number;
        r.png = greyPng(30, 40, 80);
        r.fullName = name;
        r.timeHm = timeHm;
        // The runner executes the work at once on the fixture's own database, so the record is
        // stored before the lookup below. The lookup returns the first delivery with that number
        // and aborts the test if none exists.
        DeliveryService::saveWith(r, [this](const std::function<void(ArchiveDatabase &)> &work) { work(archive.db); });
        for (const DeliveryRecord &d : archive.db.deliveries().getAllDeliveries()) {
            if (d.docNumber == number)
                return d;
        }
        qFatal("not saved");
    }

    void load()
    {
        widget->initAndLoad();
        // Waits until the load started by initAndLoad has finished.
        QTRY_VERIFY(!widget->isLoading());
    }
    QString snack() const
    {
        QLabel *bar = SnackBar::current(widget);
        // An empty string when no snack bar is showing, so comparing with QString() asserts that
        // none appeared.
        return bar ? bar->text() : QString();
    }
    DeliveryRecordCard *card(const QString &number) const
    {
        // The first card whose record has the given number, or null.
        for (DeliveryRecordCard *c : widget->cards()) {
            if (c->record().docNumber == number)
                return c;
        }
        return nullptr;
    }
};

// The document numbers of the cards, in display order.
QList<QString> numbersOf(const QList<DeliveryRecordCard *> &cards)
{
    QList<QString> numbers;
    for (const DeliveryRecordCard *c : cards)
        numbers << c->record().docNumber;
    return numbers;
}

} // namespace

class TestDeliveryWidget : public QObject {
    Q_OBJECT
private slots:
    void listsTheDeliveriesOfTheIndex()
    {
        Page p;
        p.save(u"111"_s, u"سارا احمدی"_s, u"0905"_s);
        p.save(u"222"_s, u"علی رضایی"_s);
        // Removes 222's time, so it sorts after the timed deliveries and its card shows the date
        // alone.
        p.archive.sql(u"UPDATE deliveries SET time_hm = NULL WHERE doc_number = '222'"_s);
        const DeliveryRecord noReceipt = p.save(u"333"_s, u"مریم کریمی"_s, u"1030"_s);
        // Clears 333's stored receipt, which makes its card show a warning.
        p.archive.db.deliveries().clearDeliveryFile(noReceipt.id, false, true);
        p.archive.db.close();
        p.load();

        QCOMPARE(p.widget->cards().size(), 3);
        // The expected order is 333 (10:30), 111 (09:05), then 222 (no time).
        QCOMPARE(p.widget->currentView(), p.widget->listArea());
        // Newest first: on the same day the later time leads and the one without a time comes last.
        QCOMPARE(p.widget->items().first().docNumber, u"333"_s);
        QCOMPARE(p.widget->items().last().docNumber, u"222"_s);

        DeliveryRecordCard *withTime = p.card(u"111"_s);
        QCOMPARE(withTime->nameText(), u"سارا احمدی"_s);
        QCOMPARE(withTime->numberText(), u"شماره سند: ۱۱۱"_s);
        QCOMPARE(withTime->dateText(), u"تاریخ تحویل: ۱۴۰۳/۰۵/۰۹ - ساعت ۰۹:۰۵"_s);
        QVERIFY(!withTime->hasWarning());
        QVERIFY(withTime->showsFingerprint());
        QCOMPARE(p.card(u"222"_s)->dateText(), u"تاریخ تحویل: ۱۴۰۳/۰۵/۰۹"_s);
        QVERIFY(p.card(u"333"_s)->hasWarning());

        QCOMPARE(p.widget->findChild<QLabel *>(u"countChip"_s)->text(), u"۳ مورد"_s);
        QCOMPARE(p.widget->searchField()->placeholderText(), u"جستجو با نام، شماره سند یا تاریخ"_s);

        // A search for the year lists the whole year; one for a number only its delivery.
        typeText(p.widget->searchField(), u"1403"_s);
        // flushSearch runs the pending search at once instead of waiting. It returns true only
        // when a new load starts (see sameTextAgainStartsNoLoad).
        QVERIFY(p.widget->flushSearch());
        QTRY_VERIFY(!p.widget->isLoading());
        QCOMPARE(p.widget->cards().size(), 3);
        // Cleared first so the field holds only "222" and not "1403222".
        p.widget->searchField()->clear();
        typeText(p.widget->searchField(), u"222"_s);
        QVERIFY(p.widget->flushSearch());
        QTRY_VERIFY(!p.widget->isLoading());
        QCOMPARE(numbersOf(p.widget->cards()), QList<QString>{u"222"_s});
    }

    void aPageOfDeliveriesLooksRight()
    {
        // The theme and the right-to-left direction are application-wide; the direction is set
        // back at the end of the test.
        AppTheme::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        qApp->setLayoutDirection(Qt::RightToLeft);
        Page p;
        const QStringList names{u"سارا احمدی"_s, u"علی رضایی"_s, u"مریم کریمی"_s, u"محمد حسینی"_s, u"زهرا موسوی"_s};
        // 25 deliveries numbered 14030..14054, with names cycling through the list. The hour is
        // 8+i/4 and the minutes are (i%4)*15; for example, i=7 gives 14037 at "0945".
        for (int i = 0; i < 25; ++i)
            p.save(QString::number(14030 + i), names.at(i % names.size()),
                   QStringLiteral("%1%2")
                       .arg(8 + i / 4, 2, 10, QLatin1Char('0'))
                       .arg(i % 4 * 15, 2, 10, QLatin1Char('0')));
        // One delivery without a time and one without a receipt file, so the screenshot shows both
        // card variants.
        p.archive.sql(u"UPDATE deliveries SET time_hm = NULL WHERE doc_number = '14053'"_s);
        p.archive.sql(u"UPDATE deliveries SET pdf_file = NULL WHERE doc_number = '14052'"_s);
        p.archive.db.close();
        p.window.resize(1100, 760);
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        p.load();
        QCOMPARE(p.widget->total(), 25);
        // 25 deliveries at 20 per page give 20 cards and two pages.
        QCOMPARE(p.widget->cards().size(), 20);
        QCOMPARE(p.widget->pager()->findChild<QLabel *>(u"pageText"_s)->text(), u"صفحه ۱ از ۲"_s);
        QCOMPARE(p.widget->findChild<QLabel *>(u"countChip"_s)->text(), u"۲۵ مورد"_s);
        QVERIFY(p.widget->pager()->isVisible());
        // The first card starts below the floating toolbar.
        DeliveryRecordCard *first = p.widget->cards().first();
        // Polled, because the layout settles only after the window is exposed and the load has
        // finished.
        QTRY_VERIFY(first->mapTo(p.widget, QPoint(0, 0)).y() >= p.widget->toolbarCard()->geometry().bottom());
        // A screenshot is saved only when this environment variable names a directory.
        const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR");
        if (!shots.isEmpty()) {
            QTest::qWait(200);
            QVERIFY(p.window.grab().save(shots + u"/delivery_register.png"_s));
        }
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    void emptyViews_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("range");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing stored") << QString() << false << u"موردی برای نمایش وجود ندارد"_s;
        QTest::newRow("a search") << u"12"_s << false << u"نتیجه‌ای یافت نشد"_s;
        QTest::newRow("a range") << QString() << true << u"نتیجه‌ای یافت نشد"_s;
    }
    void emptyViews()
    {
        QFETCH(QString, search);
        QFETCH(bool, range);
        QFETCH(QString, text);
        // Uses the captured query, so the widget stays on its loading view until the answer below.
        Page p(false);
        p.widget->searchField()->setText(search);
        // In the range case, setting the range is what starts the load, so initAndLoad is not
        // called.
        if (range)
            p.widget->setRange(JalaliRange{1403, 1, 1, 1403, 12, 29});
        else
            p.widget->initAndLoad();
        QVERIFY(p.widget->isLoading());
        QCOMPARE(p.widget->currentView(), p.widget->loadingView());
        // While a load is pending, the add button is disabled; it is re-enabled once the load
        // ends.
        QVERIFY(!p.widget->findChild<QPushButton *>(u"addButton"_s)->isEnabled());
        // Answers the most recent call with an empty result of total 0. The empty label then reads
        // differently with no filter than with a search or a range.
        p.answer(p.calls.size() - 1, pageOf(1, 0));
        QTRY_VERIFY(!p.widget->isLoading());
        QCOMPARE(p.widget->currentView(), p.widget->emptyLabel());
        QCOMPARE(p.widget->emptyLabel()->text(), text);
        QVERIFY(!p.widget->pager()->isVisible());
        QVERIFY(p.widget->findChild<QPushButton *>(u"addButton"_s)->isEnabled());
    }

    void withoutArchiveRootNothingIsQueried()
    {
        Page p(false);
        // The root now points to a folder that does not exist, so initAndLoad must issue no query
        // and show the empty view at once.
        p.prefs.setArchivePath(p.archive.root + u"/gone"_s).waitForFinished();
        p.widget->initAndLoad();
        QVERIFY(!p.widget->isLoading());
        QVERIFY(p.calls.isEmpty());
        QCOMPARE(p.widget->currentView(), p.widget->emptyLabel());
        // Adding and the archive manager need the root.
        QVERIFY(!p.widget->openForm());
        QCOMPARE(
            p.snack(),
            u"محل ذخیره آرشیو انتخاب نشده نرم‌افزار را ری‌استارت کنید"_s);
        QVERIFY(!p.window.findChild<DeliveryFormDialog *>());
        // Removes the first snack bar and waits for it to go, so the next comparison proves the
        // manager button raised its own snack bar.
        SnackBar::current(p.widget)->deleteLater();
        QTRY_VERIFY(!SnackBar::current(p.widget));
        p.widget->findChild<QToolButton *>(u"managerButton"_s)->click();
        QCOMPARE(
            p.snack(),
            u"محل ذخیره آرشیو انتخاب نشده نرم‌افزار را ری‌استارت کنید"_s);
    }

    void threeQuickSearchesShowTheLast_data()
    {
        // The order in which the three captured calls are answered.
        QTest::addColumn<QList<int>>("answerOrder");
        QTest::newRow("in order") << QList<int>{0, 1, 2};
        QTest::newRow("the last first") << QList<int>{2, 0, 1};
        QTest::newRow("the first last") << QList<int>{1, 2, 0};
    }
    void threeQuickSearchesShowTheLast()
    {
        QFETCH(QList<int>, answerOrder);
        Page p(false);
        // Each text is flushed at once, giving one call per text; the last call (index 2) searches
        // "123".
        for (const QString &text : {u"1"_s, u"12"_s, u"123"_s}) {
            p.widget->searchField()->setText(text);
            QVERIFY(p.widget->flushSearch());
        }
        QCOMPARE(p.calls.size(), 3);
        QCOMPARE(p.calls.last().search, u"123"_s);
        for (int index : answerOrder) {
            // Call `index` gets 5+index items numbered from 100*index. Call 2 therefore gives 7
            // items starting at record(200), whose docNumber is "1200".
            p.answer(index, pageOf(1, 5 + index, 100 * index));
            QCoreApplication::processEvents();
            // Only the newest load ends the spinner.
            QTRY_COMPARE(p.widget->isLoading(), index != 2 && !p.calls[2].promise->future().isFinished());
        }
        QTRY_VERIFY(!p.widget->isLoading());
        // Whatever the order, call 2's page is the one shown, so answers to older calls that
        // arrive later are dropped.
        QCOMPARE(p.widget->total(), 7);
        QCOMPARE(p.widget->cards().size(), 7);
        QCOMPARE(p.widget->items().first().docNumber, u"1200"_s);
    }

    void sameTextAgainStartsNoLoad()
    {
        Page p(false);
        p.widget->searchField()->setText(u"12"_s);
        QVERIFY(p.widget->flushSearch());
        // The same text put in again over a selection (a paste), then a cursor move.
        p.widget->searchField()->selectAll();
        p.widget->searchField()->insert(u"12"_s);
        p.widget->searchField()->setCursorPosition(0);
        QVERIFY(!p.widget->flushSearch());
        QCOMPARE(p.calls.size(), 1);
    }

    void failedQueryLeavesItsConsoleLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("the newest load") << u"newest"_s;
        QTest::newRow("an older load") << u"older"_s;
        QTest::newRow("the query for a lower page") << u"lower page"_s;
    }
    void failedQueryLeavesItsConsoleLine()
    {
        QFETCH(QString, kind);
        Page p(false);
        // Each of the three kinds must log this warning, or QTest fails the test for the expected
        // message that never arrived.
        QTest::ignoreMessage(QtWarningMsg, "خطا در بارگذاری تحویل اسناد: قفل است");
        if (kind == u"newest"_s) {
            p.widget->initAndLoad();
            p.fail(0, u"قفل است"_s);
            QTRY_VERIFY(!p.widget->isLoading());
            QCOMPARE(p.widget->currentView(), p.widget->emptyLabel());
            QCOMPARE(p.widget->total(), 0);
        } else if (kind == u"older"_s) {
            p.widget->initAndLoad();
            // reload issues call 1 while call 0 is still pending; call 1 is answered first, which
            // makes call 0 the older load.
            p.widget->reload();
            p.answer(1, pageOf(1, 3));
            QTRY_VERIFY(!p.widget->isLoading());
            p.fail(0, u"قفل است"_s);
            // Two event-loop passes give the stale failure's continuation time to run before the
            // list is checked.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            // The newer load's list stays.
            QCOMPARE(p.widget->cards().size(), 3);
        } else {
            p.widget->initAndLoad();
            // A total of 45 means three pages: 20, 20 and 5 items.
            p.answer(0, pageOf(1, 45));
            QTRY_VERIFY(!p.widget->isLoading());
            p.widget->nextPage();
            p.answer(1, pageOf(2, 45));
            QTRY_VERIFY(!p.widget->isLoading());
            p.widget->nextPage();
            QCOMPARE(p.widget->page(), 3);
            // The answer reports a total of 25, which is ceil(25/20) = 2 pages, so page 3 is past
            // the end and the widget queries page 2 again.
            p.answer(2, pageOf(3, 25)); // only two pages left: page 2 is asked again
            QTRY_COMPARE(p.calls.size(), 4);
            QCOMPARE(p.calls[3].page, 2);
            p.fail(3, u"قفل است"_s);
            QTRY_VERIFY(!p.widget->isLoading());
            // When the re-asked page fails, the widget falls back to the empty view.
            QCOMPARE(p.widget->currentView(), p.widget->emptyLabel());
        }
    }

    void hooksKeepOrResetThePage()
    {
        Page p(false);
        p.widget->initAndLoad();
        p.answer(0, pageOf(1, 45));
        QTRY_VERIFY(!p.widget->isLoading());
        p.widget->nextPage();
        p.answer(1, pageOf(2, 45));
        QTRY_VERIFY(!p.widget->isLoading());
        // The side menu and the refresh button load the same page again.
        p.widget->onPageOpened();
        QCOMPARE(p.calls.last().page, 2);
        p.answer(2, pageOf(2, 45));
        QTRY_VERIFY(!p.widget->isLoading());
        p.widget->findChild<QToolButton *>(u"refreshButton"_s)->click();
        // Exactly one new query per click of the refresh button.
        QCOMPARE(p.calls.size(), 4);
        QCOMPARE(p.calls.last().page, 2);
        p.answer(3, pageOf(2, 45));
        QTRY_VERIFY(!p.widget->isLoading());
        QCOMPARE(p.widget->findChild<QLabel *>(u"countChip"_s)->text(), u"۴۵ مورد"_s);
        // The start after the archive checks goes back to page 1.
        p.widget->initAndLoad();
        QCOMPARE(p.calls.last().page, 1);
    }

    void openingChecksNamePlaceAndFile_data()
    {
        QTest::addColumn<QString>("button");
        // In these columns, the placeholders RECEIPT and DIR are replaced by the saved record's
        // own receipt path and folder.
        QTest::addColumn<QString>("pdfFile"); // RECEIPT: the stored one; NONE: none
        QTest::addColumn<QString>("relDir"); // DIR: the stored one
        QTest::addColumn<QString>("opened"); // the path opened, or nothing
        QTest::addColumn<QString>("snack");
        const QString file = u"فایل این مورد در بایگانی موجود نیست"_s;
        const QString folder = u"پوشه این مورد در بایگانی موجود نیست"_s;
        QTest::newRow("receipt") << u"openPdf"_s << u"RECEIPT"_s << u"DIR"_s << u"RECEIPT"_s << QString();
        QTest::newRow("card tap") << u"card"_s << u"RECEIPT"_s << u"DIR"_s << u"RECEIPT"_s << QString();
        QTest::newRow("no receipt, card tap") << u"card"_s << u"NONE"_s << u"DIR"_s << QString() << file;
        QTest::newRow("no receipt") << u"openPdf"_s << u"NONE"_s << u"DIR"_s << QString() << file;
        // The name is not a receipt name even though the file exists in the record's folder.
        QTest::newRow("wrong name") << u"openPdf"_s << u"DIR/meta.json"_s << u"DIR"_s << QString() << file;
        QTest::newRow("outside the root") << u"openPdf"_s << u"../delivery_111.pdf"_s << u"DIR"_s << QString() << file;
        QTest::newRow("missing file") << u"openPdf"_s << u"DIR/delivery_9.pdf"_s << u"DIR"_s << QString() << file;
        QTest::newRow("folder") << u"openFolder"_s << u"RECEIPT"_s << u"DIR"_s << u"DIR"_s << QString();
        QTest::newRow("folder outside") << u"openFolder"_s << u"RECEIPT"_s << u".."_s << QString() << folder;
        QTest::newRow("folder missing") << u"openFolder"_s << u"RECEIPT"_s << u"delivery/1403/1403-05/gone"_s
                                        << QString() << folder;
        QTest::newRow("folder empty") << u"openFolder"_s << u"RECEIPT"_s << QString() << QString() << folder;
    }
    void openingChecksNamePlaceAndFile()
    {
        QFETCH(QString, button);
        QFETCH(QString, pdfFile);
        QFETCH(QString, relDir);
        QFETCH(QString, opened);
        QFETCH(QString, snack);
        Page p(false);
        DeliveryRecord r = p.save(u"111"_s, u"سارا احمدی"_s);
        // A file of that name outside the root exists: still refused.
        QFile outside(p.archive.root + u"/../delivery_111.pdf"_s);
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        const auto expand = [&r](QString text) {
            return text.replace(u"RECEIPT"_s, *r.pdfFile).replace(u"DIR"_s, r.relDir);
        };
        opened = expand(opened);
        // Only the returned record is altered; the database keeps the paths that were saved.
        r.pdfFile = pdfFile == u"NONE"_s ? std::nullopt : std::optional(expand(pdfFile));
        r.relDir = expand(relDir);
        p.widget->initAndLoad();
        // The altered record is the query's only result, so the card acts on the paths under test.
        p.answer(0, DeliveryPageResult{{r}, 1});
        QTRY_COMPARE(p.widget->cards().size(), 1);
        DeliveryRecordCard *card = p.widget->cards().first();
        if (button == u"card"_s)
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 8));
        else
            card->findChild<QToolButton *>(button)->click();
        // Expects either no open at all or exactly one local-file URL, taken under the archive
        // root. When something opens, no snack bar is expected.
        QCOMPARE(p.opener->opened,
                 opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl::fromLocalFile(p.archive.path(opened))});
        QCOMPARE(p.snack(), snack);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("confirmed") << u"confirmAccept"_s << true;
        QTest::newRow("cancelled") << u"confirmCancel"_s << false;
        QTest::newRow("closed with Escape") << QString() << false;
    }
    void deleteAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        Page p;
        p.save(u"111"_s, u"سارا احمدی"_s);
        const DeliveryRecord r = p.save(u"222"_s, u"علی رضایی"_s);
        p.archive.db.close();
        p.load();
        // A confirmed delete must bump the load generation by exactly one, for the reload that
        // follows it.
        const quint64 loads = p.widget->loadGeneration();
        p.card(u"222"_s)->findChild<QToolButton *>(u"delete"_s)->click();
        QTRY_VERIFY(p.window.findChild<ArchiveConfirmDialog *>());
        auto *dialog = p.window.findChild<ArchiveConfirmDialog *>();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLabel *>(u"confirmTitle"_s)->text(), u"حذف تحویل سند"_s);
        QCOMPARE(dialog->findChild<QPushButton *>(u"confirmAccept"_s)->text(), u"حذف"_s);
        QCOMPARE(dialog->findChild<QPushButton *>(u"confirmCancel"_s)->text(), u"انصراف"_s);
        // The number sits between Unicode left-to-right isolate marks, so its digits keep their
        // order inside the right-to-left sentence.
        QCOMPARE(
            dialog->findChild<QLabel *>(u"confirmText"_s)->text(),
            u"آیا از حذف تحویل سند \u2066۲۲۲\u2069 به \"علی رضایی\" و فایل‌های آن مطمئنید؟"_s);
        if (answer.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->findChild<QPushButton *>(answer)->click();
        if (deleted) {
            QTRY_COMPARE(p.widget->loadGeneration(), loads + 1);
            QTRY_VERIFY(!p.widget->isLoading());
            QCOMPARE(numbersOf(p.widget->cards()), QList<QString>{u"111"_s});
            // The whole folder of the deleted record is gone, not only its database row.
            QVERIFY(!QFileInfo::exists(p.archive.path(r.relDir)));
        } else {
            QTRY_VERIFY(!p.window.findChild<ArchiveConfirmDialog *>());
            // One more event-loop pass, so that any reload queued by closing the dialog would
            // already show in the generation.
            QCoreApplication::processEvents();
            QCOMPARE(p.widget->loadGeneration(), loads);
            QCOMPARE(p.widget->cards().size(), 2);
            // Cancelling leaves the receipt file on disk.
            QVERIFY(QFileInfo::exists(p.archive.path(*r.pdfFile)));
        }
    }

    void aFailedDeleteTellsWhyAndKeepsTheList()
    {
        Page p;
        const DeliveryRecord r = p.save(u"222"_s, u"علی رضایی"_s);
        p.archive.db.close();
        // A meta.json that cannot be removed (a folder with content in its place).
        const QString meta = p.archive.path(r.relDir + u"/meta.json"_s);
        QVERIFY(QFile::remove(meta));
        QVERIFY(QDir().mkpath(meta + u"/kept"_s));
        p.load();
        const quint64 loads = p.widget->loadGeneration();
        // Calls deleteDelivery directly so its future can be awaited after the confirmation.
        QFuture<void> done = p.widget->deleteDelivery(r);
        QTRY_VERIFY(p.window.findChild<ArchiveConfirmDialog *>());
        p.window.findChild<ArchiveConfirmDialog *>()->findChild<QPushButton *>(u"confirmAccept"_s)->click();
        QTRY_VERIFY(done.isFinished());
        QVERIFY(p.snack().startsWith(u"خطا در حذف: حذف فایل meta.json تحویل ممکن نشد"_s));
        // A failed delete triggers no reload, so the generation and the card stay as they were.
        QCOMPARE(p.widget->loadGeneration(), loads);
        QCOMPARE(p.widget->cards().size(), 1);
    }

    void formOpensAndASaveReloads_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("result");
        QTest::newRow("add, saved") << u"add"_s << int(QDialog::Accepted);
        QTest::newRow("add, cancelled") << u"add"_s << int(QDialog::Rejected);
        QTest::newRow("edit, saved") << u"edit"_s << int(QDialog::Accepted);
    }
    void formOpensAndASaveReloads()
    {
        QFETCH(QString, from);
        QFETCH(int, result);
        Page p(false);
        DeliveryRecord r = record(1);
        // A folder and a time are set so the edit form has a date and time to show.
        r.relDir = u"delivery/1403/1403-05/uid1"_s;
        r.timeHm = u"0905"_s;
        p.widget->initAndLoad();
        p.answer(0, DeliveryPageResult{{r}, 1});
        QTRY_VERIFY(!p.widget->isLoading());
        if (from == u"add"_s)
            p.widget->findChild<QPushButton *>(u"addButton"_s)->click();
        else
            p.widget->cards().first()->findChild<QToolButton *>(u"edit"_s)->click();
        auto *form = p.window.findChild<DeliveryFormDialog *>();
        QVERIFY(form);
        QTRY_VERIFY(form->isVisible());
        // Opening either form asks the factory for one scanner.
        QCOMPARE(p.scanners.size(), 1);
        if (from == u"edit"_s) {
            QCOMPARE(form->date(), (JalaliDate{1403, 5, 9}));
            QCOMPARE(form->time(), QTime(9, 5));
        }
        // QPointer becomes null once the dialog deletes itself after `done`.
        QPointer<DeliveryFormDialog> alive(form);
        form->done(result);
        QTRY_VERIFY(!alive);
        // Only an accepted form reloads the list, adding a second query; a rejected one adds none.
        QCOMPARE(p.calls.size(), result == QDialog::Accepted ? 2 : 1);
    }
};

QTEST_MAIN(TestDeliveryWidget)
#include "test_delivery_widget.moc"
