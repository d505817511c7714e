/*
 * Drives the letter save path against a fresh temporary archive root: the ordered field checks,
 * outgoing numbering and its stored counter, folder placement by save time, attachment copying,
 * links, and rollback when the database transaction or a file step fails. Each test gets a new
 * directory and a fixed clock from init, and cleanup closes the archive index before that
 * directory is deleted. Saves go through two helpers: saveOk stops the run if a save is refused,
 * and saveError returns the refusal text. Outcomes are read back through SQL counts, meta values
 * and the files under letters/.
 */
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <cstring>

#include "core_archive/archive_letters_numbering.h"
#include "core_archive/archive_paths.h"
#include "core_archive/atomic_file.h"
#include "failing_file_operations.h"
#include "letters_fixture.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace velunor::testing;

namespace {
const QString MetaWarning = u"نامه در پایگاه داده ذخیره شد اما نسخه پشتیبان آن روی دیسک نوشته نشد. "
                            u"با «همگام‌سازی با دیسک» دوباره نوشته می‌شود."_qs;
const QString CountersWarning = u"شمارنده نامه‌ها روی دیسک نوشته نشد."_qs;
const QString ContactsWarning = u"لیست گیرنده/فرستنده روی دیسک نوشته نشد."_qs;

// Lets the first `allowed` renames through, then fails every one.
QString saveError(const QString &root, const LetterDraft &draft,
                  const std::optional<LetterRecord> &existing = std::nullopt)
{
    // Returns the message of the LetterException that save throws, or an empty QString when the
    // save succeeds. A comparison with an expected message therefore also fails if a save that
    // should be refused goes through.
    try {
        test::letters().save(root, draft, existing);
    } catch (const LetterException &error) {
        return error.message();
    }
    return QString();
}
} // namespace

class TestLettersSave : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    // Each row names the check by its position in the order save applies them; the first failing
    // check decides the message.
    void checksInOrder_data();
    void checksInOrder();
    void numberingScenario();
    void changedLetterKeepsFolderAndYear();
    void attachmentsAreCopiedByContent();
    void failedTransactionLeavesNoCopies();
    void failedCopyLeavesNoCopies();
    void fullDiskIsSaidAsSuch();
    void failedEditKeepsExistingFolder();
    void mirrorFailuresBecomeWarnings();
    void linksFollowRelatedIds();
    void removedAttachmentsOfOtherLettersAreIgnored();

private:
    // qFatal ends the whole test process, so a refused save here stops every remaining test rather
    // than failing one. Only the record is returned and any warnings are dropped.
    LetterRecord saveOk(const LetterDraft &draft, const std::optional<LetterRecord> &existing = std::nullopt)
    {
        try {
            return test::letters().save(m_root, draft, existing).record;
        } catch (const LetterException &error) {
            qFatal("save refused: %s", qPrintable(error.message()));
        }
    }
    // relDir is relative to the archive root, for example letters/1403/1403-12/<uid> as
    // numberingScenario checks.
    QString folderOf(const LetterRecord &letter) const { return m_root + u'/' + letter.relDir; }

    // m_dir owns the temporary tree, m_root is its archive subfolder, and m_clock fixes the time
    // that saves read.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FixedClock> m_clock;
    QString m_root;
};

void TestLettersSave::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Source files for attachments are written under m_dir's in/ folder, outside the archive root,
    // so filesUnder(m_root + "/letters") only ever sees copies the save made.
    m_root = m_dir->filePath(u"archive"_qs);
    QDir().mkpath(m_root);
    // 1403/12/30, the last day of a leap year.
    m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2025, 3, 20), QTime(10, 0)), true);
    // Every test starts only after the letters service reports the new root ready.
    QVERIFY(test::letters().isReady(m_root));
}

void TestLettersSave::cleanup()
{
    // The index is closed before m_dir is reset, because resetting m_dir deletes the directory
    // tree that holds the archive.
    test::archiveIndex().close();
    m_clock.reset();
    m_dir.reset();
}

