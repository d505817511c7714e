/*
 * Tests LetterAttachmentFiles: inspect() finds a file's type from its content and enforces the
 * size limit, safeOriginalName() makes a stored name from the user's file name, and readForCopy()
 * reads and hashes the bytes. Fixtures are written into a fresh QTemporaryDir in each slot.
 * writeSparse pads a file past the size limit without holding the bytes in memory.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core_archive/letter_attachments.h"

using namespace velunor;
namespace Files = velunor::LetterAttachmentFiles;

namespace {

// Any short write aborts the whole run, since every later check would otherwise test a broken
// fixture.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

// A file of the given length whose content is the magic bytes, then a hole.
QString writeSparse(const QTemporaryDir &dir, const QString &name, const QByteArray &head, qint64 size)
{
    const QString path = writeFile(dir, name, head);
    QFile file(path);
    // Growing the file after the head is written leaves the magic bytes at offset 0 and pads the
    // rest to the requested length.
    if (!file.resize(size))
        qFatal("cannot resize fixture");
    return path;
}

// The PDF marker is placed after offset filler bytes and followed by more padding, so the tests
// can move it towards the end of the prefix that is scanned.
QByteArray pdfMarkerAt(int offset)
{
    return QByteArray(offset, 'x') + QByteArrayLiteral("%PDF-1.7\n") + QByteArray(64, 'y');
}

} // namespace

class TestLetterAttachments : public QObject {
    Q_OBJECT
private slots:
    void detectsTypeByContent_data();
    void detectsTypeByContent();
    void sizeBoundary();
    void refusals_data();
    void refusals();
    void pdfNamedJpgKeepsItsName();
    void safeOriginalName_data();
    void safeOriginalName();
    void readForCopyHashesAndRefusesGrownFile();
};

void TestLetterAttachments::detectsTypeByContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("mime");
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0rest", 8) << u"jpg"_qs << u"image/jpeg"_qs;
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n....", 12) << u"png"_qs << u"image/png"_qs;
    QTest::newRow("webp") << QByteArrayLiteral("RIFF\x10\x00\x00\x00WEBPVP8 ") << u"webp"_qs << u"image/webp"_qs;
    // A RIFF header followed by WAVE is refused, which shows that the WEBP tag after the RIFF
    // header is checked and not only the RIFF prefix.
    QTest::newRow("riff not webp") << QByteArrayLiteral("RIFF\x10\x00\x00\x00WAVEfmt ") << QString() << QString();
    QTest::newRow("pdf at 0") << pdfMarkerAt(0) << u"pdf"_qs << u"application/pdf"_qs;
    QTest::newRow("pdf at 600") << pdfMarkerAt(600) << u"pdf"_qs << u"application/pdf"_qs;
    QTest::newRow("pdf at 1019") << pdfMarkerAt(1019) << u"pdf"_qs << u"application/pdf"_qs;
    // The rows at offsets 1019 and 1020 bracket the boundary: the marker is only found when it
    // lies wholly inside the prefix that inspect() reads.
    QTest::newRow("pdf at 1020 is past the bytes read") << pdfMarkerAt(1020) << QString() << QString();
    // A leading JPEG signature is taken before any search for a PDF marker.
    QTest::newRow("jpeg magic wins over a pdf marker")
        << QByteArray("\xFF\xD8\xFF%PDF-", 8) << u"jpg"_qs << u"image/jpeg"_qs;
    QTest::newRow("plain text") << QByteArrayLiteral("hello") << QString() << QString();
}

void TestLetterAttachments::detectsTypeByContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ext);
    QFETCH(QString, mime);
    QTemporaryDir dir;
    // Every fixture is named file.bin, so the file name gives no hint and the type must come from
    // the bytes.
    const Files::Inspection inspection = Files::inspect(writeFile(dir, u"file.bin"_qs, bytes));
    // Rows with no expected extension are the refused formats. They must all give the same refusal
    // message naming the file.
    if (ext.isEmpty()) {
        QCOMPARE(inspection.error, u"فرمت فایل «file.bin» مجاز نیست. فقط JPG، PNG، WEBP و PDF قابل پیوست است"_qs);
        return;
    }
    QVERIFY2(inspection.ok(), qPrintable(inspection.error));
    QCOMPARE(inspection.type.ext, ext);
    QCOMPARE(inspection.type.mime, mime);
    // The reported size is the file's length on disk.
    QCOMPARE(inspection.size, bytes.size());
}

void TestLetterAttachments::sizeBoundary()
{
    QTemporaryDir dir;
    const QByteArray head = pdfMarkerAt(0);
    // 20971520 is 20×1024×1024. A file of exactly that size is accepted, so the limit is
    // inclusive.
    const Files::Inspection atLimit = Files::inspect(writeSparse(dir, u"limit.pdf"_qs, head, 20971520));
    QVERIFY2(atLimit.ok(), qPrintable(atLimit.error));
    QCOMPARE(atLimit.size, 20971520);
    // One byte over the limit is refused with the size message.
    const Files::Inspection over = Files::inspect(writeSparse(dir, u"over.pdf"_qs, head, 20971521));
    QCOMPARE(over.error, u"حجم فایل «over.pdf» بیشتر از ۲۰ مگابایت است"_qs);
}

void TestLetterAttachments::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << u"نامه.pdf"_qs << false << u"فایل «نامه.pdf» پیدا نشد"_qs;
    QTest::newRow("empty") << u"empty.png"_qs << true << u"فایل «empty.png» خالی است"_qs;
}

void TestLetterAttachments::refusals()
{
    QFETCH(QString, name);
    QFETCH(bool, create);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The missing row never creates the file, while the empty row writes zero bytes. The two must
    // give different messages.
    const QString path = create ? writeFile(dir, name, {}) : dir.filePath(name);
    QCOMPARE(Files::inspect(path).error, message);
}

void TestLetterAttachments::pdfNamedJpgKeepsItsName()
{
    QTemporaryDir dir;
    const Files::Inspection inspection = Files::inspect(writeFile(dir, u"scan.jpg"_qs, pdfMarkerAt(3)));
    QVERIFY(inspection.ok());
    QCOMPARE(inspection.type.ext, u"pdf"_qs);
    // The type comes from the content, but the original name is kept as the user gave it,
    // mismatched extension included.
    QCOMPARE(inspection.originalName, u"scan.jpg"_qs);
}

void TestLetterAttachments::safeOriginalName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");
    const QString longStem(200, u'ن');
    // Names are capped at 150 characters, and the extension is kept by cutting the stem: 146
    // characters plus ".pdf" makes 150.
    QTest::newRow("long name keeps .pdf") << longStem + u".pdf"_qs << u"pdf"_qs << longStem.left(146) + u".pdf"_qs;
    // A 20-character part after the last dot is too long to count as an extension, so the whole
    // 161-character name is simply cut to 150.
    QTest::newRow("long tail is no extension") << QString(140, u'a') + u"."_qs + QString(20, u'b') << u"pdf"_qs
                                               << (QString(140, u'a') + u"."_qs + QString(20, u'b')).left(150);
    // Each forbidden character becomes one underscore. The type's extension is not appended to a
    // name that has none.
    QTest::newRow("forbidden only") << u"???"_qs << u"jpg"_qs << u"___"_qs;
    QTest::newRow("path characters") << u"a/b\\c:d*e\"f<g>h|i.pdf"_qs << u"pdf"_qs << u"a_b_c_d_e_f_g_h_i.pdf"_qs;
    // Tab, newline and DEL are replaced like the forbidden path characters.
    QTest::newRow("control characters") << u"a\tb\nc\u007F.png"_qs << u"png"_qs << u"a_b_c_.png"_qs;
    QTest::newRow("empty") << QString() << u"pdf"_qs << u"attachment.pdf"_qs;
    QTest::newRow("blank") << u"   "_qs << u"png"_qs << u"attachment.png"_qs;
    // Names that are empty, blank, or made only of dots fall back to "attachment" with the
    // detected extension.
    QTest::newRow("dot dot") << u".."_qs << u"webp"_qs << u"attachment.webp"_qs;
    // Reserved Windows device names, including the superscript-digit LPT form and CONIN$, get a
    // leading underscore.
    QTest::newRow("device name") << u"CON.pdf"_qs << u"pdf"_qs << u"_CON.pdf"_qs;
    QTest::newRow("device superscript") << u"lpt\u00b9.png"_qs << u"png"_qs << u"_lpt\u00b9.png"_qs;
    QTest::newRow("console input device") << u"CONIN$"_qs << u"pdf"_qs << u"_CONIN$"_qs;
    // Trailing dots and spaces are stripped before the extension is looked at.
    QTest::newRow("trailing dots and spaces") << u"scan.pdf. ."_qs << u"pdf"_qs << u"scan.pdf"_qs;
    QTest::newRow("dots only") << u"..."_qs << u"pdf"_qs << u"attachment.pdf"_qs;
    QTest::newRow("exactly 150") << QString(146, u'x') + u".pdf"_qs << u"pdf"_qs << QString(146, u'x') + u".pdf"_qs;
}

void TestLetterAttachments::safeOriginalName()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    QCOMPARE(Files::safeOriginalName(name, ext), expected);
}

void TestLetterAttachments::readForCopyHashesAndRefusesGrownFile()
{
    QTemporaryDir dir;
    const Files::Copy copy = Files::readForCopy(writeFile(dir, u"a.pdf"_qs, QByteArrayLiteral("%PDF-abc")),
                                                u"a.pdf"_qs);
    QVERIFY(copy.error.isEmpty());
    QCOMPARE(copy.bytes, QByteArrayLiteral("%PDF-abc"));
    // The expected value is the lowercase hex SHA-256 of the eight bytes above.
    QCOMPARE(copy.sha256, u"1e8a7587529cc956d46dea481f38c623395a879a1179c277f476a9cdb88a540d"_qs);

    // readForCopy checks the size again on its own, so a file that has grown past the limit is
    // refused at copy time too.
    const QString grown = writeSparse(dir, u"grown.pdf"_qs, pdfMarkerAt(0), 20971521);
    QCOMPARE(Files::readForCopy(grown, u"grown.pdf"_qs).error, u"حجم فایل «grown.pdf» بیشتر از ۲۰ مگابایت است"_qs);
}

QTEST_GUILESS_MAIN(TestLetterAttachments)
#include "test_letters_attachments.moc"
