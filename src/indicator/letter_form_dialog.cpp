/*
 * Shows a modal form that registers a new letter or edits an existing one. The constructor seeds
 * member state from LetterForm::opening. If no kind is known yet, it shows a kind chooser page and
 * prefetches the next outgoing sequence number. Picking a kind builds the form page once and calls
 * every render method. Member fields such as m_party, m_status, m_related and the attachment lists
 * hold the state; each render method rebuilds its widgets from them and returns early if those
 * widgets do not exist yet. Saving snapshots values(), validates them, locks the form through
 * setSaving and runs LetterForm::save asynchronously, then either accepts with m_result or unlocks
 * the form and shows a toast.
 */
#include "indicator/letter_form_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/elided_label.h"
#include "core/ui/flow_layout.h"
#include "core/ui/jalali_date_picker.h"
#include "core/ui/time_picker.h"
#include "core_archive/letter_form.h"
#include "core_archive/letter_kinds.h"
#include "indicator/app_toast.h"
#include "indicator/letter_badges.h"
#include "indicator/letter_form_parts.h"
#include "indicator/letter_input_filters.h"
#include "indicator/letter_picker_dialog.h"
#include "indicator/party_picker_dialog.h"
#include "indicator/register_icons.h"
#include "platform/folder_picker.h"

namespace velunor {

namespace {

// The maximum body length in characters, enforced by the textChanged handler in buildTextColumn.
constexpr int kBodyLimit = 50000;

// This is the default file chooser, used when the constructor gets an empty FileChooser.
// pickAttachment ignores a result that is empty or has no value.
QFuture<std::optional<QString>> pickerFileChooser(QWidget *parent)
{
    // Linux name filters match case-sensitively: offer both spellings.
    return FolderPicker::instance().pickFile(
        parent, QStringLiteral("انتخاب فایل پیوست"), QStringLiteral("JPG، PNG، WEBP، PDF"),
        {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
         QStringLiteral("pdf"), QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("PNG"),
         QStringLiteral("WEBP"), QStringLiteral("PDF")});
}

} // namespace

using LetterFormParts::fieldLabel;
using LetterFormParts::partyField;
using LetterFormParts::pickerBox;

// When chooseFile is empty, m_chooseFile falls back to pickerFileChooser, so a caller can inject a
// different chooser.
LetterFormDialog::LetterFormDialog(QWidget *parent, QString archivePath, std::optional<LetterRecord> record,
                                   FileChooser chooseFile)
    : ModalOverlayHost(parent, 16, Fixed)
    , m_archivePath(std::move(archivePath))
    , m_record(std::move(record))
    , m_chooseFile(chooseFile ? std::move(chooseFile) : FileChooser(pickerFileChooser))
{
    setObjectName(QStringLiteral("letterForm"));
    // The opening values come from the record when editing, otherwise from today's Jalali date and
    // the current local time.
    const LetterFormValues opening = LetterForm::opening(m_record, JalaliDate::today(), Clock::currentLocal().time());
    m_kind = opening.kind;
    m_numberYear = opening.numberYear;
    m_date = opening.fields.date;
    m_time = opening.time;
    m_party = opening.fields.party;
    m_status = opening.fields.status;
    // Related letters and existing attachments are copied only when a record is given; for a new
    // letter both lists start empty.
    if (m_record) {
        m_related = m_record->related;
        m_existingAttachments = m_record->attachments;
    }

    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *book = new QLabel(panel());
    book->setPixmap(registerIcon(RegisterIcon::Book, QColor::fromRgba(AppTheme::Primary), 24).pixmap(24, 24));
    m_title = new QLabel(panel());
    m_title->setObjectName(QStringLiteral("formTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(AppTheme::font(AppTheme::Vazir, 18, QFont::Bold));
    m_close = new QToolButton(panel());
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setIcon(registerIcon(RegisterIcon::Close, QColor::fromRgba(AppTheme::OnSurfaceVariant)));
    m_close->setAutoRaise(true);
    // The close button and the cancel button both reject the dialog.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(book);
    header->addWidget(m_title, 1);
    header->addWidget(m_close);
    column->addLayout(header);
    auto *line = new QFrame(panel());
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E6EBF3;"));
    column->addWidget(line);

    // The chooser becomes the stack's first page; chooseKind adds the form page later.
    m_stack = new QStackedWidget(panel());
    m_stack->addWidget(buildChooser());
    column->addWidget(m_stack, 1);

    m_actions = new QWidget(panel());
    m_actions->setObjectName(QStringLiteral("actionRow"));
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 6, 0, 0);
    actions->addStretch(1);
    m_cancelButton = actionButton(QStringLiteral("cancelButton"), QStringLiteral("انصراف"), QStringLiteral("text"));
    m_saveButton = actionButton(QStringLiteral("saveButton"),
                                isEdit() ? QStringLiteral("ذخیره تغییرات") : QStringLiteral("ثبت نامه"),
                                QStringLiteral("filled"));
    m_saveButton->setIcon(registerIcon(RegisterIcon::Save, Qt::white, 18));
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &LetterFormDialog::save);
    actions->addWidget(m_cancelButton);
    actions->addWidget(m_saveButton);
    column->addWidget(m_actions);
    // The action row stays hidden until a kind is chosen, so the chooser page shows no save
    // button.
    m_actions->hide();

    // If the opening values already carry a kind, the form is built at once and the chooser is
    // never shown. Only otherwise does the panel take its narrow chooser size and start the
    // sequence preview.
    if (m_kind) {
        chooseKind(*m_kind);
    } else {
        panel()->setFixedWidth(500);
        panel()->setMaximumHeight(680);
        renderTitle();
        prepareOutNumber();
    }
}

// When editing, the title holds the record's kind and number, with digits converted by enToFa. A
// new letter gets a generic title until a kind is chosen, then a title that names the kind.
QString LetterFormDialog::title() const
{
    if (isEdit())
        return enToFa(QStringLiteral("ویرایش نامه ") + letterKindLabel(m_record->kind) + QStringLiteral(" شماره ")
                      + m_record->number);
    if (!m_kind)
        return QStringLiteral("ثبت نامه جدید");
    return QStringLiteral("ثبت نامه ") + letterKindLabel(*m_kind);
}

void LetterFormDialog::renderTitle() { m_title->setText(title()); }

QWidget *LetterFormDialog::buildChooser()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(12);
    auto *question = new QLabel(
        QStringLiteral(
            "این نامه از دفترخانه ارسال می‌شود یا به دفترخانه رسیده است؟"),
        page);
    question->setWordWrap(true);
    question->setFont(AppTheme::font(AppTheme::Vazir, 13));
    question->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    column->addWidget(question);
    column->addWidget(kindOption(LetterKind::Out));
    column->addWidget(kindOption(LetterKind::In));
    return page;
}

