/*
 * Exercises how the letters store restores letters into a temporary archive. It covers the checks
 * and normalisation insertFromJson applies to backed-up letter objects and their attachments, a
 * full backup and restore into an empty archive, date filtering in backups, an index opened
 * read-only, and numbering that survives a lost index. It also covers the nesting limit on
 * meta.json and counters.json, side files that can only raise counters, durable writing of side
 * files, and reconciling month folders. init gives each test a fresh directory, a fixed clock and
 * an archive root. cleanup closes the shared archive index before the directory is deleted,
 * because test::letters() and test::archiveIndex() persist across tests.
 */
#include <QRegularExpression>
#include <QTest>

#include "core_archive/archive_error.h"
#include "core_archive/archive_letters_numbering.h"
#include "core_archive/archive_paths.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/local_time.h"
#include "failing_file_operations.h"
#include "hostile_input.h"
#include "letters_fixture.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace velunor::testing;

namespace {

// Used both as the uid inside letterObject and as the last folder of RelDir; insertFromJson
// refuses a folder whose name is not the letter's uid.
const QString Uid = u"abc123def456ghi7890123"_qs;
const QString RelDir = u"letters/1403/1403-12/"_qs + Uid;

// A complete outgoing letter record that insertFromJson accepts: year 1403, sequence 5, number
// "14035". Each refusal row changes one key so only one check can fail.
OrderedJson letterObject(const QString &uid = Uid)
{
    return OrderedJson{{"schema", 1},
                       {"kind", "letter"},
                       {"uid", uid.toStdString()},
                       {"letterKind", "out"},
                       {"number", "14035"},
                       {"numberYear", 1403},
                       {"numberSeq", 5},
                       {"jalali", {{"y", 1403}, {"m", 12}, {"d", 20}}},
                       {"timeHm", "0930"},
                       {"party", "اداره ثبت"},
                       {"status", "sent"},
                       {"subject", "استعلام"},
                       {"body", "متن"},
                       {"createdAt", "2025-03-10T09:00:00.000"},
                       {"updatedAt", "2025-03-11T10:00:00.000"},
                       {"attachments", OrderedJson::array()},
                       {"related", OrderedJson::array()}};
}

// Turns a refused insert into its message and returns an empty string when the insert succeeds.
// Exceptions other than LetterException pass through.
QString insertError(const QString &root, const QString &relDir, const OrderedJson &letter)
{
    try {
        test::letters().insertFromJson(root, relDir, letter);
    } catch (const LetterException &error) {
        return error.message();
    }
    return QString();
}

Letterhead sampleLetterhead(const QString &city = u"تهران"_qs)
{
    Letterhead letterhead;
    letterhead.officeNumber = u"۱۲"_qs;
    letterhead.city = city;
    letterhead.notaryName = u"علی رضایی"_qs;
    letterhead.address = u"خیابان آزادی پلاک ۷"_qs;
    letterhead.phone1 = u"۰۲۱۸۸۸۸۸۸۸"_qs;
    return letterhead;
}

} // namespace

class TestLettersRestore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void insertRefusals_data();
    void insertRefusals();
    void insertTakesValuesAsStored();
    void restoredTimeKeepsMicroseconds_data();
    void restoredTimeKeepsMicroseconds();
    void restoredAttachments();
    void roundTrip();
    void backupHonoursDateTestButKeepsNamesAndLetterhead();
    void backupLeavesLinksOut();
    void readOnlyArchiveListsAndRefusesWrites();
    void lostIndexKeepsNumbering_data();
    void lostIndexKeepsNumbering();
    void deepMetaJsonIsUnreadable_data();
    void deepMetaJsonIsUnreadable();
    void sideFilesOnlyRaiseCounters();
    void sideFilesAreMadeDurableTogether_data();
    void sideFilesAreMadeDurableTogether();
    void reconcileHealsAndRestores();

private:
    // Creates a folder under the temporary directory to serve as a separate archive root, such as
    // the restore target in roundTrip.
    QString newRoot(const QString &name)
    {
        const QString root = m_dir->filePath(name);
        QDir().mkpath(root);
        return root;
    }
    // A refused save stops the whole run through qFatal, which does not return, so no value is
    // needed after the catch.
    LetterRecord saveOk(const QString &root, const LetterDraft &draft)
    {
        try {
            return test::letters().save(root, draft).record;
        } catch (const LetterException &error) {
            qFatal("save refused: %s", qPrintable(error.message()));
        }
    }

    // Owns every file the test writes; resetting it in cleanup deletes them.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FixedClock> m_clock;
    QString m_root;
};

void TestLettersRestore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The fixed time lands validDraft letters in the letters/1403/1403-12 month folder with number
    // year 1403, which the paths and numbers below rely on.
    m_clock = std::make_unique<FixedClock>(QDateTime(QDate(2025, 3, 20), QTime(10, 0)), true);
    m_root = newRoot(u"archive"_qs);
    QVERIFY(test::letters().isReady(m_root));
}

void TestLettersRestore::cleanup()
{
    // The shared index is closed first, so the index file inside m_dir is released before the
    // directory is removed.
    test::archiveIndex().close();
    m_clock.reset();
    m_dir.reset();
}

