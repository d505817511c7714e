/*
 * Checks the letter printer's page layout and its PDF output. layoutLetterhead and layoutPlain
 * return lists of PrintedPage, and the tests look up each page's placed texts with find and
 * measure them by their box. fit and textWidth are tested directly. outgoing() and letterhead()
 * build the shared letter and office header, and the body length passed to outgoing() decides how
 * many pages the letter takes. buildFile and buildLetterhead write real PDFs into temporary
 * folders; on Windows these are read back as raw bytes, elsewhere through the pdfinfo and
 * pdftotext tools.
 */
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "core/ui/app_theme.h"
#include "core_archive/letter_error.h"
#include "core_archive/letter_text.h"
#include "indicator/letter_printer.h"

using namespace velunor;

namespace {

// Builds an outgoing letter with id 7 whose body has bodyLines lines joined by newlines. Each line
// ends with its 1-based index in Latin digits. With the default 3 lines the letterhead layout fits
// on one page, and with 60 lines it takes three pages in the tests below.
LetterRecord outgoing(int bodyLines = 3)
{
    LetterRecord r;
    r.id = 7;
    r.uid = QStringLiteral("abcdefghijklmnopqrstuvw");
    r.kind = LetterKind::Out;
    r.number = QStringLiteral("140312");
    r.numberYear = 1403;
    r.numberSeq = 12;
    r.jy = 1403;
    r.jm = 5;
    r.jd = 6;
    r.timeHm = QStringLiteral("0930");
    r.party = QStringLiteral("اداره ثبت اسناد");
    r.status = QStringLiteral("sent");
    r.subject = QStringLiteral("استعلام");
    QStringList lines;
    for (int i = 0; i < bodyLines; ++i)
        lines.append(
            QStringLiteral(
                "بدین‌وسیله به استحضار می‌رساند درخواست شماره %1 بررسی شد.")
                .arg(i + 1));
    r.body = lines.join(QLatin1Char('\n'));
    r.createdAt = QDateTime(QDate(2024, 7, 27), QTime(10, 0));
    r.updatedAt = r.createdAt;
    return r;
}

// Office details with both phones and the email filled, so the footer shows every item;
// footerWithoutPhonesOrEmail clears those three to test the other case.
Letterhead letterhead()
{
    Letterhead l;
    l.officeNumber = QStringLiteral("۱۲");
    l.city = QStringLiteral("تهران");
    l.notaryName = QStringLiteral("مریم احمدی");
    l.address = QStringLiteral("خیابان آزادی پلاک ۱۰");
    l.phone1 = QStringLiteral("۰۲۱۱۲۳۴۵۶۷");
    l.phone2 = QStringLiteral("۰۲۱۷۶۵۴۳۲۱");
    l.email = QStringLiteral("office@example.com");
    return l;
}

#ifndef Q_OS_WIN
// Runs an external program and returns its standard output decoded as UTF-8. It waits at most
// 30000 ms, and a program that cannot start yields an empty string, so the checks that use it fail
// instead of hanging.
QString tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
#endif

} // namespace

class TestLetterPrinter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppTheme::install(*qApp); }
    void onePageHasNoPageNumber();
    void longBodyFlowsWithChromeAndNumbers();
    void blocksAndTheirGap();
    void signatureMovesToANewPage();
    void fittingStopsAtTheSmallest();
    void footerWithoutPhonesOrEmail();
    void plainSheetRowsAndHeader();
    void fileNamesAndSecondName();
    void missingPicture();
    void pdfHasA4AndLetterId();
};

void TestLetterPrinter::onePageHasNoPageNumber()
{
    // Default PrintOptions turn on no optional block, so nothing sits between the header area and
    // the body.
    const QList<PrintedPage> pages = LetterPrinter::layoutLetterhead(outgoing(), letterhead(), PrintOptions{});
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().picture);
    // A single page must carry no page-number text, while longBodyFlowsWithChromeAndNumbers
    // expects one on every page of a longer letter.
    for (const auto &t : pages.first().texts)
        QVERIFY(!t.text.startsWith(QStringLiteral("صفحه ")));
    // No block: the body starts at 150 pt.
    const auto body = pages.first().find(
        QStringLiteral(
            "بدین‌وسیله به استحضار می‌رساند درخواست شماره ۱ بررسی شد.")
            .replace(QStringLiteral("۱"), QStringLiteral("1")));
    // The replace turns the Persian digit in the literal into a Latin 1, which matches outgoing(),
    // whose body keeps Latin digits. The letter number row below is looked up in Persian digits
    // instead.
    QCOMPARE(body.size(), 1);
    QCOMPARE(body.first().box.top(), 150.0);
    QCOMPARE(body.first().box.left(), 36.0);
    QVERIFY(qAbs(body.first().box.right() - 558.23) < 0.01);
    // Side box rows.
    QCOMPARE(pages.first().find(QStringLiteral("۱۴۰۳۱۲")).size(), 1);
    // The letter number 140312 appears once, converted to Persian digits, with its top within 0.01
    // of 22.80.
    QVERIFY(qAbs(pages.first().find(QStringLiteral("۱۴۰۳۱۲")).first().box.top() - 22.80) < 0.01);
    QCOMPARE(pages.first().find(QStringLiteral("ندارد")).size(), 1);
}

