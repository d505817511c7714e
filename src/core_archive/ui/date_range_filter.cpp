/*
 * Builds the archive's date-range filter: a card dialog where a Jalali range is typed as year,
 * month and day fields for each end or picked from preset chips, and a toolbar control that shows
 * either a calendar icon or a chip with the current range. The control opens the dialog through
 * showJalaliRangeDialog and hands its answer to onChanged; it changes its own display only when
 * setRange is called. In the dialog, DigitFilter limits what the fields take, parseField reads
 * them on submit, and JalaliRange::build decides whether the range is valid. finishWith stores the
 * answer in m_selected before accepting, and selectedRange reads it from there.
 */
#include "core_archive/ui/date_range_filter.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include "core/jalali.h"
#include "core_archive/archive_text.h"

namespace velunor {

namespace {

// "iransans" of the design; Vazirmatn is the program's embedded stand-in.
const QString kUiFamily = QStringLiteral("Vazirmatn");
const QColor kAccent(0xE6, 0x7E, 0x22);
// kAccent with alpha 30 of 255; the background of the icon button and of the chip.
const QColor kAccentTint(0xE6, 0x7E, 0x22, 30);
// Drives the focus border, the flat buttons and the apply button in the dialog's stylesheet; a
// copy with alpha 20 is the preset hover.
const QColor kPrimary(0x39, 0x76, 0xDF);
const QColor kHintGrey(0x75, 0x75, 0x75);
const QColor kErrorRed(0xD3, 0x2F, 0x2F);

// Every widget here takes its font from this helper, so family, size and weight are set in one
// place.
QFont uiFont(int pointSize, bool bold = false)
{
    QFont font(kUiFamily);
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// Button labels are painted as left-to-right paragraphs; an embedding keeps
// mixed Persian text with digits in right-to-left order.
QString embeddedRtl(const QString &text) { return QStringLiteral("\u202B") + text + QStringLiteral("\u202C"); }

// Formats a colour for a stylesheet with the alpha as QColor's 0–255 integer; for example,
// QColor(1, 2, 3, 20) gives "rgba(1, 2, 3, 20)".
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Drops every character that is not a Latin or Persian digit, typed or pasted,
// and refuses an edit that leaves more digits than the field holds. (QLineEdit's
// own length limit would cut a paste before the filter drops its other characters.)
class DigitFilter : public QValidator {
public:
    // maxLength counts digits left after filtering, not the characters typed.
    DigitFilter(int maxLength, QObject *parent)
        : QValidator(parent)
        , m_maxLength(maxLength)
    {
    }

    // Keeps only digits and moves the cursor one step left for each character dropped before it.
    // For example, pasting "1-4" with the cursor at 3 keeps "14" with the cursor at 2. It never
    // returns Intermediate, so an empty field is Acceptable.
    State validate(QString &input, int &pos) const override
    {
        QString kept;
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            const bool latin = c >= QLatin1Char('0') && c <= QLatin1Char('9');
            // U+06F0–U+06F9 only; digits from other scripts are dropped like any other character.
            const bool persian = c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9;
            if (latin || persian)
                kept.append(c);
            else if (i < pos)
                --newPos;
        }
        // Checked before input is rewritten, so Invalid makes QLineEdit refuse the whole edit and
        // the field keeps its previous text.
        if (kept.size() > m_maxLength)
            return Invalid;
        input = kept;
        pos = newPos;
        return Acceptable;
    }

private:
    int m_maxLength;
};

// Draws at a fixed device pixel ratio of 2 into a pixmap of twice the size, with all geometry in
// fractions of size: a rounded body, a header line at 38 percent of the height, two hooks above
// it, and a pen of size/11.
QIcon calendarIcon(int size)
{
    const qreal dpr = 2.0;
    QPixmap pixmap(int(size * dpr), int(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(kAccent, s / 11.0);
    p.setPen(pen);
    const QRectF body(s * 0.12, s * 0.2, s * 0.76, s * 0.68);
    p.drawRoundedRect(body, s * 0.08, s * 0.08);
    p.drawLine(QPointF(body.left(), s * 0.38), QPointF(body.right(), s * 0.38));
    p.drawLine(QPointF(s * 0.32, s * 0.1), QPointF(s * 0.32, s * 0.27));
    p.drawLine(QPointF(s * 0.68, s * 0.1), QPointF(s * 0.68, s * 0.27));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    // Three squares across, at 26, 44 and 62 percent of the width, then a shorter one under the
    // first.
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(s * (0.26 + i * 0.18), s * 0.52, s * 0.12, s * 0.12));
    p.drawRect(QRectF(s * 0.26, s * 0.7, s * 0.12, s * 0.08));
    return QIcon(pixmap);
}

// An accent-filled circle with a white cross whose strokes run from 33 to 67 percent of the size
// and have round caps.
QIcon closeIcon(int size)
{
    const qreal dpr = 2.0;
    QPixmap pixmap(int(size * dpr), int(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(0, 0, s, s));
    p.setPen(QPen(Qt::white, s / 8.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
    p.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
    return QIcon(pixmap);
}

// Persian digits are turned into Latin ones and the text is trimmed first. An empty field gives
// nothing, which lets submit tell a missing field from a given one.
std::optional<int> parseField(const QLineEdit *edit)
{
    const QString text = ArchiveText::faToEn(edit->text()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    // The filter admits digits only, so only an overlong number fails here;
    // it can never be a valid year, month or day.
    return ok ? std::optional<int>(value) : std::optional<int>(-1);
}

// The chips of the usual ranges, three to a line.
void addPresetChips(JalaliRangeDialog *dialog, QWidget *content, QVBoxLayout *column)
{
    // Each preset has its chip label, a presetName property and a factory. The factory is called
    // only when the chip is clicked, so the range is computed at that moment, not when the dialog
    // is built.
    const struct {
        QString label;
        QString name;
        std::function<JalaliRange()> range;
    } presets[] = {
        {QStringLiteral("امروز"), QStringLiteral("presetToday"), &JalaliRange::today},
        {QStringLiteral("این ماه"), QStringLiteral("presetThisMonth"), [] { return JalaliRange::lastMonths(1); }},
        {QStringLiteral("۳ ماه اخیر"), QStringLiteral("presetThreeMonths"), [] { return JalaliRange::lastMonths(3); }},
        {QStringLiteral("۶ ماه اخیر"), QStringLiteral("presetSixMonths"), [] { return JalaliRange::lastMonths(6); }},
        {QStringLiteral("امسال"), QStringLiteral("presetThisYear"), &JalaliRange::currentYear},
    };
    // A new line starts at i = 0 and i = 3, so the five chips fall into lines of three and two,
    // with 6 pixels of spacing between lines only.
    QHBoxLayout *chipLine = nullptr;
    // The count 5 and the check i == 4 below follow the length of presets; both must change with
    // it.
    for (int i = 0; i < 5; ++i) {
        if (i % 3 == 0) {
            if (chipLine)
                column->addSpacing(6);
            chipLine = new QHBoxLayout;
            chipLine->setSpacing(6);
            column->addLayout(chipLine);
        }
        auto *chip = new QPushButton(embeddedRtl(presets[i].label), content);
        chip->setObjectName(QStringLiteral("preset"));
        chip->setProperty("presetName", presets[i].name);
        chip->setFont(uiFont(12));
        chip->setCursor(Qt::PointingHandCursor);
        QObject::connect(chip, &QPushButton::clicked, dialog,
                         [dialog, make = presets[i].range] { dialog->applyPreset(make()); });
        chipLine->addWidget(chip);
        // Only the last line gets a stretch, so its two chips keep their natural width instead of
        // spreading over the line.
        if (i == 4)
            chipLine->addStretch();
    }
}

} // namespace

// --- JalaliRangeDialog ---

JalaliRangeDialog::JalaliRangeDialog(std::optional<JalaliRange> initial, QWidget *parent)
    : ModalOverlayHost(parent, 14, Dismissible)
    , m_initial(initial)
{
    // Builds the card with a title, a scrolled column (chips, the from and to rows, a hint and a
    // hidden error line) and the button row. It then fills the fields from initial.
    setObjectName(QStringLiteral("rangeDialog"));
    setWindowTitle(DateFilterText::title());
    setLayoutDirection(Qt::RightToLeft);
    setFont(uiFont(12));
    // %1 is kPrimary's name and %2 is kPrimary at alpha 20, the preset hover.
    setStyleSheet(
        QStringLiteral(
            "QLineEdit { border: 1px solid #BDBDBD; border-radius: 8px; padding: 12px 8px; }"
            "QLineEdit:focus { border: 2px solid %1; }"
            "QPushButton#preset { border: 1px solid #D3DBE8; border-radius: 12px; padding: 4px 10px; }"
            "QPushButton#preset:hover { background: %2; }"
            "QPushButton[flat=\"true\"] { color: %1; border: none; padding: 8px 16px; }"
            "QPushButton#applyButton { background: %1; color: white; border: none; border-radius: 12px; padding: 8px 22px; }")
            .arg(kPrimary.name(), rgba(QColor(kPrimary.red(), kPrimary.green(), kPrimary.blue(), 20))));

    auto *outer = new QVBoxLayout(panel());
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    auto *title = new QLabel(DateFilterText::title(), panel());
    title->setFont(uiFont(17));
    outer->addWidget(title);

    // Has no parent until scroll->setWidget takes it. Its fixed width of 380 also sets the scroll
    // area's minimum width below.
    auto *content = new QWidget;
    content->setFixedWidth(380);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    addPresetChips(this, content, column);

    column->addSpacing(16);
    // row assigns the three field pointers through its reference parameters. This must happen
    // before fill at the end of the constructor, which writes to all six fields.
    column->addWidget(row(QStringLiteral("از تاریخ"), m_fromYear, m_fromMonth, m_fromDay, QStringLiteral("from")));
    column->addSpacing(14);
    column->addWidget(row(QStringLiteral("تا تاریخ"), m_toYear, m_toMonth, m_toDay, QStringLiteral("to")));
    column->addSpacing(10);
    auto *hint = new QLabel(
        QStringLiteral("ماه و روز اختیاری است. اگر خالی بماند کل سال یا کل ماه در نظر گرفته می\u200Cشود."), content);
    hint->setWordWrap(true);
    hint->setFont(uiFont(11));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(kHintGrey.name()));
    column->addWidget(hint);
    column->addSpacing(10);
    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setWordWrap(true);
    m_error->setFont(uiFont(12));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(kErrorRed.name()));
    // Starts hidden; errorText reports nothing while the label is hidden.
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch();

    auto *scroll = new QScrollArea(panel());
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The card's white shows through the scrolled content.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    content->setObjectName(QStringLiteral("rangeContent"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#rangeContent { background: transparent; }"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adds the vertical scroll bar's width, so the fixed 380-pixel content still fits when the bar
    // appears.
    scroll->setMinimumWidth(380 + scroll->verticalScrollBar()->sizeHint().width());
    // Room for the error line too, so it does not bring up a scroll bar.
    scroll->setMinimumHeight(qMin(content->sizeHint().height() + 2 * m_error->fontMetrics().height(), 480));
    outer->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    auto *remove = new QPushButton(QStringLiteral("حذف فیلتر"), panel());
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setFlat(true);
    auto *cancel = new QPushButton(QStringLiteral("انصراف"), panel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    auto *apply = new QPushButton(QStringLiteral("اعمال"), panel());
    apply->setObjectName(QStringLiteral("applyButton"));
    // As the default button, apply is pressed by Enter in the dialog.
    apply->setDefault(true);
    buttons->addWidget(remove);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(apply);
    outer->addLayout(buttons);

    // Remove answers nothing and cancel answers the initial range, so the owner keeps what it had.
    // Both accept; only a dismissal goes through reject.
    connect(remove, &QPushButton::clicked, this, [this] { finishWith(std::nullopt); });
    connect(cancel, &QPushButton::clicked, this, [this] { finishWith(m_initial); });
    connect(apply, &QPushButton::clicked, this, &JalaliRangeDialog::submit);

    fill(initial);
}

// Object names are the prefix plus the part, such as "fromYear" or "toDay". The widths 80 and 62
// fit a four-digit year and two-digit month and day.
QWidget *JalaliRangeDialog::row(const QString &heading, QLineEdit *&year, QLineEdit *&month, QLineEdit *&day,
                                const QString &prefix)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto *label = new QLabel(heading, box);
    label->setFont(uiFont(13, true));
    v->addWidget(label);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    year = field(QStringLiteral("سال"), 80, 4, prefix + QStringLiteral("Year"));
    month = field(QStringLiteral("ماه"), 62, 2, prefix + QStringLiteral("Month"));
    day = field(QStringLiteral("روز"), 62, 2, prefix + QStringLiteral("Day"));
    line->addWidget(year);
    line->addWidget(month);
    line->addWidget(day);
    line->addStretch();
    v->addLayout(line);
    return box;
}

// Left-to-right inside the right-to-left dialog, so the digits read in order. The validator is
// owned by the edit; the input-method hint only advises virtual keyboards, and DigitFilter is what
// enforces digits.
QLineEdit *JalaliRangeDialog::field(const QString &placeholder, int width, int maxLength, const QString &name)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(width);
    edit->setAlignment(Qt::AlignCenter);
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setFont(uiFont(14));
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setValidator(new DigitFilter(maxLength, edit));
    return edit;
}

// Writes each of the six fields through a pointer to the JalaliRange member, using Latin digits
// from QString::number. With no range, all six are cleared.
void JalaliRangeDialog::fill(const std::optional<JalaliRange> &range)
{
    const auto put = [&range](QLineEdit *edit, int JalaliRange::*member) {
        edit->setText(range ? QString::number((*range).*member) : QString());
    };
    put(m_fromYear, &JalaliRange::fromYear);
    put(m_fromMonth, &JalaliRange::fromMonth);
    put(m_fromDay, &JalaliRange::fromDay);
    put(m_toYear, &JalaliRange::toYear);
    put(m_toMonth, &JalaliRange::toMonth);
    put(m_toDay, &JalaliRange::toDay);
}

QString JalaliRangeDialog::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

// Empty text hides the label, so setError(QString()) clears the error.
void JalaliRangeDialog::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

// Also clears an error left by an earlier failed submit.
void JalaliRangeDialog::applyPreset(const JalaliRange &range)
{
    fill(range);
    setError(QString());
}

// Only the years decide whether anything was entered; with neither year it answers nothing, the
// same as remove. One missing year takes the other, so a from-year of 1402 alone builds 1402 to
// 1402. Empty months and days pass on as nothing.
void JalaliRangeDialog::submit()
{
    const std::optional<int> fromYear = parseField(m_fromYear);
    const std::optional<int> toYear = parseField(m_toYear);
    if (!fromYear && !toYear) {
        finishWith(std::nullopt);
        return;
    }
    const std::optional<JalaliRange> range = JalaliRange::build(fromYear ? fromYear : toYear, parseField(m_fromMonth),
                                                                parseField(m_fromDay), toYear ? toYear : fromYear,
                                                                parseField(m_toMonth), parseField(m_toDay));
    // An invalid range keeps the dialog open with the error showing.
    if (!range) {
        setError(DateFilterText::invalidRange());
        return;
    }
    finishWith(range);
}

// Escape or a click outside the card ends here and answers nothing.
void JalaliRangeDialog::reject()
{
    m_selected.reset();
    ModalOverlayHost::reject();
}

// The range is stored before accept, because finished is emitted inside accept and its handler
// reads selectedRange.
void JalaliRangeDialog::finishWith(std::optional<JalaliRange> range)
{
    m_selected = range;
    accept();
}

// open() is window-modal and returns at once. The finished handler runs before the deferred
// delete, so the dialog can still be read there.
JalaliRangeDialog *showJalaliRangeDialog(QWidget *parent, std::optional<JalaliRange> current, RangeCallback done)
{
    auto *dialog = new JalaliRangeDialog(current, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)] {
        if (done)
            done(dialog->selectedRange());
    });
    dialog->open();
    return dialog;
}

// --- DateRangeFilterButton ---

DateRangeFilterButton::DateRangeFilterButton(std::optional<JalaliRange> range, RangeCallback onChanged, QWidget *parent)
    : QWidget(parent)
    , m_range(range)
    , m_onChanged(std::move(onChanged))
{
    // Without a range only the icon button shows; with one only the chip shows, holding a label
    // that reopens the dialog and a clear button.
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_iconButton = new QToolButton(this);
    m_iconButton->setObjectName(QStringLiteral("dateFilterIcon"));
    m_iconButton->setIcon(calendarIcon(21));
    m_iconButton->setIconSize(QSize(21, 21));
    m_iconButton->setToolTip(DateFilterText::title());
    m_iconButton->setCursor(Qt::PointingHandCursor);
    m_iconButton->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 12px; padding: 10px; }")
            .arg(rgba(kAccentTint)));
    connect(m_iconButton, &QToolButton::clicked, this, &DateRangeFilterButton::openDialog);
    layout->addWidget(m_iconButton);

    m_chip = new QFrame(this);
    m_chip->setObjectName(QStringLiteral("dateFilterChip"));
    m_chip->setStyleSheet(QStringLiteral("#dateFilterChip { background: %1; border: none; border-radius: 12px; }"
                                         "#dateFilterChip QPushButton, #dateFilterChip QToolButton"
                                         " { background: transparent; border: none; color: %2; }")
                              .arg(rgba(kAccentTint), kAccent.name()));
    auto *chipLayout = new QHBoxLayout(m_chip);
    chipLayout->setContentsMargins(6, 8, 6, 8);
    chipLayout->setSpacing(4);
    m_chipButton = new QPushButton(m_chip);
    m_chipButton->setObjectName(QStringLiteral("dateFilterChipLabel"));
    m_chipButton->setIcon(calendarIcon(18));
    m_chipButton->setIconSize(QSize(18, 18));
    m_chipButton->setFont(uiFont(12));
    m_chipButton->setCursor(Qt::PointingHandCursor);
    m_chipButton->setToolTip(DateFilterText::title());
    connect(m_chipButton, &QPushButton::clicked, this, &DateRangeFilterButton::openDialog);
    m_clearButton = new QToolButton(m_chip);
    m_clearButton->setObjectName(QStringLiteral("dateFilterClear"));
    m_clearButton->setIcon(closeIcon(16));
    m_clearButton->setIconSize(QSize(16, 16));
    m_clearButton->setCursor(Qt::PointingHandCursor);
    // Clearing only reports nothing to the owner; m_range and the display stay as they are until
    // setRange is called.
    connect(m_clearButton, &QToolButton::clicked, this, [this] {
        if (m_onChanged)
            m_onChanged(std::nullopt);
    });
    chipLayout->addWidget(m_chipButton);
    chipLayout->addWidget(m_clearButton);
    layout->addWidget(m_chip);

    rebuild();
}

void DateRangeFilterButton::setRange(std::optional<JalaliRange> range)
{
    m_range = range;
    rebuild();
}

// The range's label with its digits turned into Persian ones.
QString DateRangeFilterButton::chipText() const { return m_range ? ArchiveText::enToFa(m_range->label()) : QString(); }

void DateRangeFilterButton::rebuild()
{
    // Exactly one of the icon button and the chip is visible.
    m_iconButton->setVisible(!m_range);
    m_chip->setVisible(m_range.has_value());
    m_chipButton->setText(m_range ? embeddedRtl(chipText()) : QString());
}

// The dialog starts from m_range; the answer reaches the owner through a copy of m_onChanged, and
// m_range itself is not changed here.
void DateRangeFilterButton::openDialog()
{
    // The answer is always handed on, also when unchanged or nothing.
    showJalaliRangeDialog(this, m_range, [onChanged = m_onChanged](std::optional<JalaliRange> range) {
        if (onChanged)
            onChanged(range);
    });
}

} // namespace velunor