// Column "key" names the JSON key to change. "relDir" replaces the folder instead, "again" inserts
// the letter once so the second insert meets a duplicate uid, and an "in:" prefix first switches
// the letter to incoming.
void TestLettersRestore::insertRefusals_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // JSON text; empty removes the key
    QTest::addColumn<QString>("message");
    const QString uid = u"شناسه نامه نامعتبر است"_qs;
    QTest::newRow("1 uid number") << u"uid"_qs << u"123456"_qs << uid;
    QTest::newRow("1 uid short") << u"uid"_qs << u"\"abc12\""_qs << uid;
    QTest::newRow("1 uid upper case") << u"uid"_qs << u"\"ABCDEF123\""_qs << uid;
    // Even a trailing newline is refused, so the uid check must cover the whole string.
    QTest::newRow("1 uid trailing newline") << u"uid"_qs << u"\"abcdef123\\n\""_qs << uid;
    QTest::newRow("1 uid with path") << u"uid"_qs << u"\"../abcdef\""_qs << uid;
    QTest::newRow("2 kind") << u"letterKind"_qs << u"\"letter\""_qs << u"نوع نامه نامعتبر است"_qs;
    QTest::newRow("3 status unknown") << u"status"_qs << u"\"done\""_qs << u"وضعیت نامه نامعتبر است"_qs;
    QTest::newRow("3 status missing") << u"status"_qs << QString() << u"وضعیت نامه نامعتبر است"_qs;
    QTest::newRow("4 date impossible") << u"jalali"_qs << u"{\"y\":1403,\"m\":7,\"d\":31}"_qs
                                       << u"تاریخ نامه نامعتبر است"_qs;
    QTest::newRow("4 date as text") << u"jalali"_qs << u"{\"y\":\"1403\",\"m\":1,\"d\":1}"_qs
                                    << u"تاریخ نامه نامعتبر است"_qs;
    // 1403.0 is a JSON floating-point value and is refused although its value is whole; date parts
    // must be JSON integers.
    QTest::newRow("4 date fraction") << u"jalali"_qs << u"{\"y\":1403.0,\"m\":1,\"d\":1}"_qs
                                     << u"تاریخ نامه نامعتبر است"_qs;
    QTest::newRow("5 time missing") << u"timeHm"_qs << QString() << u"ساعت نامه نامعتبر است"_qs;
    QTest::newRow("5 time 2460") << u"timeHm"_qs << u"\"2460\""_qs << u"ساعت نامه نامعتبر است"_qs;
    QTest::newRow("6 party blank") << u"party"_qs << u"\"  \""_qs << u"گیرنده/فرستنده نامعتبر است"_qs;
    QTest::newRow("6 party 250") << u"party"_qs << u"\""_qs + QString(250, u'ن') + u"\""_qs
                                 << u"گیرنده/فرستنده نامعتبر است"_qs;
    QTest::newRow("7 year 1299") << u"numberYear"_qs << u"1299"_qs << u"شماره نامه صادره نامعتبر است"_qs;
    QTest::newRow("7 sequence 0") << u"numberSeq"_qs << u"0"_qs << u"شماره نامه صادره نامعتبر است"_qs;
    QTest::newRow("7 sequence text") << u"numberSeq"_qs << u"\"5\""_qs << u"شماره نامه صادره نامعتبر است"_qs;
    QTest::newRow("7 sequence past the largest")
        << u"numberSeq"_qs << u"1000000000"_qs << u"شماره نامه صادره نامعتبر است"_qs;
    QTest::newRow("8 incoming number") << u"in:number"_qs << u"\"12-3\""_qs << u"شماره نامه وارده نامعتبر است"_qs;
    QTest::newRow("9 body 50001") << u"body"_qs << u"\""_qs + QString(50001, u'م') + u"\""_qs
                                  << u"متن نامه بیش از حد طولانی است"_qs;
    QTest::newRow("10 folder of another kind")
        << u"relDir"_qs << u"video/1403/1403-12/x"_qs << u"مسیر نامه نامعتبر است"_qs;
    QTest::newRow("10 folder leaving the root")
        << u"relDir"_qs << u"letters/../../1403/1403-12/"_qs + Uid << u"مسیر نامه نامعتبر است"_qs;
    // The folder has the right shape but names a different uid, so it is refused.
    QTest::newRow("10 folder of another uid")
        << u"relDir"_qs << u"letters/1403/1403-12/abcdef123"_qs << u"مسیر نامه نامعتبر است"_qs;
    QTest::newRow("uid already present") << u"again"_qs << QString() << u"این نامه قبلاً در بایگانی وجود دارد"_qs;
}

void TestLettersRestore::insertRefusals()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, message);
    OrderedJson letter = letterObject();
    QString relDir = RelDir;
    if (key == u"relDir") {
        relDir = value;
    } else if (key == u"again") {
        test::letters().insertFromJson(m_root, relDir, letter);
    } else {
        QString field = key;
        if (field.startsWith(u"in:"_qs)) {
            letter["letterKind"] = "in";
            field = field.mid(3);
        }
        if (value.isEmpty())
            letter.erase(field.toStdString());
        else
            letter[field.toStdString()] = OrderedJson::parse(value.toStdString());
    }
    // Counting rows before and after proves that a refused insert leaves no partial row behind.
    const qint64 before = scalar(m_root, u"SELECT COUNT(*) FROM letters"_qs);
    QCOMPARE(insertError(m_root, relDir, letter), message);
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letters"_qs), before);
}

