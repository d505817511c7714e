/*
 * Drives the real TaxInquiryWidget inside a shown window: typing into fields, the totals labels,
 * keyboard movement, the clear button, screenshots to the user's desktop and the link chips. init
 * points SystemPaths at a new temporary root and user name, installs a fixed clock and a recording
 * URL opener, and builds the page. cleanup deletes the window and undoes each of those settings,
 * so every test starts with empty fields and an empty users folder. Fields and labels are found by
 * objectName, which for a field is its sheet key.
 */
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/ui/app_theme.h"
#include "core/ui/snack_bar.h"
#include "fakes.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "taxInquiry/tax_inquiry_links.h"
#include "taxInquiry/tax_inquiry_widget.h"
#include "typing.h"

using namespace velunor;

class TestTaxInquiryWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void persianDigitsBecomeLatin();
    void onlyDigitsGetThrough();
    void totalsFollowTheFields();
    void hugeFieldsDoNotWrap();
    void keyboardOrder_data();
    void keyboardOrder();
    void fieldsStayOutOfTheTabChain();
    void clearAllEmptiesEverything();
    void screenshotPrefersOneDrive();
    void screenshotCreatesDesktop();
    void twoShotsInOneSecond();
    void screenshotFailureShowsRedSnack();
    void chipsAndTehranLinks();

private:
    // Returns null if no field has that key; label() dereferences its lookup and so requires the
    // label to exist.
    QLineEdit *field(const QString &key) const { return m_page->findChild<QLineEdit *>(key); }
    QString label(const QString &name) const { return m_page->findChild<QLabel *>(name)->text(); }
    // Runs one screenshot and returns the first argument of screenshotFinished: the saved path, or
    // an empty string when saving failed; "<timeout>" marks no signal within 10 s and fails the
    // caller's comparisons.
    QString shoot()
    {
        // The spy exists before _takeScreenshot is called, so a signal emitted during the call is
        // still recorded.
        QSignalSpy done(m_page, &TaxInquiryWidget::screenshotFinished);
        m_page->_takeScreenshot();
        if (!done.wait(10000))
            return QStringLiteral("<timeout>");
        return done.first().first().toString();
    }

    QWidget *m_window = nullptr;
    TaxInquiryWidget *m_page = nullptr;
    std::unique_ptr<QTemporaryDir> m_root;
    // Kept by the fixture so a test can advance it; screenshot names follow its time.
    std::unique_ptr<FixedClock> m_clock;
    // Shared with Platform for each test; opened collects every URL the page asks to open, so no
    // browser starts.
    std::shared_ptr<test::RecordingUrlOpener> m_opener;
};

void TestTaxInquiryWidget::initTestCase()
{
    // Right-to-left layout and the app theme are set once for all tests; the red-snack test
    // compares against the theme's Error colour.
    qApp->setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(*qApp);
}

void TestTaxInquiryWidget::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    SystemPaths::setRoot(m_root->path());
    SystemPaths::setUserName(QStringLiteral("sara"));
    // A fixed instant makes the screenshot file names predictable.
    m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)), true);
    m_opener = std::make_shared<test::RecordingUrlOpener>();
    Platform::setUrlOpener(m_opener);

    m_window = new QWidget;
    m_window->resize(1000, 900);
    auto *layout = new QVBoxLayout(m_window);
    m_page = new TaxInquiryWidget(m_window);
    layout->addWidget(m_page);
    m_window->show();
    // Waiting for exposure lets focus, key and grab tests act on a real window.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QVERIFY(field(QStringLiteral("apt_1")));
}

void TestTaxInquiryWidget::cleanup()
{
    // Deleting the window also deletes the page, its child; the opener and paths are then reset so
    // later tests do not see them.
    delete m_window;
    m_clock.reset();
    Platform::setUrlOpener(nullptr);
    SystemPaths::setUserName(QString());
    SystemPaths::setRoot(QString());
    // The temporary root goes last, after SystemPaths no longer points into it.
    m_root.reset();
}

