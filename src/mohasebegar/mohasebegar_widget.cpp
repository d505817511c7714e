/*
 * Builds the fee calculator page and keeps its widgets in step with a MohasebegarState. The
 * constructor lays out two columns of cards whose builders store pointers to chips, tiles, fields,
 * result rows, counters and checkable rows. Every button is wired through onTap, which writes one
 * state field, redraws and recalculates, and every number field recalculates on each edit. redraw
 * is the single place that copies state into widgets, so check marks, visibility, colours and
 * dimming follow m_state rather than the widgets' own toggling, and results stay at their zero
 * defaults until the first edit or tap.
 */
#include "mohasebegar/mohasebegar_widget.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/input_formatters.h"
#include "core/ui/line_icon.h"

namespace velunor {

namespace {

constexpr QRgb Grey = 0xFF8A93A6;
constexpr QRgb LightGrey = 0xFFE1E4E8;
constexpr QRgb TextColor = 0xFF25314B;

// Suffix appended to every formatted amount except the total, whose unit is a separate label.
const QString Rial = QStringLiteral(" ریال");

QString rgb(QRgb c) { return QColor(c).name(); }

// The field filter of the calculator's number fields.
class AmountFilter : public TextEditFilter {
public:
    // Ignores the old value: whatever the edit left is reformatted, so letters are dropped and
    // Persian digits become grouped Latin digits, with the caret put at the end.
    EditValue formatEditUpdate(const EditValue &, const EditValue &newValue) const override
    {
        return EditValue::caretAtEnd(mohasebegar::PersianNumberFormatter::format(newValue.text));
    }
};

enum Glyph { House, Bank, Box, Document, Cash, Receipt };

// Small line drawings for the document types and the number fields.
QIcon glyphIcon(int glyph, QColor color, int size = 22)
{
    // Coordinates are fractions of a 24-unit square; a glyph number outside the enum draws an
    // empty path.
    constexpr qreal s = 24;
    QPainterPath path;
    switch (glyph) {
    case House:
        path.moveTo(s * 0.15, s * 0.5);
        path.lineTo(s * 0.5, s * 0.18);
        path.lineTo(s * 0.85, s * 0.5);
        path.addRect(QRectF(s * 0.25, s * 0.45, s * 0.5, s * 0.38));
        path.addRect(QRectF(s * 0.43, s * 0.6, s * 0.14, s * 0.23));
        break;
    case Bank:
        path.moveTo(s * 0.12, s * 0.38);
        path.lineTo(s * 0.5, s * 0.16);
        path.lineTo(s * 0.88, s * 0.38);
        path.closeSubpath();
        for (qreal x : {0.26, 0.43, 0.57, 0.74}) {
            path.moveTo(s * x, s * 0.45);
            path.lineTo(s * x, s * 0.72);
        }
        path.moveTo(s * 0.14, s * 0.82);
        path.lineTo(s * 0.86, s * 0.82);
        break;
    case Box:
        path.addRect(QRectF(s * 0.18, s * 0.34, s * 0.64, s * 0.48));
        path.moveTo(s * 0.14, s * 0.34);
        path.lineTo(s * 0.26, s * 0.18);
        path.lineTo(s * 0.74, s * 0.18);
        path.lineTo(s * 0.86, s * 0.34);
        path.moveTo(s * 0.4, s * 0.48);
        path.lineTo(s * 0.6, s * 0.48);
        break;
    case Document:
        path.moveTo(s * 0.26, s * 0.14);
        path.lineTo(s * 0.6, s * 0.14);
        path.lineTo(s * 0.76, s * 0.3);
        path.lineTo(s * 0.76, s * 0.86);
        path.lineTo(s * 0.26, s * 0.86);
        path.closeSubpath();
        for (qreal y : {0.45, 0.58, 0.71}) {
            path.moveTo(s * 0.36, s * y);
            path.lineTo(s * 0.66, s * y);
        }
        break;
    case Cash:
        path.addRoundedRect(QRectF(s * 0.1, s * 0.28, s * 0.8, s * 0.44), 3, 3);
        path.addEllipse(QPointF(s * 0.5, s * 0.5), s * 0.1, s * 0.1);
        break;
    case Receipt:
        path.moveTo(s * 0.24, s * 0.14);
        path.lineTo(s * 0.76, s * 0.14);
        path.lineTo(s * 0.76, s * 0.86);
        path.lineTo(s * 0.63, s * 0.78);
        path.lineTo(s * 0.5, s * 0.86);
        path.lineTo(s * 0.37, s * 0.78);
        path.lineTo(s * 0.24, s * 0.86);
        path.closeSubpath();
        path.moveTo(s * 0.36, s * 0.36);
        path.lineTo(s * 0.64, s * 0.36);
        path.moveTo(s * 0.36, s * 0.52);
        path.lineTo(s * 0.64, s * 0.52);
        break;
    }
    return lineIcon(path, color, size, 1.6);
}

// The chip is checkable, but redraw resets its checked state after every click, so a pair of chips
// acts like radio buttons.
QPushButton *makeChip(const QString &name, const QString &text, QRgb colour)
{
    auto *chip = new QPushButton(text);
    chip->setObjectName(name);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(
        QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 10px;"
                       " min-height: 36px; padding: 0 10px; font-size: 14px; }"
                       "QPushButton:checked { background: %3; color: white; border-color: %3; font-weight: bold; }")
            .arg(rgb(TextColor), rgb(LightGrey), rgb(colour)));
    return chip;
}

QLabel *label(const QString &text, QWidget *parent, int pixelSize = 14, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    // Plain text keeps labels from being read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(AppTheme::font(AppTheme::Vazir, pixelSize, bold ? QFont::Bold : QFont::Normal));
    return l;
}

} // namespace