void TestLetterPrinter::longBodyFlowsWithChromeAndNumbers()
{
    // Sixty body lines overflow two pages, so there must be exactly three pages, and each repeats
    // the header picture, the office title and the number label.
    const QList<PrintedPage> pages = LetterPrinter::layoutLetterhead(outgoing(60), letterhead(), PrintOptions{});
    QCOMPARE(pages.size(), 3);
    for (int i = 0; i < pages.size(); ++i) {
        const PrintedPage &page = pages.at(i);
        QVERIFY(page.picture);
        QCOMPARE(page.find(QStringLiteral("دفتر اسناد رسمی ۱۲ تهران")).size(), 1);
        QCOMPARE(page.find(QStringLiteral("شماره:")).size(), 1);
        // The expected page number is built with Latin digits and then converted by toFaDigits, so
        // page 2 of 3 is searched for in Persian digits, at the same top on every page.
        const auto number = page.find(LetterText::toFaDigits(QStringLiteral("صفحه %1 از 3").arg(i + 1)));
        QCOMPARE(number.size(), 1);
        QVERIFY(qAbs(number.first().box.top() - 305 * LetterPrinter::Px) < 0.01);
        for (const auto &t : page.texts) {
            // Size 12, left 36 and a width over 500 pick out body lines. Each one must start at or
            // below 150 and end at or above BottomLimit, with 0.01 allowed for rounding.
            if (t.size == 12 && t.box.left() == 36.0 && t.box.width() > 500) {
                QVERIFY(t.box.top() >= 150.0);
                QVERIFY(t.box.bottom() <= LetterPrinter::BottomLimit + 0.01);
            }
        }
    }
}

void TestLetterPrinter::blocksAndTheirGap()
{
    // Turning on party and subject adds two labelled blocks above the body.
    PrintOptions options;
    options.party = true;
    options.subject = true;
    const QList<PrintedPage> pages = LetterPrinter::layoutLetterhead(outgoing(), letterhead(), options);
    const auto party = pages.first().find(QStringLiteral("گیرنده: اداره ثبت اسناد"));
    const auto subject = pages.first().find(QStringLiteral("موضوع: استعلام"));
    QCOMPARE(party.size(), 1);
    QCOMPARE(subject.size(), 1);
    // The first block takes the top of 150 that the body has when there are no blocks.
    QCOMPARE(party.first().box.top(), 150.0);
    // Blocks are 8 pt apart: a party box ending at 170 puts the subject's top at 178.
    QVERIFY(qAbs(subject.first().box.top() - (party.first().box.bottom() + 8)) < 0.01);
    const auto body = pages.first().find(QStringLiteral(
        "بدین‌وسیله به استحضار می‌رساند درخواست شماره 1 بررسی شد."));
    // After the last block the body gets 8 plus 10 more, so a subject ending at 200 puts the
    // body's top at 218.
    QVERIFY(qAbs(body.first().box.top() - (subject.first().box.bottom() + 8 + 10)) < 0.01);
    // An empty subject prints no subject block.
    LetterRecord noSubject = outgoing();
    // The subject option is still on, yet an empty subject must drop the whole block rather than
    // print a bare label.
    noSubject.subject.clear();
    QVERIFY(LetterPrinter::layoutLetterhead(noSubject, letterhead(), options)
                .first()
                .find(QStringLiteral("موضوع: "))
                .isEmpty());
}

