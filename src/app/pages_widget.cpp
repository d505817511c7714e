#include "app/pages_widget.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velunor {

PagesWidget::PagesWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
{
    setObjectName(QStringLiteral("pagesWidget"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("ولونور"), this);
    label->setStyleSheet(QStringLiteral("color: #5E6A82; font-size: 22px; font-weight: 700;"));
    layout->addWidget(label, 0, Qt::AlignCenter);
}

} // namespace velunor
