/*
 * Builds one row widget of the delivery register. It shows an archive thumbnail, or a drawn
 * placeholder when none loads, beside the name, number and date-time labels, a missing-file
 * warning and four icon buttons whose clicks are forwarded as the card's own signals. The row sits
 * on an inner surface widget that is wrapped in an LVCard2 and placed in the card's zero-margin
 * layout. Hovering restyles that surface, and a left click released on the card emits
 * openPdfRequested. The text accessors read the labels back, so callers get the converted text
 * that is actually shown.
 */
#include "delivery/delivery_record_card.h"

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/elided_label.h"
#include "core_archive/ui/archive_icons.h"
#include "delivery/delivery_files.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace velunor {

namespace {

// Draws a light rounded tile with four concentric arcs whose radii are 4.5, 9, 13.5 and 18.
// QPainter angles are in sixteenths of a degree, so 20*16 starts each arc at 20 degrees and 150*16
// makes it span 150 degrees.
QPixmap placeholder()
{
    const QSize size = DeliveryRecordCard::ThumbnailSize;
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
    p.setBrush(QColor(0xF5, 0xF5, 0xF5));
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 8, 8);
    p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // For the 46x60 thumbnail the centre is (23, 33). The largest arc, with radius 18, then spans
    // x 5 to 41 and stays inside the tile.
    const QPointF c(size.width() / 2.0, size.height() * 0.55);
    for (int i = 1; i <= 4; ++i) {
        const qreal r = 4.5 * i;
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 20 * 16, 150 * 16);
    }
    return pixmap;
}

// Centres the image on a white tile of thumbnail size, clipped to corners of radius 8. A larger
// image is cropped rather than scaled, and the offset uses integer division: a 40x60 image lands
// at x 3, y 0.
QPixmap framed(const QPixmap &image)
{
    const QSize size = DeliveryRecordCard::ThumbnailSize;
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 8, 8);
    p.setClipPath(clip);
    p.fillRect(pixmap.rect(), Qt::white);
    p.drawPixmap((size.width() - image.width()) / 2, (size.height() - image.height()) / 2, image);
    return pixmap;
}

