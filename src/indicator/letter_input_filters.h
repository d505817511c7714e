#pragma once

#include <functional>

#include <QString>

#include "core/ui/input_formatters.h"

namespace velunor {

// The input filters of the letters register's text fields: each takes a field's
// text after an edit and gives the text to keep.
namespace LetterFilters {
// The first n UTF-16 code units when the text is longer.
QString cap(const QString &text, int n);
// Digits made Latin, letters unified, control characters dropped; 100 at most.
QString search(const QString &text);
// Letters unified, control characters dropped, digits as typed; 200 at most.
QString party(const QString &text);
// Latin digits only, 9 at most.
QString seq(const QString &text);
// Latin digits and "/" only, 40 at most.
QString incoming(const QString &text);
// The letterhead's office-number rule, 4 at most.
QString officeNumber(const QString &text);
} // namespace LetterFilters

// Runs a filter on every edit of a field: an unchanged text keeps the edit as it
// came, a text of the same length keeps the selection, a shorter one puts the caret
// at its end.
class FilterFormatter : public TextEditFilter {
public:
    explicit FilterFormatter(std::function<QString(const QString &)> filter)
        : m_filter(std::move(filter))
    {
    }
    EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const override;

private:
    std::function<QString(const QString &)> m_filter;
};

// Installs FilterFormatter with the filter on the field.
void installLetterFilter(QLineEdit *edit, QString (*filter)(const QString &));

} // namespace velunor
