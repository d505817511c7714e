/*
 * Drives the archive manager's backup and import flows in widget tests, using the fixture's fake
 * archive service and a scripted folder picker. Each flow test starts a flow through
 * ArchiveManagerDialogs and finds its dialogs, either as the active modal widget or by object name
 * among the top-level widgets. It clicks their buttons, then waits on the flow's future. It then
 * checks the calls the fake service recorded, the dialog lines and the snack bar text. init gives
 * each test a fresh picker and cleanup removes it, so scripted answers and recorded titles never
 * carry from one test to the next. The pure naming helpers are checked directly, without any
 * dialog.
 */
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "archive_dialog_fixture.h"
#include "core/clock.h"
#include "core/ui/snack_bar.h"
#include "core_archive/ui/archive_manager_dialogs.h"
#include "fake_folder_picker.h"

using namespace velunor;
using namespace Qt::StringLiterals;
using velunor::test::waitFor;

namespace {

// Scans every top-level widget, so the test can reach a dialog a running flow opened without
// holding a pointer to it. Hidden dialogs are skipped, so a closed dialog that is still alive
// under the same name is not returned; null means none is showing yet.
QDialog *openDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == name)
            return d;
    return nullptr;
}

// Collects the texts of the dialog's labels named dialogLine, in the order findChildren returns
// them. The tests index into this list: in backupRunsWithTheChosenFolder, entries 0 to 2 are the
// counters and entry 3 is the written path.
QStringList lines(QWidget *dialog)
{
    QStringList out;
    for (QLabel *label : dialog->findChildren<QLabel *>(u"dialogLine"_s))
        out << label->text();
    return out;
}

// Clicks the push button with this object name at its centre, which is where QTest::mouseClick
// clicks when no position is given.
void click(QWidget *dialog, const QString &button)
{
    QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
}

} // namespace

class TestArchiveManagerDialogs : public QObject, test::ArchiveDialogFixture {
    Q_OBJECT

private slots:
    // The fixture is set up first, then a new picker is made and installed as the FolderPicker
    // instance, so every folder or file prompt in the flow takes its answer from this test's
    // script.
    void init()
    {
        setUpDialogs();
        m_picker = std::make_shared<test::ScriptedFolderPicker>();
        FolderPicker::setInstance(m_picker);
    }

    // The picker instance is cleared after the fixture's teardown, so a later test cannot reach
    // this test's picker.
    void cleanup()
    {
        tearDownDialogs();
        FolderPicker::setInstance(nullptr);
    }

