#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"
#include "core/ui/fitted_scroll_area.h"

using namespace velunor;

namespace {

constexpr int RowHeight = 30;

QWidget *row(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFixedHeight(RowHeight);
    w->setMinimumWidth(200);
    return w;
}

} // namespace

class TestFittedScrollArea : public QObject {
    Q_OBJECT
private slots:
    void holdsItsContentUpToTheRoomItHas_data();
    void holdsItsContentUpToTheRoomItHas();
    void showsThePanelWhiteBehindItsContent();
};

void TestFittedScrollArea::holdsItsContentUpToTheRoomItHas_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("addedLater");
    QTest::newRow("a few rows") << 3 << 0;
    QTest::newRow("more rows than room") << 20 << 0;
    QTest::newRow("rows added while shown") << 2 << 3;
    QTest::newRow("rows added past the room") << 2 << 15;
}

void TestFittedScrollArea::holdsItsContentUpToTheRoomItHas()
{
    QFETCH(int, rows);
    QFETCH(int, addedLater);
    // A window of 300 px, the area at its top as a dialog's column would be.
    QWidget window;
    window.resize(400, 300);
    auto *outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new FittedScrollArea(&window);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < rows; ++i)
        column->addWidget(row(content));
    area->setWidget(content);
    outer->addWidget(area, 0, Qt::AlignTop | Qt::AlignLeft);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < addedLater; ++i)
        column->addWidget(row(content));

    const int wanted = (rows + addedLater) * RowHeight;
    QTRY_COMPARE(area->height(), qMin(wanted, 300));
    // It scrolls only when its content is taller than the room, and the bar never
    // takes width from the content.
    QTRY_COMPARE(area->verticalScrollBar()->maximum(), qMax(0, wanted - 300));
    QVERIFY(area->width() >= 200 + area->verticalScrollBar()->sizeHint().width());
    QVERIFY(content->width() >= 200);
}

// The column sits in a white dialog panel over a grey page, under the theme's style
// sheet: its content shows the panel's white, not the page's window colour.
void TestFittedScrollArea::showsThePanelWhiteBehindItsContent()
{
    AppTheme::install(*qApp);
    QWidget window;
    QPalette grey = window.palette();
    grey.setColor(QPalette::Window, QColor(0xF1, 0xF4, 0xF9));
    window.setPalette(grey);
    window.resize(400, 300);
    auto *outer = new QVBoxLayout(&window);
    auto *panel = new QWidget(&window);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    panel->setAutoFillBackground(true);
    outer->addWidget(panel);
    auto *inner = new QVBoxLayout(panel);
    auto *area = new FittedScrollArea(panel);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    for (int i = 0; i < 3; ++i)
        column->addWidget(row(content));
    area->setWidget(content);
    inner->addWidget(area);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    const QPoint inside = content->mapTo(&window, QPoint(content->width() / 2, 2));
    QCOMPARE(image.pixelColor(inside), QColor(Qt::white));
}

QTEST_MAIN(TestFittedScrollArea)
#include "test_fitted_scroll_area.moc"
