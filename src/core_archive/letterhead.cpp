/*
 * Holds the office letterhead, reads and writes it as JSON, and cleans and checks each field.
 * LetterheadRules has one filter per field. The office number and phones keep only Persian digits;
 * city and notary name keep Persian letters, ZWNJ and spaces; the address also keeps Persian
 * digits; email keeps an ASCII set. validate runs normalize first, so its length and format checks
 * see the filtered text, and it reports at most one message per field.
 */
#include "core_archive/letterhead.h"

#include <QRegularExpression>

#include "core_archive/letter_text.h"
#include "core_archive/ordered_json.h"

namespace velunor {

namespace {

bool isPersianDigit(char16_t c) { return c >= 0x06F0 && c <= 0x06F9; }

// Accepts the Arabic letter ranges plus the Persian-only letters, ZWNJ and space; Latin letters,
// digits and punctuation are removed by keepOnly.
bool isNameChar(char16_t c)
{
    return (c >= 0x0621 && c <= 0x063A) || (c >= 0x0641 && c <= 0x064A) || c == 0x067E || c == 0x0686 || c == 0x0698
        || c == 0x06A9 || c == 0x06AF || c == 0x06CC || c == 0x200C || c == u' ';
}

bool isEmailChar(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_'
        || c == u'%' || c == u'+' || c == u'-' || c == u'@';
}

// Control characters become spaces instead of being removed, so two words split by a line break
// stay separate.
QString commonFirstStep(const QString &text)
{
    QString out = LetterText::unifyLetters(text);
    for (QChar &ch : out)
        if (ch.unicode() <= 0x1F || ch.unicode() == 0x7F)
            ch = QLatin1Char(' ');
    return out;
}

template<typename Pred>
QString keepOnly(QString text, Pred keep)
{
    text.removeIf([&](QChar ch) { return !keep(ch.unicode()); });
    return text;
}

QString singleSpaces(const QString &text)
{
    static const QRegularExpression runs(QStringLiteral(" {2,}"));
    QString out = text;
    out.replace(runs, QStringLiteral(" "));
    return out;
}

// A missing key or a non-string value gives empty text, so a malformed object loads as blank
// fields and not as an error.
QString textValue(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString Letterhead::officeTitle() const
{
    // Office number "123" with a city gives "123" + " " + city; with no city, only the number.
    return city.isEmpty() ? officeNumber : officeNumber + QLatin1Char(' ') + city;
}

bool Letterhead::isEmpty() const
{
    return officeNumber.isEmpty() && city.isEmpty() && notaryName.isEmpty() && address.isEmpty() && phone1.isEmpty()
        && phone2.isEmpty() && email.isEmpty();
}

nlohmann::ordered_json Letterhead::toJson() const
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["officeNumber"] = ArchiveJson::text(officeNumber);
    j["city"] = ArchiveJson::text(city);
    j["notaryName"] = ArchiveJson::text(notaryName);
    j["address"] = ArchiveJson::text(address);
    j["phone1"] = ArchiveJson::text(phone1);
    j["phone2"] = ArchiveJson::text(phone2);
    j["email"] = ArchiveJson::text(email);
    return j;
}

Letterhead Letterhead::fromJson(const nlohmann::ordered_json &object)
{
    Letterhead h;
    // A JSON value that is not an object gives an empty letterhead.
    if (!object.is_object())
        return h;
    h.officeNumber = textValue(object, "officeNumber");
    h.city = textValue(object, "city");
    h.notaryName = textValue(object, "notaryName");
    h.address = textValue(object, "address");
    h.phone1 = textValue(object, "phone1");
    h.phone2 = textValue(object, "phone2");
    h.email = textValue(object, "email");
    return h;
}

QString LetterheadRules::officeNumber(const QString &text)
{
    // Digits are folded to ASCII first and then turned Persian, so ASCII, Arabic-Indic and Persian
    // input all end as Persian digits. Everything else is then removed: "021-1234" gives seven
    // Persian digits.
    return keepOnly(LetterText::toFaDigits(LetterText::foldDigits(text)), isPersianDigit);
}

QString LetterheadRules::phone(const QString &text) { return officeNumber(text); }

QString LetterheadRules::city(const QString &text) { return singleSpaces(keepOnly(commonFirstStep(text), isNameChar)); }

QString LetterheadRules::notaryName(const QString &text) { return city(text); }

QString LetterheadRules::address(const QString &text)
{
    return singleSpaces(keepOnly(LetterText::toFaDigits(commonFirstStep(text)),
                                 [](char16_t c) { return isNameChar(c) || isPersianDigit(c); }));
}

QString LetterheadRules::email(const QString &text) { return keepOnly(text, isEmailChar); }

Letterhead LetterheadRules::normalize(const Letterhead &h)
{
    Letterhead n;
    // trimmed matters for the fields whose filters keep spaces; singleSpaces has already cut inner
    // runs to one space.
    n.officeNumber = officeNumber(h.officeNumber).trimmed();
    n.city = city(h.city).trimmed();
    n.notaryName = notaryName(h.notaryName).trimmed();
    n.address = address(h.address).trimmed();
    n.phone1 = phone(h.phone1).trimmed();
    n.phone2 = phone(h.phone2).trimmed();
    n.email = email(h.email).trimmed();
    return n;
}

LetterheadErrors LetterheadRules::validate(const Letterhead &input)
{
    static const QRegularExpression emailPattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})")));
    const Letterhead h = normalize(input);
    LetterheadErrors errors;
    // The first message for a field wins; any later one for the same field is dropped.
    auto add = [&errors](const QString &field, const QString &message) {
        for (const auto &e : std::as_const(errors))
            if (e.first == field)
                return;
        errors.append({field, message});
    };
    const QString office = QStringLiteral("officeNumber");
    const QString city = QStringLiteral("city");
    const QString notary = QStringLiteral("notaryName");
    const QString address = QStringLiteral("address");
    const QString phone1 = QStringLiteral("phone1");
    const QString phone2 = QStringLiteral("phone2");
    const QString email = QStringLiteral("email");

