#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "core/ui/app_theme.h"

using namespace velunor;

namespace {

struct IndicatorColours {
    int white = 0;
    int primary = 0;
};

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 40;
}

// Counts the white and primary pixels inside the check box's indicator.
IndicatorColours indicatorColours(QCheckBox &box)
{
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    const QImage image = box.grab().toImage();
    IndicatorColours colours;
    const QColor primary = QColor::fromRgba(AppTheme::Primary);
    for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 235 && c.green() > 235 && c.blue() > 235)
                ++colours.white;
            else if (near(c, primary))
                ++colours.primary;
        }
    }
    return colours;
}

} // namespace

class TestAppTheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::install(*qobject_cast<QApplication *>(QCoreApplication::instance())); }

    void checkBoxIndicator_data()
    {
        QTest::addColumn<Qt::CheckState>("state");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("markInside");
        QTest::newRow("unticked") << Qt::Unchecked << false << false;
        QTest::newRow("ticked") << Qt::Checked << true << true;
        QTest::newRow("partly") << Qt::PartiallyChecked << true << true;
    }

    void checkBoxIndicator()
    {
        QFETCH(Qt::CheckState, state);
        QFETCH(bool, filled);
        QFETCH(bool, markInside);

        QWidget window;
        window.setStyleSheet(QStringLiteral("background: white;"));
        auto *box = new QCheckBox(QStringLiteral("ذخیره"), &window);
        box->setTristate(true);
        box->setCheckState(state);
        box->adjustSize();
        window.resize(200, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const IndicatorColours colours = indicatorColours(*box);
        // A filled box is mostly the primary colour; an empty one has only its thin outline.
        QCOMPARE(colours.primary > 150, filled);
        // The tick (or dash) is drawn in white over the fill; a filled box without it
        // is the plain blue square this guards against.
        if (markInside)
            QVERIFY2(colours.white > 8, qPrintable(QString::number(colours.white)));
    }
};

QTEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
