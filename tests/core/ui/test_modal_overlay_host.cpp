/*
 * Tests ModalOverlayHost, a dialog that covers its parent's window with a barrier and centres a
 * panel on it. Each test opens a host over a shown window, often through openHost, and checks one
 * behaviour. These cover which of a barrier click, Escape or a panel click closes it under each
 * Dismissal policy, and a policy change while open. Others check that the host keeps the window's
 * geometry from its first native window on, that a large panel stays EdgeGap from the edges, and
 * that a combo box's list opens at its field.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "core/ui/modal_overlay_host.h"

using namespace velunor;

// Lets Dismissal serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(ModalOverlayHost::Dismissal)

class TestModalOverlayHost : public QObject {
    Q_OBJECT
private slots:
    void dismissal_data();
    void dismissal();
    void policyMayChangeWhileOpen();
    void coversAndFollowsTheWindow();
    void panelKeepsClearOfTheEdges();
    void madeWhereTheWindowIs();
    void dropDownOpensAtItsField();
};

namespace {

// Opens a host whose panel holds one 200 by 100 label, so the panel is small and centred and a
// point like (5,5) falls on the barrier.
ModalOverlayHost *openHost(QWidget *window, ModalOverlayHost::Dismissal dismissal)
{
    auto *host = new ModalOverlayHost(window, 16, dismissal);
    auto *layout = new QVBoxLayout(host->panel());
    auto *label = new QLabel(QStringLiteral("محتوا"));
    label->setFixedSize(200, 100);
    layout->addWidget(label);
    host->open();
    return host;
}

} // namespace

void TestModalOverlayHost::dismissal_data()
{
    QTest::addColumn<ModalOverlayHost::Dismissal>("dismissal");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("closes");
    // Each policy carries its own onBarrierClick and onEscape flags, so the expected result of a
    // trigger comes from the policy itself; a click on the panel never closes.
    const QList<std::pair<const char *, ModalOverlayHost::Dismissal>> policies{
        {"dismissible", ModalOverlayHost::Dismissible},
        {"escape only", ModalOverlayHost::EscapeOnly},
        {"fixed", ModalOverlayHost::Fixed}};
    for (const auto &[name, policy] : policies) {
        QTest::addRow("%s, barrier", name) << policy << QStringLiteral("barrier") << policy.onBarrierClick;
        QTest::addRow("%s, escape", name) << policy << QStringLiteral("escape") << policy.onEscape;
        QTest::addRow("%s, panel", name) << policy << QStringLiteral("panel") << false;
    }
}

void TestModalOverlayHost::dismissal()
{
    QFETCH(ModalOverlayHost::Dismissal, dismissal);
    QFETCH(QString, trigger);
    QFETCH(bool, closes);

    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ModalOverlayHost *host = openHost(&window, dismissal);
    QVERIFY(QTest::qWaitForWindowExposed(host));
    // The value -1 means finished was never emitted; any close by a trigger must report Rejected.
    int result = -1;
    connect(host, &QDialog::finished, host, [&](int r) { result = r; });

    // (5,5) is on the barrier, outside the centred panel, while the panel click lands at the
    // panel's centre.
    if (trigger == QLatin1String("barrier"))
        QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5));
    else if (trigger == QLatin1String("escape"))
        QTest::keyClick(host, Qt::Key_Escape);
    else
        QTest::mouseClick(host, Qt::LeftButton, {}, host->panel()->geometry().center());

    QCOMPARE(host->isVisible(), !closes);
    QCOMPARE(result, closes ? int(QDialog::Rejected) : -1);
    delete host;
}

void TestModalOverlayHost::policyMayChangeWhileOpen()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    ModalOverlayHost *host = openHost(&window, ModalOverlayHost::EscapeOnly);
    // After the switch to Fixed, Escape leaves the host open; switching back to EscapeOnly lets
    // the next Escape close it.
    host->setDismissal(ModalOverlayHost::Fixed);
    QTest::keyClick(host, Qt::Key_Escape);
    QVERIFY(host->isVisible());
    host->setDismissal(ModalOverlayHost::EscapeOnly);
    QTest::keyClick(host, Qt::Key_Escape);
    QVERIFY(!host->isVisible());
    delete host;
}

void TestModalOverlayHost::coversAndFollowsTheWindow()
{
    QWidget window;
    window.setGeometry(40, 50, 800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ModalOverlayHost *host = openHost(&window, ModalOverlayHost::Dismissible);
    QVERIFY(QTest::qWaitForWindowExposed(host));
    // The host takes the window's exact geometry, including its position at 40,50, and the panel's
    // centre is the host's centre.
    QCOMPARE(host->geometry(), window.geometry());
    QCOMPARE(host->panel()->geometry().center(), host->rect().center());

    window.resize(1000, 700);
    // After the window is resized the host follows, so the test polls until the geometries match.
    QTRY_COMPARE(host->geometry(), window.geometry());
    delete host;

    // Without a parent there is no barrier: only the panel.
    ModalOverlayHost bare(nullptr, 16);
    QVERIFY(!bare.hasBarrier());
}

namespace {

class LargeContent : public QWidget {
public:
    // Asks for 3000 by 3000, more than any window here, so the panel is pushed to its limit.
    QSize sizeHint() const override { return {3000, 3000}; }
};

} // namespace

void TestModalOverlayHost::panelKeepsClearOfTheEdges()
{
    // A panel that asks for more than the window has stays EdgeGap inside each edge,
    // also after the window shrinks.
    QWidget window;
    window.resize(1000, 700);
    window.show();
    auto *host = new ModalOverlayHost(&window, 16, ModalOverlayHost::EscapeOnly);
    auto *layout = new QVBoxLayout(host->panel());
    layout->addWidget(new LargeContent);
    host->open();
    QVERIFY(QTest::qWaitForWindowExposed(host));
    const int gap = ModalOverlayHost::EdgeGap;
    // The panel is held EdgeGap inside each edge of the host instead of growing to its size hint.
    QTRY_COMPARE(host->panel()->geometry(), host->rect().adjusted(gap, gap, -gap, -gap));
    window.resize(800, 600);
    QTRY_COMPARE(host->size(), QSize(800, 600));
    QTRY_COMPARE(host->panel()->geometry(), host->rect().adjusted(gap, gap, -gap, -gap));
    delete host;
}

namespace {

// Notes the dialog's place when its native window is made and when it is shown.
class PlaceRecorder : public QObject {
public:
    QList<QRect> places;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Records the geometry when the native window is made and at each show; returning false
        // lets the events still reach the dialog.
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
            places.append(static_cast<QWidget *>(watched)->geometry());
        return false;
    }
};

} // namespace

void TestModalOverlayHost::madeWhereTheWindowIs()
{
    // A window manager may keep the place where a window was first made; the dialog
    // must be over the window from the start, not moved there once shown.
    QWidget window;
    window.setGeometry(140, 50, 800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *host = new ModalOverlayHost(&window, 16, ModalOverlayHost::Dismissible);
    auto *label = new QLabel(QStringLiteral("محتوا"), host->panel());
    label->setFixedSize(200, 100);
    PlaceRecorder recorder;
    host->installEventFilter(&recorder);
    host->open();
    QVERIFY(QTest::qWaitForWindowExposed(host));
    // Every recorded place must already be the window's geometry, and so must the native window's
    // geometry.
    QVERIFY(!recorder.places.isEmpty());
    for (const QRect &place : std::as_const(recorder.places))
        QCOMPARE(place, window.geometry());
    QCOMPARE(host->windowHandle()->geometry(), window.geometry());
    delete host;
}

void TestModalOverlayHost::dropDownOpensAtItsField()
{
    QWidget window;
    window.setGeometry(140, 50, 800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *host = new ModalOverlayHost(&window, 16, ModalOverlayHost::Fixed);
    auto *layout = new QVBoxLayout(host->panel());
    auto *field = new QComboBox;
    field->addItems({QStringLiteral("ارسال شده"), QStringLiteral("ثبت نهایی"), QStringLiteral("بایگانی شده")});
    field->setFixedSize(180, 40);
    layout->addWidget(field);
    host->open();
    QVERIFY(QTest::qWaitForWindowExposed(host));

    // Where the field shows on the screen: the dialog covers the window.
    const QRect fieldOnScreen(window.geometry().topLeft() + field->mapTo(host, QPoint(0, 0)), field->size());
    // The expected place adds the field's offset in the host to the window's screen position,
    // which holds because the host has the window's geometry.
    field->showPopup();
    // The list is shown in its own popup window, reached through the view.
    QWidget *popup = field->view()->window();
    QTRY_VERIFY(popup->isVisible());
    QVERIFY2(popup->geometry().intersects(fieldOnScreen),
             qPrintable(QStringLiteral("list at %1,%2, field at %3,%4")
                            .arg(popup->x())
                            .arg(popup->y())
                            .arg(fieldOnScreen.x())
                            .arg(fieldOnScreen.y())));
    // Beyond overlapping the field, the popup's centre must lie within half the field's width of
    // the field's centre.
    QVERIFY(qAbs(popup->geometry().center().x() - fieldOnScreen.center().x()) < fieldOnScreen.width() / 2);
    field->hidePopup();
    delete host;
}

QTEST_MAIN(TestModalOverlayHost)
#include "test_modal_overlay_host.moc"
