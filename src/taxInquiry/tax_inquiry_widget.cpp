/*
 * Draws the property-area worksheet and ties it to a TaxInquirySheet that holds the numbers. The
 * widgets are built on the first show. Each field's textChanged copies its text into the sheet and
 * redraws every sum, total and the grand total from a fresh _calculateTotals. An event filter on
 * the fields turns Tab and Enter into the sheet's own keyboard order, finding fields through
 * m_fields by key. The screenshot renders only the capture frame and saves it as a PNG from a
 * worker thread, reporting through a snack bar and screenshotFinished.
 */
#include "taxInquiry/tax_inquiry_widget.h"

#include <QBuffer>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QtConcurrent>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/barrier_dialog.h"
#include "core/ui/dialog_title_row.h"
#include "core/ui/input_formatters.h"
#include "core/ui/jam_dialog.h"
#include "core/ui/line_icon.h"
#include "core/ui/snack_bar.h"
#include "platform/atomic_writer.h"
#include "platform/system_paths.h"
#include "taxInquiry/tax_inquiry_links.h"

namespace velunor {

namespace {

constexpr QRgb Accent = 0xFF3975DD;
constexpr QRgb TextColor = 0xFF25314B;
constexpr QRgb FieldBackground = 0xFFF6F8FC;
constexpr QRgb Border = 0xFFE1E4E8;
constexpr QRgb Muted = 0xFF64708A;
constexpr QRgb Green = 0xFF16A34A;

// Dynamic property names that tell the event filter which block and number a field has.
const char *const BlockProperty = "areaBlock";
const char *const NumberProperty = "areaNumber"; // 0 on a carried-over field

// QColor::name gives #RRGGBB without alpha, which these opaque colours don't need.
QString hex(QRgb c) { return QColor(c).name(); }

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &style = QString())
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// Latin and Persian digits get through, typed or pasted; Persian ones become Latin.
class AreaDigitsFilter : public TextEditFilter {
public:
    // Example: pasting "۱۲a3" keeps "۱۲3" and converts it to "123"; since the text changed, the
    // caret goes to the end. Text that passes unchanged is returned as it is, so the caret stays
    // where the user typed.
    EditValue formatEditUpdate(const EditValue &, const EditValue &newValue) const override
    {
        const QString converted = TaxInquirySheet::_convertToEnglishNumber(TaxInquirySheet::keepDigits(newValue.text));
        if (converted == newValue.text)
            return newValue;
        return EditValue::caretAtEnd(converted);
    }
};

// A rounded number label starting at ۰. Its background is AppTheme::withAlpha(colour, 28) written
// with its alpha, and its text is the plain colour.
QLabel *badge(QWidget *parent, const QString &name, QRgb colour)
{
    auto *l = plainLabel(QStringLiteral("۰"), parent,
                         QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 2px 10px;"
                                        " font-weight: bold; }")
                             .arg(AppTheme::withAlpha(colour, 28).name(QColor::HexArgb), hex(colour)));
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPainterPath cameraPath()
{
    QPainterPath p;
    p.addRoundedRect(QRectF(3, 7, 18, 13), 2.5, 2.5);
    p.moveTo(8, 7);
    p.lineTo(9.5, 4.5);
    p.lineTo(14.5, 4.5);
    p.lineTo(16, 7);
    p.addEllipse(QPointF(12, 13.5), 3.6, 3.6);
    return p;
}

QPainterPath linkPath()
{
    QPainterPath p;
    p.addRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
    p.addRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
    return p;
}

QPainterPath openPath()
{
    QPainterPath p;
    p.moveTo(13, 4);
    p.lineTo(20, 4);
    p.lineTo(20, 11);
    p.moveTo(20, 4);
    p.lineTo(11, 13);
    p.moveTo(17, 14);
    p.lineTo(17, 20);
    p.lineTo(4, 20);
    p.lineTo(4, 7);
    p.lineTo(10, 7);
    return p;
}

void openPage(const QString &address)
{
    // Nothing waits for the browser: a failure ends in the console.
    opalw(address);
}

// Links for properties in Tehran; a tap opens the page and leaves the dialog open.
class TehranLinksDialog : public BarrierDialog {
public:
    // The tiles and the utility buttons are numbered by list position, giving object names tile0…
    // and utility0…; the close button rejects the dialog.
    explicit TehranLinksDialog(QWidget *parent)
        : BarrierDialog(parent, 16)
    {
        setObjectName(QStringLiteral("tehranLinksDialog"));
        panel()->setMinimumWidth(520);
        auto *outer = new QVBoxLayout(panel());
        outer->setContentsMargins(20, 18, 20, 16);
        outer->setSpacing(8);
        outer->addWidget(
            dialogTitleRow(this, panel(), linkPath(), QStringLiteral("لینک‌های کاربردی تهران")));
        int i = 0;
        for (const TaxInquiryLink &link : TaxInquiryLinks::tehranTiles())
            outer->addWidget(_buildLinkItem(link, i++));
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        i = 0;
        for (const TaxInquiryLink &link : TaxInquiryLinks::tehranButtons())
            buttons->addWidget(_buildBottomButton(link, i++), 1);
        outer->addLayout(buttons);
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        auto *close = actionButton(QStringLiteral("close"), QStringLiteral("بستن"), QStringLiteral("text"));
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        actions->addWidget(close);
        outer->addLayout(actions);
    }

private:
    QPushButton *_buildLinkItem(const TaxInquiryLink &link, int index)
    {
        auto *b = new QPushButton(lineIcon(openPath(), QColor(Accent), 18), link.label, panel());
        b->setObjectName(QStringLiteral("tile%1").arg(index));
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; min-height: 40px; padding: 0 14px;"
                                        " background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                                        " font-weight: normal; }"
                                        "QPushButton:hover { background: #EAF1FD; }")
                             .arg(hex(FieldBackground), hex(TextColor), hex(Border)));
        // The address is copied into the lambda, so a later click doesn't depend on the link
        // outliving this call.
        const QString address = link.address;
        connect(b, &QPushButton::clicked, this, [address] { openPage(address); });
        return b;
    }

    QPushButton *_buildBottomButton(const TaxInquiryLink &link, int index)
    {
        auto *b = actionButton(QStringLiteral("utility%1").arg(index), link.label, QStringLiteral("outlined"));
        b->setStyleSheet(QStringLiteral("QPushButton { min-height: 40px; padding: 0 8px; }"));
        const QString address = link.address;
        connect(b, &QPushButton::clicked, this, [address] { openPage(address); });
        return b;
    }
};

} // namespace

