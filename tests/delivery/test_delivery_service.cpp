/*
 * Tests DeliveryService: receipt file naming, input checks, the on-disk layout of a new delivery,
 * the receipt's text, fonts and element layout, and how edits move, rename or replace a record's
 * files. Each test builds a DeliveryFixture on a fresh root and saves through saveWith with an
 * index call that runs the database work at once on the fixture's database. Results are checked
 * against the files, the stored row and the PDF as read back by poppler. FailingFileOperations,
 * installed through ScopedFileOperations, makes a chosen write or rename fail, so the tests can
 * check that a failed save leaves the earlier files and row as they were. The last test goes
 * through the asynchronous save instead.
 */
#include "record_fixture.h"

#include "core/image_file_cache.h"
#include "core/ui/app_theme.h"
#include "delivery/delivery_service.h"
#include "failing_file_operations.h"

#include "png_fixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <poppler-qt6.h>

using namespace velunor;
using namespace velunor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Width and height are explicit here, because the layout and edit tests depend on the picture's
// proportions.
QByteArray png(int width, int height, int grey = 90) { return greyPng(width, height, grey); }

// Lowercase hex SHA-256, the form compared against the row's and meta.json's hashes.
QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An unreadable file gives an empty array, so a missing file fails a comparison instead of
// throwing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The receipt's text as a reader takes it, without the bidi controls poppler adds.
QString pdfText(const QByteArray &pdf)
{
    // Anything but a one-page document gives an empty string, so every text check on a malformed
    // receipt fails.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->numPages() != 1)
        return {};
    QString text = document->page(0)->text(QRectF());
    static const QString controls = QStringLiteral(
        "\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069");
    for (const QChar c : controls)
        text.remove(c);
    return text;
}

