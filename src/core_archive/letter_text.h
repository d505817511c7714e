#pragma once

#include <optional>

#include <QString>

namespace velunor {

// Text rules of the letters register: every stored letter text passes through these.
// All are pure functions of one text.
class LetterText {
public:
    // Arabic yeh, alef maksura and kaf become their Persian forms.
    static QString unifyLetters(const QString &text);
    // ASCII digits become Persian digits.
    static QString toFaDigits(const QString &text);
    // Persian and Arabic-Indic digits become ASCII digits; everything else stays.
    static QString foldDigits(const QString &text);
    // clean, norm and cleanBody never give a null QString (it would bind as NULL).
    // One-line fields: party, subject, saved names.
    static QString clean(const QString &text);
    // Search form: equal for texts that differ only in letter or digit forms,
    // diacritics, spacing, ZWNJ or Latin case.
    static QString norm(const QString &text);
    // The letter body: line ends unified, control characters dropped, tabs and
    // line breaks kept.
    static QString cleanBody(const QString &text);
    // Digits and "/" only, 1 to 40 characters with a digit; nothing when refused.
    static std::optional<QString> normalizeIncomingNumber(const QString &text);
};

} // namespace velunor