// On insert the number is rebuilt from year and sequence (the "999" is ignored), the subject is
// cut to 200 characters, an empty body stays empty, and a missing updatedAt takes the createdAt
// time.
void TestLettersRestore::insertTakesValuesAsStored()
{
    OrderedJson letter = letterObject();
    letter["number"] = "999";
    letter["subject"] = QString(250, u'م').toStdString();
    letter["body"] = "";
    letter.erase("updatedAt");
    const qint64 id = test::letters().insertFromJson(m_root, RelDir, letter);
    const LetterRecord stored = *test::letters().getById(m_root, id);
    QCOMPARE(stored.number, u"14035"_qs);
    QCOMPARE(stored.subject, QString(200, u'م'));
    QCOMPARE(stored.body, QString());
    QCOMPARE(stored.relDir, RelDir);
    QCOMPARE(LocalTime::format(stored.updatedAt), u"2025-03-10T09:00:00.000"_qs);
    // Restoring adds no counter; the next number still lies above the restored one.
    QVERIFY(!metaValue(m_root, u"letter_out_seq_1403"_qs));
    QCOMPARE(test::letters().nextSeqPreview(m_root, 1403), 6);

    OrderedJson incoming = letterObject(u"inc0001"_qs);
    incoming["letterKind"] = "in";
    // An incoming number has Persian digits turned into Latin ones and the spaces around the slash
    // removed; an incoming letter has no number year.
    incoming["number"] = "۱۲ / ۳۴";
    const LetterRecord in = *test::letters().getById(
        m_root, test::letters().insertFromJson(m_root, u"letters/1403/1403-12/inc0001"_qs, incoming));
    QCOMPARE(in.number, u"12/34"_qs);
    QVERIFY(!in.numberYear);
}

// Six-digit fractions are stored in full. A fraction that is whole milliseconds is stored with
// three digits, and a shorter fraction is padded to milliseconds (".5" becomes ".500").
void TestLettersRestore::restoredTimeKeepsMicroseconds_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("stored");
    QTest::newRow("microseconds") << u"2025-03-10T09:00:09.123456"_qs << u"2025-03-10T09:00:09.123456"_qs;
    QTest::newRow("milliseconds only") << u"2025-03-10T09:00:09.123000"_qs << u"2025-03-10T09:00:09.123"_qs;
    QTest::newRow("short fraction") << u"2025-03-10T09:00:09.5"_qs << u"2025-03-10T09:00:09.500"_qs;
    QTest::newRow("sub-millisecond only") << u"2025-03-10T09:00:09.000001"_qs << u"2025-03-10T09:00:09.000001"_qs;
}

void TestLettersRestore::restoredTimeKeepsMicroseconds()
{
    QFETCH(QString, read);
    QFETCH(QString, stored);
    OrderedJson letter = letterObject();
    letter["createdAt"] = read.toStdString();
    letter["updatedAt"] = read.toStdString();
    const qint64 id = test::letters().insertFromJson(m_root, RelDir, letter);
    QCOMPARE(scalarText(m_root, u"SELECT created_at FROM letters WHERE id = "_qs + QString::number(id)), stored);
    QCOMPARE(scalarText(m_root, u"SELECT updated_at FROM letters WHERE id = "_qs + QString::number(id)), stored);
    // Written back into a meta.json, the time is the same text.
    const LetterRecord record = *test::letters().getById(m_root, id);
    // toMetaJson writes the time back as the same text the index holds, so meta.json matches what
    // was restored.
    QCOMPARE(QString::fromStdString(record.toMetaJson()["createdAt"].get<std::string>()), stored);
}

