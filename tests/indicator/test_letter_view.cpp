/*
 * Drives LetterViewDialog against a real archive in a temporary folder. Each case seeds or saves
 * letters, opens the dialog through openView, waits for loading to finish and then inspects named
 * child widgets. openView wires the edit, delete, print and open callbacks to an optional call
 * log, which footerActions reads to check what was called and when. The dialogs openView creates
 * belong to a shown host window, and cleanup deletes them before the archive index is closed and
 * the folder removed.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "fake_folder_picker.h"
#include "fakes.h"
#include "indicator/app_toast.h"
#include "indicator/letter_view_dialog.h"
#include "platform/platform.h"
#include "register_fixture.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace velunor::testing;

class TestLetterView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void titleAndEmptySections();
    void missingLetter();
    void missingFileCard();
    void savingTwiceGivesASecondName();
    void pathsStayInTheArchive();
    void footerActions();

private:
    LetterViewDialog *openView(qint64 id, QStringList *calls = nullptr);
    // Parent of the dialogs that openView creates; it is shown once, under right-to-left layout,
    // before any case runs.
    QWidget m_window;
    // Recreated by init for each case, so no case sees another case's letters.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

void TestLetterView::initTestCase()
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(*qApp);
    m_window.resize(1100, 760);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TestLetterView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->path();
}

void TestLetterView::cleanup()
{
    // Order: the dialogs are deleted first, then the database thread is released and the index
    // closed, and only then is the folder removed.
    for (LetterViewDialog *d : m_window.findChildren<LetterViewDialog *>())
        delete d;
    releaseOnDbThread();
    test::archiveIndex().close();
    m_dir.reset();
}

LetterViewDialog *TestLetterView::openView(qint64 id, QStringList *calls)
{
    // Builds a callback that logs its name and the letter id, such as "edit 7"; when calls is null
    // it does nothing.
    const auto record = [calls](const QString &what) {
        return [calls, what](const LetterRecord &r) {
            if (calls)
                calls->append(what + QLatin1Char(' ') + QString::number(r.id));
        };
    };
    auto *dialog = new LetterViewDialog(&m_window, m_root, id, record(QStringLiteral("edit")),
                                        record(QStringLiteral("delete")), record(QStringLiteral("print")),
                                        [calls](qint64 other) {
                                            if (calls)
                                                calls->append(QStringLiteral("open ") + QString::number(other));
                                        });
    dialog->open();
    // QTRY_VERIFY returns from the enclosing function on failure, so it runs inside a void lambda
    // within this helper that returns a pointer.
    [&] { QTRY_VERIFY(!dialog->isLoading()); }();
    return dialog;
}

void TestLetterView::titleAndEmptySections()
{
    const LetterRecord saved = seedLetters(m_root, 1).first();
    LetterViewDialog *dialog = openView(saved.id);
    // The title is the outgoing-letter text followed by the letter number, converted to Persian
    // digits by enToFa.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("viewTitle"))->text(),
             QStringLiteral("نامه صادره شماره ") + enToFa(saved.number));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("attachmentsTitle"))->text(),
             QStringLiteral("پیوست‌ها (۰)"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("noAttachments"))->text(), QStringLiteral("پیوستی ندارد"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("relatedTitle"))->text(),
             QStringLiteral("نامه‌های مرتبط (۰)"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("noRelated"))->text(), QStringLiteral("نامه مرتبطی ندارد"));
    QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("viewFooter"))->isVisibleTo(dialog));
}

void TestLetterView::missingLetter()
{
    seedLetters(m_root, 1);
    // Id 999 is never seeded, so the dialog shows the generic title and an error message, and it
    // hides the footer.
    LetterViewDialog *dialog = openView(999);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("viewTitle"))->text(), QStringLiteral("مشاهده نامه"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("viewError"))->text(),
             QStringLiteral("نامه مورد نظر پیدا نشد"));
    QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("viewFooter"))->isVisibleTo(dialog));
}

void TestLetterView::missingFileCard()
{
    LetterDraft draft = validDraft();
    // Two attachments are copied in from files written under in/.
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(QStringLiteral("in/a.pdf")), pdfBytes("a")),
                                writeFile(m_dir->filePath(QStringLiteral("in/b.pdf")), pdfBytes("b"))};
    const LetterRecord saved = test::letters().save(m_root, draft).record;
    const LetterRecord full = *test::letters().getById(m_root, saved.id);
    // Deleting the first stored file on disk leaves the record itself intact, so exactly one card
    // must show as missing.
    QVERIFY(
        QFile::remove(m_root + QLatin1Char('/') + full.relDir + QLatin1Char('/') + full.attachments.first().fileName));
    LetterViewDialog *dialog = openView(saved.id);
    const QList<QWidget *> cards = dialog->findChildren<QWidget *>(QStringLiteral("attachmentCard"));
    QCOMPARE(cards.size(), 2);
    int missing = 0;
    for (QWidget *card : cards) {
        // Cards are checked by their present property rather than by their order. A missing card
        // has the label and neither button; a present card has both buttons and no label.
        const bool present = card->property("present").toBool();
        missing += present ? 0 : 1;
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("missingFile")) != nullptr, !present);
        QCOMPARE(card->findChild<QToolButton *>(QStringLiteral("downloadAttachment")) != nullptr, present);
        QCOMPARE(card->findChild<QToolButton *>(QStringLiteral("openAttachment")) != nullptr, present);
    }
    QCOMPARE(missing, 1);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("missingFile"))->text(), QStringLiteral("فایل پیدا نشد"));
}

void TestLetterView::savingTwiceGivesASecondName()
{
    LetterDraft draft = validDraft();
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(QStringLiteral("in/name.pdf")), pdfBytes("a"))};
    const LetterRecord saved = test::letters().save(m_root, draft).record;
    const QString target = m_dir->filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    auto picker = std::make_shared<velunor::test::ScriptedFolderPicker>();
    // Both downloads pick the same folder, so the second one finds name.pdf already there and
    // saves name_2.pdf.
    picker->answers = {target, target};
    FolderPicker::setInstance(picker);
    LetterViewDialog *dialog = openView(saved.id);
    dialog->findChild<QToolButton *>(QStringLiteral("downloadAttachment"))->click();
    QTRY_VERIFY(QFileInfo::exists(target + QStringLiteral("/name.pdf")));
    dialog->findChild<QToolButton *>(QStringLiteral("downloadAttachment"))->click();
    QTRY_VERIFY(QFileInfo::exists(target + QStringLiteral("/name_2.pdf")));
    // The toast wraps the file name in Unicode isolate marks and shows its digit in Persian; the
    // green colour is checked next.
    QCOMPARE(static_cast<QLabel *>(currentAppToast())->text(),
             QStringLiteral("فایل در \u2066name_۲.pdf\u2069 ذخیره شد"));
    QVERIFY(currentAppToast()->styleSheet().contains(QStringLiteral("#388e3c")));
    QCOMPARE(picker->titles.first(), QStringLiteral("انتخاب پوشه ذخیره پیوست"));
    // Reset so that later cases do not get this scripted picker.
    FolderPicker::setInstance(nullptr);
}

void TestLetterView::pathsStayInTheArchive()
{
    // Built with no parent and never opened; it is used only to call attachmentPath.
    LetterViewDialog dialog(nullptr, m_root, 1, {}, {}, {}, {});
    LetterRecord letter;
    letter.relDir = QStringLiteral("letters/1403/1403-01/abcdef");
    LetterAttachment good;
    good.fileName = QStringLiteral("att_abcdefghijklmnopq.pdf");
    // A valid path is the root, relDir and fileName joined with slashes.
    QCOMPARE(dialog.attachmentPath(letter, good),
             m_root + QStringLiteral("/letters/1403/1403-01/abcdef/att_abcdefghijklmnopq.pdf"));
    LetterAttachment bad = good;
    // A fileName that climbs out with .. gives an empty string, and so does a relDir with .. or an
    // empty relDir.
    bad.fileName = QStringLiteral("../../secret.pdf");
    QCOMPARE(dialog.attachmentPath(letter, bad), QString());
    letter.relDir = QStringLiteral("../elsewhere");
    QCOMPARE(dialog.attachmentPath(letter, good), QString());
    letter.relDir.clear();
    QCOMPARE(dialog.attachmentPath(letter, good), QString());
}

void TestLetterView::footerActions()
{
    const LetterRecord saved = seedLetters(m_root, 1).first();
    QStringList calls;
    LetterViewDialog *dialog = openView(saved.id, &calls);
    dialog->findChild<QPushButton *>(QStringLiteral("printButton"))->click();
    // Print calls its callback at once and leaves the dialog open.
    QCOMPARE(calls, QStringList{QStringLiteral("print %1").arg(saved.id)});
    QVERIFY(dialog->isVisible()); // printing leaves the dialog open
    dialog->findChild<QPushButton *>(QStringLiteral("deleteButton"))->click();
    // Delete hides the dialog first and calls its callback later, so the log still has one entry
    // until the event loop runs.
    QVERIFY(!dialog->isVisible()); // closed before the page asks
    QCOMPARE(calls.size(), 1);
    QTRY_COMPARE(calls.size(), 2);
    QCOMPARE(calls.last(), QStringLiteral("delete %1").arg(saved.id));
}

QTEST_MAIN(TestLetterView)
#include "test_letter_view.moc"