MohasebegarWidget::MohasebegarWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page scrolls vertically only; its content widget and viewport do not fill their
    // background, so the surface behind shows through.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("mohasebegarScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("mohasebegarContent"));
    m_content->setAutoFillBackground(false);
    scroll->setWidget(m_content);
    scroll->viewport()->setAutoFillBackground(false);

    auto *columns = new QHBoxLayout(m_content);
    columns->setContentsMargins(16, 16, 16, 16);
    columns->setSpacing(12);

    // In a right-to-left layout the first column stands at the right.
    auto *first = new QVBoxLayout;
    first->setSpacing(12);
    first->addWidget(_buildCard(QStringLiteral("تعرفه محاسبه"), _buildTarifeSection()));
    first->addWidget(_buildCard(QStringLiteral("نوع سند"), _buildDocTypeSection()));
    first->addWidget(_buildCard(QStringLiteral("مقادیر ورودی"), _buildInputSection()));
    first->addStretch(1);

    auto *second = new QVBoxLayout;
    second->setSpacing(12);
    second->addWidget(_buildCard(QStringLiteral("نتایج محاسبه"), _buildResultSection()));
    second->addWidget(_buildCard(QStringLiteral("موارد اضافی"), _buildExtrasSection()));
    second->addWidget(_buildTotal());
    second->addStretch(1);

    columns->addLayout(first, 1);
    columns->addLayout(second, 1);

    redraw();
}

void MohasebegarWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The fade runs only on the first show; later shows keep full opacity.
    if (m_shown)
        return;
    m_shown = true;
    // The effect starts at opacity 0 so the first painted frame is already invisible.
    auto *effect = new QGraphicsOpacityEffect(m_content);
    effect->setOpacity(0);
    m_content->setGraphicsEffect(effect);
    // The animation drives the effect's opacity from 0 to 1 and deletes itself when it stops.
    m_fadeAnim = new QPropertyAnimation(effect, "opacity", this);
    m_fadeAnim->setDuration(FadeMs);
    m_fadeAnim->setStartValue(0.0);
    m_fadeAnim->setEndValue(1.0);
    m_fadeAnim->setEasingCurve(QEasingCurve::OutCubic);
    // Painting through an effect costs on every frame; drop it once faded in.
    connect(m_fadeAnim, &QPropertyAnimation::finished, m_content,
            [content = m_content] { content->setGraphicsEffect(nullptr); });
    m_fadeAnim->start(QAbstractAnimation::DeleteWhenStopped);
}

