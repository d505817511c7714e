/*
 * Tests LetterForm, the layer between the letter dialog and the letter store. check() returns the
 * first failing rule in a fixed order, draft() turns form values into a LetterDraft, opening()
 * fills the form for a new or stored letter, and alreadyPicked() compares attachment paths.
 * save(), inspectAttachment() and nextSeqPreview() are jobs whose futures are read with result().
 * They run against a fresh temporary archive root per test, through the shared test stores.
 * cleanup() closes the archive database and index before that root is deleted.
 */
#include <QDir>
#include <QTest>

#include <functional>

#include "core_archive/archive_db_thread.h"
#include "core_archive/letter_form.h"
#include "letters_fixture.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace velunor::testing;

namespace {

// Fixed values stand for today and the current time, so that opening() gives the same answers on
// any day.
const JalaliDate Today{1403, 6, 15};
const QTime Now(10, 30, 45);

// A form with every required field filled: it passes the checks.
LetterFormValues filled(const QString &kind = LetterKind::Out)
{
    // Both the sequence text and the incoming number are filled, so the same form passes check()
    // whether a case makes it outgoing or incoming.
    LetterFormValues v;
    v.kind = kind;
    v.numberYear = Today.year;
    v.seqText = QStringLiteral("5");
    v.incomingText = QStringLiteral("12/5");
    v.fields.date = Today;
    v.time = QTime(9, 5);
    v.fields.party = QStringLiteral("اداره ثبت");
    v.fields.status = QStringLiteral("sent");
    v.fields.body = QStringLiteral("متن");
    return v;
}

} // namespace

class TestLettersForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void checksInOrder();
    void autoNumber();
    void draftCarriesTheFields();
    void opening();
    void alreadyPicked();
    void saveJob();
    void inspectJob();

private:
    LetterRecord registered(QSet<qint64> *relatedIds);
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

// Each test function gets its own archive root, so sequence numbers and saved letters never leak
// between slots.
void TestLettersForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->path();
}

void TestLettersForm::cleanup()
{
    // The database is closed on its own thread, and the test waits for that before closing the
    // index and deleting the folder. Nothing then still holds the folder's files when it is
    // removed.
    ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
    test::archiveIndex().close();
    m_dir.reset();
}

// An outgoing letter of the store, dated 1403/12/20 at 09:30 with status "sent",
// linked to two others.
LetterRecord TestLettersForm::registered(QSet<qint64> *relatedIds)
{
    *relatedIds = {test::letters().save(m_root, validDraft()).record.id,
                   test::letters().save(m_root, validDraft(LetterKind::In)).record.id};
    // The two letters saved first are the link targets. The third, linked one is read back through
    // getById, so the record carries what the store keeps.
    LetterDraft draft = validDraft();
    draft.relatedIds = *relatedIds;
    return *test::letters().getById(m_root, test::letters().save(m_root, draft).record.id);
}

void TestLettersForm::checksInOrder()
{
    struct Case {
        const char *name;
        std::function<void(LetterFormValues &)> change;
        std::optional<QString> message;
    };
    // Each case starts from filled() and changes one thing. The expected message is the one
    // check() must report first, or nullopt when the form passes.
    const QList<Case> cases = {
        {"all filled", [](LetterFormValues &) {}, std::nullopt},
        {"no kind", [](LetterFormValues &v) { v = LetterFormValues(); }, QStringLiteral("نوع نامه را انتخاب کنید")},
        {"blank sequence", [](LetterFormValues &v) { v.seqText = QStringLiteral("  "); },
         QStringLiteral("شماره نامه را وارد کنید")},
        {"incoming ignores the sequence",
         [](LetterFormValues &v) {
             v.kind = LetterKind::In;
             v.seqText.clear();
         },
         std::nullopt},
        {"incoming slashes only",
         [](LetterFormValues &v) {
             v.kind = LetterKind::In;
             v.incomingText = QStringLiteral("///");
         },
         QStringLiteral("شماره نامه وارده را وارد کنید (فقط عدد و /)")},
        {"incoming with a letter",
         [](LetterFormValues &v) {
             v.kind = LetterKind::In;
             v.incomingText = QStringLiteral("12a");
         },
         QStringLiteral("شماره نامه وارده را وارد کنید (فقط عدد و /)")},
        {"outgoing ignores the incoming number", [](LetterFormValues &v) { v.incomingText.clear(); }, std::nullopt},
        // The number comes before the status, the status before the party.
        {"no number and no status",
         [](LetterFormValues &v) {
             v.seqText.clear();
             v.fields.status.reset();
         },
         QStringLiteral("شماره نامه را وارد کنید")},
        {"no status", [](LetterFormValues &v) { v.fields.status.reset(); },
         QStringLiteral("وضعیت نامه را انتخاب کنید")},
        {"blank recipient",
         [](LetterFormValues &v) {
             v.fields.party = QStringLiteral("  ");
             v.fields.body.clear();
         },
         QStringLiteral("گیرنده نامه را انتخاب کنید")},
        {"blank sender",
         [](LetterFormValues &v) {
             v.kind = LetterKind::In;
             v.fields.party.clear();
         },
         QStringLiteral("فرستنده نامه را انتخاب کنید")},
        {"blank body", [](LetterFormValues &v) { v.fields.body = QStringLiteral(" \n\t "); },
         QStringLiteral("متن نامه را وارد کنید")},
        {"subject is optional", [](LetterFormValues &v) { v.fields.subject.clear(); }, std::nullopt},
    };
    for (const Case &c : cases) {
        LetterFormValues v = filled();
        c.change(v);
        // Cases that break two rules ("no number and no status", "blank recipient" with an empty
        // body) prove the order: kind, number, status, party, then body.
        const std::optional<QString> message = LetterForm::check(v);
        QVERIFY2(message == c.message,
                 qPrintable(
                     QStringLiteral("%1: %2").arg(QString::fromLatin1(c.name), message.value_or(QStringLiteral("-")))));
    }
}

