/*
 * Tests the Persian text handling behind the PDF review form: finding the labelled document id,
 * pairing first and last names, reading a value after a label, normalising presentation forms and
 * Arabic letters, and restoring reading order from poppler's bidi output. Most cases are
 * table-driven. The last test reads a real PDF through the worker process and passes its text
 * through normalizePdfText and reviewFromText in turn.
 */
#include <QCoreApplication>
#include <QTest>

#include "core_archive/pdf_text.h"
#include "platform/worker_process.h"
#include "videoArchive/pdf_document_text.h"

using namespace velunor;
using namespace Qt::StringLiterals;

// Registers the list type so it can be a QTest data column; QCOMPARE on it relies on PdfParty's
// equality.
Q_DECLARE_METATYPE(QList<PdfParty>)

namespace {

// Joins with newlines so that each part is one line of extracted text.
QString lines(std::initializer_list<QString> parts) { return QStringList(parts).join(QLatin1Char('\n')); }

PdfParty party(const QString &first, const QString &last) { return PdfParty{first, last}; }

} // namespace

class TestPdfDocumentText : public QObject {
    Q_OBJECT

private slots:
    void extractDocId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rawId"); // what extractDocId finds, empty for nothing
        QTest::addColumn<QString>("reviewId"); // what the review form starts with
        // rawId is what extractDocId returns, digits as found; reviewId is what the review form
        // keeps after normalising, in Latin digits only.
        QTest::newRow("twelve Persian digits")
            << lines({u"سند رسمی"_s, u"شناسه سند: ۱۴۰۲۱۲۳۴۵۶۷۸"_s}) << u"۱۴۰۲۱۲۳۴۵۶۷۸"_s << u"140212345678"_s;
        // Four digits are still returned raw, but the review form leaves the id empty; five are
        // accepted.
        QTest::newRow("four digits are too short") << u"شناسه سند: 1234"_s << u"1234"_s << QString();
        QTest::newRow("five digits are enough") << u"شناسه سند: 12345"_s << u"12345"_s << u"12345"_s;
        // A label with nothing after it takes no digits from the next line; the search moves on to
        // the next labelled line.
        QTest::newRow("a label without digits, then a later labelled line")
            << lines({u"شناسه سند:"_s, u"987654321"_s, u"شناسه سند 555666777"_s}) << u"555666777"_s << u"555666777"_s;
        // Digits after other labels never count as the id.
        QTest::newRow("digits without the label")
            << lines({u"شماره: 140212345678"_s, u"کد ملی 0012345678"_s}) << QString() << QString();
        QTest::newRow("the label in presentation forms")
            << u"\uFEB7\uFEE8\uFE8E\uFEB3\uFEEA \uFEB3\uFEE8\uFEAA: 140299887766"_s << u"140299887766"_s
            << u"140299887766"_s;
        // Only the first run of digits after the label is taken, so the date is ignored.
        QTest::newRow("the first run of digits on the line")
            << u"شناسه سند 14021 تاریخ 1402/07/05"_s << u"14021"_s << u"14021"_s;
    }
    void extractDocId()
    {
        QFETCH(QString, text);
        QFETCH(QString, rawId);
        QFETCH(QString, reviewId);
        const std::optional<QString> found = velunor::extractDocId(text);
        QCOMPARE(found.value_or(QString()), rawId);
        QCOMPARE(found.has_value(), !rawId.isEmpty());
        QCOMPARE(reviewFromText(normalizePdfText(text)).docId, reviewId);
    }

    void extractPeople_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<PdfParty>>("people");
        // A party is formed once both a first and a last name are held, in either order.
        QTest::newRow("first name, then last name")
            << lines({u"نام: سارا"_s, u"کد ملی: 0012345678"_s, u"نام خانوادگی: احمدی"_s})
            << QList<PdfParty>{party(u"سارا"_s, u"احمدی"_s)};
        QTest::newRow("last name first, two parties")
            << lines({u"نام خانوادگی: احمدی"_s, u"نام: سارا"_s, u"نام: علی"_s, u"نام خانوادگی: رضایی"_s})
            << QList<PdfParty>{party(u"سارا"_s, u"احمدی"_s), party(u"علی"_s, u"رضایی"_s)};
        // A new first name replaces the one held.
        QTest::newRow("a second first name replaces the one held")
            << lines({u"نام: مریم"_s, u"نام: زهرا"_s, u"نام خانوادگی: کریمی"_s})
            << QList<PdfParty>{party(u"زهرا"_s, u"کریمی"_s)};
        // An empty value takes the following line, trimmed, whatever it holds, even another label.
        QTest::newRow("an empty value takes the next line")
            << lines({u"نام:"_s, u"  حسن  "_s, u"نام خانوادگی:"_s, u"محمدی"_s})
            << QList<PdfParty>{party(u"حسن"_s, u"محمدی"_s)};
        QTest::newRow("the next line is taken even when it holds the other label")
            << lines({u"نام:"_s, u"نام خانوادگی: موسوی"_s})
            << QList<PdfParty>{party(u"نام خانوادگی: موسوی"_s, u"موسوی"_s)};
        // A label on the last line has no next line to take, and a last name with no first name
        // makes no party, so both this row and the next expect nothing.
        QTest::newRow("a label on the last line takes nothing")
            << lines({u"نام خانوادگی: احمدی"_s, u"نام:"_s}) << QList<PdfParty>{};
        QTest::newRow("other labels with the word are not names")
            << lines({u"نام پدر: علی"_s, u"نام خانوادگی: احمدی"_s}) << QList<PdfParty>{};
    }
    void extractPeople()
    {
        QFETCH(QString, text);
        QFETCH(QList<PdfParty>, people);
        QCOMPARE(velunor::extractPeople(text), people);
    }

    // The labels are found once the text is normalised: Arabic yeh and kaf, presentation forms.
    void labelsInArabicLettersMatchAfterNormalising()
    {
        // Before normalising, the Arabic letter forms miss the labels and no party is found; after
        // it the Arabic-Indic digits give the Latin id and the review joins first and last name
        // with a space.
        const QString arabic = lines({u"شناسه سند: ١٤٠٢١٢٣٤٥٦٧٨"_s, u"نام: علي"_s, u"نام خانوادگي: كريمي"_s});
        QVERIFY(velunor::extractPeople(arabic).isEmpty());
        const PdfReview review = reviewFromText(normalizePdfText(arabic));
        QCOMPARE(review.docId, u"140212345678"_s);
        QCOMPARE(review.names, QStringList{u"علی کریمی"_s});
    }

    void extractValue_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("value");
        QTest::newRow("rest of the line, trimmed") << u"نام:   سارا  "_s << QStringList{u"نام:"_s} << u"سارا"_s;
        // Only the first occurrence of the label counts, and the value runs to the end of the
        // line, later labels included.
        QTest::newRow("first occurrence") << u"نام: الف نام: ب"_s << QStringList{u"نام:"_s} << u"الف نام: ب"_s;
        // Labels are tried in list order; an empty rest after one moves on to the next.
        QTest::newRow("an empty rest tries the next label")
            << u"شهرت: رضایی نام:"_s << QStringList{u"نام:"_s, u"شهرت:"_s} << u"رضایی نام:"_s;
        // When no label has text after it the result is empty, read here through value_or.
        QTest::newRow("nothing behind any label") << u"نام:"_s << QStringList{u"نام:"_s, u"شهرت:"_s} << QString();
    }
    void extractValue()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, labels);
        QFETCH(QString, value);
        QCOMPARE(velunor::extractValue(line, labels).value_or(QString()), value);
    }

    // A name with lam-alef keeps its alef: the ligature is split before the
    // presentation forms are mapped to letters.
    void lamAlefKeepsItsAlef_data()
    {
        QTest::addColumn<QString>("extracted");
        QTest::addColumn<QString>("normalised");
        // Each row pairs presentation forms as extracted with the letters expected after
        // normalising.
        QTest::newRow("final lam-alef") << u"\uFED3\uFEFC\uFEA3"_s << u"فلاح"_s;
        QTest::newRow("isolated lam-alef") << u"\uFEFB\uFEDF\uFEEA"_s << u"لاله"_s;
        QTest::newRow("with madda") << u"\uFEF5\uFEE3\uFEEA"_s << u"لآمه"_s;
        // Persian digits are turned into Latin digits in the same pass.
        QTest::newRow("digits too") << u"\uFEFC ۱۲"_s << u"لا 12"_s;
    }
    void lamAlefKeepsItsAlef()
    {
        QFETCH(QString, extracted);
        QFETCH(QString, normalised);
        QCOMPARE(normalizePdfText(extracted), normalised);
    }

    void readingOrderAfterPoppler_data()
    {
        QTest::addColumn<QString>("poppler");
        QTest::addColumn<QString>("read");
        // What poppler answers for the printed lines on the right.
        QTest::newRow("label and name") << u"\u202Bنام\u202A :\u202Cسارا\u202C"_s << u"نام: سارا"_s;
        // Poppler wraps a right-to-left line in embedding and pop-direction controls;
        // restoreReadingOrder removes them and puts the colon back after the label, followed by
        // the value.
        QTest::newRow("label and digits")
            << u"\u202Bشناسه سند\u202A۱۴۰۲۱۲۳۴۵۶۷۸ :\u202C\u202C"_s << u"شناسه سند: ۱۴۰۲۱۲۳۴۵۶۷۸"_s;
        QTest::newRow("latin digits inside")
            << u"\u202Bکد ملی\u202A0012345678 :\u202C\u202C"_s << u"کد ملی: 0012345678"_s;
        // Neutral characters around the digits are reordered too: "- 12" comes out as "12 -".
        QTest::newRow("neutrals on both sides") << u"\u202Bشماره\u202A- 12 :\u202C\u202C"_s << u"شماره: 12 -"_s;
        QTest::newRow("left-to-right line stays") << u"Page 1: ok"_s << u"Page 1: ok"_s;
        // Directional marks and isolates are dropped and the text between them keeps its order.
        QTest::newRow("marks and isolates dropped") << u"\u200Fالف\u2067 :\u2069\u200E"_s << u"الف :"_s;
        QTest::newRow("several lines") << u"\u202Bنام\u202A :\u202Cعلی\u202C\n\u202Bنام\u202A :\u202Cسارا\u202C"_s
                                       << u"نام: علی\nنام: سارا"_s;
        // Poppler's line ends on Windows, on every platform here: the carriage
        // return of a line whose left-to-right run is still open at its end
        // would be read before the run's neutrals.
        QTest::newRow("Windows line ends") << u"\u202Bنام\u202A :\u202Cعلی\u202C\r\n\u202Bشهرت\u202A :\r\nرضایی\r\n"_s
                                           << u"نام: علی\nشهرت: \nرضایی\n"_s;
    }
    void readingOrderAfterPoppler()
    {
        QFETCH(QString, poppler);
        QFETCH(QString, read);
        QCOMPARE(PdfText::restoreReadingOrder(poppler), read);
    }

    // A document written by another producer than Qt (LibreOffice Writer 7.4, from
    // an HTML page in Vazir), read by velunor-worker: its id and its two parties,
    // the second on the second page.
    void aLibreOfficeDocumentGivesItsIdAndParties()
    {
#ifndef VELUNOR_WITH_POPPLER
        // Without poppler in the build the test skips.
        QSKIP("built without a PDF reader");
#endif
        // The worker program and the source tree come from VELUNOR_WORKER and VELUNOR_SOURCE_DIR;
        // the program is cleared at the end so other tests do not inherit it.
        WorkerProcess::setProgram(qEnvironmentVariable("VELUNOR_WORKER"));
        QFuture<QString> f = PdfText::read(qEnvironmentVariable("VELUNOR_SOURCE_DIR")
                                           + u"/tests/videoArchive/data/libreoffice_parties.pdf"_s);
        // The read runs in another process and returns a QFuture; QTRY_VERIFY polls until it
        // finishes.
        QTRY_VERIFY(f.isFinished());
        const QString text = f.result();
        QVERIFY(text.contains(u"نام: سارا"_s));
        const PdfReview review = reviewFromText(normalizePdfText(text));
        QCOMPARE(review.docId, u"140212345678"_s);
        // The second party is on the second page, so the text of both pages must reach the review.
        QCOMPARE(review.names, (QStringList{u"سارا احمدی"_s, u"علی رضایی"_s}));
        WorkerProcess::setProgram(QString());
    }
};

QTEST_GUILESS_MAIN(TestPdfDocumentText)
#include "test_pdf_document_text.moc"
