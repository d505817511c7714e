/*
 * Shows one letter read-only inside a modal overlay. The constructor builds a fixed frame: a
 * header with a badge slot, a title and a close button, then a stacked body, then a footer with
 * delete, print and edit. It then starts an asynchronous fetch. render rebuilds the body, badge
 * and title from m_record, m_loading and m_error whenever they change, showing a spinner, an error
 * text or the two-column letter view. Attachment cards resolve paths inside the archive, decode
 * image thumbnails off the GUI thread, and open or copy files; edit, delete and related-letter
 * actions close the dialog first and run their callbacks on a later event-loop pass.
 */
#include "indicator/letter_view_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/clickable.h"
#include "core/ui/flow_layout.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "indicator/app_toast.h"
#include "indicator/letter_badges.h"
#include "indicator/register_icons.h"
#include "platform/folder_picker.h"
#include "platform/platform.h"
#include "platform/url_opener.h"

namespace velunor {

namespace {

// Preview size in pixels: it fixes each attachment card's width and preview height, and thumbnail
// crops its output to exactly this size.
constexpr QSize kThumb{130, 78};

QFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: #E6EBF3;"));
    return line;
}

// Grey 12-point label in plain text, so letter data is never read as markup.
QLabel *small(const QString &text, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(AppTheme::Vazir, 12));
    label->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    return label;
}

QLabel *bold(const QString &text, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::Bold));
    return label;
}

// A cell of the information card: a small grey label above a one-line value.
QWidget *infoCell(const QString &label, const QString &value, bool ltr, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(small(label, cell));
    auto *v = new QLabel(cell);
    v->setObjectName(QStringLiteral("infoValue"));
    v->setTextFormat(Qt::PlainText);
    v->setToolTip(value);
    v->setText(value);
    // With the Ignored horizontal policy, a long value shrinks with its cell instead of widening
    // the card; the tooltip still holds the full text.
    v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // AlignAbsolute keeps the value on the physical right edge even after ltr switches the label
    // to left-to-right, so numbers and dates line up under their right-to-left captions.
    v->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
    if (ltr)
        v->setLayoutDirection(Qt::LeftToRight);
    column->addWidget(v);
    return cell;
}

QWidget *infoLine(const QString &label, const QString &value, QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setObjectName(QStringLiteral("infoLine"));
    line->setTextFormat(Qt::RichText);
    line->setWordWrap(true);
    // The line is rich text, so both parts are HTML-escaped; a party name containing < or & shows
    // as typed instead of becoming markup.
    line->setText(QStringLiteral("<span style='color:#5E6A82;font-size:12px'>%1: </span>%2")
                      .arg(label.toHtmlEscaped(), value.toHtmlEscaped()));
    return line;
}