void MohasebegarWidget::onTap(QAbstractButton *button, std::function<void()> store)
{
    // Order matters: the state changes first, redraw then resets the clicked button's own toggle
    // to match it, and _calculate recomputes and redraws again with fresh results.
    connect(button, &QAbstractButton::clicked, this, [this, store = std::move(store)] {
        store();
        redraw();
        _calculate();
    });
}

void MohasebegarWidget::_calculate()
{
    // Field texts are copied into the state before each computation, since the state parses them
    // itself.
    m_state.amountText = m_amountField->text();
    m_state.registrationBaseText = m_registrationBaseField->text();
    m_state.otherInquiriesText = m_otherField->text();
    m_state._calculate();
    redraw();
}

// Wraps a bold title and the given section in a card; the section widget is moved into the card's
// body layout.
QWidget *MohasebegarWidget::_buildCard(const QString &title, QWidget *content)
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *heading = label(title, body, 15, true);
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(TextColor)));
    layout->addWidget(heading);
    layout->addWidget(content);
    return new LVCard(body);
}

QWidget *MohasebegarWidget::_buildTarifeSection()
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Index 0 is the 1405 chip and index 1 the 1403 chip; redraw checks them in that order.
    m_tariffChips[0] = _buildTarifeChip(QStringLiteral("تعرفه ۱۴۰۵"), true);
    m_tariffChips[1] = _buildTarifeChip(QStringLiteral("تعرفه ۱۴۰۳"), false);
    row->addWidget(m_tariffChips[0], 1);
    row->addWidget(m_tariffChips[1], 1);
    return w;
}

QPushButton *MohasebegarWidget::_buildTarifeChip(const QString &text, bool year1405)
{
    auto *chip = makeChip(year1405 ? QStringLiteral("tariff1405") : QStringLiteral("tariff1403"), text, Accent);
    onTap(chip, [this, year1405] { m_state.tariff1405 = year1405; });
    return chip;
}

QWidget *MohasebegarWidget::_buildDocTypeSection()
{
    static const QString labels[] = {
        QStringLiteral("غیرمنقول و پیش‌فروش"),
        QStringLiteral("رهنی و سایر مالی"),
        QStringLiteral("اسناد منقول"),
        QStringLiteral("اسناد اجاره"),
    };
    static const int glyphs[] = {House, Bank, Box, Document};
    auto *w = new QWidget;
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Each loop index is a DocumentType value, and labels and glyphs are indexed the same way, so
    // their order must follow the enum.
    for (int type = 0; type < MohasebegarState::DocumentTypeCount; ++type) {
        auto *tile = new QPushButton(glyphIcon(glyphs[type], QColor(Accent)), labels[type]);
        tile->setObjectName(QStringLiteral("docType%1").arg(type));
        tile->setCheckable(true);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setIconSize(QSize(22, 22));
        // A style sheet's text-align names the side in the button's own direction:
        // "left" is where a line starts, the right edge in this right-to-left page.
        tile->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; background: white; color: %1; border: 1px solid %2;"
                           " border-radius: 10px; min-height: 40px; padding: 0 12px; font-size: 14px; }"
                           "QPushButton:checked { border: 2.5px solid %3; background: %4; font-weight: bold; }")
                .arg(rgb(TextColor), rgb(LightGrey), rgb(Accent),
                     AppTheme::withAlpha(Accent, 18).name(QColor::HexArgb)));
        onTap(tile, [this, type] { m_state.documentType = type; });
        m_docTiles[type] = tile;
        column->addWidget(tile);
    }
    return w;
}

