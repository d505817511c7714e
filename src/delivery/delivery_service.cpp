/*
 * Turns a delivery save request into files and an index row. It checks the name, number, uid and
 * time, lays the receipt out as a list of ReceiptElement items on one A4 page, paints them into an
 * in-memory PDF, then writes the PDF and fingerprint PNG atomically into the record's folder and
 * stores the row through ArchiveDatabase. saveWith does the work against an injected index call,
 * and save runs it on a QtConcurrent worker, posting each database step to ArchiveDb and waiting
 * for it. On an edit the files it overwrites are copied aside first and put back on any failure.
 * Files at an older location are deleted only after the new row is stored.
 */
#include "delivery/delivery_service.h"

#include "core/clock.h"
#include "core/image_file_cache.h"
#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/atomic_file.h"
#include "core_archive/jalali_stamp.h"
#include "platform/file_operations.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QMutex>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <QTextOption>

namespace velunor {

namespace {

constexpr qreal PageMargin = 40;
// A4 is 595 by 842 points, so with 40-point margins the layout area is 515 by 762. receiptLayout's
// coordinates start at that area's top-left corner, where the painter's origin lies.
constexpr qreal ClientWidth = 595 - 2 * PageMargin; // W
constexpr qreal ClientHeight = 842 - 2 * PageMargin; // H
constexpr qreal ImageWidth = 180;
// The picture never grows past this height, so the signature boxes stay above the footer.
constexpr qreal MaxImageHeight = 360;

const QColor Dark(20, 20, 20);
const QColor Grey(110, 110, 110);
const QColor LineColour(170, 170, 170);

// Returns the digest as 64 lowercase hex characters.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The receipt's Persian font, from the program's embedded assets.
QString vazirFamily()
{
    // The statics are shared by every caller, and buildPdf runs on pool threads through save, so
    // the mutex makes registration happen once. If loading fails, family stays empty and the next
    // call tries again.
    static QMutex mutex;
    static QString family;
    QMutexLocker lock(&mutex);
    if (family.isEmpty()) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Vazir-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty())
            throw DeliveryException(QStringLiteral("فونت رسید بارگذاری نشد"));
        family = families.first();
    }
    return family;
}

// Text never wraps. The three Persian formats run right to left, and the footer runs left to
// right. AlignAbsolute makes AlignRight mean the physical right edge, even when the text direction
// is right to left.
QTextOption optionFor(ReceiptElement::Format format)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    switch (format) {
    case ReceiptElement::Format::Centred:
        option.setTextDirection(Qt::RightToLeft);
        option.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        break;
    case ReceiptElement::Format::Right:
        option.setTextDirection(Qt::RightToLeft);
        option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        break;
    case ReceiptElement::Format::Caption:
        option.setTextDirection(Qt::RightToLeft);
        option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
        break;
    case ReceiptElement::Format::Footer:
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
        break;
    }
    return option;
}

ReceiptElement text(const QRectF &rect, const QString &content, ReceiptElement::Font font, qreal size,
                    const QColor &colour, ReceiptElement::Format format)
{
    ReceiptElement e;
    e.kind = ReceiptElement::Kind::Text;
    e.rect = rect;
    e.text = content;
    e.font = font;
    e.size = size;
    e.color = colour;
    e.format = format;
    return e;
}

// Line, Box and Image elements carry only a kind, a rect and the line colour; buildPdf draws lines
// and boxes with its own pen.
ReceiptElement shape(ReceiptElement::Kind kind, const QRectF &rect)
{
    ReceiptElement e;
    e.kind = kind;
    e.rect = rect;
    e.color = LineColour;
    return e;
}

// Old files of an edited record put aside while the new ones are written, so a
// failure can put them back.
struct KeptFiles {
    // A target paired with its saved copy.
    struct Entry {
        QString target;
        QString kept; // empty: the target did not exist before
    };
    QList<Entry> entries;

