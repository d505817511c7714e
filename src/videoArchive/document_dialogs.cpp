/*
 * Builds the one-field text dialog and the three edit prompts that use it. The constructor lays
 * out the title, the label, the field and a row with cancel and confirm buttons on the overlay
 * panel. Confirming stores the field's text before accepting; cancelling rejects and leaves the
 * answer empty. ask opens a dialog that deletes itself and turns its finished signal into a
 * future. The prompt functions fill Options, and the two edit prompts also trim the answer on the
 * way out.
 */
#include "videoArchive/document_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"
#include "core/ui/input_formatters.h"
#include "core_archive/ui/archive_icons.h"
#include "platform/one_shot_answer.h"

namespace velunor {

TextEntryDialog::TextEntryDialog(QWidget *parent, const Options &options)
    : ModalOverlayHost(parent, 16)
{
    setObjectName(QStringLiteral("textEntryDialog"));
    auto *layout = new QVBoxLayout(panel());
    layout->setContentsMargins(24, 20, 24, 14);
    layout->setSpacing(14);
    panel()->setFixedWidth(400);

    auto *heading = new QLabel(options.title, panel());
    heading->setObjectName(QStringLiteral("entryTitle"));
    heading->setFont(AppTheme::font(AppTheme::IranSans, 18, QFont::Bold));
    layout->addWidget(heading);
    auto *label = new QLabel(options.label, panel());
    label->setObjectName(QStringLiteral("entryLabel"));
    label->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    layout->addWidget(label);

    m_field = new QLineEdit(panel());
    m_field->setObjectName(QStringLiteral("entryField"));
    m_field->setMinimumHeight(42);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid #C7CFDB; border-radius: 10px; padding: 0 10px; }"
                       "QLineEdit:focus { border-color: #3976DF; }"));
    // The value starts unchanged; the filter acts on later edits only.
    m_field->setText(options.initialText);
    if (options.filter)
        installEditFilter(m_field, options.filter);
    if (options.leftToRight) {
        m_field->setLayoutDirection(Qt::LeftToRight);
        m_field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_field->setFont(AppTheme::font(AppTheme::IranSans, 15));
    }
    layout->addWidget(m_field);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *cancel = actionButton(QStringLiteral("entryCancel"), QStringLiteral("انصراف"), QStringLiteral("text"));
    QPushButton *ok = actionButton(QStringLiteral("entryConfirm"), options.confirmText, QStringLiteral("filled"));
    if (options.plusIcon)
        ok->setIcon(archiveIcon(ArchiveIcon::Add, Qt::white, 18));
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Confirm goes through confirm() so the text is recorded before accept emits finished. The
    // cancel button rejects directly, so m_answer stays empty and ask reports it as nothing.
    connect(ok, &QPushButton::clicked, this, &TextEntryDialog::confirm);
    m_field->setFocus();
}

void TextEntryDialog::confirm()
{
    m_answer = m_field->text();
    accept();
}

QFuture<std::optional<QString>> TextEntryDialog::ask(QWidget *parent, const Options &options)
{
    OneShotAnswer<std::optional<QString>> answer;
    auto *dialog = new TextEntryDialog(parent, options);
    // The dialog deletes itself once closed, so its answer must be read in the finished handler
    // while the object still exists.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answerer = answer.answerer();
    connect(dialog, &QDialog::finished, dialog, [dialog, answerer] { answerer(dialog->answer()); });
    // Destruction also answers nothing. This covers a dialog that is deleted without ever emitting
    // finished.
    connect(dialog, &QObject::destroyed, [answerer] { answerer(std::nullopt); });
    dialog->open();
    dialog->field()->setFocus();
    return answer.future();
}

TextEntryDialog *TextEntryDialog::current(QWidget *parent)
{
    if (!parent)
        return nullptr;
    // Searches every descendant of the window, not only its direct children, and returns the first
    // one that is visible.
    const auto dialogs = parent->window()->findChildren<TextEntryDialog *>();
    for (TextEntryDialog *dialog : dialogs)
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

namespace {

QFuture<std::optional<QString>> trimmed(QFuture<std::optional<QString>> answer)
{
    // A cancelled prompt stays nothing. A confirmed one loses its leading and trailing whitespace,
    // so "  Ali " becomes "Ali", and an all-blank entry becomes an empty string rather than
    // nothing.
    return answer.then([](const std::optional<QString> &text) -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        return text->trimmed();
    });
}

} // namespace

QFuture<std::optional<QString>> showEditPersonNameDialog(QWidget *context, const QString &fullName)
{
    TextEntryDialog::Options o;
    o.title = QStringLiteral("ویرایش نام");
    o.label = QStringLiteral("نام و نام خانوادگی");
    o.confirmText = QStringLiteral("ذخیره");
    o.initialText = fullName;
    o.filter = std::make_shared<PersianNameInputFormatter>();
    return trimmed(TextEntryDialog::ask(context, o));
}

QFuture<std::optional<QString>> showEditDocIdDialog(QWidget *context, const QString &docId)
{
    TextEntryDialog::Options o;
    o.title = QStringLiteral("ویرایش شناسه سند");
    o.label = QStringLiteral("شناسه سند");
    o.confirmText = QStringLiteral("ذخیره");
    o.initialText = docId;
    o.filter = std::make_shared<DocIdInputFormatter>();
    // Ids are typed left to right in a larger font, unlike the name prompts.
    o.leftToRight = true;
    return trimmed(TextEntryDialog::ask(context, o));
}

QFuture<std::optional<QString>> showAddPersonDialog(QWidget *context)
{
    TextEntryDialog::Options o;
    o.title = QStringLiteral("افزودن شخص");
    o.label = QStringLiteral("نام و نام خانوادگی");
    o.confirmText = QStringLiteral("افزودن");
    o.filter = std::make_shared<PersianNameInputFormatter>();
    o.plusIcon = true;
    // This answer is not passed through trimmed, so the name comes back exactly as the field held
    // it.
    return TextEntryDialog::ask(context, o);
}

} // namespace velunor