// Of the eight entries, only three survive. A repeated uid, a link leading out of the folder, a
// file that is absent, a file name with a path part and a bare string are all dropped.
void TestLettersRestore::restoredAttachments()
{
    const QString folder = m_root + u'/' + RelDir;
    writeFile(folder + u"/att_aaaaaa1.pdf"_qs, pdfBytes());
    writeFile(folder + u"/att_bbbbbb2.png"_qs, pngBytes());
    // The content is not a real JPEG, yet the stored mime is image/jpeg.
    writeFile(folder + u"/att_cccccc3.jpg"_qs, "jpeg");
    const QString outside = writeFile(m_dir->filePath(u"private.pdf"_qs), pdfBytes("secret"));
#ifdef Q_OS_UNIX
    // A link out of the folder (on Windows QFile::link makes a shortcut file, not
    // a link: the row is then a missing file, refused as well).
    QVERIFY(QFile::link(outside, folder + u"/att_dddddd4.pdf"_qs));
#else
    Q_UNUSED(outside);
#endif
    // Sixty-four lower-case hex characters are kept as the hash; the upper-case form given for the
    // PNG is dropped.
    const QString lower(64, u'a');
    OrderedJson letter = letterObject();
    letter["attachments"] = OrderedJson::array({
        {{"uid", "aaaaaa1"},
         {"fileName", "att_aaaaaa1.pdf"},
         {"originalName", "نامه?.pdf"},
         {"sha256", lower.toStdString()},
         {"uploadedAt", "2025-03-12T08:00:00.000"}},
        {{"uid", "aaaaaa1"}, {"fileName", "att_aaaaaa1.pdf"}},
        {{"uid", "bbbbbb2"}, {"fileName", "att_bbbbbb2.png"}, {"sha256", QString(64, u'A').toStdString()}},
        {{"uid", "BAD"}, {"fileName", "att_cccccc3.jpg"}, {"originalName", 5}},
        {{"uid", "dddddd4"}, {"fileName", "att_dddddd4.pdf"}},
        {{"uid", "eeeeee5"}, {"fileName", "att_eeeeee5.pdf"}},
        {{"uid", "ffffff6"}, {"fileName", "../att_ffffff6.pdf"}},
        "att_gggggg7.pdf",
    });
    const LetterRecord stored = *test::letters().getById(m_root,
                                                         test::letters().insertFromJson(m_root, RelDir, letter));
    QCOMPARE(stored.attachments.size(), 3);
    const LetterAttachment &pdf = stored.attachments[0];
    QCOMPARE(pdf.uid, u"aaaaaa1"_qs);
    // The "?" in the original name becomes "_".
    QCOMPARE(pdf.originalName, u"نامه_.pdf"_qs);
    QCOMPARE(pdf.mime, u"application/pdf"_qs);
    // The size is measured from the file on disk; no size appears in the JSON.
    QCOMPARE(pdf.size, pdfBytes().size());
    QCOMPARE(pdf.sha256, lower);
    QCOMPARE(LocalTime::format(pdf.uploadedAt), u"2025-03-12T08:00:00.000"_qs);
    const LetterAttachment &png = stored.attachments[1];
    QCOMPARE(png.mime, u"image/png"_qs);
    QVERIFY(!png.sha256);
    // With no originalName, the file name is used; with no uploadedAt, the letter's createdAt is
    // used.
    QCOMPARE(png.originalName, u"att_bbbbbb2.png"_qs);
    QCOMPARE(LocalTime::format(png.uploadedAt), u"2025-03-10T09:00:00.000"_qs);
    const LetterAttachment &jpg = stored.attachments[2];
    QCOMPARE(jpg.mime, u"image/jpeg"_qs);
    // The invalid uid "BAD" is replaced by a newly made uid of 17 characters.
    QCOMPARE(jpg.uid.size(), 17);

    // An attachment uid already in the index is replaced by a new one.
    const QString otherRel = u"letters/1403/1403-12/zzz999"_qs;
    writeFile(m_root + u'/' + otherRel + u"/att_aaaaaa1.pdf"_qs, pdfBytes());
    OrderedJson other = letterObject(u"zzz999"_qs);
    other["numberSeq"] = 6;
    other["attachments"] = OrderedJson::array({{{"uid", "aaaaaa1"}, {"fileName", "att_aaaaaa1.pdf"}}});
    const LetterRecord second = *test::letters().getById(m_root,
                                                         test::letters().insertFromJson(m_root, otherRel, other));
    QCOMPARE(second.attachments.size(), 1);
    QVERIFY(second.attachments[0].uid != u"aaaaaa1"_qs);
}