TaxInquiryWidget::TaxInquiryWidget(QWidget *parent)
    : QWidget(parent)
{
}

// The widgets are built on the first show, not in the constructor; later shows find m_initialized
// set and reuse them.
void TaxInquiryWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_initialized)
        _initializeControllers();
}

void TaxInquiryWidget::_initializeControllers()
{
    // Set first, so any show that arrives during the build does not build again.
    m_initialized = true;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Only vertical scrolling; the page's width follows the viewport.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("محاسبات متراژ نهایی اعیانی ملک (استعلام مالیاتی)"), page,
                                 QStringLiteral("font-size: 17px; font-weight: bold; color: %1;").arg(hex(TextColor))),
                      1);
    auto *shot = new QPushButton(lineIcon(cameraPath(), QColor(Accent), 20), QStringLiteral("اسکرین شات"), page);
    shot->setObjectName(QStringLiteral("screenshotButton"));
    auto *clear = new QPushButton(lineIcon(binIconPath(), QColor(0xFFDC2626), 20), QStringLiteral("پاک کردن همه"),
                                  page);
    clear->setObjectName(QStringLiteral("clearAllButton"));
    for (QPushButton *b : {shot, clear}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        // NoFocus keeps these buttons out of the fields' keyboard path and leaves the focused
        // field focused when they are clicked.
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QPushButton { min-height: 36px; padding: 0 14px; }"));
        header->addWidget(b);
    }
    connect(shot, &QPushButton::clicked, this, &TaxInquiryWidget::_takeScreenshot);
    connect(clear, &QPushButton::clicked, this, &TaxInquiryWidget::_clearAll);
    column->addLayout(header);

    // Everything inside m_capture, the three blocks and the grand-total bar, is what
    // _takeScreenshot renders; the header and chips stay out of the image.
    m_capture = new QFrame(page);
    m_capture->setObjectName(QStringLiteral("captureArea"));
    m_capture->setStyleSheet(
        QStringLiteral("QFrame#captureArea { background: %1; }").arg(hex(AppTheme::PageBackground)));
    auto *captureLayout = new QVBoxLayout(m_capture);
    captureLayout->setContentsMargins(4, 4, 4, 4);
    captureLayout->setSpacing(10);
    auto *blocks = new QHBoxLayout;
    blocks->setSpacing(10);
    for (int i = 0; i < TaxInquirySheet::BlockCount; ++i)
        blocks->addWidget(_buildBlock(i), 1);
    captureLayout->addLayout(blocks);

    auto *grand = new QFrame(m_capture);
    grand->setObjectName(QStringLiteral("grandTotalBar"));
    grand->setStyleSheet(QStringLiteral("QFrame#grandTotalBar { background: %1; border-radius: 12px; }"
                                        "QFrame#grandTotalBar QLabel { color: white; }")
                             .arg(hex(Accent)));
    auto *grandLayout = new QHBoxLayout(grand);
    grandLayout->setContentsMargins(18, 10, 18, 10);
    grandLayout->addStretch(1);
    grandLayout->addWidget(
        plainLabel(QStringLiteral("متراژ نهایی اعیانی:"), grand, QStringLiteral("font-size: 16px;")));
    m_grandTotal = plainLabel(QStringLiteral("۰"), grand, QStringLiteral("font-size: 26px; font-weight: bold;"));
    m_grandTotal->setObjectName(QStringLiteral("grandTotal"));
    grandLayout->addWidget(m_grandTotal);
    grandLayout->addStretch(1);
    captureLayout->addWidget(grand);
    column->addWidget(m_capture);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The search chip and the Tehran chip open dialogs over this widget; the other four open
    // outside pages.
    chips->addWidget(_buildChip(QStringLiteral("جستجو (جام)"), [this] { showLocationDialog(this); }));
    chips->addWidget(_buildChip(QStringLiteral("بلوک و ردیف"), [] { openPage(TaxInquiryLinks::blockAndRow()); }));
    chips->addWidget(_buildChip(QStringLiteral("پرداخت مالیات"), [] { openPage(TaxInquiryLinks::taxPayment()); }));
    chips->addWidget(_buildChip(QStringLiteral("اصالت گواهی"), [] { openPage(TaxInquiryLinks::certificate()); }));
    chips->addWidget(_buildChip(QStringLiteral("کد پستی"), [] { openPage(TaxInquiryLinks::postalCode()); }));
    chips->addWidget(_buildChip(QStringLiteral("ویژه تهران"), [this] { showTehranLinks(); }));
    chips->addStretch(1);
    column->addLayout(chips);
    column->addStretch(1);

    // Must come after the badges and the grand-total label exist, since it writes into them; it
    // draws the starting values of the empty fields.
    _calculateTotals();
}

