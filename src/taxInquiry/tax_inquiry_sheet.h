#pragma once

#include <array>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace velunor {

// The property-area worksheet without widgets: the texts of its 138 fields, their
// values, the sums and totals, the keyboard order and the screenshot's file.
// Sums and totals are 128-bit, so no sum of 64-bit fields can wrap.
class TaxInquirySheet {
public:
    using Area = __int128;

    static constexpr int FieldsPerBlock = 45;
    static constexpr int RowsPerColumn = 15;
    static constexpr int BlockCount = 3;

    struct Block {
        QString key; // "apt", "storage", "parking"
        QString title; // "آپارتمان‌ها" …
    };
    static const std::array<Block, BlockCount> &blocks();

    static QString fieldKey(const QString &block, int number); // "apt_1"
    static QString carriedKey(const QString &block); // "apt_before"
    // Every key, in the order _initializeControllers makes them: field n of each
    // block for n = 1…45, then the three carried-over fields.
    static QStringList keys();

    struct Totals {
        std::array<Area, BlockCount> sum{};
        std::array<Area, BlockCount> carried{};
        std::array<Area, BlockCount> total{};
        Area grandTotal = 0;
    };

    TaxInquirySheet();

    QString text(const QString &key) const { return m_texts.value(key); }
    void setText(const QString &key, const QString &text);

    // The field's value: Persian digits made Latin, read as a signed 64-bit
    // decimal; 0 for an empty, unknown, unreadable or too long text.
    qint64 _getValue(const QString &key) const;
    static QString _convertToEnglishNumber(const QString &text);
    // What a field lets through of typed or pasted text: Latin and Persian digits.
    static QString keepDigits(const QString &text);

    Totals _calculateTotals() const;
    void _clearAll();

    // Decimal text of an area in Persian digits, without grouping.
    static QString display(Area value);

    // Keyboard order: the key after numbered field `number` of `block` (n + 1,
    // and the carried-over field after 45), and after a block's carried-over
    // field (field 1 of the next block, parking going round to apartments).
    static QString _focusNext(const QString &block, int number);
    static QString _focusNextBlock(const QString &block);

    // The screenshot's folder under `usersRoot` (the system's "C:/Users"): the
    // user's "OneDrive/Desktop" when it exists, else "Desktop".
    static QString screenshotFolder(const QString &usersRoot, const QString &userName);
    // "tax_inquiry_yyyy-MM-dd HH-mm-ss-zzz.png" (the clock gives milliseconds only,
    // so no microsecond digits follow).
    static QString screenshotFileName(const QDateTime &at);

private:
    QHash<QString, QString> m_texts;
};

} // namespace velunor
