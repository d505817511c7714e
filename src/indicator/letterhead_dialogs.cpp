/*
 * Builds two modal overlays used around letter printing: one edits the office letterhead stored
 * for an archive, and one asks which optional blocks go on a printed letter. LetterheadDialog
 * shows a busy page, loads the stored letterhead on the archive database thread, then swaps to a
 * scrolling form whose line edits and error labels are kept in hashes keyed by the field keys of
 * fieldSpecs. Saving validates locally first, then writes on the database thread while the form is
 * locked, and accepts with the returned warnings. PrintOptionsDialog keeps one optional yes/no
 * answer per question, repaints every row from those answers in render, and accepts only once each
 * visible question has an answer.
 */
#include "indicator/letterhead_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"
#include "core/ui/menu_icons.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_letters.h"
#include "indicator/app_toast.h"
#include "indicator/letter_input_filters.h"

namespace velunor {

namespace {

// One form field: its key is the object name of the edit and the hash key in m_fields and
// m_errors, required only adds the star to the caption, and filter is installed on the edit to
// shape what can be typed.
struct FieldSpec {
    const char *key;
    QString caption;
    bool required;
    QString (*filter)(const QString &);
    MenuIcon icon;
};

// The list is built once on first call and shared by every dialog. Its order is the form order,
// and phone2 must come after phone1, because phone2 is added to the row that phone1 creates.
const QList<FieldSpec> &fieldSpecs()
{
    static const QList<FieldSpec> specs{
        {"officeNumber", QStringLiteral("شماره دفتر"), true, &LetterFilters::officeNumber, MenuIcon::Tag},
        {"city", QStringLiteral("شهر"), true, &LetterheadRules::city, MenuIcon::City},
        {"notaryName", QStringLiteral("نام و نام خانوادگی سردفتر"), true, &LetterheadRules::notaryName,
         MenuIcon::Person},
        {"address", QStringLiteral("آدرس"), true, &LetterheadRules::address, MenuIcon::Place},
        {"phone1", QStringLiteral("تلفن اول"), true, &LetterheadRules::phone, MenuIcon::Phone},
        {"phone2", QStringLiteral("تلفن دوم"), false, &LetterheadRules::phone, MenuIcon::Phone},
        {"email", QStringLiteral("ایمیل"), false, &LetterheadRules::email, MenuIcon::AlternateEmail},
    };
    return specs;
}

// Style for the chosen part of a yes/no pair; kPlainPart is the style for an unchosen part.
const QString kPrimaryPart = QStringLiteral(
    "QPushButton { background: #3976DF; color: white; border: 1px solid #3976DF; padding: 4px 12px; }");
const QString kPlainPart = QStringLiteral(
    "QPushButton { background: #F1F5FB; color: #1B2333; border: 1px solid #D3DBE8; padding: 4px 12px; }");

} // namespace

// The escape-only dismissal means a click outside the panel does not close the dialog. The load
// started at the end of the constructor runs asynchronously, so the dialog first shows page 0 of
// m_body, the busy bar, until load switches it to page 1.
LetterheadDialog::LetterheadDialog(QWidget *parent, QString archivePath)
    : ModalOverlayHost(parent, 14, EscapeOnly)
    , m_archivePath(std::move(archivePath))
{
    setObjectName(QStringLiteral("letterheadDialog"));
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("تنظیمات سربرگ دفترخانه"), panel());
    title->setFont(AppTheme::font(AppTheme::Vazir, 17, QFont::Bold));
    column->addWidget(title);

