/*
 * Normalizes letter texts for storage and search. unifyLetters and foldDigits are the base steps.
 * clean builds on unifyLetters for one-line fields, norm runs clean and then foldDigits to make a
 * search key, and cleanBody keeps tabs and line breaks for the body. Each of those three ends in
 * nonNull, so an empty result is stored as an empty string and not as NULL.
 */
#include "core_archive/letter_text.h"

#include <QRegularExpression>

#include "core/public.h"

namespace velunor {

namespace {

bool isControl(char16_t c) { return c <= 0x1F || c == 0x7F; }

// Replaces every run of characters accepted by isRunChar with one space.
template<typename Pred>
QString collapseRuns(const QString &text, Pred isRunChar)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    // With a space-or-tab predicate, "a \t b" becomes "a b". A leading or trailing run leaves one
    // space, which the callers' trimmed removes.
    for (QChar ch : text) {
        if (isRunChar(ch)) {
            if (!inRun)
                out.append(QLatin1Char(' '));
            inRun = true;
        } else {
            out.append(ch);
            inRun = false;
        }
    }
    return out;
}

// Stored texts go into NOT NULL columns, and Qt binds a null QString as NULL.
QString nonNull(QString text) { return text.isNull() ? QStringLiteral("") : text; }

} // namespace

QString LetterText::unifyLetters(const QString &text)
{
    QString out = text;
    out.replace(QChar(0x064A), QChar(0x06CC));
    out.replace(QChar(0x0649), QChar(0x06CC));
    out.replace(QChar(0x0643), QChar(0x06A9));
    return out;
}

QString LetterText::toFaDigits(const QString &text) { return enToFa(text); }

QString LetterText::foldDigits(const QString &text)
{
    QString out = text;
    for (QChar &ch : out) {
        const char16_t c = ch.unicode();
        if (c >= 0x06F0 && c <= 0x06F9)
            ch = QChar(char16_t(u'0' + (c - 0x06F0)));
        else if (c >= 0x0660 && c <= 0x0669)
            ch = QChar(char16_t(u'0' + (c - 0x0660)));
    }
    return out;
}

QString LetterText::clean(const QString &text)
{
    const QString unified = unifyLetters(text);
    QString stripped;
    stripped.reserve(unified.size());
    for (QChar ch : unified) {
        const char16_t c = ch.unicode();
        // Control characters become spaces so the words on either side stay apart. Tatweel and the
        // diacritic marks from U+064B to U+0652 are dropped outright.
        if (isControl(c))
            stripped.append(QLatin1Char(' '));
        else if (c == 0x0640 || (c >= 0x064B && c <= 0x0652))
            continue;
        else
            stripped.append(ch);
    }
    return nonNull(collapseRuns(stripped, [](QChar ch) {
                       const char16_t c = ch.unicode();
                       return c == u' ' || c == u'\t' || c == 0x00A0;
                   }).trimmed());
}

QString LetterText::norm(const QString &text)
{
    QString out = foldDigits(clean(text));
    // ZWNJ becomes a space, so a word written with ZWNJ and the same word written with a space
    // give one key.
    out.replace(QChar(0x200C), QLatin1Char(' '));
    return nonNull(collapseRuns(out, [](QChar ch) { return ch.isSpace(); }).trimmed().toLower());
}

QString LetterText::cleanBody(const QString &text)
{
    QString out = unifyLetters(text);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Keeps tab and newline and drops the other C0 controls and DEL; carriage returns were already
    // turned into newlines, so CRLF and lone CR both end as one newline.
    out.removeIf([](QChar ch) {
        const char16_t c = ch.unicode();
        return (c <= 0x08) || (c >= 0x0B && c <= 0x1F) || c == 0x7F;
    });
    return nonNull(out.trimmed());
}

std::optional<QString> LetterText::normalizeIncomingNumber(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9/]{1,40}")));
    QString out = foldDigits(text);
    // Spaces are removed before the pattern check, so "12 / 5" is stored as "12/5".
    out.removeIf([](QChar ch) { return ch.isSpace(); });
    if (!pattern.match(out).hasMatch())
        return std::nullopt;
    // The pattern alone would accept "//", so at least one digit is also required; "۱۴۰۳/۱۲" folds
    // to "1403/12" and passes.
    if (!std::any_of(out.cbegin(), out.cend(), [](QChar ch) { return ch.unicode() >= u'0' && ch.unicode() <= u'9'; }))
        return std::nullopt;
    return out;
}

} // namespace velunor
