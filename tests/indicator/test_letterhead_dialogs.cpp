/*
 * Exercises the letterhead editing dialog, the print options dialog and the IndicatorWidget page
 * that uses them. Each case gets its own archive folder, while one settings file serves the whole
 * run. init points the preferences at a fresh archive. cleanup deletes every dialog under the host
 * window, drops any fake archive service and closes the index before the folder is removed. Page
 * cases build their own IndicatorWidget from the shared preferences and watch its load generation,
 * snack bar and toasts. In the print cases, URLs go to a recording fake, so printing opens nothing
 * real.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/input_formatters.h"
#include "core/ui/snack_bar.h"
#include "fake_archive_service.h"
#include "fakes.h"
#include "indicator/app_toast.h"
#include "indicator/indicator_widget.h"
#include "indicator/letter_view_dialog.h"
#include "indicator/letterhead_dialogs.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "register_fixture.h"
#include "test_archive_index.h"
#include "typing.h"
#include "widget_geometry.h"

using namespace velunor;
using namespace velunor::testing;

namespace {

// Fills the five fields the dialog marks as required and leaves phone2 and email empty.
Letterhead validLetterhead()
{
    Letterhead l;
    l.officeNumber = QStringLiteral("۱۲");
    l.city = QStringLiteral("تهران");
    l.notaryName = QStringLiteral("مریم احمدی");
    l.address = QStringLiteral("خیابان آزادی پلاک ۱۰");
    l.phone1 = QStringLiteral("۰۲۱۱۲۳۴۵۶۷");
    return l;
}

} // namespace

class TestLetterheadDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void labelsAndOfficeNumberFilter();
    void validationShowsUnderFields();
    void savesAndAnswersTheWarnings();
    void loadsTheStoredLetterhead();
    void printOptionsAsksOnlyWhatApplies();
    void printOptionsRefusesUnanswered();
    void pageSavesTheLetterhead();
    void pageSyncReportsAndReloads();
    void outgoingWithoutLetterheadIsNotPrinted_data();
    void outgoingWithoutLetterheadIsNotPrinted();
    void incomingPrintsAtOnce();

private:
    LetterheadDialog *openLetterhead();
    QWidget m_window;
    // Lives for the whole run, so m_prefs keeps the same settings file across cases.
    QTemporaryDir m_settingsDir;
    // Created once in initTestCase; init only changes its archive path.
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

void TestLetterheadDialogs::initTestCase()
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(*qApp);
    m_window.resize(1100, 760);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    m_prefs = std::make_unique<SharedPreferencesManager>(
        std::make_shared<SettingsStore>(m_settingsDir.filePath(QStringLiteral("settings.json"))));
}

void TestLetterheadDialogs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->path();
    // Each case points the preferences at its own fresh archive.
    m_prefs->setArchivePath(m_root);
}

void TestLetterheadDialogs::cleanup()
{
    for (QDialog *d : m_window.findChildren<QDialog *>())
        delete d;
    // Clears the fake service set by pageSyncReportsAndReloads so that it cannot reach later
    // cases.
    ArchiveService::setInstance(nullptr);
    releaseOnDbThread();
    test::archiveIndex().close();
    m_dir.reset();
}

LetterheadDialog *TestLetterheadDialogs::openLetterhead()
{
    auto *dialog = new LetterheadDialog(&m_window, m_root);
    dialog->open();
    // A void lambda, so that QTRY_VERIFY's early return fits inside a function that returns a
    // pointer.
    [&] { QTRY_VERIFY(!dialog->isLoading()); }();
    return dialog;
}

void TestLetterheadDialogs::labelsAndOfficeNumberFilter()
{
    LetterheadDialog *dialog = openLetterhead();
    // Labels of required fields end with a space and an asterisk; the labels for phone2 and email
    // must not.
    for (const char *key : {"officeNumber", "city", "notaryName", "address", "phone1"})
        QVERIFY(dialog->findChild<QLabel *>(QString::fromLatin1(key) + QStringLiteral("Label"))
                    ->text()
                    .endsWith(QStringLiteral(" *")));
    for (const char *key : {"phone2", "email"})
        QVERIFY(!dialog->findChild<QLabel *>(QString::fromLatin1(key) + QStringLiteral("Label"))
                     ->text()
                     .endsWith(QStringLiteral(" *")));
    // Every field carries its icon.
    for (const char *key : {"officeNumber", "city", "notaryName", "address", "phone1", "phone2", "email"})
        QCOMPARE(dialog->field(QString::fromLatin1(key))->actions().size(), 1);
    // Typing five Latin digits keeps only the first four and shows them as Persian digits.
    QTest::keyClicks(dialog->field(QStringLiteral("officeNumber")), QStringLiteral("12345"));
    QCOMPARE(dialog->field(QStringLiteral("officeNumber"))->text(), QStringLiteral("۱۲۳۴"));
}

void TestLetterheadDialogs::validationShowsUnderFields()
{
    LetterheadDialog *dialog = openLetterhead();
    // Only the city is filled, so save must fail on the other required fields and give the city no
    // error.
    velunor::test::typeText(dialog->field(QStringLiteral("city")), QStringLiteral("قم"));
    dialog->save();
    QCOMPARE(dialog->fieldError(QStringLiteral("officeNumber")), QStringLiteral("شماره دفتر الزامی است"));
    QCOMPARE(dialog->fieldError(QStringLiteral("city")), QString());
    QCOMPARE(dialog->fieldError(QStringLiteral("phone1")), QStringLiteral("تلفن اول الزامی است"));
    // The message under the first phone leaves the second field in line with it.
    QApplication::processEvents();
    QLineEdit *phone1 = dialog->field(QStringLiteral("phone1"));
    QLineEdit *phone2 = dialog->field(QStringLiteral("phone2"));
    // The message under phone1 must not push phone1 out of line with phone2: their tops and
    // heights must match.
    QCOMPARE(phone2->mapTo(dialog, QPoint(0, 0)).y(), phone1->mapTo(dialog, QPoint(0, 0)).y());
    QCOMPARE(phone2->height(), phone1->height());
    velunor::test::keepPicture(dialog, QStringLiteral("letterhead-phone-message"));
    // A failed validation never starts saving; it keeps the dialog open and stores nothing.
    QVERIFY(!dialog->isSaving());
    QVERIFY(dialog->isVisible());
    QVERIFY(!test::letters().loadLetterhead(m_root));
}

void TestLetterheadDialogs::savesAndAnswersTheWarnings()
{
    LetterheadDialog *dialog = openLetterhead();
    const Letterhead l = validLetterhead();
    // Sets the Persian office number directly, bypassing the input filter that keyClicks goes
    // through.
    setTextWithoutFilter(dialog->field(QStringLiteral("officeNumber")), l.officeNumber);
    setTextWithoutFilter(dialog->field(QStringLiteral("city")), l.city);
    setTextWithoutFilter(dialog->field(QStringLiteral("notaryName")), l.notaryName);
    setTextWithoutFilter(dialog->field(QStringLiteral("address")), l.address);
    setTextWithoutFilter(dialog->field(QStringLiteral("phone1")), l.phone1);
    std::optional<QStringList> answer;
    // Captures result() when accepted fires; an empty optional means accepted never came.
    connect(dialog, &QDialog::accepted, this, [&] { answer = dialog->result(); });
    dialog->save();
    QVERIFY(dialog->isSaving());
    // While a save is under way, a second save is ignored.
    dialog->save(); // a second press while saving does nothing
    // The Escape press must not stop the save from ending with accepted, and the letterhead must
    // then be in the archive.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(test::letters().loadLetterhead(m_root)->city, QStringLiteral("تهران"));
}

void TestLetterheadDialogs::loadsTheStoredLetterhead()
{
    test::letters().saveLetterhead(m_root, validLetterhead());
    LetterheadDialog *dialog = openLetterhead();
    QCOMPARE(dialog->field(QStringLiteral("notaryName"))->text(), QStringLiteral("مریم احمدی"));
    // typed() must equal the normalized stored letterhead, so loading it back gives the same
    // values as LetterheadRules::normalize.
    QCOMPARE(dialog->typed(), LetterheadRules::normalize(validLetterhead()));
}

void TestLetterheadDialogs::printOptionsAsksOnlyWhatApplies()
{
    // The two false flags hide the subject and reference rows; party and attachment stay shown.
    PrintOptionsDialog dialog(&m_window, false, false);
    QVERIFY(dialog.isRowShown(QStringLiteral("party")));
    QVERIFY(dialog.isRowShown(QStringLiteral("attachment")));
    QVERIFY(!dialog.isRowShown(QStringLiteral("subject")));
    QVERIFY(!dialog.isRowShown(QStringLiteral("reference")));
    dialog.findChild<QPushButton *>(QStringLiteral("partyYes"))->click();
    dialog.findChild<QPushButton *>(QStringLiteral("attachmentNo"))->click();
    // Hidden rows come back as false in the result, not as unanswered.
    dialog.submit();
    QVERIFY(dialog.result());
    QCOMPARE(dialog.result()->party, true);
    QCOMPARE(dialog.result()->attachment, false);
    QCOMPARE(dialog.result()->subject, false);
    QCOMPARE(dialog.result()->reference, false);
}

void TestLetterheadDialogs::printOptionsRefusesUnanswered()
{
    PrintOptionsDialog dialog(&m_window, true, true);
    dialog.open();
    dialog.choose(QStringLiteral("party"), true);
    // Choosing the same answer twice clears it.
    dialog.choose(QStringLiteral("party"), true); // chosen again: back to unanswered
    QCOMPARE(dialog.answer(QStringLiteral("party")), std::nullopt);
    dialog.choose(QStringLiteral("attachment"), true);
    dialog.choose(QStringLiteral("subject"), false);
    // party and reference are unanswered, so submit gives no result, keeps the dialog open, marks
    // only those two captions and shows a toast.
    dialog.submit();
    QVERIFY(!dialog.result());
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.isCaptionMarked(QStringLiteral("party")));
    QVERIFY(dialog.isCaptionMarked(QStringLiteral("reference")));
    QVERIFY(!dialog.isCaptionMarked(QStringLiteral("subject")));
    QCOMPARE(static_cast<QLabel *>(currentAppToast())->text(), QStringLiteral("وضعیت همه موارد را مشخص کنید"));
    dialog.choose(QStringLiteral("party"), false);
    dialog.choose(QStringLiteral("reference"), true);
    // With every shown row answered, submit sets the result.
    dialog.submit();
    QVERIFY(dialog.result());
    QCOMPARE(dialog.result()->reference, true);
    QCOMPARE(dialog.result()->subject, false);
}

void TestLetterheadDialogs::pageSavesTheLetterhead()
{
    IndicatorWidget page(*m_prefs, {}, {});
    page.show();
    // A fresh archive has no letterhead, so the page reports it as missing.
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());
    QVERIFY(page.letterheadMissing());
    page.openLetterhead();
    auto *dialog = page.findChild<LetterheadDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY(!dialog->isLoading());
    const Letterhead l = validLetterhead();
    setTextWithoutFilter(dialog->field(QStringLiteral("officeNumber")), l.officeNumber);
    setTextWithoutFilter(dialog->field(QStringLiteral("city")), l.city);
    setTextWithoutFilter(dialog->field(QStringLiteral("notaryName")), l.notaryName);
    setTextWithoutFilter(dialog->field(QStringLiteral("address")), l.address);
    setTextWithoutFilter(dialog->field(QStringLiteral("phone1")), l.phone1);
    // Saving the letterhead must update the page without a full reload, so the load generation
    // stays the same.
    const int generation = page.loadGeneration();
    dialog->save();
    QTRY_VERIFY(!page.letterheadMissing());
    QCOMPARE(SnackBar::current(&page)->text(), QStringLiteral("تنظیمات سربرگ ذخیره شد"));
    QCOMPARE(page.loadGeneration(), generation); // no reload
}

void TestLetterheadDialogs::pageSyncReportsAndReloads()
{
    auto service = std::make_shared<velunor::test::FakeArchiveService>();
    // The fake's reconcile answer reports 2 restored letters and 1 removed item, which the snack
    // bar shows in Persian digits.
    service->data.insert(QStringLiteral("reconcile"),
                         QVariantMap{{QStringLiteral("restoredLetters"), 2}, {QStringLiteral("removed"), 1}});
    ArchiveService::setInstance(service);
    IndicatorWidget page(*m_prefs, {}, {});
    page.show();
    page.initAndLoad();
    QTRY_VERIFY(!page.isLoading());
    const int generation = page.loadGeneration();
    // true asks for a full reconcile, recorded as reconcile:full, and the page then reloads.
    page.syncWithDisk(true);
    QTRY_VERIFY(page.loadGeneration() > generation);
    QCOMPARE(service->actions(), QStringList{QStringLiteral("reconcile:full")});
    QCOMPARE(SnackBar::current(&page)->text(),
             QStringLiteral("۲ نامه بازیابی و ۱ مورد پاک‌سازی شد"));
    // Waits for the reload to end before the page is destroyed.
    QTRY_VERIFY(!page.isLoading());
}

void TestLetterheadDialogs::outgoingWithoutLetterheadIsNotPrinted_data()
{
    QTest::addColumn<bool>("fromView");
    QTest::newRow("from the list") << false;
    QTest::newRow("from the open letter view") << true;
}

void TestLetterheadDialogs::outgoingWithoutLetterheadIsNotPrinted()
{
    QFETCH(bool, fromView);
    // Records URLs instead of opening them, so a print that was refused leaves the list empty.
    auto opener = std::make_shared<velunor::test::RecordingUrlOpener>();
    Platform::setUrlOpener(opener);
    // The single seeded letter is printed in an archive where no letterhead has been saved.
    const LetterRecord out = seedLetters(m_root, 1).first();
    IndicatorWidget page(*m_prefs, {}, {});
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QPointer<LetterViewDialog> view;
    // Printing from the view's button and printing from the page must both be refused in the same
    // way.
    if (fromView) {
        page.openView(out.id);
        view = page.findChild<LetterViewDialog *>();
        QVERIFY(view);
        QTRY_VERIFY(view->findChild<QWidget *>(QStringLiteral("viewFooter"))->isVisible());
        view->findChild<QPushButton *>(QStringLiteral("printButton"))->click();
    } else {
        page.print(out);
    }
    QTRY_VERIFY(currentAppToast());
    // Drawn on the open dialog, not under it in the page.
    QCOMPARE(currentAppToast()->window(), fromView ? static_cast<QWidget *>(view.data()) : &page);
    QVERIFY(currentAppToast()->isVisible());
    QCOMPARE(static_cast<QLabel *>(currentAppToast())->text(),
             QStringLiteral("برای چاپ نامه صادره ابتدا «تنظیمات سربرگ» را کامل کنید"));
    QVERIFY(currentAppToast()->styleSheet().contains(QStringLiteral("#ef6c00")));
    // Nothing is opened and no options dialog appears.
    QVERIFY(opener->opened.isEmpty());
    QVERIFY(!page.findChild<PrintOptionsDialog *>());
    Platform::setUrlOpener(nullptr);
}

void TestLetterheadDialogs::incomingPrintsAtOnce()
{
    // Moves SystemPaths' root under this case's temporary folder; it is reset at the end of the
    // case.
    SystemPaths::setRoot(m_dir->filePath(QStringLiteral("data")));
    auto opener = std::make_shared<velunor::test::RecordingUrlOpener>();
    Platform::setUrlOpener(opener);
    // The second seeded letter is taken here as one that prints without asking for options and
    // without a letterhead.
    const LetterRecord in = seedLetters(m_root, 2).last();
    IndicatorWidget page(*m_prefs, {}, {});
    page.show();
    page.print(in);
    // Printing writes a PDF and passes its file URL to the opener once, under the name that
    // LetterPrinter::fileName gives.
    QTRY_COMPARE(opener->opened.size(), 1);
    const QString path = opener->opened.first().toLocalFile();
    QCOMPARE(QFileInfo(path).fileName(), LetterPrinter::fileName(in));
    QVERIFY(QFileInfo(path).size() > 1000);
#ifdef Q_OS_UNIX // file modes are POSIX; on Windows the user's own Temp folder is private
    // The folder holding the PDF must grant no read permission to group or others.
    QCOMPARE(QFileInfo(QFileInfo(path).path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
#endif
    QVERIFY(!page.findChild<PrintOptionsDialog *>());
    Platform::setUrlOpener(nullptr);
    SystemPaths::setRoot(QString());
}

QTEST_MAIN(TestLetterheadDialogs)
#include "test_letterhead_dialogs.moc"
