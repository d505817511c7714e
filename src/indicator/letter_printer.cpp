/*
 * Lays out a letter as PDF pages and writes them to a file. layoutLetterhead and layoutPlain turn
 * a letter into PrintedPage lists of texts, rules and frames positioned in points, and Flow wraps
 * body text line by line, opening a page when a line would cross the bottom. paint draws each page
 * with QPdfWriter at 1200 dpi, multiplying every coordinate by K, with the letterhead picture
 * behind pages that ask for it. buildFile uses the letterhead layout for outgoing letters that
 * have a letterhead and the plain layout otherwise, then writes the bytes into a private temporary
 * folder, trying another name if the first write fails.
 */
#include "indicator/letter_printer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core_archive/archive_paths.h"
#include "core_archive/letter_error.h"
#include "core_archive/letter_text.h"
#include "platform/system_paths.h"

namespace velunor {

namespace {

constexpr int Dpi = 1200;
// With 1200 device units per inch, K is 1200 / 72 ≈ 16.67 units per point, so a 10 pt box spans
// about 167 units on the PDF.
constexpr qreal K = Dpi / 72.0; // device units per point
const QColor Dark(20, 20, 20);
const QColor Grey(110, 110, 110);
const QColor White(255, 255, 255);
const QColor RuleColor(170, 170, 170);
constexpr qreal BodyLeft = 36;
const qreal BodyRight = 2409 * LetterPrinter::Px - 20; // 558.23

using Text = PrintedPage::Text;
using Format = PrintedPage::Format;

QFont printFont(qreal size, bool latin)
{
    AppTheme::registerFonts();
    // Latin texts use AppTheme's Helvetica family and all others use Vazir. registerFonts is
    // called before every font is made, so measuring and painting use the same families.
    QFont font(latin ? AppTheme::helveticaFamily() : AppTheme::Vazir);
    font.setPointSizeF(size);
    return font;
}

// A device with the PDF's resolution, for measuring.
const QImage &measureDevice()
{
    // The image is built once and used only for its metrics. Its dots per metre, 1200 / 0.0254 ≈
    // 47244, match the PDF, so widths and heights measured on it equal those painted.
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(qRound(Dpi / 0.0254));
        i.setDotsPerMeterY(qRound(Dpi / 0.0254));
        return i;
    }();
    return image;
}

// AlignAbsolute makes Right and EmailLabel mean the physical right or left edge even in
// right-to-left text. PlainRight lays text out left to right, so numbers and dates keep their
// digit order while still sitting at the right.
QTextOption optionFor(Format format, bool wrap)
{
    QTextOption option;
    switch (format) {
    case Format::Centred:
        option.setTextDirection(Qt::RightToLeft);
        option.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        break;
    case Format::Right:
        option.setTextDirection(Qt::RightToLeft);
        option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        break;
    case Format::PlainRight:
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Format::EmailLabel:
        option.setTextDirection(Qt::RightToLeft);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
        break;
    case Format::LatinCentred:
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        break;
    case Format::LatinLeft:
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        break;
    }
    // Wrapping breaks at word boundaries and, for a word wider than the box, anywhere inside it.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

// The height in points that a text needs when wrapped into `width` points.
qreal wrappedHeight(const QString &text, qreal size, qreal width, qreal extraSpacing = 0)
{
    // The text is laid out with the Right format and wrapping on the measuring device, so heights
    // come out in the PDF's units before being divided by K.
    QTextLayout layout(text, printFont(size, false), const_cast<QImage *>(&measureDevice()));
    layout.setTextOption(optionFor(Format::Right, true));
    layout.beginLayout();
    qreal height = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width * K);
        height += line.height() / K;
        ++lines;
    }
    layout.endLayout();
    // Line heights are summed in points, and the extra spacing falls only between lines. For
    // example, three 18 pt lines with spacing 6 give 54 + 12 = 66.
    return height + extraSpacing * qMax(0, lines - 1);
}

