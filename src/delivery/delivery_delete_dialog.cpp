/*
 * Asks whether to delete a delivery record in a dismissible card over the window. ask runs the
 * dialog with exec and returns answer(). The delete button sets m_answer to true and accepts;
 * cancel sets it to false and rejects. Escape or a click outside the card leaves m_answer
 * untouched.
 */
#include "delivery/delivery_delete_dialog.h"

#include "delivery/delivery_files.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velunor {

DeliveryDeleteDialog::DeliveryDeleteDialog(QWidget *parent, const DeliveryRecord &record)
    : ModalOverlayHost(parent, 16, Dismissible)
{
    setObjectName(QStringLiteral("deliveryDeleteDialog"));
    panel()->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(panel());
    layout->setContentsMargins(24, 20, 24, 16);
    auto *title = new QLabel(QStringLiteral("حذف تحویل سند"), panel());
    title->setObjectName(QStringLiteral("title"));
    QFont font = title->font();
    font.setBold(true);
    font.setPixelSize(17);
    title->setFont(font);
    auto *question = new QLabel(DeliveryFiles::deleteQuestion(record), panel());
    question->setObjectName(QStringLiteral("question"));
    // Plain text, so the record's text is shown as it is and not read as rich text.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(question);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = actionButton(QStringLiteral("cancel"), QStringLiteral("انصراف"), QStringLiteral("text"));
    QPushButton *remove = actionButton(QStringLiteral("delete"), QStringLiteral("حذف"), QStringLiteral("filled"));
    // Replaces the look actionButton gave this button with a filled delete style.
    remove->setStyleSheet(
        QStringLiteral("QPushButton { background: #E5484D; color: white; border-radius: 8px; padding: 6px 18px; }"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_answer = false;
        reject();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        m_answer = true;
        accept();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
}

std::optional<bool> DeliveryDeleteDialog::ask(QWidget *parent, const DeliveryRecord &record)
{
    // Lives on the stack; exec blocks in a nested event loop until the dialog closes, after which
    // answer() is read.
    DeliveryDeleteDialog dialog(parent, record);
    dialog.exec();
    return dialog.answer();
}

} // namespace velunor
