/*
 * Tests the parts of the delivery register around a saved record: the record card's texts, warning
 * and buttons, thumbnail loading, opening a receipt or record folder, the delete question and
 * confirm dialog, and removal. The Register fixture installs a RecordingUrlOpener, so every open
 * request is recorded in a list and nothing is launched. Its saved() helper stores one delivery
 * synchronously through DeliveryService::saveWith and reads the row back. Tests that need files on
 * disk use that fixture. The card and dialog tests build records by hand and point at a root that
 * does not exist.
 */
#include "record_fixture.h"

#include "core/image_file_cache.h"
#include "core_archive/ui/archive_confirm_dialog.h"
#include "delivery/delivery_files.h"
#include "delivery/delivery_record_card.h"
#include "delivery/delivery_service.h"
#include "fakes.h"

#include "png_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

using namespace velunor;
using namespace velunor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every fingerprint in this file is a 30 × 40 grey PNG; only the grey level varies.
QByteArray png(int grey) { return greyPng(30, 40, grey); }

struct Register : RecordFixture {
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    // The opener is process-wide, so the destructor resets it to nullptr and no later test sees
    // this fixture's recording opener.
    Register() { Platform::setUrlOpener(opener); }
    ~Register() { Platform::setUrlOpener(nullptr); }

    DeliveryRecord saved(const QString &number = u"12345"_s)
    {
        DeliveryService::SaveRequest r;
        r.root = root;
        r.jy = 1403;
        r.jm = 5;
        r.jd = 9;
        r.docNumber = number;
        r.png = png(60);
        r.fullName = u"سارا احمدی"_s;
        r.timeHm = u"0905"_s;
        // The index call runs the work at once on the fixture's own database, so the row exists
        // when saveWith returns.
        DeliveryService::saveWith(r, [this](const std::function<void(ArchiveDatabase &)> &work) { work(db); });
        // The row is found by document number, because the generated uid is not known in advance.
        for (const DeliveryRecord &d : db.deliveries().getAllDeliveries()) {
            if (d.docNumber == number)
                return d;
        }
        // qFatal does not return, so a save that wrote no matching row stops the run instead of
        // handing back an empty record.
        qFatal("not saved");
    }
};

} // namespace