    // Expected rules, case by case: ASCII letters, digits, "_" and "-" are kept, and every other
    // character becomes one "_". For example, "a b/c.d:é" gives "a_b_c_d__", and seven Persian
    // letters give seven underscores. An empty name falls back to "archive", and a 130-character
    // name is cut to 120.
    void safeFileName_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("kept") << u"archive_k3m9q2-1"_s << u"archive_k3m9q2-1"_s;
        QTest::newRow("replaced") << u"a b/c.d:é"_s << u"a_b_c_d__"_s;
        QTest::newRow("persian") << u"بایگانی"_s << u"_______"_s;
        QTest::newRow("empty") << QString() << u"archive"_s;
        QTest::newRow("cut") << QString(130, u'x') << QString(120, u'x');
    }

    void safeFileName()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(ArchiveManagerDialogs::safeFileName(in), out);
    }

    // The stem is "archive_", then the device id, then the range as "from_to_to" when a range is
    // given, then the clock time as a Jalali date and time. So 2024-07-28 14:03:09 becomes
    // 1403-05-07_14-03-09. With nullopt, the range part, including "_to_", is left out entirely.
    void namesFollowTheDeviceTheRangeAndTheClock()
    {
        const QDateTime at(QDate(2024, 7, 28), QTime(14, 3, 9)); // 1403/05/07
        QCOMPARE(ArchiveManagerDialogs::backupFileStem(u"k3m9q2"_s, JalaliRange{1403, 1, 1, 1403, 3, 31}, at),
                 u"archive_k3m9q2_1403-01-01_to_1403-03-31_1403-05-07_14-03-09"_s);
        QCOMPARE(ArchiveManagerDialogs::backupFileStem(u"k3m9q2"_s, std::nullopt, at),
                 u"archive_k3m9q2_1403-05-07_14-03-09"_s);
    }

    // A free name comes back unchanged as folder/a.vlb. Once a file holds a.vlb and a directory
    // holds "a (1).vlb", the expected answer is "a (2).vlb": an entry of either type counts as
    // taken.
    void aTakenNameGetsTheFirstFreeNumber()
    {
        const QString folder = m_dir->path();
        QCOMPARE(ArchiveManagerDialogs::uniqueBackupPath(folder, u"a"_s), folder + u"/a.vlb"_s);
        QFile taken(folder + u"/a.vlb"_s);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        QVERIFY(QDir().mkpath(folder + u"/a (1).vlb"_s)); // a folder takes the name too
        QCOMPARE(ArchiveManagerDialogs::uniqueBackupPath(folder, u"a"_s), folder + u"/a (2).vlb"_s);
    }

    // Full mode is the default, and its Continue is enabled with no further input. Switching to
    // range mode disables Continue and shows the hint until setRange supplies a range. Passing
    // nullopt afterwards keeps range mode but disables Continue again.
    void optionsNeedARangeInRangeMode()
    {
        BackupOptionsDialog dialog(m_window.get());
        dialog.show();
        auto *next = dialog.findChild<QPushButton *>(u"optionsContinue"_s);
        QCOMPARE(dialog.mode(), u"full"_s);
        QVERIFY(next->isEnabled());
        QVERIFY(!dialog.findChild<QWidget *>(u"rangeBox"_s)->isVisible());

        QTest::mouseClick(dialog.findChild<QWidget *>(u"optionRange"_s), Qt::LeftButton);
        QCOMPARE(dialog.mode(), u"range"_s);
        QVERIFY(!next->isEnabled());
        QVERIFY(dialog.findChild<QLabel *>(u"rangeHint"_s)->isVisible());
        QCOMPARE(dialog.findChild<QLabel *>(u"rangeLabel"_s)->text(), u"انتخاب بازه تاریخ"_s);
        // The box carries its calendar icon and, at its end, a chevron; each tile its own icon.
        QVERIFY(!dialog.findChild<QLabel *>(u"rangeIcon"_s)->pixmap().isNull());
        QVERIFY(!dialog.findChild<QLabel *>(u"rangeChevron"_s)->pixmap().isNull());
        QCOMPARE(dialog.findChildren<QLabel *>(u"optionIcon"_s).size(), 2);
        for (const QLabel *icon : dialog.findChildren<QLabel *>(u"optionIcon"_s))
            QVERIFY(!icon->pixmap().isNull());

        dialog.setRange(JalaliRange{1403, 1, 1, 1403, 3, 31});
        QVERIFY(next->isEnabled());
        QVERIFY(!dialog.findChild<QLabel *>(u"rangeHint"_s)->isVisible());
        QString label = dialog.findChild<QLabel *>(u"rangeLabel"_s)->text();
        // The label may carry U+2066 and U+2069 directional isolate marks around its parts; they
        // are stripped so the comparison sees only the Persian digits and words.
        label.remove(QChar(0x2066)).remove(QChar(0x2069));
        QCOMPARE(label, u"۱۴۰۳/۰۱/۰۱ تا ۱۴۰۳/۰۳/۳۱"_s);
        dialog.setRange(std::nullopt);
        QCOMPARE(dialog.mode(), u"range"_s);
        QVERIFY(!next->isEnabled());
    }

    // A range picked and left behind by going back to "full" reaches neither the
    // name nor the task; the done dialog shows the counters.
    void backupRunsWithTheChosenFolder()
    {
        QVERIFY(QDir().mkpath(m_root));
        m_picker->answers = {m_dir->path()};
        // The fake's answer for the backup task. outputSize 1572864 is 1.5 × 1048576, which the
        // done dialog should show as ۱٫۵ MB.
        m_service->data[u"backup"_s] = {{u"records"_s, 12}, {u"files"_s, 30}, {u"outputSize"_s, 1572864}};
        auto flow = ArchiveManagerDialogs::showBackup(m_window.get(), m_root);
        QDialog *options = nullptr;
        // The assignment inside the lambda keeps the pointer to the dialog found on the last poll,
        // so the test can use it once the wait succeeds.
        QVERIFY(QTest::qWaitFor(
            [&options] { return (options = qobject_cast<QDialog *>(QApplication::activeModalWidget())) != nullptr; }));
        auto *dialog = qobject_cast<BackupOptionsDialog *>(options);
        QVERIFY(dialog);
        dialog->setRange(JalaliRange{1403, 1, 1, 1403, 3, 31});
        dialog->setMode(u"full"_s);
        click(dialog, u"optionsContinue"_s);

        QVERIFY(QTest::qWaitFor([] { return openDialog(u"backupDone"_s) != nullptr; }));
        QDialog *done = openDialog(u"backupDone"_s);
        // The lines are read while the done dialog is still open; the dialog is only closed by the
        // Yes click at the end of the test.
        const QStringList shown = lines(done);
        QCOMPARE(shown.value(0), u"۱۲ رکورد ذخیره شد"_s);
        QCOMPARE(shown.value(1), u"۳۰ فایل ذخیره شد"_s);
        QCOMPARE(shown.value(2), u"حجم فایل: ۱٫۵ MB"_s);
        // The flow's future resolves to true even though the done dialog is still showing, so the
        // flow does not wait for that dialog to close.
        QVERIFY(waitFor(flow));
        QCOMPARE(m_service->calls.size(), 1);
        const auto &call = m_service->calls.first();
        QCOMPARE(call.action, u"backup"_s);
        QCOMPARE(call.mode, u"full"_s);
        QVERIFY(!call.range);
        // The file lies in the picked folder, starts with archive_ and ends in .vlb. The absence
        // of "_to_" shows that the range picked and then abandoned never reached the stem.
        QVERIFY(call.path.startsWith(m_dir->path() + u"/archive_"_s));
        QVERIFY(call.path.endsWith(u".vlb"_s));
        QVERIFY(!call.path.contains(u"_to_"_s));
        QCOMPARE(shown.value(3), call.path);
        // The picker was asked exactly once, and that prompt carried the backup-folder title.
        QCOMPARE(m_picker->titles, QStringList{u"انتخاب پوشه ذخیره پشتیبان"_s});
        click(done, u"dialogYes"_s);
    }

    void aMissingFolderStopsTheBackup()
    {
        QVERIFY(QDir().mkpath(m_root));
        // The picker answers with a path that is never created. The flow must resolve false
        // without calling the service, and a snack bar must report the missing folder.
        m_picker->answers = {m_dir->filePath(u"gone"_s)};
        auto flow = ArchiveManagerDialogs::showBackup(m_window.get(), m_root);
        QVERIFY(QTest::qWaitFor([] { return qobject_cast<BackupOptionsDialog *>(QApplication::activeModalWidget()); }));
        click(QApplication::activeModalWidget(), u"optionsContinue"_s);
        QVERIFY(!waitFor(flow));
        QVERIFY(m_service->calls.isEmpty());
        QCOMPARE(SnackBar::current(m_window.get())->text(), u"پوشه انتخاب‌شده وجود ندارد"_s);
    }

    // failed is 0 or 2; the report gains its sixth, failure line only when failed is non-zero.
    void importAsksThenReports_data()
    {
        QTest::addColumn<int>("failed");
        QTest::newRow("no failure") << 0;
        QTest::newRow("failures") << 2;
    }

    void importAsksThenReports()
    {
        QFETCH(int, failed);
        // The file is created empty. Its name, b.vlb, is expected as the confirmation's second
        // line and as the path of the service call.
        const QString file = m_dir->filePath(u"b.vlb"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        m_picker->fileAnswers = {file};
        m_service->data[u"import"_s] = {
            {u"addedPdfs"_s, 3}, {u"addedDocs"_s, 1}, {u"skipped"_s, 0}, {u"failed"_s, failed}};
        auto flow = ArchiveManagerDialogs::showImport(m_window.get(), m_root);
        QVERIFY(QTest::qWaitFor([] { return openDialog(u"importConfirm"_s) != nullptr; }));
        QDialog *confirm = openDialog(u"importConfirm"_s);
        QCOMPARE(
            lines(confirm),
            (QStringList{
                u"رکوردهای تکراری رد می‌شوند و فقط موارد جدید اضافه خواهند شد."_s,
                u"b.vlb"_s}));
        click(confirm, u"dialogYes"_s);
        QVERIFY(QTest::qWaitFor([] { return openDialog(u"importReport"_s) != nullptr; }));
        QStringList expected{
            u"اسناد PDF افزوده شده: ۳"_s, u"سندهای ویدیویی افزوده شده: ۱"_s, u"تحویل اسناد افزوده شده: ۰"_s,
            u"نامه‌های دفتر اندیکاتور افزوده شده: ۰"_s, u"تکراری و رد شده: ۰"_s};
        if (failed)
            expected << u"ناموفق: ۲"_s;
        QCOMPARE(lines(openDialog(u"importReport"_s)), expected);
        QVERIFY(waitFor(flow));
        QCOMPARE(m_service->calls.first().path, file);
    }

    // Two ways out without running the import: No on the confirmation, then a picker with no file
    // answer left. Both flows resolve false, and the service records no call.
    void aRefusedImportRunsNothing()
    {
        const QString file = m_dir->filePath(u"b.vlb"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        m_picker->fileAnswers = {file};
        auto flow = ArchiveManagerDialogs::showImport(m_window.get(), m_root);
        QVERIFY(QTest::qWaitFor([] { return openDialog(u"importConfirm"_s) != nullptr; }));
        click(openDialog(u"importConfirm"_s), u"dialogNo"_s);
        QVERIFY(!waitFor(flow));
        m_picker->fileAnswers = {};
        QVERIFY(!waitFor(ArchiveManagerDialogs::showImport(m_window.get(), m_root)));
        QVERIFY(m_service->calls.isEmpty());
    }

    void aFailedImportSaysWhy()
    {
        const QString file = m_dir->filePath(u"b.vlb"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        m_picker->fileAnswers = {file};
        // The fake is set to fail the import. The flow still resolves true, and the snack bar
        // shows the import-error prefix followed by the fake's error text.
        m_service->outcomes[u"import"_s] = test::FakeArchiveService::Outcome::Failure;
        auto flow = ArchiveManagerDialogs::showImport(m_window.get(), m_root);
        QVERIFY(QTest::qWaitFor([] { return openDialog(u"importConfirm"_s) != nullptr; }));
        click(openDialog(u"importConfirm"_s), u"dialogYes"_s);
        QVERIFY(waitFor(flow));
        QCOMPARE(SnackBar::current(m_window.get())->text(), u"خطا در ورود اطلاعات: خطای آزمایشی"_s);
    }

private:
    // Shared with FolderPicker's instance slot for the length of one test.
    std::shared_ptr<test::ScriptedFolderPicker> m_picker;
};

QTEST_MAIN(TestArchiveManagerDialogs)
#include "test_archive_manager_dialogs.moc"
