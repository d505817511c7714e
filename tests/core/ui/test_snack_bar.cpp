#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include "core/ui/floating_toolbar_host.h"
#include "core/ui/snack_bar.h"

using namespace velunor;

namespace {

const QColor kGreen(0x38, 0x8E, 0x3C);
const QColor kOrange(0xEF, 0x6C, 0x00);

// A window with a side menu on the right and a page area marked for messages.
struct Window {
    QWidget window;
    QWidget *menu;
    QWidget *area;
    QWidget *page;

    Window()
    {
        window.resize(900, 600);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        area = new QWidget(&window);
        area->setProperty(SnackBar::AreaProperty, true);
        menu = new QWidget(&window);
        menu->setFixedWidth(220);
        row->addWidget(area, 1);
        row->addWidget(menu);
        page = new QWidget(area);
        page->resize(680, 600);
        window.show();
    }
};

// Ends the message on screen as its timer would.
void endCurrent(QWidget *anchor)
{
    QLabel *shown = SnackBar::current(anchor);
    QVERIFY(shown);
    delete shown;
}

} // namespace

class TestSnackBar : public QObject {
    Q_OBJECT

private slots:
    void messagesStayInThePageArea()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QLabel *label = SnackBar::show(w.page, QStringLiteral("ذخیره شد"), kGreen);
        QVERIFY(label);
        QCOMPARE(label->parentWidget(), w.area);
        QCOMPARE(SnackBar::current(w.page), label);
        QCOMPARE(SnackBar::current(&w.window), label);
        const QRect onWindow(label->mapTo(&w.window, QPoint(0, 0)), label->size());
        const QRect menu(w.menu->mapTo(&w.window, QPoint(0, 0)), w.menu->size());
        QVERIFY2(!onWindow.intersects(menu), "the message covers the side menu");
    }

    void messagesKeepClearOfAShownPager_data()
    {
        QTest::addColumn<bool>("pagerShown");
        QTest::newRow("pager") << true;
        QTest::newRow("no pager") << false;
    }

    void messagesKeepClearOfAShownPager()
    {
        QFETCH(bool, pagerShown);
        Window w;
        auto *host = new FloatingToolbarHost(w.page);
        host->setGeometry(w.page->rect());
        auto *pager = new QWidget;
        pager->setFixedSize(260, 48);
        host->setPager(pager);
        pager->setVisible(pagerShown);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QCoreApplication::processEvents();

        QLabel *label = SnackBar::show(w.page, QStringLiteral("خطا"), kOrange);
        const int labelBottom = label->mapTo(w.area, QPoint(0, label->height())).y();
        const int pagerTop = pager->mapTo(w.area, QPoint(0, 0)).y();
        if (pagerShown)
            QVERIFY2(labelBottom <= pagerTop, qPrintable(QStringLiteral("%1 > %2").arg(labelBottom).arg(pagerTop)));
        else
            QCOMPARE(labelBottom, w.area->height() - 16);
    }

    void queuedMessagesFollowTheShownOne()
    {
        Window w;
        SnackBar::show(w.page, QStringLiteral("حذف شد"), kGreen);
        SnackBar::queue(w.page, QStringLiteral("هشدار ۱"), kOrange);
        SnackBar::queue(w.page, QStringLiteral("هشدار ۲"), kOrange);
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("حذف شد"));
        endCurrent(w.page);
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("هشدار ۱"));
        endCurrent(w.page);
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("هشدار ۲"));
        endCurrent(w.page);
        QVERIFY(!SnackBar::current(w.page));
    }

    void aQueuedMessageShowsAtOnceWhenNoneIsShown()
    {
        Window w;
        SnackBar::queue(w.page, QStringLiteral("هشدار"), kOrange);
        QVERIFY(SnackBar::current(w.page));
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("هشدار"));
    }

    void aNewMessageDropsTheQueuedOnes()
    {
        Window w;
        SnackBar::show(w.page, QStringLiteral("اول"), kGreen);
        SnackBar::queue(w.page, QStringLiteral("در صف"), kOrange);
        SnackBar::show(w.page, QStringLiteral("تازه"), kGreen);
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("تازه"));
        endCurrent(w.page);
        QVERIFY(!SnackBar::current(w.page));
    }

    void aMessageEndsAfterItsTime()
    {
        Window w;
        SnackBar::show(w.page, QStringLiteral("کوتاه"), kGreen, 1);
        SnackBar::queue(w.page, QStringLiteral("بعدی"), kOrange);
        QTRY_COMPARE(SnackBar::current(w.page) ? SnackBar::current(w.page)->text() : QString(), QStringLiteral("بعدی"));
    }
};

QTEST_MAIN(TestSnackBar)
#include "test_snack_bar.moc"