// Decodes at 400 px width and crops the middle to fill the preview area.
QImage thumbnail(const QString &path)
{
    QImageReader reader(path);
    // Auto-transform applies the image's stored orientation, so rotated photos preview upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Wide images are decoded straight at 400 px to save memory and time: 4000×3000 is read as
    // 400×300. qMax keeps a very wide, short image at least one pixel tall.
    if (size.isValid() && size.width() > 400)
        reader.setScaledSize(QSize(400, qMax(1, size.height() * 400 / size.width())));
    const QImage image = reader.read();
    // An unreadable or non-image file gives a null image, and the caller then keeps its
    // placeholder icon.
    if (image.isNull())
        return {};
    // Scaling by expanding covers the whole 130×78 box, and the copy keeps the centred part:
    // 400×300 becomes 130×97, and the crop starts 9 rows down.
    const QImage filled = image.scaled(kThumb, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return filled.copy((filled.width() - kThumb.width()) / 2, (filled.height() - kThumb.height()) / 2, kThumb.width(),
                       kThumb.height());
}

QPixmap fileIcon(bool pdf, QRgb color)
{
    // Drawn at twice the final size, then scaled to 40×48 so the antialiased outline and text stay
    // smooth. pdf chooses the text "PDF" over "!".
    QPixmap pixmap(80, 96);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(color), 3));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(12, 6, 56, 76), 6, 6);
    p.setFont(AppTheme::font(AppTheme::Vazir, 16, QFont::Bold));
    p.setPen(QColor::fromRgba(color));
    p.drawText(QRectF(12, 30, 56, 30), Qt::AlignCenter, pdf ? QStringLiteral("PDF") : QStringLiteral("!"));
    return pixmap.scaled(40, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

LetterViewDialog::LetterViewDialog(QWidget *parent, QString archivePath, qint64 letterId, LetterAction onEdit,
                                   LetterAction onDelete, LetterAction onPrint,
                                   std::function<void(qint64)> onOpenRelated)
    : ModalOverlayHost(parent, 16, Dismissible)
    , m_archivePath(std::move(archivePath))
    , m_letterId(letterId)
    , m_onEdit(std::move(onEdit))
    , m_onDelete(std::move(onDelete))
    , m_onPrint(std::move(onPrint))
    , m_onOpenRelated(std::move(onOpenRelated))
{
    setObjectName(QStringLiteral("letterView"));
    // The panel has a fixed 900×640 size; the content adapts inside it through the scroll area and
    // the body editor.
    panel()->setFixedSize(900, 640);
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    m_badgeSlot = new QWidget(panel());
    auto *badgeLayout = new QHBoxLayout(m_badgeSlot);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(panel());
    m_title->setObjectName(QStringLiteral("viewTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(AppTheme::font(AppTheme::Vazir, 17, QFont::Bold));
    auto *close = new QToolButton(panel());
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(registerIcon(RegisterIcon::Close, QColor::fromRgba(AppTheme::OnSurfaceVariant)));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(m_badgeSlot);
    header->addWidget(m_title, 1);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(divider(Qt::Horizontal, panel()));

    m_body = new QStackedWidget(panel());
    column->addWidget(m_body, 1);

    m_footer = new QWidget(panel());
    m_footer->setObjectName(QStringLiteral("viewFooter"));
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    QPushButton *remove = actionButton(QStringLiteral("deleteButton"), QStringLiteral("حذف"), QStringLiteral("text"));
    remove->setIcon(registerIcon(RegisterIcon::Delete, QColor::fromRgba(0xFFD32F2F), 18));
    remove->setStyleSheet(QStringLiteral("QPushButton { color: #D32F2F; }"));
    QPushButton *print = actionButton(QStringLiteral("printButton"), QStringLiteral("چاپ PDF"),
                                      QStringLiteral("outlined"));
    print->setIcon(registerIcon(RegisterIcon::Print, QColor::fromRgba(AppTheme::Primary), 18));
    QPushButton *edit = actionButton(QStringLiteral("editButton"), QStringLiteral("ویرایش"), QStringLiteral("filled"));
    edit->setIcon(registerIcon(RegisterIcon::Edit, Qt::white, 18));
    footer->addWidget(remove);
    footer->addStretch(1);
    footer->addWidget(print);
    footer->addWidget(edit);
    // Delete and edit copy the record and the callback before closing, so the deferred call does
    // not depend on the dialog still existing. The footer is visible only while m_record holds a
    // letter, which makes the dereference valid.
    connect(remove, &QPushButton::clicked, this, [this] {
        const LetterRecord letter = *m_record;
        LetterAction action = m_onDelete;
        closeThen([action, letter] {
            if (action)
                action(letter);
        });
    });
    // Print runs with the dialog still open, unlike delete and edit.
    connect(print, &QPushButton::clicked, this, [this] {
        if (m_onPrint)
            m_onPrint(*m_record);
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        const LetterRecord letter = *m_record;
        LetterAction action = m_onEdit;
        closeThen([action, letter] {
            if (action)
                action(letter);
        });
    });
    column->addWidget(m_footer);

    // The first render shows the spinner, because m_loading starts true; load renders again once
    // the fetch ends.
    render();
    load();
}

void LetterViewDialog::closeThen(std::function<void()> action)
{
    // The page's action runs after this dialog has gone, never inside it.
    QObject *context = parentWidget() ? static_cast<QObject *>(parentWidget()) : qApp;
    reject();
    QTimer::singleShot(0, context, std::move(action));
}

void LetterViewDialog::load()
{
    const QString root = m_archivePath;
    const qint64 id = m_letterId;
    // root and id are copied into the worker lambda, so the database call never reads the dialog's
    // members.
    ArchiveDb::run([root, id](ArchiveDatabase &db) { return db.letters().getById(root, id); })
        .then(this,
              [this](const std::optional<LetterRecord> &record) {
                  m_record = record;
                  m_loading = false;
                  // A letter that is not found arrives as an empty optional and becomes an error
                  // text. Only a thrown failure reaches onFailed, which shows a different message.
                  m_error = record ? std::nullopt : std::optional<QString>(QStringLiteral("نامه مورد نظر پیدا نشد"));
                  render();
              })
        .onFailed(this, [this] {
            m_loading = false;
            m_error = QStringLiteral("خطا در خواندن نامه");
            render();
        });
}

void LetterViewDialog::render()
{
    // Empties the stack so it holds exactly one page after each render; deleteLater puts off
    // destroying the old pages until control returns to the event loop.
    while (QWidget *old = m_body->widget(0)) {
        m_body->removeWidget(old);
        old->deleteLater();
    }
    // Old badges are direct children of the slot and are deleted now, so a second render never
    // shows two badges.
    qDeleteAll(m_badgeSlot->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    // The footer actions dereference m_record, so the footer stays hidden until a letter is
    // present.
    m_footer->setVisible(m_record.has_value());
    if (!m_record) {
        m_title->setText(QStringLiteral("مشاهده نامه"));
        // While loading, an indeterminate bar (range 0 to 0) is shown. After a failed load, the
        // stored error appears, with a generic text if none was set.
        if (m_loading) {
            auto *page = new QWidget;
            auto *layout = new QVBoxLayout(page);
            auto *spinner = new QProgressBar(page);
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(140, 6);
            layout->addWidget(spinner, 0, Qt::AlignCenter);
            m_body->addWidget(page);
        } else {
            auto *text = new QLabel(m_error.value_or(QStringLiteral("نامه پیدا نشد")));
            text->setObjectName(QStringLiteral("viewError"));
            text->setAlignment(Qt::AlignCenter);
            m_body->addWidget(text);
        }
        return;
    }
    const LetterRecord &letter = *m_record;
    m_badgeSlot->layout()->addWidget(new KindBadge(letter.kind, m_badgeSlot));
    m_title->setText(QStringLiteral("نامه ") + letterKindLabel(letter.kind) + QStringLiteral(" شماره ")
                     + enToFa(letter.number));
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *scroll = new QScrollArea(page);
    // The details column is fixed at 420 px with horizontal scrolling off; the body panel takes
    // the remaining width through its stretch factor.
    scroll->setFixedWidth(420);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content());
    row->addWidget(scroll);
    row->addWidget(divider(Qt::Vertical, page));
    row->addWidget(bodyPanel(), 1);
    m_body->addWidget(page);
}

QWidget *LetterViewDialog::content()
{
    const LetterRecord &letter = *m_record;
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);

    auto *card = new QWidget(box);
    card->setObjectName(QStringLiteral("infoCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("QWidget#infoCard { background: #F7F9FD; border: 1px solid #E6EBF3; border-radius: 10px; }"));
    auto *info = new QVBoxLayout(card);
    info->setContentsMargins(12, 10, 12, 10);
    auto *first = new QHBoxLayout;
    // The number and the three date cells pass true for ltr, so their digits and separators keep
    // left-to-right order after enToFa converts them.
    first->addWidget(infoCell(QStringLiteral("شماره نامه"), enToFa(letter.number), true, card), 1);
    first->addWidget(infoCell(QStringLiteral("نوع نامه"), letterKindLabel(letter.kind), false, card), 1);
    first->addWidget(infoCell(QStringLiteral("وضعیت"), letterStatusLabel(letter.status), false, card), 1);
    info->addLayout(first);
    info->addWidget(divider(Qt::Horizontal, card));
    auto *second = new QHBoxLayout;
    second->addWidget(infoCell(QStringLiteral("تاریخ و ساعت نامه"),
                               enToFa(letter.jalaliDisplay() + QStringLiteral(" ") + letter.timeDisplay()), true, card),
                      1);
    second->addWidget(infoCell(QStringLiteral("زمان ثبت"), enToFa(formatDate(letter.createdAt)), true, card), 1);
    second->addWidget(infoCell(QStringLiteral("آخرین ویرایش"), enToFa(formatDate(letter.updatedAt)), true, card), 1);
    info->addLayout(second);
    info->addWidget(divider(Qt::Horizontal, card));
    // The party is labelled recipient for outgoing letters and sender for all others. The subject
    // line below appears only when the subject is non-empty.
    info->addWidget(
        infoLine(letter.isOut() ? QStringLiteral("گیرنده") : QStringLiteral("فرستنده"), letter.party, card));
    if (!letter.subject.isEmpty())
        info->addWidget(infoLine(QStringLiteral("موضوع"), letter.subject, card));
    column->addWidget(card);

    // Section titles include the item count, run through enToFa so the digits match the rest of
    // the view.
    column->addWidget(bold(enToFa(QStringLiteral("پیوست‌ها (%1)").arg(letter.attachments.size())), box,
                           QStringLiteral("attachmentsTitle")));
    if (letter.attachments.isEmpty()) {
        column->addWidget(small(QStringLiteral("پیوستی ندارد"), box, QStringLiteral("noAttachments")));
    } else {
        auto *tiles = new QWidget(box);
        // Attachment cards wrap across lines in a flow layout with 8 px gaps in both directions.
        auto *flow = new FlowLayout(tiles, 0, 8, 8);
        for (const LetterAttachment &attachment : letter.attachments)
            flow->addWidget(attachmentCard(attachment));
        column->addWidget(tiles);
    }

    column->addWidget(bold(enToFa(QStringLiteral("نامه‌های مرتبط (%1)").arg(letter.related.size())), box,
                           QStringLiteral("relatedTitle")));
    if (letter.related.isEmpty())
        column->addWidget(small(QStringLiteral("نامه مرتبطی ندارد"), box, QStringLiteral("noRelated")));
    // Related letters are stacked one card per row; when there are none, only the note above is
    // shown.
    for (const LetterRecord &related : letter.related)
        column->addWidget(relatedCard(related));
    column->addStretch(1);
    return box;
}

QWidget *LetterViewDialog::bodyPanel()
{
    auto *panelBox = new QWidget;
    auto *column = new QVBoxLayout(panelBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bold(QStringLiteral("متن نامه"), panelBox));
    auto *text = new QTextEdit(panelBox);
    text->setObjectName(QStringLiteral("bodyText"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setStyleSheet(QStringLiteral(
        "QTextEdit { background: #F7F9FD; border: 1px solid #E6EBF3; border-radius: 10px; padding: 8px; }"));
    // An empty body shows a dash, so the panel never looks like it failed to load.
    text->setPlainText(m_record->body.isEmpty() ? QStringLiteral("—") : m_record->body);
    // The 180% line height is merged after setPlainText, because setPlainText replaces the
    // document's blocks and would drop an earlier format.
    QTextCursor cursor(text->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(180, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
    column->addWidget(text, 1);
    return panelBox;
}

QString LetterViewDialog::attachmentPath(const LetterRecord &letter, const LetterAttachment &attachment) const
{
    // A stored name that fails the attachment-name rule, or a letter with no folder, yields no
    // path instead of a guessed one.
    if (!ArchivePaths::isLetterAttachmentName(attachment.fileName) || letter.relDir.isEmpty())
        return {};
    const QString path = ArchivePaths::absolute(m_archivePath,
                                                ArchivePaths::letterFileRelPath(letter.relDir, attachment.fileName));
    // The final check refuses any resolved path that lands outside the archive root, whatever the
    // stored names contain.
    if (!ArchivePaths::isInside(m_archivePath, path))
        return {};
    return path;
}

QWidget *LetterViewDialog::attachmentCard(const LetterAttachment &attachment)
{
    const QString path = attachmentPath(*m_record, attachment);
    // present requires both a resolved path and an existing regular file. It sets the border
    // colour, whether the preview responds to clicks, the elide width and whether the open and
    // save buttons appear.
    const bool present = !path.isEmpty() && QFileInfo(path).isFile();
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("attachmentCard"));
    card->setProperty("present", present);
    card->setFixedWidth(kThumb.width());
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("QWidget#attachmentCard { border: 1px solid %1; border-radius: 8px; background: white; }")
            .arg(present ? QStringLiteral("#E6EBF3") : QStringLiteral("#FFCC80")));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    // Clicking the preview opens the file, like the open button; for a missing file the preview is
    // disabled below.
    auto *preview = new Clickable([this, path] { openExternal(path); }, card);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setFixedHeight(kThumb.height());
    auto *previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(0);
    if (!present) {
        preview->setCursor(Qt::ArrowCursor);
        preview->setEnabled(false);
        auto *icon = new QLabel(preview);
        icon->setPixmap(fileIcon(false, 0xFFEF6C00).scaled(24, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        icon->setAlignment(Qt::AlignCenter);
        auto *missing = new QLabel(QStringLiteral("فایل پیدا نشد"), preview);
        missing->setObjectName(QStringLiteral("missingFile"));
        missing->setAlignment(Qt::AlignCenter);
        missing->setStyleSheet(QStringLiteral("color: #EF6C00; font-size: 12px;"));
        previewLayout->addWidget(icon);
        previewLayout->addWidget(missing);
    } else {
        auto *pic = new QLabel(preview);
        pic->setObjectName(QStringLiteral("thumbnail"));
        pic->setAlignment(Qt::AlignCenter);
        // A placeholder goes in first: a grey "PDF" glyph for images, a red one for other files.
        // Images then receive their real thumbnail asynchronously.
        pic->setPixmap(fileIcon(!attachment.isImage(), attachment.isImage() ? 0xFF9E9E9E : 0xFFD32F2F));
        previewLayout->addWidget(pic);
        if (attachment.isImage()) {
            // The QPointer lets the callback skip a label that a re-render or closing the dialog
            // deleted before decoding finished; a null image keeps the placeholder.
            QPointer<QLabel> target(pic);
            QtConcurrent::run(thumbnail, path).then(this, [target](const QImage &image) {
                if (target && !image.isNull())
                    target->setPixmap(QPixmap::fromImage(image));
            });
        }
    }
    column->addWidget(preview);

    auto *strip = new QWidget(card);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QStringLiteral(
        "QWidget#strip { background: #F1F5FB; border-bottom-left-radius: 8px; border-bottom-right-radius: 8px; }"));
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(6, 2, 4, 2);
    stripLayout->setSpacing(2);
    auto *name = new QLabel(strip);
    name->setObjectName(QStringLiteral("attachmentName"));
    name->setTextFormat(Qt::PlainText);
    name->setLayoutDirection(Qt::LeftToRight);
    name->setToolTip(attachment.originalName);
    name->setFont(AppTheme::font(AppTheme::Vazir, 11));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The name is elided to 60 px when it shares the strip with the two buttons, and to 116 px
    // when no buttons are added.
    name->setText(name->fontMetrics().elidedText(attachment.originalName, Qt::ElideRight, present ? 60 : 116));
    stripLayout->addWidget(name, 1);
    if (present) {
        auto *open = new QToolButton(strip);
        open->setObjectName(QStringLiteral("openAttachment"));
        open->setToolTip(QStringLiteral("باز کردن"));
        open->setIcon(registerIcon(RegisterIcon::Folder, QColor::fromRgba(AppTheme::Primary), 16));
        open->setAutoRaise(true);
        auto *save = new QToolButton(strip);
        save->setObjectName(QStringLiteral("downloadAttachment"));
        save->setToolTip(QStringLiteral("دانلود"));
        save->setIcon(registerIcon(RegisterIcon::Download, QColor::fromRgba(AppTheme::Primary), 16));
        save->setAutoRaise(true);
        connect(open, &QToolButton::clicked, this, [this, path] { openExternal(path); });
        // The attachment is captured by value, so the save handler keeps its names after this call
        // returns.
        connect(save, &QToolButton::clicked, this, [this, path, attachment] { download(path, attachment); });
        stripLayout->addWidget(open);
        stripLayout->addWidget(save);
    }
    column->addWidget(strip);
    return card;
}

QWidget *LetterViewDialog::relatedCard(const LetterRecord &related)
{
    const qint64 id = related.id;
    // The card starts without a parent; the page layout reparents it when it is added.
    auto *card = new Clickable(
        [this, id] {
            auto action = m_onOpenRelated;
            closeThen([action, id] {
                if (action)
                    action(id);
            });
        },
        nullptr);
    card->setObjectName(QStringLiteral("relatedCard"));
    card->setStyleSheet(QStringLiteral("QWidget#relatedCard { border: 1px solid #E6EBF3; border-radius: 8px; }"
                                       "QWidget#relatedCard:hover { background: #F1F5FB; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(8, 6, 8, 6);
    row->addWidget(new KindBadge(related.kind, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(card);
    title->setTextFormat(Qt::PlainText);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The number and the party are joined, converted by enToFa, then elided to 240 px, so long
    // names cannot widen the card.
    title->setText(title->fontMetrics().elidedText(enToFa(related.number + QStringLiteral(" - ") + related.party),
                                                   Qt::ElideRight, 240));
    texts->addWidget(title);
    texts->addWidget(small(enToFa(related.jalaliDisplay()), card));
    row->addLayout(texts, 1);
    row->addWidget(new StatusChip(related.status, card));
    return card;
}

void LetterViewDialog::openExternal(const QString &path)
{
    // The file is checked again at click time, because it may have been removed since the card was
    // built. Both failure cases end in a red toast.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        snack(QStringLiteral("فایل پیوست در بایگانی پیدا نشد"), ToastColor::Red);
        return;
    }
    if (!Platform::urlOpener().openUrl(QUrl::fromLocalFile(path)))
        snack(QStringLiteral("خطا در باز کردن فایل: ")
                  + QStringLiteral("برنامه‌ای برای باز کردن «%1» پیدا نشد")
                        .arg(leftToRight(QFileInfo(path).fileName())),
              ToastColor::Red);
}

void LetterViewDialog::download(const QString &path, const LetterAttachment &attachment)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        snack(QStringLiteral("فایل پیوست در بایگانی پیدا نشد"), ToastColor::Red);
        return;
    }
    // The QPointer lets the continuation notice if the dialog was destroyed while the folder
    // picker was open.
    QPointer<LetterViewDialog> self(this);
    FolderPicker::instance()
        .pickFolder(this, QStringLiteral("انتخاب پوشه ذخیره پیوست"))
        .then(this, [self, path, attachment](const std::optional<QString> &folder) {
            // A cancelled picker gives no folder, and a folder that is no longer a directory is
            // ignored; neither case shows a message.
            if (!self || !folder || !QFileInfo(*folder).isDir())
                return;
            const QString ext = QFileInfo(attachment.fileName).suffix();
            // The saved name comes from the original name plus the stored file's extension.
            // ensureUniqueFile supplies the target, and QFile::copy does not overwrite an existing
            // file.
            const QString name = LetterStore::safeOriginalName(attachment.originalName, ext);
            const QString target = ArchivePaths::ensureUniqueFile(QDir(*folder).filePath(name));
            QFile source(path);
            // An empty target reports the intended name; a failed copy reports the copy's own
            // error text.
            if (target.isEmpty() || !source.copy(target)) {
                self->snack(QStringLiteral("ذخیره فایل ناموفق بود: ")
                                + leftToRight(target.isEmpty() ? name : source.errorString()),
                            ToastColor::Red);
                return;
            }
            self->snack(QStringLiteral("فایل در ") + leftToRight(QFileInfo(target).fileName())
                            + QStringLiteral(" ذخیره شد"),
                        ToastColor::Success);
        });
}

void LetterViewDialog::snack(const QString &message, QRgb color)
{
    // Toasts appear only while the dialog is visible, so a result that arrives after it closes
    // shows nothing.
    if (isVisible())
        showAppToast(this, message, QColor::fromRgba(color));
}

} // namespace velunor