void TestLettersForm::autoNumber()
{
    struct Case {
        const char *name;
        QString kind;
        bool edit;
        std::optional<qint64> previewSeq;
        QString seqText;
        bool autoNumber;
        QString numberText;
    };
    const QString out = LetterKind::Out;
    // The draft asks for an automatic number only for a new outgoing letter whose trimmed sequence
    // text is exactly the offered number. "02" differs from "2" and counts as a typed number.
    const QList<Case> cases = {
        {"the offered sequence", out, false, 2, QStringLiteral("2"), true, QStringLiteral("2")},
        {"spaces around it", out, false, 2, QStringLiteral(" 2 "), true, QStringLiteral("2")},
        {"leading zero", out, false, 2, QStringLiteral("02"), false, QStringLiteral("02")},
        {"another number", out, false, 2, QStringLiteral("77"), false, QStringLiteral("77")},
        {"no offer yet", out, false, std::nullopt, QStringLiteral("1"), false, QStringLiteral("1")},
        {"an edit", out, true, 2, QStringLiteral("2"), false, QStringLiteral("2")},
        {"incoming", LetterKind::In, false, 2, QStringLiteral("2"), false, QStringLiteral(" 12/5")},
    };
    for (const Case &c : cases) {
        LetterFormValues v = filled(c.kind);
        v.edit = c.edit;
        v.previewSeq = c.previewSeq;
        v.seqText = c.seqText;
        // The incoming number is set with a leading space for every case. The incoming row shows
        // that it reaches numberText untrimmed, while the outgoing sequence is trimmed.
        v.incomingText = QStringLiteral(" 12/5");
        const LetterDraft d = LetterForm::draft(v);
        QVERIFY2(d.autoNumber == c.autoNumber, c.name);
        QVERIFY2(d.numberText == c.numberText, c.name);
        QVERIFY2(d.kind == c.kind, c.name);
    }
}

void TestLettersForm::draftCarriesTheFields()
{
    LetterFormValues v = filled();
    v.fields.date = JalaliDate{1403, 5, 6};
    v.fields.party = QStringLiteral("بانک ملی");
    v.fields.saveContact = true;
    v.fields.status = QStringLiteral("final");
    v.fields.subject = QStringLiteral("درخواست");
    v.fields.body = QStringLiteral("سطر اول\nسطر دوم");
    v.fields.newAttachmentPaths = {QStringLiteral("/in/a.pdf"), QStringLiteral("/in/b.png")};
    v.fields.removedAttachmentIds = {4, 9};
    v.fields.relatedIds = {2, 5};
    // The kind, number and time are the form's own, whatever the fields held.
    v.fields.kind = LetterKind::In;
    // These field values contradict the form's own kind, sequence and time, so the checks below
    // prove that draft() ignores them.
    v.fields.numberText = QStringLiteral("99");
    v.fields.autoNumber = true;
    v.fields.timeHm = QStringLiteral("2222");
    const LetterDraft d = LetterForm::draft(v);
    QCOMPARE(d.kind, LetterKind::Out);
    QCOMPARE(d.numberText, QStringLiteral("5"));
    QVERIFY(!d.autoNumber);
    QCOMPARE(d.date.year, 1403);
    QCOMPARE(d.date.month, 5);
    QCOMPARE(d.date.day, 6);
    // timeHm is hours and minutes with no separator. 09:05 gives "0905", and seconds are dropped,
    // as the 23:59:59 check shows.
    QCOMPARE(d.timeHm, QStringLiteral("0905"));
    QCOMPARE(d.party, v.fields.party);
    QVERIFY(d.saveContact);
    QCOMPARE(d.status, v.fields.status);
    QCOMPARE(d.subject, v.fields.subject);
    QCOMPARE(d.body, v.fields.body);
    QCOMPARE(d.newAttachmentPaths, v.fields.newAttachmentPaths);
    QCOMPARE(d.removedAttachmentIds, v.fields.removedAttachmentIds);
    QCOMPARE(d.relatedIds, v.fields.relatedIds);
    QCOMPARE(LetterForm::timeHm(QTime(23, 59, 59)), QStringLiteral("2359"));
}

