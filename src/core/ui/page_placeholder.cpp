/*
 * Builds a placeholder page as one centred, bold, plain-text title, and keeps a call count for
 * each hook that record raises by one.
 */
#include "core/ui/page_placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velunor {

PagePlaceholder::PagePlaceholder(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(title, this);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(20);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:#607D8B;"));
    layout->addWidget(label, 0, Qt::AlignCenter);
}

// QHash's operator[] inserts zero for an unseen hook, so its first record makes the count 1.
void PagePlaceholder::record(const QString &hook) { ++m_calls[hook]; }

} // namespace velunor