// Builds one block: a title, 45 numbered fields in three columns of 15, the sum badge, the
// carried-over field and the total badge. It fills m_sums and m_totals at blockIndex, which
// _calculateTotals reads.
QWidget *TaxInquiryWidget::_buildBlock(int blockIndex)
{
    const TaxInquirySheet::Block &block = TaxInquirySheet::blocks()[blockIndex];
    auto *frame = new QFrame(m_capture);
    frame->setObjectName(QStringLiteral("block_") + block.key);
    frame->setStyleSheet(
        QStringLiteral("QFrame#block_%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
            .arg(block.key, hex(Border)));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto *title = plainLabel(block.title, frame,
                             QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px; padding: 4px;"
                                            " font-weight: bold; }")
                                 .arg(hex(Accent)));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    for (int r = 1; r <= TaxInquirySheet::RowsPerColumn; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Column c holds fields 15c + 1 to 15c + 15, so numbering runs down a column before
            // moving across; row 2 of column 1 is field 17.
            const int n = r + c * TaxInquirySheet::RowsPerColumn;
            auto *cell = new QHBoxLayout;
            cell->setSpacing(3);
            auto *number = plainLabel(enToFa(QString::number(n)), frame,
                                      QStringLiteral("color: %1; font-size: 11px;").arg(hex(Muted)));
            number->setFixedWidth(16);
            number->setAlignment(Qt::AlignCenter);
            cell->addWidget(number);
            cell->addWidget(_buildTextField(TaxInquirySheet::fieldKey(block.key, n), n, block.key), 1);
            grid->addLayout(cell, r - 1, c);
        }
    }
    layout->addLayout(grid);

    auto *sumRow = new QHBoxLayout;
    sumRow->addWidget(plainLabel(QStringLiteral("جمع"), frame));
    m_sums[blockIndex] = badge(frame, QStringLiteral("sum_") + block.key, Accent);
    sumRow->addWidget(m_sums[blockIndex]);
    sumRow->addStretch(1);
    sumRow->addWidget(plainLabel(QStringLiteral("نقل از قبل"), frame));
    // Number 0 marks the carried-over field, which the event filter sends to the next block
    // instead of to field n + 1.
    auto *carried = _buildTextField(TaxInquirySheet::carriedKey(block.key), 0, block.key);
    carried->setFixedWidth(72);
    sumRow->addWidget(carried);
    layout->addLayout(sumRow);

    auto *divider = new QFrame(frame);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(hex(Border)));
    layout->addWidget(divider);

    auto *totalRow = new QHBoxLayout;
    totalRow->addStretch(1);
    totalRow->addWidget(plainLabel(QStringLiteral("جمع ") + block.title, frame, QStringLiteral("font-weight: bold;")));
    m_totals[blockIndex] = badge(frame, QStringLiteral("total_") + block.key, Green);
    totalRow->addWidget(m_totals[blockIndex]);
    totalRow->addStretch(1);
    layout->addLayout(totalRow);
    return frame;
}

