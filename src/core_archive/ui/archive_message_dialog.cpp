/*
 * Builds a right-to-left message card. The constructor starts a vertical layout on the panel with
 * the title, addLine appends wrapped labels under it, and addButtons ends it with a button row in
 * which one button closes as rejected and the other as accepted. Widgets simply stack in call
 * order, so a line added after addButtons lands below the buttons.
 */
#include "core_archive/ui/archive_message_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/plain_label.h"

namespace velunor {

ArchiveMessageDialog::ArchiveMessageDialog(QWidget *parent, const QString &title)
    : ModalOverlayHost(parent, 14)
{
    setLayoutDirection(Qt::RightToLeft);
    panel()->setMinimumWidth(380);
    m_layout = new QVBoxLayout(panel());
    m_layout->setContentsMargins(24, 22, 24, 16);
    m_layout->setSpacing(10);
    m_title = makeWrappedPlainLabel(title, panel(), QStringLiteral("font-size: 17px; font-weight: 700;"));
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_layout->addWidget(m_title);
}

QString ArchiveMessageDialog::title() const { return m_title->text(); }

QLabel *ArchiveMessageDialog::addLine(const QString &text, const QString &style)
{
    auto *label = makeWrappedPlainLabel(text, panel(), style);
    label->setObjectName(QStringLiteral("dialogLine"));
    m_layout->addWidget(label);
    return label;
}

QPushButton *ArchiveMessageDialog::addButtons(const QString &secondary, const QString &primary)
{
    auto *row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the row's far end.
    row->addStretch(1);
    // An empty secondary means a single button, which then takes the "text" variant instead of
    // "filled".
    if (!secondary.isEmpty()) {
        auto *no = actionButton(QStringLiteral("dialogNo"), secondary, QStringLiteral("text"));
        connect(no, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
        row->addWidget(no);
    }
    auto *yes = actionButton(QStringLiteral("dialogYes"), primary,
                             secondary.isEmpty() ? QStringLiteral("text") : QStringLiteral("filled"));
    connect(yes, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    row->addWidget(yes);
    m_layout->addSpacing(6);
    m_layout->addLayout(row);
    return yes;
}

} // namespace velunor
