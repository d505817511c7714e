#pragma once

#include <memory>

#include <QString>

class QLineEdit;

namespace velunor {

// A text field's value as an edit filter sees it: the text and the selection
// (start == end is the caret).
struct EditValue {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;

    static EditValue caretAtEnd(const QString &text) { return {text, int(text.size()), int(text.size())}; }
    friend bool operator==(const EditValue &, const EditValue &) = default;
};

// Runs on every user change of a field: given the value before and after the
// change, answers the value to show. Answering `oldValue` refuses the change.
class TextEditFilter {
public:
    virtual ~TextEditFilter() = default;
    virtual EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const = 0;
};

// Filters every user edit of the field (typing, pasting, deleting) through `filter`.
// Works as a QValidator that rewrites the input, so a paste is cleaned character by
// character instead of refused whole, and textChanged only ever carries the filtered
// text. Text set by the program is not filtered: set the initial text first.
void installEditFilter(QLineEdit *edit, std::shared_ptr<const TextEditFilter> filter);
// Sets a filtered field's text as the program, past its filter.
void setTextWithoutFilter(QLineEdit *edit, const QString &text);

// Persian letters, Latin digits and white space; Arabic forms become Persian, all digits Latin.
class SearchInputFormatter : public TextEditFilter {
public:
    EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const override;
};

// Latin digits only; Persian digits become Latin ones.
class DocIdInputFormatter : public TextEditFilter {
public:
    EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const override;
};

// Persian letters and white space only; Arabic forms become Persian.
class PersianNameInputFormatter : public TextEditFilter {
public:
    EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const override;
};

// Persian digits become Latin ones; nothing is removed.
class PersianNumberFormatter : public TextEditFilter {
public:
    EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const override;
};

// The character sets the filters keep.
bool isPersianLetter(QChar c);
bool isFilterWhitespace(QChar c);

} // namespace velunor