void TestLettersForm::opening()
{
    // A new letter has no kind or status yet and is numbered in today's year.
    const LetterFormValues fresh = LetterForm::opening(std::nullopt, Today, Now);
    QVERIFY(!fresh.edit);
    QVERIFY(!fresh.kind);
    QCOMPARE(fresh.numberYear, 1403);
    QCOMPARE(fresh.fields.date.month, 6);
    QCOMPARE(fresh.time, QTime(10, 30)); // to the minute
    QVERIFY(!fresh.fields.status);

    struct Case {
        const char *name;
        std::function<void(LetterRecord &)> change;
        int numberYear;
        JalaliDate date;
        QTime time;
        std::optional<QString> status;
    };
    // Invalid stored dates (month 13, Esfand 31, all zeros) make opening() fall back to Today
    // instead of showing the bad date.
    const JalaliDate stored{1403, 12, 20};
    // The letter is numbered in 1401 unless a case says otherwise.
    const QList<Case> cases = {
        {"outgoing", [](LetterRecord &) {}, 1401, stored, QTime(9, 30), QStringLiteral("sent")},
        {"outgoing, year from its creation",
         [](LetterRecord &r) {
             r.numberYear.reset();
             r.createdAt = QDateTime(QDate(2023, 6, 1), QTime(12, 0)); // 1402/03/11
         },
         1402, stored, QTime(9, 30), QStringLiteral("sent")},
        {"incoming, numbered by nobody", [](LetterRecord &r) { r.kind = LetterKind::In; }, 1403, stored, QTime(9, 30),
         QStringLiteral("sent")},
        {"month 13", [](LetterRecord &r) { r.jm = 13; }, 1401, Today, QTime(9, 30), QStringLiteral("sent")},
        {"day 31 of Esfand", [](LetterRecord &r) { r.jd = 31; }, 1401, Today, QTime(9, 30), QStringLiteral("sent")},
        {"no date", [](LetterRecord &r) { r.jy = r.jm = r.jd = 0; }, 1401, Today, QTime(9, 30), QStringLiteral("sent")},
        {"unknown status", [](LetterRecord &r) { r.status = QStringLiteral("lost"); }, 1401, stored, QTime(9, 30),
         std::nullopt},
        {"late time", [](LetterRecord &r) { r.timeHm = QStringLiteral("2359"); }, 1401, stored, QTime(23, 59),
         QStringLiteral("sent")},
    };
    QSet<qint64> relatedIds;
    const LetterRecord saved = registered(&relatedIds);
    for (const Case &c : cases) {
        LetterRecord r = saved;
        // numberYear is forced to 1401 first, so each case starts from a known year. The "year
        // from its creation" case clears it again, which makes opening() use the Jalali year of
        // createdAt.
        r.numberYear = 1401;
        c.change(r);
        const LetterFormValues v = LetterForm::opening(r, Today, Now);
        QVERIFY2(v.edit, c.name);
        QVERIFY2(v.kind == r.kind, c.name);
        QVERIFY2(v.numberYear == c.numberYear, c.name);
        QVERIFY2(v.fields.date.year == c.date.year && v.fields.date.month == c.date.month
                     && v.fields.date.day == c.date.day,
                 c.name);
        QVERIFY2(v.time == c.time, c.name);
        QVERIFY2(v.fields.party == r.party, c.name);
        QVERIFY2(v.fields.status == c.status, c.name);
        QVERIFY2(v.fields.relatedIds == relatedIds, c.name);
    }
}

void TestLettersForm::alreadyPicked()
{
    // The path is built from the working folder so that the relative "scan.pdf" below resolves to
    // the same absolute path.
    const QString here = QDir::current().absoluteFilePath(QStringLiteral("scan.pdf"));
    const QStringList picked = {here, QStringLiteral("/in/b.png")};
    QVERIFY(LetterForm::alreadyPicked(picked, here));
    QVERIFY(LetterForm::alreadyPicked(picked, QStringLiteral("scan.pdf"))); // relative to the working folder
    QVERIFY(!LetterForm::alreadyPicked(picked, QStringLiteral("/in/a.png")));
    // An empty list never matches.
    QVERIFY(!LetterForm::alreadyPicked({}, here));
}