    void keep(const QString &target)
    {
        Entry entry{target, {}};
        // Only an existing regular file is copied aside. Copying rather than renaming leaves the
        // target in place for the atomic write. A stale .keep is removed first because QFile::copy
        // fails when the destination exists.
        if (QFileInfo(target).isFile()) {
            entry.kept = target + QStringLiteral(".keep");
            QFile::remove(entry.kept);
            if (!QFile::copy(target, entry.kept))
                throw DeliveryException(DeliveryService::saveFilesFailedText());
        }
        entries.append(entry);
    }
    void restore()
    {
        // A target that did not exist before is deleted, which removes the newly written file; a
        // saved copy is renamed back over its target. A failed rename is only logged, so restore
        // itself never throws inside saveWith's catch block.
        for (const Entry &entry : entries) {
            if (entry.kept.isEmpty())
                QFile::remove(entry.target);
            else if (QString reason; !FileOperations::current()->rename(entry.kept, entry.target, &reason))
                qWarning().noquote() << "delivery: could not put back" << entry.target << reason;
        }
        entries.clear();
    }
    void drop()
    {
        // Runs after the row is stored: the copies are no longer needed and are deleted.
        for (const Entry &entry : entries) {
            if (!entry.kept.isEmpty())
                QFile::remove(entry.kept);
        }
        entries.clear();
    }
};

} // namespace

QString DeliveryService::saveFilesFailedText()
{
    return QStringLiteral(
        "ذخیره فایل‌ها ناموفق بود. اگر فایل PDF یا تصویر این مورد باز است آن را ببندید و دوباره "
        "تلاش کنید.");
}

QString DeliveryService::pdfFileName(const QString &docNumber)
{
    // Each character that is not an ASCII letter, digit, underscore or hyphen becomes an
    // underscore, an empty result becomes "doc", and the name is cut to 80 characters. For
    // example, "A-12/3 x" gives delivery_A-12_3_x.pdf.
    const QString latin = persianDigitsToEnglish(docNumber);
    QString safe;
    safe.reserve(latin.size());
    for (const QChar c : latin) {
        const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'_' || c == u'-';
        safe.append(allowed ? c : QChar(u'_'));
    }
    if (safe.isEmpty())
        safe = QStringLiteral("doc");
    return QStringLiteral("delivery_") + safe.left(80) + QStringLiteral(".pdf");
}

// Logs the archive error's detail and rethrows it as a DeliveryException with the user-facing save
// message.
void DeliveryService::writeAtomic(const QList<QPair<QString, QByteArray>> &files)
{
    try {
        AtomicFile::writeAll(files);
    } catch (const ArchiveError &e) {
        qWarning().noquote() << "delivery:" << e.message();
        throw DeliveryException(saveFilesFailedText());
    }
}