void TestLettersSave::checksInOrder_data()
{
    // broken is a ';'-separated list of key=value edits applied to a valid draft; message is the
    // exact refusal text expected.
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("message");
    QTest::newRow("1 kind empty") << u"kind="_qs << u"نوع نامه (صادره یا وارده) را انتخاب کنید"_qs;
    QTest::newRow("1 kind unknown") << u"kind=OUT"_qs << u"نوع نامه (صادره یا وارده) را انتخاب کنید"_qs;
    QTest::newRow("2 kind changed") << u"kindChanged"_qs << u"نوع نامه پس از ثبت قابل تغییر نیست"_qs;
    QTest::newRow("3 status missing") << u"statusMissing"_qs << u"وضعیت نامه را انتخاب کنید"_qs;
    QTest::newRow("3 status unknown") << u"status=done"_qs << u"وضعیت نامه را انتخاب کنید"_qs;
    QTest::newRow("4 date 31 mehr") << u"date=1403/7/31"_qs << u"تاریخ نامه معتبر نیست"_qs;
    QTest::newRow("4 year 1299") << u"date=1299/1/1"_qs << u"تاریخ نامه معتبر نیست"_qs;
    // Both an out-of-range value and a three-digit value are refused with the same message.
    QTest::newRow("5 time 2460") << u"time=2460"_qs << u"ساعت باید بین ۰۰:۰۰ تا ۲۳:۵۹ باشد"_qs;
    QTest::newRow("5 time three digits") << u"time=930"_qs << u"ساعت باید بین ۰۰:۰۰ تا ۲۳:۵۹ باشد"_qs;
    QTest::newRow("6 recipient blank") << u"party=blank"_qs << u"گیرنده نامه را وارد کنید"_qs;
    QTest::newRow("6 sender blank") << u"inParty=blank"_qs << u"فرستنده نامه را وارد کنید"_qs;
    QTest::newRow("7 party 201") << u"party=201"_qs << u"نام گیرنده/فرستنده بیش از حد طولانی است"_qs;
    QTest::newRow("8 subject 201") << u"subject=201"_qs << u"موضوع نامه بیش از حد طولانی است"_qs;
    QTest::newRow("9 body blank") << u"body=blank"_qs << u"متن نامه را وارد کنید"_qs;
    QTest::newRow("10 body 50001") << u"body=50001"_qs << u"متن نامه بیش از حد طولانی است"_qs;
    // Zero, a too-large number and a value with a letter in it all give the same refusal.
    QTest::newRow("11 typed zero") << u"seq=0"_qs << u"شماره نامه صادره باید عدد صحیح مثبت باشد"_qs;
    QTest::newRow("11 typed 1e9") << u"seq=1000000000"_qs << u"شماره نامه صادره باید عدد صحیح مثبت باشد"_qs;
    QTest::newRow("11 typed letters") << u"seq=12a"_qs << u"شماره نامه صادره باید عدد صحیح مثبت باشد"_qs;
    QTest::newRow("12 incoming hyphen") << u"incoming=12-3"_qs << u"شماره نامه وارده را وارد کنید (فقط عدد و /)"_qs;
    QTest::newRow("12 incoming slashes") << u"incoming=//"_qs << u"شماره نامه وارده را وارد کنید (فقط عدد و /)"_qs;
    QTest::newRow("13 attachment missing") << u"attachment=missing"_qs << u"فایل «نیست.pdf» پیدا نشد"_qs;
    QTest::newRow("13 attachment unknown")
        << u"attachment=text"_qs << u"فرمت فایل «note.txt» مجاز نیست. فقط JPG، PNG، WEBP و PDF قابل پیوست است"_qs;
    // Status and date are both broken here, and the status message is expected because that check
    // runs before the date check.
    QTest::newRow("first failing check wins") << u"status=done;date=1403/7/31"_qs << u"وضعیت نامه را انتخاب کنید"_qs;
}