    // Lengths count characters after normalize. Five digits fail the four-digit limit, while
    // "12-34" becomes four digits and passes.
    if (h.officeNumber.isEmpty())
        add(office, QStringLiteral("شماره دفتر الزامی است"));
    else if (h.officeNumber.size() > 4)
        add(office, QStringLiteral("شماره دفتر حداکثر ۴ رقم است"));
    if (h.city.isEmpty())
        add(city, QStringLiteral("شهر الزامی است"));
    else if (h.city.size() > 40)
        add(city, QStringLiteral("نام شهر بیش از حد طولانی است"));
    if (h.notaryName.isEmpty())
        add(notary, QStringLiteral("نام و نام خانوادگی سردفتر الزامی است"));
    if (h.address.isEmpty())
        add(address, QStringLiteral("آدرس الزامی است"));
    if (h.phone1.isEmpty())
        add(phone1, QStringLiteral("تلفن اول الزامی است"));
    else if (h.phone1.size() > 15)
        add(phone1, QStringLiteral("تلفن اول بیش از حد طولانی است"));
    // The second phone is optional. It is compared with the first only when it is within the
    // length limit, and in normalized form, so the same number typed with ASCII digits and spaces
    // counts as equal to the Persian-digit one.
    if (!h.phone2.isEmpty() && h.phone2.size() > 15)
        add(phone2, QStringLiteral("تلفن دوم بیش از حد طولانی است"));
    else if (!h.phone2.isEmpty() && h.phone2 == h.phone1)
        add(phone2, QStringLiteral("تلفن دوم نباید با تلفن اول یکسان باشد"));
    // normalize has already removed characters outside the email set, so this checks only the
    // shape: one @, a dot and an ending of two or more Latin letters, 120 characters at most.
    if (!h.email.isEmpty() && (h.email.size() > 120 || !emailPattern.match(h.email).hasMatch()))
        add(email, QStringLiteral("قالب ایمیل معتبر نیست"));
    // The notary name is checked for emptiness above; when it is non-empty, the length limit can
    // add its own message here.
    if (h.notaryName.size() > 120)
        add(notary, QStringLiteral("نام سردفتر بیش از حد طولانی است"));
    if (h.address.size() > 300)
        add(address, QStringLiteral("آدرس بیش از حد طولانی است"));
    return errors;
}

} // namespace velunor