QWidget *MohasebegarWidget::_buildInputSection()
{
    auto *w = new QWidget;
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_amountField = _buildTextField(column, QStringLiteral("amount"), QStringLiteral("مبلغ سند"), Cash, QString());
    m_registrationBaseField = _buildTextField(column, QStringLiteral("registrationBase"),
                                              QStringLiteral("ماخذ حق‌الثبت"), Receipt,
                                              QStringLiteral("اختیاری"));

    m_percentRow = new QWidget(w);
    m_percentRow->setObjectName(QStringLiteral("percentRow"));
    auto *row = new QHBoxLayout(m_percentRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(label(QStringLiteral("درصد حق‌الثبت"), m_percentRow));
    // Chip 0 sets halfPercent and chip 1 clears it, which the state reads as the nine-percent
    // option.
    m_percentChips[0] = _buildPercentChip(enToFaDecimal(QStringLiteral("0.5")) + QStringLiteral("٪"), true);
    m_percentChips[1] = _buildPercentChip(QStringLiteral("۹٪"), false);
    row->addWidget(m_percentChips[0], 1);
    row->addWidget(m_percentChips[1], 1);
    column->addWidget(m_percentRow);
    return w;
}

// Adds one captioned number row to `into` and returns its field; hint becomes the placeholder,
// with a Persian zero when it is empty.
QLineEdit *MohasebegarWidget::_buildTextField(QVBoxLayout *into, const QString &name, const QString &text, int icon,
                                              const QString &hint)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *caption = label(text, row);
    caption->setMinimumWidth(96);
    layout->addWidget(caption);

    auto *field = new QLineEdit(row);
    field->setObjectName(name);
    // Starts at "0", set before the filter and the textChanged connection, so it triggers no
    // calculation.
    field->setText(QStringLiteral("0"));
    field->setFixedHeight(38);
    // Digits read left to right even on the right-to-left page.
    field->setLayoutDirection(Qt::LeftToRight);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setPlaceholderText(hint.isEmpty() ? QStringLiteral("۰") : hint);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; padding: 0 10px; border-radius: 10px; }"));
    // A negative icon, as the other-inquiries field passes, means no leading icon.
    if (icon >= 0)
        field->addAction(glyphIcon(icon, QColor(Grey), 18), QLineEdit::LeadingPosition);
    installEditFilter(field, std::make_shared<AmountFilter>());
    // Each text change copies all three fields into the state and recomputes every result.
    connect(field, &QLineEdit::textChanged, this, [this] { _calculate(); });
    layout->addWidget(field, 1);
    into->addWidget(row);
    return field;
}

QPushButton *MohasebegarWidget::_buildPercentChip(const QString &text, bool halfPercent)
{
    auto *chip = makeChip(halfPercent ? QStringLiteral("percentHalf") : QStringLiteral("percentNine"), text, Orange);
    onTap(chip, [this, halfPercent] { m_state.halfPercent = halfPercent; });
    return chip;
}

QWidget *MohasebegarWidget::_buildResultSection()
{
    auto *w = new QWidget;
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(_buildResultRow(Registration, QStringLiteral("حق‌الثبت")));
    column->addWidget(_buildResultRow(Registration2, QStringLiteral("حق‌الثبت ۲")));
    column->addWidget(_buildResultRow(Writing, QStringLiteral("حق‌التحریر")));
    column->addWidget(_buildResultRow(Tax, QStringLiteral("مالیات")));
    column->addWidget(_buildResultRow(ValueAdded, QStringLiteral("مالیات بر ارزش افزوده")));
    column->addWidget(_buildResultRow(Electronic, QStringLiteral("هزینه صدور الکترونیکی")));
    return w;
}

