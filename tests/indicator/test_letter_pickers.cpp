/*
 * Tests PartyPickerDialog and LetterPickerDialog in a right-to-left, themed host window, with a
 * fresh temporary archive per test. The party picker tests cover matching an initial name to a
 * saved contact despite character and spacing differences, offering a trimmed new name with a save
 * checkbox, ignoring blank input, the count line, and deletion that needs confirmation and is
 * refused while a letter uses the name. The letter picker tests cover the newest letters minus
 * excluded ids, a 300 ms search debounce, and discarding answers from a superseded search. The
 * last two tests inject the search function, so they decide when each answer arrives.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "core/ui/app_theme.h"
#include "indicator/app_toast.h"
#include "indicator/confirm_alert.h"
#include "indicator/letter_picker_dialog.h"
#include "indicator/party_picker_dialog.h"
#include "register_fixture.h"
#include "test_archive_index.h"
#include "typing.h"

using namespace velunor;
using namespace velunor::testing;

class TestLetterPickers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initialNameSelectedAndSavedSpellingWins();
    void newNameAndTheSaveBox_data();
    void newNameAndTheSaveBox();
    void blanksOfferNothing();
    void countLineCountsEveryName();
    void deletingANameInUseKeepsIt();
    void deletingAFreeNameRemovesIt();

    void letterPickerListsNewestNotExcluded();
    void letterPickerSearchesOncePerPause();
    void letterPickerDropsAnOvertakenAnswer();

private:
    // Returns a self-deleting party dialog only after its contacts have loaded. QTRY_VERIFY is
    // wrapped in a lambda because on failure the macro returns without a value, which a function
    // returning a pointer cannot do.
    PartyPickerDialog *openParty(const QString &initial);
    QWidget m_window;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

void TestLetterPickers::initTestCase()
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::install(*qApp);
    m_window.resize(1000, 700);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TestLetterPickers::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->path();
}

// Unlike the form tests, this does not delete dialogs: they either delete themselves on close or
// live on the stack.
void TestLetterPickers::cleanup()
{
    releaseOnDbThread();
    test::archiveIndex().close();
    m_dir.reset();
}

PartyPickerDialog *TestLetterPickers::openParty(const QString &initial)
{
    auto *dialog = new PartyPickerDialog(&m_window, m_root, LetterKind::Out, initial);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    [&] { QTRY_VERIFY(!dialog->isLoading()); }();
    return dialog;
}

// The initial name differs from the saved one in one character and in spacing. It is still an
// exact match: the initial text is selected, the new-name box stays hidden, and the single row is
// flagged exact. Return picks the saved spelling and does not ask to save a contact.
void TestLetterPickers::initialNameSelectedAndSavedSpellingWins()
{
    addContact(m_root, QStringLiteral("علی رضا"));
    addContact(m_root, QStringLiteral("اداره ثبت"));
    PartyPickerDialog *dialog = openParty(QStringLiteral("علي  رضا"));
    QCOMPARE(dialog->searchBox()->selectedText(), QStringLiteral("علي  رضا"));
    QVERIFY(dialog->exactMatch());
    QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("newNameBox"))->isVisibleTo(dialog));
    const QList<QWidget *> rows = dialog->findChildren<QWidget *>(QStringLiteral("contactRow"));
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first()->property("exact").toBool());

    QTest::keyClick(dialog->searchBox(), Qt::Key_Return);
    QVERIFY(dialog->result());
    QCOMPARE(dialog->result()->name, QStringLiteral("علی رضا"));
    QCOMPARE(dialog->result()->saveContact, false);
}

void TestLetterPickers::newNameAndTheSaveBox_data()
{
    QTest::addColumn<bool>("untick");
    QTest::newRow("box as it starts") << false;
    QTest::newRow("box cleared") << true;
}

// Typed text with extra spaces is offered and returned in trimmed, single-spaced form. The save
// box starts ticked, and the result's saveContact follows its final state.
void TestLetterPickers::newNameAndTheSaveBox()
{
    QFETCH(bool, untick);
    addContact(m_root, QStringLiteral("اداره ثبت"));
    PartyPickerDialog *dialog = openParty(QString());
    velunor::test::typeText(dialog->searchBox(), QStringLiteral("  دفتر   اسناد "));
    QWidget *box = dialog->findChild<QWidget *>(QStringLiteral("newNameBox"));
    QVERIFY(box->isVisibleTo(dialog));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("newNameLine"))->text(),
             QStringLiteral("استفاده از «دفتر اسناد»"));
    QVERIFY(dialog->saveToList());
    if (untick)
        dialog->findChild<QCheckBox *>(QStringLiteral("saveToList"))->click();
    QTest::keyClick(dialog->searchBox(), Qt::Key_Return);
    QVERIFY(dialog->result());
    QCOMPARE(dialog->result()->name, QStringLiteral("دفتر اسناد"));
    QCOMPARE(dialog->result()->saveContact, !untick);
}

// Whitespace-only input offers no new name and still lists the one contact. Return then neither
// closes the dialog nor sets a result.
void TestLetterPickers::blanksOfferNothing()
{
    addContact(m_root, QStringLiteral("اداره ثبت"));
    PartyPickerDialog *dialog = openParty(QString());
    QTest::keyClicks(dialog->searchBox(), QStringLiteral("   "));
    QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("newNameBox"))->isVisibleTo(dialog));
    QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("contactRow")).size(), 1);
    QTest::keyClick(dialog->searchBox(), Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->result());
    dialog->close();
}

// The count line always shows the total number of saved names. Filtering down to two rows leaves
// it unchanged, and a search that matches nothing shows the empty text.
void TestLetterPickers::countLineCountsEveryName()
{
    for (const char *name : {"اداره ثبت", "اداره مالیات", "بانک ملی"})
        addContact(m_root, QString::fromUtf8(name));
    PartyPickerDialog *dialog = openParty(QString());
    auto *count = dialog->findChild<QLabel *>(QStringLiteral("countLine"));
    QCOMPARE(count->text(), QStringLiteral("لیست ذخیره‌شده (۳)"));
    velunor::test::typeText(dialog->searchBox(), QStringLiteral("اداره"));
    QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("contactRow")).size(), 2);
    QCOMPARE(count->text(), QStringLiteral("لیست ذخیره‌شده (۳)"));
    QTest::keyClicks(dialog->searchBox(), QStringLiteral("zz"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("emptyText"))->text(), QStringLiteral("نامی پیدا نشد"));
    dialog->close();
}

// The name is saved as a contact by a stored letter. Deleting it asks for confirmation, and
// confirming is refused with a toast giving the letter count, leaving the list unchanged.
void TestLetterPickers::deletingANameInUseKeepsIt()
{
    LetterDraft draft = validDraft();
    draft.party = QStringLiteral("اداره ثبت");
    draft.saveContact = true;
    test::letters().save(m_root, draft);
    PartyPickerDialog *dialog = openParty(QString());
    QCOMPARE(dialog->contacts().size(), 1);
    dialog->findChild<QToolButton *>(QStringLiteral("deleteContact"))->click();
    auto *alert = dialog->findChild<ConfirmAlert *>();
    QVERIFY(alert);
    QCOMPARE(alert->findChild<QLabel *>(QStringLiteral("alertText"))->text(),
             QStringLiteral("«اداره ثبت» از لیست حذف شود؟"));
    alert->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QTRY_VERIFY(currentAppToast());
    QCOMPARE(static_cast<QLabel *>(currentAppToast())->text(),
             QStringLiteral("این نام در ۱ نامه استفاده شده و قابل حذف نیست"));
    QCOMPARE(dialog->contacts().size(), 1);
    QVERIFY(dialog->isVisible());
    dialog->close();
}

void TestLetterPickers::deletingAFreeNameRemovesIt()
{
    addContact(m_root, QStringLiteral("اداره ثبت"));
    addContact(m_root, QStringLiteral("بانک ملی"));
    PartyPickerDialog *dialog = openParty(QString());
    dialog->findChildren<QToolButton *>(QStringLiteral("deleteContact")).first()->click();
    dialog->findChild<ConfirmAlert *>()->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    // Polled, because the deletion completes asynchronously before the list shrinks.
    QTRY_COMPARE(dialog->contacts().size(), 1);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("countLine"))->text(),
             QStringLiteral("لیست ذخیره‌شده (۱)"));
    QVERIFY(dialog->isVisible());
    dialog->close();
}

// Of 35 seeded letters, the newest and the one at index 20 are excluded. That leaves 33, but only
// 30 are listed. The newest listed is index 33 because index 34 is excluded, and each row has a
// title.
void TestLetterPickers::letterPickerListsNewestNotExcluded()
{
    const QList<LetterRecord> letters = seedLetters(m_root, 35);
    const QSet<qint64> excluded{letters.last().id, letters.at(20).id};
    auto *dialog = new LetterPickerDialog(&m_window, m_root, excluded);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    QTRY_VERIFY(!dialog->isLoading());
    QCOMPARE(dialog->items().size(), 30);
    QCOMPARE(dialog->items().first().id, letters.at(33).id);
    for (const LetterRecord &r : dialog->items())
        QVERIFY(!excluded.contains(r.id));
    const QList<QLabel *> titles = dialog->findChildren<QLabel *>(QStringLiteral("rowTitle"));
    QCOMPARE(titles.size(), 30);

    velunor::test::typeText(dialog->searchBox(), QStringLiteral("هیچ"));
    QTRY_VERIFY(!dialog->isLoading() && dialog->items().isEmpty());
    // An empty result switches the stacked widget to its emptyText page.
    QCOMPARE(dialog->findChild<QStackedWidget *>()->currentWidget()->objectName(), QStringLiteral("emptyText"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("emptyText"))->text(),
             QStringLiteral("نامه‌ای یافت نشد"));
    dialog->close();
}

// The fake search records each text it is asked for. The constructor searches once with empty text
// right away. Typing starts the debounce timer without searching, and when it fires there is a
// single search for the full text.
void TestLetterPickers::letterPickerSearchesOncePerPause()
{
    QStringList asked;
    LetterPickerDialog dialog(&m_window, m_root, {}, [&](const QString &, const QString &text, const QSet<qint64> &) {
        asked.append(text);
        return QtFuture::makeReadyFuture(LetterPage{});
    });
    QCOMPARE(asked, QStringList{QString()});
    // The first QTimer child is taken as the debounce timer.
    auto *debounce = dialog.findChild<QTimer *>();
    QTest::keyClicks(dialog.searchBox(), QStringLiteral("abc"));
    QCOMPARE(asked.size(), 1);
    QVERIFY(debounce->isActive());
    QCOMPARE(debounce->interval(), 300);
    QTRY_COMPARE(asked.size(), 2);
    QCOMPARE(asked.last(), QStringLiteral("abc"));
    QVERIFY(!debounce->isActive());
    // Moving the caret changes no text and asks nothing.
    QTest::keyClick(dialog.searchBox(), Qt::Key_Home);
    QVERIFY(!debounce->isActive());
}

// The constructor's search and the one for x are both left pending. The later one is answered
// first and shown. The earlier one is then answered but must not replace it.
void TestLetterPickers::letterPickerDropsAnOvertakenAnswer()
{
    QList<std::shared_ptr<QPromise<LetterPage>>> pending;
    LetterPickerDialog dialog(&m_window, m_root, {}, [&](const QString &, const QString &, const QSet<qint64> &) {
        auto promise = std::make_shared<QPromise<LetterPage>>();
        promise->start();
        pending.append(promise);
        return promise->future();
    });
    QCOMPARE(pending.size(), 1);
    dialog.searchBox()->setText(QStringLiteral("x"));
    QTRY_COMPARE(pending.size(), 2);

    LetterRecord old;
    old.id = 1;
    LetterRecord fresh;
    fresh.id = 2;
    pending[1]->addResult(LetterPage{{fresh}, 1});
    pending[1]->finish();
    QTRY_COMPARE(dialog.items().size(), 1);
    pending[0]->addResult(LetterPage{{old}, 1});
    pending[0]->finish();
    // Two rounds of event processing give the late answer time to be handled, since there is no
    // state change to poll for.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(dialog.items().first().id, 2);
}

QTEST_MAIN(TestLetterPickers)
#include "test_letter_pickers.moc"