void TestLetterPrinter::signatureMovesToANewPage()
{
    // Find a body length whose end leaves less than 96 pt on the first page.
    for (int lines = 10; lines < 40; ++lines) {
        // Each pass makes the body one line longer, until the last body page has too little room
        // left for the signature block.
        const QList<PrintedPage> pages = LetterPrinter::layoutLetterhead(outgoing(lines), letterhead(), PrintOptions{});
        // Stays 0 when the last page holds no body line, which the check below reads as the
        // signature having moved to a new page.
        qreal lastBottom = 0;
        for (const auto &t : pages.last().texts) {
            if (t.size == 12 && t.box.left() == 36.0 && t.box.width() > 500)
                lastBottom = qMax(lastBottom, t.box.bottom());
        }
        const auto sign = pages.last().find(QStringLiteral("مریم احمدی"));
        QCOMPARE(sign.size(), 1);
        // When it has moved, the letter has two pages and the signature name sits 22 below the
        // body start: 150 + 22 = 172.
        if (lastBottom == 0) { // the signature alone on a new page
            QCOMPARE(pages.size(), 2);
            QCOMPARE(sign.first().box.top(), 150.0 + 22);
            return;
        }
        // Otherwise the signature stays where it is: its top minus 22, plus the 96 pt it needs,
        // must stay within BottomLimit.
        QVERIFY(sign.first().box.top() - 22 + 96 <= LetterPrinter::BottomLimit + 0.01);
    }
    // Reached only when no body length from 10 to 39 lines pushed the signature onto a new page.
    QFAIL("no body length moved the signature");
}

void TestLetterPrinter::fittingStopsAtTheSmallest()
{
    // Two hundred copies of one Arabic letter are too wide for 225.63, so fit stops at the floor
    // of 8.
    const QString longTitle = QString(200, QChar(0x0628));
    QCOMPARE(LetterPrinter::fit(longTitle, 225.63, 19, 8), 8.0);
    // A short word fits at the ceiling, so 19 comes back unchanged.
    QCOMPARE(LetterPrinter::fit(QStringLiteral("دفتر"), 225.63, 19, 8), 19.0);
    // With the extra true and 0.5 arguments, 300 Latin letters are too wide for 512.07, so fit
    // stops at the floor of 5.
    const qreal latin = LetterPrinter::fit(QString(300, u'a'), 512.07, 9, 5, true, 0.5);
    QCOMPARE(latin, 5.0);
    const qreal mid = LetterPrinter::fit(QString(110, u'a'), 512.07, 9, 5, true, 0.5);
    // A middle length must land below 9 and at or above 5, on a 0.5 step. Its width, measured by
    // textWidth at that size with the same flag, must fit within 512.07.
    QVERIFY(mid < 9 && mid >= 5);
    QVERIFY(LetterPrinter::textWidth(QString(110, u'a'), mid, true) <= 512.07);
    QCOMPARE(std::fmod(mid, 0.5), 0.0);
}

void TestLetterPrinter::footerWithoutPhonesOrEmail()
{
    Letterhead lh = letterhead();
    lh.phone1.clear();
    lh.phone2.clear();
    lh.email.clear();
    const PrintedPage page = LetterPrinter::layoutLetterhead(outgoing(), lh, PrintOptions{}).first();
    const auto address = page.find(QStringLiteral("آدرس: خیابان آزادی پلاک ۱۰"));
    QCOMPARE(address.size(), 1);
    // With the phone and email lines gone, the address is centred alone. The space from band down
    // to PageHeight, less 4 and 16, is split in half above it.
    const qreal band = 3262 * LetterPrinter::Px;
    QVERIFY(qAbs(address.first().box.top() - (band + (LetterPrinter::PageHeight - band - 4 - 16) / 2)) < 0.01);
    QVERIFY(page.find(QStringLiteral("ایمیل:")).isEmpty());
}

void TestLetterPrinter::plainSheetRowsAndHeader()
{
    // An incoming letter switches the plain sheet to the incoming title and a sender row.
    LetterRecord in = outgoing();
    in.kind = LetterKind::In;
    in.number = QStringLiteral("1402/15");
    in.subject = QString(70, u'l');
    // With no letterhead, the sheet starts with its title at 40.
    QList<PrintedPage> pages = LetterPrinter::layoutPlain(in, std::nullopt);
    const auto title = pages.first().find(QStringLiteral("نامه وارده"));
    QCOMPARE(title.first().box.top(), 40.0); // no office header: the title at the top
    QCOMPARE(pages.first().find(QStringLiteral("فرستنده:")).size(), 1);
    QCOMPARE(pages.first().find(QStringLiteral("Letter ID: abcdefghijklmnopqrstuvw")).size(), 1);
    // Exactly one value on the sheet is printed as a dash.
    QCOMPARE(pages.first().find(QStringLiteral("—")).size(), 1);
    // 70 characters: a 30 pt row; 71: 48 pt.
    const auto rowOf = [](const PrintedPage &page, const QString &value) {
        return page.find(value).first().box.height();
    };
    QCOMPARE(rowOf(pages.first(), in.subject), 30.0);
    in.subject.append(u'l');
    pages = LetterPrinter::layoutPlain(in, std::nullopt);
    QCOMPARE(rowOf(pages.first(), in.subject), 48.0);
    // A long party wraps and its row grows beyond the minimum instead of clipping.
    in.party = QStringLiteral("اداره ").repeated(60);
    pages = LetterPrinter::layoutPlain(in, std::nullopt);
    QVERIFY(rowOf(pages.first(), in.party) > 48.0);
    // With a letterhead: the office header comes first.
    pages = LetterPrinter::layoutPlain(in, letterhead());
    // When a letterhead is given, the office title takes the top at 40 and pushes the sheet title
    // below 100.
    QCOMPARE(pages.first().find(QStringLiteral("دفتر اسناد رسمی ۱۲ تهران")).first().box.top(), 40.0);
    QVERIFY(pages.first().find(QStringLiteral("نامه وارده")).first().box.top() > 100);
}