void TestLettersRestore::roundTrip()
{
    // A seeded archive: numbered letters across Nowruz, attachments, links, saved
    // names and a letterhead.
    LetterDraft out = validDraft();
    // The first letter is auto-numbered and has one PDF attachment.
    out.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/a.pdf"_qs), pdfBytes())};
    const LetterRecord first = saveOk(m_root, out);
    LetterDraft typed = validDraft();
    // The second letter has a typed number 500, saves its party as a contact and links to the
    // first letter.
    typed.autoNumber = false;
    typed.numberText = u"500"_qs;
    typed.party = u"دادگستری"_qs;
    typed.saveContact = true;
    typed.relatedIds = {first.id};
    const LetterRecord second = saveOk(m_root, typed);
    // The clock moves past the year change, and an incoming letter dated 1404 links to both
    // earlier letters, making three links in all.
    m_clock->set(QDateTime(QDate(2025, 3, 22), QTime(9, 30)));
    LetterDraft incoming = validDraft(LetterKind::In);
    incoming.date = JalaliDate{1404, 1, 2};
    incoming.saveContact = true;
    incoming.relatedIds = {first.id, second.id};
    incoming.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/b.png"_qs), pngBytes())};
    saveOk(m_root, incoming);
    saveOk(m_root, validDraft());
    test::letters().saveLetterhead(m_root, sampleLetterhead());

    // The date filter accepts every (year, month, day), so the backup holds all letters, contacts
    // and the letterhead.
    const LetterBackupRecords backup = test::letters().backupRecords(m_root, [](int, int, int) { return true; });
    const QList<LetterRecord> source = test::letters().page(m_root, 1, 100, {}).items;
    QMap<QString, QString> sourceMeta;
    for (const LetterRecord &letter : source)
        sourceMeta.insert(letter.uid, readText(m_root + u'/' + letter.relDir + u"/meta.json"_qs));
    const QList<LetterContact> sourceContacts = test::letters().contacts(m_root);
    const qint64 sourceLinks = scalar(m_root, u"SELECT COUNT(*) FROM letter_links"_qs);
    QCOMPARE(sourceLinks, 3);

    // Into an empty archive, the way the import task does it.
    m_clock->set(QDateTime(QDate(2025, 6, 1), QTime(12, 0)));
    const QString target = newRoot(u"restored"_qs);
    LetterPendingLinks pending;
    QSet<qint64> touched;
    int letters = 0;
    for (const OrderedJson &record : backup.records) {
        const QString kind = QString::fromStdString(record.value("kind", std::string()));
        if (kind == u"letter") {
            const QString uid = QString::fromStdString(record["uid"].get<std::string>());
            QVERIFY(!test::letters().existsUid(target, uid));
            const QDateTime createdAt = *LocalTime::parse(
                QString::fromStdString(record["createdAt"].get<std::string>()));
            // The target folder is derived from createdAt, as the import does, rather than copied
            // from the record's relDir. The attachment files are copied in before the insert,
            // because missing files are dropped (see restoredAttachments).
            const QString relDir = ArchivePaths::letterRelDir(
                JalaliStamp::fromDateTime(createdAt, StampSource::database()), uid);
            const QString sourceDir = QString::fromStdString(record["relDir"].get<std::string>());
            for (const OrderedJson &attachment : record["attachments"]) {
                const QString name = QString::fromStdString(attachment["fileName"].get<std::string>());
                QVERIFY(backup.files.contains(sourceDir + u'/' + name));
                QVERIFY(QDir().mkpath(target + u'/' + relDir));
                QVERIFY(QFile::copy(m_root + u'/' + sourceDir + u'/' + name, target + u'/' + relDir + u'/' + name));
            }
            touched.insert(test::letters().insertFromJson(target, relDir, record));
            // Links are only collected here. finishRestore applies them once every letter exists,
            // since a link can name a letter that has not yet been inserted.
            LetterStore::collectLinks(record, uid, pending);
            QVERIFY(test::letters().existsUid(target, uid));
            ++letters;
        } else if (kind == u"letter_contact") {
            QVERIFY(test::letters().importContact(target, record["name"]));
        } else if (kind == u"letterhead") {
            QVERIFY(test::letters().importLetterheadIfEmpty(target, record));
        }
    }
    QCOMPARE(letters, 4);
    // The three links appear six times because each letter's record lists its related uids.
    QCOMPARE(pending.size(), 6); // each link is named from both sides
    test::letters().finishRestore(target, pending, touched);

    QCOMPARE(scalar(target, u"SELECT COUNT(*) FROM letter_links"_qs), sourceLinks);
    const QList<LetterRecord> restored = test::letters().page(target, 1, 100, {}).items;
    QCOMPARE(restored.size(), source.size());
    for (const LetterRecord &letter : restored) {
        QVERIFY(sourceMeta.contains(letter.uid));
        QCOMPARE(readText(target + u'/' + letter.relDir + u"/meta.json"_qs), sourceMeta.value(letter.uid));
    }
    const QList<LetterContact> contacts = test::letters().contacts(target);
    QCOMPARE(contacts.size(), sourceContacts.size());
    for (qsizetype i = 0; i < contacts.size(); ++i)
        QCOMPARE(contacts[i].name, sourceContacts[i].name);
    QCOMPARE(test::letters().loadLetterhead(target), test::letters().loadLetterhead(m_root));
    QCOMPARE(readText(target + u"/letters/letterhead.json"_qs), readText(m_root + u"/letters/letterhead.json"_qs));
    QCOMPARE(readText(target + u"/letters/contacts.json"_qs), readText(m_root + u"/letters/contacts.json"_qs));
    // Next-number previews must agree for both years, so the typed 500 and the restored sequences
    // carry over.
    for (const int year : {1403, 1404})
        QCOMPARE(test::letters().nextSeqPreview(target, year), test::letters().nextSeqPreview(m_root, year));

    // A second import of the same backup adds nothing.
    for (const OrderedJson &record : backup.records) {
        if (record.value("kind", std::string()) == "letter")
            QVERIFY(test::letters().existsUid(target, QString::fromStdString(record["uid"].get<std::string>())));
    }
    QVERIFY(!test::letters().importLetterheadIfEmpty(target, OrderedJson{{"officeNumber", "۹"}}));
    QVERIFY(!test::letters().importContact(target, OrderedJson(5)));
    QVERIFY(!test::letters().importContact(target, OrderedJson(sourceContacts[0].name.toStdString())));
    QVERIFY(test::letters().applyPendingLinks(target, pending).isEmpty());
}

void TestLettersRestore::backupHonoursDateTestButKeepsNamesAndLetterhead()
{
    LetterDraft draft = validDraft();
    draft.saveContact = true;
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/a.pdf"_qs), pdfBytes())};
    const LetterRecord inRange = saveOk(m_root, draft);
    draft.date = JalaliDate{1404, 1, 10};
    draft.party = u"بانک"_qs;
    saveOk(m_root, draft);
    test::letters().saveLetterhead(m_root, sampleLetterhead());

    const LetterBackupRecords backup = test::letters().backupRecords(
        m_root, [](int y, int m, int d) { return y * 10000 + m * 100 + d <= 14031230; });
    // Only the in-range letter contributes files, its attachment and then its meta.json. Both
    // contacts and the letterhead are still present among the four records whatever the date.
    QCOMPARE(backup.files,
             QStringList({inRange.relDir + u'/' + inRange.attachments[0].fileName, inRange.relDir + u"/meta.json"_qs}));
    QCOMPARE(backup.records.size(), size_t(4));
    QCOMPARE(backup.records[0]["uid"].get<std::string>(), inRange.uid.toStdString());
    // The letter record ends with its relDir, which the restore reads as the source folder.
    QCOMPARE(backup.records[0].back().get<std::string>(), inRange.relDir.toStdString());
    QCOMPARE(backup.records[1].dump(), OrderedJson({{"kind", "letter_contact"}, {"name", "اداره ثبت اسناد"}}).dump());
    QCOMPARE(backup.records[2]["name"].get<std::string>(), std::string("بانک"));
    QCOMPARE(backup.records[3]["kind"].get<std::string>(), std::string("letterhead"));
    QCOMPARE(backup.records[3]["city"].get<std::string>(), std::string("تهران"));
}