QList<ReceiptElement> DeliveryService::receiptLayout(const ReceiptData &data, QSize imageSize)
{
    using K = ReceiptElement::Kind;
    using F = ReceiptElement::Font;
    using Fmt = ReceiptElement::Format;
    const qreal W = ClientWidth;
    const qreal H = ClientHeight;
    const QString title = data.officeTitle.trimmed();
    // A non-empty office title takes the top 24 points, so everything below it moves down by 28.
    const qreal y0 = title.isEmpty() ? 0 : 28;
    QList<ReceiptElement> out;
    if (!title.isEmpty())
        out << text(QRectF(QPointF(0, 0), QPointF(W, 24)), title, F::Vazir, 13, Grey, Fmt::Centred);
    out << text(QRectF(QPointF(0, y0), QPointF(W, y0 + 36)), QStringLiteral("رسید تحویل سند"), F::Vazir, 20, Dark,
                Fmt::Centred);
    out << shape(K::Line, QRectF(QPointF(0, y0 + 44), QPointF(W, y0 + 44)));

    const QString time = data.timeHm;
    const QString rows[4][2] = {
        {QStringLiteral("نام و نام خانوادگی تحویل گیرنده:"), data.fullName},
        {QStringLiteral("شماره سند:"), enToFa(data.docNumber)},
        {QStringLiteral("تاریخ و ساعت تحویل:"),
         enToFa(formatJalaliDate(data.jy, data.jm, data.jd) + QStringLiteral(" - ") + time.left(2) + QStringLiteral(":")
                + time.mid(2))},
        {QStringLiteral("زمان ثبت در سامانه:"), enToFa(formatDate(data.registeredAt))},
    };
    for (int i = 0; i < 4; ++i) {
        // With no title, the four 32-point rows start at 60, 92, 124 and 156 and end at 188. On
        // the 515-point width, labels fill x 315 to 505 and values fill x 10 to 305.
        const qreal yi = y0 + 60 + 32 * i;
        out << shape(K::Box, QRectF(QPointF(0, yi), QPointF(W, yi + 32)));
        out << text(QRectF(QPointF(W - 200, yi), QPointF(W - 10, yi + 32)), rows[i][0], F::Vazir, 13, Grey, Fmt::Right);
        out << text(QRectF(QPointF(10, yi), QPointF(W - 210, yi + 32)), rows[i][1], F::Vazir, 13, Dark, Fmt::Right);
    }

    out << text(QRectF(QPointF(0, y0 + 212), QPointF(W, y0 + 234)), QStringLiteral("اثر انگشت تحویل گیرنده"), F::Vazir,
                13, Dark, Fmt::Centred);
    const qreal x = (W - ImageWidth) / 2;
    // The height follows the image's proportions, with 1.5 used when the width is zero. A 300x400
    // image gives h 240, while a 100x400 image would give 720 and is capped at 360.
    const qreal ratio = imageSize.width() > 0 ? qreal(imageSize.height()) / imageSize.width() : 1.5;
    const qreal h = std::min(ImageWidth * ratio, MaxImageHeight);
    // The frame stands 6 points outside the picture on every side: the picture spans y0+238 to
    // y0+238+h, and the frame spans y0+232 to y0+244+h.
    out << shape(K::Box, QRectF(QPointF(x - 6, y0 + 232), QPointF(x + ImageWidth + 6, y0 + 244 + h)));
    out << shape(K::Image, QRectF(QPointF(x, y0 + 238), QPointF(x + ImageWidth, y0 + 238 + h)));

    // The signature boxes start 24 points below the frame. t is (515-20)/2 = 247.5, giving two
    // 70-point boxes, at x 0 to 247.5 and x 267.5 to 515, with a 20-point gap between them. With a
    // title and a 360-point picture, s is 656 and the boxes end at 726, the footer line's height.
    const qreal s = y0 + 268 + h;
    const qreal t = (W - 20) / 2;
    out << shape(K::Box, QRectF(QPointF(W - t, s), QPointF(W, s + 70)));
    out << text(QRectF(QPointF(W - t, s + 4), QPointF(W - 8, s + 20)), QStringLiteral("امضای تحویل گیرنده"), F::Vazir,
                9, Grey, Fmt::Caption);
    out << shape(K::Box, QRectF(QPointF(0, s), QPointF(t, s + 70)));
    out << text(QRectF(QPointF(0, s + 4), QPointF(t - 8, s + 20)), QStringLiteral("مهر و امضای دفترخانه"), F::Vazir, 9,
                Grey, Fmt::Caption);

    // The footer line sits at 762-36 = 726, followed by two left-to-right Helvetica lines: the
    // record id and the fingerprint hash.
    out << shape(K::Line, QRectF(QPointF(0, H - 36), QPointF(W, H - 36)));
    out << text(QRectF(QPointF(0, H - 32), QPointF(W, H - 20)), QStringLiteral("Record ID: ") + data.uid, F::Helvetica,
                8, Grey, Fmt::Footer);
    out << text(QRectF(QPointF(0, H - 18), QPointF(W, H - 6)),
                QStringLiteral("Fingerprint SHA-256: ") + data.fingerprintSha256, F::Helvetica, 8, Grey, Fmt::Footer);
    return out;
}

QFont DeliveryService::fontFor(const ReceiptElement &element)
{
    // Choosing the Vazir font can throw if the embedded font fails to load.
    QFont font(element.font == ReceiptElement::Font::Vazir ? vazirFamily() : AppTheme::helveticaFamily());
    font.setPointSizeF(element.size);
    return font;
}

