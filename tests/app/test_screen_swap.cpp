/*
 * Checks replaceScreen, which swaps one widget in a layout for another, with an optional fade
 * whose length is given in milliseconds. Each test builds a window whose layout holds a solid blue
 * widget. It then swaps in a solid green one and reads the centre pixel of a grab of the window.
 */
#include <QTest>
#include <QVBoxLayout>

#include "app/screen_swap.h"

using namespace velunor;

namespace {

// Returns a new widget with no parent, painted in one colour. Adding it to a layout makes the
// window its parent, and the window deletes it. Auto-fill is needed, or the palette's Window
// colour is never drawn.
QWidget *filled(const QColor &colour)
{
    auto *w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    return w;
}

} // namespace

class TestScreenSwap : public QObject {
    Q_OBJECT

private slots:
    void fadeStartsFromTheOldScreenNotTheWindowBackground()
    {
        QWidget window;
        window.setAttribute(Qt::WA_TranslucentBackground); // like the main window
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget *old = filled(QColor(0, 0, 200));
        layout->addWidget(old);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QWidget *next = filled(QColor(0, 200, 0));
        // A 10000 ms fade keeps the swap near its start while the grab below runs.
        replaceScreen(old, next, 10000);
        // At the start of the fade the window shows the old screen, never its own
        // see-through background.
        const QColor start = window.grab().toImage().pixelColor(150, 100);
        QCOMPARE(start.alpha(), 255);
        QVERIFY2(start.blue() > 180 && start.green() < 20, qPrintable(start.name()));
        // The new screen itself is never made transparent.
        QVERIFY(!next->graphicsEffect());
    }

    void withoutFadeTheNewScreenShowsAtOnce()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget *old = filled(QColor(0, 0, 200));
        layout->addWidget(old);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget *next = filled(QColor(0, 200, 0));
        // With a length of 0 the test expects no child named screenSwapCover under the new screen,
        // and the grab must already show pure green.
        replaceScreen(old, next, 0);
        QVERIFY(!next->findChild<QWidget *>(QStringLiteral("screenSwapCover")));
        QCOMPARE(window.grab().toImage().pixelColor(150, 100), QColor(0, 200, 0));
    }
};

QTEST_MAIN(TestScreenSwap)
#include "test_screen_swap.moc"
