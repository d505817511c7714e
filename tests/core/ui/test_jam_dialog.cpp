/*
 * Tests the dialog that reads a typed identifier into map coordinates and opens them with outside
 * map services. Before each test, init installs a RecordingUrlOpener through Platform and opens
 * the dialog over a fresh window with showLocationDialog; cleanup deletes that window and resets
 * the opener. Typing goes into the identifier field. Results are read from five named line edits
 * and six buttons, map0 to map5. Each address the dialog would open lands in the opener's list.
 * The map0 button first asks for a province in a ProvinceDialog, while the others open at once.
 */
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "core/outside_services.h"
#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/jam_dialog.h"
#include "fakes.h"
#include "platform/platform.h"
#include "typing.h"

using namespace velunor;

class TestJamDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fifteenDigitsFillTheBoxes();
    void identifierStopsAt23();
    void persianDigitsBecomeLatin();
    void taxMapAsksForTheProvince();
    void cancellingTheProvinceOpensNothing();
    void otherMapsOpenAtOnce();
    void provinceSearch_data();
    void provinceSearch();
    void launchFailureIsAnError();

private:
    // Reads the boxes in a fixed order, so comparisons expect easting, northing, zone, latitude
    // and then longitude.
    QStringList boxes() const
    {
        QStringList out;
        for (const char *name : {"easting", "northing", "zone", "latitude", "longitude"})
            out.append(m_dialog->findChild<QLineEdit *>(QLatin1String(name))->text());
        return out;
    }
    // Counts the enabled map buttons: 0 while no identifier is read, 6 once one is.
    int enabledButtons() const
    {
        int n = 0;
        for (int i = 0; i < 6; ++i)
            n += m_dialog->findChild<QPushButton *>(QStringLiteral("map%1").arg(i))->isEnabled();
        return n;
    }
    ProvinceDialog *provinceDialog() const { return m_dialog->findChild<ProvinceDialog *>(); }
    // Clicks the centre of the one row whose text is the prefix followed by the name, as a user
    // would; it fails unless exactly one row matches.
    void clickProvince(ProvinceDialog *dialog, const QString &name)
    {
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("provinceList"));
        const auto items = list->findItems(QStringLiteral("استان ") + name, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        const QRect r = list->visualItemRect(items.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }

    QWidget *m_window = nullptr;
    JamLocationDialog *m_dialog = nullptr;
    std::shared_ptr<test::RecordingUrlOpener> m_opener;
};

void TestJamDialog::initTestCase()
{
    // Right-to-left layout and the theme are set once for every test, so the dialogs are built
    // under them.
    qApp->setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(*qApp);
}

void TestJamDialog::init()
{
    m_opener = std::make_shared<test::RecordingUrlOpener>();
    // Every URL open is recorded by m_opener, so tests can check what would be opened.
    Platform::setUrlOpener(m_opener);
    m_window = new QWidget;
    m_window->setAutoFillBackground(true);
    m_window->resize(900, 820);
    m_window->show();
    // The dialog is found as a descendant of the window, so deleting the window in cleanup also
    // removes it.
    showLocationDialog(m_window);
    m_dialog = m_window->findChild<JamLocationDialog *>();
    QVERIFY(m_dialog);
    QVERIFY(m_dialog->isVisible());
}

void TestJamDialog::cleanup()
{
    delete m_window;
    Platform::setUrlOpener(nullptr);
}

void TestJamDialog::fifteenDigitsFillTheBoxes()
{
    QCOMPARE(boxes(), QStringList(5, QString()));
    QCOMPARE(enabledButtons(), 0);
    // Fourteen digits leave the boxes empty and the fifteenth fills them: 538123398045639 gives
    // easting 538123, northing 3980456, zone 39, plus a latitude and a longitude.
    test::typeText(m_dialog->idField(), QStringLiteral("53812339804563"));
    QCOMPARE(boxes(), QStringList(5, QString()));
    QCOMPARE(enabledButtons(), 0);
    test::typeText(m_dialog->idField(), QStringLiteral("9"));
    QCOMPARE(boxes(),
             (QStringList{QStringLiteral("538123"), QStringLiteral("3980456"), QStringLiteral("39"),
                          QStringLiteral("35.967767"), QStringLiteral("51.422816")}));
    QCOMPARE(enabledButtons(), 6);
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("counter"))->text(), QStringLiteral("15/23"));
    // Backspace back to 14 digits empties the boxes and disables the buttons again.
    QTest::keyClick(m_dialog->idField(), Qt::Key_Backspace);
    QCOMPARE(boxes(), QStringList(5, QString()));
    QCOMPARE(enabledButtons(), 0);

    // A zone no map knows counts as no identifier.
    m_dialog->idField()->clear();
    // Split the same way (6, 7, 2), this identifier gives zone 00, which yields empty boxes and no
    // enabled button.
    test::typeText(m_dialog->idField(), QStringLiteral("500000398045600"));
    QCOMPARE(boxes(), QStringList(5, QString()));
    QCOMPARE(enabledButtons(), 0);
}

void TestJamDialog::identifierStopsAt23()
{
    // Input is capped at 23 characters. The boxes still come from the same first 15 digits,
    // 538123398045639, so the latitude matches the test above.
    test::typeText(m_dialog->idField(), QStringLiteral("53812339804563912345678"));
    QCOMPARE(m_dialog->idField()->text().size(), 23);
    test::typeText(m_dialog->idField(), QStringLiteral("9"));
    QCOMPARE(m_dialog->idField()->text(), QStringLiteral("53812339804563912345678"));
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("counter"))->text(), QStringLiteral("23/23"));
    QCOMPARE(boxes().at(3), QStringLiteral("35.967767"));
    // Letters and a dash are dropped as well, so the length stays 23.
    test::typeText(m_dialog->idField(), QStringLiteral("ab-"));
    QCOMPARE(m_dialog->idField()->text().size(), 23);
}

