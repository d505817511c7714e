/*
 * Turns the text extracted from a PDF into a review that holds the document id and the parties'
 * full names. normalizePdfText splits lam-alef ligatures into a lam and an alef, then passes the
 * result through arabicToPersian and faToEn. reviewFromText expects text that has already been
 * through that step. Both extractors work on pdfTextLines, the trimmed non-empty lines, and search
 * them for fixed labels.
 */
#include "videoArchive/pdf_document_text.h"

#include <QRegularExpression>

#include "core/public.h"

namespace velunor {

namespace {

const QString kDocIdLabel = QStringLiteral("شناسه سند");
// The same words as a PDF may carry them, in Arabic presentation forms.
const QString kDocIdLabelForms = QStringLiteral("\uFEB7\uFEE8\uFE8E\uFEB3\uFEEA \uFEB3\uFEE8\uFEAA");
const QString kFirstNameLabel = QStringLiteral("نام:");
const QString kLastNameLabel = QStringLiteral("نام خانوادگی:");

// The alef each lam-alef ligature joins to its lam: with madda, hamza above,
// hamza below, plain; isolated and final forms alike.
char16_t ligatureAlef(char16_t c)
{
    switch (c) {
    case 0xFEF5:
    case 0xFEF6:
        return 0x0622;
    case 0xFEF7:
    case 0xFEF8:
        return 0x0623;
    case 0xFEF9:
    case 0xFEFA:
        return 0x0625;
    case 0xFEFB:
    case 0xFEFC:
        return 0x0627;
    default:
        return 0;
    }
}

} // namespace

QString normalizePdfText(const QString &extracted)
{
    QString split;
    // Each ligature becomes two characters, so the buffer gets a little room beyond the input
    // size.
    split.reserve(extracted.size() + 8);
    for (const QChar c : extracted) {
        if (const char16_t alef = ligatureAlef(c.unicode())) {
            split.append(QChar(char16_t(0x0644)));
            split.append(QChar(alef));
        } else {
            split.append(c);
        }
    }
    return faToEn(arabicToPersian(split));
}

QStringList pdfTextLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

std::optional<QString> extractDocId(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("[0-9\u06F0-\u06F9]+"));
    for (const QString &line : pdfTextLines(text)) {
        // The first line that carries the label in either spelling and also holds digits wins. The
        // id is that line's first run of ASCII or Persian digits, so "شناسه سند: 123/45" gives
        // "123".
        if (!line.contains(kDocIdLabel) && !line.contains(kDocIdLabelForms))
            continue;
        const QRegularExpressionMatch m = digits.match(line);
        if (m.hasMatch())
            return m.captured(0);
    }
    return std::nullopt;
}

std::optional<QString> extractValue(const QString &line, const QStringList &labels)
{
    for (const QString &label : labels) {
        const qsizetype at = line.indexOf(label);
        if (at < 0)
            continue;
        // The value is whatever follows the first matching label on the line. A label with nothing
        // after it falls through to the next label, and if no label has text after it the result
        // is nothing.
        const QString value = line.mid(at + label.size()).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

QList<PdfParty> extractPeople(const QString &text)
{
    const QStringList lines = pdfTextLines(text);
    QList<PdfParty> people;
    QString firstName;
    QString lastName;
    const auto valueOf = [&lines](qsizetype i, const QString &label) {
        if (const std::optional<QString> value = extractValue(lines.at(i), {label}))
            return *value;
        // When nothing follows the label on its own line, the whole next line is taken as the
        // value. On the last line the value is an empty string.
        return i + 1 < lines.size() ? lines.at(i + 1) : QString();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The last-name label is tested first, so a line that holds it is never read as a first
        // name.
        if (lines.at(i).contains(kLastNameLabel))
            lastName = valueOf(i, kLastNameLabel);
        else if (lines.at(i).contains(kFirstNameLabel))
            firstName = valueOf(i, kFirstNameLabel);
        // A party is added as soon as both parts are set, in either order, and then both are
        // cleared. A first name seen again before its last name replaces the earlier one.
        if (!firstName.isEmpty() && !lastName.isEmpty()) {
            people.append(PdfParty{firstName, lastName});
            firstName.clear();
            lastName.clear();
        }
    }
    return people;
}

PdfReview reviewFromText(const QString &normalizedText)
{
    PdfReview review;
    const QString docId = persianDigitsToEnglish(extractDocId(normalizedText).value_or(QString()));
    // An id shorter than MinDocIdLength is dropped, which leaves docId unset.
    if (docId.size() >= MinDocIdLength)
        review.docId = docId;
    for (const PdfParty &party : extractPeople(normalizedText))
        review.names.append((party.firstName + QLatin1Char(' ') + party.lastName).trimmed());
    return review;
}

} // namespace velunor
