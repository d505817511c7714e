/*
 * Builds the alert's panel inside a ModalOverlayHost: a title, a wrapped text and two buttons.
 * Both buttons set m_answer before calling accept(), so the answer is empty only when the alert
 * closes some other way. ask() adds delete-on-close and forwards the answer to a callback when the
 * dialog finishes.
 */
#include "indicator/confirm_alert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"

namespace velunor {

ConfirmAlert::ConfirmAlert(QWidget *parent, const QString &title, const QString &text, const QString &confirmText)
    : ModalOverlayHost(parent, 16, Dismissible)
{
    setObjectName(QStringLiteral("confirmAlert"));
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto *heading = new QLabel(title, panel());
    heading->setObjectName(QStringLiteral("alertTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(AppTheme::font(AppTheme::TextStyle::TitleLarge));
    auto *body = new QLabel(text, panel());
    body->setObjectName(QStringLiteral("alertText"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    // The width bounds make long texts wrap between 340 and 460 px.
    body->setMinimumWidth(340);
    body->setMaximumWidth(460);
    column->addWidget(heading);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = actionButton(QStringLiteral("cancelButton"), QStringLiteral("انصراف"),
                                       QStringLiteral("text"));
    QPushButton *confirm = actionButton(QStringLiteral("confirmButton"), confirmText, QStringLiteral("filled"));
    // This style sheet overrides the filled style that actionButton gave the confirm button.
    confirm->setStyleSheet(QStringLiteral(
        "QPushButton { background: #D32F2F; color: white; border: none; border-radius: 10px; padding: 8px 18px; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Cancel also calls accept(), so the dialog's result does not tell the two buttons apart;
        // only m_answer does.
        m_answer = false;
        accept();
    });
    connect(confirm, &QPushButton::clicked, this, [this] {
        m_answer = true;
        accept();
    });
}

ConfirmAlert *ConfirmAlert::ask(QWidget *parent, const QString &title, const QString &text, const QString &confirmText,
                                std::function<void(std::optional<bool>)> done)
{
    auto *alert = new ConfirmAlert(parent, title, text, confirmText);
    // Deletes itself on close, so the returned pointer is valid only until then.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The alert is the context, so the callback runs while the alert still exists; a null done is
    // allowed and skipped.
    connect(alert, &QDialog::finished, alert, [alert, done] {
        if (done)
            done(alert->answer());
    });
    // open() returns at once; the answer arrives later through finished.
    alert->open();
    return alert;
}

} // namespace velunor
