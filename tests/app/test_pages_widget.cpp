/*
 * Tests PagesWidget, the main window that pairs a side menu with a stack of pages and a header
 * shown only on the dashboard. The functions check the menu's fixed order, that tapping an entry
 * shows its page and runs that page's load hook again on every tap, that the restart and Windows
 * settings entries open dialogs without changing the page, and that confirming a restart replaces
 * the window with a fresh Setupwidget. The unread badge and VPN dot follow global notifiers, so
 * init resets those and the header preferences before each function. Other functions check
 * right-to-left placement, archive pages loading after the start-up folder checks, the video
 * page's PDF and camera paths, and the announcement poller's lifetime.
 */
#include <memory>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "announcements/announcement_badge_widget.h"
#include "announcements/announcement_notification_service.h"
#include "announcements/announcements_widget.h"
#include "app/dashboard.h"
#include "app/pages_widget.h"
#include "app/setup_widget.h"
#include "core/ui/modal_overlay_host.h"
#include "core/ui/page_placeholder.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/ui/archive_folder_choice.h"
#include "delivery/delivery_widget.h"
#include "devserver_process.h"
#include "documents/documents_widget.h"
#include "fakes.h"
#include "indicator/indicator_widget.h"
#include "pdfArchive/downloads_widget.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "scripted_command_runner.h"
#include "software/software_widget.h"
#include "support/support_widget.h"
#include "videoArchive/pdf_picker_dialog.h"
#include "videoArchive/video_archive.h"
#include "vpn/vpn_widget.h"
#include "vpn/vpn_widget_state.h"
#ifdef VELUNOR_WITH_CAMERA
#include "camera_section/camera_record_page.h"
#endif

using namespace velunor;

namespace {

// Counts requests by their JSON action field; the closing quote makes the match cover the whole
// action name, not a longer name that begins with it.
int countOf(const QString &log, const QString &action)
{
    return int(log.count(QStringLiteral("\"action\":\"") + action + QLatin1Char('"')));
}

// The hook of a page and how often it ran.
int hookCalls(PagesWidget &pages, PageCode code)
{
    // Each page type exposes its own counter, and a PagePlaceholder records calls by method name,
    // so the result is how many times the page's hook has run.
    QWidget *page = pages.page(code);
    // The archive pages and the letters register count their loads: each hook starts one.
    if (auto *frame = qobject_cast<ArchivePageFrame *>(page))
        return int(frame->loadGeneration());
    if (auto *indicator = qobject_cast<IndicatorWidget *>(page))
        return indicator->loadGeneration();
    // The prerequisites page counts its entries: each hook starts a check run.
    if (auto *software = qobject_cast<SoftwareWidget *>(page))
        return software->entries();
    if (auto *p = qobject_cast<PagePlaceholder *>(page)) {
        // Maps a page code to the method name its placeholder records; a code missing from this
        // table looks up an empty name.
        static const QHash<PageCode, QString> hooks{{PageCode::Vpn, QStringLiteral("stopStatusMonitoring")},
                                                    {PageCode::Documents, QStringLiteral("refresh")},
                                                    {PageCode::Announcements, QStringLiteral("refresh")},
                                                    {PageCode::Software, QStringLiteral("initializeAll")},
                                                    {PageCode::Support, QStringLiteral("_loadTickets")},
                                                    {PageCode::PdfArchive, QStringLiteral("initAndLoad")},
                                                    {PageCode::VideoArchive, QStringLiteral("initAndLoad")},
                                                    {PageCode::Indicator, QStringLiteral("onPageOpened")}};
        return p->calls(hooks.value(code));
    }
    if (auto *announcements = qobject_cast<AnnouncementsWidget *>(page))
        return announcements->refreshCount();
    if (auto *support = qobject_cast<SupportWidget *>(page))
        return support->loadCount();
    if (auto *documents = qobject_cast<DocumentsWidget *>(page))
        return documents->refreshCount();
    // Pages with no counter, such as the tax inquiry and calculator pages, report zero.
    return 0;
}

} // namespace

