/*
 * Tests how FloatingToolbarHost lays a toolbar and a pager over its content and reports the room
 * they take. The content keeps the host's full size, the toolbar floats near the top and the pager
 * at the bottom centre. The resulting top and bottom insets are written into the contents margins
 * of the layout given with setInsetLayout, and the layout's own left and right margins are kept.
 * The tests read toolbarHeight and insets before and after real layout, and watch the change
 * signals.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "core/ui/floating_toolbar_host.h"

using namespace velunor;

namespace {

// A toolbar of fixed-height rows; the second row can be shown and hidden.
struct Toolbar {
    QWidget *widget = new QWidget;
    QWidget *second = new QWidget;
    Toolbar()
    {
        auto *column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *first = new QWidget;
        first->setFixedHeight(40);
        // Rows of 40 and 30 make the toolbar 70 high, and hiding the second row leaves 40.
        second->setFixedHeight(30);
        column->addWidget(first);
        column->addWidget(second);
    }
};

} // namespace

class TestFloatingToolbarHost : public QObject {
    Q_OBJECT
private slots:
    void initialInsetsBeforeMeasuring();
    void insetsFollowTheToolbar();
    void pagerFloatsAtTheBottomCentre();
    void bottomInsetAndMargins_data();
    void bottomInsetAndMargins();
};

void TestFloatingToolbarHost::initialInsetsBeforeMeasuring()
{
    FloatingToolbarHost host;
    // Before any layout the height is 64, and the top inset of 78 is that height plus a list gap
    // of 14, as the "register page" row below also shows.
    QCOMPARE(host.toolbarHeight(), 64.0);
    QCOMPARE(host.insets(), QMargins(0, 78, 0, 90));

    auto *listLayout = new QVBoxLayout;
    listLayout->setContentsMargins(5, 1, 7, 1);
    QWidget holder;
    holder.setLayout(listLayout);
    host.setInsetLayout(listLayout);
    // Only the top and bottom margins are replaced; the layout's own side margins of 5 and 7
    // survive.
    QCOMPARE(listLayout->contentsMargins(), QMargins(5, 78, 7, 90));
}

void TestFloatingToolbarHost::insetsFollowTheToolbar()
{
    FloatingToolbarHost host;
    auto *content = new QWidget;
    auto *listLayout = new QVBoxLayout(content);
    listLayout->setContentsMargins(8, 0, 8, 0);
    host.setContent(content);
    host.setInsetLayout(listLayout);
    Toolbar toolbar;
    host.setToolbar(toolbar.widget);
    host.resize(600, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QSignalSpy heights(&host, &FloatingToolbarHost::toolbarHeightChanged);
    // The toolbar sits 10 below the top and is 70 high, so its height counts as 80, and the list's
    // top margin becomes 80 + 14 = 94.
    QTRY_COMPARE(host.toolbarHeight(), 10.0 + 70.0);
    QCOMPARE(listLayout->contentsMargins(), QMargins(8, 94, 8, 90));
    // The toolbar is inset 12 on each side, so it is 600 - 2 * 12 = 576 wide.
    QCOMPARE(toolbar.widget->geometry(), QRect(12, 10, 576, 70));
    QCOMPARE(content->geometry(), QRect(0, 0, 600, 400));

    // The second row goes: the list moves up once the toolbar has laid out again.
    heights.clear();
    toolbar.second->hide();
    // With the 30 px row hidden, the height is 10 + 40 = 50 and the top margin is 50 + 14 = 64,
    // and exactly one signal reports the change.
    QTRY_COMPARE(host.toolbarHeight(), 50.0);
    QCOMPARE(listLayout->contentsMargins().top(), 64);
    QCOMPARE(heights.count(), 1);

    // A relayout that changes nothing reports nothing.
    host.resize(640, 400);
    QCoreApplication::processEvents();
    QCOMPARE(heights.count(), 1);
}

void TestFloatingToolbarHost::pagerFloatsAtTheBottomCentre()
{
    FloatingToolbarHost host;
    host.setContent(new QLabel(QStringLiteral("rows")));
    auto *pager = new QPushButton(QStringLiteral("pager"));
    pager->setFixedSize(200, 40);
    host.setPager(pager);
    host.resize(600, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(host.size(), QSize(600, 400));
    // The 200 wide pager is centred at x = (600 - 200) / 2 = 200 and sits 16 above the bottom, at
    // y = 400 - 16 - 40 = 344.
    QCOMPARE(pager->geometry(), QRect(200, 400 - 16 - 40, 200, 40));

    // A pager shown later is placed as soon as it shows.
    pager->hide();
    host.resize(800, 500);
    pager->show();
    // At 800 by 500 the same rule gives x = 300 and y = 444, so the point (400, 470) lies on the
    // pager.
    QTRY_COMPARE(pager->geometry(), QRect(300, 500 - 16 - 40, 200, 40));
    // The floating cards sit above the results.
    QCOMPARE(host.childAt(400, 470), pager);
}

void TestFloatingToolbarHost::bottomInsetAndMargins_data()
{
    QTest::addColumn<qreal>("gap");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<QMargins>("expected");
    QTest::newRow("register page") << 14.0 << 10 << QMargins(0, 78, 0, 10);
    QTest::newRow("wider gap") << 20.0 << 90 << QMargins(0, 84, 0, 90);
}

void TestFloatingToolbarHost::bottomInsetAndMargins()
{
    QFETCH(qreal, gap);
    QFETCH(int, bottom);
    QFETCH(QMargins, expected);
    FloatingToolbarHost::Metrics metrics;
    metrics.listGap = gap;
    FloatingToolbarHost host(metrics);
    QSignalSpy changes(&host, &FloatingToolbarHost::insetsChanged);
    host.setBottomInset(bottom);
    QCOMPARE(host.insets(), expected);
    // insetsChanged is expected only when the new bottom differs from metrics.bottomInset; the top
    // inset stays 64 plus listGap, which is 78 or 84.
    QCOMPARE(changes.count(), bottom == metrics.bottomInset ? 0 : 1);
}

QTEST_MAIN(TestFloatingToolbarHost)
#include "test_floating_toolbar_host.moc"
