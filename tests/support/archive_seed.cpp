/*
 * Fills a fixture archive for tests through the archive's own stores. For each kind of record,
 * seedArchive writes the files to disk first and then records them in this thread's index, so
 * every row's files exist with the size or hash the row holds. Letters and the letterhead are
 * saved through test::letters(). writeFile ends the process on any write failure, so a test never
 * runs on a partial fixture.
 */
#include "archive_seed.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/jalali_stamp.h"
#include "test_archive_index.h"
#include "test_worker_actions.h"

namespace velunor::test {

namespace {

// Creates the parent folders first. A failed open or a short write ends the process through
// qFatal.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

// SHA-256 of the bytes as hex, the same form sha256Of in the consistency check gives for files.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Encodes an 8x8 dark gray image as PNG in memory.
QByteArray samplePngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void seedArchive(const QString &root, int scale)
{
    ArchiveDatabase &db = test::archiveIndex();
    db.initialize(root);
    db.setMeta(QStringLiteral("v21_bug_fix"), QStringLiteral("true"));

    // Makes 4*scale PDFs that alternate between months 4 and 5, with days cycling from 1 to 28.
    // For i=5 the name is 14030506_5.pdf, and its stamp is taken from that name.
    for (int i = 0; i < 4 * scale; ++i) {
        const int month = 4 + i % 2;
        const QString name = QStringLiteral("1403%1%2_%3.pdf")
                                 .arg(month, 2, 10, QLatin1Char('0'))
                                 .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                                 .arg(i);
        const JalaliStamp stamp = ArchivePaths::stampFromPdfName(name);
        const QString rel = ArchivePaths::pdfRelPath(stamp, name);
        const QByteArray bytes = samplePdfBytes(name, 2000 + i);
        writeFile(ArchivePaths::absolute(root, rel), bytes);
        db.pdfs().upsertPdf(name, bytes.size(), rel, QStringLiteral("ie_cache"), stamp);
    }

    // Makes 2*scale documents with ids 140305000, 140305001 and so on, with the days cycling from
    // 10 to 19.
    for (int i = 0; i < 2 * scale; ++i) {
        const QString docId = QStringLiteral("14030%1").arg(5000 + i);
        InsertDocumentOptions options;
        options.stamp = JalaliStamp{1403, 5, 10 + i % 10, std::nullopt, QStringLiteral("database")};
        const qint64 id = db.documents().insertDocument(
            docId, QStringLiteral("sale"),
            {NewParty{QStringLiteral("سارا احمدی"), QStringLiteral("0012345678")},
             NewParty{QStringLiteral("علی رضایی"), std::nullopt}},
            QStringLiteral("manual"), options);
        // The new row is read back to get its relDir and the id of its first party, which then
        // gets a video written under that folder.
        const std::optional<DocumentRecord> doc = db.documents().getDocumentById(id);
        const QString video = doc->relDir + QStringLiteral("/party_%1.mp4").arg(i);
        // Each video has a different size, 3000+i bytes.
        writeFile(ArchivePaths::absolute(root, video), QByteArray(3000 + i, 'v'));
        db.documents().updatePersonRecorded(doc->people.first().id, video);
    }

    // Makes two deliveries, each with a fingerprint PNG and a receipt PDF whose hashes go into the
    // row; writeDeliveryMeta then writes its meta.json.
    for (int i = 0; i < 2; ++i) {
        const QString uid = QStringLiteral("dlv%1abc").arg(i);
        const JalaliStamp stamp{1403, 5, 3 + i, QStringLiteral("1015"), QStringLiteral("database")};
        const QString relDir = ArchivePaths::deliveryRelDir(stamp, uid);
        const QByteArray png = samplePngBytes();
        const QByteArray pdf = samplePdfBytes(QStringLiteral("receipt"), 1500 + i);
        writeFile(ArchivePaths::absolute(root, relDir + QStringLiteral("/fingerprint.png")), png);
        writeFile(ArchivePaths::absolute(root, relDir + QStringLiteral("/delivery_") + uid + QStringLiteral(".pdf")),
                  pdf);
        SaveDeliveryArgs args;
        args.uid = uid;
        args.relDir = relDir;
        args.stamp = stamp;
        args.fullName = QStringLiteral("مریم کاظمی");
        args.docNumber = QStringLiteral("1403%1").arg(700 + i);
        args.fingerprintFile = relDir + QStringLiteral("/fingerprint.png");
        args.fingerprintSha256 = sha256(png);
        args.pdfFile = relDir + QStringLiteral("/delivery_") + uid + QStringLiteral(".pdf");
        args.pdfSha256 = sha256(pdf);
        const qint64 id = db.deliveries().saveDelivery(args);
        db.deliveries().writeDeliveryMeta(id);
    }

    // The attachment's source file lasts only until seedArchive returns, when `sources` is
    // destroyed.
    QTemporaryDir sources;
    const QString attachment = sources.filePath(QStringLiteral("scan.pdf"));
    writeFile(attachment, samplePdfBytes(QStringLiteral("scan"), 1200));
    LetterDraft first;
    first.kind = QStringLiteral("out");
    first.autoNumber = true;
    first.date = JalaliDate{1403, 5, 20};
    first.timeHm = QStringLiteral("0930");
    first.party = QStringLiteral("اداره ثبت اسناد");
    first.saveContact = true;
    first.status = QStringLiteral("sent");
    first.subject = QStringLiteral("استعلام");
    first.body = QStringLiteral("متن نامه");
    first.newAttachmentPaths = {attachment};
    const LetterSaveResult saved = test::letters().save(root, first);
    // The second letter starts as a copy of the first. It becomes incoming, with a fixed number
    // and no attachment, and is related to the first letter, which gives the index a link.
    LetterDraft second = first;
    second.kind = QStringLiteral("in");
    second.autoNumber = false;
    second.numberText = QStringLiteral("12/34");
    second.date = JalaliDate{1403, 4, 2};
    second.newAttachmentPaths.clear();
    second.relatedIds = {saved.record.id};
    test::letters().save(root, second);
    Letterhead letterhead;
    letterhead.officeNumber = QStringLiteral("12");
    letterhead.city = QStringLiteral("تهران");
    letterhead.notaryName = QStringLiteral("محمد رضوی");
    letterhead.address = QStringLiteral("خیابان آزادی");
    letterhead.phone1 = QStringLiteral("02112345678");
    test::letters().saveLetterhead(root, letterhead);
    // Closed at the end, so a test opens the seeded root afresh.
    db.close();
}

} // namespace velunor::test