void TestLettersSave::checksInOrder()
{
    QFETCH(QString, broken);
    QFETCH(QString, message);

    // existing stays empty unless the kindChanged edit saves an incoming letter first, so the
    // draft's kind differs from the saved record's.
    std::optional<LetterRecord> existing;
    LetterDraft draft = validDraft();
    // A valid attachment that must never be copied when a check fails.
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/ok.pdf"_qs), pdfBytes())};
    // section(u'=', 1) keeps everything after the first '=', and a part with no '=' such as
    // kindChanged gets an empty value.
    for (const QString &part : broken.split(u';')) {
        const QString key = part.section(u'=', 0, 0);
        const QString value = part.section(u'=', 1);
        if (key == u"kind") {
            draft.kind = value;
        } else if (key == u"kindChanged") {
            existing = saveOk(validDraft(LetterKind::In));
        } else if (key == u"statusMissing") {
            draft.status.reset();
        } else if (key == u"status") {
            draft.status = value;
        } else if (key == u"date") {
            const QStringList ymd = value.split(u'/');
            draft.date = JalaliDate{ymd[0].toInt(), ymd[1].toInt(), ymd[2].toInt()};
        } else if (key == u"time") {
            draft.timeHm = value;
        } else if (key == u"party" || key == u"inParty") {
            if (key == u"inParty")
                draft = [&] {
                    LetterDraft in = validDraft(LetterKind::In);
                    in.newAttachmentPaths = draft.newAttachmentPaths;
                    return in;
                }();
            // The blank value mixes a space, a tab and a no-break space, so the check must treat
            // U+00A0 as whitespace; the other value is 201 characters.
            draft.party = value == u"blank" ? u" \t\u00A0"_qs : QString(201, u'ن');
        } else if (key == u"subject") {
            draft.subject = QString(201, u'م');
        } else if (key == u"body") {
            // The blank body contains CR, LF, tab, space and the control character U+0007, and it
            // is still refused as empty.
            draft.body = value == u"blank" ? u"\r\n\t \u0007"_qs : QString(50001, u'م');
        } else if (key == u"seq") {
            // A typed number is only used when autoNumber is off.
            draft.autoNumber = false;
            draft.numberText = value;
        } else if (key == u"incoming") {
            // The incoming-number check applies only to incoming letters, so the kind is switched
            // here.
            draft.kind = LetterKind::In;
            draft.numberText = value;
        } else if (key == u"attachment") {
            // The missing path is never written; the text file exists but its format is refused.
            draft.newAttachmentPaths.append(value == u"missing"
                                                ? m_dir->filePath(u"in/نیست.pdf"_qs)
                                                : writeFile(m_dir->filePath(u"in/note.txt"_qs), "plain text"));
        }
    }

    // Snapshots taken before the refused save. Afterwards there must be no new letter, no
    // attachment row, no change under letters/ (so ok.pdf was never copied) and no 1403 counter.
    // The kindChanged row passes this last check as well, because its earlier incoming save
    // creates no counter.
    const qint64 lettersBefore = scalar(m_root, u"SELECT COUNT(*) FROM letters"_qs);
    const QStringList filesBefore = filesUnder(m_root + u"/letters"_qs);
    QCOMPARE(saveError(m_root, draft, existing), message);
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letters"_qs), lettersBefore);
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letter_attachments"_qs), 0);
    QCOMPARE(filesUnder(m_root + u"/letters"_qs), filesBefore);
    QVERIFY(!metaValue(m_root, LetterNumbering::counterKey(1403)));
}

