/*
 * Builds a modal overlay dialog from a SoftwarePrompt and hands the user's answer back
 * asynchronously as a QFuture<int>. Each button stores its own index in the dialog and accepts it.
 * ask() opens the dialog without blocking and completes a shared promise in one of two ways: with
 * that index when the dialog finishes, or with -1 if the dialog is destroyed first or there is no
 * parent window.
 */
#include "software/software_dialog_prompter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"

namespace velunor {

SoftwarePromptDialog::SoftwarePromptDialog(const SoftwarePrompt &prompt, QWidget *parent)
    : ModalOverlayHost(parent, 16, prompt.dismissible ? Dismissible : Fixed)
{
    setObjectName(QStringLiteral("softwarePromptDialog"));
    auto *layout = new QVBoxLayout(panel());
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(prompt.title, panel());
    title->setObjectName(QStringLiteral("title"));
    // Plain text, so any markup in the prompt's title or text is shown literally rather than
    // interpreted.
    title->setTextFormat(Qt::PlainText);
    QFont bold = AppTheme::font(AppTheme::TextStyle::TitleMedium);
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *text = new QLabel(prompt.text, panel());
    text->setObjectName(QStringLiteral("text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    layout->addWidget(text);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    for (int i = 0; i < prompt.buttons.size(); ++i) {
        // Only the last button is drawn filled as the main action; with buttons {cancel,
        // continue}, index 1 is the filled one.
        const bool main = i == prompt.buttons.size() - 1;
        QPushButton *b = actionButton(QStringLiteral("button%1").arg(i), prompt.buttons.at(i),
                                      main ? QStringLiteral("filled") : QStringLiteral("text"));
        // Each lambda captures its own index, so choice() reads 0..n-1 after a click; a dismissal
        // that closes the dialog without a click leaves the initial -1.
        connect(b, &QPushButton::clicked, this, [this, i] {
            m_choice = i;
            accept();
        });
        row->addWidget(b);
    }
    layout->addLayout(row);
}

QFuture<int> SoftwareDialogPrompter::ask(const SoftwarePrompt &prompt)
{
    // Held by shared_ptr because both connected lambdas outlive this call and must complete the
    // same promise.
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QFuture<int> future = promise->future();
    if (!m_parent) {
        promise->addResult(-1);
        promise->finish();
        return future;
    }
    auto *dialog = new SoftwarePromptDialog(prompt, m_parent->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is the connection's context object, and the choice is read here before
    // WA_DeleteOnClose deletes the dialog.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise](int) {
        promise->addResult(dialog->choice());
        promise->finish();
    });
    // Covers destruction without a finished signal, so awaiting coroutines still resume, with -1;
    // the isFinished check stops a second result after the normal path has already completed the
    // promise.
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(-1);
            promise->finish();
        }
    });
    // open() returns at once, so callers wait on the future rather than on a nested event loop.
    dialog->open();
    return future;
}

} // namespace velunor
