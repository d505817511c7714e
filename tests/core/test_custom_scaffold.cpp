/*
 * Checks the application theme and the frameless-window scaffolding widgets by rendering them on
 * screen in a right-to-left application. initTestCase installs the theme once, and every later
 * test relies on its fonts, palette and style. The tests locate parts of LVScaffold by object
 * name, then compare geometry, grabbed pixel colours and masks. The showcase only builds a sample
 * page, and it can be kept visible through an environment variable.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"
#include "core/ui/custom_scaffold.h"

using namespace velunor;

class TestCustomScaffold : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fontsRegisteredAndMapped();
    void themeLooks();
    void titleBar();
    void backgroundDefaultsToPage();
    void closeHidesAndMinimiseMinimises();
    void cardsFrameTheirChild();
    void showcase();
};

void TestCustomScaffold::initTestCase()
{
    // Direction is set before the theme is installed, so every widget built in these tests lays
    // out right to left.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(*qApp);
}

void TestCustomScaffold::fontsRegisteredAndMapped()
{
    const QStringList families = QFontDatabase::families();
    QVERIFY(families.contains(QStringLiteral("Vazir")));
    QVERIFY(families.contains(QStringLiteral("Vazirmatn")));
    // Both font families must be registered, and AppTheme::IranSans must resolve to Vazirmatn
    // rather than to a family of its own name.
    QCOMPARE(QFontInfo(AppTheme::font(AppTheme::Vazir, 14)).family(), QStringLiteral("Vazir"));
    QCOMPARE(QFontInfo(AppTheme::font(AppTheme::IranSans, 14)).family(), QStringLiteral("Vazirmatn"));
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Vazir"));
}

void TestCustomScaffold::themeLooks()
{
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor::fromRgba(AppTheme::PageBackground));
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), QColor::fromRgba(0xFF3976DF));
    // The installed style sets the tooltip wake-up delay to 400.
    QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
    QPushButton button(QStringLiteral("تأیید"));
    button.setProperty("variant", QStringLiteral("filled"));
    button.resize(120, 46);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    // The point (8, 23) is inside the button near its left edge, halfway down its 46-pixel height,
    // where the filled variant shows the primary colour.
    QCOMPARE(button.grab().toImage().pixelColor(8, 23), QColor::fromRgba(AppTheme::Primary));
}

void TestCustomScaffold::titleBar()
{
    LVScaffold page(new QWidget);
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(LVScaffold::titleText(), QStringLiteral("ولونور - نسخه ۲۶"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("titleText"))->text(), LVScaffold::titleText());
    auto *bar = page.findChild<QWidget *>(QStringLiteral("titleBar"));
    // The title bar spans the full 1000-pixel width and is 35 pixels tall, the same height as each
    // window button.
    QCOMPARE(bar->geometry(), QRect(0, 0, 1000, 35));
    auto *close = page.findChild<QAbstractButton *>(QStringLiteral("closeButton"));
    auto *minimise = page.findChild<QAbstractButton *>(QStringLiteral("minimizeButton"));
    QCOMPARE(close->size(), QSize(46, 35));
    QCOMPARE(minimise->size(), QSize(46, 35));
    // Right to left: close at the right edge, then minimise; the title at the left end.
    QCOMPARE(close->geometry().right(), 999);
    QCOMPARE(minimise->geometry().right(), close->geometry().left() - 1);
    auto *title = page.findChild<QLabel *>(QStringLiteral("titleText"));
    // The title begins 16 pixels in from the left edge of the page.
    QCOMPARE(title->mapTo(&page, QPoint(0, 0)).x(), 16);
    // The body fills the rest of the page: 700 − 35 = 665 pixels tall, starting below the bar.
    QCOMPARE(page.body()->geometry(), QRect(0, 35, 1000, 665));
}

void TestCustomScaffold::backgroundDefaultsToPage()
{
    LVScaffold plain(new QWidget);
    QCOMPARE(plain.background(), QColor::fromRgba(0xFFF4F7FC));
    LVScaffold startup(new QWidget, QColor::fromRgba(0xFFF8FAFF));
    QCOMPARE(startup.background(), QColor::fromRgba(0xFFF8FAFF));
    plain.resize(200, 100);
    const QImage image = plain.grab().toImage();
    QCOMPARE(image.pixelColor(100, 80), QColor::fromRgba(0xFFF4F7FC));
    // y = 10 lies inside the 35-pixel bar, whose colour must differ from the page background; y =
    // 80 lies in the body.
    QVERIFY(image.pixelColor(100, 10) != QColor::fromRgba(0xFFF4F7FC)); // the tinted bar
}

void TestCustomScaffold::closeHidesAndMinimiseMinimises()
{
    // The scaffold is placed inside another window to show that its buttons act on the top-level
    // window rather than on the scaffold itself.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *page = new LVScaffold(new QWidget);
    layout->addWidget(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    page->findChild<QAbstractButton *>(QStringLiteral("minimizeButton"))->click();
    // Minimising goes through the window system, so the check retries until the state changes.
    QTRY_VERIFY(window.isMinimized());
    window.showNormal();
    page->findChild<QAbstractButton *>(QStringLiteral("closeButton"))->click();
    QVERIFY(!window.isVisible());
    QVERIFY(window.testAttribute(Qt::WA_WState_Hidden)); // hidden, not closed or deleted
}

void TestCustomScaffold::cardsFrameTheirChild()
{
    auto *child = new QWidget;
    LVCard card(child);
    card.resize(300, 120);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // Each axis is offset 18 = 2 + 16 from the card's corner.
    QCOMPARE(child->mapTo(&card, QPoint(0, 0)), QPoint(2 + 16, 2 + 16));
    QVERIFY(!card.innerLayer()->mask().isEmpty());
    // The inner layer's rounded corner is clipped.
    QVERIFY(!card.innerLayer()->mask().contains(QPoint(0, 0)));
    QVERIFY(card.innerLayer()->mask().contains(QPoint(12, 12)));

    auto *child2 = new QWidget;
    LVCard2 card2(child2);
    card2.resize(300, 120);
    card2.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card2));
    // LVCard2 insets its child by 1 pixel and draws a 1.0 border, against LVCard's 1.5.
    QCOMPARE(child2->mapTo(&card2, QPoint(0, 0)), QPoint(1, 1));
    QCOMPARE(card2.borderWidth(), 1.0);
    QCOMPARE(card.borderWidth(), 1.5);
}

// A page with a card, to look at: VELUNOR_SCREENSHOT_HOLD_MS keeps it on screen.
void TestCustomScaffold::showcase()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    auto *content = new QWidget;
    auto *inner = new QVBoxLayout(content);
    auto *heading = new QLabel(QStringLiteral("بایگانی اسناد"));
    heading->setFont(AppTheme::font(AppTheme::TextStyle::TitleLarge));
    auto *text = new QLabel(QStringLiteral(
        "فایل‌های PDF و ویدیوها در این مسیر ذخیره خواهند شد. سند ۱۴۰۳/۰۷/۰۵ — نرم‌افزار آماده است."));
    text->setFont(AppTheme::font(AppTheme::TextStyle::BodyMedium));
    text->setWordWrap(true);
    auto *button = new QPushButton(QStringLiteral("انتخاب فولدر"));
    button->setProperty("variant", QStringLiteral("filled"));
    inner->addWidget(heading);
    inner->addWidget(text);
    inner->addWidget(button, 0, Qt::AlignLeading);
    column->addWidget(new LVCard(content));
    auto *listLabel = new QLabel(QStringLiteral("نامه‌ی واردهٔ شمارهٔ ۱۲"));
    listLabel->setContentsMargins(16, 12, 16, 12);
    column->addWidget(new LVCard2(listLabel));
    column->addStretch(1);
    LVScaffold page(body);
    // The frameless flag hides the system frame, so only the scaffold's own title bar shows.
    page.setWindowFlag(Qt::FramelessWindowHint);
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // An unset or non-numeric variable reads as 0, which skips the wait.
    const int hold = qEnvironmentVariableIntValue("VELUNOR_SCREENSHOT_HOLD_MS");
    if (hold > 0)
        QTest::qWait(hold);
}

QTEST_MAIN(TestCustomScaffold)
#include "test_custom_scaffold.moc"
