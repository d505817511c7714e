#pragma once

#include "core_archive/delivery_record.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QException>
#include <QFont>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace velunor {

class ArchiveDatabase;

// A refused or failed delivery save; the message is for the user.
class DeliveryException : public QException {
public:
    explicit DeliveryException(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    DeliveryException *clone() const override { return new DeliveryException(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// What a delivery receipt shows.
struct ReceiptData {
    int jy = 0;
    int jm = 0;
    int jd = 0;
    QString docNumber;
    QString fingerprintSha256;
    QByteArray png;
    QString fullName;
    QString officeTitle;
    QDateTime registeredAt;
    QString timeHm;
    QString uid;
};

// One drawn element of the receipt, in points of the page's client area (inside
// the 40-point margins, y downward). A line runs from rect's top-left to its
// bottom-right.
struct ReceiptElement {
    enum class Kind { Text, Line, Box, Image };
    enum class Font { Vazir, Helvetica };
    enum class Format { Centred, Right, Caption, Footer };

    Kind kind = Kind::Text;
    QRectF rect;
    QString text;
    Font font = Font::Vazir;
    qreal size = 13;
    QColor color;
    Format format = Format::Right;
};

// Writes a delivery's fingerprint image and receipt PDF into its record folder
// and stores its index row.
class DeliveryService {
public:
    struct SaveRequest {
        QString root;
        int jy = 0;
        int jm = 0;
        int jd = 0;
        QString docNumber;
        std::optional<DeliveryRecord> edited;
        QByteArray png;
        QString fullName;
        QString officeTitle;
        QString timeHm;
    };

    // Runs index work on the thread that owns the index.
    using IndexCall = std::function<void(const std::function<void(ArchiveDatabase &)> &)>;

    // The receipt, hashes and files on a worker thread, the row on the database
    // thread. Fails with DeliveryException or ArchiveError.
    static QFuture<void> save(SaveRequest request);
    // The same, on the calling thread; `index` reaches the index.
    static void saveWith(const SaveRequest &request, const IndexCall &index);

    static QByteArray buildPdf(const ReceiptData &data);
    // The embedded font an element is painted with.
    static QFont fontFor(const ReceiptElement &element);
    static QList<ReceiptElement> receiptLayout(const ReceiptData &data, QSize imageSize);
    static QString pdfFileName(const QString &docNumber);
    // Two phases over (absolute path, bytes); DeliveryException with the save text.
    static void writeAtomic(const QList<QPair<QString, QByteArray>> &files);

    static QString saveFilesFailedText();
};

} // namespace velunor