QWidget *MohasebegarWidget::_buildResultRow(ResultRow which, const QString &text)
{
    // Indexed by ResultRow, so the order must match that enum; the names form the object names
    // that redraw's style sheet selector targets.
    static const char *const names[] = {"registration", "registration2", "writing", "tax", "valueAdded", "electronic"};
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("result_") + QLatin1String(names[which]));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    auto *tick = new QCheckBox(row);
    tick->setObjectName(QStringLiteral("tick"));
    tick->setCursor(Qt::PointingHandCursor);
    layout->addWidget(tick);
    layout->addWidget(label(text, row));
    layout->addStretch(1);
    auto *amount = label(QString(), row, 14, true);
    amount->setObjectName(QStringLiteral("amount"));
    layout->addWidget(amount);
    // The tick writes to the flag that resultFlag maps its row to; both registration rows share
    // one flag, so ticking either one switches both.
    onTap(tick, [this, which, tick] { *resultFlag(which) = tick->isChecked(); });
    m_results[which] = {row, tick, amount};
    return row;
}

QWidget *MohasebegarWidget::_buildExtrasSection()
{
    auto *w = new QWidget;
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Fees are set before the rows are built; redraw multiplies them by each count.
    m_counters[0].fee = MohasebegarState::ExtraPersonFee;
    m_counters[1].fee = MohasebegarState::ExtraPageFee;
    column->addWidget(
        _buildCounterRow(QStringLiteral("persons"), QStringLiteral("نفرات اضافه"), &m_state.extraPersons));
    column->addWidget(_buildCounterRow(QStringLiteral("pages"), QStringLiteral("اوراق اضافه"), &m_state.extraPages));
    column->addWidget(
        _buildCheckableRow(QStringLiteral("asset"), QStringLiteral("استعلام دارایی"), &m_state.assetInquiry, true));
    column->addWidget(
        _buildCheckableRow(QStringLiteral("other"), QStringLiteral("سایر استعلامات"), &m_state.otherInquiries, false));

    // The other-inquiries amount field sits in its own row so that redraw can hide it while that
    // inquiry is off.
    m_otherFieldRow = new QWidget(w);
    auto *otherLayout = new QVBoxLayout(m_otherFieldRow);
    otherLayout->setContentsMargins(0, 0, 0, 0);
    m_otherField = _buildTextField(otherLayout, QStringLiteral("otherInquiries"), QStringLiteral("سایر استعلامات"), -1,
                                   QString());
    column->addWidget(m_otherFieldRow);
    return w;
}

QWidget *MohasebegarWidget::_buildCounterRow(const QString &name, const QString &text, int *count)
{
    // Any name other than "persons" lands in slot 1, the pages counter.
    CounterWidgets &c = m_counters[name == QStringLiteral("persons") ? 0 : 1];
    c.count = count;
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("counter_") + name);
    row->setStyleSheet(
        QStringLiteral("QFrame#counter_%1 { border: 1px solid %2; border-radius: 10px; background: white; }")
            .arg(name, rgb(LightGrey)));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(8);
    layout->addWidget(label(text, row));
    layout->addStretch(1);
    c.charge = label(QString(), row, 13, true);
    c.charge->setObjectName(QStringLiteral("charge"));
    c.charge->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(Orange)));
    layout->addWidget(c.charge);

    auto *minus = _counterBtn(QStringLiteral("minus"), QStringLiteral("−"));
    auto *plus = _counterBtn(QStringLiteral("plus"), QStringLiteral("+"));
    c.value = label(QString(), row, 15, true);
    c.value->setObjectName(QStringLiteral("count"));
    c.value->setMinimumWidth(24);
    c.value->setAlignment(Qt::AlignCenter);
    layout->addWidget(minus);
    layout->addWidget(c.value);
    layout->addWidget(plus);
    // The counter never goes below 0; there is no upper bound.
    onTap(minus, [count] { *count = qMax(0, *count - 1); });
    onTap(plus, [count] { ++*count; });
    return row;
}

QPushButton *MohasebegarWidget::_counterBtn(const QString &name, const QString &text)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setFixedSize(30, 30);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border-radius: 15px; background: %1; color: %2; font-size: 17px;"
                                    " font-weight: bold; padding: 0; min-height: 30px; max-height: 30px; }"
                                    "QPushButton:hover { background: %3; }")
                         .arg(AppTheme::withAlpha(Orange, 30).name(QColor::HexArgb), rgb(Orange),
                              AppTheme::withAlpha(Orange, 55).name(QColor::HexArgb)));
    return b;
}

