/*
 * Cleans up text typed into the letter form's line edits. Each filter normalises the text, keeps
 * only allowed characters and cuts the result to a fixed length. FilterFormatter runs a filter on
 * every edit and decides where the selection ends up. installLetterFilter attaches one to a
 * QLineEdit.
 */
#include "indicator/letter_input_filters.h"

#include <QLineEdit>

#include "core_archive/letter_text.h"
#include "core_archive/letterhead.h"

namespace velunor {

namespace {

QString dropControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Removes every code unit below 0x20, including tab and newline, as well as DEL (0x7F).
        if (c.unicode() > 0x1F && c.unicode() != 0x7F)
            out.append(c);
    }
    return out;
}

QString keepDigits(const QString &text, bool slash)
{
    QString out;
    for (QChar c : text) {
        // Only ASCII digits survive, so callers fold other digits with foldDigits first.
        if ((c >= u'0' && c <= u'9') || (slash && c == u'/'))
            out.append(c);
    }
    return out;
}

} // namespace

// Cuts to the first n UTF-16 code units; for example, 12 characters with n = 9 keep the first 9.
QString LetterFilters::cap(const QString &text, int n) { return text.size() > n ? text.left(n) : text; }

QString LetterFilters::search(const QString &text)
{
    return cap(dropControls(LetterText::unifyLetters(LetterText::foldDigits(text))), 100);
}

QString LetterFilters::party(const QString &text) { return cap(dropControls(LetterText::unifyLetters(text)), 200); }

QString LetterFilters::seq(const QString &text) { return cap(keepDigits(LetterText::foldDigits(text), false), 9); }

// Incoming numbers keep slashes, so a value like 12/345 survives, and allow up to 40 characters.
QString LetterFilters::incoming(const QString &text) { return cap(keepDigits(LetterText::foldDigits(text), true), 40); }

QString LetterFilters::officeNumber(const QString &text) { return cap(LetterheadRules::officeNumber(text), 4); }

EditValue FilterFormatter::formatEditUpdate(const EditValue &, const EditValue &newValue) const
{
    const QString filtered = m_filter(newValue.text);
    // An unchanged result is accepted as typed. If only characters were swapped, the length is the
    // same and the selection is kept. If filtering shortened the text (typing "12a" gives "12"),
    // the caret moves to the end.
    if (filtered == newValue.text)
        return newValue;
    if (filtered.size() == newValue.text.size())
        return EditValue{filtered, newValue.selectionStart, newValue.selectionEnd};
    return EditValue::caretAtEnd(filtered);
}

void installLetterFilter(QLineEdit *edit, QString (*filter)(const QString &))
{
    installEditFilter(edit, std::make_shared<FilterFormatter>(filter));
}

} // namespace velunor
