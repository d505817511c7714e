/*
 * Turns a TextEditFilter into a QValidator that rewrites what QLineEdit is about to show, and
 * provides the filters for search, document id and name fields. The validator remembers the last
 * text and caret that got through, by listening to textChanged and cursorPositionChanged. It
 * passes them, with the proposed text, to the filter. setTextWithoutFilter switches the check off
 * around a setText made by the program.
 */
#include "core/ui/input_formatters.h"

#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include "core/public.h"

namespace velunor {

namespace {

class EditFilterValidator : public QValidator {
public:
    EditFilterValidator(QLineEdit *edit, std::shared_ptr<const TextEditFilter> filter)
        : QValidator(edit)
        , m_filter(std::move(filter))
        , m_last(edit->text())
        , m_lastCursor(edit->cursorPosition())
    {
        // Any change that got through (also one made by the program) is the next
        // edit's old value.
        connect(edit, &QLineEdit::textChanged, this, [this, edit](const QString &text) {
            m_last = text;
            m_lastCursor = edit->cursorPosition();
        });
        connect(edit, &QLineEdit::cursorPositionChanged, this, [this](int, int position) { m_lastCursor = position; });
    }

    State validate(QString &input, int &pos) const override
    {
        // Asked again about the value already shown (after a rewrite, or by a query).
        if (m_bypass || input == m_last)
            return Acceptable;
        // Both values are carets, because the selection is not tracked, so a filter always sees
        // start == end.
        const EditValue oldValue{m_last, m_lastCursor, m_lastCursor};
        const EditValue result = m_filter->formatEditUpdate(oldValue, {input, pos, pos});
        // Example with the document id filter: with the caret at the end of 12, typing a proposes
        // 12a. The filter answers 12 with caret 2, which equals the old value, so the edit is
        // refused. With the caret after the 1, the old caret was 1, so the answer differs and is
        // shown with the caret moved to the end.
        if (result == oldValue)
            return Invalid; // the field goes back to its old text and caret
        input = result.text;
        // Clamped so the caret handed back to QLineEdit stays within the new text.
        pos = qBound(0, result.selectionEnd, int(result.text.size()));
        // Recorded at once, so the repeat call for the rewritten text matches m_last and passes.
        m_last = result.text;
        m_lastCursor = pos;
        return Acceptable;
    }

    void setBypass(bool bypass) { m_bypass = bypass; }

private:
    std::shared_ptr<const TextEditFilter> m_filter;
    bool m_bypass = false;
    mutable QString m_last;
    mutable int m_lastCursor;
};

template<typename Keep>
QString keepOnly(const QString &text, Keep keep)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (keep(c))
            out.append(c);
    }
    return out;
}

bool isLatinDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

void installEditFilter(QLineEdit *edit, std::shared_ptr<const TextEditFilter> filter)
{
    edit->setValidator(new EditFilterValidator(edit, std::move(filter)));
}

void setTextWithoutFilter(QLineEdit *edit, const QString &text)
{
    // A field with no validator, or with another kind, still gets its text, just without the
    // bypass.
    auto *validator = dynamic_cast<EditFilterValidator *>(const_cast<QValidator *>(edit->validator()));
    if (validator)
        validator->setBypass(true);
    edit->setText(text);
    if (validator)
        validator->setBypass(false);
}

// Compares the single UTF-16 code unit against fixed ranges. A character outside the Basic
// Multilingual Plane arrives as surrogate halves and matches none of them.
bool isPersianLetter(QChar ch)
{
    const char16_t c = ch.unicode();
    return (c >= 0x0600 && c <= 0x060F) || (c >= 0x0620 && c <= 0x063F) || (c >= 0x0641 && c <= 0x064A)
        || (c >= 0x066E && c <= 0x066F) || (c >= 0x0671 && c <= 0x06D3) || c == 0x06D5 || (c >= 0x06EE && c <= 0x06EF)
        || (c >= 0x06FA && c <= 0x06FC) || c == 0x06FF;
}

bool isFilterWhitespace(QChar ch)
{
    const char16_t c = ch.unicode();
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

EditValue SearchInputFormatter::formatEditUpdate(const EditValue &, const EditValue &newValue) const
{
    // The conversions run before the filter, so the characters they produce are what the filter
    // judges. Every formatter here puts the caret at the end.
    return EditValue::caretAtEnd(keepOnly(persianDigitsToEnglish(arabicToPersian(newValue.text)), [](QChar c) {
        return isPersianLetter(c) || isLatinDigit(c) || isFilterWhitespace(c);
    }));
}

EditValue DocIdInputFormatter::formatEditUpdate(const EditValue &, const EditValue &newValue) const
{
    return EditValue::caretAtEnd(keepOnly(persianDigitsToEnglish(newValue.text), isLatinDigit));
}

EditValue PersianNameInputFormatter::formatEditUpdate(const EditValue &, const EditValue &newValue) const
{
    return EditValue::caretAtEnd(
        keepOnly(arabicToPersian(newValue.text), [](QChar c) { return isPersianLetter(c) || isFilterWhitespace(c); }));
}

EditValue PersianNumberFormatter::formatEditUpdate(const EditValue &, const EditValue &newValue) const
{
    return EditValue::caretAtEnd(faToEn(newValue.text));
}

} // namespace velunor