void TestLettersRestore::backupLeavesLinksOut()
{
#ifndef Q_OS_UNIX
    QSKIP("QFile::link makes a shortcut file on Windows, not a link the file system follows");
#endif
    LetterDraft draft = validDraft();
    draft.newAttachmentPaths = {writeFile(m_dir->filePath(u"in/a.pdf"_qs), pdfBytes()),
                                writeFile(m_dir->filePath(u"in/b.pdf"_qs), pdfBytes())};
    const LetterRecord letter = saveOk(m_root, draft);
    QCOMPARE(letter.attachments.size(), 2);
    // One attachment turns into a link to a file outside the archive, the other
    // into a link to a file inside it: a copy must read neither through the link.
    const QString secret = writeFile(m_dir->filePath(u"outside/secret.txt"_qs), "secret");
    const QString first = m_root + u'/' + letter.relDir + u'/' + letter.attachments[0].fileName;
    const QString second = m_root + u'/' + letter.relDir + u'/' + letter.attachments[1].fileName;
    QVERIFY(QFile::remove(first));
    QVERIFY(QFile::link(secret, first));
    QVERIFY(QFile::remove(second));
    QVERIFY(QFile::link(m_root + u'/' + letter.relDir + u"/meta.json"_qs, second));

    const LetterBackupRecords backup = test::letters().backupRecords(m_root, [](int, int, int) { return true; });
    QCOMPARE(backup.files, QStringList({letter.relDir + u"/meta.json"_qs}));
    QCOMPARE(backup.records.size(), size_t(1));
}

void TestLettersRestore::readOnlyArchiveListsAndRefusesWrites()
{
    const LetterRecord saved = saveOk(m_root, validDraft());
    // A PDF row is added so that listing covers a second table besides letters.
    test::archiveIndex().initialize(m_root);
    const JalaliStamp stamp{1403, 12, 20, std::nullopt, StampSource::fallback()};
    test::archiveIndex().pdfs().upsertPdf(u"a.pdf"_qs, 1, u"pdf/1403/1403-12/a.pdf"_qs, u"disk_scan"_qs, stamp);
    test::archiveIndex().close();

    // The index stays read-only for the rest of this test.
    const test::ReadOnlyIndex readOnly;
    // A snapshot of the index file, compared at the end to prove that opening, listing and the
    // refused writes changed no byte.
    const QByteArray indexBefore = [&] {
        QFile index(ArchivePaths::dbPath(m_root));
        return index.open(QIODevice::ReadOnly) ? index.readAll() : QByteArray();
    }();

    // Opening and listing write nothing.
    QCOMPARE(test::letters().page(m_root, 1, 20, {}).items.size(), 1);
    QCOMPARE(test::archiveIndex().pdfs().getAllPdfs().size(), 1);
    QCOMPARE(test::letters().getById(m_root, saved.id)->number, saved.number);

    // Writes answer in Persian.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"archive index: 8 "_qs));
    try {
        test::letters().save(m_root, validDraft());
        QFAIL("a read-only index took a letter");
    } catch (const LetterException &e) {
        QCOMPARE(
            e.message(),
            u"ذخیره نامه در پایگاه داده ناموفق بود: بایگانی فقط‌خواندنی است"_qs);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"archive index: 8 "_qs));
    try {
        test::archiveIndex().pdfs().upsertPdf(u"b.pdf"_qs, 1, u"pdf/1403/1403-12/b.pdf"_qs, u"disk_scan"_qs, stamp);
        QFAIL("a read-only index took a write");
    } catch (const ArchiveError &e) {
        QCOMPARE(e.message(), u"بایگانی فقط‌خواندنی است"_qs);
    }
    QFile index(ArchivePaths::dbPath(m_root));
    QVERIFY(index.open(QIODevice::ReadOnly));
    QCOMPARE(index.readAll(), indexBefore);
}

void TestLettersRestore::lostIndexKeepsNumbering_data()
{
    // True empties the index file to zero bytes; false deletes it.
    QTest::addColumn<bool>("truncated"); // else deleted
    QTest::newRow("index deleted") << false;
    QTest::newRow("index emptied") << true;
}