QByteArray DeliveryService::buildPdf(const ReceiptData &data)
{
    // The PNG is decoded first, so an unreadable image fails before any layout or painting. Its
    // real size then drives the picture's height.
    const QImage image = QImage::fromData(data.png, "PNG");
    if (image.isNull())
        throw DeliveryException(QStringLiteral("تصویر اثر انگشت خوانده نشد"));
    const QList<ReceiptElement> layout = receiptLayout(data, image.size());

    QByteArray pdf;
    QBuffer buffer(&pdf);
    // The inner block destroys the painter and writer before pdf is returned.
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch, one painter unit equals one point, which matches the layout
        // constants.
        writer.setResolution(72); // one unit is one point
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(PageMargin, PageMargin, PageMargin, PageMargin),
                                         QPageLayout::Point));
        writer.setCreator(QStringLiteral("Velunor"));
        QPainter painter(&writer);
        if (!painter.isActive())
            throw DeliveryException(QStringLiteral("ساخت رسید ناموفق بود"));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Lines and boxes share this 0.8-point pen in the line colour.
        const QPen pen(LineColour, 0.8);
        for (const ReceiptElement &e : layout) {
            switch (e.kind) {
            case ReceiptElement::Kind::Text:
                painter.setFont(DeliveryService::fontFor(e));
                painter.setPen(e.color);
                painter.drawText(e.rect, e.text, optionFor(e.format));
                break;
            case ReceiptElement::Kind::Line:
                painter.setPen(pen);
                painter.drawLine(e.rect.topLeft(), e.rect.bottomRight());
                break;
            case ReceiptElement::Kind::Box:
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(e.rect);
                break;
            case ReceiptElement::Kind::Image: {
                // Scaled to fit the box, keeping its proportions, centred in it.
                QSizeF size = QSizeF(image.size()).scaled(e.rect.size(), Qt::KeepAspectRatio);
                const QRectF target(e.rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
                painter.drawImage(target, image);
                break;
            }
            }
        }
        painter.end();
    }
    return pdf;
}

namespace {

// After an edit is stored: the old record's folder when the record moved, or its
// old receipt when only the receipt's name changed.
void removeReplacedFiles(const QString &root, const DeliveryRecord &old, const QString &relDir, const QString &pdfRel)
{
    // The record moved when its old folder differs from the new one. The cached image of the old
    // fingerprint is evicted, and the whole old folder is deleted only if it passes isRecordFolder
    // and resolves inside root.
    if (!old.relDir.isEmpty() && old.relDir != relDir) {
        if (old.fingerprintFile)
            ImageFileCache::evict(ArchivePaths::absolute(root, *old.fingerprintFile));
        // Only a delivery record folder is ever deleted whole.
        if (ArchivePaths::isRecordFolder(old.relDir, ArchiveKind::delivery())) {
            if (const auto oldDir = ArchivePaths::absoluteInside(root, old.relDir);
                oldDir && QFileInfo(*oldDir).isDir())
                QDir(*oldDir).removeRecursively();
        }
    } else if (old.pdfFile && !old.pdfFile->isEmpty() && *old.pdfFile != pdfRel) {
        if (ArchivePaths::isDeliveryPdfName(QFileInfo(*old.pdfFile).fileName())) {
            if (const auto oldPdf = ArchivePaths::absoluteInside(root, *old.pdfFile);
                oldPdf && QFileInfo(*oldPdf).isFile())
                QFile::remove(*oldPdf);
        }
    }
}

} // namespace