// Flows paragraphs line by line into boxes, starting new pages as needed.
struct Flow {
    QList<PrintedPage> &pages;
    int page;
    qreal y;
    qreal left;
    qreal right;
    qreal top; // where a new page's text starts
    qreal bottom; // the lowest a line may reach
    // This is set by the caller after construction. It must append a page and point page at it,
    // because text() writes to pages[page] right after calling it and then moves y to top.
    std::function<void()> addPage;

    // Each '\n'-separated paragraph is laid out on its own. Every line except the first of the
    // whole call gets 6 pt before it, so the same gap falls between paragraphs, and a line that
    // would pass bottom first opens a page.
    void text(const QString &content, qreal size, const QColor &color)
    {
        const QFont font = printFont(size, false);
        const qreal width = right - left;
        const QStringList paragraphs = content.split(QLatin1Char('\n'));
        bool first = true;
        for (const QString &paragraph : paragraphs) {
            QTextLayout layout(paragraph, font, const_cast<QImage *>(&measureDevice()));
            layout.setTextOption(optionFor(Format::Right, true));
            layout.beginLayout();
            // A paragraph that yields no lines still advances y by one line of the font's height,
            // so blank lines keep their space.
            qreal emptyHeight = QFontMetricsF(font, &measureDevice()).height() / K;
            bool any = false;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width * K);
                const qreal h = line.height() / K;
                if (!first)
                    y += 6; // the body format's extra line spacing
                first = false;
                if (y + h > bottom) {
                    addPage();
                    y = top;
                }
                Text t;
                t.box = QRectF(left, y, width, h);
                // Each entry holds only the slice of the paragraph that the layout placed on that
                // line, in a box exactly one line high.
                t.text = paragraph.mid(line.textStart(), line.textLength());
                t.size = size;
                t.format = Format::Right;
                t.color = color;
                pages[page].texts.append(t);
                y += h;
                any = true;
            }
            layout.endLayout();
            if (!any) {
                if (!first)
                    y += 6;
                first = false;
                y += emptyHeight;
            }
        }
    }
};

Text makeText(const QRectF &box, const QString &text, qreal size, Format format, const QColor &color,
              bool latin = false, bool wrap = false)
{
    Text t;
    t.box = box;
    t.text = text;
    t.size = size;
    t.format = format;
    t.color = color;
    t.latin = latin;
    t.wrap = wrap;
    return t;
}

// The long form gives each related letter's kind, number and date, and the short form gives kind
// and number. Digits go through LetterText::toFaDigits, and entries are joined with an Arabic
// comma.
QString relatedText(const LetterRecord &letter, bool long_)
{
    QStringList parts;
    for (const LetterRecord &r : letter.related) {
        parts.append(long_ ? QStringLiteral("نامه ") + letterKindLabel(r.kind) + QStringLiteral(" شماره ")
                             + LetterText::toFaDigits(r.number) + QStringLiteral(" مورخ ")
                             + LetterText::toFaDigits(r.jalaliDisplay())
                           : letterKindLabel(r.kind) + QStringLiteral(" ") + LetterText::toFaDigits(r.number));
    }
    return parts.join(QStringLiteral("، "));
}