void TestLettersForm::saveJob()
{
    const int year = JalaliDate::today().year; // outgoing letters are numbered in the year they are saved
    // A fresh root has no outgoing letters yet, so the first offered sequence is 1.
    QCOMPARE(LetterForm::nextSeqPreview(m_root, year).result(), qint64(1));
    LetterFormValues v = filled();
    // The offered sequence and the typed text agree, so draft() asks for an automatic number.
    v.previewSeq = 1;
    v.seqText = QStringLiteral("1");
    v.fields.newAttachmentPaths = {writeFile(m_dir->filePath(QStringLiteral("in/a.pdf")), pdfBytes())};
    const LetterFormAnswer<LetterSaveResult> saved
        = LetterForm::save(m_root, LetterForm::draft(v), std::nullopt).result();
    QVERIFY2(saved.value, qPrintable(saved.error));
    QVERIFY(saved.error.isEmpty());
    const std::optional<LetterRecord> stored = test::letters().getById(m_root, saved.value->record.id);
    QVERIFY(stored);
    QCOMPARE(stored->numberSeq, std::optional<int>(1));
    QCOMPARE(stored->attachments.size(), 1);
    // The saved letter took sequence 1, so the preview moves on to 2.
    QCOMPARE(LetterForm::nextSeqPreview(m_root, year).result(), qint64(2));

    // An edit changes the registered letter.
    v.edit = true;
    v.fields.body = QStringLiteral("متن تازه");
    // Passing the stored record makes the save an edit, and the id must stay the same.
    const LetterFormAnswer<LetterSaveResult> changed = LetterForm::save(m_root, LetterForm::draft(v), stored).result();
    QVERIFY2(changed.value, qPrintable(changed.error));
    QCOMPARE(changed.value->record.id, stored->id);
    QCOMPARE(test::letters().getById(m_root, stored->id)->body, QStringLiteral("متن تازه"));

    // The store's refusal reaches the form as it is.
    v.edit = false;
    // Month 13 is refused by the store itself. Its message reaches the form without the generic
    // prefix.
    v.fields.date = JalaliDate{1403, 13, 1};
    const LetterFormAnswer<LetterSaveResult> badDate
        = LetterForm::save(m_root, LetterForm::draft(v), std::nullopt).result();
    QVERIFY(!badDate.value);
    QCOMPARE(badDate.error, QStringLiteral("تاریخ نامه معتبر نیست"));

    // Any other failure is named as a failed save.
    const QString notAFolder = writeFile(m_dir->filePath(QStringLiteral("not-a-folder")), "x");
    // A plain file given as the archive root makes the save fail in a way the store does not name,
    // so the form wraps it in the generic failed-save prefix.
    const LetterFormAnswer<LetterSaveResult> failed
        = LetterForm::save(notAFolder, LetterForm::draft(filled()), std::nullopt).result();
    QVERIFY(!failed.value);
    QVERIFY2(failed.error.startsWith(QStringLiteral("خطا در ذخیره نامه: ")), qPrintable(failed.error));
}

void TestLettersForm::inspectJob()
{
    const QString pdf = writeFile(m_dir->filePath(QStringLiteral("in/scan.pdf")), pdfBytes());
    const LetterFormAnswer<LetterAttachmentInfo> good = LetterForm::inspectAttachment(pdf).result();
    QVERIFY2(good.value, qPrintable(good.error));
    QCOMPARE(good.value->mime, QStringLiteral("application/pdf"));
    QCOMPARE(good.value->originalName, QStringLiteral("scan.pdf"));

    const QString text = writeFile(m_dir->filePath(QStringLiteral("in/notes.txt")), "notes");
    // The store's own refusal is captured directly by catching LetterException. If nothing is
    // thrown, the text stays empty and the next check fails.
    QString refusal;
    try {
        LetterStore::inspectAttachment(text);
    } catch (const LetterException &e) {
        refusal = e.message();
    }
    QVERIFY(!refusal.isEmpty());
    const LetterFormAnswer<LetterAttachmentInfo> bad = LetterForm::inspectAttachment(text).result();
    QVERIFY(!bad.value);
    // The job must pass the store's message through unchanged, not replace it with its own
    // wording.
    QCOMPARE(bad.error, refusal);
}

QTEST_GUILESS_MAIN(TestLettersForm)
#include "test_letters_form.moc"