void TestLettersSave::numberingScenario()
{
    // Before any save the preview is 1, and the shown number is the year followed by the sequence:
    // "1403" + "1" gives "14031".
    QCOMPARE(test::letters().nextSeqPreview(m_root, 1403), 1);
    QCOMPARE(test::letters().stats(m_root).nextNumber, u"14031"_qs);

    // The first letter of a year.
    const LetterRecord first = saveOk(validDraft());
    QCOMPARE(first.numberYear, 1403);
    QCOMPARE(first.numberSeq, 1);
    QCOMPARE(first.number, u"14031"_qs);
    QCOMPARE(first.uid.size(), 23);
    QCOMPARE(first.relDir, u"letters/1403/1403-12/"_qs + first.uid);
    // The counter stores the next free sequence, 2 after the first letter, and counters.json
    // mirrors it.
    QCOMPARE(metaValue(m_root, u"letter_out_seq_1403"_qs), u"2"_qs);
    QCOMPARE(readText(m_root + u"/letters/counters.json"_qs),
             u"{\n  \"schema\": 1,\n  \"out\": {\n    \"1403\": 2\n  }\n}"_qs);

    // A typed larger number moves the counter; a typed free smaller one does not.
    LetterDraft typed = validDraft();
    typed.autoNumber = false;
    typed.numberText = u"500"_qs;
    QCOMPARE(saveOk(typed).number, u"1403500"_qs);
    // A typed 500 sets the counter to 501; a typed 5, below the counter, leaves it at 501.
    QCOMPARE(metaValue(m_root, u"letter_out_seq_1403"_qs), u"501"_qs);
    typed.numberText = u"5"_qs;
    QCOMPARE(saveOk(typed).numberSeq, 5);
    QCOMPARE(metaValue(m_root, u"letter_out_seq_1403"_qs), u"501"_qs);

    // A taken number is refused, nothing is added.
    typed.numberText = u"500"_qs;
    QCOMPARE(saveError(m_root, typed), u"شماره 1403500 قبلاً برای نامه صادره دیگری ثبت شده است"_qs);
    // The count is 3 (sequences 1, 500 and 5); the refused duplicate added no row.
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letters"_qs), 3);

    // Persian digits with spaces around them.
    typed.numberText = u" ۷ "_qs;
    // The Persian digit is read as 7 once the surrounding spaces are trimmed.
    QCOMPARE(saveOk(typed).number, u"14037"_qs);

    // Two forms that showed the same preview get consecutive numbers.
    QCOMPARE(test::letters().nextSeqPreview(m_root, 1403), 501);
    QCOMPARE(saveOk(validDraft()).numberSeq, 501);
    QCOMPARE(saveOk(validDraft()).numberSeq, 502);

    // Across Nowruz: a letter dated in the old year but saved in the new one is
    // numbered in the new year and filed under the save time.
    m_clock->set(QDateTime(QDate(2025, 3, 21), QTime(0, 5)));
    LetterDraft lastYear = validDraft();
    lastYear.date = JalaliDate{1403, 12, 29};
    const LetterRecord nowruz = saveOk(lastYear);
    // At 00:05 on the first day of 1404 the number year and the folder follow the save time, while
    // jy keeps the letter's own date year.
    QCOMPARE(nowruz.numberYear, 1404);
    QCOMPARE(nowruz.number, u"14041"_qs);
    QVERIFY(nowruz.relDir.startsWith(u"letters/1404/1404-01/"_qs));
    QCOMPARE(nowruz.jy, 1403);

    // The same sequence in another number year is accepted.
    typed.numberText = u"500"_qs;
    // 500 is free in 1404 because uniqueness is checked within a number year; the 1404 counter
    // moves from 2 to 501.
    QCOMPARE(saveOk(typed).number, u"1404500"_qs);

    // An incoming number may repeat any number.
    LetterDraft incoming = validDraft(LetterKind::In);
    incoming.numberText = u"1404500"_qs;
    // The incoming letter may repeat an outgoing number, and it is saved twice with the same
    // number; it never gets a number year.
    QCOMPARE(saveOk(incoming).number, u"1404500"_qs);
    QVERIFY(!saveOk(incoming).numberYear.has_value());

    const LetterStats stats = test::letters().stats(m_root);
    QCOMPARE(stats.nextNumber, u"1404501"_qs);
    // Ten letters in total: seven in 1403, the two 1404 outgoing letters after the new year, and
    // the two incoming ones. nextNumber comes from the 1404 counter because the clock is in 1404.
    QCOMPARE(stats.total, 10);
    QCOMPARE(readText(m_root + u"/letters/counters.json"_qs),
             u"{\n  \"schema\": 1,\n  \"out\": {\n    \"1403\": 503,\n    \"1404\": 501\n  }\n}"_qs);
}