// The picture, header, side box and footer of a letterhead page.
void addChrome(PrintedPage &page, const LetterRecord &letter, const Letterhead &lh, const PrintOptions &options)
{
    const qreal px = LetterPrinter::Px;
    page.picture = true;
    const QString title = QStringLiteral("دفتر اسناد رسمی ") + lh.officeTitle();
    const QString notary = QStringLiteral("سردفتر: ") + lh.notaryName;
    // The title and notary are white and centred in the same 940·px-wide band. fit shrinks them
    // from 19 and 14 pt until they fit, but not below 8 and 7 pt.
    page.texts.append(makeText(QRectF(QPointF(1050 * px, 95 * px), QPointF(1990 * px, 95 * px + 34)), title,
                               LetterPrinter::fit(title, 940 * px, 19, 8), Format::Centred, White));
    page.texts.append(makeText(QRectF(QPointF(1050 * px, 262 * px), QPointF(1990 * px, 262 * px + 26)), notary,
                               LetterPrinter::fit(notary, 940 * px, 14, 7), Format::Centred, White));
    const QList<std::tuple<QString, QString, bool>> rows{
        {QStringLiteral("شماره:"), LetterText::toFaDigits(letter.number), true},
        {QStringLiteral("تاریخ:"), LetterText::toFaDigits(letter.jalaliDisplay()), true},
        {QStringLiteral("پیوست:"), options.attachment ? QStringLiteral("دارد") : QStringLiteral("ندارد"), false}};
    // Side-box rows stack 70·px apart. The 36 pt label box ends at 590·px and the value box ends 4
    // pt before it. Digit values use PlainRight.
    for (int i = 0; i < rows.size(); ++i) {
        const auto &[label, value, digits] = rows.at(i);
        const qreal top = (95 + 70 * i) * px;
        page.texts.append(
            makeText(QRectF(QPointF(590 * px - 36, top), QPointF(590 * px, top + 16)), label, 10, Format::Right, Dark));
        page.texts.append(makeText(QRectF(QPointF(100 * px, top), QPointF(590 * px - 40, top + 16)), value,
                                   LetterPrinter::fit(value, 490 * px - 40, 10, 5),
                                   digits ? Format::PlainRight : Format::Right, Dark));
    }
    // Footer lines, centred as a block in the band under the picture's footer edge.
    QStringList phones;
    for (const QString &p : {lh.phone1, lh.phone2}) {
        if (!p.isEmpty())
            phones.append(p);
    }
    QList<std::pair<QString, int>> lines; // text, kind: 0 text, 1 e-mail
    if (!phones.isEmpty())
        lines.append({QStringLiteral("تلفن: ") + phones.join(QStringLiteral("    |    ")), 0});
    if (!lh.address.isEmpty())
        lines.append({QStringLiteral("آدرس: ") + lh.address, 0});
    if (!lh.email.isEmpty())
        lines.append({lh.email, 1});
    const qreal band = 3262 * px;
    // The n footer lines of 16 pt are centred as one block between band and the page bottom, less
    // 4 pt. With three lines, the block is 48 pt and starts (PageHeight − band − 52) / 2 below
    // band.
    qreal y = band + (LetterPrinter::PageHeight - band - 4 - 16 * lines.size()) / 2;
    for (const auto &[text, kind] : lines) {
        if (kind == 0) {
            page.texts.append(makeText(QRectF(90 * px, y, LetterPrinter::PageWidth - 180 * px, 16), text,
                                       LetterPrinter::fit(text, 2300 * px, 10, 6), Format::Centred, White));
        } else {
            // The e-mail shrinks in half-point steps from 9 to 5 pt. Its width and the label's,
            // plus a 3 pt gap, are centred together, with the address in a left-aligned Latin box
            // and the label just to its right.
            const qreal size = LetterPrinter::fit(text, 2300 * px - 40, 9, 5, true, 0.5);
            const qreal w = LetterPrinter::textWidth(text, size, true);
            const QString label = QStringLiteral("ایمیل:");
            const qreal l = LetterPrinter::textWidth(label, 10, false);
            const qreal x = (LetterPrinter::PageWidth - (w + 3 + l)) / 2;
            page.texts.append(makeText(QRectF(x, y, w + 2, 16), text, size, Format::LatinLeft, White, true));
            page.texts.append(makeText(QRectF(x + w + 3, y, l + 12, 16), label, 10, Format::EmailLabel, White));
        }
        y += 16;
    }
}