QWidget *LetterFormDialog::kindOption(const QString &kind)
{
    // The kind is captured by value, so each option's callback chooses its own kind.
    return LetterFormParts::kindOption(kind, [this, kind] { chooseKind(kind); });
}

void LetterFormDialog::chooseKind(const QString &kind)
{
    // The form is built only once; a second call returns without doing anything.
    if (m_form)
        return;
    m_kind = kind;
    m_form = buildForm();
    m_stack->addWidget(m_form);
    m_stack->setCurrentWidget(m_form);
    m_actions->show();
    // This clears the 500-pixel width limits set for the chooser before the panel takes the larger
    // fixed form size.
    panel()->setMinimumWidth(0);
    panel()->setMaximumWidth(QWIDGETSIZE_MAX);
    panel()->setFixedSize(900, 640);
    // The render calls must come after buildForm because they fill widgets that buildForm creates.
    renderTitle();
    renderNumber();
    renderDateTime();
    renderParty();
    renderRelated();
    renderAttachments();
}

QWidget *LetterFormDialog::sectionTitle(const QString &title, QWidget *button)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 4);
    auto *label = new QLabel(title, row);
    label->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::Bold));
    auto *rule = new QFrame(row);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #E6EBF3;"));
    layout->addWidget(label);
    layout->addWidget(rule, 1);
    layout->addWidget(button);
    return row;
}

// The left column sits in a 420px scroll area and holds the number, status, date, party, related
// and attachment fields; the text column takes the rest of the width. The saving layer is parented
// to the panel rather than this page, and it stays hidden until setSaving shows it.
QWidget *LetterFormDialog::buildForm()
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto *scroll = new QScrollArea(page);
    scroll->setFixedWidth(420);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area and its viewport contents are made transparent so the panel background shows
    // through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *first = new QWidget;
    auto *col = new QVBoxLayout(first);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(8);

    auto *numberRow = new QHBoxLayout;
    numberRow->addWidget(buildNumberField(first));
    numberRow->addLayout(buildStatusField(first), 1);
    col->addLayout(numberRow);
    col->addLayout(buildDateRow(first));
    buildPartyRows(first, col);
    buildRelatedRows(first, col);
    buildAttachmentRows(first, col);
    col->addStretch(1);
    scroll->setWidget(first);
    row->addWidget(scroll);

    auto *vline = new QFrame(page);
    vline->setFrameShape(QFrame::VLine);
    vline->setStyleSheet(QStringLiteral("color: #E6EBF3;"));
    row->addWidget(vline);

    row->addLayout(buildTextColumn(page), 1);

    m_savingLayer = LetterFormParts::savingLayer(panel());
    m_savingLayer->hide();
    return page;
}