void TestLettersSave::changedLetterKeepsFolderAndYear()
{
    LetterDraft draft = validDraft();
    draft.autoNumber = false;
    draft.numberText = u"40"_qs;
    const LetterRecord saved = saveOk(draft);
    LetterDraft other = validDraft();
    other.autoNumber = false;
    other.numberText = u"41"_qs;
    const LetterRecord second = saveOk(other);

    // The edit happens a month later and into a new year, yet id, uid, folder, number year, number
    // and createdAt stay as first saved; only updatedAt and the date fields jy and jm change.
    m_clock->set(QDateTime(QDate(2025, 4, 25), QTime(8, 0)));
    draft.date = JalaliDate{1404, 2, 5};
    draft.subject = u"اصلاح شده"_qs;
    const LetterRecord changed = saveOk(draft, saved);
    QCOMPARE(changed.id, saved.id);
    QCOMPARE(changed.uid, saved.uid);
    QCOMPARE(changed.relDir, saved.relDir);
    QCOMPARE(changed.numberYear, 1403);
    QCOMPARE(changed.number, u"140340"_qs);
    QCOMPARE(changed.createdAt, saved.createdAt);
    QVERIFY(changed.updatedAt > saved.updatedAt);
    QCOMPARE(changed.jy, 1404);
    QCOMPARE(changed.jm, 2);

    // A changed letter cannot take another letter's number of its year.
    other.numberText = u"40"_qs;
    QCOMPARE(saveError(m_root, other, second), u"شماره 140340 قبلاً برای نامه صادره دیگری ثبت شده است"_qs);
}

void TestLettersSave::attachmentsAreCopiedByContent()
{
    LetterDraft draft = validDraft();
    // PDF bytes saved under a .jpg name: the stored type follows the content, giving
    // application/pdf and a .pdf copy, while originalName keeps scan.jpg.
    const QByteArray pdf = pdfBytes("scanned");
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/scan.jpg"_qs), pdf),
                                writeFile(m_dir->filePath(u"in/photo.png"_qs), pngBytes())};
    const LetterRecord saved = saveOk(draft);
    QCOMPARE(saved.attachments.size(), 2);
    const LetterAttachment &first = saved.attachments[0];
    // The copy is named att_ plus 17 lowercase letters or digits plus the extension, and that
    // middle part is the attachment uid.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(u"att_[a-z0-9]{17}\\.pdf"_qs))
                 .match(first.fileName)
                 .hasMatch(),
             qPrintable(first.fileName));
    QCOMPARE(first.fileName, u"att_"_qs + first.uid + u".pdf"_qs);
    QCOMPARE(first.mime, u"application/pdf"_qs);
    QCOMPARE(first.originalName, u"scan.jpg"_qs);
    QCOMPARE(first.size, pdf.size());
    // sha256 is the lowercase hex digest of the copied bytes, and uploadedAt equals the letter's
    // createdAt for attachments added with it.
    QCOMPARE(first.sha256, QString::fromLatin1(QCryptographicHash::hash(pdf, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(first.uploadedAt, saved.createdAt);
    QFile copy(folderOf(saved) + u'/' + first.fileName);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), pdf);
    QCOMPARE(saved.attachments[1].mime, u"image/png"_qs);
    // The letter folder holds exactly the two copies and meta.json.
    QCOMPARE(filesUnder(folderOf(saved)),
             QStringList({first.fileName, saved.attachments[1].fileName, u"meta.json"_qs}));
}

