#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

namespace velunor {

// The office's identity printed on outgoing letters.
struct Letterhead {
    QString officeNumber;
    QString city;
    QString notaryName;
    QString address;
    QString phone1;
    QString phone2;
    QString email;

    QString officeTitle() const;
    bool isEmpty() const;
    // The seven keys in their fixed order.
    nlohmann::ordered_json toJson() const;
    // Each key gives its value when it is a text, else the empty text.
    static Letterhead fromJson(const nlohmann::ordered_json &object);

    friend bool operator==(const Letterhead &, const Letterhead &) = default;
};

// Field name (the toJson key) and Persian message, first failure first.
using LetterheadErrors = QList<QPair<QString, QString>>;

// What each letterhead field may hold, and the letterhead's validation.
class LetterheadRules {
public:
    // Office number and telephones: Persian digits only, whatever digits were typed.
    static QString officeNumber(const QString &text);
    static QString phone(const QString &text);
    // City and notary name: letters of the name alphabet, single spaces.
    static QString city(const QString &text);
    static QString notaryName(const QString &text);
    // Address: name alphabet and Persian digits, single spaces.
    static QString address(const QString &text);
    // E-mail: Latin letters, digits and . _ % + - @ only.
    static QString email(const QString &text);

    static Letterhead normalize(const Letterhead &letterhead);
    static LetterheadErrors validate(const Letterhead &letterhead);
};

} // namespace velunor