// The number field and its note; outgoing letters show the year before the sequence.
QWidget *LetterFormDialog::buildNumberField(QWidget *first)
{
    // This dereferences m_kind without a check; it is only reached through chooseKind, after
    // m_kind has been set.
    const bool out = *m_kind == LetterKind::Out;
    auto *numberBox = new QWidget(first);
    numberBox->setFixedWidth(220);
    auto *numberCol = new QVBoxLayout(numberBox);
    numberCol->setContentsMargins(0, 0, 0, 0);
    numberCol->setSpacing(3);
    m_numberLabel = fieldLabel(out ? QStringLiteral("شماره نامه صادره *") : QStringLiteral("شماره نامه وارده *"),
                               numberBox);
    numberCol->addWidget(m_numberLabel);
    auto *field = new QWidget(numberBox);
    field->setObjectName(QStringLiteral("numberField"));
    // Forcing left-to-right keeps the icon, the year prefix and the sequence in that visual order
    // whatever the surrounding layout direction.
    field->setLayoutDirection(Qt::LeftToRight);
    field->setAttribute(Qt::WA_StyledBackground);
    field->setStyleSheet(
        QStringLiteral("QWidget#numberField { background: white; border: 1px solid #D3DBE8; border-radius: 10px; }"
                       "QLineEdit { border: none; background: transparent; }"));
    auto *fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(8, 2, 8, 2);
    fieldRow->setSpacing(0);
    auto *numberIcon = new QLabel(field);
    numberIcon->setPixmap(
        registerIcon(RegisterIcon::Number, QColor::fromRgba(AppTheme::OnSurfaceVariant), 18).pixmap(18, 18));
    fieldRow->addWidget(numberIcon);
    fieldRow->addSpacing(6);
    const QFont numberFont = AppTheme::font(AppTheme::IranSans, 16);
    m_yearPrefix = new QLabel(field);
    m_yearPrefix->setObjectName(QStringLiteral("yearPrefix"));
    m_yearPrefix->setFont(numberFont);
    m_yearPrefix->setStyleSheet(QStringLiteral("color: #9AA4B8;"));
    // Both line edits are always created but only one is visible for a given kind; values() reads
    // both of them.
    m_seq = new QLineEdit(field);
    m_seq->setObjectName(QStringLiteral("seqField"));
    m_seq->setFont(numberFont);
    m_incoming = new QLineEdit(field);
    m_incoming->setObjectName(QStringLiteral("incomingField"));
    m_incoming->setFont(numberFont);
    // When editing, an outgoing letter shows its numberSeq if it has one, and an incoming letter
    // shows its full number text. For a new letter, a sequence preview that arrived before the
    // kind was chosen is filled in here; a later one is filled in by prepareOutNumber's callback.
    if (m_record) {
        if (out && m_record->numberSeq)
            m_seq->setText(QString::number(*m_record->numberSeq));
        if (!out)
            m_incoming->setText(m_record->number);
    } else if (m_previewLoaded && m_previewSeq) {
        // The preview came before the kind was chosen.
        m_seq->setText(QString::number(*m_previewSeq));
    }
    installLetterFilter(m_seq, &LetterFilters::seq);
    installLetterFilter(m_incoming, &LetterFilters::incoming);
    fieldRow->addWidget(m_yearPrefix);
    fieldRow->addWidget(m_seq, 1);
    fieldRow->addWidget(m_incoming, 1);
    m_yearPrefix->setVisible(out);
    m_seq->setVisible(out);
    m_incoming->setVisible(!out);
    numberCol->addWidget(field);
    m_numberNote = new QLabel(numberBox);
    m_numberNote->setObjectName(QStringLiteral("numberNote"));
    m_numberNote->setFont(AppTheme::font(AppTheme::Vazir, 11));
    m_numberNote->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    numberCol->addWidget(m_numberNote);
    return numberBox;
}

QLayout *LetterFormDialog::buildStatusField(QWidget *first)
{
    auto *statusCol = new QVBoxLayout;
    statusCol->setSpacing(3);
    statusCol->addWidget(fieldLabel(QStringLiteral("وضعیت *"), first));
    m_statusBox = new QComboBox(first);
    m_statusBox->setObjectName(QStringLiteral("statusField"));
    m_statusBox->setMinimumHeight(40);
    m_statusBox->setPlaceholderText(QStringLiteral("انتخاب وضعیت"));
    for (const QString &status : letterStatuses())
        m_statusBox->addItem(registerIcon(RegisterIcon::Flag, letterStatusColor(status), 16), letterStatusLabel(status),
                             status);
    // An index of -1 leaves the box empty so its placeholder shows when no status is set.
    m_statusBox->setCurrentIndex(m_status ? m_statusBox->findData(*m_status) : -1);
    // activated fires only on a user's choice, not on setCurrentIndex, so setStatus does not loop
    // back here. m_status stores the item data, which is the status key rather than its display
    // label.
    connect(m_statusBox, &QComboBox::activated, this,
            [this](int i) { m_status = m_statusBox->itemData(i).toString(); });
    statusCol->addWidget(m_statusBox);
    statusCol->addStretch(1);
    return statusCol;
}