QWidget *MohasebegarWidget::_buildCheckableRow(const QString &name, const QString &text, bool *flag, bool showAmount)
{
    // Slot 0 is the row that shows an amount (asset inquiry), and slot 1 the one that does not
    // (other inquiries).
    CheckableWidgets &c = m_checkables[showAmount ? 0 : 1];
    c.flag = flag;
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("check_") + name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    c.tick = new QCheckBox(row);
    c.tick->setObjectName(QStringLiteral("tick"));
    c.tick->setCursor(Qt::PointingHandCursor);
    // The theme draws the ticked box in the palette's highlight: orange here.
    QPalette orange = c.tick->palette();
    orange.setColor(QPalette::Highlight, QColor::fromRgba(Orange));
    c.tick->setPalette(orange);
    layout->addWidget(c.tick);
    layout->addWidget(label(text, row));
    layout->addStretch(1);
    if (showAmount) {
        // The asset row shows the fixed inquiry fee, formatted once here, whether or not it is
        // ticked; only its colour changes.
        c.amount = label(MohasebegarState::_formatNumber(MohasebegarState::AssetInquiryFee) + Rial, row, 13, true);
        c.amount->setObjectName(QStringLiteral("amount"));
        layout->addWidget(c.amount);
    }
    // Unlike the result ticks, this writes straight through the caller's pointer into m_state.
    onTap(c.tick, [flag, tick = c.tick] { *flag = tick->isChecked(); });
    c.row = row;
    return row;
}

QWidget *MohasebegarWidget::_buildTotal()
{
    auto *strip = new QFrame;
    strip->setObjectName(QStringLiteral("totalStrip"));
    strip->setStyleSheet(QStringLiteral("QFrame#totalStrip { background: %1; border-radius: 12px; }"
                                        "QFrame#totalStrip QLabel { color: white; }")
                             .arg(rgb(Accent)));
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->setSpacing(8);
    layout->addWidget(label(QStringLiteral("جمع کل"), strip, 16, true));
    layout->addStretch(1);
    // The total is shown without the Rial suffix the other amounts carry, since its unit follows
    // in its own label.
    m_total = label(QString(), strip, 22, true);
    m_total->setObjectName(QStringLiteral("total"));
    layout->addWidget(m_total);
    layout->addWidget(label(QStringLiteral("ریال"), strip, 14));
    return strip;
}

bool *MohasebegarWidget::resultFlag(ResultRow row)
{
    // Registration and Registration2 share includeRegistration; Electronic and ResultRowCount both
    // fall through to the issuance flag.
    switch (row) {
    case Registration:
    case Registration2:
        return &m_state.includeRegistration;
    case Writing:
        return &m_state.includeWritingFee;
    case Tax:
        return &m_state.includeTax;
    case ValueAdded:
        return &m_state.includeValueAddedTax;
    case Electronic:
    case ResultRowCount:
        break;
    }
    return &m_state.includeElectronicIssuance;
}

// Same mapping as resultFlag, but to the matching figure of the last computation.
double MohasebegarWidget::resultValue(ResultRow row) const
{
    const auto &r = m_state.results;
    switch (row) {
    case Registration:
        return r.registrationFee;
    case Registration2:
        return r.registrationFee2;
    case Writing:
        return r.writingFee;
    case Tax:
        return r.tax;
    case ValueAdded:
        return r.valueAddedTax;
    case Electronic:
    case ResultRowCount:
        break;
    }
    return r.electronicIssuanceFee;
}