void TestTaxInquiryWidget::persianDigitsBecomeLatin()
{
    field(QStringLiteral("apt_1"))->setFocus();
    test::typeText(field(QStringLiteral("apt_1")), QStringLiteral("۱۲۵"));
    // Persian digits typed into a field are stored as Latin digits, while the totals labels show
    // Persian digits.
    QCOMPARE(field(QStringLiteral("apt_1"))->text(), QStringLiteral("125"));
    QCOMPARE(label(QStringLiteral("sum_apt")), QStringLiteral("۱۲۵"));
    QCOMPARE(label(QStringLiteral("grandTotal")), QStringLiteral("۱۲۵"));
}

void TestTaxInquiryWidget::onlyDigitsGetThrough()
{
    QLineEdit *f = field(QStringLiteral("storage_2"));
    // Letters, signs and the dot are refused keystroke by keystroke.
    test::typeText(f, QStringLiteral("1a-2.b3"));
    QCOMPARE(f->text(), QStringLiteral("123"));
    f->clear();
    // insert passes the same filter as a paste, so the comma is dropped; with only this field
    // filled, the storage total equals it.
    f->insert(QStringLiteral("1,250")); // what a paste inserts
    QCOMPARE(f->text(), QStringLiteral("1250"));
    QCOMPARE(label(QStringLiteral("total_storage")), QStringLiteral("۱۲۵۰"));
}

void TestTaxInquiryWidget::totalsFollowTheFields()
{
    test::typeText(field(QStringLiteral("apt_3")), QStringLiteral("100"));
    test::typeText(field(QStringLiteral("apt_before")), QStringLiteral("20"));
    QCOMPARE(label(QStringLiteral("sum_apt")), QStringLiteral("۱۰۰"));
    QCOMPARE(label(QStringLiteral("total_apt")), QStringLiteral("۱۲۰"));
    QCOMPARE(label(QStringLiteral("grandTotal")), QStringLiteral("۱۲۰"));

    test::typeText(field(QStringLiteral("parking_before")), QStringLiteral("7"));
    QCOMPARE(label(QStringLiteral("sum_parking")), QStringLiteral("۰"));
    QCOMPARE(label(QStringLiteral("total_parking")), QStringLiteral("۷"));
    QCOMPARE(label(QStringLiteral("grandTotal")), QStringLiteral("۱۲۷"));

    // Twenty nines do not fit qint64, so this field counts as 0 and the sum stays 100.
    test::typeText(field(QStringLiteral("apt_4")), QString(20, QLatin1Char('9')));
    QCOMPARE(label(QStringLiteral("sum_apt")), QStringLiteral("۱۰۰"));

    // When VELUNOR_SHOT_DIR is set, an image of the filled sheet is saved there; otherwise the
    // test ends here.
    const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR");
    if (!shots.isEmpty()) {
        test::typeText(field(QStringLiteral("storage_16")), QStringLiteral("12"));
        test::typeText(field(QStringLiteral("parking_31")), QStringLiteral("25"));
        // The short wait lets the window repaint before grab.
        QTest::qWait(100);
        QVERIFY(m_window->grab().save(QDir(shots).filePath(QStringLiteral("worksheet.png"))));
    }
}

void TestTaxInquiryWidget::hugeFieldsDoNotWrap()
{
    test::typeText(field(QStringLiteral("apt_1")), QStringLiteral("9223372036854775807"));
    test::typeText(field(QStringLiteral("apt_2")), QStringLiteral("9223372036854775807"));
    // The same overflow case as the sheet test, now through typing and the label: 2 × (2^63 − 1)
    // is shown in full.
    QCOMPARE(label(QStringLiteral("sum_apt")), QStringLiteral("۱۸۴۴۶۷۴۴۰۷۳۷۰۹۵۵۱۶۱۴"));
}

