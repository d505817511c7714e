/*
 * Checks that a BarrierDialog opened over a red window takes exactly that window's geometry and
 * paints its backdrop as an opaque, darkened copy of the window. The corner pixel at (5,5) lies
 * outside the centred 120 by 60 panel, so it shows only the backdrop.
 */
#include <QTest>
#include <QVBoxLayout>

#include "core/ui/barrier_dialog.h"

using namespace velunor;

class TestBarrierDialog : public QObject {
    Q_OBJECT

private slots:
    void backdropIsTheDimmedWindowNotSeeThrough()
    {
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(200, 0, 0));
        window.setPalette(palette);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        BarrierDialog dialog(&window, 10);
        dialog.panel()->setFixedSize(120, 60);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.geometry(), window.geometry());
        // Outside the panel: the window's red, dimmed, and opaque. A see-through
        // top-level window would be painted black where no compositor blends it.
        const QColor corner = dialog.grab().toImage().pixelColor(5, 5);
        QCOMPARE(corner.alpha(), 255);
        // The window's red of 200 must come out between 70 and 110, so it is darkened but not to
        // black, and green must stay 0.
        QVERIFY2(corner.red() > 70 && corner.red() < 110, qPrintable(corner.name()));
        QCOMPARE(corner.green(), 0);
        dialog.reject();
    }
};

QTEST_MAIN(TestBarrierDialog)
#include "test_barrier_dialog.moc"