void TestLettersRestore::lostIndexKeepsNumbering()
{
    QFETCH(bool, truncated);
    QList<LetterRecord> older;
    for (int i = 0; i < 5; ++i)
        older.append(saveOk(m_root, validDraft()));
    QCOMPARE(older.last().number, u"14035"_qs);
    test::archiveIndex().close();
    QFile index(ArchivePaths::dbPath(m_root));
    QVERIFY(truncated ? index.resize(0) : index.remove());

    // Work goes on with an index that knows nothing: numbering continues.
    const LetterRecord next = saveOk(m_root, validDraft());
    // With the index gone, numbering still continues at 6. counters.json holds the next value 7,
    // so the side file is what carries the count.
    QCOMPARE(next.number, u"14036"_qs);
    QCOMPARE(test::letters().nextSeqPreview(m_root, 1403), 7);
    QVERIFY(readText(m_root + u"/letters/counters.json"_qs).contains(u"\"1403\": 7"_qs));
    // A number typed by hand that one of the older letters already has.
    LetterDraft typed = validDraft();
    typed.autoNumber = false;
    // The typed 3 repeats an older letter's number. It is accepted because the fresh index does
    // not know that letter.
    typed.numberText = u"3"_qs;
    const LetterRecord clashing = saveOk(m_root, typed);
    QCOMPARE(clashing.number, u"14033"_qs);

    // The rebuild brings every older letter back and names the shared number.
    LetterPendingLinks pending;
    // Rebuilding the month restores the five older letters and reports "14033" as a shared number.
    // Both rows are kept and the preview stays at 7.
    const LetterReconcileCounts counts = test::letters().reconcileMonthFolder(
        m_root, m_root + u"/letters/1403/1403-12"_qs, pending);
    QCOMPARE(counts.restored, 5);
    QCOMPARE(counts.numberClashes, QStringList{u"14033"_qs});
    for (const LetterRecord &letter : std::as_const(older))
        QVERIFY(test::letters().existsUid(m_root, letter.uid));
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letters WHERE number = '14033'"_qs), 2);
    QCOMPARE(test::letters().nextSeqPreview(m_root, 1403), 7);
    // counters.json never goes down, even when the index says less.
    LetterNumbering::setCounter(test::letters().open(m_root), 1403, 2);
    QVERIFY(test::letters().writeCountersFile(m_root));
    QVERIFY(readText(m_root + u"/letters/counters.json"_qs).contains(u"\"1403\": 7"_qs));
}

void TestLettersRestore::deepMetaJsonIsUnreadable_data()
{
    // Depth 63 is still read, while 65 and 50000 make both meta.json and counters.json unreadable.
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("restored");
    QTest::newRow("63") << 63 << true;
    QTest::newRow("65") << 65 << false;
    QTest::newRow("50000") << 50000 << false;
}

void TestLettersRestore::deepMetaJsonIsUnreadable()
{
    QFETCH(int, depth);
    QFETCH(bool, restored);
    // A letter folder without a row whose meta.json carries one deeply nested extra
    // value; the counters side file nests the same way.
    QByteArray meta = ArchiveJson::toBytes(letterObject());
    // Drops the closing brace so that "x" can be added as one more key before the object is closed
    // again.
    meta.chop(1);
    meta += ",\"x\":" + velunor::test::nestedArrays(depth - 1) + "}";
    writeFile(m_root + u'/' + RelDir + u"/meta.json"_qs, meta);
    writeFile(m_root + u"/letters/counters.json"_qs,
              R"({"schema":1,"out":{"1403":40},"x":)" + velunor::test::nestedArrays(depth - 1) + "}");
    test::archiveIndex().close();

    LetterReconcileCounts counts;
    bool exists = false;
    qint64 nextSeq = 0;
    // Running on a small stack makes deep recursion on the 50000-level input crash the test
    // instead of passing unnoticed.
    velunor::test::onSmallStack([&] {
        LetterPendingLinks pending;
        counts = test::letters().reconcileMonthFolder(m_root, m_root + u"/letters/1403/1403-12"_qs, pending);
        exists = test::letters().existsUid(m_root, Uid);
        test::letters().restoreSideFiles(m_root);
        nextSeq = test::letters().nextSeqPreview(m_root, 1403);
        test::archiveIndex().close();
    });
    QCOMPARE(counts.restored, restored ? 1 : 0);
    QCOMPARE(exists, restored);
    // When the files are unreadable nothing is restored and counters.json is ignored too, so the
    // preview falls back to 1; otherwise it is the 40 from the file.
    QCOMPARE(nextSeq, restored ? 40 : 1);
}

void TestLettersRestore::sideFilesOnlyRaiseCounters()
{
    QSqlDatabase &db = test::letters().open(m_root);
    // The index already holds 10 for 1402, so the file's 3 for that year must not lower it.
    LetterNumbering::setCounter(db, 1402, 10);
    test::letters().saveLetterhead(m_root, sampleLetterhead());
    // The outcome is {1402:10, 1405:999999999, 1407:12}. Year 1299 and 0 are dropped, and so are a
    // non-numeric key, a string value and 2.5. 1000000001 is dropped, while exactly 1000000000 is
    // capped to 999999999.
    writeFile(m_root + u"/letters/counters.json"_qs,
              R"({"schema":1,"out":{"1299":5,"1402":3,"1403":1000000001,"1404":0,"1405":1000000000,
                  "x":4,"1406":"7","1407":12,"1408":2.5}})");
    writeFile(m_root + u"/letters/contacts.json"_qs,
              R"({"schema":1,"contacts":["دفتر  اسناد", 5, "دفتر اسناد", "  "]})");
    writeFile(m_root + u"/letters/letterhead.json"_qs,
              QByteArray(R"({"schema":1,"officeNumber":"۹۹","city":"قم","notaryName":"حسن","address":"قم",)")
                  + R"("phone1":"۱۲۳","phone2":"","email":""})");
    test::letters().restoreSideFiles(m_root);

    QCOMPARE(LetterNumbering::counters(db), (QList<QPair<int, qint64>>{{1402, 10}, {1405, 999999999}, {1407, 12}}));
    QCOMPARE(test::letters().nextSeqPreview(m_root, 1405), 999999999);
    QCOMPARE(test::letters().contacts(m_root).size(), 1);
    // The letterhead file is not applied because a letterhead already exists.
    QCOMPARE(test::letters().loadLetterhead(m_root)->city, u"تهران"_qs);

    // With the counter at its end, an automatic number is refused rather than
    // going past the largest sequence.
    LetterNumbering::setCounter(db, 1403, 1000000000);
    QCOMPARE(test::letters().nextSeqPreview(m_root, 1403), 1000000000);
    try {
        test::letters().save(m_root, validDraft());
        QFAIL("saved past the largest sequence");
    } catch (const LetterException &error) {
        QCOMPARE(error.message(), u"شماره بعدی نامه صادره از حد مجاز گذشته است. شماره آزادی را دستی وارد کنید."_qs);
    }
}