QLineEdit *TaxInquiryWidget::_buildTextField(const QString &key, int number, const QString &block)
{
    auto *field = new QLineEdit(m_capture);
    field->setObjectName(key);
    field->setProperty(BlockProperty, block);
    field->setProperty(NumberProperty, number);
    // Only the page's own order moves between the fields.
    field->setFocusPolicy(Qt::ClickFocus);
    // Left to right, so the digits keep their order on a right-to-left page.
    field->setLayoutDirection(Qt::LeftToRight);
    field->setAlignment(Qt::AlignCenter);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setMinimumWidth(40);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { border: none; border-radius: 6px; background: %1; padding: 2px 2px;"
                       " min-height: 22px; font-size: 13px; }"
                       "QLineEdit:focus { border: 1px solid %2; }")
            .arg(hex(FieldBackground), hex(Accent)));
    // The edit filter shapes text before it lands; the event filter on this widget catches Tab and
    // Enter.
    installEditFilter(field, std::make_shared<AreaDigitsFilter>());
    field->installEventFilter(this);
    // Every change updates the sheet and recomputes all blocks' totals, not only this block's.
    connect(field, &QLineEdit::textChanged, this, [this, key](const QString &text) {
        m_sheet.setText(key, text);
        _calculateTotals();
    });
    // focusKey finds fields by this key, the same one the sheet uses.
    m_fields.insert(key, field);
    return field;
}

QWidget *TaxInquiryWidget::_buildChip(const QString &label, std::function<void()> action)
{
    // Created without a parent; it gets one when the chip row joins the page's layout.
    auto *chip = new QPushButton(label);
    chip->setObjectName(QStringLiteral("chip"));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setAutoDefault(false);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setStyleSheet(QStringLiteral("QPushButton { min-height: 34px; padding: 0 14px; border-radius: 17px; }"));
    // The widget is the connection's context, so the action stops with the widget.
    connect(chip, &QPushButton::clicked, this, std::move(action));
    return chip;
}

bool TaxInquiryWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses are looked at; every other event goes on as usual.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *field = qobject_cast<QLineEdit *>(watched);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Other keys, and keys on anything that isn't a line edit, take their normal path.
    if (!field || (!tab && !enter))
        return QWidget::eventFilter(watched, event);
    // A held key is swallowed rather than repeated, so holding Enter doesn't sweep through the
    // fields.
    if (key->isAutoRepeat())
        return true;
    const QString block = field->property(BlockProperty).toString();
    const int number = field->property(NumberProperty).toInt();
    // Tab, Shift+Tab, Return and Enter all move the same way: a carried-over field goes to the
    // next block's first field, and any other field to the next key in the sheet's order.
    if (number == 0)
        _focusNextBlock(block);
    else
        _focusNext(block, number);
    // Returning true keeps the line edit and Qt's own focus chain from also handling the key.
    return true;
}

