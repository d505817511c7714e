/*
 * Drives LetterFormDialog through its public helpers and its named child widgets inside a
 * right-to-left, themed host window. The tests cover the order of validation messages, automatic
 * numbering, titles and panel widths, time formatting, attachment picking and set-aside, saving
 * new and edited letters, dismissal rules and the layout of the party box. Each test gets a fresh
 * temporary archive root in init. cleanup deletes every dialog still parented to the host window,
 * then releases the database thread, closes the shared archive index and removes the directory.
 * Saving is asynchronous, so tests wait on the accepted signal or with QTRY macros.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/elided_label.h"
#include "fake_folder_picker.h"
#include "indicator/app_toast.h"
#include "indicator/letter_form_dialog.h"
#include "register_fixture.h"
#include "test_archive_index.h"
#include "widget_geometry.h"

using namespace velunor;
using namespace velunor::testing;

namespace {

// Returns the text of the current app toast, or an empty string when no toast is shown. The cast
// treats the toast widget as a QLabel.
QString toastText()
{
    QWidget *toast = currentAppToast();
    return toast ? static_cast<QLabel *>(toast)->text() : QString();
}

} // namespace

class TestLetterForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checksInOrder_data();
    void checksInOrder();
    void autoNumber_data();
    void autoNumber();
    void titlesAndWidths();
    void timeHasNoSeparator();
    void samePickedTwice();
    void attachmentComesFromTheInstalledPicker();
    void setAsideAndRestore();
    void savesANewOutgoingLetter();
    void editKeepsTheKind();
    void escapeAndOutsideDoNothing();
    void partyBoxReadsFromItsStart_data();
    void partyBoxReadsFromItsStart();

private:
    // A null record opens a blank new-letter form, and a record opens that letter for editing. An
    // empty chooser leaves attachment picking to the dialog itself, which
    // attachmentComesFromTheInstalledPicker relies on.
    LetterFormDialog *openForm(std::optional<LetterRecord> record = std::nullopt,
                               LetterFormDialog::FileChooser chooser = {});
    // Host window, shown once for the whole run. Every dialog is parented to it, so cleanup can
    // find leftover dialogs with findChildren.
    QWidget m_window;
    // Recreated in init for every test and data row, so archives never carry over from one row to
    // the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Archive root handed to every dialog. The failing row of autoNumber points it at a plain file
    // instead.
    QString m_root;
};

void TestLetterForm::initTestCase()
{
    // Set before any widget is built, because partyBoxReadsFromItsStart checks geometry that
    // depends on the right-to-left direction.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(*qApp);
    m_window.resize(1100, 760);
    m_window.show();
    // Later visibility and width checks on child dialogs only hold once the host is actually
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TestLetterForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->path();
}

void TestLetterForm::cleanup()
{
    // Dialogs are deleted before the database thread is released and the index closed, so none of
    // them outlives the archive it was opened on.
    for (LetterFormDialog *d : m_window.findChildren<LetterFormDialog *>())
        delete d;
    releaseOnDbThread();
    test::archiveIndex().close();
    m_dir.reset();
}

LetterFormDialog *TestLetterForm::openForm(std::optional<LetterRecord> record, LetterFormDialog::FileChooser chooser)
{
    // QDialog::open shows the dialog window-modal and returns at once, so the test keeps control.
    auto *dialog = new LetterFormDialog(&m_window, m_root, std::move(record), std::move(chooser));
    dialog->open();
    return dialog;
}

// Each row fills one more step of the form than the row before it and expects the message of the
// first check that still fails. Taken together, the rows pin the check order: kind, then number,
// then status, then party, then body.
void TestLetterForm::checksInOrder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("filled");
    QTest::addColumn<QString>("message");
    // With no kind chosen, nothing else is filled, so the kind message must come first.
    QTest::newRow("no kind") << QString() << 0 << QStringLiteral("نوع نامه را انتخاب کنید");
    QTest::newRow("no sequence") << QStringLiteral("out") << 0 << QStringLiteral("شماره نامه را وارد کنید");
    // For an incoming letter the incoming-number field holds only slashes, and that is rejected
    // with its own message rather than counted as a number.
    QTest::newRow("slashes only") << QStringLiteral("in") << 0
                                  << QStringLiteral("شماره نامه وارده را وارد کنید (فقط عدد و /)");
    QTest::newRow("no status") << QStringLiteral("out") << 1 << QStringLiteral("وضعیت نامه را انتخاب کنید");
    QTest::newRow("no recipient") << QStringLiteral("out") << 2 << QStringLiteral("گیرنده نامه را انتخاب کنید");
    // The same step for an incoming letter asks for the sender instead of the recipient.
    QTest::newRow("no sender") << QStringLiteral("in") << 2 << QStringLiteral("فرستنده نامه را انتخاب کنید");
    // The body is whitespace only and is still treated as blank.
    QTest::newRow("blank body") << QStringLiteral("out") << 3 << QStringLiteral("متن نامه را وارد کنید");
}

void TestLetterForm::checksInOrder()
{
    QFETCH(QString, kind);
    QFETCH(int, filled);
    QFETCH(QString, message);
    LetterFormDialog *dialog = openForm();
    // Waits for the number preview first. In autoNumber the preview is what fills seqField, so
    // clearing the field before the preview lands could be undone.
    QTRY_VERIFY(dialog->previewLoaded());
    // Both number fields are set whatever the kind, so one row shape serves outgoing and incoming
    // letters alike.
    if (!kind.isEmpty()) {
        dialog->chooseKind(kind);
        dialog->findChild<QLineEdit *>(QStringLiteral("seqField"))->clear();
        dialog->findChild<QLineEdit *>(QStringLiteral("incomingField"))->setText(QStringLiteral("///"));
    }
    // From step 1 on, both number fields hold valid values.
    if (filled >= 1) {
        dialog->findChild<QLineEdit *>(QStringLiteral("seqField"))->setText(QStringLiteral("5"));
        dialog->findChild<QLineEdit *>(QStringLiteral("incomingField"))->setText(QStringLiteral("12/5"));
    }
    if (filled >= 2)
        dialog->setStatus(QStringLiteral("sent"));
    if (filled >= 3) {
        dialog->setParty(QStringLiteral("اداره ثبت"), false);
        dialog->findChild<QTextEdit *>(QStringLiteral("bodyField"))->setPlainText(QStringLiteral(" \n\t "));
    }
    // Calls save directly instead of clicking the button, because saveButton stays hidden until a
    // kind is chosen, as in the no-kind row.
    dialog->save();
    QCOMPARE(toastText(), message);
    // Validation failures use the red error style on the toast.
    QVERIFY(currentAppToast()->styleSheet().contains(QStringLiteral("#d32f2f")));
    // A failed check must leave the dialog idle and open so the user can correct the form.
    QVERIFY(!dialog->isSaving());
    QVERIFY(dialog->isVisible());
}

// Rows state whether the draft still counts as automatically numbered after the user touches
// seqField, starting from a preview of 2.
void TestLetterForm::autoNumber_data()
{
    QTest::addColumn<QString>("typed"); // "" leaves the preview as it is
    QTest::addColumn<bool>("previewFails");
    QTest::addColumn<bool>("autoNumber");
    QTest::newRow("preview unchanged") << QString() << false << true;
    // The marker means clearing the field and typing the preview value back in. Identical digits
    // keep autoNumber true.
    QTest::newRow("cleared and typed again") << QStringLiteral("=") << false << true;
    // Typing 0 in front of the preview gives 02. It has the same value but different text, and
    // that still turns autoNumber off.
    QTest::newRow("leading zero") << QStringLiteral("0") << false << false;
    QTest::newRow("another number") << QStringLiteral("77") << false << false;
    // With no preview there is nothing to match, so even a typed number counts as manual.
    QTest::newRow("preview failed") << QStringLiteral("1") << true << false;
}

void TestLetterForm::autoNumber()
{
    QFETCH(QString, typed);
    QFETCH(bool, previewFails);
    QFETCH(bool, autoNumber);
    if (previewFails) // an archive root that is a file cannot be opened
        m_root = writeFile(m_dir->filePath(QStringLiteral("not-a-folder")), "x");
    else
        seedLetters(m_root, 1); // the next sequence is 2
    LetterFormDialog *dialog = openForm();
    dialog->chooseKind(LetterKind::Out);
    auto *seq = dialog->findChild<QLineEdit *>(QStringLiteral("seqField"));
    if (previewFails) {
        // A fixed wait instead of QTRY, because the expected state is the absence of a preview and
        // there is nothing to poll for.
        QTest::qWait(50);
        QVERIFY(!dialog->previewLoaded());
        // A failed preview leaves the sequence field empty.
        QVERIFY(seq->text().isEmpty());
    } else {
        QTRY_VERIFY(dialog->previewLoaded());
        QCOMPARE(seq->text(), QStringLiteral("2"));
    }
    if (typed == QLatin1String("=")) {
        seq->clear();
        QTest::keyClicks(seq, QStringLiteral("2"));
    } else if (typed == QLatin1String("0")) {
        // The cursor is moved to the start so the typed 0 lands before the previewed 2.
        seq->setCursorPosition(0);
        QTest::keyClicks(seq, QStringLiteral("0"));
    } else if (!typed.isEmpty()) {
        seq->clear();
        QTest::keyClicks(seq, typed);
    }
    const LetterDraft draft = dialog->draft();
    QCOMPARE(draft.autoNumber, autoNumber);
    if (typed == QLatin1String("0"))
        QCOMPARE(draft.numberText, QStringLiteral("02"));
}

// A new form opens with a 500 px panel and a hidden save button. Choosing the incoming kind
// changes the title, shows the button and widens the panel to 900 px, which is polled for rather
// than read at once. An edit form puts the record number into its title via enToFa, shows the
// number year in numberNote, and starts with autoNumber off.
void TestLetterForm::titlesAndWidths()
{
    LetterFormDialog *dialog = openForm();
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("formTitle"))->text(), QStringLiteral("ثبت نامه جدید"));
    QCOMPARE(dialog->panel()->width(), 500);
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->isVisible());
    dialog->chooseKind(LetterKind::In);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("formTitle"))->text(), QStringLiteral("ثبت نامه وارده"));
    QTRY_COMPARE(dialog->panel()->width(), 900);
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->isVisible());

    // The second dialog opens while the first is still open. cleanup deletes both.
    LetterRecord record = seedLetters(m_root, 1).first();
    LetterFormDialog *edit = openForm(test::letters().getById(m_root, record.id));
    QCOMPARE(edit->findChild<QLabel *>(QStringLiteral("formTitle"))->text(),
             QStringLiteral("ویرایش نامه صادره شماره ") + enToFa(record.number));
    QCOMPARE(edit->findChild<QPushButton *>(QStringLiteral("saveButton"))->text(), QStringLiteral("ذخیره تغییرات"));
    QCOMPARE(edit->findChild<QLabel *>(QStringLiteral("numberNote"))->text(),
             QStringLiteral("سال ثبت: ") + QString::number(*record.numberYear));
    QCOMPARE(edit->draft().autoNumber, false);
}

// setTime(9:05) is stored as four zero-padded digits with no colon, 0905, while the time button
// shows the colon-separated form.
void TestLetterForm::timeHasNoSeparator()
{
    LetterFormDialog *dialog = openForm();
    dialog->chooseKind(LetterKind::Out);
    dialog->setTime(QTime(9, 5));
    QCOMPARE(dialog->timeHm(), QStringLiteral("0905"));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("timeBox"))->text(), QStringLiteral("۰۹:۰۵"));
}

// The chooser answers with the same path every time. The first pick adds a tile, and the second is
// refused with a toast, leaving a single path in the draft.
void TestLetterForm::samePickedTwice()
{
    const QString file = writeFile(m_dir->filePath(QStringLiteral("in/scan.pdf")), pdfBytes());
    // The chooser returns an already finished future, so every pick completes without any real
    // file dialog.
    LetterFormDialog *dialog = openForm(
        std::nullopt, [file](QWidget *) { return QtFuture::makeReadyFuture(std::optional<QString>(file)); });
    dialog->chooseKind(LetterKind::Out);
    dialog->pickAttachment();
    // Polled, because the tile appears only after the chooser's future is handled through the
    // event loop.
    QTRY_COMPARE(dialog->findChildren<QWidget *>(QStringLiteral("newTile")).size(), 1);
    dialog->pickAttachment();
    QTRY_COMPARE(toastText(), QStringLiteral("این فایل قبلاً انتخاب شده است"));
    QCOMPARE(dialog->draft().newAttachmentPaths.size(), 1);
}

// No chooser is passed, so the dialog falls back to the installed FolderPicker. The scripted
// picker answers with the file and records each dialog title it was asked with.
void TestLetterForm::attachmentComesFromTheInstalledPicker()
{
    const QString file = writeFile(m_dir->filePath(QStringLiteral("in/scan.png")), pngBytes());
    auto picker = std::make_shared<test::ScriptedFolderPicker>();
    picker->fileAnswers = {file};
    FolderPicker::setInstance(picker);
    LetterFormDialog *dialog = openForm();
    dialog->chooseKind(LetterKind::Out);
    dialog->pickAttachment();
    QTRY_COMPARE(dialog->findChildren<QWidget *>(QStringLiteral("newTile")).size(), 1);
    QCOMPARE(picker->titles, QStringList{QStringLiteral("انتخاب فایل پیوست")});
    QCOMPARE(dialog->draft().newAttachmentPaths, QStringList{file});
    // Clears the global picker so later tests do not get the scripted one.
    FolderPicker::setInstance(nullptr);
}

// A letter saved with two attachments is opened for editing. Each setAside click removes the first
// kept tile, so two clicks clear both. The hint and a restore button showing the count then
// appear. Restoring brings back both tiles, removes the button and empties removedAttachmentIds.
void TestLetterForm::setAsideAndRestore()
{
    LetterDraft draft = validDraft();
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(QStringLiteral("in/a.pdf")), pdfBytes("a")),
                                writeFile(m_dir->filePath(QStringLiteral("in/b.png")), pngBytes())};
    const LetterRecord saved = test::letters().save(m_root, draft).record;
    LetterFormDialog *dialog = openForm(test::letters().getById(m_root, saved.id));
    QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("keptTile")).size(), 2);
    dialog->findChildren<QToolButton *>(QStringLiteral("setAside")).first()->click();
    // The button list is fetched again for the second click rather than reusing the first list.
    dialog->findChildren<QToolButton *>(QStringLiteral("setAside")).first()->click();
    QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("keptTile")).size(), 0);
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("attachmentHint")));
    auto *restore = dialog->findChild<QPushButton *>(QStringLiteral("restoreAttachments"));
    QVERIFY(restore);
    QCOMPARE(restore->text(), QStringLiteral("بازگرداندن ۲ پیوست کنار گذاشته شده"));
    QCOMPARE(dialog->draft().removedAttachmentIds.size(), 2);
    restore->click();
    QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("keptTile")).size(), 2);
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("restoreAttachments")));
    QVERIFY(dialog->draft().removedAttachmentIds.isEmpty());
}

// Full save path for a new outgoing letter in an empty archive. Right after the click the dialog
// is saving and the saving layer is visible. Once accepted fires, the stored record holds sequence
// 1, time 1030, month 5 from the Jalali date and a meta.json in its relDir. Passing true to
// setParty leaves one saved contact.
void TestLetterForm::savesANewOutgoingLetter()
{
    LetterFormDialog *dialog = openForm();
    QTRY_VERIFY(dialog->previewLoaded());
    dialog->chooseKind(LetterKind::Out);
    dialog->setStatus(QStringLiteral("final"));
    dialog->setParty(QStringLiteral("بانک ملی"), true);
    dialog->setDate(JalaliDate{1403, 5, 6});
    dialog->setTime(QTime(10, 30));
    dialog->findChild<QLineEdit *>(QStringLiteral("subjectField"))->setText(QStringLiteral("درخواست"));
    dialog->findChild<QTextEdit *>(QStringLiteral("bodyField"))->setPlainText(QStringLiteral("متن"));
    QPointer<LetterFormDialog> guard(dialog);
    std::optional<LetterSaveResult> result;
    // accepted signals that the asynchronous save finished, so the result is captured there.
    connect(dialog, &QDialog::accepted, this, [&] { result = dialog->result(); });
    dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    // The toast text becomes the failure message, so a validation failure shows why saving did not
    // start.
    QVERIFY2(dialog->isSaving(), qPrintable(toastText()));
    QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("savingLayer"))->isVisible());
    QTRY_VERIFY(result.has_value());
    const std::optional<LetterRecord> stored = test::letters().getById(m_root, result->record.id);
    QVERIFY(stored);
    QCOMPARE(stored->kind, LetterKind::Out);
    // The archive is empty, so the first outgoing sequence is 1.
    QCOMPARE(stored->numberSeq, std::optional<int>(1));
    QCOMPARE(stored->party, QStringLiteral("بانک ملی"));
    QCOMPARE(stored->timeHm, QStringLiteral("1030"));
    QCOMPARE(stored->jm, 5);
    QVERIFY(QFileInfo::exists(m_root + QLatin1Char('/') + stored->relDir + QStringLiteral("/meta.json")));
    QCOMPARE(test::letters().contacts(m_root).size(), 1);
}

// The second seeded letter is incoming. Editing keeps that kind, hides the kind choice and loads
// the stored number into incomingField. Saving changes the body while keeping the same id and
// kind.
void TestLetterForm::editKeepsTheKind()
{
    const LetterRecord saved = seedLetters(m_root, 2).last(); // incoming
    LetterFormDialog *dialog = openForm(test::letters().getById(m_root, saved.id));
    QCOMPARE(dialog->kind(), std::optional<QString>(LetterKind::In));
    QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("kindOption"))->isVisible());
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("incomingField"))->text(), saved.number);
    dialog->findChild<QTextEdit *>(QStringLiteral("bodyField"))->setPlainText(QStringLiteral("متن تازه"));
    std::optional<LetterSaveResult> result;
    connect(dialog, &QDialog::accepted, this, [&] { result = dialog->result(); });
    dialog->save();
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->record.kind, LetterKind::In);
    QCOMPARE(result->record.id, saved.id);
    QCOMPARE(test::letters().getById(m_root, saved.id)->body, QStringLiteral("متن تازه"));
}

// Neither Escape nor a click near the dialog's corner closes the form. Only closeButton does, and
// closing without saving leaves result empty.
void TestLetterForm::escapeAndOutsideDoNothing()
{
    LetterFormDialog *dialog = openForm();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(dialog->isVisible());
    dialog->findChild<QToolButton *>(QStringLiteral("closeButton"))->click();
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->result());
}

// With no party, the box shows a kind-specific placeholder with a required mark. Once a party is
// chosen, it shows the party name.
void TestLetterForm::partyBoxReadsFromItsStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("party");
    QTest::addColumn<QString>("shown");
    QTest::newRow("outgoing, no party yet") << QString(LetterKind::Out) << QString() << QStringLiteral("گیرنده *");
    QTest::newRow("incoming, no party yet") << QString(LetterKind::In) << QString() << QStringLiteral("فرستنده *");
    QTest::newRow("a party chosen") << QString(LetterKind::Out) << QStringLiteral("اداره ثبت اسناد")
                                    << QStringLiteral("اداره ثبت اسناد");
}

void TestLetterForm::partyBoxReadsFromItsStart()
{
    QFETCH(QString, kind);
    QFETCH(QString, party);
    QFETCH(QString, shown);
    LetterFormDialog *dialog = openForm();
    dialog->chooseKind(kind);
    if (!party.isEmpty())
        dialog->setParty(party, false);
    auto *box = dialog->findChild<QPushButton *>(QStringLiteral("partyBox"));
    // Polled, because the box reaches its final width only after layout settles for the chosen
    // kind.
    QTRY_VERIFY(box->isVisible() && box->width() > 300);
    auto *person = box->findChild<QWidget *>(QStringLiteral("partyIcon"));
    auto *text = box->findChild<ElidedLabel *>(QStringLiteral("partyText"));
    auto *search = box->findChild<QWidget *>(QStringLiteral("partySearchIcon"));
    QVERIFY(person && text && search);
    QCOMPARE(text->text(), shown);
    // Right to left: the person icon at the right end, then the text, the search icon at the left end.
    QVERIFY(person->geometry().left() > text->geometry().right());
    QVERIFY(text->geometry().left() > search->geometry().right());
    // The icons must sit within 16 px of their box edges.
    QVERIFY(person->geometry().right() >= box->width() - 16);
    QVERIFY(search->geometry().left() <= 16);
    // The label must be at least its size hint, so the text is shown in full rather than elided.
    QVERIFY(text->width() >= text->sizeHint().width());
    // Keeps a picture of the dialog named after the data row.
    velunor::test::keepPicture(dialog,
                               QStringLiteral("letter-form-party-") + QString::fromLatin1(QTest::currentDataTag()));
}

QTEST_MAIN(TestLetterForm)
#include "test_letter_form.moc"