void TestJamDialog::persianDigitsBecomeLatin()
{
    // Persian digits become Latin digits and the stray letter is dropped, leaving the same
    // 15-digit identifier.
    test::typeText(m_dialog->idField(), QStringLiteral("۵۳۸۱۲۳a۳۹۸۰۴۵۶۳۹"));
    QCOMPARE(m_dialog->idField()->text(), QStringLiteral("538123398045639"));
    QCOMPARE(boxes().at(4), QStringLiteral("51.422816"));
}

void TestJamDialog::taxMapAsksForTheProvince()
{
    test::typeText(m_dialog->idField(), QStringLiteral("538123398045639"));
    // The map0 button opens nothing by itself; it waits for the province choice.
    m_dialog->findChild<QPushButton *>(QStringLiteral("map0"))->click();
    ProvinceDialog *provinces = provinceDialog();
    QVERIFY(provinces);
    QVERIFY(m_opener->opened.isEmpty());
    clickProvince(provinces, QStringLiteral("تهران"));
    // The address is opened only after the province dialog answers, so the test polls for it.
    QTRY_COMPARE(m_opener->opened.size(), 1);
    QCOMPARE(m_opener->opened.first().toString(),
             OutsideServices::address(OutsideService::TaxSite,
                                      QStringLiteral("/action/do/getaddressgeolocation/30/35.967767/51.422816")));
    QVERIFY(m_dialog->isVisible());
}

void TestJamDialog::cancellingTheProvinceOpensNothing()
{
    test::typeText(m_dialog->idField(), QStringLiteral("538123398045639"));
    m_dialog->findChild<QPushButton *>(QStringLiteral("map0"))->click();
    QPointer<ProvinceDialog> provinces = provinceDialog();
    QVERIFY(provinces);
    provinces->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    // The cancelled province dialog is destroyed, which the QPointer shows; processEvents then
    // lets any queued reaction run before checking that nothing was opened.
    QTRY_VERIFY(provinces.isNull());
    QCoreApplication::processEvents();
    QVERIFY(m_opener->opened.isEmpty());
}

void TestJamDialog::otherMapsOpenAtOnce()
{
    test::typeText(m_dialog->idField(), QStringLiteral("538123398045639"));
    m_dialog->findChild<QPushButton *>(QStringLiteral("map3"))->click();
    // The map3 and map4 buttons open at once, so the count is checked without waiting; one address
    // puts longitude first, the other latitude first.
    QCOMPARE(m_opener->opened.size(), 1);
    QCOMPARE(m_opener->opened.first().toString(QUrl::FullyEncoded),
             OutsideServices::address(OutsideService::Balad,
                                      QStringLiteral("/directions/driving?destination=51.422816,35.967767")));
    m_dialog->findChild<QPushButton *>(QStringLiteral("map4"))->click();
    QCOMPARE(m_opener->opened.size(), 2);
    QCOMPARE(m_opener->opened.last().fragment(), QStringLiteral("c35.967767-51.422816-15z-0p"));
    QVERIFY(m_dialog->isVisible());

    // Screenshots are taken only when VELUNOR_SHOT_DIR is set, and the waits let the dialogs paint
    // before each grab.
    const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR");
    if (!shots.isEmpty()) {
        QTest::qWait(300);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(shots).filePath(QStringLiteral("jam_dialog.png"))));
        m_dialog->findChild<QPushButton *>(QStringLiteral("map0"))->click();
        QTest::qWait(300);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(shots).filePath(QStringLiteral("province_dialog.png"))));
    }
}

void TestJamDialog::provinceSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("count");
    QTest::newRow("rman") << QStringLiteral("رمان") << 2;
    QTest::newRow("khorasan") << QStringLiteral("خراسان") << 3;
    QTest::newRow("empty") << QString() << 31;
    QTest::newRow("Persian kaf") << QStringLiteral("کرمان") << 2;
    QTest::newRow("Persian yeh") << QStringLiteral("یزد") << 1;
}

void TestJamDialog::provinceSearch()
{
    QFETCH(QString, search);
    QFETCH(int, count);
    // _showProvinceDialog returns a future for the chosen province; rejecting the dialog finishes
    // it with no value.
    auto future = _showProvinceDialog(m_dialog);
    ProvinceDialog *dialog = provinceDialog();
    QVERIFY(dialog);
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("provinceList"));
    // The full list has 31 rows, with the eighth row being the one the tax map test clicks.
    QCOMPARE(list->count(), 31);
    QCOMPARE(list->item(7)->text(), QStringLiteral("استان تهران"));
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("provinceSearch"));
    // Typing and then clearing makes the filter text really change, even for the "empty" row,
    // which types nothing.
    test::typeText(field, QStringLiteral("x"));
    field->clear();
    test::typeText(field, search);
    QCOMPARE(list->count(), count);
    dialog->reject();
    QTRY_VERIFY(future.isFinished());
    QVERIFY(!future.result().has_value());
}

void TestJamDialog::launchFailureIsAnError()
{
    m_opener->result = false;
    // With the opener reporting failure, the future is already finished. waitForFinished rethrows
    // the BrowserLaunchError it holds, so reaching QFAIL means no error was stored.
    auto f = _launchUrl(QStringLiteral("https://example.ir/x"));
    QVERIFY(f.isFinished());
    try {
        f.waitForFinished();
        QFAIL("expected a failure");
    } catch (const BrowserLaunchError &e) {
        QCOMPARE(e.message(), QStringLiteral("Could not launch browser"));
    }
}

QTEST_MAIN(TestJamDialog)
#include "test_jam_dialog.moc"