void TestLettersSave::failedTransactionLeavesNoCopies()
{
    // The trigger aborts any insert into letter_attachments, so the save's transaction fails after
    // the letter and contact rows were attempted.
    execSql(m_root,
            u"CREATE TRIGGER refuse_attachment BEFORE INSERT ON letter_attachments "
            u"BEGIN SELECT RAISE(ABORT, 'boom'); END"_qs);
    LetterDraft draft = validDraft();
    draft.saveContact = true;
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/a.pdf"_qs), pdfBytes())};
    // The driver's words go to the console; the user reads Persian.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"archive index: .*boom"_qs));
    // The driver's text appears only in the console warning; the user gets a fixed message.
    const QString error = saveError(m_root, draft);
    QCOMPARE(
        error,
        u"ذخیره نامه در پایگاه داده ناموفق بود: این تغییر با اطلاعات ثبت‌شده در بایگانی سازگار نیست"_qs);
    // Nothing survives the rollback: no letter, no contact despite saveContact, no 1403 counter
    // and no files.
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letters"_qs), 0);
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letter_contacts"_qs), 0);
    QVERIFY(!metaValue(m_root, u"letter_out_seq_1403"_qs));
    QCOMPARE(filesUnder(m_root + u"/letters"_qs), QStringList());
    // The letter folder this save made is gone; its month folder holds nothing.
    QCOMPARE(QDir(m_root + u"/letters/1403/1403-12"_qs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestLettersSave::failedCopyLeavesNoCopies()
{
    LetterDraft draft = validDraft();
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/a.pdf"_qs), pdfBytes()),
                                writeFile(m_dir->filePath(u"in/b.png"_qs), pngBytes())};
    auto disk = std::make_shared<test::FailingFileOperations>();
    // disk replaces file operations only while scope lives, so the checks after the block run
    // against the real file system.
    disk->failAt(test::FailingFileOperations::Step::Rename, 2, true);
    QString error;
    {
        test::ScopedFileOperations scope(disk);
        error = saveError(m_root, draft);
    }
    // Copy failures get a message telling the user to close the file and retry, and neither copy
    // nor a letter row remains.
    QCOMPARE(error, u"کپی فایل پیوست در بایگانی ناموفق بود. اگر فایل باز است آن را ببندید و دوباره تلاش کنید."_qs);
    QCOMPARE(filesUnder(m_root + u"/letters"_qs), QStringList());
    QCOMPARE(QDir(m_root + u"/letters/1403/1403-12"_qs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letters"_qs), 0);
}

void TestLettersSave::fullDiskIsSaidAsSuch()
{
    LetterDraft draft = validDraft();
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/a.pdf"_qs), pdfBytes())};
    auto disk = std::make_shared<test::FailingFileOperations>();
    // The failure reason carries the system's ENOSPC text, and save reports a dedicated disk-full
    // message rather than the generic copy message.
    disk->reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    disk->failAt(test::FailingFileOperations::Step::Write);
    QString error;
    {
        test::ScopedFileOperations scope(disk);
        error = saveError(m_root, draft);
    }
    QCOMPARE(error, u"فضای دیسک پر است"_qs);
    QCOMPARE(filesUnder(m_root + u"/letters"_qs), QStringList());
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letters"_qs), 0);
}

void TestLettersSave::failedEditKeepsExistingFolder()
{
    LetterDraft draft = validDraft();
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/a.pdf"_qs), pdfBytes())};
    const LetterRecord saved = saveOk(draft);
    const QStringList before = filesUnder(folderOf(saved));

    // The trigger is added only after the first save succeeded, so just the edit fails.
    execSql(m_root,
            u"CREATE TRIGGER refuse_attachment BEFORE INSERT ON letter_attachments "
            u"BEGIN SELECT RAISE(ABORT, 'boom'); END"_qs);
    draft.subject = u"تغییر"_qs;
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/b.png"_qs), pngBytes())};
    QVERIFY(saveError(m_root, draft, saved).startsWith(u"ذخیره نامه در پایگاه داده ناموفق بود: "_qs));
    // The failed edit leaves the folder unchanged (no b.png) and keeps the stored subject.
    QCOMPARE(filesUnder(folderOf(saved)), before);
    QCOMPARE(test::letters().getById(m_root, saved.id)->subject, saved.subject);
}

void TestLettersSave::mirrorFailuresBecomeWarnings()
{
    const LetterRecord saved = saveOk(validDraft());
    // A folder in place of the temporary file makes every atomic write to the target fail.
    QVERIFY(QDir().mkpath(folderOf(saved) + u"/meta.json.tmp/x"_qs));
    QVERIFY(QDir().mkpath(m_root + u"/letters/counters.json.tmp/x"_qs));
    QVERIFY(QDir().mkpath(m_root + u"/letters/contacts.json.tmp/x"_qs));

    LetterDraft draft = validDraft();
    draft.saveContact = true;
    draft.body = u"متن تازه"_qs;
    // save is called directly to read the warnings. Mirror failures do not undo the database work:
    // the new body and the saved contact are both stored.
    const LetterSaveResult result = test::letters().save(m_root, draft, saved);
    QCOMPARE(result.warnings, QStringList({MetaWarning, CountersWarning, ContactsWarning}));
    QCOMPARE(result.record.body, u"متن تازه"_qs);
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letter_contacts"_qs), 1);
}

void TestLettersSave::linksFollowRelatedIds()
{
    const LetterRecord a = saveOk(validDraft());
    const LetterRecord b = saveOk(validDraft());
    LetterDraft draft = validDraft();
    // 9999 matches no letter and is dropped without an error, so only two links are made. Linking
    // also rewrites the linked letter's meta.json to mention c.
    draft.relatedIds = {a.id, b.id, 9999};
    const LetterRecord c = saveOk(draft);
    QCOMPARE(c.related.size(), 2);
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letter_links"_qs), 2);
    QVERIFY(readText(folderOf(a) + u"/meta.json"_qs).contains(c.uid));

    // Its own id links nothing; dropping a letter unlinks it and rewrites its mirror.
    draft.relatedIds = {b.id, c.id};
    const LetterRecord changed = saveOk(draft, c);
    QCOMPARE(changed.related.size(), 1);
    QCOMPARE(changed.related[0].id, b.id);
    QVERIFY(!readText(folderOf(a) + u"/meta.json"_qs).contains(c.uid));
    QVERIFY(readText(folderOf(b) + u"/meta.json"_qs).contains(c.uid));
}

void TestLettersSave::removedAttachmentsOfOtherLettersAreIgnored()
{
    LetterDraft withFile = validDraft();
    withFile.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/a.pdf"_qs), pdfBytes())};
    const LetterRecord owner = saveOk(withFile);
    // Both letters are saved from the same source file, and each gets its own copy and attachment
    // id.
    const LetterRecord other = saveOk(withFile);

    LetterDraft draft = withFile;
    draft.newAttachmentPaths.clear();
    // An attachment id belonging to another letter is ignored: owner keeps its one attachment and
    // other's file stays on disk.
    draft.removedAttachmentIds = {other.attachments[0].id};
    QCOMPARE(saveOk(draft, owner).attachments.size(), 1);
    QVERIFY(QFile::exists(folderOf(other) + u'/' + other.attachments[0].fileName));

    // Removing owner's own attachment deletes its row and its copy, with no warnings.
    draft.removedAttachmentIds = {owner.attachments[0].id};
    const LetterSaveResult result = test::letters().save(m_root, draft, owner);
    QVERIFY(result.warnings.isEmpty());
    QCOMPARE(result.record.attachments.size(), 0);
    QVERIFY(!QFile::exists(folderOf(owner) + u'/' + owner.attachments[0].fileName));
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application, and the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestLettersSave)
#include "test_letters_save.moc"