void paint(const QList<PrintedPage> &pages, QIODevice *out, const QImage &picture)
{
    QPdfWriter writer(out);
    writer.setResolution(Dpi);
    // A4 portrait with zero margins makes point coordinates start at the paper edge. Geometry and
    // pen widths are scaled by K, while fonts keep point sizes, which QPainter converts using the
    // writer's resolution.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setCreator(QStringLiteral("Velunor"));
    QPainter p(&writer);
    for (int i = 0; i < pages.size(); ++i) {
        // newPage is called only between pages, so each PrintedPage becomes one PDF page.
        if (i > 0)
            writer.newPage();
        const PrintedPage &page = pages.at(i);
        // The picture is drawn before rules and texts so that they lie on top of it.
        if (page.picture)
            p.drawImage(QRectF(0, 0, LetterPrinter::PageWidth * K, LetterPrinter::PageHeight * K), picture);
        p.setPen(QPen(RuleColor, 0.8 * K));
        p.setBrush(Qt::NoBrush);
        for (const QLineF &rule : page.rules)
            p.drawLine(QLineF(rule.p1() * K, rule.p2() * K));
        for (const QRectF &frame : page.frames)
            p.drawRect(QRectF(frame.topLeft() * K, frame.size() * K));
        for (const Text &t : page.texts) {
            QFont font = printFont(t.size, t.latin);
            p.setFont(font);
            p.setPen(t.color);
            p.drawText(QRectF(t.box.topLeft() * K, t.box.size() * K), t.text, optionFor(t.format, t.wrap));
        }
    }
    p.end();
}

constexpr qreal PlainMargin = 40;

// The letterhead's lines above a plain letter's title; returns the title's top.
qreal plainLetterhead(PrintedPage &page, const Letterhead &lh, qreal w)
{
    const auto at = [](qreal x1, qreal y1, qreal x2, qreal y2) {
        return QRectF(QPointF(PlainMargin + x1, PlainMargin + y1), QPointF(PlainMargin + x2, PlainMargin + y2));
    };
    // Each present line is placed at y, and y grows by its height plus 2 pt; absent parts leave no
    // gap. With only the office title and notary, y reaches 50, the rule falls at 56 and the title
    // starts at 74, all below the margin.
    qreal y = 0;
    if (!lh.officeNumber.isEmpty()) {
        page.texts.append(makeText(at(0, 0, w, 26), QStringLiteral("دفتر اسناد رسمی ") + lh.officeTitle(), 16,
                                   Format::Centred, Dark));
        y = 28;
    }
    if (!lh.notaryName.isEmpty()) {
        page.texts.append(
            makeText(at(0, y, w, y + 20), QStringLiteral("سردفتر: ") + lh.notaryName, 12, Format::Centred, Dark));
        y += 22;
    }
    if (!lh.address.isEmpty()) {
        page.texts.append(makeText(at(0, y, w, y + 30), QStringLiteral("آدرس: ") + lh.address, 10, Format::Centred,
                                   Grey, false, true));
        y += 32;
    }
    QStringList phones;
    for (const QString &p : {lh.phone1, lh.phone2}) {
        if (!p.isEmpty())
            phones.append(p);
    }
    if (!phones.isEmpty()) {
        page.texts.append(makeText(at(0, y, w, y + 18), QStringLiteral("تلفن: ") + phones.join(QStringLiteral(" - ")),
                                   10, Format::Centred, Grey));
        y += 20;
    }
    if (!lh.email.isEmpty()) {
        page.texts.append(makeText(at(0, y, w, y + 16), lh.email, 10, Format::LatinCentred, Grey, true));
        y += 18;
    }
    page.rules.append(QLineF(PlainMargin, PlainMargin + y + 6, PlainMargin + w, PlainMargin + y + 6));
    return y + 24;
}

// A plain letter's label, value and whether the value is digits, in print order.
QList<std::tuple<QString, QString, bool>> plainRows(const LetterRecord &letter)
{
    // The third value marks digit strings, which layoutPlain draws with PlainRight. The subject
    // row appears only when there is a subject, and no related letters show as "—".
    QList<std::tuple<QString, QString, bool>> rows{
        {QStringLiteral("شماره نامه:"), LetterText::toFaDigits(letter.number), true},
        {QStringLiteral("نوع نامه:"), letter.kindLabel(), false},
        {QStringLiteral("تاریخ نامه:"), LetterText::toFaDigits(letter.jalaliDisplay()), true},
        {QStringLiteral("ساعت:"), LetterText::toFaDigits(letter.timeDisplay()), true},
        {letter.isOut() ? QStringLiteral("گیرنده:") : QStringLiteral("فرستنده:"), letter.party, false}};
    if (!letter.subject.isEmpty())
        rows.append({QStringLiteral("موضوع:"), letter.subject, false});
    rows.append({QStringLiteral("وضعیت:"), letter.statusLabel(), false});
    rows.append({QStringLiteral("تعداد پیوست:"), LetterText::toFaDigits(QString::number(letter.attCount)), false});
    rows.append({QStringLiteral("نامه‌های مرتبط:"),
                 letter.related.isEmpty() ? QStringLiteral("—") : relatedText(letter, false), false});
    rows.append({QStringLiteral("زمان ثبت در سامانه:"), LetterText::toFaDigits(formatDate(letter.createdAt)), true});
    return rows;
}

} // namespace