void TestTaxInquiryWidget::keyboardOrder_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");
    QTest::newRow("tab down the column") << QStringLiteral("apt_1") << int(Qt::Key_Tab) << QStringLiteral("apt_2");
    QTest::newRow("tab 15 to 16") << QStringLiteral("storage_15") << int(Qt::Key_Tab) << QStringLiteral("storage_16");
    QTest::newRow("tab 45 to carried") << QStringLiteral("parking_45") << int(Qt::Key_Tab)
                                       << QStringLiteral("parking_before");
    QTest::newRow("enter on carried goes round")
        << QStringLiteral("parking_before") << int(Qt::Key_Return) << QStringLiteral("apt_1");
    QTest::newRow("tab on carried") << QStringLiteral("apt_before") << int(Qt::Key_Tab) << QStringLiteral("storage_1");
    // Shift+Tab moves forward like Tab, and both Return and Enter advance.
    QTest::newRow("shift+tab moves forward")
        << QStringLiteral("apt_30") << int(Qt::Key_Backtab) << QStringLiteral("apt_31");
    QTest::newRow("enter in a field") << QStringLiteral("storage_44") << int(Qt::Key_Enter)
                                      << QStringLiteral("storage_45");
}

void TestTaxInquiryWidget::keyboardOrder()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);
    // The window must be active for setFocus to take, and QTRY_VERIFY polls until focus lands; the
    // failure message names the widget that actually holds focus.
    m_window->activateWindow();
    field(from)->setFocus();
    QTRY_VERIFY(field(from)->hasFocus());
    const Qt::KeyboardModifiers mods = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
    QTest::keyClick(field(from), Qt::Key(key), mods);
    QTRY_VERIFY2(field(to)->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
}

void TestTaxInquiryWidget::fieldsStayOutOfTheTabChain()
{
    int fields = 0;
    for (QLineEdit *f : m_page->findChildren<QLineEdit *>()) {
        if (f->property("areaBlock").isValid()) {
            ++fields;
            // Fields are recognised by their areaBlock property and take focus only by click, so
            // the moves in keyboardOrder come from the page rather than Qt's tab chain; the count
            // must cover all 138 keys.
            QCOMPARE(f->focusPolicy(), Qt::ClickFocus);
        }
    }
    QCOMPARE(fields, 138);
}

void TestTaxInquiryWidget::clearAllEmptiesEverything()
{
    for (const QString &key : {QStringLiteral("apt_1"), QStringLiteral("storage_45"), QStringLiteral("parking_before")})
        test::typeText(field(key), QStringLiteral("12"));
    // Three fields of 12 give a grand total of 36 before clearing.
    QCOMPARE(label(QStringLiteral("grandTotal")), QStringLiteral("۳۶"));
    m_page->findChild<QPushButton *>(QStringLiteral("clearAllButton"))->click();
    for (const QString &key : TaxInquirySheet::keys())
        QVERIFY2(field(key)->text().isEmpty(), qPrintable(key));
    for (const char *name :
         {"sum_apt", "sum_storage", "sum_parking", "total_apt", "total_storage", "total_parking", "grandTotal"})
        QCOMPARE(label(QLatin1String(name)), QStringLiteral("۰"));
}

void TestTaxInquiryWidget::screenshotPrefersOneDrive()
{
    QDir users(SystemPaths::usersDir());
    QVERIFY(users.mkpath(QStringLiteral("sara/Desktop")));
    QVERIFY(users.mkpath(QStringLiteral("sara/OneDrive/Desktop")));
    test::typeText(field(QStringLiteral("apt_1")), QStringLiteral("80"));
    const QString path = shoot();
    // With both folders present the file goes to OneDrive/Desktop, named from the fixed clock, and
    // the plain Desktop stays empty.
    QCOMPARE(path, users.filePath(QStringLiteral("sara/OneDrive/Desktop/tax_inquiry_2026-03-04 05-06-07-089.png")));
    const QImage image(path);
    QVERIFY(!image.isNull());
    // The image is three times the capture area in each dimension, so it is rendered at 3× scale.
    QCOMPARE(image.size(), m_page->captureArea()->size() * 3);
    QCOMPARE(SnackBar::current(m_page)->text(), QStringLiteral("تصویر در دسکتاپ ذخیره شد"));
    QVERIFY(QDir(users.filePath(QStringLiteral("sara/Desktop"))).isEmpty());
}