// All functions share one dev server, one settings file and the runner, opener and notifier
// installed globally in initTestCase.
class TestPagesWidget : public QObject {
    Q_OBJECT

private:
    test::DevServerProcess m_server;
    QTemporaryDir m_dir;
    SharedPreferencesManager m_prefs{std::make_shared<SettingsStore>(m_dir.filePath(QStringLiteral("settings.json")))};
    std::shared_ptr<test::ScriptedCommandRunner> m_runner = std::make_shared<test::ScriptedCommandRunner>();
    std::shared_ptr<test::RecordingUrlOpener> m_opener = std::make_shared<test::RecordingUrlOpener>();
    std::shared_ptr<test::RecordingNotifier> m_notifier = std::make_shared<test::RecordingNotifier>();

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
        Platform::setCommandRunner(m_runner);
        Platform::setUrlOpener(m_opener);
        Platform::setNotifier(m_notifier);
    }
    // The header preferences, the archive path and the static VPN and unread notifiers persist
    // across functions, so each is cleared here before a new PagesWidget reads them.
    void init()
    {
        QVERIFY(m_server.control(QStringLiteral("{\"reset\":true}")));
        m_prefs.setArchivePath(QString());
        m_prefs.setBuyerName(QString());
        m_prefs.setBuyerLastname(QString());
        m_prefs.setNotaryTitle(QString());
        VPNWidget::connectedNotifier().setValue(false);
        AnnouncementBadgeWidget::unreadNotifier().setValue(0);
    }

    // Each row becomes a text line: entries give their numeric code, label and a danger marker,
    // which only the restart entry carries.
    void menuOrderTextsAndCodes()
    {
        using K = PagesWidget::MenuRow::Kind;
        QStringList rows;
        for (const auto &row : PagesWidget::menuRows()) {
            switch (row.kind) {
            case K::Logo:
                rows << QStringLiteral("logo");
                break;
            case K::GroupTitle:
                rows << QStringLiteral("group ") + row.text;
                break;
            case K::FlexibleSpace:
                rows << QStringLiteral("space");
                break;
            case K::Entry:
                rows << QString::number(int(row.code)) + QLatin1Char(' ') + row.text
                        + (row.danger ? QStringLiteral(" danger") : QString());
                break;
            }
        }
        const QStringList expected{
            QStringLiteral("logo"),
            QStringLiteral("0 داشبورد"),
            QStringLiteral("1 وی پی ان"),
            QStringLiteral("group امور دفترخانه"),
            QStringLiteral("11 تحویل سند"),
            QStringLiteral("12 دفتر اندیکاتور"),
            QStringLiteral("8 بایگانی اسناد"),
            QStringLiteral("9 ضبط/بایگانی ویدیو"),
            QStringLiteral("2 نمونه اسناد"),
            QStringLiteral("group ابزارها"),
            QStringLiteral("7 استعلام مالیاتی"),
            QStringLiteral("10 محاسبه\u200cگر"),
            QStringLiteral("group سیستم"),
            QStringLiteral("4 نصب نرم\u200cافزارها"),
            QStringLiteral("102 تنظیمات ویندوز"),
            QStringLiteral("space"),
            QStringLiteral("3 اطلاعیه\u200cها"),
            QStringLiteral("5 درخواست پشتیبانی"),
            QStringLiteral("100 ری\u200cاستارت نرم\u200cافزار danger"),
        };
        QCOMPARE(rows, expected);

        PagesWidget pages(m_prefs);
        QList<int> shownCodes;
        for (auto *entry : pages.findChildren<MenuEntry *>())
            shownCodes << int(entry->code());
        // The built menu has one MenuEntry per entry row in the same order, fourteen in all, with
        // the logo, group titles and space left out.
        QCOMPARE(shownCodes, (QList<int>{0, 1, 11, 12, 8, 9, 2, 7, 10, 4, 102, 3, 5, 100}));
        // Every page code has a page in the stack, and the window starts on the dashboard with its
        // entry selected.
        for (PageCode code : PagesWidget::pageCodes())
            QVERIFY2(pages.page(code), qPrintable(QString::number(int(code))));
        QCOMPARE(pages.selectedIndex(), PageCode::Dashboard);
        QVERIFY(pages.menuEntry(PageCode::Dashboard)->isSelected());

        pages.resize(1000, 700);
        pages.show();
        QTest::mouseClick(pages.menuEntry(PageCode::Support), Qt::LeftButton);
        QCOMPARE(pages.selectedIndex(), PageCode::Support);
        // A real click on the support entry switches the page and starts exactly one ticket load.
        QCOMPARE(static_cast<SupportWidget *>(pages.page(PageCode::Support))->loadCount(), 1);
    }

    // Vpn, TaxInquiry and Calculator are expected to run no counted hook; every other listed page
    // counts one run per tap.
    void tapShowsThePageAndRunsItsHook_data()
    {
        using P = PageCode;
        QTest::addColumn<PageCode>("code");
        QTest::addColumn<bool>("hasHook");
        for (PageCode code : {P::Vpn, P::Documents, P::Announcements, P::Software, P::Support, P::TaxInquiry,
                              P::PdfArchive, P::VideoArchive, P::Calculator, P::Delivery, P::Indicator})
            QTest::newRow(qPrintable(QString::number(int(code))))
                << code << !QList<PageCode>{P::Vpn, P::TaxInquiry, P::Calculator}.contains(code);
    }
    void tapShowsThePageAndRunsItsHook()
    {
        QFETCH(PageCode, code);
        QFETCH(bool, hasHook);
        PagesWidget pages(m_prefs);
        pages._onMenuTap(code);
        QCOMPARE(pages.selectedIndex(), code);
        QCOMPARE(pages.currentPage(), pages.page(code));
        QVERIFY(pages.menuEntry(code)->isSelected());
        QVERIFY(!pages.menuEntry(PageCode::Dashboard)->isSelected());
        // Leaving the dashboard hides the header.
        QVERIFY(!pages.isHeaderShown());
        QCOMPARE(hookCalls(pages, code), hasHook ? 1 : 0);
        pages._onMenuTap(code); // the page already shown: its hook runs again
        QCOMPARE(hookCalls(pages, code), hasHook ? 2 : 0);
    }

    // The delivery page's query is replaced by one that records each page number asked for and
    // reports 45 results in total.
    void deliveryMenuReloadsTheSamePage()
    {
        QTemporaryDir archive;
        m_prefs.setArchivePath(archive.path());
        PagesWidget pages(m_prefs);
        auto *delivery = static_cast<DeliveryWidget *>(pages.page(PageCode::Delivery));
        QList<int> asked;
        delivery->setQuery([&asked](int page, const std::optional<JalaliRange> &, const QString &, const QString &) {
            asked << page;
            DeliveryPageResult result;
            result.total = 45;
            return QtFuture::makeReadyFuture(result);
        });
        // The first load asks for page 1; moving to the next page asks for page 2.
        QTRY_COMPARE(asked.size(), 1); // the start after the archive checks
        delivery->nextPage();
        QTRY_VERIFY(!delivery->isLoading());
        QCOMPARE(delivery->page(), 2);
        // The menu reloads the delivery page, it does not start it afresh.
        pages._onMenuTap(PageCode::Delivery);
        QTRY_VERIFY(!delivery->isLoading());
        // The menu tap repeats the page-2 query, giving page numbers 1, 2 and 2 and leaving the
        // page at 2.
        QCOMPARE(asked, (QList<int>{1, 2, 2}));
        QCOMPARE(delivery->page(), 2);
    }

    void announcementsTwiceReloadsAndFetchesTwice()
    {
        PagesWidget pages(m_prefs);
        QTRY_VERIFY(countOf(m_server.requestLog(), QStringLiteral("get_unread_count")) >= 2); // poller and bell
        // Requests of the earlier functions' windows can still reach the server
        // after init()'s reset (seen under Wine): count only once the log is quiet.
        int before = -1;
        // Waits 400 milliseconds at a time until two readings of the count agree, so the baseline
        // includes any late requests.
        for (int seen = countOf(m_server.requestLog(), QStringLiteral("get_unread_count")); seen != before;) {
            before = seen;
            QTest::qWait(400);
            seen = countOf(m_server.requestLog(), QStringLiteral("get_unread_count"));
        }
        pages._onMenuTap(PageCode::Announcements);
        pages._onMenuTap(PageCode::Announcements);
        QCOMPARE(static_cast<AnnouncementsWidget *>(pages.page(PageCode::Announcements))->refreshCount(), 2);
        // Each tap refreshes the announcements page once and sends exactly one more unread count
        // request; the badge then takes the sample answer's count of 3.
        QTRY_COMPARE(countOf(m_server.requestLog(), QStringLiteral("get_unread_count")), before + 2);
        QTRY_COMPARE(AnnouncementBadgeWidget::unreadNotifier().value(), 3); // the sample answer
    }

    // Restart and Windows settings are actions: tapping them opens a dialog while the shown page
    // and its selected menu entry stay the same.
    void actionsNeverChangeThePage_data()
    {
        using P = PageCode;
        QTest::addColumn<PageCode>("shown");
        QTest::addColumn<PageCode>("action");
        QTest::newRow("restart on the dashboard") << P::Dashboard << P::Restart;
        QTest::newRow("windows settings on the dashboard") << P::Dashboard << P::WindowsSettings;
        QTest::newRow("restart on the letters") << P::Indicator << P::Restart;
        QTest::newRow("windows settings on the calculator") << P::Calculator << P::WindowsSettings;
    }
    void actionsNeverChangeThePage()
    {
        QFETCH(PageCode, shown);
        QFETCH(PageCode, action);
        PagesWidget pages(m_prefs);
        pages._onMenuTap(shown);
        pages._onMenuTap(action);
        QCOMPARE(pages.selectedIndex(), shown);
        QCOMPARE(pages.currentPage(), pages.page(shown));
        QVERIFY(pages.menuEntry(shown)->isSelected());
        QVERIFY(!pages.menuEntry(action)->isSelected());
        QDialog *dialog = action == PageCode::Restart ? pages.restartDialog() : pages.windowsSettingsDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // Rejecting the dialog still leaves the original page selected.
        dialog->reject();
        QCOMPARE(pages.selectedIndex(), shown);
    }

    // Status monitoring is started first so the test can show that answering no leaves it running.
    void restartDialogTexts()
    {
        PagesWidget pages(m_prefs);
        VPNWidgetState &vpn = static_cast<VPNWidget *>(pages.page(PageCode::Vpn))->state();
        vpn.setTimings({40000, 600000, 10000});
        vpn._startStatusMonitoring();
        pages._onMenuTap(PageCode::Restart);
        QDialog *dialog = pages.restartDialog();
        QVERIFY(qobject_cast<ModalOverlayHost *>(dialog)); // a card over the dimmed window
        // Neither a click outside the card nor Escape closes it: only its buttons do.
        QVERIFY(!static_cast<ModalOverlayHost *>(dialog)->dismissal().onBarrierClick);
        QVERIFY(!static_cast<ModalOverlayHost *>(dialog)->dismissal().onEscape);
        // A click near the corner, outside the card, and the Escape key must both leave the dialog
        // open.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(pages.restartDialog());
        QVERIFY(dialog->isVisible());
        QStringList texts;
        for (auto *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        // The card holds exactly two labels, a question and an explanation, in this order.
        QCOMPARE(
            texts,
            (QStringList{QStringLiteral("مطمئنی ؟"),
                         QStringLiteral("این قابلیت برای برطرف شدن اختلال\u200cهای احتمالی در سامانه و VPN است")}));
        auto *no = dialog->findChild<QPushButton *>(QStringLiteral("restartNo"));
        QCOMPARE(no->text(), QStringLiteral("نه، اشتباه شد"));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("restartYes"))->text(), QStringLiteral("بله"));
        no->click();
        // The dialog is destroyed after the click, possibly later in the event loop, so its
        // pointer is polled until null.
        QTRY_VERIFY(!pages.restartDialog());
        QVERIFY(vpn.isMonitoring()); // "no" leaves the link monitor running
    }

    // The PagesWidget sits in a layout so the restart can swap it out; after yes, monitoring stops
    // at once, the widget is deleted and the layout holds a single Setupwidget with no failures
    // that has not handed over yet.
    void restartLeadsToAFreshStartUpScreen()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // QPointer becomes null when the widget is deleted, which is how the swap is detected.
        QPointer<PagesWidget> pages = new PagesWidget(m_prefs, &window);
        layout->addWidget(pages);
        QPointer<VPNWidget> vpn = static_cast<VPNWidget *>(pages->page(PageCode::Vpn));
        vpn->state().setTimings({40000, 600000, 10000});
        vpn->state()._startStatusMonitoring();
        pages->_onMenuTap(PageCode::Restart);
        pages->restartDialog()->findChild<QPushButton *>(QStringLiteral("restartYes"))->click();
        QVERIFY(!vpn->state().isMonitoring()); // stopped before the window is replaced
        QTRY_VERIFY(!pages);
        QCOMPARE(layout->count(), 1);
        auto *screen = qobject_cast<Setupwidget *>(layout->itemAt(0)->widget());
        QVERIFY(screen);
        QCOMPARE(screen->failures(), 0);
        QVERIFY(!screen->isHandedOver());
        // The announcement poller stops with the old window.
        QVERIFY(!AnnouncementNotificationService::instance().isRunning());

        // The start-up screen runs its whole sequence again and ends in a new main window.
        window.show();
        // Once shown, the start-up screen runs its sequence and puts a new PagesWidget in the
        // layout within 20 seconds, starting the poller again.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<PagesWidget *>(layout->itemAt(0)->widget()), 20000);
        QVERIFY(AnnouncementNotificationService::instance().isRunning());
    }

    // The dashboard's all-announcements shortcut switches to the announcements page without
    // running its refresh hook and hides the header.
    void dashboardShortcutsSwitchWithoutHooks()
    {
        PagesWidget pages(m_prefs);
        auto *dashboard = static_cast<DashboardWidget *>(pages.page(PageCode::Dashboard));
        auto *all = dashboard->findChild<QWidget *>(QStringLiteral("allAnnouncements"));
        QVERIFY(all);
        QMetaObject::invokeMethod(all, "click");
        QCOMPARE(pages.selectedIndex(), PageCode::Announcements);
        QCOMPARE(static_cast<AnnouncementsWidget *>(pages.page(PageCode::Announcements))->refreshCount(), 0);
        QVERIFY(!pages.isHeaderShown());
    }

    // A count of zero hides the badge, 1 to 99 shows the count in Persian digits, and anything
    // above 99 shows a plus sign and 99.
    void unreadBadge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("7") << 7 << QStringLiteral("۷");
        QTest::newRow("99") << 99 << QStringLiteral("۹۹");
        QTest::newRow("100") << 100 << QStringLiteral("+۹۹");
    }
    void unreadBadge()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        PagesWidget pages(m_prefs);
        pages._onMenuTap(PageCode::VideoArchive); // the badge follows whatever page is shown
        AnnouncementBadgeWidget::unreadNotifier().setValue(count);
        auto *badge = pages.findChild<QLabel *>(QStringLiteral("unreadBadge"));
        QVERIFY(badge);
        QCOMPARE(badge->isVisibleTo(&pages), !text.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(badge->text(), text);
        // The static helper gives the same text as the label, with an empty string for zero.
        QCOMPARE(PagesWidget::unreadBadgeText(count), text);
    }

    // The dot's tooltip and stylesheet colour switch with VPNWidget::connectedNotifier on any
    // page, here the tax inquiry page.
    void vpnDotFollowsTheNotifier()
    {
        PagesWidget pages(m_prefs);
        pages._onMenuTap(PageCode::TaxInquiry);
        auto *dot = pages.findChild<QLabel *>(QStringLiteral("vpnDot"));
        QVERIFY(dot);
        QCOMPARE(dot->toolTip(), QStringLiteral("قطع"));
        QVERIFY(dot->styleSheet().contains(QStringLiteral("#c3c8d4")));
        VPNWidget::connectedNotifier().setValue(true);
        QCOMPARE(dot->toolTip(), QStringLiteral("متصل"));
        QVERIFY(dot->styleSheet().contains(QStringLiteral("#1e9d5c")));
        VPNWidget::connectedNotifier().setValue(false);
        QCOMPARE(dot->toolTip(), QStringLiteral("قطع"));
        // vpnDotColor gives the same two colours as the stylesheet, fully opaque.
        QCOMPARE(PagesWidget::vpnDotColor(true), QColor::fromRgb(0xFF1E9D5C));
        QCOMPARE(PagesWidget::vpnDotColor(false), QColor::fromRgb(0xFFC3C8D4));
    }

    // The header shows first name and last name joined by a space; the title widget exists only
    // when a notary title is set, and the bell is always present.
    void headerOnlyOnTheDashboard_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("with a title") << QStringLiteral("دفترخانه اسناد رسمی ۱۲ تهران");
        QTest::newRow("without a title") << QString();
    }
    void headerOnlyOnTheDashboard()
    {
        QFETCH(QString, title);
        m_prefs.setBuyerName(QStringLiteral("مریم"));
        m_prefs.setBuyerLastname(QStringLiteral("احمدی"));
        m_prefs.setNotaryTitle(title);
        PagesWidget pages(m_prefs);
        QVERIFY(pages.isHeaderShown());
        QCOMPARE(pages.headerName(), QStringLiteral("مریم احمدی"));
        QCOMPARE(pages.headerTitle(), title);
        QCOMPARE(pages.header()->findChild<QWidget *>(QStringLiteral("headerTitle")) != nullptr, !title.isEmpty());
        QVERIFY(pages.header()->findChild<AnnouncementBadgeWidget *>());
        pages._onMenuTap(PageCode::Documents);
        QVERIFY(!pages.isHeaderShown());
        pages._onMenuTap(PageCode::Dashboard);
        QVERIFY(pages.isHeaderShown());
    }

    void menuLabelsSitBesideTheirIcons()
    {
        // The program's direction (main sets it for the whole application).
        QApplication::setLayoutDirection(Qt::RightToLeft);
        // The scope guard restores the left-to-right direction even when a check returns from the
        // function early.
        const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
        PagesWidget pages(m_prefs);
        pages.resize(1280, 800);
        pages.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pages));
        const auto entries = pages.findChildren<MenuEntry *>();
        QVERIFY(entries.size() > 10);
        // In right-to-left layout each icon sits in the right half of its entry, with its label
        // just left of it, 1 to 12 pixels apart.
        for (MenuEntry *entry : entries) {
            auto *label = entry->findChild<QWidget *>(QStringLiteral("menuLabel"));
            auto *icon = entry->findChild<QLabel *>();
            QVERIFY(label && icon);
            // Right to left: the icon at the right edge, the label just left of it.
            QVERIFY2(icon->geometry().left() > entry->width() / 2, qPrintable(entry->text()));
            const int gap = icon->geometry().left() - label->geometry().right();
            QVERIFY2(gap > 0 && gap <= 12, qPrintable(entry->text() + QStringLiteral(": gap %1").arg(gap)));
            // The label keeps its size hint width instead of stretching across the entry.
            QCOMPARE(label->width(), label->sizeHint().width());
        }
    }

    void headerNameAtTheStartSide()
    {
        // The program's direction (main sets it for the whole application).
        QApplication::setLayoutDirection(Qt::RightToLeft);
        const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
        m_prefs.setBuyerName(QStringLiteral("مریم"));
        m_prefs.setBuyerLastname(QStringLiteral("احمدی"));
        m_prefs.setNotaryTitle(QStringLiteral("دفترخانه اسناد رسمی ۱۲ تهران"));
        PagesWidget pages(m_prefs);
        pages.resize(1280, 800);
        pages.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pages));
        QWidget *header = pages.header();
        for (const QString &name : {QStringLiteral("headerName"), QStringLiteral("headerTitle")}) {
            auto *label = header->findChild<QWidget *>(name);
            QVERIFY(label);
            // The label's rectangle is mapped into header coordinates because it may sit inside
            // nested layouts.
            const QRect inHeader(label->mapTo(header, QPoint(0, 0)), label->size());
            // The start side of the right-to-left header, inside its 20 px margin.
            QCOMPARE(inHeader.right(), header->width() - 21);
            QCOMPARE(label->width(), label->sizeHint().width());
        }
        auto *bell = header->findChild<AnnouncementBadgeWidget *>();
        // The bell sits in the header's left half, across from the name.
        QVERIFY(bell->mapTo(header, QPoint(0, 0)).x() < header->width() / 2);
    }

    // With an existing archive folder each archive page and the letters register load once; with a
    // missing folder none load and a PickArchiveDialog appears instead.
    void firstShowLoadsTheArchivePages_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("existing folder") << true;
        QTest::newRow("missing folder") << false;
    }
    void firstShowLoadsTheArchivePages()
    {
        QFETCH(bool, folderExists);
        QTemporaryDir archive;
        m_prefs.setArchivePath(folderExists ? archive.path() : archive.path() + QStringLiteral("/gone"));
        PagesWidget pages(m_prefs);
        // The start-up checks run on the database thread before the pages load;
        // without a folder the mandatory folder choice comes first.
        const int expected = folderExists ? 1 : 0;
        // The loads start only after the start-up checks on the database thread, so each count is
        // polled rather than read once.
        for (PageCode code : {PageCode::PdfArchive, PageCode::VideoArchive, PageCode::Delivery})
            QTRY_COMPARE(int(static_cast<ArchivePageFrame *>(pages.page(code))->loadGeneration()), expected);
        QTRY_COMPARE(static_cast<IndicatorWidget *>(pages.page(PageCode::Indicator))->loadGeneration(), expected);
        QTRY_COMPARE(pages.findChild<PickArchiveDialog *>() != nullptr, !folderExists);
    }

    // The video page's PDF choice reaches the picker: with no PDF collected, its snack bar.
    void theVideoPagesPdfChoiceOpensThePicker()
    {
        QTemporaryDir archive;
        // SystemPaths is pointed into this test's temporary directory with a fixed user name, and
        // the guard clears both again.
        SystemPaths::setRoot(m_dir.filePath(QStringLiteral("system")));
        SystemPaths::setUserName(QStringLiteral("clerk"));
        const auto restore = qScopeGuard([] {
            SystemPaths::setUserName(QString());
            SystemPaths::setRoot(QString());
        });
        m_prefs.setArchivePath(archive.path());
        PagesWidget pages(m_prefs);
        auto *video = static_cast<videoArchive *>(pages.page(PageCode::VideoArchive));
        QTRY_COMPARE(int(video->loadGeneration()), 1);
        video->addItemDialog();
        QPushButton *fromPdf = nullptr;
        // The add dialog opens asynchronously, so its addFromPdf button is polled for.
        QTRY_VERIFY((fromPdf = pages.findChild<QPushButton *>(QStringLiteral("addFromPdf"))));
        fromPdf->click();
        QTRY_VERIFY(SnackBar::current(video));
        // With no PDF collected, the choice ends in a snack bar on the video page showing
        // noPdfText.
        QTRY_COMPARE(SnackBar::current(video)->text(), PdfPickerDialog::noPdfText());
    }

    void videoArchiveRecordsThroughTheRecordingPage()
    {
        QTemporaryDir archive;
        m_prefs.setArchivePath(archive.path());
        const QString root = archive.path();
        // Initialises the archive in the temporary folder and inserts one document with one party
        // on the database thread; result() blocks until the record is back.
        const DocumentRecord document = ArchiveDb::run([root](ArchiveDatabase &db) {
                                            db.initialize(root);
                                            const qint64 id = db.documents().insertDocument(
                                                QStringLiteral("987"), std::nullopt,
                                                {NewParty{QStringLiteral("سارا احمدی")}}, QStringLiteral("manual"));
                                            return *db.documents().getDocumentById(id);
                                        }).result();
        QWidget window;
        window.resize(1100, 760);
        auto *layout = new QVBoxLayout(&window);
        auto *pages = new PagesWidget(m_prefs, &window);
        layout->addWidget(pages);
        auto *video = static_cast<videoArchive *>(pages->page(PageCode::VideoArchive));
        QTRY_COMPARE(int(video->loadGeneration()), 1);
        // The returned future finishes when recording for this person is over, either after
        // leaving the recording page or at once when recording is unavailable.
        QFuture<void> closed = video->openCameraForPerson(document, document.people.first());
#ifdef VELUNOR_WITH_CAMERA
        // The recording page covers the whole window until it is left.
        CameraRecordPage *page = nullptr;
        QTRY_VERIFY((page = window.findChild<CameraRecordPage *>()));
        // The recording page fills the whole window rather than sitting inside the stack.
        QCOMPARE(page->geometry(), window.rect());
        QVERIFY(!SnackBar::current(&window));
        QTRY_VERIFY(page->recorder());
        // Leaving the page finishes the future and removes the page from the window.
        page->requestBack();
        QTRY_VERIFY(closed.isFinished());
        QTRY_VERIFY(!window.findChild<CameraRecordPage *>());
#else
        QTRY_VERIFY(closed.isFinished());
        // Without camera support the future finishes at once and the window shows
        // recordingUnavailableText.
        QCOMPARE(SnackBar::current(&window)->text(), videoArchive::recordingUnavailableText());
#endif
        // Closes the archive database on its own thread and waits, so later functions start
        // without this archive open.
        ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
    }

    // The poller runs only while a PagesWidget exists; leaving the inner scope destroys the window
    // and must stop it.
    void pollerRunsWithTheWindow()
    {
        {
            PagesWidget pages(m_prefs);
            QVERIFY(AnnouncementNotificationService::instance().isRunning());
        }
        QVERIFY(!AnnouncementNotificationService::instance().isRunning());
    }
};

QTEST_MAIN(TestPagesWidget)
#include "test_pages_widget.moc"