void TestLetterPrinter::fileNamesAndSecondName()
{
    LetterRecord in = outgoing();
    in.kind = LetterKind::In;
    in.number = QStringLiteral("1402/15");
    // The slash in 1402/15 becomes an underscore, and the uid ends the name.
    QCOMPARE(LetterPrinter::fileName(in), QStringLiteral("letter_1402_15_abcdefghijklmnopqrstuvw.pdf"));
    QTemporaryDir dir;
    // A folder in the way of the first name makes its write fail.
    QDir(dir.path()).mkpath(LetterPrinter::fileName(in));
    const QString path = LetterPrinter::buildFile(in, std::nullopt, PrintOptions{}, dir.path());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("letter_1402_15_abcdefghijklmnopqrstuvw_2.pdf"));
    // A uid containing a path step must make buildFile throw LetterException rather than write
    // outside dir.
    in.uid = QStringLiteral("../x");
    QVERIFY_THROWS_EXCEPTION(LetterException, LetterPrinter::buildFile(in, std::nullopt, PrintOptions{}, dir.path()));
}

void TestLetterPrinter::missingPicture()
{
    try {
        // The picture path points to a resource that does not exist, so the build must throw;
        // reaching QFAIL means it did not.
        LetterPrinter::buildLetterhead(outgoing(), letterhead(), PrintOptions{}, QStringLiteral(":/images/none.jpg"));
        QFAIL("no exception");
    } catch (const LetterException &e) {
        // The message is compared word for word, including the asset path it names.
        QCOMPARE(
            e.message(),
            QStringLiteral(
                "فایل پس‌زمینه سربرگ در برنامه پیدا نشد: assets/images/letterhead.jpg"));
    }
}

void TestLetterPrinter::pdfHasA4AndLetterId()
{
    QTemporaryDir dir;
    LetterRecord in = outgoing();
    in.kind = LetterKind::In;
    // The plain sheet for an incoming letter: one page, no letterhead.
    const QString plain = LetterPrinter::buildFile(in, std::nullopt, PrintOptions{}, dir.path());
#ifdef Q_OS_WIN
    // Windows has no poppler-utils to read the text back: the page size and the
    // page count come from the file's own page tree.
    const auto pdf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray onePage = pdf(plain);
    // The test counts one A4 MediaBox per page, and the /Count entry of the page tree must agree
    // with it.
    QCOMPARE(onePage.count("/MediaBox [0 0 595.000000 842.000000]"), 1);
    QVERIFY(onePage.contains("/Count 1\n"));
    const QByteArray threePages = pdf(LetterPrinter::buildFile(outgoing(60), letterhead(), PrintOptions{}, dir.path()));
    QCOMPARE(threePages.count("/MediaBox [0 0 595.000000 842.000000]"), 3);
    QVERIFY(threePages.contains("/Count 3\n"));
#else
    const QString info = tool(QStringLiteral("pdfinfo"), {plain});
    // On failure the tool's output is printed, to show what page size was found.
    QVERIFY2(info.contains(QStringLiteral("Page size:       595 x 842 pts (A4)")), qPrintable(info));
    QVERIFY(tool(QStringLiteral("pdftotext"), {plain, QStringLiteral("-")})
                .contains(QStringLiteral("Letter ID: abcdefghijklmnopqrstuvw")));
    const QString letter = LetterPrinter::buildFile(outgoing(60), letterhead(), PrintOptions{}, dir.path());
    // simplified() collapses the run of spaces that pdfinfo puts after its label, so "Pages: 3"
    // can be matched.
    QVERIFY(tool(QStringLiteral("pdfinfo"), {letter}).simplified().contains(QStringLiteral("Pages: 3")));
    QVERIFY(tool(QStringLiteral("pdftotext"), {letter, QStringLiteral("-")})
                .contains(QStringLiteral("office@example.com")));
#endif
}

QTEST_MAIN(TestLetterPrinter)
#include "test_letter_printer.moc"