QList<PrintedPage::Text> PrintedPage::find(const QString &text) const
{
    // Collects every text whose string equals the argument exactly, in placement order; the result
    // is empty when none match.
    QList<Text> found;
    for (const Text &t : texts) {
        if (t.text == text)
            found.append(t);
    }
    return found;
}

qreal LetterPrinter::textWidth(const QString &text, qreal size, bool latin)
{
    // The advance is measured in device units at 1200 dpi and divided by K to give points.
    return QFontMetricsF(printFont(size, latin), &measureDevice()).horizontalAdvance(text) / K;
}

// The size drops by step while it is above smallest and the text is still too wide. qMax catches a
// step that jumps past smallest. For example, with start 9, smallest 5 and step 0.5, a text that
// first fits at 7.5 pt returns 7.5.
qreal LetterPrinter::fit(const QString &text, qreal maxWidth, qreal start, qreal smallest, bool latin, qreal step)
{
    qreal size = start;
    while (size > smallest && textWidth(text, size, latin) > maxWidth)
        size -= step;
    return qMax(size, smallest);
}

QList<PrintedPage> LetterPrinter::layoutLetterhead(const LetterRecord &letter, const Letterhead &letterhead,
                                                   const PrintOptions &options)
{
    QList<PrintedPage> pages;
    const auto addPage = [&] {
        PrintedPage page;
        // Every page, the first and each later one, gets the full chrome: picture, header, side
        // box and footer.
        addChrome(page, letter, letterhead, options);
        pages.append(page);
    };
    addPage();
    // addPage is assigned after construction because the lambda refers to flow itself. It updates
    // flow.page, which text() depends on.
    Flow flow{pages, 0, BodyTop, BodyLeft, BodyRight, BodyTop, BottomLimit, {}};
    flow.addPage = [&] {
        addPage();
        flow.page = int(pages.size()) - 1;
    };
    const auto block = [&](const QString &text, qreal gap) {
        // A block starts on a new page when less than 40 pt remain, so it never begins in the last
        // sliver of a page.
        if (BottomLimit - flow.y < 40) {
            flow.addPage();
            flow.y = BodyTop;
        }
        flow.text(text, 12, Dark);
        flow.y += gap;
    };
    // Party, subject and reference print only when their option is on and they have text. Each is
    // followed by 8 pt, and 10 more pt separate them from the body if any printed.
    if (options.party && !letter.party.isEmpty())
        block(QStringLiteral("گیرنده: ") + letter.party, 8);
    if (options.subject && !letter.subject.isEmpty())
        block(QStringLiteral("موضوع: ") + letter.subject, 8);
    if (options.reference && !letter.related.isEmpty())
        block(QStringLiteral("ارجاع: ") + relatedText(letter, true), 8);
    if (flow.y > BodyTop)
        flow.y += 10;
    block(letter.body, 28);

    // The two 20 pt signature lines need 96 pt below y; otherwise they go to a new page.
    if (flow.y + 96 > BottomLimit) {
        flow.addPage();
        flow.y = BodyTop;
    }
    const QString signTitle = QStringLiteral("سردفتر دفتر اسناد رسمی ") + letterhead.officeTitle();
    // The signature sits at the left, from 36 to 246 pt, and fit keeps each line within the 210 pt
    // width, from 12 pt down to 6.
    pages[flow.page].texts.append(makeText(QRectF(QPointF(36, flow.y), QPointF(246, flow.y + 20)), signTitle,
                                           fit(signTitle, 210, 12, 6), Format::Centred, Dark));
    pages[flow.page].texts.append(makeText(QRectF(QPointF(36, flow.y + 22), QPointF(246, flow.y + 42)),
                                           letterhead.notaryName, fit(letterhead.notaryName, 210, 12, 6),
                                           Format::Centred, Dark));
    // Page numbers are added after all flowing so the total is known; a one-page letter gets none.
    // They sit in the side box under its three rows, at 305·px.
    if (pages.size() > 1) {
        for (int i = 0; i < pages.size(); ++i) {
            const QString text = LetterText::toFaDigits(QStringLiteral("صفحه %1 از %2").arg(i + 1).arg(pages.size()));
            pages[i].texts.append(makeText(QRectF(QPointF(100 * Px, 305 * Px), QPointF(590 * Px, 305 * Px + 16)), text,
                                           10, Format::Right, Dark));
        }
    }
    return pages;
}

