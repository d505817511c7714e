#include "core_archive/archive_text.h"

namespace velunor::ArchiveText {

namespace {
constexpr char16_t kPersianZero = u'\u06F0';
}

QString enToFa(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(char16_t(kPersianZero + (c.unicode() - u'0')));
    }
    return out;
}

QString faToEn(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() >= kPersianZero && c.unicode() <= kPersianZero + 9)
            c = QChar(char16_t(u'0' + (c.unicode() - kPersianZero)));
    }
    return out;
}

} // namespace velunor::ArchiveText
