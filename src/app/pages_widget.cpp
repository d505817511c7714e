#include "app/pages_widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/custom_scaffold.h"

namespace velunor {

PagesWidget::PagesWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
{
    setObjectName(QStringLiteral("pagesWidget"));
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    auto *label = new QLabel(QStringLiteral("ولونور"), body);
    label->setStyleSheet(QStringLiteral("color: #5E6A82; font-size: 22px; font-weight: 700;"));
    bodyLayout->addWidget(label, 0, Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LVScaffold(body, std::nullopt, this));
}

} // namespace velunor