QLayout *LetterFormDialog::buildDateRow(QWidget *first)
{
    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(8);
    auto *dateCol = new QVBoxLayout;
    dateCol->setSpacing(3);
    dateCol->addWidget(fieldLabel(QStringLiteral("تاریخ *"), first));
    m_dateBox = pickerBox(RegisterIcon::Calendar, QStringLiteral("dateBox"), first);
    m_dateBox->setFont(AppTheme::font(AppTheme::IranSans, 16));
    // The date changes only when the picker returns a value; a picker result with no value leaves
    // m_date as it was.
    connect(m_dateBox, &QPushButton::clicked, this, [this] {
        if (const std::optional<JalaliDate> picked = showJalaliDatePicker(this, m_date))
            setDate(*picked);
    });
    dateCol->addWidget(m_dateBox);
    auto *timeCol = new QVBoxLayout;
    timeCol->setSpacing(3);
    timeCol->addWidget(fieldLabel(QStringLiteral("ساعت *"), first));
    m_timeBox = pickerBox(RegisterIcon::Clock, QStringLiteral("timeBox"), first);
    m_timeBox->setFixedWidth(115);
    m_timeBox->setFont(AppTheme::font(AppTheme::IranSans, 16));
    connect(m_timeBox, &QPushButton::clicked, this, [this] {
        if (const std::optional<QTime> picked = showTimeInputPicker(this, m_time, QStringLiteral("ساعت نامه")))
            setTime(*picked);
    });
    timeCol->addWidget(m_timeBox);
    auto *now = new QPushButton(QStringLiteral("همین الان"), first);
    now->setObjectName(QStringLiteral("nowButton"));
    now->setProperty("variant", QStringLiteral("outlined"));
    now->setMinimumHeight(40);
    // The members are set directly and the seconds are dropped, so 14:05:37 becomes 14:05,
    // matching the HH:mm display.
    connect(now, &QPushButton::clicked, this, [this] {
        m_date = JalaliDate::today();
        const QTime t = Clock::currentLocal().time();
        m_time = QTime(t.hour(), t.minute());
        renderDateTime();
    });
    dateRow->addLayout(dateCol, 1);
    dateRow->addLayout(timeCol);
    dateRow->addWidget(now, 0, Qt::AlignBottom);
    return dateRow;
}

void LetterFormDialog::buildPartyRows(QWidget *first, QVBoxLayout *col)
{
    const bool out = *m_kind == LetterKind::Out;
    col->addWidget(fieldLabel(out ? QStringLiteral("گیرنده *") : QStringLiteral("فرستنده *"), first));
    // partyField stores the label it creates in m_partyText, which renderParty then updates.
    m_partyBox = partyField(first, &m_partyText);
    connect(m_partyBox, &QPushButton::clicked, this, &LetterFormDialog::pickParty);
    col->addWidget(m_partyBox);
    // renderParty controls whether this note is visible.
    m_partyNote = new QLabel(QStringLiteral("این نام هنگام ثبت به لیست اضافه می‌شود"),
                             first);
    m_partyNote->setObjectName(QStringLiteral("partyNote"));
    m_partyNote->setFont(AppTheme::font(AppTheme::Vazir, 11));
    m_partyNote->setStyleSheet(QStringLiteral("color: #388E3C;"));
    col->addWidget(m_partyNote);
}

void LetterFormDialog::buildRelatedRows(QWidget *first, QVBoxLayout *col)
{
    auto *addRelated = new QPushButton(registerIcon(RegisterIcon::Link, QColor::fromRgba(AppTheme::Primary), 16),
                                       QStringLiteral("افزودن"), first);
    addRelated->setObjectName(QStringLiteral("addRelated"));
    addRelated->setProperty("variant", QStringLiteral("text"));
    connect(addRelated, &QPushButton::clicked, this, &LetterFormDialog::pickRelated);
    col->addWidget(sectionTitle(QStringLiteral("نامه‌های مرتبط"), addRelated));
    m_noRelated = new QLabel(QStringLiteral("نامه مرتبطی انتخاب نشده است"), first);
    m_noRelated->setObjectName(QStringLiteral("noRelated"));
    m_noRelated->setFont(AppTheme::font(AppTheme::Vazir, 12));
    m_noRelated->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    col->addWidget(m_noRelated);
    m_relatedChips = new QWidget(first);
    // The FlowLayout installs itself on m_relatedChips; renderRelated gets it back through
    // layout().
    new FlowLayout(m_relatedChips, 0, 6, 6);
    col->addWidget(m_relatedChips);
}

void LetterFormDialog::buildAttachmentRows(QWidget *first, QVBoxLayout *col)
{
    auto *addFile = new QPushButton(registerIcon(RegisterIcon::Clip, QColor::fromRgba(AppTheme::Primary), 16),
                                    QStringLiteral("افزودن فایل"), first);
    addFile->setObjectName(QStringLiteral("addFile"));
    addFile->setProperty("variant", QStringLiteral("text"));
    connect(addFile, &QPushButton::clicked, this, &LetterFormDialog::pickAttachment);
    col->addWidget(sectionTitle(QStringLiteral("پیوست‌ها"), addFile));
    // renderAttachments empties and refills this layout on every change.
    m_tiles = new QVBoxLayout;
    m_tiles->setSpacing(6);
    col->addLayout(m_tiles);
}