class TestDeliveryRegisterParts : public QObject {
    Q_OBJECT
private slots:
    // Each row gives an optional time, whether the receipt path is left unset, and the date line
    // the card must show.
    void cardTexts_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("missingPdf");
        QTest::addColumn<QString>("date");
        QTest::newRow("with time") << u"0905"_s << false << u"تاریخ تحویل: ۱۴۰۳/۰۵/۰۹ - ساعت ۰۹:۰۵"_s;
        QTest::newRow("without time") << QString() << false << u"تاریخ تحویل: ۱۴۰۳/۰۵/۰۹"_s;
        QTest::newRow("missing receipt") << QString() << true << u"تاریخ تحویل: ۱۴۰۳/۰۵/۰۹"_s;
    }
    void cardTexts()
    {
        QFETCH(QString, time);
        QFETCH(bool, missingPdf);
        DeliveryRecord r;
        r.uid = u"abcdef"_s;
        r.fullName = u"سارا احمدی"_s;
        r.docNumber = u"12345"_s;
        r.jy = 1403;
        r.jm = 5;
        r.jd = 9;
        // An empty time leaves timeHm unset, and the date line then drops the time part, as the
        // second row expects.
        if (!time.isEmpty())
            r.timeHm = time;
        r.fingerprintFile = u"delivery/1403/1403-05/abcdef/fingerprint.png"_s;
        if (!missingPdf)
            r.pdfFile = u"delivery/1403/1403-05/abcdef/delivery_12345.pdf"_s;
        // The root does not exist, so no file under it can be read; the card must still build and
        // show its texts.
        DeliveryRecordCard card(u"/nowhere"_s, r);
        QCOMPARE(card.nameText(), u"سارا احمدی"_s);
        // The number line is expected with the digits converted to Persian numerals.
        QCOMPARE(card.numberText(), u"شماره سند: ۱۲۳۴۵"_s);
        QTEST(card.dateText(), "date");
        // The warning depends only on pdfFile being unset; the fingerprint path is set in every
        // row.
        QCOMPARE(card.hasWarning(), missingPdf);
        QVERIFY(!card.showsFingerprint()); // unreadable: the placeholder
        QSignalSpy open(&card, &DeliveryRecordCard::openPdfRequested);
        QSignalSpy remove(&card, &DeliveryRecordCard::deleteRequested);
        // The buttons are found by object name; each click must emit exactly one signal of its own
        // kind.
        card.findChild<QToolButton *>(u"openPdf"_s)->click();
        card.findChild<QToolButton *>(u"delete"_s)->click();
        QCOMPARE(open.size(), 1);
        QCOMPARE(remove.size(), 1);
    }

    // Repeating the name 40 times makes it far wider than the 700-pixel window, so the label must
    // be cut rather than wrapped or widen the card.
    void aLongNameIsCutOnOneLine()
    {
        DeliveryRecord r;
        r.fullName = QString(u"سارا احمدی "_s).repeated(40);
        r.docNumber = u"12345"_s;
        r.jy = 1403;
        r.jm = 5;
        r.jd = 9;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *card = new DeliveryRecordCard(u"/nowhere"_s, r);
        layout->addWidget(card);
        window.resize(700, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *name = card->findChild<QWidget *>(u"name"_s);
        // The card fills the window less the layout margin on both sides; the left margin is
        // counted twice.
        QCOMPARE(card->width(), 700 - 2 * layout->contentsMargins().left());
        // A name label narrower than its own size hint shows the text is cut; nameText must still
        // return the whole name.
        QVERIFY(name->width() < name->sizeHint().width());
        QCOMPARE(card->nameText(), r.fullName);
    }

    void cardShowsTheStoredFingerprint()
    {
        Register f;
        const DeliveryRecord r = f.saved();
        DeliveryRecordCard card(f.root, r);
        QVERIFY(card.showsFingerprint());
        // A thumbnail reads only a fingerprint.png inside the root.
        DeliveryRecord elsewhere = r;
        elsewhere.fingerprintFile = r.relDir + u"/delivery_12345.pdf"_s;
        // A path to the receipt inside the record folder gives a null thumbnail, because only a
        // fingerprint.png is read.
        QVERIFY(DeliveryFiles::thumbnail(f.root, elsewhere, {46, 60}).isNull());
        // A path climbing out of the root gives a null thumbnail even though the file name is
        // right.
        elsewhere.fingerprintFile = u"../fingerprint.png"_s;
        QVERIFY(DeliveryFiles::thumbnail(f.root, elsewhere, {46, 60}).isNull());
    }

    // RECEIPT and DIR are placeholders, replaced in openFile by the saved record's receipt path
    // and folder.
    void openFile_data()
    {
        QTest::addColumn<QString>("relPath");
        QTest::addColumn<bool>("opened");
        QTest::newRow("the receipt") << u"RECEIPT"_s << true;
        QTest::newRow("none") << QString() << false;
        // meta.json exists in the record folder, so this row is refused for its name, not for
        // being missing.
        QTest::newRow("wrong name") << u"DIR/meta.json"_s << false;
        QTest::newRow("outside the root") << u"../delivery_12345.pdf"_s << false;
        QTest::newRow("missing file") << u"DIR/delivery_999.pdf"_s << false;
    }
    void openFile()
    {
        QFETCH(QString, relPath);
        QFETCH(bool, opened);
        Register f;
        const DeliveryRecord r = f.saved();
        // This file really exists just outside the root, so the outside-the-root row fails because
        // of where it is, not because the file is absent.
        QFile outside(f.root + u"/../delivery_12345.pdf"_s);
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        relPath.replace(u"RECEIPT"_s, *r.pdfFile).replace(u"DIR"_s, r.relDir);
        // An empty row becomes nullopt, the case of a record with no receipt path.
        const std::optional<QString> path = relPath.isEmpty() ? std::nullopt : std::optional(relPath);
        QCOMPARE(DeliveryFiles::openFile(f.root, path), opened);
        QCOMPARE(f.opener->opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(f.opener->opened.first(), QUrl::fromLocalFile(f.path(*r.pdfFile)));
    }

    void openRecordFolder()
    {
        Register f;
        const DeliveryRecord r = f.saved();
        QVERIFY(DeliveryFiles::openRecordFolder(f.root, r.relDir));
        // Empty, parent-climbing and nonexistent folders are all refused, and none of them reaches
        // the opener, as the final comparison checks.
        QVERIFY(!DeliveryFiles::openRecordFolder(f.root, QString()));
        QVERIFY(!DeliveryFiles::openRecordFolder(f.root, u".."_s));
        QVERIFY(!DeliveryFiles::openRecordFolder(f.root, u"delivery/1403/1403-05/gone"_s));
        QCOMPARE(f.opener->opened, QList<QUrl>{QUrl::fromLocalFile(f.path(r.relDir))});
    }

    void deleteQuestionAndAnswers()
    {
        DeliveryRecord r;
        r.docNumber = u"12345"_s;
        r.fullName = u"سارا احمدی"_s;
        // The number is wrapped in Unicode isolate controls so its digits keep their order inside
        // the right-to-left sentence, and the name is quoted.
        QCOMPARE(
            DeliveryFiles::deleteQuestion(r),
            u"آیا از حذف تحویل سند \u2066۱۲۳۴۵\u2069 به \"سارا احمدی\" و فایل‌های آن مطمئنید؟"_s);
        QWidget window;
        window.resize(800, 600);
        window.show();
        // Accept, cancel and, as the empty string, the Escape key; a fresh dialog is built for
        // each.
        for (const QString &button : {u"confirmAccept"_s, u"confirmCancel"_s, QString()}) {
            ArchiveConfirmDialog dialog(&window, u"حذف تحویل سند"_s, DeliveryFiles::deleteQuestion(r), u"حذف"_s,
                                        ArchiveConfirmDialog::ConfirmStyle::RedFilled);
            dialog.show();
            if (button.isEmpty())
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.findChild<QPushButton *>(button)->click();
            QTRY_VERIFY(!dialog.isVisible());
            const std::optional<bool> expected = button == u"confirmAccept"_s ? std::optional(true)
                : button == u"confirmCancel"_s                                ? std::optional(false)
                                                                              : std::nullopt;
            // Accept answers true, cancel answers false, and Escape leaves no answer at all.
            QCOMPARE(dialog.answer(), expected);
        }
    }

    void removeDeletesRowFolderAndCachedImage()
    {
        Register f;
        const DeliveryRecord r = f.saved();
        const QString image = f.path(*r.fingerprintFile);
        // Loading the fingerprint puts it in the cache, so the test can see remove evict it.
        ImageFileCache::image(image);
        QVERIFY(ImageFileCache::contains(image));
        f.db.close(); // the database thread opens its own connection
        QFuture<void> done = DeliveryFiles::remove(f.root, r);
        done.waitForFinished();
        // Removal must also drop the cached image, or a later card could show a fingerprint whose
        // file is gone.
        QVERIFY(!ImageFileCache::contains(image));
        QVERIFY(!QFileInfo::exists(f.path(r.relDir)));
        // The database is reopened only to confirm that the row was deleted on the other
        // connection.
        f.db.initialize(f.root);
        QVERIFY(f.db.deliveries().getAllDeliveries().isEmpty());
    }
};

QTEST_MAIN(TestDeliveryRegisterParts)
#include "test_delivery_register_parts.moc"
