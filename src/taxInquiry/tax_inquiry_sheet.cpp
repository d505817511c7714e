/*
 * Holds the worksheet's field texts keyed by name and turns them into numbers and totals, without
 * widgets. It also gives the keyboard order and the screenshot's file location. The constructor
 * fills the text table with every key from keys(), and setText changes only keys already present,
 * so the table's key set never changes. _calculateTotals reads each text through _getValue, which
 * first makes Persian digits Latin.
 */
#include "taxInquiry/tax_inquiry_sheet.h"

#include <QDir>
#include <QFileInfo>

namespace velunor {

namespace {

// Persian digits are the ten consecutive code points starting here, so a digit's value is its
// offset from this one.
constexpr char16_t PersianZero = 0x06F0;

bool isPersianDigit(QChar c) { return c.unicode() >= PersianZero && c.unicode() <= PersianZero + 9; }

// Position of a block key in blocks(), or -1 when no block has it.
int blockIndex(const QString &block)
{
    const auto &all = TaxInquirySheet::blocks();
    for (int i = 0; i < TaxInquirySheet::BlockCount; ++i) {
        if (all[i].key == block)
            return i;
    }
    return -1;
}

} // namespace

const std::array<TaxInquirySheet::Block, TaxInquirySheet::BlockCount> &TaxInquirySheet::blocks()
{
    static const std::array<Block, BlockCount> list = {{
        {QStringLiteral("apt"), QStringLiteral("آپارتمان‌ها")},
        {QStringLiteral("storage"), QStringLiteral("انباری‌ها")},
        {QStringLiteral("parking"), QStringLiteral("پارکینگ‌ها")},
    }};
    return list;
}

QString TaxInquirySheet::fieldKey(const QString &block, int number)
{
    return block + QLatin1Char('_') + QString::number(number);
}

QString TaxInquirySheet::carriedKey(const QString &block) { return block + QStringLiteral("_before"); }

// Interleaves the blocks field by field, giving apt_1, storage_1, parking_1, apt_2 and so on, 138
// keys in all; the reserve matches that count exactly.
QStringList TaxInquirySheet::keys()
{
    QStringList out;
    out.reserve(BlockCount * (FieldsPerBlock + 1));
    for (int n = 1; n <= FieldsPerBlock; ++n) {
        for (const Block &b : blocks())
            out.append(fieldKey(b.key, n));
    }
    for (const Block &b : blocks())
        out.append(carriedKey(b.key));
    return out;
}

TaxInquirySheet::TaxInquirySheet()
{
    for (const QString &key : keys())
        m_texts.insert(key, QString());
}

void TaxInquirySheet::setText(const QString &key, const QString &text)
{
    auto it = m_texts.find(key);
    if (it != m_texts.end())
        *it = text;
}

qint64 TaxInquirySheet::_getValue(const QString &key) const
{
    const auto it = m_texts.constFind(key);
    if (it == m_texts.constEnd())
        return 0;
    bool ok = false;
    // A text such as "۱۲۳" becomes "123" and reads as 123; a number past the 64-bit range fails to
    // read and counts as 0.
    const qint64 value = _convertToEnglishNumber(*it).toLongLong(&ok, 10);
    return ok ? value : 0;
}

QString TaxInquirySheet::_convertToEnglishNumber(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (isPersianDigit(c))
            c = QChar(char16_t(u'0' + (c.unicode() - PersianZero)));
    }
    return out;
}

QString TaxInquirySheet::keepDigits(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if ((c >= u'0' && c <= u'9') || isPersianDigit(c))
            out.append(c);
    }
    return out;
}

// Example: apt_1 "۱۰۰", apt_2 "50" and apt_before "20" give apartments a sum of 150, carried 20
// and total 170, which grandTotal adds to the other two blocks' totals.
TaxInquirySheet::Totals TaxInquirySheet::_calculateTotals() const
{
    Totals t;
    for (int i = 0; i < BlockCount; ++i) {
        const QString &block = blocks()[i].key;
        for (int n = 1; n <= FieldsPerBlock; ++n)
            t.sum[i] += _getValue(fieldKey(block, n));
        t.carried[i] = _getValue(carriedKey(block));
        t.total[i] = t.sum[i] + t.carried[i];
        t.grandTotal += t.total[i];
    }
    return t;
}

void TaxInquirySheet::_clearAll()
{
    for (QString &text : m_texts)
        text.clear();
}

QString TaxInquirySheet::display(Area value)
{
    const bool negative = value < 0;
    // Negating in the unsigned type keeps the most negative value in range. For example, -205
    // gives magnitude 205, whose digits are prepended lowest first to read ۲۰۵, then the minus
    // sign goes in front. The do-while yields a single ۰ for zero.
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value)
                                           : static_cast<unsigned __int128>(value);
    QString digits;
    do {
        digits.prepend(QChar(char16_t(PersianZero + int(magnitude % 10))));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? QLatin1Char('-') + digits : digits;
}

QString TaxInquirySheet::_focusNext(const QString &block, int number)
{
    if (number >= FieldsPerBlock)
        return carriedKey(block);
    return fieldKey(block, number + 1);
}

QString TaxInquirySheet::_focusNextBlock(const QString &block)
{
    const int i = blockIndex(block);
    // Parking is index 2, so (2 + 1) % 3 goes round to apt_1; an unknown block gives -1 + 1 = 0,
    // also apt_1.
    return fieldKey(blocks()[(i + 1) % BlockCount].key, 1);
}

QString TaxInquirySheet::screenshotFolder(const QString &usersRoot, const QString &userName)
{
    const QDir user(QDir(usersRoot).filePath(userName));
    const QString oneDrive = user.filePath(QStringLiteral("OneDrive/Desktop"));
    if (QFileInfo(oneDrive).isDir())
        return oneDrive;
    return user.filePath(QStringLiteral("Desktop"));
}

// Hyphens stand in the time part because colons can't appear in Windows file names.
QString TaxInquirySheet::screenshotFileName(const QDateTime &at)
{
    return QStringLiteral("tax_inquiry_") + at.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz"))
        + QStringLiteral(".png");
}

} // namespace velunor