// The subject and the body.
QLayout *LetterFormDialog::buildTextColumn(QWidget *page)
{
    auto *second = new QVBoxLayout;
    second->setSpacing(3);
    second->addWidget(fieldLabel(QStringLiteral("موضوع (اختیاری)"), page));
    m_subject = new QLineEdit(page);
    m_subject->setObjectName(QStringLiteral("subjectField"));
    m_subject->setMinimumHeight(40);
    m_subject->addAction(registerIcon(RegisterIcon::Subject, QColor::fromRgba(AppTheme::OnSurfaceVariant)),
                         QLineEdit::LeadingPosition);
    if (m_record)
        m_subject->setText(m_record->subject);
    // The subject field reuses the party input filter.
    installLetterFilter(m_subject, &LetterFilters::party);
    second->addWidget(m_subject);
    second->addSpacing(6);
    second->addWidget(fieldLabel(QStringLiteral("متن نامه *"), page));
    m_body = new QTextEdit(page);
    m_body->setObjectName(QStringLiteral("bodyField"));
    // Accepting only plain text drops any formatting from pasted content, so the body stays plain
    // text.
    m_body->setAcceptRichText(false);
    m_body->setFont(AppTheme::font(AppTheme::Vazir, 14));
    m_body->setStyleSheet(QStringLiteral(
        "QTextEdit { background: white; border: 1px solid #D3DBE8; border-radius: 10px; padding: 6px; }"));
    if (m_record)
        m_body->setPlainText(m_record->body);
    // This merges a proportional 180% line height into every block that exists when it runs.
    const auto spaceLines = [this] {
        QTextCursor cursor(m_body->document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(180, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(format);
    };
    spaceLines();
    connect(m_body, &QTextEdit::textChanged, this, [this] {
        // At most 50,000 characters: a longer paste is cut.
        const QString text = m_body->toPlainText();
        // For example, a paste that brings the text to 50,010 characters is cut to the first
        // 50,000. The QSignalBlocker stops setPlainText from firing this handler again. The cursor
        // is moved to the end because setPlainText resets it.
        if (text.size() > kBodyLimit) {
            const QSignalBlocker block(m_body);
            m_body->setPlainText(text.left(kBodyLimit));
            m_body->moveCursor(QTextCursor::End);
        }
    });
    second->addWidget(m_body, 1);
    return second;
}

void LetterFormDialog::renderNumber()
{
    const bool out = *m_kind == LetterKind::Out;
    m_yearPrefix->setText(QString::number(m_numberYear));
    // An outgoing letter being edited shows its registration year, a new outgoing letter shows a
    // note about the automatic year, and an incoming letter shows a fixed hint.
    m_numberNote->setText(out ? (isEdit() ? QStringLiteral("سال ثبت: ") + QString::number(m_numberYear)
                                          : QStringLiteral("شماره ردیف (سال خودکار)"))
                              : QStringLiteral("عدد و /"));
}

void LetterFormDialog::renderDateTime()
{
    // This returns early until the form exists; the "now" button and chooseKind call it after
    // that.
    if (!m_dateBox)
        return;
    m_dateBox->setText(enToFa(formatJalaliDate(m_date.year, m_date.month, m_date.day)));
    m_timeBox->setText(enToFa(m_time.toString(QStringLiteral("HH:mm"))));
}

void LetterFormDialog::renderParty()
{
    if (!m_partyBox)
        return;
    const bool out = *m_kind == LetterKind::Out;
    const QString placeholder = out ? QStringLiteral("گیرنده *") : QStringLiteral("فرستنده *");
    // An empty party shows the kind's placeholder in a lighter colour. The "empty" property is
    // exposed for stylesheet selectors.
    const QString shown = m_party.isEmpty() ? placeholder : m_party;
    m_partyText->setText(shown);
    m_partyText->setColor(m_party.isEmpty() ? QColor(0x9A, 0xA4, 0xB8) : QColor(0x1B, 0x23, 0x33));
    m_partyBox->setProperty("empty", m_party.isEmpty());
    // The note shows only when the chosen party is marked to be saved as a contact and is not
    // empty.
    m_partyNote->setVisible(m_saveContact && !m_party.isEmpty());
}

void LetterFormDialog::renderRelated()
{
    if (!m_relatedChips)
        return;
    QLayout *flow = m_relatedChips->layout();
    // takeAt(0) is repeated until it returns null, and each item and its widget are deleted, so
    // the whole chip list is rebuilt from m_related.
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_noRelated->setVisible(m_related.isEmpty());
    for (const LetterRecord &letter : std::as_const(m_related)) {
        auto *chip = new QWidget(m_relatedChips);
        chip->setObjectName(QStringLiteral("relatedChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral(
            "QWidget#relatedChip { background: #F1F5FB; border: 1px solid #D3DBE8; border-radius: 14px; }"));
        auto *line = new QHBoxLayout(chip);
        line->setContentsMargins(10, 2, 4, 2);
        line->setSpacing(2);
        auto *text = new QLabel(enToFa(letterKindLabel(letter.kind) + QStringLiteral(" ") + letter.number
                                       + QStringLiteral(" - ") + letter.party),
                                chip);
        text->setObjectName(QStringLiteral("chipText"));
        text->setTextFormat(Qt::PlainText);
        text->setFont(AppTheme::font(AppTheme::Vazir, 12));
        auto *remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("removeRelated"));
        remove->setIcon(registerIcon(RegisterIcon::Close, QColor::fromRgba(AppTheme::OnSurfaceVariant), 14));
        remove->setAutoRaise(true);
        // While saving, the remove buttons are created disabled, matching setSaving.
        remove->setEnabled(!m_saving);
        // The id is captured rather than a position, so removal matches the record by id.
        const qint64 id = letter.id;
        connect(remove, &QToolButton::clicked, this, [this, id] {
            m_related.removeIf([id](const LetterRecord &r) { return r.id == id; });
            renderRelated();
        });
        line->addWidget(text);
        line->addWidget(remove);
        flow->addWidget(chip);
    }
}

void LetterFormDialog::renderAttachments()
{
    if (!m_tiles)
        return;
    while (QLayoutItem *item = m_tiles->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Each call appends one row to m_tiles; isNew selects the object name, the background and the
    // "new" marker.
    const auto tile = [this](bool pdf, const QString &name, qint64 size, bool isNew, std::function<void()> remove) {
        auto *box = new QWidget;
        box->setObjectName(isNew ? QStringLiteral("newTile") : QStringLiteral("keptTile"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(
            QStringLiteral("QWidget#%1 { background: %2; border: 1px solid #D3DBE8; border-radius: 10px; }")
                .arg(box->objectName(), isNew ? QStringLiteral("#EEF7EE") : QStringLiteral("#F5F6F8")));
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(8, 4, 4, 4);
        auto *icon = new QLabel(box);
        icon->setPixmap(registerIcon(pdf ? RegisterIcon::Subject : RegisterIcon::Image,
                                     QColor::fromRgba(pdf ? 0xFFD32F2F : AppTheme::Primary), 20)
                            .pixmap(20, 20));
        auto *label = new QLabel(box);
        label->setObjectName(QStringLiteral("tileName"));
        label->setTextFormat(Qt::PlainText);
        label->setLayoutDirection(Qt::LeftToRight);
        // The Ignored horizontal policy stops long names from widening the column. The name is
        // elided to 200px, and the full name stays in the tooltip.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setToolTip(name);
        label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, 200));
        auto *sizeLabel = new QLabel(enToFaDecimal(formatFileSize(size)), box);
        sizeLabel->setFont(AppTheme::font(AppTheme::Vazir, 12));
        sizeLabel->setStyleSheet(QStringLiteral("color: #5E6A82;"));
        line->addWidget(icon);
        line->addWidget(label, 1);
        line->addWidget(sizeLabel);
        if (isNew) {
            auto *fresh = new QLabel(QStringLiteral("جدید"), box);
            fresh->setStyleSheet(QStringLiteral("color: #388E3C; font-weight: bold;"));
            line->addWidget(fresh);
        }
        auto *removeButton = new QToolButton(box);
        removeButton->setObjectName(QStringLiteral("setAside"));
        removeButton->setToolTip(QStringLiteral("کنار گذاشتن"));
        removeButton->setIcon(registerIcon(RegisterIcon::Close, QColor::fromRgba(0xFFD32F2F), 14));
        removeButton->setAutoRaise(true);
        removeButton->setEnabled(!m_saving);
        connect(removeButton, &QToolButton::clicked, this, std::move(remove));
        line->addWidget(removeButton);
        m_tiles->addWidget(box);
    };

    // anyKept is true if at least one existing attachment has not been set aside.
    bool anyKept = false;
    for (const LetterAttachment &a : std::as_const(m_existingAttachments))
        anyKept = anyKept || !m_removedAttachmentIds.contains(a.id);
    // The format hint appears only when no tile will be drawn.
    if (!anyKept && m_newAttachments.isEmpty()) {
        // The hint opens with Latin names: a right-to-left mark keeps the sentence
        // right to left, and each name is isolated so the list keeps its order.
        auto *hint = new QLabel(QChar(0x200F) + leftToRight(QStringLiteral("JPG")) + QStringLiteral("، ")
                                + leftToRight(QStringLiteral("PNG")) + QStringLiteral("، ")
                                + leftToRight(QStringLiteral("WEBP")) + QStringLiteral(" یا ")
                                + leftToRight(QStringLiteral("PDF"))
                                + QStringLiteral(" - حداکثر ۲۰ مگابایت برای هر فایل"));
        hint->setObjectName(QStringLiteral("attachmentHint"));
        hint->setFont(AppTheme::font(AppTheme::Vazir, 12));
        hint->setStyleSheet(QStringLiteral("color: #5E6A82;"));
        m_tiles->addWidget(hint);
    }
    for (const LetterAttachment &a : std::as_const(m_existingAttachments)) {
        if (m_removedAttachmentIds.contains(a.id))
            continue;
        const qint64 id = a.id;
        // An existing attachment counts as a PDF only on an exact MIME match. A new attachment
        // counts as a PDF whenever its MIME type is not image/.
        tile(a.mime == QStringLiteral("application/pdf"), a.originalName, a.size, false,
             [this, id] { setAsideAttachment(id); });
    }
    for (int i = 0; i < m_newAttachments.size(); ++i) {
        const LetterAttachmentInfo &info = m_newAttachments.at(i);
        // The index is captured. removeNewAttachment re-renders every tile, so the indices
        // captured in the new closures match the list again.
        tile(!info.mime.startsWith(QStringLiteral("image/")), info.originalName, info.size, true,
             [this, i] { removeNewAttachment(i); });
    }
    if (!m_removedAttachmentIds.isEmpty()) {
        // One button brings back every set-aside attachment, and its text shows how many there
        // are.
        auto *restore = new QPushButton(
            enToFa(QStringLiteral("بازگرداندن %1 پیوست کنار گذاشته شده").arg(m_removedAttachmentIds.size())));
        restore->setObjectName(QStringLiteral("restoreAttachments"));
        restore->setProperty("variant", QStringLiteral("text"));
        restore->setEnabled(!m_saving);
        connect(restore, &QPushButton::clicked, this, &LetterFormDialog::restoreAttachments);
        auto *holder = new QWidget;
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(restore);
        line->addStretch(1);
        m_tiles->addWidget(holder);
    }
}

void LetterFormDialog::setParty(const QString &party, bool saveContact)
{
    // saveContact is stored with the name; values() passes it on, and renderParty uses it to show
    // the note.
    m_party = party;
    m_saveContact = saveContact;
    renderParty();
}

void LetterFormDialog::setStatus(const QString &status)
{
    m_status = status;
    // If the status is unknown, findData returns -1 and the selection is cleared, but m_status
    // still holds the given string.
    if (m_statusBox)
        m_statusBox->setCurrentIndex(m_statusBox->findData(status));
}

void LetterFormDialog::addRelated(const LetterRecord &letter)
{
    // A letter whose id is already in the list is ignored, so each related letter appears once.
    for (const LetterRecord &r : std::as_const(m_related)) {
        if (r.id == letter.id)
            return;
    }
    m_related.append(letter);
    renderRelated();
}

void LetterFormDialog::setAsideAttachment(qint64 id)
{
    // Set-aside ids are kept in a set, so setting the same one aside twice has no extra effect.
    // values() passes them on as removedAttachmentIds.
    m_removedAttachmentIds.insert(id);
    renderAttachments();
}

void LetterFormDialog::restoreAttachments()
{
    m_removedAttachmentIds.clear();
    renderAttachments();
}

void LetterFormDialog::removeNewAttachment(int index)
{
    // An index outside the list is ignored, but the tiles are still re-rendered.
    if (index >= 0 && index < m_newAttachments.size())
        m_newAttachments.removeAt(index);
    renderAttachments();
}

void LetterFormDialog::prepareOutNumber()
{
    const int year = JalaliDate::today().year;
    // The result arrives asynchronously with the dialog as its context. The sequence box is filled
    // only if it is still empty, so a number the user typed is never overwritten. The number row
    // is re-rendered only once the form exists.
    LetterForm::nextSeqPreview(m_archivePath, year)
        .then(this,
              [this, year](qint64 seq) {
                  m_numberYear = year;
                  m_previewSeq = seq;
                  m_previewLoaded = true;
                  if (m_seq && m_seq->text().isEmpty())
                      m_seq->setText(QString::number(seq));
                  if (m_yearPrefix)
                      renderNumber();
              })
        .onFailed(this, [] {});
}

void LetterFormDialog::pickParty()
{
    if (m_saving || !m_kind)
        return;
    // The QPointer lets the callback do nothing if the dialog has been destroyed before the picker
    // answers.
    QPointer<LetterFormDialog> self(this);
    PartyPickerDialog::ask(this, m_archivePath, *m_kind, m_party, [self](std::optional<PartyPickResult> picked) {
        if (self && picked)
            self->setParty(picked->name, picked->saveContact);
    });
}

void LetterFormDialog::pickRelated()
{
    if (m_saving)
        return;
    // The picker is told to leave out the letter being edited and every letter already linked.
    QSet<qint64> exclude;
    if (m_record)
        exclude.insert(m_record->id);
    for (const LetterRecord &r : std::as_const(m_related))
        exclude.insert(r.id);
    QPointer<LetterFormDialog> self(this);
    LetterPickerDialog::ask(this, m_archivePath, exclude, [self](std::optional<LetterRecord> picked) {
        if (self && picked)
            self->addRelated(*picked);
    });
}

void LetterFormDialog::pickAttachment()
{
    if (m_saving)
        return;
    m_chooseFile(this).then(this, [this](const std::optional<QString> &path) {
        // m_saving is checked again because saving may have started while the file chooser was
        // open.
        if (path && !path->isEmpty() && !m_saving)
            addAttachment(*path);
    });
}

void LetterFormDialog::addAttachment(const QString &path)
{
    // The duplicate check compares source paths of the attachments already added before the
    // asynchronous inspection starts.
    if (LetterForm::alreadyPicked(newAttachmentPaths(), path)) {
        toast(QStringLiteral("این فایل قبلاً انتخاب شده است"));
        return;
    }
    // A failed inspection shows its error text as a toast and adds nothing.
    LetterForm::inspectAttachment(path).then(this, [this](const LetterFormAnswer<LetterAttachmentInfo> &picked) {
        if (!picked.value) {
            toast(picked.error);
            return;
        }
        m_newAttachments.append(*picked.value);
        renderAttachments();
    });
}

QStringList LetterFormDialog::newAttachmentPaths() const
{
    QStringList paths;
    for (const LetterAttachmentInfo &info : m_newAttachments)
        paths.append(info.sourcePath);
    return paths;
}

// This takes a snapshot of the form state. Before the form is built, the widget pointers are null
// and the text fields come out empty. previewSeq is set only after a preview has arrived.
LetterFormValues LetterFormDialog::values() const
{
    LetterFormValues v;
    v.kind = m_kind;
    v.edit = isEdit();
    v.numberYear = m_numberYear;
    if (m_previewLoaded)
        v.previewSeq = m_previewSeq;
    v.seqText = m_seq ? m_seq->text() : QString();
    v.incomingText = m_incoming ? m_incoming->text() : QString();
    v.time = m_time;
    LetterDraft &f = v.fields;
    f.date = m_date;
    f.party = m_party;
    f.saveContact = m_saveContact;
    f.status = m_status;
    f.subject = m_subject ? m_subject->text() : QString();
    f.body = m_body ? m_body->toPlainText() : QString();
    f.newAttachmentPaths = newAttachmentPaths();
    f.removedAttachmentIds = m_removedAttachmentIds;
    for (const LetterRecord &r : m_related)
        f.relatedIds.insert(r.id);
    return v;
}

// Validation, draft building and time formatting all delegate to LetterForm, working from the same
// snapshot or member state.
std::optional<QString> LetterFormDialog::check() const { return LetterForm::check(values()); }

LetterDraft LetterFormDialog::draft() const { return LetterForm::draft(values()); }

QString LetterFormDialog::timeHm() const { return LetterForm::timeHm(m_time); }

void LetterFormDialog::save()
{
    // This guard stops a second click from starting another save while one is running.
    if (m_saving)
        return;
    const LetterFormValues v = values();
    if (const std::optional<QString> problem = LetterForm::check(v)) {
        toast(*problem);
        return;
    }
    // The form is locked before the asynchronous save starts. On failure it is unlocked and the
    // error shown; on success the result is stored in m_result before accept().
    setSaving(true);
    LetterForm::save(m_archivePath, LetterForm::draft(v), m_record)
        .then(this, [this](const LetterFormAnswer<LetterSaveResult> &saved) {
            if (!saved.value) {
                setSaving(false);
                toast(saved.error);
                return;
            }
            m_result = saved.value;
            accept();
        });
}

// Disabling m_form disables the whole form page. The status box cursor is set explicitly. raise()
// puts the saving layer above its siblings so it covers the form.
void LetterFormDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_close->setEnabled(!saving);
    m_cancelButton->setEnabled(!saving);
    m_saveButton->setEnabled(!saving);
    if (m_form)
        m_form->setEnabled(!saving);
    if (m_statusBox)
        m_statusBox->setCursor(saving ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
    if (m_savingLayer) {
        m_savingLayer->setVisible(saving);
        m_savingLayer->raise();
    }
}

void LetterFormDialog::toast(const QString &message)
{
    // Every toast from this form uses the error colour.
    showAppToast(this, message, QColor::fromRgba(ToastColor::Error));
}

LetterFormDialog *LetterFormDialog::ask(QWidget *parent, const QString &archivePath,
                                        const std::optional<LetterRecord> &record,
                                        std::function<void(std::optional<LetterSaveResult>)> done)
{
    // No chooseFile argument is passed, so the dialog uses pickerFileChooser.
    return openAsking(new LetterFormDialog(parent, archivePath, record), std::move(done));
}

} // namespace velunor
