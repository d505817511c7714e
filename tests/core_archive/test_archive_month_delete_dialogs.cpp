/*
 * Tests the month-deletion flow: a picker of the archived months, a confirmation where kinds are
 * ticked and the month is typed, the deleteMonth task, and its report. Dialog-level tests build
 * MonthDeleteConfirmDialog directly from a fixed MonthSummary. Flow tests first seed PDF records
 * into the archive index, then start showMonthDelete and pick up each modal dialog by its type.
 * Outcomes are read from the fixture's fake service, whose call list records the month key and
 * kinds sent, and from the snack bar on the window.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "archive_dialog_fixture.h"
#include "core/ui/app_theme.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_paths.h"
#include "core_archive/ui/archive_month_delete_dialogs.h"
#include "widget_geometry.h"

#include <QScrollArea>

using namespace velunor;
using namespace Qt::StringLiterals;
using velunor::test::waitFor;

namespace {

// Polls until the active modal widget casts to Dialog. It returns that widget, or null if the wait
// times out, so the caller can QVERIFY the pointer before using it.
template<typename Dialog>
Dialog *waitForDialog()
{
    Dialog *found = nullptr;
    if (!QTest::qWaitFor(
            [&found] { return (found = qobject_cast<Dialog *>(QApplication::activeModalWidget())) != nullptr; }))
        return nullptr;
    return found;
}

// The expected sizes follow from these byte counts. pdf's 2048 B shows as ۲٫۰ KB, and video's 3 ×
// 1048576 B as ۳٫۰ MB. Ticking pdf, delivery and letter gives 2048 + 512 + 1024 = 3584 B, shown as
// ۳٫۵ KB.
MonthSummary sampleSummary()
{
    MonthSummary s;
    s.pdfCount = 12;
    s.pdfBytes = 2048;
    s.documentCount = 3;
    s.videoCount = 5;
    s.videoBytes = 3 * 1024 * 1024;
    s.deliveryCount = 2;
    s.deliveryBytes = 512;
    s.letterCount = 7;
    s.letterBytes = 1024;
    return s;
}

QString selectedSize(QWidget *dialog) { return dialog->findChild<QLabel *>(u"selectedSize"_s)->text(); }

} // namespace

class TestArchiveMonthDeleteDialogs : public QObject, test::ArchiveDialogFixture {
    Q_OBJECT

private slots:
    void init() { setUpDialogs(); }
    void cleanup() { tearDownDialogs(); }

    // The delete button needs at least one kind ticked and the text "1403-05" after trimming
    // spaces. Persian digits, a missing leading zero, another separator or an empty field all keep
    // it disabled.
    void theTypedMonthMustMatchExactly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("right, nothing ticked") << u"1403-05"_s << false << false;
        QTest::newRow("right") << u"1403-05"_s << true << true;
        QTest::newRow("spaces around") << u"  1403-05 "_s << true << true;
        QTest::newRow("Persian digits") << u"۱۴۰۳-۰۵"_s << true << false;
        QTest::newRow("no leading zero") << u"1403-5"_s << true << false;
        QTest::newRow("another separator") << u"1403/05"_s << true << false;
        QTest::newRow("empty") << QString() << true << false;
    }

    void theTypedMonthMustMatchExactly()
    {
        QFETCH(QString, typed);
        QFETCH(bool, tick);
        QFETCH(bool, enabled);
        // Month key 140305 is year × 100 + month, so the expected text is "1403-05".
        MonthDeleteConfirmDialog dialog(m_window.get(), 140305, sampleSummary());
        QCOMPARE(dialog.expected(), u"1403-05"_s);
        QCOMPARE(dialog.findChild<QLabel *>(u"expectedText"_s)->text(), u"1403-05"_s);
        if (tick)
            dialog.setTicked(u"video"_s, true);
        dialog.findChild<QLineEdit *>(u"confirmField"_s)->setText(typed);
        QCOMPARE(dialog.findChild<QPushButton *>(u"confirmDelete"_s)->isEnabled(), enabled);
    }

    // At the start size and at 1280×800, everything fits. At 320 pixels high, the input field
    // starts out of sight.
    void confirmationFitsItsWindow_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("start size") << QSize(1000, 700) << false;
        QTest::newRow("1280x800") << QSize(1280, 800) << false;
        QTest::newRow("short window") << QSize(1000, 320) << true;
    }

    void confirmationFitsItsWindow()
    {
        QFETCH(QSize, windowSize);
        QFETCH(bool, scrolls);
        m_window->resize(windowSize);
        MonthDeleteConfirmDialog dialog(m_window.get(), 140305, sampleSummary());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QApplication::processEvents();
        test::keepPicture(&dialog, u"month-delete-confirm-%1x%2"_s.arg(windowSize.width()).arg(windowSize.height()));
        // The dialog is never taller than the window it belongs to.
        QVERIFY(dialog.height() <= windowSize.height());
        // The buttons stay in sight; the column above them scrolls when it must.
        QVERIFY(test::shownWhole(dialog.findChild<QPushButton *>(u"confirmDelete"_s), &dialog));
        QVERIFY(test::shownWhole(dialog.findChild<QPushButton *>(u"confirmCancel"_s), &dialog));
        auto *field = dialog.findChild<QLineEdit *>(u"confirmField"_s);
        // The field is whole on screen only when no scrolling is needed. Scrolling to it must then
        // bring it fully into view, with the buttons still visible.
        QCOMPARE(test::shownWhole(field, &dialog), !scrolls);
        auto *scroll = dialog.findChild<QScrollArea *>();
        scroll->ensureWidgetVisible(field);
        QVERIFY(test::shownWhole(field, &dialog));
    }

    // Key 140307 names the seventh month of 1403, and with nothing ticked the size is ۰ B.
    // Subtitles come in pdf, video, delivery, letter order, and the video row joins documentCount
    // and videoCount. selectedKinds keeps this fixed order, not the order of ticking: letter is
    // ticked first yet comes last.
    void kindsKeepTheirOrderAndTheSizeFollowsTheTicks()
    {
        MonthDeleteConfirmDialog dialog(m_window.get(), 140307, sampleSummary());
        QCOMPARE(selectedSize(&dialog), u"حجم انتخاب‌شده: ۰ B"_s);
        QCOMPARE(dialog.findChild<QLabel *>(u"monthLine"_s)->text(), u"ماه: مهر ۱۴۰۳"_s);
        QStringList subtitles;
        for (QLabel *label : dialog.findChildren<QLabel *>(u"kindSubtitle"_s))
            subtitles << label->text();
        QCOMPARE(subtitles,
                 (QStringList{u"۱۲ سند - ۲٫۰ KB"_s, u"۳ سند و ۵ فایل ویدیو - ۳٫۰ MB"_s, u"۲ مورد - ۵۱۲ B"_s,
                              u"۷ نامه - ۱٫۰ KB"_s}));
        // A click on the row flips its tick.
        QTest::mouseClick(dialog.findChild<QWidget *>(u"kind_letter"_s), Qt::LeftButton, {}, QPoint(200, 10));
        dialog.setTicked(u"pdf"_s, true);
        dialog.setTicked(u"delivery"_s, true);
        QCOMPARE(dialog.selectedKinds(), (QStringList{u"pdf"_s, u"delivery"_s, u"letter"_s}));
        QCOMPARE(selectedSize(&dialog), u"حجم انتخاب‌شده: ۳٫۵ KB"_s);
    }

    // The text grows with deletedLetters and with failedLetters. The colour is Success unless some
    // letters failed, in which case it is Warning. A missing freedBytes shows as ۰ B.
    void theReportFollowsTheCounters_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("files only") << QVariantMap{{u"deletedFiles"_s, 14}, {u"freedBytes"_s, 2048}}
                                    << u"۱۴ فایل حذف شد (۲٫۰ KB آزاد شد)"_s << AppTheme::Success;
        QTest::newRow("letters") << QVariantMap{{u"deletedFiles"_s, 3}, {u"freedBytes"_s, 10}, {u"deletedLetters"_s, 2}}
                                 << u"۳ فایل حذف شد (۱۰ B آزاد شد) و ۲ نامه حذف شد"_s << AppTheme::Success;
        QTest::newRow("failed letters")
            << QVariantMap{{u"deletedFiles"_s, 3}, {u"deletedLetters"_s, 2}, {u"failedLetters"_s, 1}}
            << u"۳ فایل حذف شد (۰ B آزاد شد) و ۲ نامه حذف شد. ۱ نامه به دلیل باز بودن فایل‌ها حذف نشد"_s
            << AppTheme::Warning;
    }

    void theReportFollowsTheCounters()
    {
        QFETCH(QVariantMap, data);
        QFETCH(QString, text);
        QFETCH(QRgb, colour);
        TaskResult result;
        result.success = true;
        result.data = data;
        const auto report = ArchiveManagerDialogs::monthDeleteReport(result);
        QCOMPARE(report.text, text);
        QCOMPARE(report.colour, QColor::fromRgb(colour));
    }

    // The whole flow: the months newest first, the chosen month's kinds, the
    // typed confirmation, the task with the ticked kinds and the report.
    void aMonthIsChosenConfirmedAndDeleted()
    {
        // Months are seeded out of order; the picker must list them newest first, so 140307,
        // 140305, 140211.
        seedMonths({140211, 140305, 140307});
        m_service->data[u"deleteMonth"_s] = {{u"deletedFiles"_s, 4}, {u"freedBytes"_s, 4096}};
        auto flow = ArchiveManagerDialogs::showMonthDelete(m_window.get(), m_root);

        auto *picker = waitForDialog<MonthPickerDialog>();
        QVERIFY(picker);
        QStringList rows;
        for (QRadioButton *row : picker->findChildren<QRadioButton *>())
            rows << row->text();
        QCOMPARE(rows, (QStringList{u"مهر ۱۴۰۳"_s, u"مرداد ۱۴۰۳"_s, u"بهمن ۱۴۰۲"_s}));
        auto *next = picker->findChild<QPushButton *>(u"pickerContinue"_s);
        // Continue stays disabled until a month is chosen. Each radio is named month_ followed by
        // its key.
        QVERIFY(!next->isEnabled());
        QTest::mouseClick(picker->findChild<QRadioButton *>(u"month_140305"_s), Qt::LeftButton);
        QVERIFY(next->isEnabled());
        test::keepPicture(picker, u"month_picker"_s);
        QTest::mouseClick(next, Qt::LeftButton);

        auto *confirm = waitForDialog<MonthDeleteConfirmDialog>();
        QVERIFY(confirm);
        QCOMPARE(confirm->expected(), u"1403-05"_s);
        QCOMPARE(confirm->findChildren<QCheckBox *>().size(), 4);
        confirm->setTicked(u"pdf"_s, true);
        confirm->setTicked(u"video"_s, true);
        QTest::keyClicks(confirm->findChild<QLineEdit *>(u"confirmField"_s), u"1403-05"_s);
        test::keepPicture(confirm, u"month_delete_confirm"_s);
        QTest::mouseClick(confirm->findChild<QPushButton *>(u"confirmDelete"_s), Qt::LeftButton);

        QVERIFY(waitFor(flow));
        QCOMPARE(m_service->calls.size(), 1);
        QCOMPARE(m_service->calls.first().action, u"deleteMonth"_s);
        QCOMPARE(m_service->calls.first().monthKey, 140305);
        // Only the two ticked kinds reach the task, and the month key is 140305.
        QCOMPARE(m_service->calls.first().kinds, std::optional<QStringList>(QStringList{u"pdf"_s, u"video"_s}));
        QLabel *snack = SnackBar::current(m_window.get());
        QVERIFY(snack);
        QCOMPARE(snack->text(), u"۴ فایل حذف شد (۴٫۰ KB آزاد شد)"_s);
        test::keepPicture(m_window.get(), u"month_delete_report"_s);
    }

    void stoppingBeforeTheTaskRunsNothing_data()
    {
        QTest::addColumn<bool>("atPicker");
        QTest::newRow("picker cancelled") << true;
        QTest::newRow("confirmation cancelled") << false;
    }

    // Cancelling at the picker or at the confirmation must resolve the flow false with no service
    // call.
    void stoppingBeforeTheTaskRunsNothing()
    {
        QFETCH(bool, atPicker);
        seedMonths({140305});
        auto flow = ArchiveManagerDialogs::showMonthDelete(m_window.get(), m_root);
        auto *picker = waitForDialog<MonthPickerDialog>();
        QVERIFY(picker);
        if (atPicker) {
            QTest::mouseClick(picker->findChild<QPushButton *>(u"pickerCancel"_s), Qt::LeftButton);
        } else {
            picker->select(140305);
            QTest::mouseClick(picker->findChild<QPushButton *>(u"pickerContinue"_s), Qt::LeftButton);
            auto *confirm = waitForDialog<MonthDeleteConfirmDialog>();
            QVERIFY(confirm);
            QTest::mouseClick(confirm->findChild<QPushButton *>(u"confirmCancel"_s), Qt::LeftButton);
        }
        QVERIFY(!waitFor(flow));
        QVERIFY(m_service->calls.isEmpty());
    }

    void withoutMonthsTheFlowSaysSo()
    {
        // With no months, the flow opens no dialog, resolves false and says so in a snack bar.
        seedMonths({});
        QVERIFY(!waitFor(ArchiveManagerDialogs::showMonthDelete(m_window.get(), m_root)));
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(SnackBar::current(m_window.get())->text(), u"هیچ ماهی برای حذف وجود ندارد"_s);
    }

    void aFailedDeletionSaysWhy()
    {
        seedMonths({140305});
        // The fake is set to fail deleteMonth. The flow still resolves true, and the snack bar
        // shows the deletion-error prefix followed by the fake's error text.
        m_service->outcomes[u"deleteMonth"_s] = test::FakeArchiveService::Outcome::Failure;
        auto flow = ArchiveManagerDialogs::showMonthDelete(m_window.get(), m_root);
        auto *picker = waitForDialog<MonthPickerDialog>();
        QVERIFY(picker);
        picker->select(140305);
        QTest::mouseClick(picker->findChild<QPushButton *>(u"pickerContinue"_s), Qt::LeftButton);
        auto *confirm = waitForDialog<MonthDeleteConfirmDialog>();
        QVERIFY(confirm);
        confirm->setTicked(u"delivery"_s, true);
        confirm->findChild<QLineEdit *>(u"confirmField"_s)->setText(u"1403-05"_s);
        QTest::mouseClick(confirm->findChild<QPushButton *>(u"confirmDelete"_s), Qt::LeftButton);
        QVERIFY(waitFor(flow));
        QCOMPARE(SnackBar::current(m_window.get())->text(), u"خطا در حذف: خطای آزمایشی"_s);
    }

private:
    // PDFs of the given months in the archive's index.
    void seedMonths(const QList<int> &months)
    {
        // root and months are captured by value, so the lambda passed to ArchiveDb::run does not
        // reach back into this test object.
        const QString root = m_root;
        waitFor(ArchiveDb::run([root, months](ArchiveDatabase &db) {
            db.initialize(root);
            for (int month : months) {
                // The key splits into year = key / 100 and month = key % 100, so 140305 gives 1403
                // and 5. The day is 3, with no time, and "filename" is the stamp's last field.
                const JalaliStamp stamp{month / 100, month % 100, 3, std::nullopt, u"filename"_s};
                const QString name = u"%1_a.pdf"_s.arg(month);
                // Each record is 10 bytes, filed under the relative path that ArchivePaths derives
                // from its stamp, so every seeded key stands for its own month.
                db.pdfs().upsertPdf(name, 10, ArchivePaths::pdfRelPath(stamp, name), u"ie_cache"_s, stamp);
            }
        }));
    }
};

QTEST_MAIN(TestArchiveMonthDeleteDialogs)
#include "test_archive_month_delete_dialogs.moc"