void TestTaxInquiryWidget::screenshotCreatesDesktop()
{
    const QString path = shoot();
    // With neither folder present, the plain Desktop folder is created and used.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(SystemPaths::usersDir()).filePath(QStringLiteral("sara/Desktop")));
    QVERIFY(QFileInfo::exists(path));
}

void TestTaxInquiryWidget::twoShotsInOneSecond()
{
    const QString first = shoot();
    // One millisecond is enough for a second file, since the name keeps milliseconds.
    m_clock->advanceMs(1);
    const QString second = shoot();
    QVERIFY(first != second);
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(QFileInfo::exists(second));
}

void TestTaxInquiryWidget::screenshotFailureShowsRedSnack()
{
    // A file where the Desktop folder should be: the folder cannot be made.
    QDir users(SystemPaths::usersDir());
    QVERIFY(users.mkpath(QStringLiteral("sara")));
    // A plain file at the Desktop path makes creating that folder fail.
    QFile blocker(users.filePath(QStringLiteral("sara/Desktop")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::typeText(field(QStringLiteral("apt_1")), QStringLiteral("5"));

    // Failure gives an empty path and a snack whose text starts with the error prefix and whose
    // style carries the theme's Error colour; the typed field keeps its value.
    QCOMPARE(shoot(), QString());
    QLabel *snack = SnackBar::current(m_page);
    QVERIFY(snack);
    QVERIFY2(snack->text().startsWith(QStringLiteral("خطا در ذخیره تصویر: ")), qPrintable(snack->text()));
    QVERIFY(snack->styleSheet().contains(QColor(AppTheme::Error).name()));
    QCOMPARE(field(QStringLiteral("apt_1"))->text(), QStringLiteral("5"));
}

void TestTaxInquiryWidget::chipsAndTehranLinks()
{
    QPushButton *postal = nullptr;
    QPushButton *tehran = nullptr;
    // All chips share the objectName "chip" and are told apart by their text.
    for (QPushButton *chip : m_page->findChildren<QPushButton *>(QStringLiteral("chip"))) {
        if (chip->text() == QStringLiteral("کد پستی"))
            postal = chip;
        if (chip->text() == QStringLiteral("ویژه تهران"))
            tehran = chip;
    }
    QVERIFY(postal && tehran);
    postal->click();
    // QTRY_COMPARE waits in case opening is deferred; the first opened URL must be the postal code
    // link.
    QTRY_COMPARE(m_opener->opened.size(), 1);
    QCOMPARE(m_opener->opened.first().toString(), TaxInquiryLinks::postalCode());

    tehran->click();
    auto *dialog = m_page->findChild<QDialog *>(QStringLiteral("tehranLinksDialog"));
    QVERIFY(dialog && dialog->isVisible());
    // tile4 is tehranTiles() index 4 and utility2 is tehranButtons() index 2, the same zero-based
    // indices checked below.
    dialog->findChild<QPushButton *>(QStringLiteral("tile4"))->click();
    dialog->findChild<QPushButton *>(QStringLiteral("utility2"))->click();
    QTRY_COMPARE(m_opener->opened.size(), 3);
    QCOMPARE(m_opener->opened.at(1).toString(), TaxInquiryLinks::tehranTiles().at(4).address);
    QCOMPARE(m_opener->opened.at(2).toString(), TaxInquiryLinks::tehranButtons().at(2).address);
    // Opening links leaves the dialog visible.
    QVERIFY(dialog->isVisible());

    const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR");
    if (!shots.isEmpty()) {
        QTest::qWait(300);
        // The optional image grabs the whole primary screen, since the dialog is a separate
        // window.
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(shots).filePath(QStringLiteral("tehran_links.png"))));
    }
}

QTEST_MAIN(TestTaxInquiryWidget)
#include "test_tax_inquiry_widget.moc"