void TaxInquiryWidget::_focusNext(const QString &block, int number)
{
    focusKey(TaxInquirySheet::_focusNext(block, number));
}

void TaxInquiryWidget::_focusNextBlock(const QString &block) { focusKey(TaxInquirySheet::_focusNextBlock(block)); }

void TaxInquiryWidget::focusKey(const QString &key)
{
    // An unknown key finds no field, and focus doesn't move.
    if (QLineEdit *next = m_fields.value(key))
        next->setFocus(Qt::OtherFocusReason);
}

// Rebuilds every label from the sheet each time; sums beyond 64 bits are still drawn whole because
// display takes the 128-bit type.
void TaxInquiryWidget::_calculateTotals()
{
    const TaxInquirySheet::Totals t = m_sheet._calculateTotals();
    for (int i = 0; i < TaxInquirySheet::BlockCount; ++i) {
        m_sums[i]->setText(TaxInquirySheet::display(t.sum[i]));
        m_totals[i]->setText(TaxInquirySheet::display(t.total[i]));
    }
    m_grandTotal->setText(TaxInquirySheet::display(t.grandTotal));
}

void TaxInquiryWidget::_clearAll()
{
    // Empties each field's text, then clears the sheet and redraws the totals directly, so the
    // result doesn't rest on any textChanged the empty texts may cause.
    for (QLineEdit *field : std::as_const(m_fields))
        setTextWithoutFilter(field, QString());
    m_sheet._clearAll();
    _calculateTotals();
}

void TaxInquiryWidget::showTehranLinks()
{
    // Delete-on-close frees the dialog when it closes; open() returns at once, leaving the dialog
    // modal to this window.
    auto *dialog = new TehranLinksDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TaxInquiryWidget::_takeScreenshot()
{
    // Every failure shows the reason in a snack bar and emits screenshotFinished with an empty
    // path; success emits the file's path.
    const auto fail = [this](const QString &reason) {
        SnackBar::show(this, QStringLiteral("خطا در ذخیره تصویر: ") + reason, QColor(AppTheme::Error));
        emit screenshotFinished(QString());
    };
    // The capture frame must be on screen with a non-empty size, or there is nothing to render.
    if (!m_capture || !m_capture->isVisible() || m_capture->size().isEmpty()) {
        fail(QStringLiteral("بخش محاسبات روی صفحه نیست"));
        return;
    }
    // The image has ScreenshotPixelRatio times the frame's pixels and that device pixel ratio, so
    // render draws at the frame's logical size with finer detail. Filling it first gives any
    // transparent parts the page's background.
    QImage image(m_capture->size() * ScreenshotPixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ScreenshotPixelRatio);
    image.fill(QColor(AppTheme::PageBackground));
    m_capture->render(&image);

    // Folder and file name are fixed on this thread before the work starts, so the name's time is
    // the moment of rendering.
    const QString folder = TaxInquirySheet::screenshotFolder(SystemPaths::usersDir(), SystemPaths::userName());
    const QString path = QDir(folder).filePath(TaxInquirySheet::screenshotFileName(Clock::currentLocal()));

    // Encoding three times the area and writing it stay off the interface thread.
    QtConcurrent::run([image, folder, path]() -> QString {
        // The worker gets copies of the image, folder and path, and returns an empty string on
        // success or a message to show. Encoding comes before creating the folder, so a failed
        // encode leaves no new folder behind.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return QStringLiteral("ساخت تصویر ممکن نشد");
        if (!QDir().mkpath(folder))
            return QStringLiteral("پوشه %1 ساخته نشد").arg(leftToRight(QDir::toNativeSeparators(folder)));
        QString error;
        // AtomicWriter's own message is shown when it gives one, else a general one.
        if (!AtomicWriter::write(path, png, &error))
            return error.isEmpty() ? QStringLiteral("نوشتن فایل ممکن نشد") : error;
        return QString();
    }).then(this, [this, fail, path](const QString &error) {
        if (!error.isEmpty()) {
            fail(error);
            return;
        }
        SnackBar::show(this, QStringLiteral("تصویر در دسکتاپ ذخیره شد"), QColor(AppTheme::SnackBackground),
                       ScreenshotSnackMs);
        emit screenshotFinished(path);
    });
}

} // namespace velunor