void DeliveryService::saveWith(const SaveRequest &r, const IndexCall &index)
{
    // Checked before any database or disk work.
    if (r.fullName.isEmpty() || r.docNumber.isEmpty())
        throw DeliveryException(QStringLiteral("نام و شماره سند الزامی است"));
    QString uid;
    // An edit keeps its uid when it has one; otherwise the database issues a new one.
    index([&](ArchiveDatabase &db) {
        db.initialize(r.root);
        uid = r.edited && !r.edited->uid.isEmpty() ? r.edited->uid : db.uids().newUid();
    });
    if (!ArchivePaths::isSafeUid(uid))
        throw DeliveryException(QStringLiteral("شناسه رکورد نامعتبر است"));
    // A time that cannot be normalised stops the save before anything is written.
    const std::optional<QString> time = ArchivePaths::normalizeTimeHm(r.timeHm);
    if (!time)
        throw DeliveryException(QStringLiteral("ساعت تحویل نامعتبر است"));
    JalaliStamp stamp;
    stamp.jy = r.jy;
    stamp.jm = r.jm;
    stamp.jd = r.jd;
    stamp.timeHm = time;
    stamp.source = QStringLiteral("database");
    const QString relDir = ArchivePaths::deliveryRelDir(stamp, uid);
    const QString absDir = ArchivePaths::absolute(r.root, relDir);
    // The record folder must resolve inside root.
    if (!ArchivePaths::isInside(r.root, absDir))
        throw DeliveryException(QStringLiteral("مسیر ذخیره نامعتبر است"));

    // An edit keeps its original creation time, so the receipt's registration line does not change
    // on correction.
    const QDateTime createdAt = r.edited && r.edited->createdAt.isValid() ? r.edited->createdAt : Clock::currentLocal();
    const QString fingerprintHash = sha256(r.png);
    ReceiptData receipt;
    receipt.jy = r.jy;
    receipt.jm = r.jm;
    receipt.jd = r.jd;
    receipt.docNumber = r.docNumber;
    receipt.fingerprintSha256 = fingerprintHash;
    receipt.png = r.png;
    receipt.fullName = r.fullName;
    receipt.officeTitle = r.officeTitle;
    receipt.registeredAt = createdAt;
    receipt.timeHm = *time;
    receipt.uid = uid;
    // The PDF is built before any folder or file is touched, so a font or image failure leaves the
    // disk unchanged.
    const QByteArray pdf = buildPdf(receipt);
    const QString pdfHash = sha256(pdf);

    // Checked before mkpath, so the rollback removes only a folder that this call created.
    const bool folderExisted = QFileInfo(absDir).isDir();
    if (!QDir().mkpath(absDir))
        throw ArchiveError(ArchiveError::Kind::File, QStringLiteral("ساخت پوشه ممکن نشد: ") + leftToRight(absDir));
    const auto removeNewFolder = [&] {
        if (!folderExisted)
            QDir(absDir).removeRecursively();
    };
    const QString fingerprintRel = relDir + QStringLiteral("/fingerprint.png");
    const QString pdfName = pdfFileName(r.docNumber);
    if (!ArchivePaths::isDeliveryPdfName(pdfName))
        throw DeliveryException(QStringLiteral("نام فایل PDF نامعتبر است"));
    const QString pdfRel = relDir + QLatin1Char('/') + pdfName;
    const QString fingerprintAbs = ArchivePaths::absolute(r.root, fingerprintRel);
    const QString pdfAbs = ArchivePaths::absolute(r.root, pdfRel);

    // Until the row is stored, the old files of an edit stay aside; if anything
    // fails, files, row and hashes go back to what they were.
    KeptFiles kept;
    try {
        // Both calls sit inside the try, so a failed copy also triggers the rollback of anything
        // already set aside.
        kept.keep(pdfAbs);
        kept.keep(fingerprintAbs);
        writeAtomic({{pdfAbs, pdf}, {fingerprintAbs, r.png}});
        SaveDeliveryArgs args;
        args.createdAt = createdAt;
        args.docNumber = r.docNumber;
        args.fingerprintFile = fingerprintRel;
        args.fingerprintSha256 = fingerprintHash;
        args.fullName = r.fullName;
        args.pdfFile = pdfRel;
        args.pdfSha256 = pdfHash;
        args.relDir = relDir;
        args.stamp = stamp;
        args.uid = uid;
        // A positive id updates the edited row; otherwise args.id keeps its default.
        if (r.edited && r.edited->id > 0)
            args.id = r.edited->id;
        index([&](ArchiveDatabase &db) { db.deliveries().saveDelivery(args); });
    } catch (...) {
        kept.restore();
        ImageFileCache::evict(fingerprintAbs);
        removeNewFolder();
        throw;
    }
    kept.drop();
    // The cached image for this path is evicted so that thumbnails read the newly written PNG.
    ImageFileCache::evict(fingerprintAbs);

    // Old files are removed only after the row points at the new ones.
    if (r.edited)
        removeReplacedFiles(r.root, *r.edited, relDir, pdfRel);
}

QFuture<void> DeliveryService::save(SaveRequest request)
{
    // The request is moved into the task, which runs on the global thread pool.
    return QtConcurrent::run([request = std::move(request)] {
        try {
            saveWith(request, [](const std::function<void(ArchiveDatabase &)> &work) {
                // Each database step is posted to ArchiveDb and waited for, so saveWith's sequence
                // stays in order on the worker thread.
                ArchiveDb::run([work](ArchiveDatabase &db) { work(db); }).waitForFinished();
            });
        } catch (const QException &) {
            throw;
        } catch (const std::exception &e) {
            throw DeliveryException(QString::fromUtf8(e.what()));
        }
    });
}

} // namespace velunor
