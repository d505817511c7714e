/*
 * Builds the archive's confirmation dialog on the panel of a ModalOverlayHost and reports its
 * answer. The constructor lays out a title, a wrapped body and a row with a cancel and a confirm
 * button, and both buttons go through answerWith. answerWith stores the answer before it accepts
 * or rejects. ask opens the dialog without blocking, marks it to delete itself on close and passes
 * answer() to the callback when the dialog finishes. A dialog closed any other way leaves the
 * answer empty.
 */
#include "core_archive/ui/archive_confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"

namespace velunor {

ArchiveConfirmDialog::ArchiveConfirmDialog(QWidget *parent, const QString &title, const QString &text,
                                           const QString &confirmText, ConfirmStyle style)
    : ModalOverlayHost(parent, 16)
{
    setObjectName(QStringLiteral("archiveConfirmDialog"));
    auto *layout = new QVBoxLayout(panel());
    layout->setContentsMargins(24, 20, 24, 14);
    layout->setSpacing(14);
    panel()->setMinimumWidth(360);
    panel()->setMaximumWidth(520);

    auto *heading = new QLabel(title, panel());
    heading->setObjectName(QStringLiteral("confirmTitle"));
    // Plain text keeps any markup characters in the title or body from being read as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(AppTheme::font(AppTheme::IranSans, 18, QFont::Bold));
    layout->addWidget(heading);
    auto *body = new QLabel(text, panel());
    body->setObjectName(QStringLiteral("confirmText"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setFont(AppTheme::font(AppTheme::IranSans, 14));
    layout->addWidget(body);

    auto *row = new QHBoxLayout;
    // The stretch pushes both buttons to the trailing end of the row.
    row->addStretch(1);
    QPushButton *cancel = actionButton(QStringLiteral("confirmCancel"), QStringLiteral("انصراف"),
                                       QStringLiteral("text"));
    QPushButton *confirm = nullptr;
    // The style sheet replaces the red of the filled button and of its hover state; the text style
    // only colours the label.
    if (style == ConfirmStyle::RedFilled) {
        confirm = actionButton(QStringLiteral("confirmAccept"), confirmText, QStringLiteral("filled"));
        confirm->setStyleSheet(QStringLiteral("QPushButton { background: #E5484D; color: white; }"
                                              "QPushButton:hover { background: #D63F44; }"));
    } else {
        confirm = actionButton(QStringLiteral("confirmAccept"), confirmText, QStringLiteral("text"));
        confirm->setStyleSheet(QStringLiteral("QPushButton { color: #F44336; }"));
    }
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
    // Both buttons go through answerWith, so the answer is stored before the dialog closes.
    connect(cancel, &QPushButton::clicked, this, [this] { answerWith(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { answerWith(true); });
}

void ArchiveConfirmDialog::answerWith(bool yes)
{
    // finished is emitted from accept and reject, and the handler in ask reads answer(), so the
    // value must be set first.
    m_answer = yes;
    if (yes)
        accept();
    else
        reject();
}

ArchiveConfirmDialog *ArchiveConfirmDialog::ask(QWidget *parent, const QString &title, const QString &text,
                                                const QString &confirmText,
                                                std::function<void(std::optional<bool>)> done, ConfirmStyle style)
{
    auto *dialog = new ArchiveConfirmDialog(parent, title, text, confirmText, style);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The callback runs on every close, with nullopt when neither button was used; an empty
    // std::function is skipped.
    connect(dialog, &QDialog::finished, dialog, [dialog, done] {
        if (done)
            done(dialog->answer());
    });
    // open() shows the dialog window-modal and returns at once.
    dialog->open();
    return dialog;
}

ArchiveConfirmDialog *ArchiveConfirmDialog::current(QWidget *parent)
{
    if (!parent)
        return nullptr;
    // Searches the whole top-level window, not only direct children, and returns the first visible
    // dialog; hidden ones are skipped.
    const auto dialogs = parent->window()->findChildren<ArchiveConfirmDialog *>();
    for (ArchiveConfirmDialog *dialog : dialogs)
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace velunor