QList<PrintedPage> LetterPrinter::layoutPlain(const LetterRecord &letter, const std::optional<Letterhead> &letterhead)
{
    constexpr qreal M = PlainMargin;
    const qreal w = PageWidth - 2 * M;
    const qreal h = PageHeight - 2 * M;
    QList<PrintedPage> pages{PrintedPage{}};
    const auto at = [&](qreal x1, qreal y1, qreal x2, qreal y2) {
        return QRectF(QPointF(M + x1, M + y1), QPointF(M + x2, M + y2));
    };
    // With no letterhead, or an empty one, the title starts at the top margin.
    const qreal titleTop = letterhead && !letterhead->isEmpty() ? plainLetterhead(pages[0], *letterhead, w) : 0;
    pages[0].texts.append(makeText(at(0, titleTop, w, titleTop + 34), QStringLiteral("نامه ") + letter.kindLabel(), 20,
                                   Format::Centred, Dark));
    qreal y = titleTop + 46;

    for (const auto &[label, value, digits] : plainRows(letter)) {
        // The row grows to fit its wrapped value: 30 and 48 pt are minimums.
        const qreal minimum = value.size() > 70 ? 48 : 30;
        // The value is measured at w − 180 and the label at 150, the widths of their boxes below,
        // plus 8 pt padding. A value wrapping to three 18 pt lines needs 62 pt, which exceeds
        // either minimum.
        const qreal needed = qMax(wrappedHeight(value, 12, w - 180), wrappedHeight(label, 12, 150)) + 8;
        const qreal rowHeight = qMax(minimum, needed);
        pages[0].frames.append(at(0, y, w, y + rowHeight));
        pages[0].texts.append(
            makeText(at(w - 160, y, w - 10, y + rowHeight), label, 12, Format::Right, Grey, false, true));
        pages[0].texts.append(makeText(at(10, y, w - 170, y + rowHeight), value, 12,
                                       digits ? Format::PlainRight : Format::Right, Dark, false, true));
        y += rowHeight;
    }

    // The footer rule and Letter ID sit 24 pt above the bottom margin, on the first page only.
    const qreal footerRule = h - 24;
    pages[0].rules.append(QLineF(M, M + footerRule, M + w, M + footerRule));
    pages[0].texts.append(makeText(at(0, footerRule + 4, w, footerRule + 16),
                                   QStringLiteral("Letter ID: ") + letter.uid, 8, Format::LatinLeft, Grey, true));

    if (!letter.body.isEmpty()) {
        qreal limit = footerRule - 8;
        qreal heading = y + 20;
        int page = 0;
        // When less than 90 pt remain above the footer, the body heading and text start on a
        // second page. That page has no footer, so its limit is the full height.
        if (limit - heading < 90) {
            pages.append(PrintedPage{});
            page = 1;
            limit = h;
            heading = 0;
        }
        pages[page].texts.append(
            makeText(at(0, heading, w, heading + 20), QStringLiteral("متن نامه:"), 12, Format::Right, Grey));
        // Flow uses page coordinates, so the margin is added here. Later pages start at the top
        // margin, and addPage resets bottom to the full height because only the first page has the
        // footer.
        Flow flow{pages, page, M + heading + 26, M, M + w, M, M + limit, {}};
        flow.addPage = [&] {
            pages.append(PrintedPage{});
            flow.page = int(pages.size()) - 1;
            flow.bottom = M + h;
        };
        flow.text(letter.body, 12, Dark);
    }
    return pages;
}