    // Page 0 is the busy page and page 1 is the form. load and its failure handler both switch to
    // index 1, so the order of the two addWidget calls matters.
    m_body = new QStackedWidget(panel());
    auto *spinnerPage = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    auto *spinner = new QProgressBar(spinnerPage);
    // A range of 0 to 0 makes QProgressBar show an endless busy animation instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(140, 6);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(spinnerPage);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *fields = new QWidget;
    // A fixed width keeps the form column the same width whatever the scroll area's size is; the
    // height scrolls instead.
    fields->setFixedWidth(480);
    auto *form = new QVBoxLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(6);
    // Set when phone1 is reached and reused for phone2, so both phone boxes share one horizontal
    // row with equal stretch.
    QHBoxLayout *phones = nullptr;
    for (const FieldSpec &spec : fieldSpecs()) {
        const QString key = QString::fromLatin1(spec.key);
        auto *box = new QWidget(fields);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(2);
        auto *caption = new QLabel(spec.caption + (spec.required ? QStringLiteral(" *") : QString()), box);
        caption->setObjectName(key + QStringLiteral("Label"));
        caption->setFont(AppTheme::font(AppTheme::Vazir, 12, QFont::DemiBold));
        auto *edit = new QLineEdit(box);
        edit->setObjectName(key);
        // No minimum of its own: the field keeps its whole height (the column scrolls
        // instead), also beside a phone field with a message under it.
        edit->setStyleSheet(QStringLiteral("QLineEdit { border-radius: 10px; }"));
        // The icon stands at the field's right, its start, also in the left-to-right email field.
        const QIcon icon(menuIconPixmap(spec.icon, 18, QColor::fromRgba(AppTheme::OnSurfaceVariant)));
        // Only the email field is forced left-to-right. The other fields keep the dialog's
        // direction, so for them the leading position is the start of the text.
        if (key == QLatin1String("email")) {
            edit->setLayoutDirection(Qt::LeftToRight);
            edit->addAction(icon, QLineEdit::TrailingPosition);
        } else {
            edit->addAction(icon, QLineEdit::LeadingPosition);
        }
        // Each edit gets the filter named in its FieldSpec. Values restored by load go through
        // setTextWithoutFilter instead.
        installLetterFilter(edit, spec.filter);
        auto *error = new QLabel(box);
        error->setObjectName(key + QStringLiteral("Error"));
        error->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
        // Error labels start hidden. fieldError treats a hidden label as no error, so the label's
        // stale text never leaks out.
        error->hide();
        boxLayout->addWidget(caption);
        boxLayout->addWidget(edit);
        boxLayout->addWidget(error);
        // A message under one phone field leaves the other where it was.
        boxLayout->addStretch(1);
        // Both hashes get an entry for all seven keys, which lets typed, load and setErrors look
        // up any field key without a null check.
        m_fields.insert(key, edit);
        m_errors.insert(key, error);
        if (key == QLatin1String("phone1")) {
            phones = new QHBoxLayout;
            phones->setSpacing(10);
            phones->addWidget(box, 1);
            form->addLayout(phones);
        } else if (key == QLatin1String("phone2")) {
            phones->addWidget(box, 1);
        } else {
            form->addWidget(box);
        }
    }
    // The status line holds a single dialog-wide message, such as a load or save failure, that is
    // not tied to one field.
    m_status = new QLabel(fields);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setWordWrap(true);
    m_status->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 13px;"));
    m_status->hide();
    form->addWidget(m_status);
    scroll->setWidget(fields);
    m_body->addWidget(scroll);
    // A minimum size keeps the panel from shrinking while page 0 with its small busy bar is
    // showing.
    m_body->setMinimumSize(500, 460);
    column->addWidget(m_body, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = actionButton(QStringLiteral("cancelButton"), QStringLiteral("انصراف"), QStringLiteral("text"));
    m_saveButton = actionButton(QStringLiteral("saveButton"), QStringLiteral("ذخیره"), QStringLiteral("filled"));
    // Saving stays off until load has finished, whether the load succeeded or failed. save also
    // checks m_loading, for calls that do not come from the button.
    m_saveButton->setEnabled(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &LetterheadDialog::save);
    actions->addWidget(m_cancel);
    actions->addWidget(m_saveButton);
    column->addLayout(actions);
    load();
}

// An unknown key or a hidden label both give an empty string.
QString LetterheadDialog::fieldError(const QString &key) const
{
    QLabel *label = m_errors.value(key);
    return label && !label->isHidden() ? label->text() : QString();
}

QString LetterheadDialog::statusLine() const { return m_status->isHidden() ? QString() : m_status->text(); }

// Reads the current text of all seven edits as they stand, without validating it. save passes the
// result to LetterheadRules::validate.
Letterhead LetterheadDialog::typed() const
{
    Letterhead l;
    l.officeNumber = m_fields.value(QStringLiteral("officeNumber"))->text();
    l.city = m_fields.value(QStringLiteral("city"))->text();
    l.notaryName = m_fields.value(QStringLiteral("notaryName"))->text();
    l.address = m_fields.value(QStringLiteral("address"))->text();
    l.phone1 = m_fields.value(QStringLiteral("phone1"))->text();
    l.phone2 = m_fields.value(QStringLiteral("phone2"))->text();
    l.email = m_fields.value(QStringLiteral("email"))->text();
    return l;
}

// Only the path is copied into the worker lambda, so the database thread never touches the dialog.
// The continuations run with the dialog as their context object.
void LetterheadDialog::load()
{
    const QString root = m_archivePath;
    ArchiveDb::run([root](ArchiveDatabase &db) { return db.letters().loadLetterhead(root); })
        .then(this,
              [this](const std::optional<Letterhead> &stored) {
                  // An empty optional means no letterhead is stored yet, and the form is shown
                  // with empty fields.
                  if (stored) {
                      const Letterhead &l = *stored;
                      const QList<QPair<QString, QString>> values{{QStringLiteral("officeNumber"), l.officeNumber},
                                                                  {QStringLiteral("city"), l.city},
                                                                  {QStringLiteral("notaryName"), l.notaryName},
                                                                  {QStringLiteral("address"), l.address},
                                                                  {QStringLiteral("phone1"), l.phone1},
                                                                  {QStringLiteral("phone2"), l.phone2},
                                                                  {QStringLiteral("email"), l.email}};
                      for (const auto &[key, value] : values)
                          setTextWithoutFilter(m_fields.value(key), value);
                  }
                  // These three steps repeat in the failure handler, so the form becomes usable
                  // either way. A failed read also leaves a message on the status line.
                  m_loading = false;
                  m_body->setCurrentIndex(1);
                  m_saveButton->setEnabled(true);
              })
        .onFailed(this, [this] {
            m_loading = false;
            m_body->setCurrentIndex(1);
            m_saveButton->setEnabled(true);
            setStatus(QStringLiteral("خواندن تنظیمات سربرگ ناموفق بود"));
        });
}

// All labels are hidden first, so errors from an earlier attempt disappear. Passing an empty set
// clears everything, and keys with no matching label are skipped.
void LetterheadDialog::setErrors(const LetterheadErrors &errors)
{
    for (QLabel *label : std::as_const(m_errors))
        label->hide();
    for (const auto &[key, message] : errors) {
        if (QLabel *label = m_errors.value(key)) {
            label->setText(message);
            label->show();
        }
    }
}

// An empty text hides the line, which is how the callers clear it.
void LetterheadDialog::setStatus(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

// While saving, the dismissal becomes Fixed, so Escape cannot close the dialog mid-write. Every
// edit and both buttons are also disabled, so the letterhead sent to the database cannot be
// changed or cancelled.
void LetterheadDialog::setSaving(bool saving)
{
    m_saving = saving;
    setDismissal(saving ? Fixed : EscapeOnly);
    for (QLineEdit *edit : std::as_const(m_fields))
        edit->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    // Turning saving off does not re-enable the save button while a load is still running.
    m_saveButton->setEnabled(!saving && !m_loading);
    m_saveButton->setText(saving ? QStringLiteral("در حال ذخیره...") : QStringLiteral("ذخیره"));
}

// Validation runs on the GUI thread before any database work. When there are errors, only the
// field labels show them and the status line is cleared, so the two kinds of message never appear
// together.
void LetterheadDialog::save()
{
    // This blocks a second save while one is in flight, and a save before the stored values have
    // arrived.
    if (m_saving || m_loading)
        return;
    const Letterhead letterhead = typed();
    const LetterheadErrors problems = LetterheadRules::validate(letterhead);
    if (!problems.isEmpty()) {
        setErrors(problems);
        setStatus(QString());
        return;
    }
    // The lock is set before the errors and status are cleared. The letterhead is copied into the
    // lambda by value, so later edits cannot reach the worker.
    setSaving(true);
    setErrors({});
    setStatus(QString());
    const QString root = m_archivePath;
    ArchiveDb::run([root, letterhead](ArchiveDatabase &db) { return db.letters().saveLetterhead(root, letterhead); })
        .then(this,
              [this](const QStringList &warnings) {
                  // The dialog is accepted with the warnings the store returned, which may be an
                  // empty list. A cancel leaves m_result empty.
                  m_result = warnings;
                  accept();
              })
        .onFailed(this,
                  [this](const LetterException &e) {
                      // A LetterException carries its own message, which is shown as is. Any other
                      // failure reaches the next handler, which shows a fixed text. Either way the
                      // form is unlocked so the user can retry.
                      setSaving(false);
                      setStatus(e.message());
                  })
        .onFailed(this, [this] {
            setSaving(false);
            setStatus(QStringLiteral("ذخیره تنظیمات سربرگ ناموفق بود"));
        });
}

// Creates the dialog and hands it to openAsking together with done, which gets the dialog's
// result.
LetterheadDialog *LetterheadDialog::ask(QWidget *parent, const QString &archivePath,
                                        std::function<void(std::optional<QStringList>)> done)
{
    return openAsking(new LetterheadDialog(parent, archivePath), std::move(done));
}

// This overlay can be dismissed. The subject and reference rows are always built, but they are
// hidden when the letter has no subject or no related letters.
PrintOptionsDialog::PrintOptionsDialog(QWidget *parent, bool hasSubject, bool hasRelated)
    : ModalOverlayHost(parent, 14, Dismissible)
    , m_hasSubject(hasSubject)
    , m_hasRelated(hasRelated)
{
    setObjectName(QStringLiteral("printOptions"));
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("چاپ نامه"), panel());
    title->setFont(AppTheme::font(AppTheme::Vazir, 17, QFont::Bold));
    column->addWidget(title);
    auto *content = new QWidget(panel());
    content->setFixedWidth(420);
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto *hint = new QLabel(QStringLiteral("وضعیت همه موارد زیر را مشخص کنید"), content);
    hint->setStyleSheet(QStringLiteral("color: #424242; font-size: 12px;"));
    rows->addWidget(hint);
    const QList<std::tuple<QString, QString, QString, QString>> questions{
        {QStringLiteral("party"), QStringLiteral("گیرنده نامه"), QStringLiteral("چاپ شود"), QStringLiteral("چاپ نشود")},
        {QStringLiteral("subject"), QStringLiteral("موضوع نامه"), QStringLiteral("چاپ شود"),
         QStringLiteral("چاپ نشود")},
        {QStringLiteral("reference"), QStringLiteral("ارجاع به نامه‌های مرتبط"),
         QStringLiteral("چاپ شود"), QStringLiteral("چاپ نشود")},
        {QStringLiteral("attachment"), QStringLiteral("پیوست"), QStringLiteral("دارد"), QStringLiteral("ندارد")}};
    // Each question gets a row holding a caption and a yes and a no button. All four keys are
    // inserted into m_answers as unanswered, hidden rows included, so render and submit can look
    // up any key.
    for (const auto &[key, caption, yesText, noText] : questions) {
        auto *row = new QWidget(content);
        row->setObjectName(key + QStringLiteral("Row"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(caption, row);
        label->setObjectName(key + QStringLiteral("Caption"));
        auto *yes = new QPushButton(yesText, row);
        yes->setObjectName(key + QStringLiteral("Yes"));
        auto *no = new QPushButton(noText, row);
        no->setObjectName(key + QStringLiteral("No"));
        for (QPushButton *part : {yes, no}) {
            part->setCursor(Qt::PointingHandCursor);
            part->setFont(AppTheme::font(AppTheme::Vazir, 12));
        }
        // The key is captured by value, so each button pair toggles only its own answer through
        // choose.
        connect(yes, &QPushButton::clicked, this, [this, key] { choose(key, true); });
        connect(no, &QPushButton::clicked, this, [this, key] { choose(key, false); });
        line->addWidget(label, 1);
        line->addWidget(yes);
        line->addWidget(no);
        line->setSpacing(0);
        rows->addWidget(row);
        m_captions.insert(key, label);
        m_parts.insert(key, {yes, no});
        m_rows.insert(key, row);
        m_answers.insert(key, std::nullopt);
    }
    // A row that is hidden still keeps its unanswered entry. submit skips such rows through
    // m_hasSubject and m_hasRelated, not through their visibility.
    m_rows.value(QStringLiteral("subject"))->setVisible(hasSubject);
    m_rows.value(QStringLiteral("reference"))->setVisible(hasRelated);
    column->addWidget(content);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton *cancel = actionButton(QStringLiteral("cancelButton"), QStringLiteral("انصراف"),
                                       QStringLiteral("text"));
    QPushButton *build = actionButton(QStringLiteral("submitButton"), QStringLiteral("ساخت PDF"),
                                      QStringLiteral("filled"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(build, &QPushButton::clicked, this, &PrintOptionsDialog::submit);
    actions->addWidget(cancel);
    actions->addWidget(build);
    column->addLayout(actions);
    // Paints every pair in the plain style before the first click, since all answers start empty.
    render();
}

bool PrintOptionsDialog::isRowShown(const QString &question) const
{
    QWidget *row = m_rows.value(question);
    return row && !row->isHidden();
}

// Reads the "marked" property that render sets on the caption.
bool PrintOptionsDialog::isCaptionMarked(const QString &question) const
{
    QLabel *caption = m_captions.value(question);
    return caption && caption->property("marked").toBool();
}

// Unknown question keys are ignored.
void PrintOptionsDialog::choose(const QString &question, bool yes)
{
    if (!m_answers.contains(question))
        return;
    std::optional<bool> &answer = m_answers[question];
    // Clicking the part that is already chosen clears the answer. For example, with the answer
    // true, yes makes it empty; with the answer false, yes makes it true.
    answer = answer == yes ? std::nullopt : std::optional<bool>(yes);
    render();
}

// Repaints every row from m_answers alone. The chosen part gets the primary style, and after a
// refused submit any caption whose answer is still empty turns red and is marked.
void PrintOptionsDialog::render()
{
    for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it) {
        const auto [yes, no] = m_parts.value(it.key());
        yes->setStyleSheet(it.value() == true ? kPrimaryPart : kPlainPart);
        no->setStyleSheet(it.value() == false ? kPrimaryPart : kPlainPart);
        QLabel *caption = m_captions.value(it.key());
        // Applying ! to the optional tests for no value, so a row answered "no" is not marked.
        const bool marked = m_refused && !it.value();
        caption->setProperty("marked", marked);
        caption->setStyleSheet(marked ? QStringLiteral("color: #D32F2F; font-weight: bold; font-size: 13px;")
                                      : QStringLiteral("color: #1B2333; font-size: 13px;"));
    }
}

// Party and attachment are always required. Subject and reference are required only when their row
// was shown.
void PrintOptionsDialog::submit()
{
    const auto answered = [this](const QString &key) { return m_answers.value(key).has_value(); };
    if (answered(QStringLiteral("party")) && answered(QStringLiteral("attachment"))
        && (answered(QStringLiteral("subject")) || !m_hasSubject)
        && (answered(QStringLiteral("reference")) || !m_hasRelated)) {
        PrintOptions options;
        options.attachment = *m_answers.value(QStringLiteral("attachment"));
        options.party = *m_answers.value(QStringLiteral("party"));
        // The short-circuit keeps a hidden row's empty answer from being dereferenced. A hidden
        // question becomes false.
        options.reference = m_hasRelated && *m_answers.value(QStringLiteral("reference"));
        options.subject = m_hasSubject && *m_answers.value(QStringLiteral("subject"));
        m_result = options;
        accept();
        return;
    }
    // Once refused, every later render, for example after choose, keeps marking the rows still
    // missing an answer. Answered rows go back to normal.
    m_refused = true;
    render();
    showAppToast(this, QStringLiteral("وضعیت همه موارد را مشخص کنید"), QColor::fromRgba(ToastColor::Error));
}

PrintOptionsDialog *PrintOptionsDialog::ask(QWidget *parent, bool hasSubject, bool hasRelated,
                                            std::function<void(std::optional<PrintOptions>)> done)
{
    return openAsking(new PrintOptionsDialog(parent, hasSubject, hasRelated), std::move(done));
}

} // namespace velunor