// Returns an auto-raised tool button with a 22-pixel icon tinted with the given ARGB colour. The
// object name identifies the button.
QToolButton *iconButton(const QString &name, const QString &tip, ArchiveIcon icon, QRgb colour, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setIcon(archiveIcon(icon, QColor::fromRgba(colour), 22));
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

DeliveryRecordCard::DeliveryRecordCard(const QString &root, const DeliveryRecord &record, QWidget *parent)
    : QWidget(parent)
    , m_record(record)
{
    setCursor(Qt::PointingHandCursor);
    // Created without a parent; it is handed to LVCard2 at the end of the constructor.
    m_surface = new QWidget;
    m_surface->setObjectName(QStringLiteral("deliveryCardSurface"));
    m_surface->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(m_surface);
    row->setContentsMargins(12, 10, 12, 10);

    auto *thumb = new QLabel(m_surface);
    thumb->setObjectName(QStringLiteral("thumbnail"));
    thumb->setFixedSize(ThumbnailSize);
    const QPixmap image = DeliveryFiles::thumbnail(root, record, ThumbnailSize);
    // Set only when DeliveryFiles::thumbnail returns a non-null pixmap. Otherwise the placeholder
    // is shown and showsFingerprint() answers false.
    m_showsFingerprint = !image.isNull();
    thumb->setPixmap(m_showsFingerprint ? framed(image) : placeholder());
    row->addWidget(thumb);

    auto *column = new QVBoxLayout;
    // One line, cut with an ellipsis when the name is long.
    m_name = new ElidedLabel(record.fullName, m_surface);
    m_name->setObjectName(QStringLiteral("name"));
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    column->addWidget(m_name);
    auto *details = new QHBoxLayout;
    m_number = new QLabel(m_surface);
    m_number->setObjectName(QStringLiteral("number"));
    // Plain text, so any markup characters in a document number are shown literally and not
    // interpreted.
    m_number->setTextFormat(Qt::PlainText);
    m_number->setText(enToFa(QStringLiteral("شماره سند: ") + record.docNumber));
    m_date = new QLabel(m_surface);
    m_date->setObjectName(QStringLiteral("date"));
    m_date->setTextFormat(Qt::PlainText);
    QString date = QStringLiteral("تاریخ تحویل: ") + record.jalaliDisplay();
    // The time part is appended only when timeDisplay yields a value, so a record without a time
    // shows the date alone.
    if (const auto time = record.timeDisplay())
        date += QStringLiteral(" - ساعت ") + *time;
    m_date->setText(enToFa(date));
    details->addWidget(m_number);
    details->addSpacing(16);
    details->addWidget(m_date);
    details->addStretch();
    m_warning = new QLabel(m_surface);
    m_warning->setObjectName(QStringLiteral("warning"));
    m_warning->setPixmap(archiveIcon(ArchiveIcon::Warning, QColor(0xFB, 0x8C, 0x00), 18).pixmap(18, 18));
    m_warning->setToolTip(
        QStringLiteral("بخشی از فایل‌های این مورد در بایگانی پیدا نشد"));
    // The warning shows when either file reference in the record is empty. The files themselves
    // are not looked up on disk here.
    m_warning->setVisible(!record.fingerprintFile || !record.pdfFile);
    details->addWidget(m_warning);
    column->addLayout(details);
    row->addLayout(column, 1);

    auto *pdf = iconButton(QStringLiteral("openPdf"), QStringLiteral("باز کردن PDF"), ArchiveIcon::Pdf, 0xFF1E88E5,
                           m_surface);
    auto *folder = iconButton(QStringLiteral("openFolder"), QStringLiteral("باز کردن پوشه"), ArchiveIcon::FolderOpen,
                              0xFF5E6A82, m_surface);
    auto *edit = iconButton(QStringLiteral("edit"), QStringLiteral("ویرایش"), ArchiveIcon::Edit, 0xFF5E6A82, m_surface);
    auto *remove = iconButton(QStringLiteral("delete"), QStringLiteral("حذف"), ArchiveIcon::Delete, 0xFFE53935,
                              m_surface);
    connect(pdf, &QToolButton::clicked, this, &DeliveryRecordCard::openPdfRequested);
    connect(folder, &QToolButton::clicked, this, &DeliveryRecordCard::openFolderRequested);
    connect(edit, &QToolButton::clicked, this, &DeliveryRecordCard::editRequested);
    connect(remove, &QToolButton::clicked, this, &DeliveryRecordCard::deleteRequested);
    // The buttons are added after the text column, which has stretch 1, so they keep their size at
    // the row's end.
    for (QToolButton *b : {pdf, folder, edit, remove})
        row->addWidget(b);

    auto *card = new LVCard2(m_surface, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
}

QString DeliveryRecordCard::nameText() const { return m_name->text(); }

QString DeliveryRecordCard::numberText() const { return m_number->text(); }

QString DeliveryRecordCard::dateText() const { return m_date->text(); }

// isHidden reflects only this label's own flag, so the answer is right even before the card is
// shown, when isVisible would be false.
bool DeliveryRecordCard::hasWarning() const { return !m_warning->isHidden(); }

void DeliveryRecordCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Counted only when the left button is released inside the card's rect, so a press that is
    // dragged out and released elsewhere opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit openPdfRequested();
    QWidget::mouseReleaseEvent(event);
}

void DeliveryRecordCard::enterEvent(QEnterEvent *event)
{
    // The selector matches the surface's object name, so the hover background applies to the
    // surface only and not to its child labels and buttons.
    m_surface->setStyleSheet(QStringLiteral("#deliveryCardSurface { background: #EEF4FD; border-radius: 10px; }"));
    QWidget::enterEvent(event);
}

void DeliveryRecordCard::leaveEvent(QEvent *event)
{
    // An empty style sheet drops the hover rule and returns the surface to its normal look.
    m_surface->setStyleSheet(QString());
    QWidget::leaveEvent(event);
}

} // namespace velunor