void MohasebegarWidget::setDimmed(QWidget *row, bool dimmed)
{
    const qreal target = dimmed ? DimmedOpacity : 1.0;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(row->graphicsEffect());
    // A row gets an opacity effect only the first time it dims; a row that was never dimmed keeps
    // painting without one.
    if (!effect) {
        if (!dimmed)
            return;
        effect = new QGraphicsOpacityEffect(row);
        effect->setOpacity(1.0);
        row->setGraphicsEffect(effect);
    }
    // The property records the requested state even when no animation is needed.
    row->setProperty("dimmed", dimmed);
    // Animations are parented to the effect, so findChild finds one that is still running.
    auto *running = effect->findChild<QPropertyAnimation *>();
    if (running) {
        // If it is already heading to the target, it is left to finish rather than restarted.
        if (running->endValue().toReal() == target)
            return;
        running->stop();
        // A fade heading the other way is stopped and deleted at once so findChild cannot see it
        // again; the new fade starts from the current opacity, so a reversal mid-fade stays
        // smooth.
        delete running;
    } else if (effect->opacity() == target) {
        return;
    }
    auto *anim = new QPropertyAnimation(effect, "opacity", effect);
    anim->setDuration(DimMs);
    anim->setStartValue(effect->opacity());
    anim->setEndValue(target);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void MohasebegarWidget::redraw()
{
    // Each chip pair is set from one boolean, so exactly one chip of each pair is checked.
    m_tariffChips[0]->setChecked(m_state.tariff1405);
    m_tariffChips[1]->setChecked(!m_state.tariff1405);
    for (int t = 0; t < MohasebegarState::DocumentTypeCount; ++t)
        m_docTiles[t]->setChecked(m_state.documentType == t);
    // The percentage choice only matters for real estate, so the row is hidden for the other types
    // while halfPercent keeps its value.
    m_percentRow->setVisible(m_state.documentType == MohasebegarState::RealEstate);
    m_percentChips[0]->setChecked(m_state.halfPercent);
    m_percentChips[1]->setChecked(!m_state.halfPercent);

    // Iterates every ResultRow, reading whether it is included and its figure from the last
    // computation.
    for (int i = 0; i < ResultRowCount; ++i) {
        const auto which = ResultRow(i);
        const ResultWidgets &w = m_results[i];
        const bool on = *resultFlag(which);
        const double value = resultValue(which);
        w.tick->setChecked(on);
        w.amount->setText(MohasebegarState::_formatNumber(value) + Rial);
        // A row is marked when it is included and has a positive figure, which gives an accent
        // amount and border. Included but zero gives the ordinary text colour; excluded gives grey
        // text and a dimmed row.
        const bool marked = on && value > 0;
        w.amount->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(on ? (marked ? Accent : TextColor) : Grey)));
        // The selector names the row's object name, so the border styles only the frame and not
        // the labels and tick inside it.
        w.row->setStyleSheet(
            QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 10px; background: white; }")
                .arg(w.row->objectName(), rgb(marked ? Accent : LightGrey)));
        setDimmed(w.row, !on);
    }

    for (CounterWidgets &c : m_counters) {
        c.value->setText(MohasebegarState::_toFarsiDigits(QString::number(*c.count)));
        // The charge is hidden at a count of 0; at 3 extra persons it reads 600,000 rials in
        // Persian digits.
        c.charge->setVisible(*c.count > 0);
        c.charge->setText(MohasebegarState::_formatNumber(*c.count * c.fee) + Rial);
    }
    for (CheckableWidgets &c : m_checkables) {
        c.tick->setChecked(*c.flag);
        // Ticked checkable rows get an orange border, and unticked ones the light grey one.
        c.row->setStyleSheet(
            QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 10px; background: white; }")
                .arg(c.row->objectName(), rgb(*c.flag ? Orange : LightGrey)));
        // Only the asset row has an amount label.
        if (c.amount)
            c.amount->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(*c.flag ? Orange : Grey)));
    }
    // The other-inquiries amount field appears only while that inquiry is ticked; its text is kept
    // while hidden, but the state ignores it then.
    m_otherFieldRow->setVisible(m_state.otherInquiries);
    m_total->setText(MohasebegarState::_formatNumber(m_state.results.total));
}

} // namespace velunor