// The finishing step writes contacts.json, counters.json and letterhead.json
// behind one sync; when that sync fails they are written one at a time instead.
void TestLettersRestore::sideFilesAreMadeDurableTogether_data()
{
    // When true, the injected file operations make the shared sync fail.
    QTest::addColumn<bool>("syncFails");
    QTest::newRow("one sync") << false;
    QTest::newRow("the sync fails: one at a time") << true;
}

void TestLettersRestore::sideFilesAreMadeDurableTogether()
{
    QFETCH(bool, syncFails);
    LetterDraft draft = validDraft();
    draft.saveContact = true;
    saveOk(m_root, draft);
    test::letters().saveLetterhead(m_root, sampleLetterhead());
    const QStringList names{u"contacts.json"_qs, u"counters.json"_qs, u"letterhead.json"_qs};
    QStringList expected;
    for (const QString &name : names) {
        const QString path = m_root + u"/letters/"_qs + name;
        expected << readText(path);
        QVERIFY2(!expected.last().isEmpty(), qPrintable(name));
        // The three files are removed, so finishRestore must write all of them again.
        QVERIFY(QFile::remove(path));
    }

    auto disk = std::make_shared<test::FailingFileOperations>();
    if (syncFails)
        disk->failAt(test::FailingFileOperations::Step::Sync);
    {
        // The failing operations stay in force only inside this block.
        test::ScopedFileOperations scoped(disk);
        test::letters().finishRestore(m_root, {}, {});
    }
    // Sync is attempted once either way; after a failure each of the three files is flushed on its
    // own.
    QCOMPARE(disk->calls(test::FailingFileOperations::Step::Sync), 1);
    // One at a time, each file is flushed on its own.
    QCOMPARE(disk->calls(test::FailingFileOperations::Step::Flush), syncFails ? 3 : 0);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = m_root + u"/letters/"_qs + names[i];
        QCOMPARE(readText(path), expected[i]);
        // No temporary file may be left behind, whichever path was taken.
        QVERIFY(!QFile::exists(path + u".tmp"_qs));
    }
}

// One letter keeps its row but loses meta.json, which reconcile rewrites from the row. The other
// keeps meta.json but loses its row, which is restored from the file. Its related uid becomes a
// pending link to the first letter.
void TestLettersRestore::reconcileHealsAndRestores()
{
    const LetterRecord healed = saveOk(m_root, validDraft());
    LetterDraft draft = validDraft();
    draft.relatedIds = {healed.id};
    const LetterRecord lost = saveOk(m_root, draft);
    const QString month = m_root + u"/letters/1403/1403-12"_qs;
    QVERIFY(QFile::remove(m_root + u'/' + healed.relDir + u"/meta.json"_qs));
    // A folder whose row is gone but whose meta.json is still there.
    execSql(m_root, u"DELETE FROM letters WHERE id = "_qs + QString::number(lost.id));
    // Neither a folder whose name is no uid nor one without meta.json is touched.
    writeFile(month + u"/Not-A-Uid/meta.json"_qs, readText(m_root + u'/' + lost.relDir + u"/meta.json"_qs).toUtf8());
    QDir().mkpath(month + u"/emptyfolder1"_qs);
    // A meta.json that names another uid is not restored.
    writeFile(month + u"/othername1/meta.json"_qs, readText(m_root + u'/' + lost.relDir + u"/meta.json"_qs).toUtf8());

    LetterPendingLinks pending;
    const LetterReconcileCounts counts = test::letters().reconcileMonthFolder(m_root, month, pending);
    QCOMPARE(counts.healed, 1);
    QCOMPARE(counts.restored, 1);
    QVERIFY(QFile::exists(m_root + u'/' + healed.relDir + u"/meta.json"_qs));
    QVERIFY(test::letters().existsUid(m_root, lost.uid));
    QCOMPARE(pending, LetterPendingLinks({{lost.uid, healed.uid}}));
    QVERIFY(!test::letters().existsUid(m_root, u"othername1"_qs));
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letters"_qs), 2);

    // Applying the link makes one row, and the first letter's rewritten meta.json now names the
    // restored uid.
    test::letters().finishRestore(m_root, pending);
    QCOMPARE(scalar(m_root, u"SELECT COUNT(*) FROM letter_links"_qs), 1);
    QVERIFY(readText(m_root + u'/' + healed.relDir + u"/meta.json"_qs).contains(lost.uid));

    LetterPendingLinks again;
    // A second pass finds nothing to heal or restore.
    const LetterReconcileCounts second = test::letters().reconcileMonthFolder(m_root, month, again);
    QCOMPARE(second.healed, 0);
    QCOMPARE(second.restored, 0);
}

QTEST_GUILESS_MAIN(TestLettersRestore)
#include "test_letters_restore.moc"
