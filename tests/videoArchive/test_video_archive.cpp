/*
 * Tests the video archive page and its parts: the text entry dialogs, document cards, the lazily
 * built waiting list, the completed pager, search counting, deletion, re-recording, playback and
 * the manual add form. Every test gets a fresh temporary archive with a real ArchiveDatabase,
 * reached on its own thread through ArchiveDb::run. Platform commands go to a scripted runner, URL
 * openings are captured by a recording opener, and the camera recorder is replaced by a stub that
 * only counts its calls. Fixtures are built directly in the database with addDocument before the
 * page loads. The checks then read widgets, snack text, stored rows and files on disk.
 */
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/public.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_paths.h"
#include "core_archive/ordered_json.h"
#include "core_archive/ui/archive_confirm_dialog.h"
#include "fakes.h"
#include "platform/platform.h"
#include "scripted_command_runner.h"
#include "typing.h"
#include "videoArchive/document_card.h"
#include "videoArchive/document_card_list.h"
#include "videoArchive/document_dialogs.h"
#include "videoArchive/manual_add_dialog.h"
#include "videoArchive/video_archive.h"
#include "widget_geometry.h"

using namespace velunor;

namespace {

// Writes a placeholder body by default, which is enough wherever only a file's existence matters.
// Parent folders are created first.
bool writeAt(const QString &path, const QByteArray &bytes = QByteArrayLiteral("video"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

template<typename T>
T onDb(std::function<T(ArchiveDatabase &)> work)
{
    // Blocks the test thread until the database thread returns the result.
    return ArchiveDb::run(work).result();
}

PersonRecord person(qint64 id, const QString &name, bool recorded, std::optional<QString> video = std::nullopt,
                    std::optional<QDateTime> at = std::nullopt)
{
    PersonRecord p;
    p.id = id;
    p.fullName = name;
    p.recorded = recorded;
    p.videoFileName = std::move(video);
    p.recordedAt = std::move(at);
    return p;
}

} // namespace

class TestVideoArchive : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    std::shared_ptr<test::RecordingUrlOpener> m_opener;
    std::unique_ptr<QWidget> m_window;
    videoArchive *m_page = nullptr;
    int m_recorderCalls = 0;

    // A document with parties; `recorded` of them get a video file on disk.
    qint64 addDocument(const QString &docId, const QStringList &names, int recorded)
    {
        const QString root = m_root;
        // Everything is captured by copy, because the lambda runs on the database thread.
        // Initializing with the root first lets tests add documents before the page has loaded
        // anything.
        return onDb<qint64>([=](ArchiveDatabase &db) {
            db.initialize(root);
            QList<NewParty> people;
            for (const QString &n : names)
                people.append(NewParty{n});
            // Every fixture is stored with the source manual and no date stamp.
            const qint64 id = db.documents().insertDocument(docId, std::nullopt, people, QStringLiteral("manual"));
            const DocumentRecord doc = *db.documents().getDocumentById(id);
            for (int i = 0; i < recorded && i < doc.people.size(); ++i) {
                // The first recorded parties get a file named after the document id and their
                // index. For example, id 123 with recorded 1 gives <relDir>/123_0.mp4, which
                // editDocIdOnTheCard later expects to be renamed.
                const QString rel = doc.relDir + QLatin1Char('/') + docId + QStringLiteral("_%1.mp4").arg(i);
                writeAt(ArchivePaths::absolute(root, rel));
                db.documents().updatePersonRecorded(doc.people.at(i).id, rel);
            }
            return id;
        });
    }
    DocumentRecord document(qint64 id)
    {
        // Dereferences without a check, so the id must still exist.
        return *onDb<std::optional<DocumentRecord>>(
            [id](ArchiveDatabase &db) { return db.documents().getDocumentById(id); });
    }
    void load()
    {
        QFuture<void> f = m_page->initAndLoad();
        QTRY_VERIFY(f.isFinished());
        QTRY_VERIFY(!m_page->isLoading());
    }
    QString snackText() const
    {
        QLabel *bar = SnackBar::current(m_window.get());
        return bar ? bar->text() : QString();
    }
    // Text of the pager's page label, such as the page number out of the page count.
    QString pageText() const { return m_page->pager()->findChild<QLabel *>(QStringLiteral("pageText"))->text(); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Replaces the platform hooks so no real command runs and no URL really opens. m_opener
        // records each URL it is asked to open.
        Platform::setCommandRunner(std::make_shared<test::ScriptedCommandRunner>());
        m_opener = std::make_shared<test::RecordingUrlOpener>();
        Platform::setUrlOpener(m_opener);
        m_root = m_dir->filePath(QStringLiteral("archive"));
        QDir().mkpath(m_root);
        m_prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(m_dir->filePath(QStringLiteral("settings.json"))));
        m_prefs->setArchivePath(m_root).waitForFinished();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1100, 760);
        m_page = new videoArchive(*m_prefs, {}, {}, m_window.get());
        m_page->resize(1100, 760);
        m_recorderCalls = 0;
        // The stub recorder returns an already finished future, so a flow that calls it completes
        // at once; m_recorderCalls shows whether it was reached.
        m_page->setRecorder([this](QWidget *, const DocumentRecord &, const PersonRecord &) {
            ++m_recorderCalls;
            return QtFuture::makeReadyFuture();
        });
    }
    void cleanup()
    {
        // The page dies with the window before the database closes on its thread. The hooks are
        // cleared and the temporary folder goes last.
        m_window.reset();
        ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
        Platform::setUrlOpener(nullptr);
        Platform::setCommandRunner(nullptr);
        m_dir.reset();
    }

    // ---- dialogs ----------------------------------------------------------

    void editDialogsAnswer_data()
    {
        QTest::addColumn<bool>("docId");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shownBeforeTyping");
        QTest::addColumn<QVariant>("answer");
        // Escape and cancel both give no answer. Saving an unchanged value still trims it, so "
        // 12 " becomes 12.
        QTest::newRow("dismissed") << true << QStringLiteral("12") << QString() << QStringLiteral("escape")
                                   << QStringLiteral("12") << QVariant();
        QTest::newRow("cancelled") << false << QStringLiteral("سارا") << QString() << QStringLiteral("cancel")
                                   << QStringLiteral("سارا") << QVariant();
        QTest::newRow("unchanged, trimmed") << true << QStringLiteral("  12 ") << QString() << QStringLiteral("save")
                                            << QStringLiteral("  12 ") << QVariant(QStringLiteral("12"));
        // Typing Persian digits stores Latin ones and drops the letter, so the typed text becomes
        // 123.
        QTest::newRow("persian digits, letters dropped")
            << true << QString() << QStringLiteral("۱۲a۳") << QStringLiteral("save") << QString()
            << QVariant(QStringLiteral("123"));
        QTest::newRow("other characters stay until edited")
            << true << QStringLiteral("12-AB") << QString() << QStringLiteral("save") << QStringLiteral("12-AB")
            << QVariant(QStringLiteral("12-AB"));
        // An untouched initial value such as 12-AB is kept as is. Once a 4 is typed, the whole id
        // is filtered to 124.
        QTest::newRow("an edit filters the whole id")
            << true << QStringLiteral("12-AB") << QStringLiteral("4") << QStringLiteral("save")
            << QStringLiteral("12-AB") << QVariant(QStringLiteral("124"));
        // Arabic letter forms are turned into their Persian forms, and the digit with its space
        // does not survive.
        QTest::newRow("name in Arabic forms")
            << false << QString() << QStringLiteral("كريم 2") << QStringLiteral("save") << QString()
            << QVariant(QStringLiteral("کریم"));
    }
    void editDialogsAnswer()
    {
        QFETCH(bool, docId);
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(QString, shownBeforeTyping);
        QFETCH(QVariant, answer);
        m_window->show();
        QFuture<std::optional<QString>> f = docId ? showEditDocIdDialog(m_page, initial)
                                                  : showEditPersonNameDialog(m_page, initial);
        TextEntryDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = TextEntryDialog::current(m_page)));
        QCOMPARE(dialog->field()->text(), shownBeforeTyping);
        // Only the document id field is checked for left-to-right entry; the name field is left as
        // it is.
        if (docId)
            QCOMPARE(dialog->field()->layoutDirection(), Qt::LeftToRight);
        if (!typed.isEmpty()) {
            dialog->field()->setFocus();
            // Moves the cursor to the end so typed text is appended after the initial value.
            dialog->field()->end(false);
            test::typeText(dialog->field(), typed);
        }
        if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (how == QLatin1String("cancel"))
            dialog->findChild<QPushButton *>(QStringLiteral("entryCancel"))->click();
        else
            dialog->findChild<QPushButton *>(QStringLiteral("entryConfirm"))->click();
        QTRY_VERIFY(f.isFinished());
        if (answer.isValid())
            QCOMPARE(f.result(), std::optional<QString>(answer.toString()));
        else
            QCOMPARE(f.result(), std::nullopt);
    }

    // ---- card -------------------------------------------------------------

    void cardShowsTheDocumentsState_data()
    {
        QTest::addColumn<int>("parties");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QRgb>("countColor");
        // A document with no parties still counts as pending: badge shown, count zero of zero,
        // pending colour.
        QTest::newRow("no parties") << 0 << 0 << true << QStringLiteral("۰ از ۰ نفر")
                                    << DocumentCard::PendingCountColor;
        QTest::newRow("one of two") << 2 << 1 << true << QStringLiteral("۱ از ۲ نفر")
                                    << DocumentCard::PendingCountColor;
        QTest::newRow("all three") << 3 << 3 << false << QStringLiteral("۳ از ۳ نفر")
                                   << DocumentCard::CompleteCountColor;
    }
    void cardShowsTheDocumentsState()
    {
        QFETCH(int, parties);
        QFETCH(int, recorded);
        QFETCH(bool, badge);
        QFETCH(QString, count);
        QFETCH(QRgb, countColor);
        DocumentRecord doc;
        doc.id = 1;
        doc.docId = QStringLiteral("12345");
        doc.jy = 1403;
        doc.jm = 5;
        doc.jd = 1;
        for (int i = 0; i < parties; ++i)
            doc.people.append(person(i + 1, QStringLiteral("شخص %1").arg(i), i < recorded,
                                     QStringLiteral("video/1403/1403-05/12345/12345_%1.mp4").arg(i),
                                     QDateTime(QDate(2024, 7, 30 - i), QTime(14, 5))));
        DocumentCard card(doc, {}, *m_prefs);
        QCOMPARE(card.findChild<QLabel *>(QStringLiteral("pendingBadge")) != nullptr, badge);
        auto *countLabel = card.findChild<QLabel *>(QStringLiteral("countText"));
        QCOMPARE(countLabel->text(), count);
        QCOMPARE(countLabel->palette().color(QPalette::WindowText), QColor::fromRgba(countColor));
        QCOMPARE(card.findChild<QToolButton *>(QStringLiteral("docIdButton"))->text(), QStringLiteral("۱۲۳۴۵"));
        QCOMPARE(card.findChild<QLabel *>(QStringLiteral("registeredDate"))->text(), QStringLiteral("ثبت: ۱۴۰۳/۰۵/۰۱"));
        auto *completed = card.findChild<QLabel *>(QStringLiteral("completedDate"));
        // The completion date appears only on a complete card that has at least one party.
        QCOMPARE(completed != nullptr, !badge && parties > 0);
        if (completed) // 2024-07-30 14:05 is 1403/05/09, the latest of the three
            QCOMPARE(completed->text(), QStringLiteral("تکمیل: ۱۴۰۳/۰۵/۰۹ ۱۴:۰۵"));
        QCOMPARE(card.findChildren<QWidget *>(QStringLiteral("personChip")).size(), parties);
    }

    void aRecordedPartyWithoutPathCannotPlay()
    {
        DocumentRecord doc;
        doc.docId = QStringLiteral("1");
        // Recorded but with no video path: the play button is disabled while re-recording is still
        // offered.
        doc.people = {person(1, QStringLiteral("سارا"), true)};
        DocumentCard card(doc, {}, *m_prefs);
        QVERIFY(!card.findChild<QToolButton *>(QStringLiteral("playVideo"))->isEnabled());
        QVERIFY(card.findChild<QToolButton *>(QStringLiteral("recordAgain")));
    }

    void editDocIdOnTheCard_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("moved");
        // Only the free id changes anything. The same id, blanks and an id held by another
        // document leave the row and folder as they were, and only the taken id gives a snack.
        QTest::newRow("same id") << QStringLiteral("123") << QString() << false;
        QTest::newRow("only spaces") << QStringLiteral("   ") << QString() << false;
        QTest::newRow("taken") << QStringLiteral("456") << QStringLiteral("شناسه 456 قبلاً ثبت شده است") << false;
        QTest::newRow("free") << QStringLiteral("789") << QString() << true;
    }
    void editDocIdOnTheCard()
    {
        QFETCH(QString, answer);
        QFETCH(QString, snack);
        QFETCH(bool, moved);
        const qint64 id = addDocument(QStringLiteral("123"), {QStringLiteral("Ali")}, 1);
        addDocument(QStringLiteral("456"), {QStringLiteral("x")}, 0);
        const DocumentRecord before = document(id);
        int reloads = 0;
        m_window->show();
        // The fourth callback of the card's action set counts page reloads; a successful move must
        // ask for exactly one.
        auto *card = new DocumentCard(before, {{}, {}, {}, [&reloads] { ++reloads; }}, *m_prefs, m_window.get());
        QFuture<void> f = card->editDocId();
        TextEntryDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = TextEntryDialog::current(card)));
        dialog->field()->setText(answer);
        dialog->confirm();
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(snackText(), snack);
        QCOMPARE(reloads, moved ? 1 : 0);
        const DocumentRecord after = document(id);
        if (!moved) {
            QCOMPARE(after.docId, QStringLiteral("123"));
            QCOMPARE(after.relDir, before.relDir);
            return;
        }
        QCOMPARE(after.docId, QStringLiteral("789"));
        QVERIFY(after.relDir.endsWith(QStringLiteral("/789")));
        // The move renames the folder to end in /789 and the party's video from 123_0.mp4 to
        // 789_0.mp4. It also updates the video path in the row, removes the old folder and
        // rewrites meta.json with the new id.
        const QString video = after.relDir + QStringLiteral("/789_0.mp4");
        QCOMPARE(after.people.first().videoFileName, std::optional<QString>(video));
        QVERIFY(QFile::exists(ArchivePaths::absolute(m_root, video)));
        QVERIFY(!QFileInfo::exists(ArchivePaths::absolute(m_root, before.relDir)));
        QFile meta(ArchivePaths::absolute(m_root, after.relDir + QStringLiteral("/meta.json")));
        QVERIFY(meta.open(QIODevice::ReadOnly));
        QVERIFY(meta.readAll().contains("\"789\""));
    }

    void removePersonDeletesVideoThenRow()
    {
        const qint64 id = addDocument(QStringLiteral("321"), {QStringLiteral("سارا احمدی"), QStringLiteral("علی")}, 1);
        const DocumentRecord doc = document(id);
        const QString video = ArchivePaths::absolute(m_root, *doc.people.first().videoFileName);
        QVERIFY(QFile::exists(video));
        m_window->show();
        auto *card = new DocumentCard(doc, {}, *m_prefs, m_window.get());
        // The confirmation quotes the party's full name. Only after a yes are the video file and
        // then the party's row removed, leaving one of the two parties.
        QFuture<void> f = card->removePerson(doc.people.first());
        QTRY_VERIFY(ArchiveConfirmDialog::current(card));
        QCOMPARE(ArchiveConfirmDialog::current(card)->findChild<QLabel *>(QStringLiteral("confirmText"))->text(),
                 QStringLiteral("آیا از حذف \"سارا احمدی\" مطمئنید؟"));
        ArchiveConfirmDialog::current(card)->answerWith(true);
        QTRY_VERIFY(f.isFinished());
        QVERIFY(!QFile::exists(video));
        QCOMPARE(document(id).people.size(), 1);
    }

    void noPdfOrAnotherDocumentsPdfShowsTheSnack()
    {
        const qint64 id = addDocument(QStringLiteral("123"), {QStringLiteral("x")}, 0);
        onDb<bool>([this](ArchiveDatabase &db) {
            // The PDF is filed under 1234_x.pdf. Its name starts with this document's digits 123
            // but belongs to id 1234, and it must not be opened as this document's PDF.
            const JalaliStamp s{1403, 1, 1, std::nullopt, QStringLiteral("filename")};
            const QString rel = ArchivePaths::pdfRelPath(s, QStringLiteral("1234_x.pdf"));
            writeAt(ArchivePaths::absolute(m_root, rel));
            db.pdfs().upsertPdf(QStringLiteral("1234_x.pdf"), 1, rel, QStringLiteral("ie_cache"), s);
            return true;
        });
        m_window->show();
        auto *card = new DocumentCard(document(id), {}, *m_prefs, m_window.get());
        // The database thread is held so the lookup is still running at the second press.
        auto gate = std::make_shared<QSemaphore>();
        // The database thread waits on the semaphore, so the lookup queued behind it cannot finish
        // until release.
        ArchiveDb::run([gate](ArchiveDatabase &) { gate->acquire(); });
        card->openPdfForDoc();
        QVERIFY(card->isOpening());
        card->openPdfForDoc(); // a second press while the lookup runs is ignored
        gate->release();
        QTRY_VERIFY(!card->isOpening());
        QCOMPARE(snackText(), QStringLiteral("فایل PDF این سند در آرشیو موجود نیست"));
        // The outcome is the no-PDF snack with nothing handed to the URL opener.
        QVERIFY(m_opener->opened.isEmpty());
    }

    // ---- page -------------------------------------------------------------

    void pendingOnlyHasNoPager()
    {
        addDocument(QStringLiteral("100"), {QStringLiteral("a")}, 0);
        // A document with no parties is pending too, giving two pending and no completed ones.
        addDocument(QStringLiteral("101"), {}, 0);
        load();
        QCOMPARE(m_page->sections().pending.size(), 2);
        // total counts completed documents only, so with none the pager is hidden. The list's
        // bottom inset drops to 16, against 90 when the pager shows.
        QCOMPARE(m_page->total(), 0);
        QVERIFY(m_page->pager()->isHidden());
        QCOMPARE(m_page->listBottomInset(), 16);
        QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("pendingHeader"))->text(),
                 QStringLiteral("در انتظار تکمیل (۲)"));
        QVERIFY(!m_page->findChild<QLabel *>(QStringLiteral("completedHeader")));
    }

    void aLongWaitingListBuildsOnlyTheCardsNearTheViewport()
    {
        // Every fourth document has six parties, so its chips wrap and its card is taller.
        for (int i = 0; i < 40; ++i) {
            QStringList names{QStringLiteral("فاطمه موسوی")};
            // i % 4 == 0 gives documents 0, 4, 8 and so on six long names, so their cards are
            // taller than the estimate.
            if (i % 4 == 0)
                names = QStringList(6, QStringLiteral("محمدحسین عبدالرحیمی"));
            addDocument(QString::number(3000 + i), names, 0);
        }
        m_window->show();
        load();
        QPointer<DocumentCardList> list = m_page->pendingList();
        QVERIFY(list);
        QCOMPARE(list->count(), 40);
        QTRY_VERIFY(list->builtCount() > 0);
        // Only cards near the viewport are built; of the 40 in the list, not all are built at
        // once.
        QVERIFY(list->builtCount() < 40);
        auto docIdAt = [&](qsizetype i) { return qobject_cast<DocumentCard *>(list->cardAt(i))->document().docId; };
        QCOMPARE(docIdAt(0), m_page->sections().pending.first().docId);

        QScrollBar *bar = m_page->listArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Scrolling to the end builds the last card.
        QTRY_VERIFY(list->cardAt(39));
        // Heights measured on the way change the list's height; the layout follows.
        QTRY_COMPARE(list->height(), list->sizeHint().height());
        // Measuring built cards changes the list's height and with it the scroll maximum, so the
        // bar is moved to the end again.
        bar->setValue(bar->maximum());
        QCOMPARE(docIdAt(39), m_page->sections().pending.last().docId);
        // Built cards sit full width in the index's order, 6 px above and below each,
        // at the heights they measure, whatever was estimated for them before.
        QWidget *previous = nullptr;
        // For each built card: full width, its measured height for that width, and a top equal to
        // cardTop. Two built neighbours are 2 * CardGap apart, since each card has a gap above and
        // below. Unbuilt indices reset previous so no gap is checked across them.
        for (qsizetype i = 0; i < list->count(); ++i) {
            QWidget *card = list->cardAt(i);
            if (!card) {
                previous = nullptr;
                continue;
            }
            QCOMPARE(card->width(), list->width());
            QCOMPARE(card->height(), card->heightForWidth(list->width()));
            QCOMPARE(card->y(), list->cardTop(i));
            if (previous)
                QCOMPARE(card->y(), previous->geometry().bottom() + 1 + 2 * DocumentCardList::CardGap);
            previous = card;
        }
        // The list ends one CardGap below the last card's bottom edge.
        QCOMPARE(list->height(), list->cardAt(39)->geometry().bottom() + 1 + DocumentCardList::CardGap);
        // The last card is on screen and its buttons reach the page.
        QWidget *last = list->cardAt(39);
        const QRect shown(last->mapTo(m_page->listArea()->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(m_page->listArea()->viewport()->rect().intersects(shown));
        // The delete button of the last card reaches the page's confirmation, which asks about the
        // last pending document; Escape dismisses it.
        last->findChild<QToolButton *>(QStringLiteral("deleteDocument"))->click();
        QTRY_VERIFY(ArchiveConfirmDialog::current(m_page));
        QCOMPARE(ArchiveConfirmDialog::current(m_page)->findChild<QLabel *>(QStringLiteral("confirmText"))->text(),
                 videoArchive::deleteQuestion(m_page->sections().pending.last()));
        QTest::keyClick(ArchiveConfirmDialog::current(m_page), Qt::Key_Escape);
        QTRY_VERIFY(!ArchiveConfirmDialog::current(m_page));

        // Cards far above were released again; a card whose action runs is kept.
        QVERIFY(!list->cardAt(0));
        QVERIFY(list->builtCount() < 40);
        bar->setValue(0);
        QTRY_VERIFY(list->cardAt(0));
        QPointer<DocumentCard> busy = qobject_cast<DocumentCard *>(list->cardAt(0));
        QFuture<void> edit = busy->editDocId();
        TextEntryDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = TextEntryDialog::current(busy)));
        bar->setValue(bar->maximum());
        QTRY_VERIFY(list->cardAt(39));
        // Deferred deletes are flushed so a released card would really be gone. busy survives
        // because its edit dialog is still open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(busy);
        QCOMPARE(list->cardAt(0), busy.data());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(edit.isFinished());
        // Once the edit has finished, a one-pixel scroll makes the list look at its cards again.
        // Card 0 is then released and deleted after the flush.
        bar->setValue(bar->value() - 1);
        QTRY_VERIFY(!list->cardAt(0));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!busy);

        // A new load replaces the list and its cards.
        m_page->reload();
        QTRY_VERIFY(!m_page->isLoading());
        // Reloading replaces the list object, so the old QPointer clears. The body then holds only
        // as many cards as the new list has built.
        QVERIFY(!list);
        QVERIFY(m_page->pendingList());
        QCOMPARE(m_page->listBody()->findChildren<DocumentCard *>().size(), m_page->pendingList()->builtCount());
    }

    void cardsOnScreenStayPutWhenHeightsAboveThemChange()
    {
        // Newest first: twenty one-party documents above twenty whose six parties wrap.
        for (int i = 0; i < 20; ++i)
            addDocument(QString::number(4000 + i), QStringList(6, QStringLiteral("محمدحسین عبدالرحیمی")), 0);
        for (int i = 0; i < 20; ++i)
            addDocument(QString::number(4100 + i), {QStringLiteral("فاطمه موسوی")}, 0);
        m_window->show();
        load();
        DocumentCardList *list = m_page->pendingList();
        QTRY_VERIFY(list->cardAt(0));
        QCOMPARE(m_page->sections().pending.first().people.size(), 1);
        QCOMPARE(m_page->sections().pending.last().people.size(), 6);
        // Card 30 is not built yet, so its top is still an estimate based on the short cards above
        // it.
        QVERIFY(!list->cardAt(30));
        // Card 30's place is reckoned with the short cards' height; the tall cards
        // above it are built or re-estimated on the way, and it must not move.
        const int estimatedTop = list->cardTop(30);
        QScrollBar *bar = m_page->listArea()->verticalScrollBar();
        // The list sits at list->y() inside the scrolled body, so this value puts the estimated
        // top of card 30 at the viewport's top.
        bar->setValue(list->y() + estimatedTop);
        QTRY_VERIFY(list->cardAt(30));
        // Building the tall cards 20 to 29 on the way pushes card 30 down. The list must shift the
        // view so the card still starts at the viewport's top, y 0.
        QVERIFY(list->cardTop(30) > estimatedTop);
        QWidget *viewport = m_page->listArea()->viewport();
        QTRY_COMPARE(list->cardAt(30)->mapTo(viewport, QPoint(0, 0)).y(), 0);
    }

    void completedPagesAndTheClamp()
    {
        QList<qint64> ids;
        for (int i = 0; i < 41; ++i)
            ids.append(addDocument(QString::number(5000 + i), {QStringLiteral("p")}, 1));
        load();
        QCOMPARE(m_page->total(), 41);
        QCOMPARE(pageText(), QStringLiteral("صفحه ۱ از ۳"));
        QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("completedHeader"))->text(),
                 QStringLiteral("تکمیل شده (۴۱)"));
        // With the pager visible the list keeps 90 pixels clear at its bottom.
        QCOMPARE(m_page->listBottomInset(), 90);
        m_page->nextPage();
        QTRY_VERIFY(!m_page->isLoading());
        m_page->nextPage();
        QTRY_VERIFY(!m_page->isLoading());
        QCOMPARE(m_page->page(), 3);
        // Deleting 21 of the 41 leaves 20 documents, a single page. The reload must bring the page
        // from 3 back to 1 and show page 1 of 1.
        for (int i = 0; i < 21; ++i)
            onDb<bool>([id = ids.at(i)](ArchiveDatabase &db) {
                db.documents().deleteDocument(id);
                return true;
            });
        m_page->reload();
        QTRY_VERIFY(!m_page->isLoading());
        QCOMPARE(m_page->page(), 1);
        QCOMPARE(pageText(), QStringLiteral("صفحه ۱ از ۱"));
        QCOMPARE(m_page->sections().completed.size(), 20);
    }

    // A search for a word in every document (more than the text index serves)
    // counts a little past the page only: to the first hundred past it.
    void aFrequentSearchIsCountedWhole()
    {
        const QString root = m_root;
        onDb<bool>([root](ArchiveDatabase &db) {
            db.initialize(root);
            // Rows are inserted with plain SQL inside one transaction, far faster than 2100
            // separate insertDocument calls. Each document has one recorded party whose name
            // contains the search term.
            QSqlQuery q(db.require());
            q.exec(QStringLiteral("BEGIN"));
            for (int i = 1; i <= 2100; ++i) {
                const QString at = QStringLiteral("2023-09-01T10:00:00.000");
                q.prepare(QStringLiteral("INSERT INTO documents (id, uid, doc_id, rel_dir, jy, jm, jd, jym, created_at,"
                                         " updated_at) VALUES (?, ?, ?, '', 1402, 7, 1, 140207, ?, ?)"));
                // Row i gets id i, uid d<i> and document id 8000 + i. All rows share one date and
                // creation time.
                for (const QVariant &v : QVariantList{i, QStringLiteral("d%1").arg(i), 8000 + i, at, at})
                    q.addBindValue(v);
                q.exec();
                q.prepare(QStringLiteral("INSERT INTO people (uid, document_id, full_name, recorded, recorded_at)"
                                         " VALUES (?, ?, ?, 1, ?)"));
                for (const QVariant &v :
                     QVariantList{QStringLiteral("q%1").arg(i), i, QStringLiteral("تکرار %1").arg(i), at})
                    q.addBindValue(v);
                q.exec();
            }
            return q.exec(QStringLiteral("COMMIT"));
        });
        load();
        QCOMPARE(m_page->total(), 2100);
        m_page->searchField()->setText(QStringLiteral("تکرار"));
        // flushSearch must report that a search started; the test then waits for its load.
        QVERIFY(m_page->flushSearch());
        QTRY_VERIFY(!m_page->isLoading());
        // A frequent term is counted whole: the pager knows its last page.
        QCOMPARE(m_page->total(), 2100);
        // 2100 matches at 20 per page give 105 pages.
        QCOMPARE(pageText(), QStringLiteral("صفحه ۱ از ۱۰۵"));
        QCOMPARE(m_page->sections().completed.size(), 20);
        for (int i = 0; i < 4; ++i) {
            m_page->nextPage();
            QTRY_VERIFY(!m_page->isLoading());
        }
        QCOMPARE(pageText(), QStringLiteral("صفحه ۵ از ۱۰۵"));
        // Newest first, page 5 starts after 80 rows: 8000 + 2100 - 80 = 10020.
        QCOMPARE(m_page->sections().completed.first().docId, QString::number(8000 + 2100 - 80));
    }

    void aVanishedVideoMovesItsDocumentWithinTheLoad()
    {
        const qint64 gone = addDocument(QStringLiteral("700"), {QStringLiteral("a")}, 1);
        addDocument(QStringLiteral("701"), {QStringLiteral("b")}, 1);
        // Removing one recorded video file makes that document's recording incomplete on disk.
        QVERIFY(QFile::remove(ArchivePaths::absolute(m_root, *document(gone).people.first().videoFileName)));
        load();
        // The load itself finds the missing file and shows the document as pending, while total
        // keeps the count from its first read. A reload counts again and drops to 1.
        QCOMPARE(m_page->sections().pending.size(), 1);
        QCOMPARE(m_page->sections().pending.first().id, gone);
        QCOMPARE(m_page->sections().completed.size(), 1);
        QCOMPARE(m_page->total(), 2); // the first read's count
        m_page->reload();
        QTRY_VERIFY(!m_page->isLoading());
        QCOMPARE(m_page->total(), 1);
    }

    void deleteQuestions()
    {
        DocumentRecord pending;
        pending.docId = QStringLiteral("12345");
        QCOMPARE(videoArchive::deleteQuestion(pending),
                 QStringLiteral("آیا از حذف سند \u2066۱۲۳۴۵\u2069 از لیست انتظار مطمئنید؟"));
        DocumentRecord done = pending;
        done.people = {person(1, QStringLiteral("a"), true, QStringLiteral("v.mp4"))};
        QCOMPARE(videoArchive::deleteQuestion(done),
                 QStringLiteral("آیا از حذف سند \u2066۱۲۳۴۵\u2069 و تمام ویدیوهای آن مطمئنید؟"));
        QCOMPARE(
            videoArchive::reRecordQuestion(QStringLiteral("سارا احمدی")),
            QStringLiteral(
                "ویدیوی قبلی برای سارا احمدی حذف و ضبط جدید شروع خواهد شد. ادامه می‌دهید؟"));
    }

    void deleteDocument_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("dismissed") << false;
    }
    void deleteDocument()
    {
        QFETCH(bool, confirm);
        const qint64 id = addDocument(QStringLiteral("800"), {QStringLiteral("a")}, 1);
        const DocumentRecord doc = document(id);
        m_window->show();
        load();
        QFuture<void> f = m_page->deleteDocument(doc);
        QTRY_VERIFY(ArchiveConfirmDialog::current(m_page));
        // Yes removes both the row and its folder and empties the completed count. Escape keeps
        // both, and the total stays 1.
        if (confirm)
            ArchiveConfirmDialog::current(m_page)->answerWith(true);
        else
            QTest::keyClick(ArchiveConfirmDialog::current(m_page), Qt::Key_Escape);
        QTRY_VERIFY(f.isFinished());
        const bool exists = onDb<bool>(
            [id](ArchiveDatabase &db) { return db.documents().getDocumentById(id).has_value(); });
        QCOMPARE(exists, !confirm);
        QCOMPARE(QFileInfo::exists(ArchivePaths::absolute(m_root, doc.relDir)), !confirm);
        QCOMPARE(m_page->total(), confirm ? 0 : 1);
    }

    void reRecordAsksOnlyForARecordedPartyWithAPath_data()
    {
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("hasPath");
        QTest::addColumn<bool>("asks");
        // Only a party both marked recorded and holding a video path is asked about. The recorder
        // runs once in every row, after the answer when there is a question.
        QTest::newRow("not recorded") << false << false << false;
        QTest::newRow("recorded without path") << true << false << false;
        QTest::newRow("recorded with path") << true << true << true;
    }
    void reRecordAsksOnlyForARecordedPartyWithAPath()
    {
        QFETCH(bool, recorded);
        QFETCH(bool, hasPath);
        QFETCH(bool, asks);
        const qint64 id = addDocument(QStringLiteral("900"), {QStringLiteral("سارا احمدی")}, hasPath ? 1 : 0);
        DocumentRecord doc = document(id);
        PersonRecord party = doc.people.first();
        // The party is changed only in this local copy; the stored row keeps what addDocument
        // wrote.
        party.recorded = recorded;
        if (!hasPath)
            party.videoFileName.reset();
        m_window->show();
        QFuture<void> f = m_page->openCameraForPerson(doc, party);
        if (asks) {
            QTRY_VERIFY(ArchiveConfirmDialog::current(m_page));
            QCOMPARE(m_recorderCalls, 0);
            ArchiveConfirmDialog::current(m_page)->answerWith(true);
        }
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(m_recorderCalls, 1);
        if (asks) {
            const DocumentRecord after = document(id);
            // After a yes, the old video is deleted and the party is stored as not recorded before
            // recording starts again.
            QVERIFY(!after.people.first().recorded);
            QVERIFY(!QFile::exists(ArchivePaths::absolute(m_root, *doc.people.first().videoFileName)));
        }
    }

    void aPathNamingTheIndexIsNeitherPlayedNorDeleted()
    {
        const qint64 id = addDocument(QStringLiteral("901"), {QStringLiteral("a")}, 0);
        load(); // opens the index
        // A relative path that names the index file inside the archive's own folder.
        const QString index = QStringLiteral(".archive/index.db");
        const qint64 personId = document(id).people.first().id;
        onDb<bool>([&](ArchiveDatabase &db) {
            db.documents().updatePersonRecorded(personId, index);
            return true;
        });
        m_window->show();
        // Playing that path opens nothing and shows the video-not-found snack.
        m_page->playVideo(index);
        QVERIFY(m_opener->opened.isEmpty());
        QCOMPARE(snackText(), QStringLiteral("فایل ویدیو یافت نشد"));

        DocumentRecord doc = document(id);
        QFuture<void> f = m_page->openCameraForPerson(doc, doc.people.first());
        QTRY_VERIFY(ArchiveConfirmDialog::current(m_page));
        ArchiveConfirmDialog::current(m_page)->answerWith(true);
        QTRY_VERIFY(f.isFinished());
        // Re-recording with a yes must not delete the index file named as the old video.
        QVERIFY(QFile::exists(ArchivePaths::dbPath(m_root)));

        doc = document(id);
        // The path is put back because re-recording cleared it; deleting the document must also
        // leave the index file in place.
        onDb<bool>([&](ArchiveDatabase &db) {
            db.documents().updatePersonRecorded(personId, index);
            return true;
        });
        doc = document(id);
        QFuture<void> d = m_page->deleteDocument(doc);
        QTRY_VERIFY(ArchiveConfirmDialog::current(m_page));
        ArchiveConfirmDialog::current(m_page)->answerWith(true);
        QTRY_VERIFY(d.isFinished());
        QVERIFY(QFile::exists(ArchivePaths::dbPath(m_root)));
    }

    void playingAVideo()
    {
        const qint64 id = addDocument(QStringLiteral("902"), {QStringLiteral("a")}, 1);
        const QString rel = *document(id).people.first().videoFileName;
        m_page->playVideo(rel);
        // The opener receives exactly one URL, the local file at the archive's absolute path.
        QCOMPARE(m_opener->opened, QList<QUrl>{QUrl::fromLocalFile(ArchivePaths::absolute(m_root, rel))});
    }

    void aFailedPlayShowsTheReasonNotThePath()
    {
        const qint64 id = addDocument(QStringLiteral("903"), {QStringLiteral("a")}, 1);
        const QString rel = *document(id).people.first().videoFileName;
        // The opener is made to fail for this one call and is restored right after, so the rest of
        // the test sees normal behaviour.
        m_opener->result = false;
        m_window->show();
        m_page->playVideo(rel);
        m_opener->result = true;
        QCOMPARE(snackText(), QStringLiteral("خطا در پخش ویدیو: ") + videoArchive::noPlayerText());
        // The snack gives the no-player reason and not the video's file name.
        QVERIFY(!snackText().contains(QFileInfo(rel).fileName()));
    }

    // ---- manual add -------------------------------------------------------

    void manualFormRows()
    {
        ManualAddDialog form(nullptr, QStringLiteral("افزودن دستی سند"));
        QCOMPARE(form.nameFields().size(), 1);
        // The form starts with one row whose remove button is disabled, so there is always a row
        // left.
        QVERIFY(!form.removeButtons().first()->isEnabled());
        form.addRow();
        form.addRow();
        const auto fields = form.nameFields();
        fields.at(0)->setText(QStringLiteral("اول"));
        fields.at(1)->setText(QStringLiteral("دوم"));
        fields.at(2)->setText(QStringLiteral("سوم"));
        QVERIFY(form.removeButtons().first()->isEnabled());
        // Removing the middle of three rows keeps the other two in order.
        form.removeButtons().at(1)->click();
        QCOMPARE(form.nameFields().size(), 2);
        QCOMPARE(form.nameFields().at(0)->text(), QStringLiteral("اول"));
        QCOMPARE(form.nameFields().at(1)->text(), QStringLiteral("سوم"));
        form.removeButtons().at(0)->click();
        QVERIFY(!form.removeButtons().first()->isEnabled());
        // Removing the only row directly still leaves one row.
        form.removeRow(0);
        QCOMPARE(form.nameFields().size(), 1);
    }

    void manualFormGrowsWithItsParties()
    {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ManualAddDialog form(&window, QStringLiteral("افزودن دستی سند"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *add = form.findChild<QPushButton *>(QStringLiteral("addPartyRow"));
        QTRY_VERIFY(test::shownWhole(add, &form));
        // The panel's height is taken only once the add button is in full view, so the growth
        // check starts from a settled layout.
        const int startHeight = form.panel()->height();
        add->click();
        // The dialog grows by the new row, the button still in sight below it.
        QTRY_VERIFY(form.panel()->height() > startHeight);
        QTRY_VERIFY(test::shownWhole(add, &form));
        QVERIFY(test::shownWhole(form.nameFields().last(), &form));
        // Past its maximum height it scrolls, and keeps the button in sight.
        for (int i = 0; i < 12; ++i) {
            add->click();
            QTRY_VERIFY(test::shownWhole(form.nameFields().last(), &form) && test::shownWhole(add, &form));
        }
        // One starting row plus one click and twelve more gives 14 rows.
        QCOMPARE(form.nameFields().size(), 14);
        test::keepPicture(&form, QStringLiteral("manual-add-14-parties"));
        // The panel stays within the 700-pixel window: the first row scrolls out of sight, while
        // the submit button stays in view.
        QVERIFY(form.panel()->height() <= 700);
        QVERIFY(!test::shownWhole(form.nameFields().first(), &form));
        QVERIFY(test::shownWhole(form.findChild<QPushButton *>(QStringLiteral("formSubmit")), &form));
    }

    void manualFormChecksItsFields()
    {
        ManualAddDialog form(nullptr, QStringLiteral("t"));
        form.nameFields().first()->setText(QStringLiteral("  "));
        QFuture<void> f = form.submit();
        // Validation fails before any database work, so the future is already finished. The empty
        // id gets the required-field error, and a name of blanks is not accepted either.
        QVERIFY(f.isFinished());
        QCOMPARE(form.docIdError()->text(), QStringLiteral("الزامی است"));
        QVERIFY(!form.answer());
    }

    void manualAddSaysWhenTheCheckFails()
    {
        // No archive has been opened on the database thread: the id check fails.
        m_window->show();
        ManualAddDialog form(m_window.get(), QStringLiteral("افزودن دستی سند"));
        form.show();
        form.docIdField()->setText(QStringLiteral("12345"));
        form.nameFields().first()->setText(QStringLiteral("سارا احمدی"));
        QFuture<void> f = form.submit();
        QTRY_VERIFY(f.isFinished());
        QVERIFY(form.isVisible());
        // The form stays open without an answer. Its snack starts with the check-failed text for
        // an empty reason and is longer, so a reason is appended.
        QVERIFY(!form.answer());
        QLabel *snack = SnackBar::current(&form);
        QVERIFY(snack);
        QVERIFY2(snack->text().startsWith(ManualAddDialog::checkFailedText(QString())), qPrintable(snack->text()));
        QVERIFY(snack->text().size() > ManualAddDialog::checkFailedText(QString()).size());
    }

    void manualAddStoresTheDocument_data()
    {
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("new") << false;
        QTest::newRow("duplicate") << true;
    }
    void manualAddStoresTheDocument()
    {
        QFETCH(bool, duplicate);
        // In the duplicate row the id 12345 is already stored with party x before the form opens.
        if (duplicate)
            addDocument(QStringLiteral("12345"), {QStringLiteral("x")}, 0);
        m_window->show();
        load();
        QFuture<void> f = m_page->openManualForm();
        ManualAddDialog *form = nullptr;
        QTRY_VERIFY((form = ManualAddDialog::current(m_page)));
        form->docIdField()->setFocus();
        test::typeText(form->docIdField(), QStringLiteral("۱۲۳۴۵"));
        // Persian digits typed into the id field become Latin digits as they are typed.
        QCOMPARE(form->docIdField()->text(), QStringLiteral("12345"));
        form->nameFields().first()->setText(QStringLiteral("  سارا احمدی "));
        form->submit();
        QTRY_VERIFY(f.isFinished());
        const QList<DocumentRecord> all = onDb<QList<DocumentRecord>>(
            [](ArchiveDatabase &db) { return db.documents().getAllDocuments(); });
        QCOMPARE(all.size(), 1);
        if (duplicate) {
            QCOMPARE(all.first().people.first().fullName, QStringLiteral("x"));
            // A duplicate keeps the stored document as it was and shows the id inside isolates. A
            // new one is stored with the trimmed name, source manual and one pending entry.
            QCOMPARE(snackText(), QStringLiteral("سند با شناسه \u206612345\u2069 قبلاً ثبت شده است"));
        } else {
            QCOMPARE(all.first().docId, QStringLiteral("12345"));
            QCOMPARE(all.first().source, QStringLiteral("manual"));
            QCOMPARE(all.first().people.size(), 1);
            QCOMPARE(all.first().people.first().fullName, QStringLiteral("سارا احمدی"));
            QCOMPARE(m_page->sections().pending.size(), 1);
        }
    }

    // The theme's style sheet gives every widget its text colour; the card's
    // state colours must still show in what is painted.
    void theStateColoursHoldUnderTheTheme_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("waiting count") << false << QStringLiteral("countText") << DocumentCard::PendingCountColor;
        QTest::newRow("badge text") << false << QStringLiteral("pendingBadge") << QRgb(0xFFFFFFFF);
        QTest::newRow("badge fill") << false << QStringLiteral("pendingBadge") << QRgb(0xFFFB8C00);
        QTest::newRow("complete count") << true << QStringLiteral("countText") << DocumentCard::CompleteCountColor;
        QTest::newRow("completion time") << true << QStringLiteral("completedDate") << QRgb(0xFF2E7D32);
    }
    void theStateColoursHoldUnderTheTheme()
    {
        QFETCH(bool, complete);
        QFETCH(QString, label);
        QFETCH(QRgb, colour);
        AppTheme::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        DocumentRecord doc;
        doc.docId = QStringLiteral("12345");
        doc.people = {
            person(1, QStringLiteral("سارا"), true, QStringLiteral("v.mp4"), QDateTime::currentDateTime()),
            person(2, QStringLiteral("علی"), complete, QStringLiteral("w.mp4"), QDateTime::currentDateTime())};
        auto *card = new DocumentCard(doc, {}, *m_prefs, m_window.get());
        // The card is outside any layout, so it is sized by hand to its height for 700 pixels.
        card->resize(700, card->heightForWidth(700));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        auto *text = card->findChild<QLabel *>(label);
        QVERIFY(text);
        // Inside the text's own rectangle, clear of the badge's rounded corners.
        const QImage shown = text->grab(text->contentsRect()).toImage();
        const QColor want = QColor::fromRgba(colour);
        bool found = false;
        for (int y = 0; y < shown.height() && !found; ++y)
            for (int x = 0; x < shown.width() && !found; ++x) {
                const QColor c = shown.pixelColor(x, y);
                // A pixel counts when its red, green and blue differences sum to less than 24,
                // which allows for antialiasing.
                found = qAbs(c.red() - want.red()) + qAbs(c.green() - want.green()) + qAbs(c.blue() - want.blue()) < 24;
            }
        QVERIFY2(found, qPrintable(label + QStringLiteral(" is not painted in ") + want.name()));
    }

    void aPageOfPendingAndCompletedLooksRight()
    {
        AppTheme::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        qApp->setLayoutDirection(Qt::RightToLeft);
        addDocument(QStringLiteral("14021581000123"), {QStringLiteral("سارا احمدی"), QStringLiteral("علی رضایی")}, 1);
        addDocument(QStringLiteral("98765"), {QStringLiteral("مریم کریمی")}, 0);
        addDocument(QStringLiteral("55555"), {}, 0);
        // The first document has one of two parties recorded and the next two have none, which
        // makes three pending. The 21 fully recorded ones fill one page of 20 plus a second page.
        for (int i = 0; i < 21; ++i) {
            QStringList names{QStringLiteral("حسن محمدی"), QStringLiteral("زهرا حسینی")};
            if (i % 3 == 0)
                names.append(QStringLiteral("فاطمه موسوی"));
            addDocument(QString::number(1402000 + i), names, int(names.size()));
        }
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        load();
        QCOMPARE(m_page->sections().pending.size(), 3);
        QCOMPARE(m_page->sections().completed.size(), 20);
        QCOMPARE(pageText(), QStringLiteral("صفحه ۱ از ۲"));
        auto *grid = m_page->findChild<QWidget *>(QStringLiteral("completedGrid"));
        QVERIFY(grid);
        const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR");
        if (!shots.isEmpty()) {
            QTest::qWait(200);
            QVERIFY(m_window->grab().save(shots + QStringLiteral("/video_archive_page.png")));
            m_page->listArea()->verticalScrollBar()->setValue(m_page->listArea()->verticalScrollBar()->maximum() / 2);
            QTest::qWait(100);
            QVERIFY(m_window->grab().save(shots + QStringLiteral("/video_archive_page_grid.png")));
        }
        // Layout direction is application-wide, so it is set back to left-to-right for the tests
        // that follow.
        qApp->setLayoutDirection(Qt::LeftToRight);
    }
};

QTEST_MAIN(TestVideoArchive)
#include "test_video_archive.moc"