QByteArray LetterPrinter::buildLetterhead(const LetterRecord &letter, const Letterhead &letterhead,
                                          const PrintOptions &options, const QString &picture)
{
    QImageReader reader(picture);
    const QImage image = reader.read();
    // A missing or unreadable picture throws a LetterException before any layout or PDF is made.
    if (image.isNull())
        throw LetterException(QStringLiteral(
            "فایل پس‌زمینه سربرگ در برنامه پیدا نشد: assets/images/letterhead.jpg"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    paint(layoutLetterhead(letter, letterhead, options), &buffer, image);
    return bytes;
}

QByteArray LetterPrinter::build(const LetterRecord &letter, const std::optional<Letterhead> &letterhead)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Plain layouts are painted into an in-memory buffer with a null picture.
    paint(layoutPlain(letter, letterhead), &buffer, QImage());
    return bytes;
}

QString LetterPrinter::fileName(const LetterRecord &letter)
{
    QString number = letter.number;
    for (QChar &c : number) {
        // Every character outside ASCII 0–9 becomes '_', so "12/A" gives "12__". The uid follows
        // it and is checked by buildFile before this name is used.
        if (c < u'0' || c > u'9')
            c = u'_';
    }
    return QStringLiteral("letter_") + number + QLatin1Char('_') + letter.uid + QStringLiteral(".pdf");
}

QString LetterPrinter::outputFolder()
{
    const QString folder = QDir(SystemPaths::tempDir()).filePath(QStringLiteral("velunor_letters"));
    // Only Ready lets the folder be used. A folder that could not be made, or that another user
    // owns, throws a LetterException.
    switch (SystemPaths::makePrivateTempFolder(folder)) {
    case SystemPaths::PrivateFolder::NotMade:
        throw LetterException(QStringLiteral("پوشه موقت نامه‌ها ساخته نشد: ")
                              + leftToRight(folder));
    case SystemPaths::PrivateFolder::OtherOwner:
        throw LetterException(
            QStringLiteral("پوشه موقت نامه‌ها متعلق به کاربر دیگری است: ")
            + folder);
    case SystemPaths::PrivateFolder::Ready:
        break;
    }
    return folder;
}

QString LetterPrinter::buildFile(const LetterRecord &letter, const std::optional<Letterhead> &letterhead,
                                 const PrintOptions &options, const QString &folder)
{
    // The uid becomes part of the file name, so it is checked before anything is built or written.
    if (!ArchivePaths::isSafeUid(letter.uid))
        throw LetterException(QStringLiteral("شناسه نامه نامعتبر است"));
    // The letterhead layout is used only for an outgoing letter with a letterhead. The plain
    // layout still prints the letterhead's lines when one is given.
    const QByteArray bytes = letter.isOut() && letterhead ? buildLetterhead(letter, *letterhead, options)
                                                          : build(letter, letterhead);
    const QString dir = folder.isEmpty() ? outputFolder() : folder;
    // A write counts only when the file opens, every byte is written and the flush succeeds.
    const auto write = [&bytes](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
            && file.flush();
    };
    const QString path = QDir(dir).filePath(fileName(letter));
    if (write(path))
        return path;
    // If ensureUniqueFile returns the same path or one that exists, the loop below tries
    // name_2.pdf, name_3.pdf and so on, where chopped(4) drops ".pdf", until a free name turns up.
    QString second = ArchivePaths::ensureUniqueFile(path);
    // Whatever blocked the first name (a file in use, a folder of that name), the
    // second write goes to a name nothing holds.
    for (int n = 2; second == path || QFileInfo::exists(second); ++n)
        second = QDir(dir).filePath(fileName(letter).chopped(4) + QStringLiteral("_%1.pdf").arg(n));
    // A failure on the second name throws with that path in the message.
    if (!write(second))
        throw LetterException(QStringLiteral("نوشتن فایل PDF نامه ناموفق بود: ") + second);
    return second;
}

} // namespace velunor
