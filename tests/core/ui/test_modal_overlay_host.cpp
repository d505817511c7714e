#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "core/ui/modal_overlay_host.h"

using namespace velunor;

Q_DECLARE_METATYPE(ModalOverlayHost::Dismissal)

class TestModalOverlayHost : public QObject {
    Q_OBJECT
private slots:
    void dismissal_data();
    void dismissal();
    void policyMayChangeWhileOpen();
    void coversAndFollowsTheWindow();
};

namespace {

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
    int result = -1;
    connect(host, &QDialog::finished, host, [&](int r) { result = r; });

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
    QCOMPARE(host->geometry(), window.geometry());
    QCOMPARE(host->panel()->geometry().center(), host->rect().center());

    window.resize(1000, 700);
    QTRY_COMPARE(host->geometry(), window.geometry());
    delete host;

    // Without a parent there is no barrier: only the panel.
    ModalOverlayHost bare(nullptr, 16);
    QVERIFY(!bare.hasBarrier());
}

QTEST_MAIN(TestModalOverlayHost)
#include "test_modal_overlay_host.moc"