// The index call runs the work synchronously on the fixture database, the same way the Register
// fixture in the card tests does.
struct DeliveryFixture : RecordFixture {
    DeliveryService::IndexCall index()
    {
        return [this](const std::function<void(ArchiveDatabase &)> &work) { work(db); };
    }
    // The default request has a 320 × 480 fingerprint, an office title and time 0905; tests change
    // only the fields they examine.
    DeliveryService::SaveRequest request(const QString &number = u"12345"_s, int jm = 5)
    {
        DeliveryService::SaveRequest r;
        r.root = root;
        r.jy = 1403;
        r.jm = jm;
        r.jd = 9;
        r.docNumber = number;
        r.png = png(320, 480);
        r.fullName = u"سارا احمدی"_s;
        r.officeTitle = u"دفترخانه ۱۲"_s;
        r.timeHm = u"0905"_s;
        return r;
    }
    // Stops the run unless exactly one delivery exists, so tests that edit can also prove that no
    // second row was added.
    DeliveryRecord only()
    {
        const QList<DeliveryRecord> all = db.deliveries().getAllDeliveries();
        if (all.size() != 1)
            qFatal("expected one delivery, found %lld", qlonglong(all.size()));
        return all.first();
    }
    // Hidden files are listed too, so a stray temporary or hidden file would show up in the
    // comparisons; names are sorted.
    QStringList files(const QString &relDir) const
    {
        return QDir(path(relDir)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

// Returns the first element whose text matches exactly, or nullptr; the layout test dereferences
// it, so a missing label crashes that test.
const ReceiptElement *find(const QList<ReceiptElement> &layout, const QString &text)
{
    for (const ReceiptElement &e : layout) {
        if (e.text == text)
            return &e;
    }
    return nullptr;
}

} // namespace

class TestDeliveryService : public QObject {
    Q_OBJECT
private slots:
    // Persian digits become ASCII, other characters except ASCII letters, digits, dash and
    // underscore become underscores, empty becomes doc, and the result is cut to 80 characters.
    void pdfFileName_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("Persian digits") << u"۱۲۳۴۵"_s << u"delivery_12345.pdf"_s;
        // The slash, the blank and the Persian letter each become one underscore: 12/34 ب gives
        // 12_34__.
        QTest::newRow("slash, blank, letter") << u"12/34 ب"_s << u"delivery_12_34__.pdf"_s;
        QTest::newRow("empty") << QString() << u"delivery_doc.pdf"_s;
        QTest::newRow("100 digits") << QString(100, u'1') << u"delivery_"_s + QString(80, u'1') + u".pdf"_s;
        QTest::newRow("dash and underscore kept") << u"a-b_C"_s << u"delivery_a-b_C.pdf"_s;
    }
    void pdfFileName()
    {
        QFETCH(QString, number);
        QTEST(DeliveryService::pdfFileName(number), "name");
    }

    // Every refused request must throw before any folder or row is written.
    void refusalsWriteNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("message");
        QTest::newRow("no name") << QString() << u"1"_s << u"0900"_s << u"نام و شماره سند الزامی است"_s;
        QTest::newRow("no number") << u"x"_s << QString() << u"0900"_s << u"نام و شماره سند الزامی است"_s;
        // Hours must be below 24, minutes below 60, and the time must be exactly four digits, so
        // 2400, 0960 and 9:05 are all refused.
        QTest::newRow("2400") << u"x"_s << u"1"_s << u"2400"_s << u"ساعت تحویل نامعتبر است"_s;
        QTest::newRow("0960") << u"x"_s << u"1"_s << u"0960"_s << u"ساعت تحویل نامعتبر است"_s;
        QTest::newRow("9:05") << u"x"_s << u"1"_s << u"9:05"_s << u"ساعت تحویل نامعتبر است"_s;
    }
    void refusalsWriteNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, time);
        DeliveryFixture f;
        auto r = f.request(number);
        r.fullName = name;
        r.timeHm = time;
        try {
            DeliveryService::saveWith(r, f.index());
            QFAIL("saved");
        } catch (const DeliveryException &e) {
            QTEST(e.message(), "message");
        }
        // Not even the top delivery folder may exist after a refusal.
        QVERIFY(!QFileInfo::exists(f.path(u"delivery"_s)));
        QVERIFY(f.db.deliveries().getAllDeliveries().isEmpty());
    }

    // An edited record's uid becomes part of its folder path, so a uid that climbs out of the root
    // is refused before anything is written.
    void editedUidMustBeSafe()
    {
        DeliveryFixture f;
        auto r = f.request();
        DeliveryRecord edited;
        edited.id = 1;
        edited.uid = u"../x"_s;
        r.edited = edited;
        try {
            DeliveryService::saveWith(r, f.index());
            QFAIL("saved");
        } catch (const DeliveryException &e) {
            QCOMPARE(e.message(), u"شناسه رکورد نامعتبر است"_s);
        }
    }

    // The lowest and highest valid times are stored as given.
    void timesAtTheEdgesPass_data()
    {
        QTest::addColumn<QString>("time");
        QTest::newRow("0000") << u"0000"_s;
        QTest::newRow("2359") << u"2359"_s;
    }
    void timesAtTheEdgesPass()
    {
        QFETCH(QString, time);
        DeliveryFixture f;
        auto r = f.request();
        r.timeHm = time;
        DeliveryService::saveWith(r, f.index());
        QCOMPARE(f.only().timeHm, std::optional<QString>(time));
    }

    void newDeliveryWritesFolderFilesMetaAndRow()
    {
        DeliveryFixture f;
        auto r = f.request();
        DeliveryService::saveWith(r, f.index());
        const DeliveryRecord d = f.only();
        // A new delivery gets a 17-character lowercase alphanumeric uid.
        QVERIFY(QRegularExpression(u"^[a-z0-9]{17}$"_s).match(d.uid).hasMatch());
        // The folder is delivery, then the year, then the year and two-digit month, then the uid.
        const QString relDir = u"delivery/1403/1403-05/"_s + d.uid;
        QCOMPARE(d.relDir, relDir);
        // Exactly three files: the receipt named by pdfFileName, the fingerprint and meta.json.
        QCOMPARE(f.files(relDir), (QStringList{u"delivery_12345.pdf"_s, u"fingerprint.png"_s, u"meta.json"_s}));
        QCOMPARE(d.fingerprintFile, std::optional<QString>(relDir + u"/fingerprint.png"_s));
        QCOMPARE(d.pdfFile, std::optional<QString>(relDir + u"/delivery_12345.pdf"_s));
        const QByteArray storedPng = readFile(f.path(*d.fingerprintFile));
        const QByteArray storedPdf = readFile(f.path(*d.pdfFile));
        QCOMPARE(storedPng, r.png);
        QCOMPARE(d.fingerprintSha256, std::optional<QString>(sha(storedPng)));
        QCOMPARE(d.pdfSha256, std::optional<QString>(sha(storedPdf)));
        // The creation time comes from the fixture's clock, not the system clock.
        QCOMPARE(d.createdAt, f.clock.now());

        const QJsonObject meta = QJsonDocument::fromJson(readFile(f.path(relDir + u"/meta.json"_s))).object();
        // meta.json repeats both hashes and stores the receipt's name relative to the record
        // folder.
        QCOMPARE(meta.value(u"fingerprintSha256"_s).toString(), sha(storedPng));
        QCOMPARE(meta.value(u"pdfSha256"_s).toString(), sha(storedPdf));
        QCOMPARE(meta.value(u"pdfFile"_s).toString(), u"delivery_12345.pdf"_s);

        const QString text = pdfText(storedPdf);
        QVERIFY2(text.contains(u"Record ID: "_s + d.uid), qPrintable(text));
        QVERIFY2(text.contains(u"Fingerprint SHA-256: "_s + sha(storedPng)), qPrintable(text));
        // The Persian labels are checked on the layout; Qt's writer maps some joined
        // glyphs back to text imperfectly, so only digits and the footer are read here.
        QVERIFY2(text.contains(u"۱۲۳۴۵"_s), qPrintable(text));
        QVERIFY2(text.contains(u"۱۴۰۳/۰۵/۰۹"_s), qPrintable(text));
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(storedPdf);
        QCOMPARE(document->numPages(), 1);
        // One page of 595 × 842 points, A4 size.
        QCOMPARE(document->page(0)->pageSizeF(), QSizeF(595, 842));
        // The receipt is written to a .tmp file and then renamed; nothing of the temporary may
        // remain.
        QVERIFY(!QFileInfo::exists(f.path(relDir + u"/delivery_12345.pdf.tmp"_s)));
    }

    void footerUsesTheEmbeddedHelveticaStandIn()
    {
        ReceiptElement footer;
        footer.font = ReceiptElement::Font::Helvetica;
        footer.size = 8;
        const QFont font = DeliveryService::fontFor(footer);
        // The letters' printing and the receipt share the one embedded stand-in.
        QCOMPARE(font.family(), AppTheme::helveticaFamily());
        // The family name resolves to the embedded Liberation Sans font, not a system Helvetica.
        QCOMPARE(QFontInfo(font).family(), u"Liberation Sans"_s);

        DeliveryFixture f;
        DeliveryService::saveWith(f.request(), f.index());
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(
            readFile(f.path(*f.only().pdfFile)));
        QStringList embedded;
        for (const Poppler::FontInfo &info : document->fonts()) {
            if (info.isEmbedded())
                embedded << info.name();
        }
        // Exactly one Liberation Sans and one Vazir font are embedded, one for the footer and one
        // for the Persian text.
        QVERIFY2(embedded.filter(u"LiberationSans"_s).size() == 1, qPrintable(embedded.join(u", "_s)));
        QVERIFY2(embedded.filter(u"Vazir"_s).size() == 1, qPrintable(embedded.join(u", "_s)));
    }

    // y0 is where the rows start, given the title, and h is the expected picture height for the
    // given image size.
    void layout_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<qreal>("y0");
        QTest::addColumn<qreal>("h");
        // The picture is 180 points wide, so a 320 × 480 image is 180 × 480 / 320 = 270 tall.
        QTest::newRow("title, 320 × 480") << u"دفترخانه"_s << QSize(320, 480) << 28.0 << 270.0;
        // A title of blanks counts as empty, so nothing is drawn for it and everything moves up 28
        // points.
        QTest::newRow("blank title") << u"   "_s << QSize(320, 480) << 0.0 << 270.0;
        // An image with no width gets the same 270-point height as the 320 × 480 case.
        QTest::newRow("width 0") << u"t"_s << QSize(0, 0) << 28.0 << 270.0;
        // A square image is 180 × 180.
        QTest::newRow("square") << QString() << QSize(300, 300) << 0.0 << 180.0;
        // 100 × 1000 would be 1800 tall; the height is capped at 360.
        QTest::newRow("very tall, capped") << u"t"_s << QSize(100, 1000) << 28.0 << 360.0;
    }
    void layout()
    {
        QFETCH(QString, title);
        QFETCH(QSize, image);
        QFETCH(qreal, y0);
        QFETCH(qreal, h);
        ReceiptData data;
        data.officeTitle = title;
        data.jy = 1403;
        data.jm = 5;
        data.jd = 9;
        data.timeHm = u"0905"_s;
        data.docNumber = u"12345"_s;
        data.registeredAt = QDateTime(QDate(2024, 7, 30), QTime(14, 5));
        const QList<ReceiptElement> layout = DeliveryService::receiptLayout(data, image);
        QCOMPARE(find(layout, u"رسید تحویل سند"_s)->rect, QRectF(0, y0, 515, 36));
        QCOMPARE(find(layout, u"شماره سند:"_s)->rect, QRectF(315, y0 + 92, 190, 32));
        QCOMPARE(find(layout, u"تاریخ و ساعت تحویل:"_s)->rect.top(), y0 + 124);
        QCOMPARE(find(layout, u"۱۴۰۳/۰۵/۰۹ - ۰۹:۰۵"_s)->rect, QRectF(10, y0 + 124, 295, 32));
        QCOMPARE(find(layout, u"اثر انگشت تحویل گیرنده"_s)->rect, QRectF(0, y0 + 212, 515, 22));
        // The signature boxes start 268 points below y0 plus the picture height: with the title
        // and 270 that is 28 + 268 + 270 = 566.
        const qreal s = y0 + 268 + h;
        QCOMPARE(find(layout, u"امضای تحویل گیرنده"_s)->rect, QRectF(267.5, s + 4, 239.5, 16));
        QCOMPARE(find(layout, u"مهر و امضای دفترخانه"_s)->rect, QRectF(0, s + 4, 239.5, 16));
        QList<QRectF> boxes;
        QList<QRectF> lines;
        QRectF picture;
        for (const ReceiptElement &e : layout) {
            if (e.kind == ReceiptElement::Kind::Box)
                boxes << e.rect;
            else if (e.kind == ReceiptElement::Kind::Line)
                lines << e.rect;
            else if (e.kind == ReceiptElement::Kind::Image)
                picture = e.rect;
        }
        // Boxes come in drawing order: the four rows top down, the picture frame, then the right
        // and the left signature box.
        QCOMPARE(boxes.size(), 7); // four rows, the picture frame, two signature boxes
        for (int i = 0; i < 4; ++i)
            QCOMPARE(boxes[i], QRectF(0, y0 + 60 + 32 * i, 515, 32));
        // The frame adds 6 points on every side of the picture, from 161.5 to 353.5 around 167.5
        // to 347.5.
        QCOMPARE(boxes[4], QRectF(QPointF(161.5, y0 + 232), QPointF(353.5, y0 + 244 + h)));
        QCOMPARE(picture, QRectF(QPointF(167.5, y0 + 238), QPointF(347.5, y0 + 238 + h)));
        // The right signature box spans 267.5 to 515 and the left 0 to 247.5, leaving a 20-point
        // gap; both are 70 tall.
        QCOMPARE(boxes[5], QRectF(QPointF(267.5, s), QPointF(515, s + 70)));
        QCOMPARE(boxes[6], QRectF(QPointF(0, s), QPointF(247.5, s + 70)));
        // The only lines are the one under the heading and the footer rule at 726, whatever the
        // title or image.
        QCOMPARE(lines,
                 (QList<QRectF>{QRectF(QPointF(0, y0 + 44), QPointF(515, y0 + 44)),
                                QRectF(QPointF(0, 726), QPointF(515, 726))}));
        // In the capped case, 28 + 268 + 360 = 656 and 656 + 70 = 726, so the boxes end exactly on
        // the footer rule.
        QVERIFY(s + 70 <= 726); // the boxes never run into the footer
        // The office title appears as its own element only when its trimmed text is not empty.
        QCOMPARE(find(layout, u"دفترخانه"_s) != nullptr, title.trimmed() == u"دفترخانه"_s);
    }

    // The edit keeps id and uid but moves the record to the new month's folder; the old folder and
    // its cached fingerprint must go.
    void editMovingTheMonthDeletesTheOldFolder()
    {
        DeliveryFixture f;
        DeliveryService::saveWith(f.request(), f.index());
        const DeliveryRecord first = f.only();
        f.clock.advanceMs(2 * 24 * 3600 * 1000LL); // now 1402/07/07
        auto r = f.request(u"12345"_s, 6);
        r.edited = first;
        r.png = png(100, 100, 10);
        // The cached image is loaded first, so the test can check that the move evicts it.
        ImageFileCache::image(f.path(*first.fingerprintFile));
        QVERIFY(ImageFileCache::contains(f.path(*first.fingerprintFile)));
        DeliveryService::saveWith(r, f.index());
        const DeliveryRecord moved = f.only();
        QCOMPARE(moved.id, first.id);
        QCOMPARE(moved.uid, first.uid);
        QCOMPARE(moved.relDir, u"delivery/1403/1403-06/"_s + first.uid);
        QVERIFY(!QFileInfo::exists(f.path(first.relDir)));
        QVERIFY(!ImageFileCache::contains(f.path(*first.fingerprintFile)));
        QCOMPARE(readFile(f.path(*moved.fingerprintFile)), r.png);
        // The first registration time stays on the new receipt.
        QCOMPARE(moved.createdAt, first.createdAt);
        const QString text = pdfText(readFile(f.path(*moved.pdfFile)));
        // The receipt's date comes from the first registration time, so it holds the earlier
        // date's digits and not those of the advanced clock.
        QVERIFY2(text.contains(u"۱۴۰۲/۰۷/۰۵"_s) && !text.contains(u"۱۴۰۲/۰۷/۰۷"_s), qPrintable(text));
        QVERIFY(text.contains(u"Fingerprint SHA-256: "_s + sha(r.png)));
    }

    // A new number within the same month gives a receipt under the new name, and the old receipt
    // is gone from the folder.
    void editChangingTheNumberReplacesTheReceipt()
    {
        DeliveryFixture f;
        DeliveryService::saveWith(f.request(), f.index());
        const DeliveryRecord first = f.only();
        auto r = f.request(u"777"_s);
        r.edited = first;
        DeliveryService::saveWith(r, f.index());
        QCOMPARE(f.files(first.relDir), (QStringList{u"delivery_777.pdf"_s, u"fingerprint.png"_s, u"meta.json"_s}));
        QCOMPARE(f.only().docNumber, u"777"_s);
    }

    // With month and number unchanged, the files are overwritten in the same folder and both
    // hashes are updated.
    void editChangingNeitherReplacesInPlace()
    {
        DeliveryFixture f;
        DeliveryService::saveWith(f.request(), f.index());
        const DeliveryRecord first = f.only();
        auto r = f.request();
        r.edited = first;
        r.png = png(50, 60, 200);
        r.fullName = u"علی رضایی"_s;
        DeliveryService::saveWith(r, f.index());
        const DeliveryRecord second = f.only();
        QCOMPARE(f.files(first.relDir), (QStringList{u"delivery_12345.pdf"_s, u"fingerprint.png"_s, u"meta.json"_s}));
        QCOMPARE(readFile(f.path(*second.fingerprintFile)), r.png);
        QCOMPARE(second.fingerprintSha256, std::optional<QString>(sha(r.png)));
        QCOMPARE(second.pdfSha256, std::optional<QString>(sha(readFile(f.path(*second.pdfFile)))));
    }

    // An edit whose second rename fails must restore the old receipt and fingerprint byte for byte
    // and leave the row unchanged.
    void failedRenameKeepsTheOldFiles()
    {
        DeliveryFixture f;
        DeliveryService::saveWith(f.request(), f.index());
        const DeliveryRecord first = f.only();
        const QByteArray oldPng = readFile(f.path(*first.fingerprintFile));
        const QByteArray oldPdf = readFile(f.path(*first.pdfFile));
        // The receipt is renamed first and succeeds; the fingerprint's rename fails.
        auto disk = std::make_shared<FailingFileOperations>();
        // The second rename fails; the first, which renames the new receipt over the old one,
        // succeeds.
        disk->failAt(FailingFileOperations::Step::Rename, 2);
        ScopedFileOperations scoped(disk);
        auto r = f.request();
        r.edited = first;
        r.png = png(40, 40, 1);
        try {
            DeliveryService::saveWith(r, f.index());
            QFAIL("saved");
        } catch (const DeliveryException &e) {
            QCOMPARE(e.message(), DeliveryService::saveFilesFailedText());
        }
        // The first rename went onto the existing receipt's path, so that file must have been put
        // back.
        QCOMPARE(disk->renamedTo().value(0), f.path(*first.pdfFile));
        QCOMPARE(f.files(first.relDir), (QStringList{u"delivery_12345.pdf"_s, u"fingerprint.png"_s, u"meta.json"_s}));
        QCOMPARE(readFile(f.path(*first.fingerprintFile)), oldPng);
        QCOMPARE(readFile(f.path(*first.pdfFile)), oldPdf);
        QCOMPARE(f.only().pdfSha256, first.pdfSha256);
    }

    // A new delivery that fails while writing leaves its month folder empty and writes no row.
    void failedRenameOfANewDeliveryLeavesNoFolder()
    {
        DeliveryFixture f;
        {
            auto disk = std::make_shared<FailingFileOperations>();
            disk->failAt(FailingFileOperations::Step::Write, 2); // the fingerprint's temporary, half written
            ScopedFileOperations scoped(disk);
            QVERIFY_THROWS_EXCEPTION(DeliveryException, DeliveryService::saveWith(f.request(), f.index()));
        }
        // The month folder may remain, but no record folder or file may be left inside it.
        QCOMPARE(QDir(f.path(u"delivery/1403/1403-05"_s)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        QVERIFY(f.db.deliveries().getAllDeliveries().isEmpty());
    }

    // With the row deleted behind the service, an edit finds no row to update, throws the
    // not-found error and puts the old files back.
    void vanishedRowPutsTheOldFilesBack()
    {
        DeliveryFixture f;
        DeliveryService::saveWith(f.request(), f.index());
        const DeliveryRecord first = f.only();
        const QByteArray oldPng = readFile(f.path(*first.fingerprintFile));
        const QByteArray oldPdf = readFile(f.path(*first.pdfFile));
        // Deletes the row directly in SQL, so the service's update finds nothing.
        QSqlQuery(f.db.require()).exec(u"DELETE FROM deliveries"_s);
        // Month 5 stays in the folder with a new receipt name; month 7 moves to another folder;
        // both must roll back.
        for (int month : {5, 7}) {
            auto r = f.request(month == 5 ? u"999"_s : u"12345"_s, month);
            r.edited = first;
            r.png = png(30, 30, 3);
            try {
                DeliveryService::saveWith(r, f.index());
                QFAIL("saved");
            } catch (const ArchiveError &e) {
                QCOMPARE(e.message(), u"رکورد مورد نظر در بایگانی پیدا نشد"_s);
            }
            QCOMPARE(f.files(first.relDir),
                     (QStringList{u"delivery_12345.pdf"_s, u"fingerprint.png"_s, u"meta.json"_s}));
            QCOMPARE(readFile(f.path(*first.fingerprintFile)), oldPng);
            QCOMPARE(readFile(f.path(*first.pdfFile)), oldPdf);
        }
        // The failed move must not leave a month-7 copy of the record's folder.
        QVERIFY(!QFileInfo::exists(f.path(u"delivery/1403/1403-07/"_s + first.uid)));
    }

    // A record whose folder path names the month folder itself is moved; the move must not delete
    // that month folder along with its neighbour's files.
    void monthFolderNamedAsOldFolderIsKept()
    {
        DeliveryFixture f;
        DeliveryService::saveWith(f.request(u"1"_s), f.index());
        const DeliveryRecord neighbour = f.only();
        // A record whose stored folder names the month folder itself.
        DeliveryRecord edited = neighbour;
        edited.relDir = u"delivery/1403/1403-05"_s;
        edited.pdfFile = u"delivery/1403/1403-05/x.pdf"_s;
        auto r = f.request(u"2"_s, 8);
        r.edited = edited;
        DeliveryService::saveWith(r, f.index());
        // The neighbour saved first still has its fingerprint after the move.
        QVERIFY(QFileInfo::exists(f.path(neighbour.relDir + u"/fingerprint.png"_s)));
    }

    // DeliveryService::save returns a QFuture; a refusal thrown during the save is rethrown by
    // waitForFinished.
    void asyncSaveRunsThroughTheDatabaseThread()
    {
        DeliveryFixture f;
        auto r = f.request();
        r.fullName.clear();
        QFuture<void> future = DeliveryService::save(r);
        try {
            future.waitForFinished();
            QFAIL("saved");
        } catch (const DeliveryException &e) {
            QCOMPARE(e.message(), u"نام و شماره سند الزامی است"_s);
        }
    }
};

QTEST_MAIN(TestDeliveryService)
#include "test_delivery_service.moc"
